/*
 * Runs the modal window in which a user picks a task and a prompt mode, and records the outcome in
 * one shared TaskChoice. Showing the dialog clears the old result, the callback fills the controls
 * on opening and follows each command, and the buttons that end the dialog write their result into
 * the record before closing it. The caller gets its answer from that record, not from the modal
 * call. The task key is derived from the caption selected in the list, which also drives the
 * description and preview boxes.
 */
#include "ui/task_chooser.h"

#include <algorithm>
#include <vector>

#include "definition/boards_library.h"
#include "foundation/text_helpers.h"
#include "foundation/window_helpers.h"
#include "platform/platform_services.h"
#include "ui/dialog_controls.h"
#include "ui/settings_dialog.h"

namespace velmaris {
namespace {

// Shared by the dialog spec and the centring arithmetic, so both follow a change of size.
constexpr int kChooserWidth = 720;
constexpr int kChooserHeight = 500;
// The order is part of the record's meaning: the position in the list plus one is the stored
// BmadTier, so a new name in the middle would shift the tiers after it.
constexpr const char* kTierNames[] = {"Auto", "Light (7-9B)", "Medium (13-30B)", "Large (70B+)"};

// Only the requested key is trimmed and upper-cased; a key in the task table has to be stored in
// that form already, or it is never found.
const TaskKind* FindTaskKind(std::string_view key) {
  const std::string wanted = UpperTrim(key);
  for (const TaskKind& kind : TaskKinds()) {
    if (kind.key == wanted) return &kind;
  }
  return nullptr;
}

const std::vector<ColorRow>& ChooserColors() {
  static const std::vector<ColorRow> rows = {
      {{{24, 54, 86}, {214, 230, 246}}, {2451, 2454, 2455}},
      {{{34, 42, 54}, {246, 249, 252}}, {2452, 2456, 2457, 2458, 2461, 2462, 2463}},
      {{{24, 54, 86}, {246, 249, 252}}, {2460}},
      {{{34, 42, 54}, {241, 230, 184}}, {2453, 2459, 2404, 2465, 2405}},
      {{{24, 54, 86}, {255, 255, 255}}, {2401}},
      {{{36, 66, 48}, {236, 248, 241}}, {2402, 2403}},
  };
  return rows;
}

// Sets both radio buttons explicitly, so exactly one is checked, and shows the tier label and list
// only for BMAD. Hiding the list keeps its selection, which is there again when the user switches
// back.
void ChooseMode(DialogHost& dialog, bool bmad) {
  dialog.SetChecked(kChooserStandardId, !bmad);
  dialog.SetChecked(kChooserBmadId, bmad);
  ShowDlgControl(&dialog, kChooserTierLabelId, bmad ? 1 : 0);
  ShowDlgControl(&dialog, kChooserTierListId, bmad ? 1 : 0);
}

// Centres by the nominal size but keeps the window's actual size. In a 1920 by 1040 work area at
// 0,0 the corner is (1920-720)/2 = 600 and (1040-500)/2 = 270. In an area 640 wide the sum gives
// -40, and the clamp puts the window at the area's left edge instead.
void PlaceCentred(DialogHost& dialog) {
  Rect area;
  MonitorWorkArea(nullptr, area);
  const Rect own = dialog.WindowRect();
  const int left = std::max((area.width - kChooserWidth) / 2 + area.x, area.x);
  const int top = std::max((area.height - kChooserHeight) / 2 + area.y, area.y);
  dialog.MoveWindow(Rect{left, top, own.width, own.height});
}

void OnOpened(DialogHost& dialog) {
  SetDialogIcons(&dialog);
  PlaceCentred(dialog);
  // Comes after the centring, so the centred position is only the starting point for this
  // alignment.
  AlignToMainWindow(&dialog);
  for (int band : {2451, 2452, 2453}) dialog.Enable(band, false);
  ApplyTaskChooserColors(&dialog);
  FillTaskKindList(&dialog);
  // The list must be filled and a row selected before the details are shown, because they are read
  // back from the selection.
  dialog.SetSelectedIndex(kChooserListId, 0);
  // Set directly rather than read from the selected row; a later selection change replaces it.
  CurrentTaskChoice().TaskKey = "SCRATCH";
  ShowTaskKindDetails(&dialog);
  ChooseMode(dialog, false);
  dialog.ClearItems(kChooserTierListId);
  for (const char* name : kTierNames) dialog.AddItem(kChooserTierListId, name);
  dialog.SetSelectedIndex(kChooserTierListId, 0);
}

void StartTask(DialogHost& dialog) {
  TaskChoice& choice = CurrentTaskChoice();
  choice.TaskKey = SelectedTaskKind(&dialog);
  // No selected row, or a caption that matches no task, gives an empty key; the start then falls
  // back to the same key as on opening.
  if (Trim(choice.TaskKey).empty()) choice.TaskKey = "SCRATCH";
  choice.BmadChosen = dialog.IsChecked(kChooserBmadId) ? 1 : 0;
  choice.BmadTier = 0;
  if (choice.BmadChosen != 0) {
    // List index 0 becomes tier 1 and index 3 becomes tier 4. With nothing selected the index is
    // negative, the range check fails and tier 1 (Auto) is used. In standard mode the tier stays
    // 0, whatever the hidden list holds.
    const int tier = dialog.SelectedIndex(kChooserTierListId) + 1;
    choice.BmadTier = tier >= 1 && tier <= 4 ? tier : 1;
  }
  // Recorded before the dialog ends, since the close handler and the caller both read the result
  // from here.
  choice.DialogResult = 1;
  dialog.EndDialog(1);
}

void OnCommand(DialogHost& dialog, const DialogMessage& message) {
  switch (message.id) {
    case kChooserListId:
      // Other notices from the list leave the key and the details alone.
      if (message.notice != ControlNotice::SelectionChanged) return;
      CurrentTaskChoice().TaskKey = SelectedTaskKind(&dialog);
      ShowTaskKindDetails(&dialog);
      return;
    case kChooserStandardId:
      ChooseMode(dialog, false);
      return;
    case kChooserBmadId:
      ChooseMode(dialog, true);
      return;
    case kChooserStartId:
      StartTask(dialog);
      return;
    case kChooserSettingsId:
      ShowSettingsDialog();
      ShowTaskKindDetails(&dialog);
      dialog.SetText(kChooserHintId, "Provider settings updated. Choose a task when ready.");
      return;
    case kChooserDashboardId:
      CurrentTaskChoice().DialogResult = 2;
      dialog.EndDialog(2);
      return;
    default:
      return;
  }
}

}  // namespace

TaskChoice& CurrentTaskChoice() {
  static TaskChoice choice;
  return choice;
}

// Both sides are trimmed and upper-cased before comparing. The first match wins, so two tasks with
// the same caption could not be told apart.
std::string TaskKindFromCaption(std::string_view caption) {
  const std::string wanted = UpperTrim(caption);
  for (const TaskKind& kind : TaskKinds()) {
    if (UpperTrim(kind.caption) == wanted) return std::string(kind.key);
  }
  return {};
}

std::string TaskKindDescription(std::string_view key) {
  const TaskKind* kind = FindTaskKind(key);
  return kind == nullptr ? "Choose a task type from the list on the left." : std::string(kind->description);
}

std::string TaskKindWorkflowPreview(std::string_view key) {
  const TaskKind* kind = FindTaskKind(key);
  if (kind == nullptr) return {};
  return JoinCrLf(std::vector<std::string>(kind->preview.begin(), kind->preview.end()));
}

// The first three labels are background bands that tile the whole height: 0 to 74, 74 to 420 and
// 420 to 500. They are added ahead of the controls that lie over them.
DialogSpec TaskChooserDialogSpec() {
  const unsigned scroll_box = kStyleReadOnly | kStyleVerticalScrollBar | kStyleBorder;
  DialogSpec spec;
  spec.title = "Velmaris - Choose Your Task";
  spec.width = kChooserWidth;
  spec.height = kChooserHeight;
  spec.Add(2451, ControlKind::Label, " ", {0, 0, 720, 74})
      .Add(2452, ControlKind::Label, " ", {0, 74, 720, 346})
      .Add(2453, ControlKind::Label, " ", {0, 420, 720, 80})
      .Add(2454, ControlKind::Label, "Velmaris", {24, 14, 180, 24})
      .Add(2455, ControlKind::Label, "Choose the workflow that matches what you want to do.", {24, 42, 520, 18})
      .Add(2456, ControlKind::Label, "Task type", {24, 86, 260, 18})
      .Add(kChooserListId, ControlKind::ListBox, "", {24, 110, 280, 246},
           kStyleTabStop | kStyleVerticalScrollBar | kStyleBorder)
      .Add(2457, ControlKind::Label, "Description", {332, 86, 340, 18})
      .Add(kChooserDescriptionId, ControlKind::EditBox, "", {332, 110, 340, 120}, scroll_box)
      .Add(2458, ControlKind::Label, "Workflow preview", {332, 256, 340, 18})
      .Add(kChooserPreviewId, ControlKind::EditBox, "", {332, 280, 340, 76}, scroll_box)
      .Add(2460, ControlKind::Label, "Prompt Mode", {24, 366, 280, 16})
      .Add(kChooserStandardId, ControlKind::RadioButton, "Standard &Velmaris", {24, 384, 140, 18}, kStyleTabStop)
      .Add(kChooserBmadId, ControlKind::RadioButton, "&BMAD-inspired", {166, 384, 130, 18}, kStyleTabStop)
      .Add(kChooserTierLabelId, ControlKind::Label, "BMAD Tier:", {332, 366, 70, 16})
      .Add(kChooserTierListId, ControlKind::DropDownList, "", {404, 364, 268, 100},
           kStyleTabStop | kStyleVerticalScrollBar)
      .Add(kChooserHintId, ControlKind::Label, "Check provider settings before starting if needed.",
           {24, 430, 430, 16})
      .Add(kChooserStartId, ControlKind::Button, "Start &Task", {24, 454, 110, 28},
           kStyleTabStop | kStyleDefaultButton)
      .Add(kChooserSettingsId, ControlKind::Button, "&Settings", {466, 454, 110, 28}, kStyleTabStop)
      .Add(kChooserDashboardId, ControlKind::Button, "&Dashboard", {586, 454, 110, 28}, kStyleTabStop);
  return spec;
}

// Returns 0 without platform services too, the same as for a closed window. The BMAD fields are
// not reset here: they keep their earlier values until Start Task writes them, so read them only
// after a result of 1.
int ShowTaskChooserDialog() {
  TaskChoice& choice = CurrentTaskChoice();
  choice.DialogResult = 0;
  choice.TaskKey.clear();
  if (PlatformServices* services = CurrentPlatformServices()) {
    services->RunModal(TaskChooserDialogSpec(), TaskChooserCallback, nullptr);
  }
  return choice.DialogResult;
}

void TaskChooserCallback(DialogHost& dialog, const DialogMessage& message) {
  switch (message.event) {
    case DialogEvent::Opened:
      OnOpened(dialog);
      break;
    case DialogEvent::Moved:
      KeepWindowOnMonitor(&dialog);
      break;
    case DialogEvent::Command:
      OnCommand(dialog, message);
      break;
    case DialogEvent::CloseRequest:
      // Ends with 0 only while no button has recorded a result, so a close request arriving after
      // Start Task or Dashboard cannot replace their 1 or 2.
      if (CurrentTaskChoice().DialogResult == 0) dialog.EndDialog(0);
      break;
    default:
      break;
  }
}

// Goes by the row's text, not its index, so the order of the list need not match the task table.
// An ended dialog or a list without a selection gives an empty key.
std::string SelectedTaskKind(DialogHost* dialog) {
  if (!IsLiveDialog(dialog)) return {};
  const int index = dialog->SelectedIndex(kChooserListId);
  if (index < 0) return {};
  return TaskKindFromCaption(dialog->ItemText(kChooserListId, index));
}

void FillTaskKindList(DialogHost* dialog) {
  if (!IsLiveDialog(dialog)) return;
  dialog->ClearItems(kChooserListId);
  for (const TaskKind& kind : TaskKinds()) dialog->AddItem(kChooserListId, kind.caption);
}

// An empty key is fine here: the description becomes the prompt to choose a task and the preview
// is cleared.
void ShowTaskKindDetails(DialogHost* dialog) {
  if (!IsLiveDialog(dialog)) return;
  const std::string key = SelectedTaskKind(dialog);
  dialog->SetText(kChooserDescriptionId, TaskKindDescription(key));
  dialog->SetText(kChooserPreviewId, TaskKindWorkflowPreview(key));
}

void SetControlColors(DialogHost* dialog, int control_id, const ControlColors& colors) {
  if (control_id <= 0 || !IsLiveDialog(dialog)) return;
  dialog->SetColors(control_id, colors);
}

void ApplyTaskChooserColors(DialogHost* dialog) {
  ApplyColorRows(dialog, ChooserColors());
}

}  // namespace velmaris
