// The Todo / Interfaces dialog.
#include "ui/todo_dialog.h"

#include <array>

#include "boards/board_gates.h"
#include "completion/completion_prepare.h"
#include "completion/completion_services.h"
#include "completion/mark_complete.h"
#include "foundation/internal_log.h"
#include "foundation/project_paths.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "foundation/window_helpers.h"
#include "ui/dialog_controls.h"
#include "ui/stage_board_block.h"

namespace velmaris {
namespace {

constexpr const char* kStage = "Todos";
constexpr const char* kAllInfo = "All info";
constexpr const char* kErrorsOnly = "Errors only";

TodoDialogEngine& EngineSlot() {
  static TodoDialogEngine engine;
  return engine;
}

/// The installed calls with the engine's functions in every empty field.
TodoDialogEngine Engine() {
  TodoDialogEngine engine = EngineSlot();
  const BoardReviewCalls board = EngineBoardReviewCalls();
  if (!engine.prepare) engine.prepare = PrepareCompletion;
  if (!engine.attempt) engine.attempt = RunCompletionAttempt;
  if (!engine.mark_complete) engine.mark_complete = MarkCompletionTargetComplete;
  if (!engine.preview) engine.preview = SchedulerPreviewText;
  if (!engine.protocol) {
    engine.protocol = [](bool errorsOnly, std::string_view preview) {
      return BuildCompletionProtocolView(errorsOnly, preview);
    };
  }
  if (!engine.review_with_retries) engine.review_with_retries = board.with_retries;
  if (!engine.review_once) engine.review_once = board.once;
  if (!engine.approve_override) engine.approve_override = board.override_board;
  return engine;
}

void LogTodo(std::string_view text) { AppendLogLine(CompletionLogPath(), "Todo UI | " + std::string(text)); }

bool ErrorsOnly(DialogHost& dialog) { return ComboSelectedText(&dialog, kTodoFilterId) == kErrorsOnly; }

/// 1802: the message (unless it is blank), a blank line, then the scheduler preview: the message comes first so
/// that a long preview never pushes it below the label's visible part.
void ShowPreview(DialogHost& dialog, const std::string& preview, std::string_view message) {
  dialog.SetText(kTodoPreviewId, Trim(message).empty() ? preview : std::string(message) + "\r\n\r\n" + preview);
}

void RefreshPreview(DialogHost& dialog, std::string_view message) { ShowPreview(dialog, Engine().preview(), message); }

void RefreshProtocol(DialogHost& dialog) {
  const TodoDialogEngine engine = Engine();
  dialog.SetText(kTodoProtocolId, engine.protocol(ErrorsOnly(dialog), engine.preview()));
}

/// Both panes from one scheduler preview: the protocol opens with the same preview the pane above shows, and
/// taking it twice would run the completion workspace preparation twice.
void RefreshBoth(DialogHost& dialog, std::string_view message) {
  const TodoDialogEngine engine = Engine();
  const std::string preview = engine.preview();
  ShowPreview(dialog, preview, message);
  dialog.SetText(kTodoProtocolId, engine.protocol(ErrorsOnly(dialog), preview));
}

/// The message after a passed board and a successful marking, by board pass (Approve, Retry, Override).
constexpr std::array<const char*, 3> kMarkedTexts = {"Active completion target marked complete.",
                                                     "Board retry approved the active completion target.",
                                                     "Board override approved the active completion target."};

/// The implementation attempt for the active target: the command line's `todos:implement` as a child that holds the
/// project itself, the preview saying it runs and the window answering meanwhile (the engine call here when the
/// tests ask for it, see SetStageStepSeams). Closing the window stops it.
bool RunAttempt(DialogHost& dialog, std::string& message) {
  const TodoDialogEngine engine = Engine();
  return RunStageEngineStep(dialog, kTodoPreviewId,
                            {"todos:implement", [&engine](std::string& text) { return engine.attempt("", text); }},
                            message);
}

StageBoardBlock TodosBoard() {
  StageBoardBlock block;
  block.stage = kStage;
  block.status_line_id = kTodoPreviewId;
  // The three buttons are as wide as their captions need; the row starts left of the list to make room.
  block.layout = {{712, 18, 42, 14},  {760, 16, 170, 140},  {712, 42, 312, 16},
                  {672, 64, 96, 24},  {776, 64, 116, 24},   {900, 64, 124, 24}};
  block.list_id = kTodoBoardListId;
  block.board_status_id = kTodoBoardStatusId;
  block.open_review_id = kTodoOpenReviewId;
  block.retry_id = kTodoRetryId;
  block.override_id = kTodoOverrideId;
  const TodoDialogEngine engine = Engine();
  block.approve = [engine](BoardPass pass, std::string& message) {
    if (engine.mark_complete(message)) message = kMarkedTexts[static_cast<std::size_t>(pass)];
  };
  block.show_message = RefreshBoth;
  block.before_retry = RunAttempt;
  // The engine's reviews run as a child; scripted ones here.
  const bool engine_reviews = !EngineSlot().review_with_retries && !EngineSlot().review_once;
  block.review = {engine.review_with_retries, engine.review_once, engine.approve_override, engine_reviews};
  return block;
}

void PrepareNext(DialogHost& dialog) {
  LogTodo("Prepare Next requested.");
  const auto hold = HoldProjectForAction(dialog, kTodoPreviewId);
  if (!hold) return;
  std::string message;
  if (Engine().prepare(message, "")) message = "Active completion package prepared.";
  RefreshBoth(dialog, message);
}

/// The attempt; when it passed, the board review with retries and the marking.
void MarkActiveComplete(DialogHost& dialog, const StageBoardBlock& block) {
  LogTodo("Mark Active Complete requested.");
  std::string message;
  if (!RunAttempt(dialog, message)) {
    if (!dialog.Ended()) RefreshBoth(dialog, message);
    return;
  }
  if (!dialog.Ended()) RunStageApprove(dialog, block);  // the review takes the project again
}

void CopyProtocol(DialogHost& dialog) {
  if (CopyToClipboard(dialog.Text(kTodoProtocolId)) != 1) {
    RefreshPreview(dialog, "Could not copy the protocol to the clipboard.");
    return;
  }
  LogTodo("Protocol copied to clipboard.");
  RefreshPreview(dialog, "Protocol copied to the clipboard.");
}

/// Saves the pane's text as it stands; the file is replaced only once the whole text is written.
void SaveProtocol(DialogHost& dialog) {
  std::string path;
  if (!PickSaveFile(CompletionFolder(), ProtocolFileName(ErrorsOnly(dialog)), "Save completion protocol",
                    "Text files (*.txt)|*.txt|All files (*.*)|*.*", path)) {
    RefreshPreview(dialog, "Protocol save canceled.");
    return;
  }
  if (!WriteTextFileAtomic(path, dialog.Text(kTodoProtocolId))) {
    RefreshPreview(dialog, "Could not save the protocol to " + path + ".");
    return;
  }
  LogTodo("Protocol saved to " + path);
  RefreshPreview(dialog, "Protocol saved to " + path);
}

void OnOpened(DialogHost& dialog, const StageBoardBlock& block) {
  dialog.ClearItems(kTodoFilterId);
  dialog.AddItem(kTodoFilterId, kAllInfo);
  dialog.AddItem(kTodoFilterId, kErrorsOnly);
  dialog.SetSelectedIndex(kTodoFilterId, 0);
  OpenBoardBlock(dialog, block, "");  // the list, the board status, both panes and the board buttons
  // The first button starts work: an opening Enter lands on the preview instead.
  dialog.SetFocus(kTodoPreviewId);
}

void OnCommand(DialogHost& dialog, const DialogMessage& message) {
  const StageBoardBlock block = TodosBoard();
  if (HandleBoardBlockCommand(dialog, block, message)) return;
  switch (message.id) {
    case kTodoOpenDossiersId:
      LogTodo("Open dossiers folder.");
      OpenInExplorer(ProjectPath("32_StubDossiers"));
      break;
    case kTodoPrepareNextId: PrepareNext(dialog); break;
    case kTodoOpenPackageId:
      LogTodo("Open completion package.");
      OpenInNotepad(ActiveCompletionPackagePath());
      break;
    case kTodoOpenUpstreamId:
      LogTodo("Open upstream TODO list.");
      OpenInNotepad(UpstreamTodoPath());
      break;
    case kTodoMarkCompleteId: MarkActiveComplete(dialog, block); break;
    case kTodoRefreshId:
      LogTodo("Refresh requested.");
      RefreshBoth(dialog, "Completion preview refreshed.");
      break;
    case kTodoFilterId:
      if (message.notice == ControlNotice::SelectionChanged) RefreshProtocol(dialog);
      break;
    case kTodoCopyId: CopyProtocol(dialog); break;
    case kTodoSaveId: SaveProtocol(dialog); break;
    case kTodoCloseId: dialog.EndDialog(0); break;
    default: break;
  }
}

}  // namespace

void SetTodoDialogEngine(TodoDialogEngine engine) { EngineSlot() = std::move(engine); }

std::string ProtocolFileName(bool errors_only) {
  return std::string("Completion-Protocol-") + (errors_only ? "Errors" : "All") + ".txt";
}

DialogSpec TodoInterfacesDialogSpec() {
  DialogSpec spec;
  spec.title = "Todo / Interfaces";
  spec.close_button_id = kTodoCloseId;
  spec.width = 1060;
  spec.height = 664;
  const auto band = [&spec](int id, Rect rect, ControlColors colors) {
    spec.Add(id, ControlKind::Label, " ", rect, kStyleNone, colors);
  };
  band(1810, {12, 12, 1036, 50}, {{28, 55, 86}, {224, 236, 248}});
  band(1811, {12, 72, 1036, 234}, {{88, 68, 24}, {249, 242, 216}});
  band(1812, {12, 316, 1036, 116}, {{26, 86, 54}, {226, 243, 232}});
  band(1813, {12, 442, 1036, 174}, {{64, 44, 44}, {241, 233, 233}});
  spec.Add(-1, ControlKind::Label, "Completion Workflow", {24, 20, 160, 16})
      .Add(-2, ControlKind::Label,
           "Caller-first completion keeps the master list stable but temporarily overrides the active work item "
           "whenever an incomplete caller must be finished first.",
           {188, 20, 500, 28});
  AddBoardBlockControls(spec, TodosBoard());
  struct Action {
    int id;
    const char* caption;
    int y;
    const char* text;
    int text_height;
  };
  const Action actions[] = {
      {kTodoPrepareNextId, "&Prepare Next", 88,
       "Resolve the next master-list target, walk upward through incomplete callers, and build the active "
       "completion package for the correct function.",
       28},
      {kTodoOpenPackageId, "Open Pac&kage", 128,
       "Open the generated completion package with active target dossier, completed caller context, pending "
       "upstream TODOs, code context, and preset-based compile instructions.",
       28},
      {kTodoOpenDossiersId, "Open &Dossiers", 168,
       "Inspect or manually edit the per-stub contracts that the completion scheduler uses as the source "
       "implementation contracts.",
       24},
      {kTodoOpenUpstreamId, "Open &Upstream Todos", 204,
       "Review deferred caller changes such as new parameters or coordination fixes that can reopen "
       "already-complete functions later.",
       24},
      {kTodoMarkCompleteId, "&Mark Active Complete", 240,
       "Run the Velmaris-managed implementation attempt for the current active target, then apply board approval "
       "and mark it complete when build, test, and inspection succeed.",
       28},
      {kTodoRefreshId, "&Refresh", 276,
       "Refresh the scheduler preview and protocol pane after manual dossier, registry, or package edits.", 24},
  };
  int label_id = -3;
  for (const Action& action : actions) {
    spec.Add(action.id, ControlKind::Button, action.caption, {24, action.y, 150, 30}, kStyleTabStop)
        .Add(label_id, ControlKind::Label, action.text, {188, action.y + 2, 844, action.text_height});
    --label_id;
  }
  spec.Add(label_id, ControlKind::Label, "Current Completion Snapshot", {24, 326, 180, 14})
      .Add(kTodoPreviewId, ControlKind::Label, "", {24, 346, 996, 78})
      .Add(label_id - 1, ControlKind::Label, "Protocol", {24, 452, 80, 14})
      .Add(kTodoFilterId, ControlKind::DropDownList, "", {704, 448, 120, 160},
           kStyleTabStop | kStyleVerticalScrollBar)
      .Add(kTodoCopyId, ControlKind::Button, "C&opy", {836, 446, 90, 24}, kStyleTabStop)
      .Add(kTodoSaveId, ControlKind::Button, "&Save", {934, 446, 90, 24}, kStyleTabStop)
      .Add(kTodoProtocolId, ControlKind::EditBox, "", {24, 476, 1000, 126},
           kStyleTabStop | kStyleReadOnly | kStyleVerticalScrollBar)
      .Add(kTodoCloseId, ControlKind::Button, "&Close", {924, 626, 100, 24}, kStyleTabStop);
  // They only show files: they work while the implementation attempt runs.
  spec.free_while_busy.insert(spec.free_while_busy.end(),
                              {kTodoOpenPackageId, kTodoOpenDossiersId, kTodoOpenUpstreamId});
  return spec;
}

int ShowTodoInterfacesDialog() { return RunStageDialog(TodoInterfacesDialogSpec(), TodoInterfacesDialogCallback); }

void TodoInterfacesDialogCallback(DialogHost& dialog, const DialogMessage& message) {
  StageDialogFrame(dialog, message);
  if (message.event == DialogEvent::Opened) OnOpened(dialog, TodosBoard());
  if (message.event == DialogEvent::Command) OnCommand(dialog, message);
}

}  // namespace velmaris
