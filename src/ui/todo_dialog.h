#pragma once
// "Todo / Interfaces": the completion stage's dialog. It prepares the next completion package, opens the package,
// the stub dossiers and the upstream TODO list, runs one managed attempt for the active target with the Todos
// board and the marking, and shows the scheduler preview and a filterable protocol that can be copied or saved.
// Every stage step is an engine call (the attempt a child running `todos:implement`); the dialog only shows the
// engine's messages.

#include <functional>
#include <string>
#include <string_view>

#include "platform/dialog_host.h"
#include "ui/stage_board_block.h"

namespace velmaris {

inline constexpr int kTodoPreviewId = 1802;
inline constexpr int kTodoCloseId = 1803;
inline constexpr int kTodoOpenDossiersId = 1804;
inline constexpr int kTodoPrepareNextId = 1805;
inline constexpr int kTodoOpenPackageId = 1806;
inline constexpr int kTodoOpenUpstreamId = 1807;
inline constexpr int kTodoMarkCompleteId = 1808;
inline constexpr int kTodoRefreshId = 1809;
inline constexpr int kTodoFilterId = 1814;
inline constexpr int kTodoCopyId = 1815;
inline constexpr int kTodoSaveId = 1816;
inline constexpr int kTodoProtocolId = 1817;
inline constexpr int kTodoBoardListId = 1818;
inline constexpr int kTodoBoardStatusId = 1819;
inline constexpr int kTodoOpenReviewId = 1820;
inline constexpr int kTodoRetryId = 1821;
inline constexpr int kTodoOverrideId = 1822;

/// The engine calls of the dialog. Empty fields are the engine's own functions; tests script them.
struct TodoDialogEngine {
  std::function<bool(std::string&, std::string_view)> prepare;        // PrepareCompletion
  // RunCompletionAttempt; called only where the stage steps run in this process (SetStageStepSeams), else the
  // attempt is the child `todos:implement`.
  std::function<bool(std::string_view, std::string&)> attempt;
  std::function<bool(std::string&)> mark_complete;                    // MarkCompletionTargetComplete
  std::function<std::string()> preview;                               // SchedulerPreviewText
  std::function<std::string(bool, std::string_view)> protocol;        // BuildCompletionProtocolView (preview given)
  BoardReviewCall review_with_retries;  // RunBoardReviewWithRetries
  BoardReviewCall review_once;          // RunBoardReviewOnce
  std::function<bool(std::string_view, std::string&)> approve_override;     // ApproveBoardOverride
};
/// Replaces the dialog's engine calls (an empty record restores the engine).
void SetTodoDialogEngine(TodoDialogEngine engine);

/// "Completion-Protocol-Errors.txt" for the errors-only filter, else "Completion-Protocol-All.txt".
std::string ProtocolFileName(bool errors_only);

DialogSpec TodoInterfacesDialogSpec();
/// Runs the modal dialog for the open project; 0 once it has closed (nothing without the desktop services).
int ShowTodoInterfacesDialog();
void TodoInterfacesDialogCallback(DialogHost& dialog, const DialogMessage& message);

}  // namespace velmaris
