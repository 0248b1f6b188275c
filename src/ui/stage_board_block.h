#pragma once
// The board block of the stage dialogs (Definition, Structure, Stub System, Todo / Interfaces): the board selector,
// the board status label and the buttons "Open Review", "Retry Once More" and "Approve Override", written once over
// the dialog host. A dialog describes its block's ids and places and hands the block its approval step; the block
// does the rest.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "boards/board_review.h"
#include "foundation/project_run_lock.h"
#include "platform/dialog_host.h"

namespace velmaris {

/// Empties the combo box, adds "(None)" and every enabled board, and selects the current board ("(None)" when it
/// is blank or not listed). Returns 1; 0 without a dialog.
int FillBoardCombo(DialogHost* dialog, int control_id, std::string_view current_board_id);
/// The board id of the combo box's selected entry; "(None)" and no selection give the empty id.
std::string ComboSelectedBoardId(DialogHost* dialog, int control_id);

/// The board status label to StageBoardStatusText(stage); the status line to `note` unless it is blank.
void SetStageBoardStatus(DialogHost* dialog, int status_line_id, int board_status_id, std::string_view stage,
                         std::string_view note);
/// "Open Review" enabled with a routed board and a review on disk; Retry and Override exactly while an escalation
/// of the stage is pending.
void UpdateStageBoardButtons(DialogHost* dialog, std::string_view stage, int open_review_id, int retry_id,
                             int override_id);

/// The status line of a stage window with a board block: read-only and scrolled, so that a long message (an
/// escalation's reason, a step's failure) is read whole.
inline constexpr unsigned kStatusLineStyle = kStyleReadOnly | kStyleVerticalScrollBar;

/// Which board pass led to an approval step.
enum class BoardPass { Approve, Retry, Override };

/// Where the block's six controls sit: the "Board" caption, the list, the board status and the three buttons.
struct BoardBlockLayout {
  Rect caption, list, board_status, open_review, retry, override_button;
};
/// The stage dialogs' layout: the caption at `caption_y` with the list 18 pixels below it, the buttons at
/// `buttons_y`.
BoardBlockLayout StageBoardLayout(int caption_y, int buttons_y, int board_status_width);

/// A board review run of a stage, watched by the dialog that waits for it.
using BoardReviewCall = std::function<bool(std::string_view, std::string&, const BoardReviewWatch&)>;

/// The board review calls of the block: the engine's unless a dialog's tests script them.
struct BoardReviewCalls {
  BoardReviewCall with_retries;                                        // RunBoardReviewWithRetries
  BoardReviewCall once;                                                // RunBoardReviewOnce
  std::function<bool(std::string_view, std::string&)> override_board;  // ApproveBoardOverride
  /// The engine's own calls: a review that asks the board's providers then runs as a child (see RunStageApprove).
  bool engine = false;
};
/// The engine's board review calls.
BoardReviewCalls EngineBoardReviewCalls();

/// One stage dialog's board block: the stage name, its control ids, and what follows a passed board.
struct StageBoardBlock {
  std::string stage;  // "Definition", "Structure", "Stubs", "Todos"
  int status_line_id = 0;
  BoardBlockLayout layout;
  int list_id = 0;
  int board_status_id = 0;
  int open_review_id = 0;
  int retry_id = 0;
  int override_id = 0;
  /// The stage's approval after a passed board; writes the message to show.
  std::function<void(BoardPass, std::string&)> approve;
  /// Called after every retry, override and Approve (the Stub System's round summary); may be empty.
  std::function<void(DialogHost&)> after_board_step;
  /// Shows a message of the block; empty: the status line shows it unless it is blank.
  std::function<void(DialogHost&, std::string_view)> show_message;
  /// A step that must pass before Retry's review (the Todos' implementation attempt), run before the review takes
  /// the project's run lock; writes its message; may be empty.
  std::function<bool(DialogHost&, std::string&)> before_retry;
  /// The stage's own deterministic check, asked before Approve's or Retry's review: when it fails, the board is not
  /// asked and the message says why (the Stub System's structural gate); may be empty.
  std::function<bool(std::string&)> gate_before_review = {};
  BoardReviewCalls review = EngineBoardReviewCalls();
};

/// Adds the block's caption label, list, status label and three buttons to the dialog spec.
void AddBoardBlockControls(DialogSpec& spec, const StageBoardBlock& block);
/// Fills the list, the board status label, the intro text and (after `before_buttons`) the buttons.
void OpenBoardBlock(DialogHost& dialog, const StageBoardBlock& block, std::string_view intro,
                    const std::function<void(DialogHost&)>& before_buttons = {});
/// Handles a command aimed at the block (list selection, the three buttons); false when the id is not the block's.
bool HandleBoardBlockCommand(DialogHost& dialog, const StageBoardBlock& block, const DialogMessage& message);
/// The open project's run lock, held by the caller for one board step (a selection, review, retry, override or
/// approval), so that no workflow run starts on the project meanwhile; nullptr when a workflow run holds it (a lock
/// its process no longer holds does not count: the block then shows which run and that reviews and approvals wait
/// for it) or the lock path is no regular file (named).
std::unique_ptr<ProjectRunLock> HoldProjectForBoardStep(DialogHost& dialog, const StageBoardBlock& block);
/// The same for any other action of a stage window that writes the project (Run AI, an editor, a stage button):
/// nullptr with the reason on the status line `status_line_id`.
std::unique_ptr<ProjectRunLock> HoldProjectForAction(DialogHost& dialog, int status_line_id);
/// "The project folder <folder> is gone (deleted or moved): ..." when the project's workspace is not there any more
/// (a window that meets it says so and writes nothing, so the folder is never made again as a skeleton); empty
/// while it is there.
std::string ProjectFolderGoneText(std::string_view folder);
/// The run lock of the project in `folder` (its visible folder or workspace) for one action of a window that writes
/// it, or nullptr with `refusal` set: the folder gone, a run holding the project (its run id and start time, then
/// `waits`), or a lock path that is no regular file (named).
std::unique_ptr<ProjectRunLock> HoldProjectFolder(std::string_view folder, std::string_view waits,
                                                  std::string& refusal);
/// The stage's own "Approve": the review with retries, then the approval step with BoardPass::Approve. With the
/// engine's review calls and a board routed, the review (as Retry Once More's) runs as a child, the command line's
/// `<stage>:board-review` (`-once` for Retry), which holds the project itself: the status line shows its attempt
/// while the window answers, Close ends it at once and records the review as stopped, and the approval step follows
/// in the window, under the project's run lock, once the board approved. Otherwise the review runs here, watched
/// by DialogReviewWatch.
void RunStageApprove(DialogHost& dialog, const StageBoardBlock& block);
/// The watch of a review run of `attempts` attempts started from the dialog: each attempt shown in the status line
/// ("attempt N of M"), the previous run's escalation text and its Retry / Override buttons withdrawn, the window
/// kept painted and answering, and the run stopped before the next attempt once the window was closed (its Close
/// button, the close box or Escape).
BoardReviewWatch DialogReviewWatch(DialogHost& dialog, const StageBoardBlock& block, int attempts);
/// The attempts of the stage's own Approve: the review and the setting "Board Max Retry Cycles" reworks.
int ApproveReviewAttempts();
/// The status line while attempt `attempt` (from 0) of a board review of `attempts` attempts runs; `first` above 0
/// names the escalated attempt a Retry Once More goes on from.
std::string BoardReviewAttemptText(int attempt, int attempts, int first = 0);

/// Runs a stage dialog modally; 0 once it has closed (nothing without the desktop services).
int RunStageDialog(const DialogSpec& spec, DialogCallback callback);
/// The common frame messages of a stage dialog: HandleDialogFrame's, and the close box ends it.
void StageDialogFrame(DialogHost& dialog, const DialogMessage& message);
/// Opens a project document in the editor; the status line shows the editor's message or `closing_text`.
void EditStageDocument(DialogHost& dialog, int status_line_id, std::string_view title, const std::string& path,
                       std::string_view hint, std::string_view closing_text);
/// The engine step of a checkpointed action: this program's command-line action (`--run <cli_action>`), run as a
/// child the window waits for while it stays responsive, and the same engine call in this process (used when the
/// tests ask for it, see SetStageStepSeams).
struct StageEngineStep {
  std::string cli_action;                    // "definition:refine"
  std::function<bool(std::string&)> engine;  // RefineDefinition(message, "")
};
/// Where the engine steps run: `in_process` runs the engine call here (tests that script the provider);
/// `executable` replaces this program as the child (tests). The default runs this program as the child.
struct StageStepSeams {
  bool in_process = false;
  std::string executable;
};
void SetStageStepSeams(StageStepSeams seams);

/// The status line while a checkpointed action's child runs: what runs, for how long, its last progress, and that
/// Close stops it.
std::string StageStepRunningText(std::string_view cli_action, std::string_view run_id, int seconds,
                                 std::string_view progress);

/// A checkpoint "BeforeAction" first (under the project's run lock); the engine step only when it was taken; the
/// status line shows the message. The step runs as a child that holds the project itself: the status line says it
/// is running, the window stays responsive, and its Close button, close box or Escape end the child's process group
/// (the step is stopped, nothing of it is kept beyond what it wrote). A failure of the step (its exit code and last
/// status, or why it could not start) reaches the status line; the open project is read again from disk after the
/// step. Returns the step's result (false when the checkpoint failed or the window was closed).
bool RunCheckpointedAction(DialogHost& dialog, int status_line_id, std::string_view key, std::string_view stage,
                           int round, std::string_view note, const StageEngineStep& step);
/// One provider step of a stage window without a checkpoint (the Todos' implementation attempt, `todos:implement`):
/// refused with the holder's run id (or the gone folder) while the project is not free, then run as a child as
/// RunCheckpointedAction runs its step, its running text on `status_line_id` meanwhile. Writes the step's message
/// (its failure, or why it was stopped or refused) and returns its result; the caller shows the message.
bool RunStageEngineStep(DialogHost& dialog, int status_line_id, const StageEngineStep& step, std::string& message);

}  // namespace velmaris
