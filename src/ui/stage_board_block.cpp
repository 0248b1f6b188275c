#include "ui/stage_board_block.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "boards/board_gates.h"
#include "foundation/app_settings.h"
#include "definition/board_routing.h"
#include "foundation/checkpoints.h"
#include "foundation/cli_run_records.h"
#include "foundation/project_run_lock.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "foundation/window_helpers.h"
#include "lib/containers/numeric_text.h"
#include "platform/environment.h"
#include "platform/platform_services.h"
#include "platform/process.h"
#include "ui/dashboard.h"
#include "ui/dialog_controls.h"
#include "ui/document_editor.h"
#include "ui/run_child.h"

namespace velmaris {
namespace {

bool ReviewOnDisk(std::string_view stage) {
  const std::string aggregate = LatestBoardReviewAggregate(stage);
  if (!aggregate.empty() && FileExists(aggregate)) return true;
  const std::string folder = LatestBoardReviewFolder(stage);
  return !folder.empty() && FolderExists(folder);
}

void ShowMessage(DialogHost& dialog, const StageBoardBlock& block, std::string_view message) {
  if (block.show_message) {
    block.show_message(dialog, message);
  } else {
    dialog.SetText(block.status_line_id, message);
  }
}

void RefreshBlock(DialogHost& dialog, const StageBoardBlock& block, std::string_view message) {
  if (block.show_message) {
    SetStageBoardStatus(&dialog, block.status_line_id, block.board_status_id, block.stage, "");
    block.show_message(dialog, message);
  } else {
    SetStageBoardStatus(&dialog, block.status_line_id, block.board_status_id, block.stage, message);
  }
  UpdateStageBoardButtons(&dialog, block.stage, block.open_review_id, block.retry_id, block.override_id);
}

constexpr std::string_view kBoardStepsWait = "Board reviews and approvals wait until that run has ended.";
constexpr std::string_view kChangesWait = "Changes from this window wait until that run has ended.";
// The holder a window's action records while it holds the project.
constexpr std::string_view kWindowRunId = kWindowActionRunId;

/// While a workflow run holds the project (another window's START, or a run left going on by a window that was
/// closed or killed), that run writes the stage files and approvals: a review or approval from here waits for it.
/// A lock left by a run that ended or was killed holds nothing and waits for nothing. A lock path that is no
/// regular file lets no run hold the project: it is named.
std::string RunGoingOnNote(std::string_view waits = kBoardStepsWait) {
  const std::string folder = Trim(CurrentProject().ProjectFolder.str());
  if (folder.empty()) return {};
  if (std::string gone = ProjectFolderGoneText(folder); !gone.empty()) return gone;
  const ProjectRunHolder run = ProjectRunHolderOf(folder);
  if (!run.unusable.empty()) return run.unusable;
  if (!run.running) return {};
  return ProjectHolderText(run) + " " + std::string(waits);
}

/// The open project's run lock for one action of this window, or nullptr with `refusal` set (see
/// HoldProjectForAction). Once it holds the project, the window reads the project's state again: the action starts
/// from what is on disk now (another process may have changed it since the window opened), not from the copy loaded
/// earlier.
std::unique_ptr<ProjectRunLock> HoldProject(std::string_view waits, std::string& refusal) {
  auto lock = HoldProjectFolder(Trim(CurrentProject().ProjectFolder.str()), waits, refusal);
  if (lock) ReloadOpenProject();
  return lock;
}

StageStepSeams& StepSeams() {
  static StageStepSeams seams;
  return seams;
}

constexpr int kStepPollMs = 100;

/// The step's child has ended with `code`: its message is the last status its run recorded, else its exit code with
/// the place of its output. A child still recorded as running was stopped or killed before it could write its end.
bool TakeStepEnd(std::string_view action, std::string_view run_id, int code, std::string& message) {
  const IniSnapshot manifest(RunManifestPath(run_id));
  const std::string rc_text = Trim(manifest.Read("Run", "LastExitCode", ""));
  const int rc = rc_text.empty() ? code : RoundedNumber(rc_text);
  message = Trim(manifest.Read("Run", "LastStatus", ""));
  if (Trim(manifest.Read("Run", "WorkflowState", "")) == "Running") {
    const std::string last = message;
    message = std::string(action) + " (run " + std::string(run_id) + ") ended without writing its end (stopped or " +
              "killed; exit code " + std::to_string(code) + ")." + (last.empty() ? "" : " Its last status: " + last);
    return false;
  }
  if (message.empty() || (rc != 0 && rc_text.empty())) {
    message = "The run " + std::string(run_id) + " ended with exit code " + std::to_string(code) +
              " before it recorded how; its output is in " +
              JoinPath(RunFolderPath(run_id), "gui_child_output.log") + ".";
  }
  return rc == 0;
}

/// Runs the step's command-line action as a child and waits for it, the window responsive meanwhile; the window
/// closed stops it.
bool RunStepInChild(DialogHost& dialog, int status_line_id, std::string_view action, std::string& message) {
  const std::string folder = Trim(CurrentProject().ProjectFolder.str());
  const std::string run_id = NewRunId(std::string(kWindowStepRunPrefix) + SafeIdentifier(action) + "_");
  const std::string program = StepSeams().executable.empty() ? ExecutablePath() : StepSeams().executable;
  ChildProcess child;
  std::string error;
  if (!StartRunChild(child, {program, "--run", std::string(action), "--project-folder", folder, "--run-id", run_id},
                     run_id, error)) {
    message = "Could not start " + std::string(action) + ": " + error;
    return false;
  }
  const auto started = std::chrono::steady_clock::now();
  std::string shown;
  int code = 0;
  while (!child.WaitFor(kStepPollMs, code)) {
    if (!dialog.Ended()) {
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
      const IniSnapshot manifest(RunManifestPath(run_id));
      // A board review names its attempt in the heartbeat; other steps say where they stand in their status.
      std::string progress = Trim(manifest.Read("Run", "HeartbeatProgress", ""));
      if (progress.empty()) progress = Trim(manifest.Read("Run", "LastStatus", ""));
      const std::string text = StageStepRunningText(action, run_id, static_cast<int>(seconds.count()), progress);
      if (text != shown) dialog.SetTextNow(status_line_id, shown = text);
      dialog.KeepResponsive();
    }
    if (dialog.Ended()) {
      child.TerminateGroup(kRunChildGraceMs);
      const PlatformServices* services = CurrentPlatformServices();
      if (services != nullptr && services->Stopping()) {
        // The program itself is being ended: the child's own record of the signal it passed on stands.
        message = "Stopped: the program was ended while " + std::string(action) + " ran.";
      } else {
        message = "Stopped: the window was closed while " + std::string(action) + " ran.";
        RecordRunCanceled(run_id, "Stopped from its window (Close) while it ran.");
      }
      LoadProjectState(folder);
      return false;
    }
  }
  const bool done = TakeStepEnd(action, run_id, code, message);
  // The child wrote the project's files and state: the window and the dashboard go on from what is on disk.
  LoadProjectState(folder);
  return done;
}

void AfterBoardStep(DialogHost& dialog, const StageBoardBlock& block) {
  if (block.after_board_step) block.after_board_step(dialog);
}

void SelectBoard(DialogHost& dialog, const StageBoardBlock& block) {
  // A refused choice leaves the list on the board the stage is routed to.
  const auto show_routed = [&dialog, &block] { FillBoardCombo(&dialog, block.list_id, StageBoardId(block.stage)); };
  const auto hold = HoldProjectForBoardStep(dialog, block);
  if (!hold) {
    show_routed();
    return;
  }
  std::string message;
  if (!SelectStageBoard(block.stage, ComboSelectedBoardId(&dialog, block.list_id), message)) {
    show_routed();
    ShowMessage(dialog, block, message);
    return;
  }
  RefreshBlock(dialog, block, message);
  RefreshProjectSnapshot();
}

/// True when the block's review asks the board's providers with the engine's calls: it then runs as a child.
bool ReviewInChild(const StageBoardBlock& block) {
  return block.review.engine && !StepSeams().in_process && !Trim(StageBoardId(block.stage)).empty();
}

/// The approval step after a board that passed in a child, under the project's run lock: while a run holds the
/// project, the board's approval is kept and the approval waits (Approve asks the board again).
void ApproveAfterBoard(const StageBoardBlock& block, BoardPass pass, std::string& message) {
  std::string refusal;
  const auto hold = HoldProject(kBoardStepsWait, refusal);
  if (!hold) {
    message.append(message.empty() ? "" : " ").append("The stage is not approved yet: ").append(refusal);
    return;
  }
  block.approve(pass, message);
  RefreshProjectSnapshot();
}

/// The review of Approve or Retry Once More as the child `<stage>:board-review` (`-once` for Retry); true when the
/// board approved. The window closed meanwhile ends the child, and the review it cut off is recorded as stopped.
bool ReviewAsChild(DialogHost& dialog, const StageBoardBlock& block, BoardPass pass, std::string& message) {
  // The previous run's escalation and its two answers do not belong to the review now going on.
  dialog.SetTextNow(block.board_status_id, "Board review running.");
  dialog.Enable(block.retry_id, false);
  dialog.Enable(block.override_id, false);
  const std::string action =
      LowerText(block.stage) + (pass == BoardPass::Retry ? ":board-review-once" : ":board-review");
  const bool passed = RunStepInChild(dialog, block.status_line_id, action, message);
  if (dialog.Ended()) {
    std::string refusal;
    if (const auto hold = HoldProject(kBoardStepsWait, refusal)) {
      EndInterruptedBoardReview(block.stage, "Board review stopped when its window was closed");
    }
  }
  return passed;
}

/// Approve's or Retry's review (as a child or here), the approval step when the board passed, then the block.
void ReviewThenApprove(DialogHost& dialog, const StageBoardBlock& block, BoardPass pass) {
  std::string message;
  if (block.gate_before_review) {
    // The stage's own check first: a board is not asked about a result the stage itself refuses.
    const auto hold = HoldProjectForBoardStep(dialog, block);
    if (!hold) return;
    if (!block.gate_before_review(message)) {
      RefreshBlock(dialog, block, message);
      AfterBoardStep(dialog, block);
      return;
    }
  }
  if (ReviewInChild(block)) {
    {
      // Asked first, so that a held or gone project is refused in the window's words and no child is started.
      const auto hold = HoldProjectForBoardStep(dialog, block);
      if (!hold) return;
    }  // the child holds the project itself while it runs
    const bool passed = ReviewAsChild(dialog, block, pass, message);
    if (dialog.Ended()) return;
    if (passed) ApproveAfterBoard(block, pass, message);
  } else {
    const auto hold = HoldProjectForBoardStep(dialog, block);
    if (!hold) return;
    const bool retry = pass == BoardPass::Retry;
    const BoardReviewCall& review = retry ? block.review.once : block.review.with_retries;
    // Stand-ins for a review that reports no count: Retry's review, one rework and the AI self-correction.
    const int attempts = retry ? BoardReviewAttemptLimit(1) : ApproveReviewAttempts();
    if (review(block.stage, message, DialogReviewWatch(dialog, block, attempts))) {
      block.approve(pass, message);
      RefreshProjectSnapshot();
    }
  }
  // Passed or not, the review left "Board review running." and the buttons of the run behind it.
  RefreshBlock(dialog, block, message);
  AfterBoardStep(dialog, block);
}

/// Retry Once More (after the dialog's own step, when it has one) and Approve Override: the board step, the approval
/// step when it passed, then the block.
void RunBoardStep(DialogHost& dialog, const StageBoardBlock& block, BoardPass pass) {
  std::string message;
  // The step before Retry's review holds the project itself (its child does, when it runs as one).
  if (pass == BoardPass::Retry && block.before_retry && !block.before_retry(dialog, message)) {
    if (!dialog.Ended()) RefreshBlock(dialog, block, message);
    if (!dialog.Ended()) AfterBoardStep(dialog, block);
    return;
  }
  if (dialog.Ended()) return;  // closed while that step ran: the review is not started
  if (pass == BoardPass::Retry) {
    ReviewThenApprove(dialog, block, pass);
    return;
  }
  const auto hold = HoldProjectForBoardStep(dialog, block);
  if (!hold) return;
  if (block.review.override_board(block.stage, message)) {
    block.approve(pass, message);
    RefreshProjectSnapshot();
  }
  RefreshBlock(dialog, block, message);
  AfterBoardStep(dialog, block);
}

}  // namespace

BoardBlockLayout StageBoardLayout(int caption_y, int buttons_y, int board_status_width) {
  const int y = caption_y;
  const int b = buttons_y;
  // The board status wraps (an escalation names its reason): three lines of room below the buttons.
  return {{16, y, 80, 14},        {16, y + 18, 220, 140}, {250, y + 20, board_status_width, 48},
          {250, b, 96, 24},       {354, b, 116, 24},      {478, b, 116, 24}};
}

BoardReviewCalls EngineBoardReviewCalls() {
  return {RunBoardReviewWithRetries, RunBoardReviewOnce, ApproveBoardOverride, true};
}

int FillBoardCombo(DialogHost* dialog, int control_id, std::string_view current_board_id) {
  if (!IsLiveDialog(dialog) || !dialog->HasControl(control_id)) return 0;
  const detail::BoardComboEntries entries = detail::BoardComboEntriesFor(current_board_id);
  dialog->ClearItems(control_id);
  for (const std::string& item : entries.items) dialog->AddItem(control_id, item);
  dialog->SetSelectedIndex(control_id, entries.selected);
  return 1;
}

std::string ComboSelectedBoardId(DialogHost* dialog, int control_id) {
  return detail::BoardIdFromComboText(ComboSelectedText(dialog, control_id));
}

void SetStageBoardStatus(DialogHost* dialog, int status_line_id, int board_status_id, std::string_view stage,
                         std::string_view note) {
  if (!IsLiveDialog(dialog)) return;
  dialog->SetText(board_status_id, StageBoardStatusText(stage));
  if (!Trim(note).empty()) dialog->SetText(status_line_id, note);
}

void UpdateStageBoardButtons(DialogHost* dialog, std::string_view stage, int open_review_id, int retry_id,
                             int override_id) {
  const bool routed = !Trim(StageBoardId(stage)).empty();
  EnableDlgControl(dialog, open_review_id, routed && ReviewOnDisk(stage) ? 1 : 0);
  const int pending = IsBoardEscalationPending(stage) ? 1 : 0;
  EnableDlgControl(dialog, retry_id, pending);
  EnableDlgControl(dialog, override_id, pending);
}

void AddBoardBlockControls(DialogSpec& spec, const StageBoardBlock& block) {
  const BoardBlockLayout& at = block.layout;
  spec.Add(-block.list_id, ControlKind::Label, "Board", at.caption)
      .Add(block.list_id, ControlKind::DropDownList, "", at.list, kStyleTabStop | kStyleVerticalScrollBar)
      // Read-only and scrolled where it has lines of room: a long escalation reason is read whole there (a one-line
      // status stays a label, whose tooltip shows a cut text whole).
      .Add(block.board_status_id, at.board_status.height >= 32 ? ControlKind::EditBox : ControlKind::Label, "",
           at.board_status, at.board_status.height >= 32 ? kStyleReadOnly | kStyleVerticalScrollBar : kStyleNone)
      .Add(block.open_review_id, ControlKind::Button, "Open Revie&w", at.open_review, kStyleTabStop)
      .Add(block.retry_id, ControlKind::Button, "Retr&y Once More", at.retry, kStyleTabStop)
      .Add(block.override_id, ControlKind::Button, "Approve O&verride", at.override_button, kStyleTabStop);
  spec.free_while_busy.push_back(block.open_review_id);  // it only shows the latest review
}

void OpenBoardBlock(DialogHost& dialog, const StageBoardBlock& block, std::string_view intro,
                    const std::function<void(DialogHost&)>& before_buttons) {
  FillBoardCombo(&dialog, block.list_id, StageBoardId(block.stage));
  dialog.SetText(block.board_status_id, StageBoardStatusText(block.stage));
  const std::string run_note = RunGoingOnNote();
  ShowMessage(dialog, block, run_note.empty() ? intro : std::string_view(run_note));
  if (before_buttons) before_buttons(dialog);
  UpdateStageBoardButtons(&dialog, block.stage, block.open_review_id, block.retry_id, block.override_id);
}

bool HandleBoardBlockCommand(DialogHost& dialog, const StageBoardBlock& block, const DialogMessage& message) {
  const int id = message.id;
  if (id == block.list_id) {
    if (message.notice == ControlNotice::SelectionChanged) SelectBoard(dialog, block);
    return true;
  }
  if (id == block.open_review_id) {
    std::string text;
    OpenLatestBoardReview(block.stage, text);
    RefreshBlock(dialog, block, text);
    return true;
  }
  if (id == block.retry_id || id == block.override_id) {
    RunBoardStep(dialog, block, id == block.retry_id ? BoardPass::Retry : BoardPass::Override);
    return true;
  }
  return false;
}

std::string ProjectFolderGoneText(std::string_view folder) {
  const std::string trimmed = Trim(folder);
  if (trimmed.empty() || FolderExists(ProjectWorkspace(trimmed))) return {};
  return "The project folder " + VisibleProjectFolder(trimmed) +
         " is gone (deleted or moved): nothing was changed. Open the project where it is now (Project Setup > Load "
         "Existing).";
}

std::unique_ptr<ProjectRunLock> HoldProjectFolder(std::string_view folder, std::string_view waits,
                                                  std::string& refusal) {
  refusal = ProjectFolderGoneText(folder);
  if (!refusal.empty()) return nullptr;
  // Asks who holds the project first, which never waits.
  const ProjectRunHolder run = ProjectRunHolderOf(folder);
  refusal = !run.unusable.empty() ? run.unusable
            : run.running        ? ProjectHolderText(run) + " " + std::string(waits)
                                 : std::string();
  if (!refusal.empty()) return nullptr;
  auto lock = std::make_unique<ProjectRunLock>(folder, kWindowRunId);
  refusal = lock->RefusalText(folder);
  if (refusal.empty()) return lock;
  if (lock->busy()) refusal.append(" ").append(waits);
  return nullptr;
}

std::unique_ptr<ProjectRunLock> HoldProjectForBoardStep(DialogHost& dialog, const StageBoardBlock& block) {
  std::string refusal;
  auto lock = HoldProject(kBoardStepsWait, refusal);
  if (!lock) ShowMessage(dialog, block, refusal);
  return lock;
}

std::unique_ptr<ProjectRunLock> HoldProjectForAction(DialogHost& dialog, int status_line_id) {
  std::string refusal;
  auto lock = HoldProject(kChangesWait, refusal);
  if (!lock) dialog.SetText(status_line_id, refusal);
  return lock;
}

void RunStageApprove(DialogHost& dialog, const StageBoardBlock& block) { ReviewThenApprove(dialog, block, BoardPass::Approve); }

int ApproveReviewAttempts() {
  int32_t retries = CurrentSettings().BoardMaxRetryCycles;
  if (retries < 0) retries = 2;  // as the review with retries reads the setting
  return BoardReviewAttemptLimit(retries);
}

std::string BoardReviewAttemptText(int attempt, int attempts, int first) {
  const int shown = attempt + 1;
  return "Board review running: attempt " + std::to_string(shown) + " of " +
         std::to_string(std::max(attempts, shown)) +
         (first > 0 ? " (one more retry after attempt " + std::to_string(first) + ")" : std::string()) +
         ". Close this window to stop the review after this attempt.";
}

/// The review reports its own attempt limit; `attempts` stands in only when it reports none.
BoardReviewWatch DialogReviewWatch(DialogHost& dialog, const StageBoardBlock& block, int attempts) {
  return [&dialog, &block, attempts](const BoardReviewProgress& progress) {
    if (dialog.Ended()) return false;
    // The previous run's escalation and its two answers do not belong to the run now going on.
    dialog.SetTextNow(block.board_status_id, "Board review running.");
    dialog.Enable(block.retry_id, false);
    dialog.Enable(block.override_id, false);
    dialog.SetTextNow(block.status_line_id,
                      BoardReviewAttemptText(progress.attempt, progress.attempts > 0 ? progress.attempts : attempts,
                                             progress.first));
    dialog.KeepResponsive();
    return !dialog.Ended();
  };
}

int RunStageDialog(const DialogSpec& spec, DialogCallback callback) {
  if (PlatformServices* services = CurrentPlatformServices()) services->RunModal(spec, std::move(callback), nullptr);
  return 0;
}

void StageDialogFrame(DialogHost& dialog, const DialogMessage& message) {
  HandleDialogFrame(dialog, message);
  if (message.event == DialogEvent::CloseRequest) dialog.EndDialog(0);  // the close box ends the dialog like "Close"
  if (message.event == DialogEvent::Activated) ShowProjectChangedElsewhere();
}

void EditStageDocument(DialogHost& dialog, int status_line_id, std::string_view title, const std::string& path,
                       std::string_view hint, std::string_view closing_text) {
  const auto hold = HoldProjectForAction(dialog, status_line_id);
  if (!hold) return;
  std::string message;
  ShowDocumentEditor(title, path, hint, message);
  dialog.SetText(status_line_id, Trim(message).empty() ? std::string(closing_text) : message);
}

void SetStageStepSeams(StageStepSeams seams) { StepSeams() = std::move(seams); }

std::string StageStepRunningText(std::string_view cli_action, std::string_view run_id, int seconds,
                                 std::string_view progress) {
  // A run's first status ("Running ...") says no more than this line does.
  const bool said = progress.empty() || progress.starts_with("Running");
  while (progress.ends_with('.')) progress.remove_suffix(1);
  const std::string what = said ? std::string("waiting for the provider's answer") : std::string(progress);
  return "Running " + std::string(cli_action) + " for " + std::to_string(seconds) + " s (run " + std::string(run_id) +
         "): " + what + ". Close this window to stop it.";
}

bool RunCheckpointedAction(DialogHost& dialog, int status_line_id, std::string_view key, std::string_view stage,
                           int round, std::string_view note, const StageEngineStep& step) {
  std::string message;
  {
    const auto hold = HoldProjectForAction(dialog, status_line_id);
    if (!hold) return false;
    if (!SaveCheckpoint(key, stage, "BeforeAction", round, note, message)) {
      dialog.SetText(status_line_id, message);
      return false;
    }
    if (StepSeams().in_process) {
      const bool done = step.engine(message);
      dialog.SetText(status_line_id, message);
      return done;
    }
  }  // the child holds the project itself while it runs
  const bool done = RunStepInChild(dialog, status_line_id, step.cli_action, message);
  if (!dialog.Ended()) dialog.SetText(status_line_id, message);
  return done;
}

bool RunStageEngineStep(DialogHost& dialog, int status_line_id, const StageEngineStep& step, std::string& message) {
  {
    // Asked first, so that a held or gone project is refused in the window's words and no child is started.
    const auto hold = HoldProject(kBoardStepsWait, message);
    if (!hold) return false;
    if (StepSeams().in_process) return step.engine(message);
  }  // the child holds the project itself while it runs
  return RunStepInChild(dialog, status_line_id, step.cli_action, message);
}

}  // namespace velmaris
