/*
 * Runs an end-to-end check of the PowerBASIC path: it seeds a small fixed project, generates its
 * stubs, forces the stub registry into a finished state, then builds and optionally tests it
 * through the preset's commands. CliPowerBasicSmokeTest drives the steps in order and stops at the
 * first failure, passing the reason on through one shared text. The steps work on the process-wide
 * current project, so that project must be set before seeding starts. Report and captured command
 * output go to a time-stamped folder under the smoke test root, apart from the project itself.
 */
#include "app/powerbasic_smoke_test.h"

#include <cmath>
#include <utility>
#include <vector>

#include "app/smoke_report.h"
#include "app/test_providers.h"
#include "definition/board_routing.h"
#include "definition/code_context.h"
#include "definition/preset_store.h"
#include "foundation/new_project.h"
#include "foundation/number_text.h"
#include "foundation/process_runner.h"
#include "foundation/project_paths.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/process.h"
#include "stubs/completion_metadata.h"
#include "stubs/coverage_matrix.h"
#include "stubs/initial_stub_batch.h"
#include "stubs/source_tree.h"
#include "stubs/structural_gates.h"
#include "stubs/stub_dossier_sync.h"
#include "stubs/stub_registry.h"
#include "stubs/stub_registry_lock.h"

namespace velmaris {
namespace {

// Stands in for a row's size when none is recorded, or when a row that is not a coordinator
// exceeds the split threshold.
constexpr int kDefaultEstimatedSize = 256;

// Ends every line, the last included, with CR LF. The seeding code relies on this when it cuts
// exactly two characters to get the approved text.
std::string Lines(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) text += std::string(line) + "\r\n";
  return text;
}

// A key missing from the preset's configuration comes back as empty text, which the callers treat
// as "not configured".
std::string PresetCommand(std::string_view key) {
  return IniRead(PresetConfigPath("POWERBASIC"), "Preset", key, "");
}

struct Captures {
  std::string out;
  std::string err;
  std::string code;
};

Captures CapturesIn(const std::string& folder, std::string_view prefix) {
  return {JoinPath(folder, std::string(prefix) + "_stdout.txt"), JoinPath(folder, std::string(prefix) + "_stderr.txt"),
          JoinPath(folder, std::string(prefix) + "_exitcode.txt")};
}

// Runs the command with the project's 40_Source folder as its working folder, so relative paths in
// a preset command resolve there.
bool RunCaptured(const std::string& command, const Captures& files, std::string& error) {
  int exitCode = -1;
  if (RunCommandCapture(ProjectPath("40_Source"), command, files.out, files.err, files.code, exitCode, error)) {
    return true;
  }
  // A failure without its own text still needs a reason for the report, so the exit code is named,
  // such as "Command ended with exit code 2."
  if (error.empty()) error = "Command ended with exit code " + std::to_string(exitCode) + ".";
  return false;
}

// Turns one registry row into a finished one: review states are forced to their passing values,
// and blockers and split, revisit and cleanup marks are reset. Fields not assigned here keep their
// parsed values.
StubRegistryRow NormalizedRow(std::string_view line, int32_t splitThreshold) {
  StubRegistryRow row = ParseStubRegistryRow(line);
  const std::string role = UpperTrim(row.NodeRole);
  // An undecided role follows from the tree: a row without a parent becomes the coordinator, one
  // with a parent a leaf. This must come before the size rule below, which depends on the role.
  if (role.empty() || role == "UNDECIDED") row.NodeRole = Trim(row.ParentID).empty() ? "Coordinator" : "Leaf";
  row.LifecycleState = "Frozen";
  row.CompletenessState = "Complete";
  row.QaState = "Passed";
  row.NeedsSplit = "No";
  row.RoundFinalized = row.RoundAssigned;
  row.ImplementationReady = "Yes";
  // The size is read from the raw line's field 16, so blank or non-positive values can be replaced
  // before they reach the row.
  int32_t size = RoundedNumber(StubRegistryField(line, 16));
  if (size < 1) size = kDefaultEstimatedSize;
  // With a threshold of 400, a leaf of 900 drops to 256, while a coordinator of 900 keeps its
  // size.
  if (UpperTrim(row.NodeRole) != "COORDINATOR" && size > splitThreshold) size = kDefaultEstimatedSize;
  row.EstimatedSize = size;
  row.BlockedReason.clear();
  // Completion progress is the one state carried over; only a row without it starts at NotStarted.
  row.CompletionState = StubRegistryFieldOr(line, 24, "NotStarted");
  row.CompletionBlockedBy.clear();
  row.NeedsRevisit = "No";
  row.NeedsCleanup.clear();
  return row;
}

}  // namespace

std::string SmokeTestRoot() { return JoinPath(AppRoot(), "Build/Tests/Smoke"); }

// Replaces the path tokens with shell-quoted values, so a command template should leave the tokens
// unquoted itself.
std::string ExpandSmokeCommandTokens(std::string_view command) {
  std::string text = ReplaceAll(command, "%PROJECT_DIR%", ShellQuote(CurrentProject().ProjectFolder.str()));
  text = ReplaceAll(text, "%PROJECT_SOURCE_DIR%", ShellQuote(ProjectPath("40_Source")));
  text = ReplaceAll(text, "%PROJECT_BUILD_DIR%", ShellQuote(ProjectPath("Build")));
  text = ReplaceAll(text, "%PROJECT_MAIN%", ShellQuote(RootSourcePath()));
  const std::string compiler = PresetCommand("CompilerExeFallback");
  // Without a configured fallback compiler, %PBWIN_EXE% stays in the command as it is.
  if (!Trim(compiler).empty()) text = ReplaceAll(text, "%PBWIN_EXE%", ShellQuote(compiler));
  return text;
}

// Writes the description and structure files a user would otherwise approve step by step, then
// marks those stages approved and applies the language presets. Returns 1 on success and 0 on
// failure, with the details in `message` either way.
int SeedMiniBasicSmokeProject(std::string& message) {
  const std::string refined =
      Lines({"Build a PowerBASIC MiniBasic acceptance application. Use PBMAIN as the entry point. It must run "
             "headlessly, evaluate deterministic arithmetic data, and create result.txt containing exactly these "
             "facts: VELMARIS_MINIBASIC_OK, SUM=15, MIN=2, MAX=8. Use direct readable PowerBASIC file output. Do not "
             "use MSGBOX or console input."});
  const std::vector<std::pair<std::string, std::string>> files = {
      {UserDescriptionPath(),
       Lines({"Create a small but useful PowerBASIC MiniBasic acceptance application with a PBMAIN entry point.",
              "The application must evaluate three deterministic integer expressions, compute SUM=15, MIN=2, MAX=8, "
              "and write a verification report to result.txt.",
              "No message boxes, no interactive input, no placeholder stubs, and no compile-only behavior are "
              "acceptable."})},
      {RefinedDescriptionPath(), refined},
      // The approved text is the refined one as read back, without its final line break.
      {ApprovedDescriptionPath(), refined.substr(0, refined.size() - 2)},
      {FeatureListPath(), Lines({"- Deterministic MiniBasic arithmetic evaluator", "- File-based verification report writer"})},
      {ProcessFlowPath(), Lines({"- Start PBMAIN", "- Evaluate fixed integer expressions 2+3, 8-1, and 4*1",
                                 "- Compute SUM=15, MIN=2, MAX=8", "- Write result.txt and exit without UI"})},
      {SubsystemsListPath(), Lines({"- Entry Point", "- Arithmetic Evaluator", "- Result File Writer"})},
      {CommandsListPath(), Lines({"- EvaluateMiniBasicDataset", "- WriteVerificationResult"})},
      {LanguagesListPath(), Lines({"PowerBASIC"})},
  };
  // Stops at the first failed write; files written before it stay in place and the project flags
  // are not touched.
  for (const auto& [path, text] : files) {
    if (!WriteTextFileAtomic(path, text)) {
      message = "Could not write " + path + ".";
      return 0;
    }
  }
  ProjectStateRecord& project = CurrentProject();
  project.DescriptionApproved = 1;
  project.StructureApproved = 1;
  project.CodeContextReady = 1;
  // Stub approval starts withdrawn, because the stubs do not exist yet; the driver grants it after
  // the structural gate passes.
  project.StubStructureApproved = 0;
  SaveProjectState();
  EnsureProjectCodeContext();
  std::string presets;
  if (!ApplyLanguagePresets(presets)) {
    message = "Preset application failed. " + presets;
    return 0;
  }
  message = presets;
  return 1;
}

int NormalizeSmokeStubRegistry(std::string& message) {
  // Held to the last rewrite below (the metadata and dossier passes take it again, nested).
  const StubRegistryLock lock;
  if (!lock.held()) {
    message = lock.refusal();
    return 0;
  }
  // Read only once the lock is held, so the rewrite below starts from the rows it will replace.
  const std::string registry = ReadTextFile(StubRegistryPath());
  if (Trim(registry).empty()) {
    message = "Stub registry is empty.";
    return 0;
  }
  const int32_t threshold = EffectiveSplitThreshold();
  std::string text = StubRegistryHeader() + "\r\n";
  ForEachStubRegistryRow(registry, [&](std::string_view row) { AppendStubRegistryRow(text, NormalizedRow(row, threshold)); });
  // The whole new text is built first and replaces the registry in one write.
  if (!WriteTextFileAtomic(StubRegistryPath(), text)) {
    message = "Stub registry could not be written.";
    return 0;
  }
  std::string ignored;
  // These passes follow the registry write so that they work from the normalized rows. Their
  // message text is dropped in favour of the fixed one below.
  SyncCompletionMetadata(ignored);
  RebuildCoverageMatrix();
  SyncStubDossiers();
  RenderStubSourceTree(ignored);
  message = "Stub structure normalized for deterministic smoke build.";
  return 1;
}

int CliPowerBasicSmokeTest(std::string_view projectName, bool reuse, std::string& message) {
  const std::string stamp = SafeIdentifier(TimeStampText());
  const std::string folder = JoinPath(SmokeTestRoot(), SafeIdentifier("powerbasic_" + stamp));
  // The folder has to exist before the report and the captured output are written into it.
  MakeFolderTree(folder);
  SmokeReport report(JoinPath(folder, "smoke_report.md"));
  report.Line("# Velmaris PowerBASIC Smoke Test");
  report.Line("");
  report.Line("- Started: " + TimeStampText());

  // Shared by all steps: it holds a step's detail for the report on success and the reason on
  // failure.
  std::string step;
  if (!UseTestProviders(step)) return report.Fail("Provider setup", step, message);
  report.Line("- Provider setup: " + step);
  // With reuse, `projectName` is ignored and the current project is seeded again, which overwrites
  // its description and list files.
  if (reuse) {
    report.Line("- Project reuse: " + CurrentProject().ProjectFolder.str());
  } else {
    std::string name = Trim(projectName);
    if (name.empty()) name = "Auto_PowerBASIC_Smoke";
    if (!CreateNewProject(name, step, {}, "", "", "")) return report.Fail("Project creation", step, message);
    report.Line("- Project creation: " + step);
  }
  if (SeedMiniBasicSmokeProject(step) != 1) return report.Fail("Project seeding", step, message);
  report.Line("- Project seeding: " + step);
  MakeFolderTree(ProjectExpertsFolder());
  WriteTextFile(StageBoardRoutingPath(), "");
  WriteTextFile(BoardRuntimePath(), "");
  report.Line("- Boards: cleared for first smoke test");
  if (!CreateInitialStubBatch(step)) return report.Fail("Stub generation", step, message);
  report.Line("- Stub generation: " + step);
  if (NormalizeSmokeStubRegistry(step) != 1) return report.Fail("Stub normalization", step, message);
  report.Line("- Stub normalization: " + step);
  if (!StubStructureGate(step)) return report.Fail("Structural gate", step, message);
  // Approval is saved only after the gate has accepted the normalized stubs.
  CurrentProject().StubStructureApproved = 1;
  SaveProjectState();
  report.Line("- Structural gate: satisfied");

  const Captures build = CapturesIn(folder, "build");
  const Captures test = CapturesIn(folder, "test");
  const std::string buildCommand = ExpandSmokeCommandTokens(PresetCommand("RebuildCommand"));
  // A build command is required, while a blank test command further down is merely noted in the
  // report.
  if (Trim(buildCommand).empty()) {
    return report.Fail("Build command", "No PowerBASIC build command is configured.", message);
  }
  if (!RunCaptured(buildCommand, build, step)) return report.Fail("Build", step, message);
  report.Line("- Build: Passed");
  const std::string testCommand = ExpandSmokeCommandTokens(PresetCommand("TestCommand"));
  if (Trim(testCommand).empty()) {
    report.Line("- Test command: not configured");
  } else {
    if (!RunCaptured(testCommand, test, step)) return report.Fail("Test command", step, message);
    report.Line("- Test command: Passed");
  }
  // The test capture paths are listed even when no test command was configured, so those files may
  // be absent.
  const std::vector<std::string> keyPaths = {"", "## Key Paths", "- Project folder: " + CurrentProject().ProjectFolder.str(),
        "- Main source: " + RootSourcePath(), "- Build stdout: " + build.out, "- Build stderr: " + build.err,
        "- Build exit code: " + build.code, "- Test stdout: " + test.out, "- Test stderr: " + test.err,
        "", "RESULT: PASS"};
  for (const std::string& line : keyPaths) report.Line(line);
  report.Write();
  message = "PowerBASIC smoke test passed. Report: " + report.Path();
  return 1;
}

}  // namespace velmaris
