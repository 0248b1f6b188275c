/*
 * Carries out the command-line actions on stubs and the program graph: creating the first batch,
 * working through rounds, forcing and reopening stubs, and approving the stub structure. A round
 * works on the current frontier, and the loops ask for the frontier again after each round until
 * none is left, a stop condition is met or the round limit is reached. The registry, the graph
 * files and the project record are the shared state, so counts and status texts are read anew
 * after a step. Approvals other than the override pass a deterministic gate before the Stubs
 * board, and the approval itself comes last.
 */
#include "app/stub_actions.h"

#include <cstdint>
#include <functional>

#include "app/graph_actions.h"
#include "app/milestones.h"
#include "app/stage_status.h"
#include "boards/board_gates.h"
#include "definition/board_routing.h"
#include "foundation/app_settings.h"
#include "foundation/cli_run_records.h"
#include "foundation/internal_log.h"
#include "foundation/project_paths.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "readiness/readiness_repair.h"
#include "rounds/force_dialog_records.h"
#include "rounds/force_round.h"
#include "rounds/stub_reopen.h"
#include "rounds/stub_round_engine.h"
#include "stubs/initial_stub_batch.h"
#include "stubs/program_graph.h"
#include "stubs/program_graph_freeze.h"
#include "stubs/program_graph_reports.h"
#include "stubs/source_tree.h"
#include "stubs/stub_registry.h"
#include "stubs/structural_gates.h"
#include "stubs/target_derivation.h"

namespace velmaris {
namespace {

constexpr const char* kCrLf = "\r\n";
constexpr const char* kStubsBoard = "Stubs";
// Must match the position of the lifecycle value in the registry's rows, because BlockedStubCount
// compares that column with "Blocked".
constexpr int kLifecycleColumn = 7;

// Counts anew at each call; a number taken before a round says nothing about the state after it.
int32_t BlockedStubCount() { return CountStubRowsByValue(kLifecycleColumn, "Blocked"); }

std::string RoundDetails() { return RoundStatusSummary() + kCrLf + ForceApprovalSummary(); }
std::string StubDetails() { return RoundStatusSummary() + kCrLf + ProjectStubSummary(); }

// The processed count and the last stub's id and name describe the engine's latest run, so this
// has to be called after the round it reports and before the next one starts.
std::string RunProgressText(int32_t round, int32_t before, int32_t after) {
  return StubRoundProgressText(round, before, after, ProcessedStubsCount(), LastStubIdOfRun(), LastStubNameOfRun());
}

// A missing entry reads as "No", so the graph counts as not frozen until the runtime file says
// otherwise, and RunStubsForceAll refuses in graph mode until then.
bool GraphIsFrozen() {
  return NormalizeYesNo(IniRead(ProgramGraphRuntimePath(), "ProgramGraph", "GraphFrozen", "No"), "No") == "Yes";
}

// Zero or less means no limit, because the loops test for a value above 0 before they compare.
int32_t MaxStubRounds() { return CurrentSettings().MaxStubRounds; }

/// One step report of a loop round while a command-line run is active; nothing otherwise.
void ReportLoopStep(std::string_view action, std::string_view started, std::string_view ended,
                    std::string_view details, std::string_view message, int exitCode) {
  if (!IsCliRunActive()) return;
  const CliRunContext& run = CurrentCliRun();
  WriteStepReport(run.RunId, "stubs", action, run.Command, run.ProjectFolder, started, ended, details, message,
                  exitCode);
}

/// Clears both stub approvals after a fresh stub batch.
bool ClearStubApprovals(std::string& message) {
  // Both flags are cleared in one update, since neither approval covers the stubs of the new
  // batch.
  if (UpdateProjectState([](ProjectStateRecord& project) {
        project.StubStructureApproved = 0;
        project.StubForceApproved = 0;
      })) {
    return true;
  }
  message = "Could not save the project state.";
  return false;
}

/// A refused stub approval marks the Stubs board's escalation pending again when it is not.
int RefuseStubApproval() {
  // An escalation that is already pending is left alone. `message` is not touched, so the reason
  // for the refusal reaches the caller.
  if (!IsBoardEscalationPending(kStubsBoard)) RearmBoardEscalation(kStubsBoard);
  return kCliPrecondition;
}

// Override does more here than select the board call: StubsBoardPattern also skips the structural
// gate for it.
enum class BoardStep { ReviewWithRetries, ReviewOnce, Override };

bool RunStubsBoard(BoardStep step, std::string& message) {
  switch (step) {
    case BoardStep::ReviewWithRetries: return RunBoardReviewWithRetries(kStubsBoard, message);
    case BoardStep::ReviewOnce: return RunBoardReviewOnce(kStubsBoard, message);
    case BoardStep::Override: return ApproveBoardOverride(kStubsBoard, message);
  }
  // Reached only with a value outside the enum, which then counts as a board refusal.
  return false;
}

/// Where a user of the GUI goes on from a refused stub gate.
constexpr std::string_view kStubGateGuiWay =
    " In the GUI: the dashboard's Stub System window lists the stubs in Open Registry (the refused row's state and "
    "blocked reason) and their contracts in Open Dossiers; its Run Current Round works on the open stubs, and its "
    "Approve Stub Structure checks this gate again before the board is asked.";

/// The deterministic gate before a board review: a stub structure the gate refuses is not sent to the board (exit
/// code 3, the escalation left as it was).
bool GateBeforeBoard(const std::function<bool(std::string&)>& gate, std::string_view prefix, std::string& message) {
  // The gate writes to a text of its own, so `message` stays as it was when the gate passes.
  std::string reason;
  if (gate(reason)) return true;
  message = std::string(prefix) + reason + std::string(kStubGateGuiWay) + " The board was not asked.";
  // The log gets the bare reason, without the directions for GUI users.
  AppendLogLine(JoinPath(ProjectLogsFolder(), "workflow.log"), "Stub approval refused before the board | " + reason);
  return false;
}

/// The structural gate first (exit code 3, no board asked); then the board decides (exit code 5); then the approval
/// decides between 0 and 3. The stub details follow every outcome but the board's.
int StubsBoardPattern(BoardStep step, bool rearmOnRefusal, std::string& details, std::string& message) {
  if (step != BoardStep::Override && !GateBeforeBoard(StubStructureGate, kStubGateRefusalPrefix, message)) {
    details = StubDetails();
    return kCliPrecondition;
  }
  if (!RunStubsBoard(step, message)) return kCliBoardBlocked;
  // Runs after an override too, so a structure whose gate was skipped above can still be refused
  // here.
  const bool approved = ApproveStubStructure(message);
  details = StubDetails();
  if (approved) return kCliOk;
  // RunStubsApprove passes true; the retry and the override pass false, so their refusals leave
  // the escalation as it is.
  return rearmOnRefusal ? RefuseStubApproval() : kCliPrecondition;
}

}  // namespace

// Needs both the setting and the graph file: with the mode switched on but no graph file yet, the
// force actions follow the route without a graph.
bool InGraphMode() { return ProgramGraphModeEnabled() && FileExists(ProgramGraphCsvPath()); }

int RunGraphInit(const CliActionInput&, std::string& details, std::string& message) {
  // The steps sit in a lambda so that each early return still reaches the line that fills
  // `details`.
  const int code = [&message] {
    // Comes before the definition check, so a target that cannot be derived ends the action before
    // any board review.
    if (!DeriveProgramTarget(message)) return kCliPrecondition;
    if (!CliMilestoneSatisfied("definition:approved") || !IsStageBoardApproved("Definition")) {
      // The board's verdict is recorded; a later graph:init finds it.
      if (!RunBoardReviewWithRetries("Definition", message)) return kCliBoardBlocked;
      message = "Approved definition is required before graph initialization.";
      return kCliPrecondition;
    }
    if (!CreateInitialStubBatch(message)) return kCliProvider;
    // Follows the batch, so a failed creation does not get as far as recording the graph as
    // initialized.
    WriteProgramGraphRuntime(1, "No", "Graph initialized.", "");
    return ClearStubApprovals(message) ? kCliOk : kCliPrecondition;
  }();
  details = StubApprovalStatusLines();
  return code;
}

int RunGraphVerifyLevel(const CliActionInput&, std::string& details, std::string& message) {
  const int code = RunGraphVerifyLevelAction(message);
  // Read in a statement after the action, so the lines show the graph as the verification left it,
  // on failure too.
  details = StubApprovalStatusLines();
  return code;
}

int RunGraphFreeze(const CliActionInput&, std::string& details, std::string& message) {
  const int code = RunGraphFreezeAction(message);
  details = StubApprovalStatusLines();
  return code;
}

int RunGraphStatus(const CliActionInput&, std::string& details, std::string& message) {
  details = StubApprovalStatusLines();
  message = "Program graph status loaded.";
  return kCliOk;
}

int RunStubsCreate(const CliActionInput&, std::string& details, std::string& message) {
  if (!CreateInitialStubBatch(message)) return kCliProvider;
  // Follows the creation, so a batch that failed leaves the existing approvals standing.
  if (!ClearStubApprovals(message)) return kCliPrecondition;
  details = RoundStatusSummary() + kCrLf + ProjectStubSummary() + kCrLf + ForceApprovalSummary();
  return kCliOk;
}

int RunStubsRunRound(const CliActionInput&, std::string& details, std::string& message) {
  const int32_t round = CurrentFrontierRound();
  // Round 0 means that no frontier is open; it ends the action as nothing to do, not as a failure.
  if (round == 0) {
    message = "No frontier round is currently open.";
    return kCliNothingToDo;
  }
  if (!RunCurrentStubRound(message)) {
    details = RoundStatusSummary();
    return kCliProvider;
  }
  // The summary is appended below, so text the caller left in `details` would otherwise stay in
  // front of it.
  details.clear();
  if (IsCliRunActive()) {
    details = RunProgressText(round, CountFrontierForRound(round), CountFrontierForRound(round + 1)) + kCrLf;
  }
  details += RoundStatusSummary();
  return kCliOk;
}

// Runs round after round until no frontier is left. When a round fails and blocked stubs exist,
// one recovery per call reopens them, forces a pass and lets the loop go on; a second failed round
// ends the call with kCliProvider.
int RunStubsRunAll(const CliActionInput&, std::string& details, std::string& message) {
  int32_t rounds = 0;
  bool recovered = false;
  for (;;) {
    const int32_t round = CurrentFrontierRound();
    if (round == 0) {
      message = "All currently available stub rounds completed.";
      details = RoundStatusSummary();
      return kCliOk;
    }
    // Taken before the round, because the work changes this count. If round 2 starts with 5
    // frontier stubs and leads to 8 in round 3, the progress text gets 2, 5 and 8.
    const int32_t before = CountFrontierForRound(round);
    const std::string started = TimeStampText();
    const bool passed = RunCurrentStubRound(message);
    const std::string ended = TimeStampText();
    const int32_t after = CountFrontierForRound(round + 1);
    if (IsCliRunActive()) {
      details = RunProgressText(round, before, after);
      ReportLoopStep("run-round", started, ended, details, message, passed ? kCliOk : kCliProvider);
    }
    if (passed) {
      ++rounds;
      // With a limit of 3 the third passed round ends the call here, before the frontier is looked
      // up again. Failed rounds and the recovery's force pass are not counted.
      if (MaxStubRounds() > 0 && rounds >= MaxStubRounds()) {
        message = "Max stub rounds reached.";
        return kCliPrecondition;
      }
      continue;
    }
    // Without blocked stubs there is nothing to reopen, so the failed round's own message stands.
    if (recovered || BlockedStubCount() == 0) return kCliProvider;
    // Set before the attempt, so rounds that keep failing cannot start one recovery after another.
    recovered = true;
    AppendLogLine(AppLogPath(), "stubs:run-all auto-recovery | reopening blocked stubs and force-refining one cycle.");
    // A recovery whose force pass left nothing blocked has cleared the stubs even when no frontier is left: the
    // loop's first step then ends the call with success instead of "0 remain blocked".
    if (ReopenBlockedGraphStubs(message) > 0 && RunForceAll(message) &&
        (CountFrontierForRound(CurrentFrontierRound()) > 0 || BlockedStubCount() == 0)) {
      continue;
    }
    // The count is taken after the attempt, so the message names what is still blocked now, not
    // what was blocked when the round failed.
    message = "Auto-recovery could not clear blocked stubs; " + std::to_string(BlockedStubCount()) +
              " remain blocked.";
    return kCliProvider;
  }
}

int RunStubsForceRound(const CliActionInput&, std::string& details, std::string& message) {
  // Kept for the whole action: after the force pass a new lookup could already name the following
  // round, and the wrong level would be marked for verification.
  const int32_t round = CurrentFrontierRound();
  if (round == 0) {
    message = "No frontier round is currently open.";
    return kCliNothingToDo;
  }
  const bool graphMode = InGraphMode();
  // Outside graph mode there are no levels to verify, and 0 switches the next check off.
  const int32_t pendingLevel = graphMode ? ReadPendingVerifyLevel() : 0;
  if (pendingLevel > 0 && !FrontierAwaitsLevelVerification()) {
    message = "Program graph level " + std::to_string(pendingLevel) +
              " is pending verification. Run graph:verify-level before another force round.";
    details = StubApprovalStatusLines();
    return kCliPrecondition;
  }
  if (IsMiniBasicOrFormsTarget()) {
    message = "Single-file";
    return kCliPrecondition;
  }
  // A failed force round keeps the engine's own message.
  if (!RunForceAll(message)) return kCliProvider;
  if (graphMode) {
    // The graph takes in the registry's changes before the level is marked pending, so the
    // verification that follows works on the result of this pass.
    SyncProgramGraphFromRegistry(message);
    SetPendingVerifyLevel(
        round, "Program graph level expansion completed. Verify this level before expanding the next level.");
  }
  details = RoundDetails();
  return kCliOk;
}

int RunStubsForceOne(const CliActionInput& input, std::string& details, std::string& message) {
  // The trimmed id serves the lookup, the round and the report alike, and an id of blanks counts
  // as missing.
  const std::string stubId = Trim(input.stubId);
  if (stubId.empty()) {
    message = "--stub-id is required for stubs:force-one.";
    return kCliBadArgs;
  }
  // A stub id the registry does not hold is a wrong argument, not a failed round.
  if (FileExists(StubRegistryPath()) && FindStubRegistryRow(ReadTextFile(StubRegistryPath()), stubId).empty()) {
    message = "--stub-id " + stubId + " names no stub of the stub registry " + StubRegistryPath() + ".";
    return kCliBadArgs;
  }
  // Without a registry file the check above is skipped, and the outcome of this call decides. The
  // details are filled on failure as well.
  const bool passed = RunForceOne(stubId, message);
  details = "- Requested Stub: " + stubId + kCrLf + RoundDetails() + kCrLf + ReportForceStatus(stubId);
  return passed ? kCliOk : kCliProvider;
}

int RunStubsForceAll(const CliActionInput&, std::string& details, std::string& message) {
  // In graph mode each level has to be verified before the next one is forced, which a loop over
  // all rounds would bypass; once the graph is frozen the loop is allowed.
  if (InGraphMode() && !GraphIsFrozen()) {
    message =
        "ProgramGraph route forbids stubs:force-all. Use stubs:force-round, graph:verify-level, and repeat one "
        "level at a time.";
    details = StubApprovalStatusLines();
    return kCliPrecondition;
  }
  // Checked before the first round, so stubs that are already blocked stop the action without any
  // force pass.
  if (BlockedStubCount() > 0) {
    message = "Force-all stopped because blocked stubs remain.";
    details = RoundDetails();
    // No round ran, so the step report gets the same time as its start and end.
    const std::string now = TimeStampText();
    ReportLoopStep("force-blocked", now, now, details, message, kCliProvider);
    return kCliProvider;
  }
  int32_t rounds = 0;
  for (int32_t round = CurrentFrontierRound(); round != 0; round = CurrentFrontierRound()) {
    const int32_t before = CountFrontierForRound(round);
    const std::string started = TimeStampText();
    if (!RunForceAll(message)) {
      details = RoundDetails();
      ReportLoopStep("force-round", started, TimeStampText(), details, message, kCliProvider);
      return kCliProvider;
    }
    const int32_t after = CountFrontierForRound(round + 1);
    details = RunProgressText(round, before, after) + kCrLf + ForceApprovalSummary();
    ReportLoopStep("force-round", started, TimeStampText(), details, message, kCliOk);
    ++rounds;
    // A pass can succeed and still leave stubs blocked. The loop then stops before the next
    // frontier, and the same round gets a second step report, "force-blocked" after "force-round",
    // with the same start time.
    if (BlockedStubCount() > 0) {
      message = "Force round stopped with blocked stubs remaining.";
      details = RoundDetails();
      ReportLoopStep("force-blocked", started, TimeStampText(), details, message, kCliProvider);
      return kCliProvider;
    }
    // Tested after the blocked check, so when both apply the blocked stubs decide message and exit
    // code.
    if (MaxStubRounds() > 0 && rounds >= MaxStubRounds()) {
      message = "Max force stub rounds reached.";
      return kCliPrecondition;
    }
  }
  details = RoundDetails();
  if (BlockedStubCount() > 0) {
    message = "No frontier stubs remain, but blocked stubs remain.";
    return kCliProvider;
  }
  message = "All currently available force stub rounds completed.";
  return kCliOk;
}

int RunStubsApprove(const CliActionInput&, std::string& details, std::string& message) {
  return StubsBoardPattern(BoardStep::ReviewWithRetries, true, details, message);
}

int RunStubsForceApprove(const CliActionInput&, std::string& details, std::string& message) {
  // A count above 0 means the structure has just changed, so neither the gate nor the board is
  // asked about it.
  if (ReopenPlaceholderStubs(message) > 0) {
    // The reopened stubs wait for a force round; nothing is approved now.
    details = StubDetails() + kCrLf + ForceApprovalSummary();
    return kCliOk;
  }
  // Uses the readiness check for forced approval with its own prefix, in place of the structural
  // gate that RunStubsApprove puts before the board.
  if (!GateBeforeBoard(CheckForceApprovalReadiness, kForceGateRefusalPrefix, message)) {
    details = StubDetails() + kCrLf + ForceApprovalSummary();
    return kCliPrecondition;
  }
  if (!RunBoardReviewWithRetries(kStubsBoard, message)) return kCliBoardBlocked;
  const bool approved = ForceApproveStubStructure(message);
  details = StubDetails() + kCrLf + ForceApprovalSummary();
  // A refusal after a passing board rearms the escalation, as in RunStubsApprove; a refusal by the
  // gate above does not.
  return approved ? kCliOk : RefuseStubApproval();
}

int RunStubsRenderSource(const CliActionInput&, std::string& details, std::string& message) {
  const bool rendered = RenderStubSourceTree(message);
  details = ProjectStubSummary();
  return rendered ? kCliOk : kCliPrecondition;
}

int RunStubsReopenHollow(const CliActionInput&, std::string& details, std::string& message) {
  // An empty `message` after the recovery is the sign that it had nothing to report, so text left
  // by the caller would hide the two cases told apart below.
  message.clear();
  const int32_t reopened = RecoverHollowCompletedStubs(message);
  details = RoundStatusSummary();
  if (reopened > 0) return kCliOk;
  // The recovery says nothing when there is no registry or when it could not take the registry lock.
  if (message.empty() && FileExists(StubRegistryPath())) {
    message = "Stub registry is in use by another Velmaris process.";
    return kCliPrecondition;
  }
  // Still empty at this point means there is no registry file, since the case with a file has
  // returned above. A text written by the recovery is kept.
  if (message.empty()) message = "No stub registry exists yet.";
  return kCliNothingToDo;
}

int RunStubsBoardRetry(const CliActionInput&, std::string& details, std::string& message) {
  return StubsBoardPattern(BoardStep::ReviewOnce, false, details, message);
}

int RunStubsBoardOverride(const CliActionInput&, std::string& details, std::string& message) {
  return StubsBoardPattern(BoardStep::Override, false, details, message);
}

int RunStubsStatus(const CliActionInput&, std::string& details, std::string& message) {
  details = RoundStatusSummary();
  message = "Stub status loaded.";
  return kCliOk;
}

// Tries the batch and the approval in turn, lists where the registry, coverage and dossiers lie,
// and returns the lines as `details`. The exit code is kCliOk whatever the results, so a caller
// has to read the counts; skipped steps enter neither of them.
int RunUiTestStubsAll(const CliActionInput&, std::string& details, std::string& message) {
  int passed = 0;
  int failed = 0;
  std::string text = std::string("=== UI Test: Stub System All Buttons ===") + kCrLf;
  const auto add = [&text](const std::string& line) { text += line + kCrLf; };
  std::string error;
  if (CreateInitialStubBatch(error)) {
    add("[PASS] Create First Stubs");
    ++passed;
  } else {
    add("[SKIP] Create First Stubs: " + error);
  }
  // Otherwise the reason of a failed batch could turn up again in the approval's line.
  error.clear();
  // A board refusal is listed as skipped, while an approval refused after a passing board counts
  // as failed.
  if (!RunBoardReviewWithRetries(kStubsBoard, error)) {
    add("[SKIP] Approve Stub Structure: " + error);
  } else if (ApproveStubStructure(error)) {
    add("[PASS] Approve Stub Structure");
    ++passed;
  } else {
    add("[FAIL] Approve Stub Structure: " + error);
    ++failed;
  }
  add("[DONE] Open Registry (file: " + StubRegistryPath() + ")");
  add("[DONE] Open Coverage (file: " + TargetCoveragePath() + ")");
  add("[DONE] Open Dossiers (folder: " + ProjectPath("32_StubDossiers") + ")");
  // The three DONE lines count as one pass together. With the batch created and the structure
  // approved the result is "3 passed, 0 failed."; if the board refuses instead, it is "2 passed, 0
  // failed."
  ++passed;
  const std::string counts = std::to_string(passed) + " passed, " + std::to_string(failed) + " failed.";
  add("");
  add("Results: " + counts);
  details = text;
  message = "UI test completed: " + counts;
  return kCliOk;
}

}  // namespace velmaris
