/*
 * Edits one board template, a name plus a list of expert ids, inside a modal dialog. The edited
 * board lives in a single shared record; commands change that record, refill the list boxes from
 * it and write the status line last. The list boxes are only a view: a selected entry's text is
 * turned back into an id before anything is done with it. Membership changes stay in memory until
 * the template is saved, while deleting an expert goes to the experts library at once. Opening the
 * dialog resets the record, and both ways of closing compare it with the copy taken at the last
 * load or save.
 */
#include "ui/board_of_experts_dialog.h"

#include <string>

#include "definition/boards_library.h"
#include "definition/experts_library.h"
#include "foundation/project_state.h"
#include "foundation/text_helpers.h"
#include "foundation/window_helpers.h"
#include "platform/platform_services.h"
#include "ui/dialog_controls.h"
#include "ui/expert_definition_dialog.h"

namespace velmaris {
namespace {

// Stands at index 0 of the template list, which is also the entry FillBoardList selects when no
// board id matches.
constexpr std::string_view kNewTemplateItem = "(New Template)";

// A panel and the labels lying on it use the same pair, so changing a pair recolours both
// together.
constexpr ControlColors kHeaderColors{{24, 54, 86}, {220, 234, 247}};
constexpr ControlColors kLeftColors{{96, 72, 18}, {248, 240, 214}};
constexpr ControlColors kRightColors{{24, 88, 58}, {223, 241, 231}};
constexpr ControlColors kStatusColors{{86, 64, 60}, {246, 239, 236}};
constexpr ControlColors kPlaceholderColors{{82, 102, 92}, {255, 255, 255}};

/// The board being edited while the dialog is open.
struct BoardEditor {
  // Empty until the template has been saved or loaded; SaveTemplate passes it on to say which
  // board is written.
  std::string boardId;
  // Follows the name box only at load and save. In between, the box holds the current text, so
  // CloseBoards reads the box and not this field.
  std::string boardName;
  // The membership that counts: both expert lists are rebuilt from it, and it is changed through
  // the MemberList helpers.
  std::string members;
  std::string savedName;     // the name and members as loaded or last saved
  std::string savedMembers;
};

// The one record all handlers share. It is static and outlives the dialog, which is why the Opened
// event resets it.
BoardEditor& Board() {
  static BoardEditor board;
  return board;
}

// Counts what the list boxes show, not the ids in the member text, so it must run after the lists
// are filled. The placeholder is visible exactly when the member list shows no entry.
void RefreshCounts(DialogHost& dialog) {
  const int members = dialog.ItemCount(kBoardMemberListId);
  dialog.SetText(kBoardAvailableCountId, std::to_string(dialog.ItemCount(kBoardAvailableListId)) + " reusable experts");
  dialog.SetText(kBoardMemberCountId, std::to_string(members) + " selected");
  dialog.Show(kBoardPlaceholderId, members == 0);
}

// Refreshes the count labels as well, so a handler that ends with a status message leaves them
// current. A blank message shows the counts alone.
void SetBoardStatus(DialogHost& dialog, std::string_view message) {
  RefreshCounts(dialog);
  std::string text = std::to_string(dialog.ItemCount(kBoardAvailableListId)) + " available | " +
                     std::to_string(dialog.ItemCount(kBoardMemberListId)) + " selected";
  // With 5 available and 3 selected, "Select a board member first." becomes "Select a board member
  // first.    5 available | 3 selected".
  if (!Trim(message).empty()) text = std::string(message) + "    " + text;
  SetControlTextNow(&dialog, kBoardStatusId, text);
}

void FillBoardList(DialogHost& dialog, std::string_view selectedId) {
  dialog.ClearItems(kBoardTemplateListId);
  dialog.AddItem(kBoardTemplateListId, kNewTemplateItem);
  int selected = 0;
  for (const std::string& id : SplitLines(ListBoardIds())) {
    if (Trim(id).empty()) continue;
    dialog.AddItem(kBoardTemplateListId, BoardListItemText(id));
    if (!Trim(selectedId).empty() && SameTextIgnoringCase(id, selectedId)) {
      // The matching entry was just appended, so its index is the count minus one: after the
      // new-template entry and two boards the count is 3 and the index 2.
      selected = dialog.ItemCount(kBoardTemplateListId) - 1;
    }
  }
  dialog.SetSelectedIndex(kBoardTemplateListId, selected);
}

// Walks the library's ids, so members appear in library order and not in the order they were
// added. A disabled expert stays visible while it is a member, but is not offered as available.
void FillExpertLists(DialogHost& dialog) {
  dialog.ClearItems(kBoardAvailableListId);
  dialog.ClearItems(kBoardMemberListId);
  for (const std::string& id : SplitLines(ListExpertIds())) {
    if (Trim(id).empty()) continue;
    // Membership is tested before the enabled flag; the other way round, disabled members would
    // vanish from the board's list.
    if (MemberListContains(Board().members, id)) {
      dialog.AddItem(kBoardMemberListId, ExpertListItemText(id));
    } else if (IsExpertEnabled(id)) {
      dialog.AddItem(kBoardAvailableListId, ExpertListItemText(id));
    }
  }
  RefreshCounts(dialog);
}

// Replaces the whole record, then redraws everything from it. A blank id starts a new template
// with a suggested name: project "Atlas" gives "Atlas Board", no project name gives "Expert
// Board".
void LoadBoardIntoEditor(DialogHost& dialog, std::string_view boardId) {
  BoardEditor& board = Board();
  board.boardId = std::string(boardId);
  if (!Trim(boardId).empty()) {
    bool enabled = true;
    LoadBoard(boardId, board.boardName, board.members, enabled);
  } else {
    const std::string project = Trim(CurrentProject().ProjectName);
    board.boardName = project.empty() ? std::string("Expert Board") : project + " Board";
    board.members.clear();
  }
  // The starting state becomes the baseline, suggested name included, so closing an untouched new
  // template does not count as unsaved.
  board.savedName = board.boardName;
  board.savedMembers = board.members;
  dialog.SetText(kBoardNameId, board.boardName);
  FillBoardList(dialog, board.boardId);
  FillExpertLists(dialog);
  SetBoardStatus(dialog, Trim(boardId).empty() ? "Build a reusable board template from saved experts."
                                               : "Loaded board template " + board.boardName + ".");
}

/// The expert id of the selected entry of a list; empty when nothing is selected.
std::string SelectedExpert(const DialogHost& dialog, int listId) {
  const int index = dialog.SelectedIndex(listId);
  return index < 0 ? std::string() : ExpertIdFromListItem(dialog.ItemText(listId, index));
}

// A double-click that finds no selection is ignored silently, while the button explains what is
// missing. The id is read before the refill, which clears the entry it comes from.
void AddMember(DialogHost& dialog, bool fromButton) {
  const std::string id = SelectedExpert(dialog, kBoardAvailableListId);
  if (id.empty()) {
    if (fromButton) SetBoardStatus(dialog, "Select an available expert first.");
    return;
  }
  Board().members = MemberListAdd(Board().members, id);
  FillExpertLists(dialog);
  SetBoardStatus(dialog, "Added " + ExpertDisplayName(id) + " to the board template.");
}

// Mirrors AddMember. The expert returns to the available list only if it is enabled; a disabled
// one then shows in neither list.
void RemoveMember(DialogHost& dialog, bool fromButton) {
  const std::string id = SelectedExpert(dialog, kBoardMemberListId);
  if (id.empty()) {
    if (fromButton) SetBoardStatus(dialog, "Select a board member first.");
    return;
  }
  Board().members = MemberListRemove(Board().members, id);
  FillExpertLists(dialog);
  SetBoardStatus(dialog, "Removed " + ExpertDisplayName(id) + " from the board template.");
}

// New Expert passes an empty id. Any result other than 1 leaves lists and status as they were.
// After a 1 the lists are refilled, since entry texts may have changed; a new expert does not join
// the board by itself.
void EditExpert(DialogHost& dialog, std::string_view id) {
  std::string savedId, message;
  if (ShowExpertDefinitionDialog(id, savedId, message) != 1) return;
  FillExpertLists(dialog);
  SetBoardStatus(dialog, message);
}

// When both lists have a selection, the board member wins.
void EditSelectedExpert(DialogHost& dialog) {
  std::string id = SelectedExpert(dialog, kBoardMemberListId);
  if (id.empty()) id = SelectedExpert(dialog, kBoardAvailableListId);
  if (id.empty()) {
    SetBoardStatus(dialog, "Select an expert to edit.");
    return;
  }
  EditExpert(dialog, id);
}

// Looks in the opposite order to EditSelectedExpert: with a selection in both lists, the available
// expert is the one deleted.
void DeleteSelectedExpert(DialogHost& dialog) {
  std::string id = SelectedExpert(dialog, kBoardAvailableListId);
  if (id.empty()) id = SelectedExpert(dialog, kBoardMemberListId);
  if (id.empty()) {
    SetBoardStatus(dialog, "Select an expert to delete.");
    return;
  }
  std::string message;
  if (DeleteExpert(id, message)) {
    // Drops the id from the board being edited, in memory only. If the expert was a member, the
    // template now differs from its baseline and closing counts it as unsaved.
    Board().members = MemberListRemove(Board().members, id);
    FillExpertLists(dialog);
  }
  SetBoardStatus(dialog, message);
}

// Save As passes an empty id in place of the board's own. The result also tells the closing prompt
// whether the save worked.
bool SaveTemplate(DialogHost& dialog, bool asNew) {
  BoardEditor& board = Board();
  board.boardName = dialog.Text(kBoardNameId);
  std::string savedId, message;
  const bool saved =
      SaveBoard(asNew ? std::string() : board.boardId, board.boardName, board.members, true, savedId, message);
  if (saved) {
    // Adopting the returned id makes the next Save address this same board. After a failed save
    // the id and baseline stay, so the edits still count as unsaved.
    board.boardId = savedId;
    board.savedName = board.boardName;
    board.savedMembers = board.members;
    FillBoardList(dialog, board.boardId);
  }
  SetBoardStatus(dialog, message);
  return saved;
}

// Close and the close box: a board template being built is dropped only when the user says so.
void CloseBoards(DialogHost& dialog) {
  const BoardEditor& board = Board();
  const std::string name = Trim(dialog.Text(kBoardNameId));
  // Compares the untrimmed name, so even an added trailing space counts as a change; the trimmed
  // name is used only for the prompt.
  const bool unsaved = dialog.Text(kBoardNameId) != board.savedName || board.members != board.savedMembers;
  if (MayCloseWithInput(dialog, unsaved, "Board of Experts", name.empty() ? "this board template" : name,
                        [&dialog] { return SaveTemplate(dialog, false); })) {
    dialog.EndDialog(0);
  }
}

void DeleteTemplate(DialogHost& dialog) {
  BoardEditor& board = Board();
  if (Trim(board.boardId).empty()) {
    SetBoardStatus(dialog, "Select a saved board template first.");
    return;
  }
  std::string message;
  if (DeleteBoard(board.boardId, message)) {
    board = BoardEditor{};
    LoadBoardIntoEditor(dialog, "");
  }
  // Comes after the reload because LoadBoardIntoEditor writes a status of its own, which would
  // otherwise replace this message.
  SetBoardStatus(dialog, message);
}

void OnCommand(DialogHost& dialog, const DialogMessage& message) {
  const bool doubleClick = message.notice == ControlNotice::DoubleClicked;
  switch (message.id) {
    case kBoardTemplateListId:
      if (message.notice == ControlNotice::SelectionChanged) {
        const int index = dialog.SelectedIndex(kBoardTemplateListId);
        LoadBoardIntoEditor(dialog, index < 0 ? std::string()
                                              : BoardIdFromListItem(dialog.ItemText(kBoardTemplateListId, index)));
      }
      break;
    case kBoardAvailableListId:
      if (doubleClick) AddMember(dialog, false);
      break;
    case kBoardMemberListId:
      if (doubleClick) RemoveMember(dialog, false);
      break;
    case kBoardAddId:
      AddMember(dialog, true);
      break;
    case kBoardRemoveId:
      RemoveMember(dialog, true);
      break;
    case kBoardNewExpertId:
      EditExpert(dialog, "");
      break;
    case kBoardEditExpertId:
      EditSelectedExpert(dialog);
      break;
    case kBoardDeleteExpertId:
      DeleteSelectedExpert(dialog);
      break;
    case kBoardSaveId:
      SaveTemplate(dialog, false);
      break;
    case kBoardSaveAsId:
      SaveTemplate(dialog, true);
      break;
    case kBoardDeleteBoardId:
      DeleteTemplate(dialog);
      break;
    case kBoardNewBoardId:
      Board() = BoardEditor{};
      LoadBoardIntoEditor(dialog, "");
      // Replaces the status the load has just written.
      SetBoardStatus(dialog, "Started a new board template.");
      break;
    case kBoardCloseId:
      CloseBoards(dialog);
      break;
    default:
      break;
  }
}

}  // namespace

// Panels are added before the controls lying on them, by the same drawing order the placeholder
// relies on. The left panel ends at x 468 (16 + 452) and the right one starts at 572, leaving the
// gap for the 92-wide Add and Remove buttons at 474.
DialogSpec BoardOfExpertsDialogSpec() {
  constexpr unsigned kList = kStyleVerticalScrollBar | kStyleTabStop | kStyleBorder;
  DialogSpec spec;
  spec.title = "Board of Experts";
  // Escape closes as Close does: a board template being built is dropped only when the user says so.
  spec.width = 1040;
  spec.height = 648;
  // The & letters of the buttons are all different (N, E, D, A, R, B, L, S, V, C), so a new button
  // needs an unused one. Count and status labels start empty and are filled by RefreshCounts and
  // SetBoardStatus.
  spec.Add(kBoardHeaderBandId, ControlKind::Label, " ", {12, 12, 1016, 64}, kStyleNone, kHeaderColors)
      .Add(kBoardLeftPanelId, ControlKind::Label, " ", {16, 92, 452, 460}, kStyleNone, kLeftColors)
      .Add(kBoardRightPanelId, ControlKind::Label, " ", {572, 92, 452, 460}, kStyleNone, kRightColors)
      .Add(kBoardStatusBandId, ControlKind::Label, " ", {12, 566, 1016, 58}, kStyleNone, kStatusColors)
      .Add(3420, ControlKind::Label, "Board of Experts", {28, 24, 220, 18}, kStyleNone, kHeaderColors)
      .Add(3421, ControlKind::Label,
           "Build reusable board templates, then select them directly inside the workflow stages.",
           {28, 46, 860, 14}, kStyleNone, kHeaderColors)
      .Add(3422, ControlKind::Label, "Available Experts", {30, 106, 160, 16}, kStyleNone, kLeftColors)
      // The hints take the panel's width; the counts sit beside the titles.
      .Add(3423, ControlKind::Label, "Reusable reviewers from the shared library.", {30, 126, 424, 14}, kStyleNone,
           kLeftColors)
      .Add(kBoardAvailableCountId, ControlKind::Label, "", {292, 106, 162, 16}, kStyleNone, kLeftColors)
      .Add(kBoardAvailableListId, ControlKind::ListBox, "", {30, 148, 424, 262}, kList)
      .Add(kBoardNewExpertId, ControlKind::Button, "&New Expert", {30, 426, 118, 26}, kStyleTabStop)
      .Add(kBoardEditExpertId, ControlKind::Button, "&Edit Expert", {158, 426, 118, 26}, kStyleTabStop)
      .Add(kBoardDeleteExpertId, ControlKind::Button, "&Delete Expert", {286, 426, 118, 26}, kStyleTabStop)
      .Add(kBoardAddId, ControlKind::Button, "&Add to Board", {474, 228, 92, 28}, kStyleTabStop)
      .Add(kBoardRemoveId, ControlKind::Button, "&Remove", {474, 264, 92, 28}, kStyleTabStop)
      .Add(3424, ControlKind::Label, "Board Template Members", {586, 106, 190, 16}, kStyleNone, kRightColors)
      .Add(3425, ControlKind::Label, "These experts review stage results when a template is selected.",
           {586, 126, 424, 14}, kStyleNone, kRightColors)
      .Add(kBoardMemberCountId, ControlKind::Label, "", {848, 106, 162, 16}, kStyleNone, kRightColors)
      .Add(kBoardMemberListId, ControlKind::ListBox, "", {586, 148, 424, 262}, kList)
      // The placeholder comes after the member list so that it is drawn over the empty list.
      .Add(kBoardPlaceholderId, ControlKind::Label, "No experts in this board yet. Add reviewers from the left.",
           {622, 258, 320, 28}, kStyleNone, kPlaceholderColors)
      .Add(3426, ControlKind::Label, "Board Template", {586, 428, 110, 14}, kStyleNone, kRightColors)
      .Add(kBoardTemplateListId, ControlKind::DropDownList, "", {586, 446, 220, 140},
           kStyleVerticalScrollBar | kStyleTabStop)
      .Add(kBoardNewBoardId, ControlKind::Button, "New &Board", {818, 444, 90, 24}, kStyleTabStop)
      .Add(kBoardDeleteBoardId, ControlKind::Button, "De&lete", {920, 444, 90, 24}, kStyleTabStop)
      .Add(3431, ControlKind::Label, "Board Name", {586, 480, 100, 14}, kStyleNone, kRightColors)
      .Add(kBoardNameId, ControlKind::TextBox, "", {586, 498, 286, 20}, kStyleBorder | kStyleTabStop)
      .Add(kBoardSaveId, ControlKind::Button, "&Save", {880, 496, 56, 24}, kStyleTabStop)
      .Add(kBoardSaveAsId, ControlKind::Button, "Sa&ve As", {942, 496, 68, 24}, kStyleTabStop)
      .Add(kBoardStatusId, ControlKind::Label, "", {28, 586, 756, 16}, kStyleNone, kStatusColors)
      .Add(kBoardCloseId, ControlKind::Button, "&Close", {910, 582, 96, 24}, kStyleTabStop);
  return spec;
}

// The built-in experts and boards are ensured before the first load, so the lists filled there can
// include them. A close request takes the same path as the Close button and may therefore leave
// the dialog open.
void BoardOfExpertsDialogCallback(DialogHost& dialog, const DialogMessage& message) {
  HandleDialogFrame(dialog, message);
  switch (message.event) {
    case DialogEvent::Opened:
      EnsureBuiltInExperts();
      EnsureBuiltInBoards();
      Board() = BoardEditor{};
      LoadBoardIntoEditor(dialog, "");
      break;
    case DialogEvent::Command:
      OnCommand(dialog, message);
      break;
    case DialogEvent::CloseRequest:
      CloseBoards(dialog);
      break;
    default:
      break;
  }
}

// Without platform services it returns without showing anything.
void ShowBoardOfExpertsDialog() {
  if (PlatformServices* services = CurrentPlatformServices()) {
    services->RunModal(BoardOfExpertsDialogSpec(), BoardOfExpertsDialogCallback, nullptr);
  }
}

}  // namespace velmaris
