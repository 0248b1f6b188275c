#include "app/completion_actions.h"

#include "app/milestones.h"
#include "app/stage_status.h"
#include "boards/board_gates.h"
#include "completion/attempt_inspection.h"
#include "completion/completion_prepare.h"
#include "completion/completion_services.h"
#include "completion/completion_workspace.h"
#include "completion/mark_complete.h"
#include "definition/board_routing.h"
#include "foundation/cli_run_records.h"
#include "foundation/project_run_lock.h"
#include "foundation/project_state.h"
#include "foundation/text_helpers.h"
#include "providers/provider_dispatch.h"
#include "readiness/consolidation.h"
#include "readiness/fixture_completion.h"
#include "readiness/readiness_run.h"
#include "rounds/cleanup_queue.h"
#include "stubs/completion_metadata.h"
#include "stubs/target_derivation.h"

namespace velmaris {
namespace {

struct FailurePhrase {
  std::string_view action;
  std::string_view phrase;  // upper case
  int code;
};

// The phrases that turn an engine's failure message into an exit code, per action in the order they are tested.
constexpr FailurePhrase kFailurePhrases[] = {
    {"todos:prepare", "NO UNFINISHED COMPLETION TARGETS REMAIN", kCliNothingToDo},
    {"todos:prepare", "NO RUNNABLE COMPLETION TARGET", kCliNothingToDo},
    {"todos:implement", "IS RUNNING A COMPLETION ATTEMPT", kCliPrecondition},
    {"todos:implement", "COMPLETION ATTEMPT LOCK", kCliPrecondition},
    {"todos:implement", "BUILD FAILED", kCliBuildOrTest},
    {"todos:implement", "TEST COMMAND FAILED", kCliBuildOrTest},
    {"todos:implement", "LINKED PE32 OUTPUT DID NOT RUN", kCliBuildOrTest},
    {"todos:implement", "LINKER32 PEWRITER CODE MUST", kCliBuildOrTest},
    {"todos:implement", "C REPLACEPROCEDUREBODY CODE MUST", kCliBuildOrTest},
    {"todos:implement", "PROVIDER RESPONSE CONTAINS", kCliBuildOrTest},
    {"todos:implement", "INSPECTOR DID NOT RETURN", kCliBuildOrTest},
    {"todos:implement", "INSPECTOR DID NOT APPROVE", kCliBuildOrTest},
    {"todos:implement", "COMMAND FAILED WITH EXIT CODE", kCliBuildOrTest},
    {"todos:mark-complete", "NO ACTIVE COMPLETION ITEM", kCliNothingToDo},
    {"readiness:check", "BUILD", kCliBuildOrTest},
    {"readiness:check", "TEST", kCliBuildOrTest},
    {"readiness:finalize", "BUILD FAILED", kCliBuildOrTest},
    {"readiness:finalize", "TEST COMMAND FAILED", kCliBuildOrTest},
};

constexpr const char* kTodosBoard = "Todos";

/// A failed completion action: its exit code from the phrase table; the status lines become the details only when a
/// phrase matched.
int FailureWithStatus(std::string_view actionKey, const std::string& message, int fallback, std::string& details) {
  const int code = ClassifyActionFailure(actionKey, message, fallback);
  if (code != fallback) details = TodoStatusLines();
  return code;
}

/// A finished readiness run: the readiness summary is the details in every outcome.
/// The readiness action's result; a refusal's message goes on with the first failing check and the report's path,
/// so the step report and the run's last line say why without opening the report.
int ReadinessRunResult(std::string_view actionKey, bool ready, std::string& message, std::string& details) {
  details = ReadinessSummaryText();
  if (ready) return kCliOk;
  const int code = ClassifyActionFailure(actionKey, message, kCliPrecondition);
  const std::string why = ReadinessFirstFailure();
  if (!why.empty()) message += " " + why;
  return code;
}

/// True when every completion target is done and the Todos board, whose approval readiness requires of every
/// target but a MiniBasic or forms-library one, has not approved the stage yet.
bool TodosStageNeedsItsBoard() {
  return AllCompletionTargetsDone() && !IsMiniBasicOrFormsTarget() && !IsStageBoardApproved(kTodosBoard);
}

}  // namespace

int ClassifyActionFailure(std::string_view actionKey, std::string_view message, int fallback) {
  // An inspection stopped on a verdict that could not be read, or coding stopped on a refusal asked again, is a
  // provider failure, whatever words of the answer its message quotes.
  if (actionKey == "todos:implement" && CompletionStoppedOnAnswer(message)) return kCliProvider;
  const std::string upper = UpperText(message);
  for (const FailurePhrase& row : kFailurePhrases) {
    if (row.action == actionKey && upper.find(row.phrase) != std::string::npos) return row.code;
  }
  return fallback;
}

int RunTodosPrepare(const CliActionInput& input, std::string& details, std::string& message) {
  if (!EnsureCompletionWorkspace(message)) return kCliPrecondition;
  if (PrepareCompletion(message, Trim(input.stubId))) {
    details = TodoStatusLines();
    return kCliOk;
  }
  return FailureWithStatus("todos:prepare", message, kCliPrecondition, details);
}

int RunTodosImplement(const CliActionInput&, std::string& details, std::string& message) {
  if (RunCompletionAttempt("", message)) {
    details = TodoStatusLines();
    return kCliOk;
  }
  return FailureWithStatus("todos:implement", message, kCliProvider, details);
}

int RunTodosApprove(const CliActionInput&, std::string& details, std::string& message) {
  if (IsOfflineTargetFixture()) {
    // An unimplemented target blocks the approval; the message stays as the caller had it.
    if (!IsActiveTargetImplemented()) return kCliBoardBlocked;
    if (!MarkFixtureCompletion(message)) return kCliPrecondition;
    details = TodoStatusLines();
    return kCliOk;
  }
  if (IsActiveTargetImplemented() && MarkCompletionTargetComplete(message)) {
    details = TodoStatusLines();
    if (!TodosStageNeedsItsBoard()) return kCliOk;
    // The last target finished the stage: the stage's board reviews it now, as readiness requires its approval.
    const std::string marked = message;
    if (!RunBoardReviewWithRetries(kTodosBoard, message)) return kCliBoardBlocked;
    message = marked + " " + message;
    return kCliOk;
  }
  // No target is marked complete on the board's path.
  const bool approved = RunBoardReviewWithRetries(kTodosBoard, message);
  details = TodoStatusLines();
  return approved ? kCliOk : kCliBoardBlocked;
}

int RunTodosMarkComplete(const CliActionInput&, std::string& details, std::string& message) {
  if (IsOfflineTargetFixture()) {
    if (!MarkFixtureCompletion(message)) return kCliPrecondition;
    details = TodoStatusLines();
    return kCliOk;
  }
  if (MarkCompletionTargetComplete(message)) {
    details = TodoStatusLines();
    return kCliOk;
  }
  return FailureWithStatus("todos:mark-complete", message, kCliPrecondition, details);
}

int RunTodosBoardRetry(const CliActionInput&, std::string& details, std::string& message) {
  const bool approved = RunBoardReviewOnce(kTodosBoard, message);
  details = TodoStatusLines();
  return approved ? kCliOk : kCliBoardBlocked;
}

int RunTodosBoardOverride(const CliActionInput&, std::string& details, std::string& message) {
  const bool approved = ApproveBoardOverride(kTodosBoard, message);
  details = TodoStatusLines();
  return approved ? kCliOk : kCliBoardBlocked;
}

int RunTodosStatus(const CliActionInput&, std::string& details, std::string& message) {
  // A status only reads: while another run holds the project, its completion workspace is shown as it stands.
  const ProjectRunHolder holder = ProjectRunHolderOf(CurrentProject().ProjectFolder);
  details = TodoStatusLines(holder.running);
  message = "Todo status loaded.";
  if (holder.running) {
    message.append(" ").append(RunGoingOnText(holder)).append(" The completion workspace was read as it stands.");
  }
  return kCliOk;
}

int RunReadinessCheck(const CliActionInput&, std::string& details, std::string& message) {
  UpdateRunManifest("readiness:check", "Readiness check is running.", kCliRunning, 0, 0, 0, "", "", "");
  std::string reportPath;
  const bool ready = RunFinalReadiness(reportPath, message);
  return ReadinessRunResult("readiness:check", ready, message, details);
}

int RunReadinessFinalize(const CliActionInput&, std::string& details, std::string& message) {
  std::string reportPath;
  const bool ready = RunFinalReadinessCommand(reportPath, message);
  return ReadinessRunResult("readiness:finalize", ready, message, details);
}

int RunConsolidationAnalyze(const CliActionInput&, std::string& details, std::string& message) {
  std::string reportPath;
  if (!RunConsolidationAnalysis(reportPath, message)) return kCliPrecondition;
  details = "- Candidate report: " + reportPath;
  return kCliOk;
}

int RunCleanupRunOne(const CliActionInput& input, std::string& details, std::string& message) {
  const std::string stubId = Trim(input.stubId);
  if (stubId.empty()) {
    message = "--stub-id is required for cleanup:run-one.";
    return kCliBadArgs;
  }
  // A session folder that could not be made is a failure, not a queued clean-up.
  if (!RunCleanupOne(stubId, message)) return kCliPrecondition;
  details = "- Cleanup completed for stub: " + stubId;
  return kCliOk;
}

int RunCleanupRunAllQueued(const CliActionInput&, std::string& details, std::string& message) {
  if (!RunCleanupAll(message)) return kCliPrecondition;
  details = "- Cleanup completed for all queued stubs.";
  return kCliOk;
}

}  // namespace velmaris
