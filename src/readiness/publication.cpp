#include "readiness/publication.h"

#include <vector>

#include "definition/builtin_presets.h"
#include "definition/target_scope.h"
#include "foundation/internal_log.h"
#include "foundation/project_paths.h"
#include "foundation/project_profile.h"
#include "foundation/project_state.h"
#include "foundation/result_contracts.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/exe_runner.h"
#include "platform/files.h"
#include "providers/provider_dispatch.h"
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

bool WriteVerification(std::string_view resultFolder, const std::vector<std::string>& lines) {
  return WriteTextFileAtomic(JoinPath(resultFolder, "final_verification.txt"), JoinCrLf(lines) + "\r\n");
}

/// Runs the published PowerBASIC program in the result folder through the exe runner and checks its result.txt.
bool RunPublishedProgram(const std::string& folder, const std::string& exe, std::string& message) {
  const std::string resultFile = JoinPath(folder, "result.txt");
  DeleteFileIfAny(resultFile);
  ExeRunResult run;
  std::string error;
  const bool started = RunExe(ExeRunnerPrefixFolder(), exe, {}, folder, kVerifyTimeoutMs, run, error);
  WriteReportFile(JoinPath(folder, "final_verify_stdout.txt"), run.out);
  WriteReportFile(JoinPath(folder, "final_verify_stderr.txt"), run.err);
  WriteReportFile(JoinPath(folder, "final_verify_exitcode.txt"), std::to_string(started ? run.exitCode : -1));
  if (!started || run.timedOut || run.exitCode != 0) {
    if (error.empty()) {
      error = run.timedOut ? "The program did not finish in time." : "Exit code " + std::to_string(run.exitCode) + ".";
    }
    return Fail(message, "Published executable verification failed. " + error);
  }
  if (!FileExists(resultFile)) return Fail(message, "Published executable did not create result.txt.");
  std::string contract;
  if (!CheckResultContract(ReadTextFile(resultFile), contract)) {
    return Fail(message, "Published result.txt does not match the approved contract. " + contract);
  }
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

}  // namespace

bool PublishVisibleArtifacts(std::string& message) {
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
  if (!FileExists(exe.workspacePath)) return Fail(message, "Final executable is missing: " + exe.workspacePath);
  const std::string source = JoinPath(visible, "Source");
  const std::string build = JoinPath(visible, "Build");
  if (!ClearVisibleFolders(visible)) return Fail(message, "Could not publish source into the visible Source folder.");
  MakeFolderTree(source);
  MakeFolderTree(build);
  if (!CopyFolderTree(SourceFolder(), source)) {
    return Fail(message, "Could not publish source into the visible Source folder.");
  }
  const std::string published = JoinPath(build, exe.name);
  if (!CopyFileTo(exe.workspacePath, published) || !FileExists(published)) {
    return Fail(message, "Could not publish the final executable into the visible Build folder.");
  }
  const std::string marker = JoinPath(visible, kMarkerName);
  if (!WriteTextFileAtomic(marker, VisibleMarkerText(visible, exe.name))) {
    return Fail(message, "Could not write the visible completion marker.");
  }
  message = "Visible Source and Build artifacts published.";
  return true;
}

std::string AllocateCompletedResultFolder(std::string_view projectFolder) {
  const std::string visible = VisibleProjectFolder(projectFolder);
  if (Trim(visible).empty()) return {};
  for (int n = 1; n <= 999; ++n) {
    std::string number = std::to_string(n);
    number.insert(0, 3 - number.size(), '0');
    const std::string candidate = JoinPath(visible, "Completed_Result_" + number);
    if (GetPathKind(candidate) != PathKind::Folder) return candidate;
  }
  return {};
}

bool PublishCompletedResult(std::string& message) {
  if (!IsProjectOpen()) return false;
  if (!PublicationGates("Completed-result publication", message)) return false;
  if (GetPathKind(SourceFolder()) != PathKind::Folder) {
    return Fail(message, "No completed result source folder is available to publish.");
  }
  const std::string result = AllocateCompletedResultFolder(CurrentProject().ProjectFolder.str());
  if (result.empty()) return Fail(message, "Could not allocate a visible completed result folder.");
  if (!MakeFolderTree(result) || !CopyFolderTree(SourceFolder(), JoinPath(result, "Source"))) {
    return Fail(message, "Could not publish the complete Source folder into the completed result.");
  }
  if (GetPathKind(BuildFolder()) == PathKind::Folder && !CopyFolderTree(BuildFolder(), JoinPath(result, "Build"))) {
    return Fail(message, "Could not publish the complete Build folder into the completed result.");
  }
  if (PowerBasicFamily() && UpperTrim(ActivePresetKey()) != "QRZB64") {
    const std::string target = JoinPath(result, "Build/00_PBMAIN.EXE");
    if (!MakeFolderTree(JoinPath(result, "Build")) ||
        !CopyFileTo(JoinPath(SourceFolder(), "00_PBMAIN.EXE"), target)) {
      return Fail(message, "Could not publish the PowerBASIC executable into the completed result Build folder.");
    }
  }
  if (!VerifyPublishedResult(result, message)) return false;
  if (!WriteCompletedResultReadme(result, message)) return false;
  message = "Completed result published to " + result;
  return true;
}

bool VerifyPublishedResult(std::string_view resultFolder, std::string& message) {
  const std::string folder(resultFolder);
  if (Trim(folder).empty() || GetPathKind(folder) != PathKind::Folder) {
    return Fail(message, "Completed result folder is missing.");
  }
  const std::string exe = ResultExecutable(folder);
  if (!PowerBasicFamily()) {
    if (!FileExists(exe)) return Fail(message, "Completed C result executable is missing: " + exe);
    WriteVerification(folder, {"Published C result verification passed.", "VerifiedAt=" + TimeStampText(),
                               "Executable=" + exe});
    message = "Published C result verification passed.";
    return true;
  }
  if (!FileExists(exe)) return Fail(message, "Completed result executable is missing: " + exe);
  if (IsLinker32Target()) {
    WriteVerification(folder, {"Published PowerBASIC Linker32 executable exists.", "VerifiedAt=" + TimeStampText(),
                               "Executable=" + exe, "BehaviorProof=Readiness PE32 object-to-executable probe"});
    message = "Published PowerBASIC Linker32 executable exists; PE32 behavior proof is handled by readiness.";
    return true;
  }
  if (!RunPublishedProgram(folder, exe, message)) return false;
  WriteVerification(folder, {"Published result verification passed.", "VerifiedAt=" + TimeStampText(),
                             "Executable=" + exe, "Result=" + JoinPath(folder, "result.txt"), "ExitCode=0"});
  message = "Published result verification passed.";
  return true;
}

std::string CompletedResultReadmeText(std::string_view resultFolder) {
  const std::string folder(resultFolder);
  std::vector<std::string> lines = {"Velmaris Completed Result", "=========================", "",
                                    "Project: " + CurrentProject().ProjectName.str(), "Generated: " + TimeStampText(),
                                    "Result folder: " + folder, "", "What was asked for", "------------------"};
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
  AppendSection(lines, "How to verify", "-------------");
  lines.push_back("Source contains the complete generated source tree.");
  lines.push_back("Build contains the resulting executable and copied build artifacts.");
  lines.push_back("Run " + exe + " to repeat the executable verification when applicable.");
  return JoinCrLf(lines) + "\r\n";
}

bool WriteCompletedResultReadme(std::string_view resultFolder, std::string& message) {
  const std::string folder(resultFolder);
  if (Trim(folder).empty() || GetPathKind(folder) != PathKind::Folder) {
    return Fail(message, "Completed result folder is missing; README.txt was not written.");
  }
  const std::string readme = JoinPath(folder, "README.txt");
  if (!WriteTextFileAtomic(readme, CompletedResultReadmeText(folder))) {
    return Fail(message, "Could not write completed result README.txt.");
  }
  return true;
}

}  // namespace velmaris
