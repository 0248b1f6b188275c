#pragma once
// The board block of the stage dialogs (Definition, Structure, Stub System, later Todo): the board selector, the
// board status label and the buttons "Open Review", "Retry Once More" and "Approve Override", written once over
// the dialog host. A dialog describes its block's ids and hands the block its approval step; the block does the
// rest.

#include <functional>
#include <string>
#include <string_view>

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

/// Which board pass led to an approval step.
enum class BoardPass { Approve, Retry, Override };

/// One stage dialog's board block: the stage name, its control ids, and what follows a passed board.
struct StageBoardBlock {
  std::string stage;  // "Definition", "Structure", "Stubs"
  int status_line_id = 0;
  int caption_y = 0;  // the "Board" caption; the list sits 18 pixels below it
  int buttons_y = 0;  // the three buttons' top
  int list_id = 0;
  int board_status_id = 0;
  int board_status_width = 0;
  int open_review_id = 0;
  int retry_id = 0;
  int override_id = 0;
  /// The stage's approval after a passed board; writes the message to show.
  std::function<void(BoardPass, std::string&)> approve;
  /// Called after every retry, override and Approve (the Stub System's round summary); may be empty.
  std::function<void(DialogHost&)> after_board_step;
};

/// Adds the block's caption label, list, status label and three buttons to the spec.
void AddBoardBlockControls(DialogSpec& spec, const StageBoardBlock& block);
/// Fills the list, the board status label, the intro text and (after `before_buttons`) the buttons.
void OpenBoardBlock(DialogHost& dialog, const StageBoardBlock& block, std::string_view intro,
                    const std::function<void(DialogHost&)>& before_buttons = {});
/// Handles a command aimed at the block (list selection, the three buttons); false when the id is not the block's.
bool HandleBoardBlockCommand(DialogHost& dialog, const StageBoardBlock& block, const DialogMessage& message);
/// The stage's own "Approve": the review with retries, then the approval step with BoardPass::Approve.
void RunStageApprove(DialogHost& dialog, const StageBoardBlock& block);

/// Runs a stage dialog modally; 0 once it has closed (nothing without the desktop services).
int RunStageDialog(const DialogSpec& spec, DialogCallback callback);
/// The common frame messages of a stage dialog: Opened sets icons and aligns, Moved keeps it on its monitor, the
/// close box ends it.
void StageDialogFrame(DialogHost& dialog, const DialogMessage& message);
/// Opens a project document in the editor; the status line shows the editor's message or `closing_text`.
void EditStageDocument(DialogHost& dialog, int status_line_id, std::string_view title, const std::string& path,
                       std::string_view hint, std::string_view closing_text);
/// A checkpoint "BeforeAction" first; the engine only when it was taken; the status line shows the message.
/// Returns the engine's result (false when the checkpoint failed).
bool RunCheckpointedAction(DialogHost& dialog, int status_line_id, std::string_view key, std::string_view stage,
                           int round, std::string_view note, const std::function<bool(std::string&)>& engine);

}  // namespace velmaris
