/*
 * Runs the final readiness check and keeps its result for later queries. One RunRecord passes
 * through the steps in a fixed order: shape checks, cleanup and build, keeping the built files,
 * test, probes, semantic checks, ledgers, receipt and publication. Steps set flags and messages in
 * it, and the verdict, the failure kind, the report and the runtime file are derived from them.
 * The runtime file is the lasting state: IsReadinessReady, ReadinessSummaryText and
 * ReadinessFirstFailure read it back, and the repair code reads the failure kind and stub id from
 * it.
 */
#include "readiness/readiness_run.h"

#include <vector>

#include "completion/completion_workspace.h"
#include "completion/native_c_oracle.h"
#include "completion/native_probes.h"
#include "completion/toolchain_commands.h"
#include "definition/preset_store.h"
#include "definition/runs_contract.h"
#include "foundation/cli_run_records.h"
#include "foundation/exe_run_finding.h"
#include "foundation/internal_log.h"
#include "foundation/process_runner.h"
#include "foundation/project_paths.h"
#include "foundation/project_profile.h"
#include "foundation/project_state.h"
#include "foundation/run_cancel.h"
#include "foundation/supervisor_runtime.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "readiness/behavior_probes.h"
#include "readiness/build_outputs.h"
#include "readiness/output_artifact.h"
#include "readiness/quality_receipt.h"
#include "readiness/publication.h"
#include "readiness/readiness_files.h"
#include "readiness/readiness_repair.h"
#include "readiness/requirement_evidence.h"
#include "readiness/source_inspection.h"
#include "stubs/productive_evidence.h"
#include "stubs/program_graph_freeze.h"
#include "stubs/source_tree.h"
#include "stubs/target_derivation.h"

namespace velmaris {
namespace {

/// Raises ReadinessRunActive for the lifetime of one run.
class ReadinessRunFlag {
 public:
  // The flag is tied to scope so that each return path of a run lowers it. Copying is disabled
  // because the destructor of a copy would lower it while the run is still going on.
  ReadinessRunFlag() { SetReadinessRunActive(true); }
  ~ReadinessRunFlag() { SetReadinessRunActive(false); }
  ReadinessRunFlag(const ReadinessRunFlag&) = delete;
  ReadinessRunFlag& operator=(const ReadinessRunFlag&) = delete;
};

void Log(std::string_view text) { AppendLogLine(AppLogPath(), text); }

std::string Evidence(std::string_view file) { return JoinPath(ReadinessEvidenceFolder(), file); }

/// Everything one run found out, in the order the report shows it.
struct RunRecord {
  std::string buildCommand, testCommand, workingFolder, outputPattern;
  // The check flags start as false, so a step that was never reached counts as failed. Without a
  // build command, for example, buildOk stays false and the verdict cannot pass.
  bool projectLoaded = false, sourceExists = false, entryOk = false, sourceOk = false, graphOk = false;
  bool normalise = false;
  bool buildStarted = false, buildOk = false, testStarted = false, testOk = false;
  int32_t buildExit = 0, testExit = 0, cleaned = 0;
  bool helpOk = false, artifactFound = false, artifactOk = false, behaviourOk = false, semanticOk = false;
  bool evidenceOk = false, verdictOk = false, gateOk = false, ready = false;
  bool runsFailed = false;  // the program failed its expected runs (the root target answers for them)
  std::string entryMessage, sourceMessage, graphMessage, normalisationRecord, behaviourMessage, semanticMessage;
  std::string ledgerMessage, gateMessage, artifactMessage;
  std::string kind, stubId, nextAction;
  std::string testedExecutable;  // digest of the final executable as the build made it, when the test step ran
  std::string builtExecutable;   // digest of the final executable taken when the build made it
  std::string changedExecutable; // why the run stopped: a program changed the executable the build made
};

/// Compares the final executable with the digest the build left; a change fails the test step, which names it.
void CheckExecutableUnchanged(RunRecord& r) {
  // The first recorded change is kept. Later calls return at once, so the message still names the
  // step after which the executable first differed.
  if (!r.changedExecutable.empty()) return;
  r.changedExecutable = velmaris::CheckBuiltExecutable(FinalExecutablePath(), r.builtExecutable);
  if (r.changedExecutable.empty()) return;
  r.testOk = false;
  Log("Readiness check: " + r.changedExecutable);
}

void KeepWhatTheBuildMade(RunRecord& r, const BuildFolderState& before, const BuildFolderState& built) {
  std::string why;
  // The digest returned here is the reference for each later comparison. A non-empty `why` is
  // stored as a changed executable, which makes the run skip the test command and leaves the test
  // step failed.
  r.builtExecutable = KeepBuildOutputs(before, built, why);
  if (why.empty()) return;
  r.changedExecutable = why;
  r.testOk = false;
  Log("Readiness check: " + why);
}

bool ProductiveTarget() { return IsFormsLibraryTarget() || IsMiniBasicTarget(); }

void CollectCommands(RunRecord& r) {
  r.buildCommand = BuildCommandForPreset();
  r.testCommand = SelectTestCommand();
  r.workingFolder = ResolveWorkingDirectory();
  // A 32-bit MinGW build writes its outputs where it runs: the project's Build folder, never the (possibly
  // read-only) application folder.
  if (UpperTrim(ActivePresetKey()) == "MINGW32") r.workingFolder = BuildFolder();
  r.outputPattern = ActivePresetSetting("OutputPattern", "");
}

void ShapeChecks(RunRecord& r) {
  r.projectLoaded = !Trim(CurrentProject().ProjectFolder.str()).empty();
  r.sourceExists = FolderExists(SourceFolder());
  Log("Readiness check: entrypoint check starting.");
  r.entryOk = CheckEntrypoint(r.entryMessage);
  Log("Readiness check: source implementation check starting.");
  r.sourceOk = CheckSourceImplementation(r.sourceMessage);
  std::string problem;
  // For C projects a failed inventory refresh overrules the source check, even when that passed,
  // and its message takes the place of the earlier one.
  if (ActiveSourceFamily() == "C" && !WriteGeneratedSourceInventory(&problem)) {
    r.sourceOk = false;
    r.sourceMessage = "Generated-source inventory could not be refreshed. " + problem;
  }
  Log("Readiness check: graph completion check starting.");
  r.graphOk = CheckProgramGraphCompletion(r.graphMessage);
  // Requirements are mapped only onto a graph that already passed. A failed mapping turns the
  // graph check itself to failed, with the mapping's message.
  if (r.graphOk && ProductiveTarget() && !MapProductiveRequirements(r.graphMessage)) r.graphOk = false;
}

void PrepareBuild(RunRecord& r) {
  Log("Readiness check: output cleanup starting.");
  // Cleanup comes before the build and before the folder state is read, so that outputs of an
  // earlier run are not taken for results of this one.
  r.cleaned = CleanPreviousOutputs(r.outputPattern);
  const std::string key = UpperTrim(ActivePresetKey());
  if (key == "POWERBASIC" || key == "QRZB64" || key == "POWERBASIC_INLINE_ASM") DeleteFileIfAny(MainBuildLogPath());
  r.normalise = ActivePresetNormalizesCrlf();
  if (r.normalise) {
    r.normalisationRecord = RootSourcePath();
    if (!NormalizeLineEndingsInPlace(r.normalisationRecord)) {
      // The build goes on with the source as it was; the report and the record say the rewrite failed.
      Log("Readiness check: line ending normalization failed for " + r.normalisationRecord + ".");
      // From here the record holds a sentence instead of a path. It goes both into the evidence
      // file and into the report's normalization line.
      r.normalisationRecord = "could not rewrite " + r.normalisationRecord;
    }
    WriteReportFile(Evidence("line_endings_normalized.txt"), r.normalisationRecord + "\r\n");
  }
}

/// Runs one captured command in the working folder; `started` when a child ran, `ok` when it ended with 0.
void RunStep(const RunRecord& r, const std::string& command, std::string_view name, bool& started, bool& ok,
             int32_t& exitCode) {
  MakeBuildFolder();
  Log("Readiness check: " + std::string(name) + " command starting.");
  // The code starts at -1 so that a command that set no exit code can be told from one that ended
  // with 0.
  int code = -1;
  std::string error;
  const std::string base(name);
  const bool success = RunCommandCapture(r.workingFolder, command, Evidence(base + "_stdout.txt"),
                                         Evidence(base + "_stderr.txt"), Evidence(base + "_exitcode.txt"), code, error);
  Log("Readiness check: " + std::string(name) + " command finished.");
  // The report's "started" line reads yes only when the runner reported success (a child that ran and exited 0).
  started = success;
  // A code of -1 is recorded as 0, so the stored exit code alone does not prove success. `ok` is
  // computed from the original value: with code = -1, exitCode becomes 0 while ok stays false.
  exitCode = code == -1 ? 0 : code;
  ok = success && code == 0;
}

void SemanticFollowUps(RunRecord& r) {
  // Each step below runs only while the earlier ones hold, so the first failure ends the chain.
  // The assignment hash is bound and the behaviour manifest written before the release steps,
  // because the quality receipt is bound to those digests.
  if (r.semanticOk && (ProductiveTarget() || HasLinkerCoordinatorSurface())) {
    r.semanticOk = VerifyProductiveRequirements(Evidence("test_stdout.txt"), r.ledgerMessage);
  }
  if (r.semanticOk && IsNativeCOracleTarget() && CurrentCliRun().UseTestProviders == 0) {
    // The semantic line of the report shows why: the oracle case or the requirement whose marker is absent.
    r.semanticOk = VerifyNativeCRequirements(r.semanticMessage);
    // Tells this failure apart from the other semantic ones: the program ran but missed its
    // expected runs. ChooseFailureKind then names the root stub for repair.
    r.runsFailed = !r.semanticOk;
  }
  if (r.semanticOk) r.semanticOk = BindAssignmentManifestHash(r.ledgerMessage);
  if (r.semanticOk) r.semanticOk = WriteIndependentBehaviorManifest(r.ledgerMessage);
  if (r.semanticOk && ProductiveTarget()) r.semanticOk = CompleteProductiveTargetGraph(r.ledgerMessage);
}

bool CoreVerdict(const RunRecord& r) {
  // Evidence, reliability verdict and receipt are left out on purpose of order: they are worked
  // out later in ReleaseSteps, which takes this result as its input.
  return r.projectLoaded && r.sourceExists && r.entryOk && r.sourceOk && r.graphOk && !Trim(r.buildCommand).empty() &&
         !Trim(r.testCommand).empty() && r.buildOk && r.testOk && r.helpOk && !Trim(r.outputPattern).empty() &&
         r.artifactFound && r.artifactOk && r.behaviourOk && r.semanticOk;
}

/// Steps 17 to 19: ledgers, the release gate with the receipt, publication.
void ReleaseSteps(RunRecord& r) {
  bool verdict = CoreVerdict(r);
  // The order matters: the ledgers are refreshed with the core verdict before progress and
  // evidence are checked, and the reliability verdict is written before the gate that asks for it.
  // From here on `verdict` can only turn from true to false.
  RefreshRequirementLedgers(verdict, r.ledgerMessage);
  if (!CheckRequirementProgress(r.ledgerMessage)) verdict = false;
  r.evidenceOk = CheckRequirementEvidence(r.ledgerMessage);
  r.verdictOk = WriteReliabilityVerdict(verdict, r.gateMessage);
  if (!r.evidenceOk || !r.verdictOk) verdict = false;
  if (CheckReleaseQualityGate(verdict, r.evidenceOk, r.verdictOk, r.gateMessage)) {
    r.gateOk = WriteQualityReceipt(true, "Release-grade quality gate passed.", r.gateMessage);
  } else {
    // The reason for the refusal is copied, and the failing receipt reports into a message of its
    // own. Otherwise writing that receipt could replace the gate's text, which the report and the
    // first-failure line still need.
    const std::string failure = r.gateMessage;
    std::string receiptMessage;
    // A refused gate also writes a receipt, with pass set to false, so that the receipt file
    // describes this run.
    WriteQualityReceipt(false, failure, receiptMessage);
    UpdateReadinessQualityCycle(CancelRequested() ? "Cancelled" : "NotReady", failure);
    r.gateOk = false;
  }
  if (!r.gateOk) verdict = false;
  // A run that holds its publications publishes once its own last check passed.
  if (verdict && !CurrentCliRun().HoldPublication && !PublishVisibleArtifacts(r.artifactMessage, r.builtExecutable)) {
    verdict = false;
  }
  r.ready = verdict;
}

/// Opens the repair stub of a behaviour failure where one is known.
void RouteBehaviourFailure(RunRecord& r) {
  const bool pb = ActiveSourceFamily() == "PB";
  std::string id;
  std::string log;
  // For a 32-bit linker target a message that mentions PE32, in any case, selects the stub:
  // S000001 for PB, S000007 for other families. Other PB failures go to S000001. Other failures
  // outside PB choose no stub, so the registry is left alone.
  if (IsLinker32Target() && UpperText(r.behaviourMessage).find("PE32") != std::string::npos) {
    id = pb ? "S000001" : "S000007";
    log = "Readiness behavior failure routed to repair stub " + id + " for PE32 output generation.";
  } else if (pb) {
    id = "S000001";
    log = "Readiness behavior failure routed to root coordinator " + id + " for PowerBASIC runtime output generation.";
  }
  if (id.empty()) return;
  std::string message;
  OpenBehaviorRepairStub(id, message);
  Log(log);
  r.stubId = id;
}

void ChooseFailureKind(RunRecord& r) {
  // The record is reduced to the flags that ChooseReadinessFailure needs, which keeps the choice
  // itself free of file access and usable with any outcome.
  ReadinessOutcome outcome;
  outcome.sourceOk = r.sourceOk;
  outcome.graphOk = r.graphOk;
  outcome.buildOk = r.buildOk;
  outcome.testOk = r.testOk;
  outcome.semanticOk = r.semanticOk;
  outcome.verdictOk = r.verdictOk;
  outcome.behaviourOk = r.behaviourOk;
  outcome.artifactOk = r.artifactOk;
  outcome.gateOk = r.gateOk;
  outcome.outputPatternSet = !Trim(r.outputPattern).empty();
  outcome.artifactFound = r.artifactFound;
  outcome.cancelRequested = CancelRequested();
  const ReadinessFailure failure = ChooseReadinessFailure(outcome);
  r.kind = failure.kind;
  r.nextAction = failure.nextAction;
  // For these two kinds the stub is taken from the text of the failed check, so those messages
  // have to carry the stub id if a repair is to find its target.
  if (r.kind == "HollowSource") r.stubId = ExtractStubId(r.sourceMessage);
  if (r.kind == "GraphIncomplete") r.stubId = ExtractStubId(r.graphMessage);
  if (r.kind == "BehaviorFailed") RouteBehaviourFailure(r);
  // The root target runs the whole program: a program that fails its expected runs (changed since it was coded,
  // or of a new brief) is coded again from there.
  if (r.kind == "SemanticTestFailed" && r.runsFailed) r.stubId = "S000001";
}

std::string YesNoText(bool value) { return value ? "yes" : "no"; }

// The detail is added only for a failed check. A passing entrypoint reads "- Entrypoint ready:
// yes", a failing one "- Entrypoint ready: no | " followed by the message.
std::string CheckLine(std::string_view label, bool ok, const std::string& detail) {
  std::string line = std::string(label) + YesNoText(ok);
  if (!ok) line += " | " + detail;
  return line + "\r\n";
}

// The text is built unredacted from commands and messages, so it should leave this function only
// through WriteRedactedReport.
std::string ReportText(const RunRecord& r) {
  const std::string crlf = "\r\n";
  std::string text = "# Final Readiness Report" + crlf + crlf;
  text += "- Generated: " + TimeStampText() + crlf;
  text += "- Project folder: " + CurrentProject().ProjectFolder.str() + crlf;
  text += "- Source folder: " + SourceFolder() + crlf;
  text += "- Main source: " + RootSourcePath() + crlf;
  text += "- Primary language: " + ActivePrimaryLanguage() + crlf;
  text += "- Preset: " + ActivePresetKey() + crlf;
  text += "- Ready: " + std::string(r.ready ? "Yes" : "No") + crlf + crlf;
  text += "## Checks" + crlf;
  text += "- Project loaded: " + YesNoText(r.projectLoaded) + crlf;
  text += "- Source folder exists: " + YesNoText(r.sourceExists) + crlf;
  text += CheckLine("- Entrypoint ready: ", r.entryOk, r.entryMessage);
  text += CheckLine("- Source implementation ready: ", r.sourceOk, r.sourceMessage);
  text += CheckLine("- ProgramGraph completion ready: ", r.graphOk, r.graphMessage);
  text += "- Build command configured: " + YesNoText(!Trim(r.buildCommand).empty()) + crlf;
  text += "- Pre-build CRLF normalization: " + (r.normalise ? r.normalisationRecord : std::string("disabled")) + crlf;
  text += "- Test command configured: " + YesNoText(!Trim(r.testCommand).empty()) + crlf;
  text += "- Build command started: " + YesNoText(r.buildStarted) + crlf;
  text += "- Build exit code: " + std::to_string(r.buildExit) + crlf;
  text += "- Test command started: " + YesNoText(r.testStarted) + crlf;
  text += "- Test exit code: " + std::to_string(r.testExit) +
          (r.changedExecutable.empty() ? std::string() : " | " + r.changedExecutable) + crlf;
  text += "- Help/usage output ready: " + YesNoText(r.helpOk) + crlf;
  text += CheckLine("- Semantic test evidence ready: ", r.semanticOk, r.semanticMessage);
  text += CheckLine("- Requirement evidence ready: ", r.evidenceOk, r.ledgerMessage);
  text += CheckLine("- Reliability verdict ready: ", r.verdictOk, r.gateMessage);
  text += CheckLine("- Release-quality receipt ready: ", r.gateOk, r.gateMessage);
  text += CheckLine("- Runtime behavior output ready: ", r.behaviourOk, r.behaviourMessage);
  text += CheckLine("- Output artifact quality ready: ", r.artifactOk, r.artifactMessage);
  text += "- Output pattern configured: " + YesNoText(!Trim(r.outputPattern).empty()) + crlf;
  text += "- Previous output cleanup attempts: " + std::to_string(r.cleaned) + crlf;
  text += "- Output artifact found: " + YesNoText(r.artifactFound) + crlf + crlf;
  text += "## Commands" + crlf;
  text += "- Build: " + r.buildCommand + crlf;
  text += "- Test: " + r.testCommand + crlf;
  text += "- Working dir: " + r.workingFolder + crlf;
  // The pattern is shown with its tokens expanded, while the two commands above are printed as the
  // record holds them.
  text += "- Output pattern: " + ExpandToolchainTokens(r.outputPattern) + crlf + crlf;
  text += "## Retained Runtime Evidence" + crlf;
  const std::pair<const char*, const char*> evidence[] = {
      {"- Build stdout: ", "build_stdout.txt"}, {"- Build stderr: ", "build_stderr.txt"},
      {"- Build exit code: ", "build_exitcode.txt"}, {"- Test stdout: ", "test_stdout.txt"},
      {"- Test stderr: ", "test_stderr.txt"}, {"- Test exit code: ", "test_exitcode.txt"}};
  for (const auto& [label, file] : evidence) text += label + Evidence(file) + crlf;
  text += crlf + "## Latest Completion Runtime" + crlf + LatestAttemptSummary() + crlf;
  return text;
}

/// The first check of the run that failed, with its message or the file that shows it, on one line; empty when
/// every check passed and the result was published.
std::string FirstFailingGate(const RunRecord& r) {
  const std::string buildOutput = " Output: " + EvidenceFileText(Evidence("build_stderr.txt"));
  const std::string testOutput = " Output: " + EvidenceFileText(Evidence("test_stdout.txt"));
  // Rows are ordered so that a cause stands before its consequences: when the build fails, the
  // test flag is false too, but the build row is met first. The final row is reached only when
  // each other check passed, which leaves publication as the cause.
  const std::pair<bool, std::string> gates[] = {
      {r.projectLoaded, "Project loaded: no project is open."},
      {r.sourceExists, "Source folder exists: " + SourceFolder() + " is missing."},
      {r.entryOk, "Entrypoint ready: " + r.entryMessage},
      {r.sourceOk, "Source implementation ready: " + r.sourceMessage},
      {r.graphOk, "ProgramGraph completion ready: " + r.graphMessage},
      {!Trim(r.buildCommand).empty(), "Build command configured: the preset has no build command."},
      {!Trim(r.testCommand).empty(), "Test command configured: there is no test command for this project."},
      {r.buildOk, "Build: exit code " + std::to_string(r.buildExit) + "." + buildOutput},
      {r.testOk, r.changedExecutable.empty() ? "Test: exit code " + std::to_string(r.testExit) + "." + testOutput
                                             : "Test: " + r.changedExecutable},
      {r.helpOk, "Help/usage output ready: the test output names no usage." + testOutput},
      {!Trim(r.outputPattern).empty(), "Output pattern configured: the preset has no output pattern."},
      {r.artifactFound, "Output artifact found: no file matches the output pattern."},
      {r.artifactOk, "Output artifact quality ready: " + r.artifactMessage},
      {r.behaviourOk, "Runtime behavior output ready: " + r.behaviourMessage},
      {r.semanticOk, "Semantic test evidence ready: " + r.semanticMessage},
      {r.evidenceOk, "Requirement evidence ready: " + r.ledgerMessage},
      {r.verdictOk, "Reliability verdict ready: " + r.gateMessage},
      {r.gateOk, "Release-quality receipt ready: " + r.gateMessage},
      {r.ready, "Publication: " + r.artifactMessage},
  };
  for (const auto& [ok, gate] : gates) {
    // The result becomes one value in the runtime file, where a line break would start a new
    // entry. CRLF is replaced before the single LF: "a\r\nb" gives "a b", whereas the other order
    // would leave a stray CR.
    if (!ok) return ReplaceAll(ReplaceAll(Trim(gate), "\r\n", " "), "\n", " ");
  }
  return {};
}

}  // namespace

std::string ReadinessFirstFailure() {
  const std::string runtime = ReadinessRuntimePath();
  // A ready state has no failing gate, whatever else the file holds. A missing Ready entry counts
  // as No, and the text is then given only if a FirstFailure was recorded.
  if (runtime.empty() || UpperTrim(IniRead(runtime, "Readiness", "Ready", "No")) == "YES") return {};
  const std::string gate = Trim(IniRead(runtime, "Readiness", "FirstFailure", ""));
  if (gate.empty()) return {};
  return "First failing gate: " + gate + " Readiness report: " + IniRead(runtime, "Readiness", "Report", "");
}

ReadinessFailure ChooseReadinessFailure(const ReadinessOutcome& o) {
  // The first failed row wins. A failed build usually takes the test down with it, and the result
  // is then BuildFailed rather than TestFailed.
  const std::pair<bool, const char*> rows[] = {
      {!o.sourceOk, "HollowSource"},         {!o.graphOk, "GraphIncomplete"},
      {!o.buildOk, "BuildFailed"},           {!o.testOk, "TestFailed"},
      {!o.semanticOk, "SemanticTestFailed"}, {!o.verdictOk, "ReliabilityArtifactsMissing"},
      {!o.behaviourOk, "BehaviorFailed"},    {!o.artifactOk, "BadOutputArtifact"},
  };
  for (const auto& [failed, kind] : rows) {
    if (failed) return {kind, "todos:prepare"};
  }
  // Cancellation is looked at only here, after the table: a cancelled run whose build failed is
  // still reported as BuildFailed.
  if (!o.gateOk) return o.cancelRequested ? ReadinessFailure{"Cancelled", "cancelled"}
                                          : ReadinessFailure{"QualityGateFailed", "todos:prepare"};
  if (!o.outputPatternSet || !o.artifactFound) return {"MissingOutput", "todos:prepare"};
  // Reached when none of the flags explains the failure, as when all checks passed but publishing
  // did not. The next action is then "blocked" instead of another repair round.
  return {"HumanBlocked", "blocked"};
}

bool CheckSemanticRuntimeTest(std::string_view testCommand, int32_t testExitCode, std::string_view testOutput,
                              std::string& message) {
  // Projects that need no semantic test pass at once, with `message` untouched. For the others the
  // checks go from missing command through exit code and help-only command to the output itself.
  if (!RequiresSemanticRuntimeTest()) return true;
  if (TrimView(testCommand).empty()) {
    message = "Semantic project has no runtime test command.";
    return false;
  }
  if (testExitCode != 0) {
    message = "Semantic runtime test returned exit code " + std::to_string(testExitCode) + ".";
    return false;
  }
  if (IsMissingOrHelpOnlyTestCommand(testCommand)) {
    message = "Help-only test evidence cannot certify a project with acceptance requirements.";
    return false;
  }
  // Spaces and line breaks alone are no evidence. If stdout and stderr are both empty, the joined
  // text is "\r\n", the search finds nothing and the result-file branch below decides.
  if (testOutput.find_first_not_of(" \r\n") != std::string_view::npos) {
    // The output is upper-cased once so that the markers match in any case. A single marker
    // rejects the test, even if there is other output around it.
    const std::string upper = UpperText(testOutput);
    for (const char* marker : {"GENERATED CLI SKELETON", "PLACEHOLDER", "NO IMPLEMENTATION CODE YET"}) {
      if (upper.find(marker) != std::string::npos) {
        message = "Semantic runtime test output still contains generated placeholder text.";
        return false;
      }
    }
    return true;
  }
  // A test that prints nothing can still count when the approved description names MiniBasic and
  // result.txt is in the source folder. Both conditions are needed.
  if (UpperText(ReadTextFile(ApprovedDescriptionPath())).find("MINIBASIC") != std::string::npos &&
      FileExists(SourceFilePath("result.txt"))) {
    return true;
  }
  message = "Semantic runtime test produced no stdout evidence; no validated result-file evidence was available.";
  return false;
}

bool RunFinalReadiness(std::string& reportPath, std::string& message) {
  const ReadinessRunFlag active;
  MakeFolderTree(ReadinessFolder());
  MakeFolderTree(ReadinessEvidenceFolder());
  MakeBuildFolder();
  reportPath = ReadinessReportPath();
  RunRecord r;
  CollectCommands(r);
  ShapeChecks(r);
  PrepareBuild(r);
  // Read after the cleanup and right before the build, so that comparing it with the state
  // afterwards shows what the build itself left.
  const BuildFolderState beforeBuild = ReadBuildFolderState();
  if (!Trim(r.buildCommand).empty()) RunStep(r, r.buildCommand, "build", r.buildStarted, r.buildOk, r.buildExit);
  // What the compiler and the linker left, taken as the build ends: what is kept must still be that.
  const BuildFolderState built = r.buildOk ? ReadBuildFolderState() : BuildFolderState{};
  // The executable under test is the one the build made: what the build made is kept now, before any program
  // runs, and the kept executable's digest is compared before and after every step that runs it; the
  // publications copy the kept files.
  if (r.buildOk) KeepWhatTheBuildMade(r, beforeBuild, built);
  // The test depends on a successful build. When the build failed, testOk keeps its false default
  // and the verdict fails without starting a program.
  if (r.buildOk && !Trim(r.testCommand).empty()) {
    CheckExecutableUnchanged(r);
    if (r.changedExecutable.empty()) RunStep(r, r.testCommand, "test", r.testStarted, r.testOk, r.testExit);
    // This has to follow RunStep, which sets testOk from the exit code. A test that ended with 0
    // but altered the executable is turned back to failed here.
    CheckExecutableUnchanged(r);
    r.testedExecutable = r.builtExecutable;
  }
  const std::string testOutput = ReadTextFile(Evidence("test_stdout.txt")) + "\r\n" +
                                 ReadTextFile(Evidence("test_stderr.txt"));
  r.helpOk = CheckHelpUsageOutput(testOutput);
  r.artifactFound = OutputArtifactFound() || OutputPatternMatches(r.outputPattern);
  r.artifactOk = CheckOutputArtifactQuality(r.artifactMessage);
  r.behaviourOk = RunBehaviorProbes(r.behaviourMessage);
  // The probes may run the program as well, so the executable is compared again. It must happen
  // before ReleaseSteps, since the core verdict reads testOk.
  CheckExecutableUnchanged(r);
  // The line break that joins stdout and stderr is no output of the test.
  r.semanticOk = CheckSemanticRuntimeTest(r.testCommand, r.testExit, testOutput, r.semanticMessage);
  SemanticFollowUps(r);
  ReleaseSteps(r);
  // The kind and stub id are needed for the runtime file below. Routing a behaviour failure can
  // also bump the project version, so this comes before the runtime records that version.
  if (!r.ready) ChooseFailureKind(r);
  WriteRedactedReport(reportPath, ReportText(r));
  message = r.ready ? "Readiness passed." : "Readiness failed. See readiness report.";
  // Later queries trust only the recorded state, so a run whose result could not be stored returns
  // false even if all its checks passed.
  if (!WriteReadinessRuntime(r.ready, message, r.buildExit, r.testExit, r.kind, r.stubId, r.nextAction,
                             r.testedExecutable, r.ready ? std::string() : FirstFailingGate(r))) {
    Log("Readiness runtime could not be written: " + ReadinessRuntimePath());
    message = "Readiness failed. The readiness runtime could not be written: " + ReadinessRuntimePath();
    return false;
  }
  return r.ready;
}

bool RunFinalReadinessCommand(std::string& reportPath, std::string& message) {
  return RunFinalReadiness(reportPath, message);
}

std::string ReadinessSummaryText() {
  // Shows the state of the last recorded run without checking whether it still holds;
  // IsReadinessReady does that. A missing entry reads as No.
  return "- Ready: " + IniRead(ReadinessRuntimePath(), "Readiness", "Ready", "No") + "\r\n- Report: " +
         ReadinessReportPath() + "\r\n- Runtime: " + ReadinessRuntimePath();
}

bool IsReadinessReady() {
  const std::string runtime = ReadinessRuntimePath();
  if (runtime.empty() || UpperTrim(IniRead(runtime, "Readiness", "Ready", "")) != "YES") return false;
  // A recorded Yes is valid only for the project version it was made for, so a later bump, such as
  // the one after reopening a stub, ends the ready state.
  if (!ReadinessMatchesProjectVersion(runtime)) return false;
  // A readiness run judged the program by the contract of its time: a new approved description or changed runs
  // are judged again.
  const std::string contract = Trim(IniRead(runtime, "Readiness", "Contract", ""));
  // An empty entry skips the comparison, while a different digest makes the project not ready. The
  // receipt is checked last, after these cheaper tests of the runtime file.
  if (!contract.empty() && contract != RunsContractDigest()) return false;
  std::string message;
  return CheckQualityReceipt(message);
}

bool WriteReadinessRuntime(bool ready, std::string_view status, int32_t buildExitCode, int32_t testExitCode,
                           std::string_view failureKind, std::string_view failureStubId, std::string_view nextAction,
                           std::string_view testedExecutableSha256, std::string_view firstFailure) {
  const std::string path = ReadinessRuntimePath();
  if (path.empty() || !MakeFolderTree(ReadinessFolder())) return false;
  // The quality status and the candidate origin are copied from the receipt file, so the receipt
  // of this run must be written before this is called, as ReleaseSteps does.
  const std::string receipt = QualityReceiptPath();
  std::vector<std::pair<std::string, std::string>> keys = {
      {"Ready", ready ? "Yes" : "No"},
      {"Status", ReplaceAll(status, "\r\n", " || ")},
      {"Report", ReadinessReportPath()},
      {"InputProjectVersion", std::to_string(ReadProjectVersion())},
      {"Contract", RunsContractDigest()},
      {"QualityReceipt", receipt},
      {"QualityStatus", IniRead(receipt, "QualityReceipt", "QualityStatus", "NotReady")},
      {"CandidateOrigin", IniRead(receipt, "QualityReceipt", "CandidateOrigin", "")},
  };
  // Optional entries are left out when empty. As the file is replaced whole, a FailureKind or
  // FailureStubId of an earlier run disappears with it and cannot send a later failure to the
  // wrong stub.
  if (!TrimView(failureKind).empty()) keys.emplace_back("FailureKind", std::string(failureKind));
  if (!TrimView(failureStubId).empty()) keys.emplace_back("FailureStubId", std::string(failureStubId));
  if (!TrimView(nextAction).empty()) keys.emplace_back("NextAction", std::string(nextAction));
  if (!TrimView(firstFailure).empty()) keys.emplace_back("FirstFailure", std::string(firstFailure));
  keys.emplace_back("BuildExitCode", std::to_string(buildExitCode));
  keys.emplace_back("TestExitCode", std::to_string(testExitCode));
  keys.emplace_back("BuildStdout", Evidence("build_stdout.txt"));
  keys.emplace_back("BuildStderr", Evidence("build_stderr.txt"));
  keys.emplace_back("TestStdout", Evidence("test_stdout.txt"));
  keys.emplace_back("TestStderr", Evidence("test_stderr.txt"));
  if (!testedExecutableSha256.empty()) keys.emplace_back("TestedExecutableSha256", std::string(testedExecutableSha256));
  keys.emplace_back("LastUpdated", TimeStampText());
  std::string text = "[Readiness]\r\n";
  for (const auto& [key, value] : keys) text += key + "=" + value + "\r\n";
  // The file is written in one atomic step, so a reader does not see a new Ready value beside the
  // entries of an older run.
  return WriteTextFileAtomic(path, text);
}

}  // namespace velmaris
