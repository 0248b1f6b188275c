#include "readiness/publication.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "definition/builtin_presets.h"
#include "definition/runs_contract.h"
#include "definition/target_scope.h"
#include "foundation/exe_run_finding.h"
#include "foundation/internal_log.h"
#include "foundation/project_paths.h"
#include "foundation/project_profile.h"
#include "foundation/project_state.h"
#include "foundation/result_contracts.h"
#include "foundation/text_digest.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/confinement/exe_runner.h"
#include "platform/files.h"
#include "providers/provider_dispatch.h"
#include "readiness/build_outputs.h"
#include "readiness/quality_receipt.h"
#include "readiness/readiness_files.h"
#include "readiness/target_certification.h"
#include "stubs/target_derivation.h"

namespace velmaris {
namespace {

constexpr std::string_view kMarkerName = "VELMARIS_COMPLETED.txt";
constexpr int kReadmeDefinitionLines = 40;
constexpr int kVerifyTimeoutMs = 300000;

bool Fail(std::string& message, std::string_view text) {
  message = std::string(text);
  return false;
}

void Log(std::string_view text) { AppendLogLine(AppLogPath(), text); }

/// An entry a copy left out as one line of a listing: its path and what a link points to quoted (a program chose
/// both), then what it is.
std::string LeftOutLine(const LeftOutEntry& entry, std::string_view folder = "") {
  return QuotedItem(std::string(folder) + entry.path) + ": " + entry.reason +
         (entry.target.empty() ? "" : " to " + QuotedItem(entry.target));
}

bool PowerBasicFamily() { return ActiveSourceFamily() != "C"; }

/// The final executable's file name and its path in the workspace (table of the source family and preset).
struct FinalExecutable {
  std::string name;
  std::string workspacePath;
};

FinalExecutable ChooseFinalExecutable() {
  const std::string preset = UpperTrim(ActivePresetKey());
  if (!PowerBasicFamily()) {
    const std::string name = preset == "MINGW64" ? "main64.exe" : "main32.exe";
    return {name, JoinPath(BuildFolder(), name)};
  }
  if (preset == "QRZB64") return {"Main64.exe", JoinPath(BuildFolder(), "Main64.exe")};
  return {"00_PBMAIN.EXE", JoinPath(SourceFolder(), "00_PBMAIN.EXE")};
}

std::string VisibleFolder() { return VisibleProjectFolder(CurrentProject().ProjectFolder.str()); }

/// The gates both publications share, in order; `prefix` names the publication.
bool PublicationGates(std::string_view prefix, std::string& message) {
  std::string reason;
  if (IsTargetScopedProject() && !CheckTargetCompletion(reason)) {
    return Fail(message, std::string(prefix) + " is blocked by target-scope completion evidence. " + reason);
  }
  const std::string receiptBlock = std::string(prefix) + " is blocked until the current release-quality receipt passes. ";
  if (!CheckQualityReceipt(reason)) return Fail(message, receiptBlock + reason);
  const std::string origin = UpperTrim(IniRead(QualityReceiptPath(), "QualityReceipt", "CandidateOrigin", ""));
  if (origin != "PROVIDER" && !IsOfflineTargetFixture()) return Fail(message, receiptBlock);
  return true;
}

/// A folder-name form of the current time stamp (digits only), made unique inside `parent`.
std::string FreshStampFolder(const std::string& parent) {
  std::string stamp;
  for (char c : TimeStampText()) {
    if (c >= '0' && c <= '9') stamp.push_back(c);
  }
  std::string folder = JoinPath(parent, stamp);
  for (int n = 2; FolderExists(folder); ++n) folder = JoinPath(parent, stamp + "_" + std::to_string(n));
  return folder;
}

/// Clears V/Source and V/Build for a new publication. What an earlier publication wrote is deleted; folders of
/// any other origin are the user's and are moved aside to V/.velmaris_previous/<stamp>/.
bool ClearVisibleFolders(const std::string& visible) {
  const std::string source = JoinPath(visible, "Source");
  const std::string build = JoinPath(visible, "Build");
  if (FileExists(JoinPath(visible, kMarkerName))) {
    RemoveFolderTree(source);
    RemoveFolderTree(build);
    return true;
  }
  std::string keep;
  for (const std::string& folder : {source, build}) {
    if (GetPathKind(folder) == PathKind::Missing) continue;
    if (keep.empty()) {
      keep = FreshStampFolder(JoinPath(visible, ".velmaris_previous"));
      if (!MakeFolderTree(keep)) return false;
    }
    if (!RenamePath(folder, JoinPath(keep, FileNameOf(folder)))) return false;
  }
  return true;
}

std::string VisibleMarkerText(const std::string& visible, const std::string& exeName) {
  return JoinCrLf({"Velmaris completed project", "============================", "",
                   "Project: " + CurrentProject().ProjectName.str(), "Published: " + TimeStampText(),
                   "Source: " + JoinPath(visible, "Source"), "Executable: " + JoinPath(visible, "Build/" + exeName),
                   "Readiness evidence remains in the hidden .Velmaris workspace."}) +
         "\r\n";
}

std::string ResultExecutable(std::string_view resultFolder) {
  return JoinPath(resultFolder, "Build/" + ChooseFinalExecutable().name);
}

/// A result folder being written: `files` is where its files are now, `named` the folder its texts name (the
/// numbered folder it is renamed to once whole).
struct ResultPlace {
  std::string files;
  std::string named;
  std::vector<LeftOutEntry> leftOut;  // what the copy of the Build folder left out, and why
};

bool WriteVerification(const ResultPlace& place, const std::vector<std::string>& lines) {
  return WriteTextFileAtomic(JoinPath(place.files, "final_verification.txt"), JoinCrLf(lines) + "\r\n");
}

/// Runs the published PowerBASIC program in the result folder through the exe runner and checks its result.txt.
bool RunPublishedProgram(const std::string& folder, const std::string& exe, std::string& message) {
  const std::string resultFile = JoinPath(folder, "result.txt");
  DeleteFileIfAny(resultFile);
  ExeRunResult run;
  std::string error;
  const bool started = RunExe(ExeRunnerPrefixFolder(), exe, {}, folder, kVerifyTimeoutMs, run, error);
  const std::pair<const char*, std::string> captures[] = {
      {"final_verify_stdout.txt", run.out},
      {"final_verify_stderr.txt", run.err},
      {"final_verify_exitcode.txt", std::to_string(started ? run.exitCode : -1)}};
  for (const auto& [name, text] : captures) {
    // The run's output is evidence for the reader; losing it does not change the verdict, so it is only logged.
    if (!WriteTextFileAtomic(JoinPath(folder, name), text)) Log("Could not keep " + JoinPath(folder, name));
  }
  if (!started || run.timedOut || run.exitCode != 0) {
    // The runner's finding (a full disk, a crash, a lost server) says more than the exit code it caused.
    std::string why = ExeRunFinding(started, run, error, kVerifyTimeoutMs);
    if (started && !run.timedOut) {
      why = "Exit code " + std::to_string(run.exitCode) + (why.empty() ? std::string(".") : ": " + why);
    }
    return Fail(message, "Published executable verification failed. " + why);
  }
  if (!FileExists(resultFile)) return Fail(message, "Published executable did not create result.txt.");
  std::string contract;
  if (!CheckResultContract(ReadTextFile(resultFile), contract)) {
    return Fail(message, "Published result.txt does not match the approved contract. " + contract);
  }
  return true;
}

bool VerifyResult(ResultPlace& place, std::string& message) {
  if (Trim(place.files).empty() || GetPathKind(place.files) != PathKind::Folder) {
    return Fail(message, "Completed result folder is missing.");
  }
  const std::string exe = ResultExecutable(place.files);
  const std::string named = ResultExecutable(place.named);
  const auto written = [&message](bool ok) {
    return ok || Fail(message, "Could not write final_verification.txt of the completed result.");
  };
  if (!PowerBasicFamily()) {
    if (!FileExists(exe)) return Fail(message, "Completed C result executable is missing: " + named);
    if (!written(WriteVerification(place, {"Published C result verification passed.", "VerifiedAt=" + TimeStampText(),
                                           "Executable=" + named}))) {
      return false;
    }
    message = "Published C result verification passed.";
    return true;
  }
  if (!FileExists(exe)) return Fail(message, "Completed result executable is missing: " + named);
  if (IsLinker32Target()) {
    if (!written(WriteVerification(place, {"Published PowerBASIC Linker32 executable exists.",
                                           "VerifiedAt=" + TimeStampText(), "Executable=" + named,
                                           "BehaviorProof=Readiness PE32 object-to-executable probe"}))) {
      return false;
    }
    message = "Published PowerBASIC Linker32 executable exists; PE32 behavior proof is handled by readiness.";
    return true;
  }
  const bool ran = RunPublishedProgram(place.files, exe, message);
  // The program ran with the result folder as its working folder: what it left there that is no file or folder
  // (a link to a host file, a pipe) does not stay in the result.
  std::vector<LeftOutEntry> removed;
  std::string why;
  if (!RemoveSpecialEntries(place.files, removed, why)) {
    return Fail(message, "Published executable verification failed. " + why);
  }
  for (const LeftOutEntry& entry : removed) {
    Log("Completed-result publication removed what the verification run left: " + LeftOutLine(entry));
    place.leftOut.push_back(entry);
  }
  if (!ran) return false;
  if (!written(WriteVerification(place, {"Published result verification passed.", "VerifiedAt=" + TimeStampText(),
                                         "Executable=" + named, "Result=" + JoinPath(place.named, "result.txt"),
                                         "ExitCode=0"}))) {
    return false;
  }
  message = "Published result verification passed.";
  return true;
}

void AppendSection(std::vector<std::string>& lines, std::string_view title, std::string_view rule) {
  lines.push_back("");
  lines.push_back(std::string(title));
  lines.push_back(std::string(rule));
}

void AppendText(std::vector<std::string>& lines, std::string_view text) {
  for (const std::string& line : SplitLines(text)) lines.push_back(line);
}

std::string ReadmeText(const ResultPlace& place) {
  const std::string& folder = place.files;
  std::vector<std::string> lines = {"Velmaris Completed Result", "=========================", "",
                                    "Project: " + CurrentProject().ProjectName.str(), "Generated: " + TimeStampText(),
                                    "Result folder: " + place.named, "", "What was asked for", "------------------"};
  const std::vector<std::string> definition = SplitLines(StripTrailingNewlines(ReadTextFile(ApprovedDescriptionPath())));
  if (definition.empty()) {
    lines.push_back("No approved definition text was available when the result was published.");
  } else {
    const size_t shown = std::min<size_t>(definition.size(), kReadmeDefinitionLines);
    lines.insert(lines.end(), definition.begin(), definition.begin() + static_cast<std::ptrdiff_t>(shown));
    if (definition.size() > shown) {
      lines.push_back("... approved definition truncated in this readme; full definition is retained inside the "
                      "hidden .Velmaris workspace.");
    }
  }

  const std::string runtime = ReadinessRuntimePath();
  auto readiness = [&runtime](std::string_view key, std::string_view fallback) {
    const std::string value = Trim(IniRead(runtime, "Readiness", key, ""));
    return value.empty() ? std::string(fallback) : value;
  };
  const std::string status = readiness("Status", "");
  AppendSection(lines, "What was reached", "----------------");
  lines.push_back("- Velmaris completed the project workflow.");
  lines.push_back("- The visible folder contains only the completed result artifacts.");
  lines.push_back("- The working scaffolding, logs, and intermediate artifacts remain hidden in .Velmaris.");
  lines.push_back("- Build exit code: " + readiness("BuildExitCode", "(not recorded)"));
  lines.push_back("- Test exit code: " + readiness("TestExitCode", "(not recorded)"));
  lines.push_back("- Readiness: " + readiness("Ready", "No") + (status.empty() ? "" : " (" + status + ")"));

  const std::string exe = ResultExecutable(folder);
  const std::string namedExe = ResultExecutable(place.named);
  const std::string verification = JoinPath(folder, "final_verification.txt");
  const std::string resultFile = JoinPath(folder, "result.txt");
  AppendSection(lines, "Proofs retained by Velmaris", "--------------------------");
  lines.push_back("- Published executable exists: " + YesNoText(FileExists(exe)));
  lines.push_back("- Published Source folder exists: " +
                  YesNoText(GetPathKind(JoinPath(folder, "Source")) == PathKind::Folder));
  lines.push_back("- Published Build folder exists: " +
                  YesNoText(GetPathKind(JoinPath(folder, "Build")) == PathKind::Folder));
  lines.push_back("- Published result.txt exists: " + YesNoText(FileExists(resultFile)));
  lines.push_back("- Final published-result verification exists: " + YesNoText(FileExists(verification)));
  lines.push_back("- Readiness runtime exists in hidden workspace: " + YesNoText(FileExists(runtime)));
  lines.push_back("- Readiness report exists in hidden workspace: " + YesNoText(FileExists(ReadinessReportPath())));

  if (FileExists(verification)) {
    AppendSection(lines, "Final verification", "------------------");
    AppendText(lines, StripTrailingNewlines(ReadTextFile(verification)));
  }
  const std::string contract = ExpectedResultContract();
  if (!Trim(contract).empty()) {
    AppendSection(lines, "Expected result.txt contract", "----------------------------");
    AppendText(lines, contract);
  }
  const std::string result = ReadTextFile(resultFile);
  if (!result.empty()) {
    AppendSection(lines, "Actual result.txt output captured at publish time",
                  "-----------------------------------------------");
    AppendText(lines, result);
  }
  if (!place.leftOut.empty()) {
    // A program may leave links, pipes or devices in its folder: they are never copied, and this says which.
    AppendSection(lines, "Left out of the published result", "--------------------------------");
    for (const LeftOutEntry& entry : place.leftOut) lines.push_back("- " + LeftOutLine(entry));
  }
  AppendSection(lines, "How to verify", "-------------");
  lines.push_back("Source contains the complete generated source tree.");
  lines.push_back("Build contains the resulting executable and the other files the build made; files a program "
                  "wrote there while it ran are not published.");
  lines.push_back("Run " + namedExe + " to repeat the executable verification when applicable.");
  return JoinCrLf(lines) + "\r\n";
}

bool WriteReadme(const ResultPlace& place, std::string& message) {
  if (Trim(place.files).empty() || GetPathKind(place.files) != PathKind::Folder) {
    return Fail(message, "Completed result folder is missing; README.txt was not written.");
  }
  const std::string readme = JoinPath(place.files, "README.txt");
  if (!WriteTextFileAtomic(readme, ReadmeText(place)) || !FileExists(readme)) {
    return Fail(message, "Could not write completed result README.txt.");
  }
  return true;
}

// A completed result is assembled in a hidden sibling of its numbered folder and renamed into place once whole, so
// a publication killed half-way leaves no numbered folder, only a staging folder that the next one removes.
constexpr std::string_view kResultPrefix = "Completed_Result_";
constexpr std::string_view kStagingSuffix = ".partial";

std::string StagingFolderOf(const std::string& result) {
  return JoinPath(ParentFolder(result), "." + FileNameOf(result) + std::string(kStagingSuffix));
}

bool IsStagingFolderName(std::string_view name) {
  return name.size() > 1 + kResultPrefix.size() + kStagingSuffix.size() && name[0] == '.' &&
         name.substr(1, kResultPrefix.size()) == kResultPrefix && name.ends_with(kStagingSuffix);
}

/// Removes the staging folders of publications that never reached their rename.
bool RemoveTornPublications(const std::string& visible) {
  bool removed = true;
  for (const FolderEntry& entry : ListFolder(visible)) {
    if (entry.kind == PathKind::Folder && IsStagingFolderName(entry.name)) {
      removed = RemoveFolderTree(JoinPath(visible, entry.name)) && removed;
    }
  }
  return removed;
}

// Which version of the project was published where: a project whose sources, version and tested executable are
// unchanged is not published again.
std::string PublicationRecordPath() { return JoinPath(ReadinessFolder(), "37_95_Published_Result.cfg"); }

std::string PublishedVersionKey(const std::string& executableDigest) {
  const std::string source = Trim(IniRead(QualityReceiptPath(), "QualityReceipt", "SourceHash", ""));
  if (source.empty() || executableDigest.empty()) return {};
  return source + ":" + executableDigest;
}

/// The whole result folder that holds the version `key`; empty when it was never published or is gone.
std::string PublishedFolderOf(const std::string& key) {
  const std::string record = PublicationRecordPath();
  if (key.empty() || Trim(IniRead(record, "Publication", "PublishedVersion", "")) != key) return {};
  // A result judged by another contract (a new approved description or changed runs) is no result of this one.
  const std::string contract = Trim(IniRead(record, "Publication", "Contract", ""));
  if (!contract.empty() && contract != RunsContractDigest()) return {};
  const std::string folder = Trim(IniRead(record, "Publication", "ResultFolder", ""));
  if (folder.empty() || !FileExists(JoinPath(folder, "README.txt"))) return {};
  return folder;
}

bool RecordPublication(const std::string& key, const std::string& result) {
  return WriteTextFileAtomic(PublicationRecordPath(), "[Publication]\r\nPublishedVersion=" + key +
                                                          "\r\nContract=" + RunsContractDigest() +
                                                          "\r\nResultFolder=" + result +
                                                          "\r\nPublishedAt=" + TimeStampText() + "\r\n");
}

/// The digest of the final executable when it is the one the last readiness run tested; empty with `message` set
/// otherwise.
std::string TestedExecutableDigest(std::string& message) {
  // The copy velmaris took when the build made the executable, never the file in the folder programs write.
  const std::string exe = KeptExecutablePath();
  if (GetPathKindNoFollow(exe) != PathKind::File) {
    message = "Completed-result publication is blocked: the final executable is not the one the last readiness run "
              "tested (its copy kept from the build is missing). Run readiness:check again. " + exe;
    return {};
  }
  const std::string digest = Sha256FileHex(exe);
  const std::string tested = Trim(IniRead(ReadinessRuntimePath(), "Readiness", "TestedExecutableSha256", ""));
  if (!tested.empty() && digest != tested) {
    message = "Completed-result publication is blocked: " + ChangedExecutableMessage(exe);
    return {};
  }
  if (digest.empty() || digest != tested) {
    message = "Completed-result publication is blocked: the final executable is not the one the last readiness run "
              "tested. Run readiness:check again. " + exe;
    return {};
  }
  return digest;
}

/// Names in `place.leftOut` what the Build folder holds that the build did not make: files a program wrote there
/// while it ran (or a probe left), and entries that are no file or folder.
bool NameProgramFiles(ResultPlace& place, std::string& message) {
  std::vector<std::string> built;
  std::vector<std::string> live;
  std::vector<LeftOutEntry> others;
  std::string why;
  if (GetPathKindNoFollow(KeptBuildFolder()) == PathKind::Folder &&
      !ListTreeNoFollow(KeptBuildFolder(), built, others, why)) {
    return Fail(message, "Could not read the build's kept outputs. " + why);
  }
  if (GetPathKindNoFollow(BuildFolder()) != PathKind::Missing &&
      !ListTreeNoFollow(BuildFolder(), live, place.leftOut, why)) {
    return Fail(message, "Could not list the Build folder for the completed result. " + why);
  }
  std::sort(built.begin(), built.end());
  for (const std::string& file : live) {
    if (!std::binary_search(built.begin(), built.end(), file)) {
      place.leftOut.push_back({file, "written while a program ran, not made by the build", {}});
    }
  }
  for (LeftOutEntry& entry : place.leftOut) {
    entry.path = "Build/" + entry.path;
    Log("Completed-result publication left out " + LeftOutLine(entry));
  }
  return true;
}

/// Copies the source, the build's kept outputs and the kept executable into the staging folder; what the Build
/// folder holds beside them is named in `place.leftOut`.
bool CopyResultFiles(ResultPlace& place, std::string& message) {
  const std::string& staging = place.files;
  std::string why;
  std::string failed;
  std::vector<LeftOutEntry> sourceLeftOut;
  if (!MakeFolderTree(staging) ||
      !CopyTreeNoFollow(SourceFolder(), JoinPath(staging, "Source"), sourceLeftOut, why, &failed) ||
      !sourceLeftOut.empty()) {
    if (!sourceLeftOut.empty()) why = LeftOutLine(sourceLeftOut.front(), "Source/") + ".";
    if (!failed.empty()) why = QuotedItem("Source/" + failed) + ": " + why;
    return Fail(message, "Could not publish the complete Source folder into the completed result." +
                             (why.empty() ? std::string() : " " + why));
  }
  const std::string build = JoinPath(staging, "Build");
  std::vector<LeftOutEntry> keptLeftOut;
  const bool keptBuild = GetPathKindNoFollow(KeptBuildFolder()) == PathKind::Folder;
  if (!MakeFolderTree(build) ||
      (keptBuild && (!CopyTreeNoFollow(KeptBuildFolder(), build, keptLeftOut, why, &failed) || !keptLeftOut.empty()))) {
    if (!keptLeftOut.empty()) why = LeftOutLine(keptLeftOut.front(), "Build/") + ".";
    if (!failed.empty()) why = QuotedItem("Build/" + failed) + ": " + why;
    return Fail(message, "Could not publish the build's outputs into the completed result." +
                             (why.empty() ? std::string() : " " + why));
  }
  const std::string exe = ResultExecutable(staging);
  if (GetPathKindNoFollow(exe) == PathKind::Missing && !CopyFileTo(KeptExecutablePath(), exe)) {
    return Fail(message, "Could not publish the final executable into the completed result Build folder.");
  }
  return NameProgramFiles(place, message);
}

}  // namespace

bool PublishVisibleArtifacts(std::string& message, std::string_view builtDigest) {
  if (!IsProjectOpen()) return Fail(message, "Cannot publish visible artifacts without an active project.");
  if (!PublicationGates("Visible publication", message)) return false;
  const std::string visible = VisibleFolder();
  if (Trim(visible).empty() || GetPathKind(visible) != PathKind::Folder) {
    return Fail(message, "Visible project root is missing.");
  }
  if (GetPathKind(SourceFolder()) != PathKind::Folder) {
    return Fail(message, "Completed source folder is missing: " + SourceFolder());
  }
  const FinalExecutable exe = ChooseFinalExecutable();
  // The copy velmaris took when the build made the executable, never the file in the folder programs write.
  const std::string kept = KeptExecutablePath();
  if (GetPathKindNoFollow(kept) != PathKind::File) return Fail(message, "Final executable is missing: " + kept);
  if (!builtDigest.empty() && Sha256FileHex(kept) != builtDigest) {
    return Fail(message, ChangedExecutableMessage(kept));
  }
  const std::string source = JoinPath(visible, "Source");
  const std::string build = JoinPath(visible, "Build");
  if (!ClearVisibleFolders(visible)) return Fail(message, "Could not publish source into the visible Source folder.");
  // The marker of an earlier publication goes with its folders: a publication that fails from here leaves none.
  const std::string marker = JoinPath(visible, kMarkerName);
  if (!DeleteFileIfAny(marker)) return Fail(message, "Could not remove the earlier completion marker " + marker);
  MakeFolderTree(source);
  MakeFolderTree(build);
  std::vector<LeftOutEntry> leftOut;
  std::string why;
  if (!CopyTreeNoFollow(SourceFolder(), source, leftOut, why) || !leftOut.empty()) {
    return Fail(message, "Could not publish source into the visible Source folder.");
  }
  const std::string published = JoinPath(build, exe.name);
  if (!CopyFileTo(kept, published) || !FileExists(published) ||
      (!builtDigest.empty() && Sha256FileHex(published) != builtDigest)) {
    return Fail(message, "Could not publish the final executable into the visible Build folder.");
  }
  // The marker must be the one this publication wrote: one left by an earlier publication proves nothing.
  const std::string markerText = VisibleMarkerText(visible, exe.name);
  if (!WriteTextFileAtomic(marker, markerText) || ReadTextFile(marker) != StripTrailingNewlines(markerText)) {
    return Fail(message, "Could not write the visible completion marker.");
  }
  message = "Visible Source and Build artifacts published.";
  return true;
}

std::string FinalExecutablePath() { return ChooseFinalExecutable().workspacePath; }

std::string AllocateCompletedResultFolder(std::string_view projectFolder) {
  const std::string visible = VisibleProjectFolder(projectFolder);
  if (Trim(visible).empty()) return {};
  for (int n = 1; n <= 999; ++n) {
    std::string number = std::to_string(n);
    number.insert(0, 3 - number.size(), '0');
    const std::string candidate = JoinPath(visible, std::string(kResultPrefix) + number);
    if (GetPathKind(candidate) != PathKind::Folder) return candidate;
  }
  return {};
}

namespace {

/// PublishCompletedResult; `placed` is the folder this call put in place (empty when it placed none).
bool PlaceCompletedResult(std::string& message, std::string& placed) {
  if (!IsProjectOpen()) return false;
  if (!PublicationGates("Completed-result publication", message)) return false;
  if (GetPathKind(SourceFolder()) != PathKind::Folder) {
    return Fail(message, "No completed result source folder is available to publish.");
  }
  std::string reason;
  const std::string digest = TestedExecutableDigest(reason);
  if (digest.empty()) return Fail(message, reason);
  const std::string key = PublishedVersionKey(digest);
  const std::string published = PublishedFolderOf(key);
  if (!published.empty()) {
    message = "Completed result already published to " + published + "; the project has not changed since.";
    return true;
  }
  const std::string visible = VisibleFolder();
  if (!RemoveTornPublications(visible)) {
    Log("Completed-result publication could not remove a staging folder left by an interrupted publication in " +
        visible);
  }
  const std::string result = AllocateCompletedResultFolder(CurrentProject().ProjectFolder.str());
  if (result.empty()) return Fail(message, "Could not allocate a visible completed result folder.");
  ResultPlace place{StagingFolderOf(result), result, {}};
  if (!CopyResultFiles(place, message)) return false;
  if (Sha256FileHex(ResultExecutable(place.files)) != digest) {
    return Fail(message, "Could not publish the complete Build folder into the completed result.");
  }
  if (!VerifyResult(place, message)) return false;
  if (!WriteReadme(place, message)) return false;
  // Recorded before the rename: the record counts only once its folder is in place, and a run killed between the
  // rename and a record written after it would leave a whole result that the next run publishes a second time.
  const bool recorded = RecordPublication(key, result);
  if (!RenamePath(place.files, result)) {
    return Fail(message, "Could not move the completed result into place: " + result);
  }
  placed = result;
  message = "Completed result published to " + result;
  if (!recorded) {
    message += " (the publication record " + PublicationRecordPath() + " could not be written)";
    Log(message);
  }
  return true;
}

}  // namespace

bool PublishCompletedResult(std::string& message) {
  std::string placed;
  return PlaceCompletedResult(message, placed);
}

bool PublishFinishedProject(std::string& message) {
  if (!IsProjectOpen()) return Fail(message, "Cannot publish the project without an active project.");
  std::string placed;
  std::string result;
  if (!PlaceCompletedResult(result, placed)) return Fail(message, result);
  std::string visible;
  const std::string tested = Trim(IniRead(ReadinessRuntimePath(), "Readiness", "TestedExecutableSha256", ""));
  if (!PublishVisibleArtifacts(visible, tested)) {
    // Published whole or not at all: the result this call placed goes again.
    if (!placed.empty() && (!RemoveFolderTree(placed) || !DeleteFileIfAny(PublicationRecordPath()))) {
      Log("Could not withdraw the completed result " + placed + " after the visible publication failed.");
    }
    return Fail(message, visible);
  }
  RunsContractNotePublished();
  message = result;
  return true;
}

bool VerifyPublishedResult(std::string_view resultFolder, std::string& message) {
  const std::string folder(resultFolder);
  ResultPlace place{folder, folder, {}};
  return VerifyResult(place, message);
}

std::string CompletedResultReadmeText(std::string_view resultFolder) {
  const std::string folder(resultFolder);
  return ReadmeText({folder, folder, {}});
}

bool WriteCompletedResultReadme(std::string_view resultFolder, std::string& message) {
  const std::string folder(resultFolder);
  return WriteReadme({folder, folder, {}}, message);
}

}  // namespace velmaris
