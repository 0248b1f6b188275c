// The supervisor's services wired to the engines and files of the open project, and the two small operations
// only the supervisor uses.

#include <functional>

#include "app/action_runner.h"
#include "app/milestones.h"
#include "app/provider_smoke_test.h"
#include "app/stub_actions.h"
#include "app/supervisor.h"
#include "boards/board_gates.h"
#include "completion/completion_prepare.h"
#include "completion/mark_complete.h"
#include "completion/target_selection.h"
#include "definition/board_routing.h"
#include "definition/target_scope.h"
#include "foundation/cli_run_records.h"
#include "foundation/internal_log.h"
#include "foundation/project_paths.h"
#include "foundation/project_profile.h"
#include "foundation/project_state.h"
#include "foundation/provider_table.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "providers/provider_dispatch.h"
#include "readiness/publication.h"
#include "readiness/readiness_files.h"
#include "readiness/readiness_repair.h"
#include "readiness/readiness_run.h"
#include "rounds/force_dialog_records.h"
#include "rounds/stub_reopen.h"
#include "stubs/completion_metadata.h"
#include "stubs/program_graph.h"
#include "stubs/structural_gates.h"
#include "stubs/stub_registry.h"
#include "stubs/target_derivation.h"

namespace velmaris {
namespace {

// This is both the largest override that passes the range check and the value written when the
// check fails, so a capped project passes the next check.
constexpr int kSplitThresholdCap = 2048;

// A file holding nothing but whitespace counts as absent, because the text is trimmed before the
// test.
bool TextPresent(const std::string& path) { return !Trim(ReadTextFile(path)).empty(); }

bool TestProvidersOn() { return CurrentCliRun().UseTestProviders != 0; }

/// The files that the actions and repairs change when they make progress.
std::string ProjectStateFingerprint() {
  // The result is meant for equality tests within one process: std::hash promises the same value
  // for the same text only during a single run of the program, so the string should not be stored
  // and compared later.
  const ProjectStateRecord& project = CurrentProject();
  // The approval and readiness values come from the project record in memory, so a step that
  // changes one of them alters the fingerprint even if the listed files stay the same.
  std::string text = std::to_string(project.DescriptionApproved) + std::to_string(project.StructureApproved) +
                     std::to_string(project.CodeContextReady) + std::to_string(project.StubStructureApproved) +
                     std::to_string(project.StubForceApproved);
  // The order of the paths is part of the result, since each entry carries no file name. A file
  // missing from this list can change without the fingerprint noticing, so progress made only
  // there would look like standing still.
  for (const std::string& path : {StubRegistryPath(), ExecutionRuntimePath(), ProgramGraphRuntimePath(),
                                  BoardRuntimePath(), BoardReworkRequestPath(), CompletionReworkRequestPath(),
                                  ReadinessRuntimePath()}) {
    const std::string content = ReadTextFile(path);
    // Each file adds a line with its byte count, a colon and its hash, so a five-byte file gives
    // "5:" and then the hash. An edit that keeps the length still shows through the hash.
    text += '\n' + std::to_string(content.size()) + ':' + std::to_string(std::hash<std::string>{}(content));
  }
  return text;
}

}  // namespace

// True means an escalation was pending and has just been reset. False covers both no pending
// escalation and a last attempt that does not qualify, and in neither case is anything changed.
bool ClearStaleTodosEscalation() {
  if (!IsBoardEscalationPending("Todos")) return false;
  const std::string runtime = ExecutionRuntimePath();
  // Values are trimmed and upper-cased before comparison, so "passed " matches PASSED. A missing
  // key reads as empty text, which fails the equality tests below.
  const auto value = [&](std::string_view key) { return UpperTrim(IniRead(runtime, "Execution", key, "")); };
  const std::string inspect = value("InspectResult");
  // State, build and test must match exactly, while the inspection result is accepted unless it is
  // blank, equals REJECT or contains one of three failure words. For example, "Inspection failed"
  // becomes "INSPECTION FAILED" and is turned down. The blank test keeps an unrecorded inspection
  // from counting as a pass.
  const bool clean = value("State") == "INSPECTED" && value("BuildResult") == "PASSED" &&
                     value("TestResult") == "PASSED" && !inspect.empty() && inspect != "REJECT" &&
                     inspect.find("CANNOT") == std::string::npos && inspect.find("EMPTY") == std::string::npos &&
                     inspect.find("FAILED") == std::string::npos;
  if (!clean) return false;
  ResetBoardRuntimeState("Todos");
  AppendLogLine(AppLogPath(), "Cleared stale Todos board escalation after successful rework pass.");
  return true;
}

// The lambdas capture nothing and look up project state when called, so one services object
// follows changes made during the loop. Every field is set here; a field added to the struct needs
// wiring too, because calling an empty std::function throws.
SupervisorServices DefaultSupervisorServices() {
  SupervisorServices s;
  s.dispatch = [](const std::string& stage, const std::string& action, const std::string& testProject,
                  std::string& details, std::string& message) {
    return CliRunAction(stage, action, testProject, "", "", "", "", "", "", details, message);
  };
  s.holds = [](std::string_view milestone) { return CliMilestoneSatisfied(milestone); };
  s.structureReady = [] { return CliStructureArtifactsReady(); };
  s.structureStanding = [] { return JudgeStructureStanding(); };
  s.expectedRunsCorrection = [](int runNumber) { return ExpectedRunsCorrectionText(runNumber); };
  s.codeContextReady = [] { return CliCodeContextArtifactsReady(); };
  s.refinedDescriptionPresent = [] { return TextPresent(RefinedDescriptionPath()); };
  s.rawDescriptionPresent = [] { return HasRawDescription(); };
  // Only existence is tested here, so a blank file counts as present, unlike the refined
  // description above.
  s.codeContextFilePresent = [] { return FileExists(ProjectCodeContextPath()); };
  s.countCompletion = [](std::string_view state) { return static_cast<int>(CountStubsByCompletionState(state)); };
  // The 7 picks the registry column to compare and must follow any change in the row layout.
  s.countLifecycle = [](std::string_view state) { return static_cast<int>(CountStubRowsByValue(7, state)); };
  s.registryText = [] { return ReadTextFile(StubRegistryPath()); };
  // Both lookups work on the text the caller passes in, not on a fresh read, so they judge the
  // same snapshot.
  s.targetPending = [](const std::string& registry) {
    return !Trim(SelectMasterListTarget(registry)).empty() || !Trim(FindInWorkStubId(registry)).empty();
  };
  s.frontierRound = [] { return static_cast<int>(CurrentFrontierRound()); };
  s.frontierCountForRound = [](int round) { return static_cast<int>(CountFrontierForRound(round)); };
  s.pendingVerifyLevel = [] { return static_cast<int>(ReadPendingVerifyLevel()); };
  s.frontierAwaitsVerification = [] { return FrontierAwaitsLevelVerification(); };
  s.miniBasicOrForms = [] { return IsMiniBasicOrFormsTarget(); };
  s.graphFrozen = [] {
    // A missing key falls back to No, so a graph counts as frozen only once Yes is recorded.
    return NormalizeYesNo(IniRead(ProgramGraphRuntimePath(), "ProgramGraph", "GraphFrozen", "No"), "No") == "Yes";
  };
  s.graphRoute = [] { return InGraphMode(); };
  s.readinessReady = [] { return IsReadinessReady(); };
  s.activeTargetImplemented = [] { return IsActiveTargetImplemented(); };
  s.workflowOnlyFixture = [] { return IsWorkflowOnlyFixture() && TestProvidersOn(); };
  s.offlineTargetFixture = [] { return IsOfflineTargetFixture(); };
  s.cSourceFamilyLive = [] { return ActiveSourceFamily() == "C" && !TestProvidersOn(); };
  s.reopenPlaceholders = [](std::string& message) { return static_cast<int>(ReopenPlaceholderStubs(message)); };
  s.reopenBlocked = [](std::string& message) { return static_cast<int>(ReopenBlockedGraphStubs(message)); };
  s.recoverHollow = [](std::string& message) { return static_cast<int>(RecoverHollowCompletedStubs(message)); };
  s.reopenEmptyCStubs = [](std::string& message) { return static_cast<int>(ReopenEmptyCompletedCStubs(message)); };
  s.routeReadinessFailure = [](std::string& details) { return RouteReadinessFailureToRepair(details) ? 1 : 0; };
  s.reopenExhaustedTarget = [](std::string& details) { return ReopenExhaustedCompletionTarget(details); };
  s.stubsBoardRetry = [](std::string& message) { return RunBoardReviewOnce("Stubs", message); };
  s.todosEscalationPending = [] { return IsBoardEscalationPending("Todos"); };
  s.clearStaleTodosEscalation = [] { return ClearStaleTodosEscalation(); };
  s.publishCompletedResult = [](std::string& message) { return PublishFinishedProject(message); };
  s.lmStudioRouted = [] {
    return UpperTrim(StageProviderKey("STUBREFINEMENT")) == "LMSTUDIO" ||
           UpperTrim(StageProviderKey("INSPECTOR")) == "LMSTUDIO";
  };
  // Only a return of exactly 1 counts as a pass; any other code becomes false.
  s.lmStudioPreflight = [](std::string& message) { return CliProviderSmokeTest("LMSTUDIO", message) == 1; };
  s.splitThresholdNeedsCap = [] {
    const int32_t value = CurrentProject().SplitThresholdOverride;
    // Both ends are allowed: 1 and 2048 pass, while 0 and 2049 need the cap.
    return value < 1 || value > kSplitThresholdCap;
  };
  s.capSplitThreshold = [] {
    // Values that are too low also go to the upper limit, so 0 becomes 2048 rather than 1. The
    // save follows at once to keep the stored project in step with memory.
    CurrentProject().SplitThresholdOverride = kSplitThresholdCap;
    SaveProjectState();
  };
  s.roundStatusSummary = [] { return RoundStatusSummary(); };
  s.forceApprovalSummary = [] { return ForceApprovalSummary(); };
  s.manifest = [](std::string_view item, std::string_view status, int code) {
    if (IsCliRunActive()) UpdateRunManifest(item, status, code, 0, 0, 0, "", "", "");
  };
  s.stateFingerprint = [] { return ProjectStateFingerprint(); };
  s.lastRefusal = [] { return ReadTargetRefusal(); };
  return s;
}

}  // namespace velmaris
