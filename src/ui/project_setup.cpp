/*
 * Two modal dialogs get a project open: one creates it from a typed name or loads a folder, the
 * other picks a checkpoint to restore. Loading goes through ReopenProjectWithCheckpoints, which
 * opens a folder without checkpoints directly and otherwise asks whether to resume the live state
 * or run the restore dialog. Both dialog callbacks run without a context pointer, so what they
 * must remember sits in function-local statics that are reset at each opening. Results reach the
 * user as text in a status control, and the project and its settings are read from the
 * process-wide CurrentProject and CurrentSettings.
 */
#include "ui/project_setup.h"

#include "foundation/app_settings.h"
#include "foundation/checkpoints.h"
#include "foundation/new_project.h"
#include "foundation/project_state.h"
#include "foundation/text_helpers.h"
#include "foundation/window_helpers.h"
#include "platform/platform_services.h"
#include "ui/dashboard.h"
#include "ui/dialog_controls.h"
#include "ui/quick_start.h"
#include "ui/stage_board_block.h"

namespace velmaris {
namespace {

// Handed to HoldProjectFolder for its refusal. It can point to Yes because that answer opens the
// live state without asking for the run lock here.
constexpr std::string_view kRestoreWaits =
    "No checkpoint was restored: restore it once that run has ended (or choose Yes to open the live state).";

// Close is among them, so the window cannot be closed with its button while a project is being
// created. The name and folder boxes are not in the list and stay enabled.
constexpr int kSetupButtons[] = {kSetupCreateId, kSetupOpenFolderId, kSetupCloseId, kSetupLoadId, kSetupBrowseId};

// The restore dialog's project folder and the checkpoint folder chosen in it.
struct RestoreState {
  // Set before the dialog runs; the checkpoint lines are listed from it and turned back into
  // folders with it.
  std::string project_folder;
  // Empty means nothing was chosen; ShowCheckpointRestoreDialog takes its answer from this and not
  // from the dialog's result.
  std::string chosen;
};

// RunModal gets a null context for this dialog, so the project folder goes in and the choice comes
// out through this static. One restore dialog at a time is therefore the rule.
RestoreState& Restore() {
  static RestoreState state;
  return state;
}

// The Project Name a project was last made from in the open Project Setup window: a name typed since is unsaved.
std::string& CreatedName() {
  // The static outlives the window, so the Opened event clears it; otherwise a name used in an
  // earlier opening would count as saved.
  static std::string name;
  return name;
}

// Compares trimmed text with exact case. After creating "Clock", the text " Clock " counts as
// saved, while "clock" or "Clock2" counts as unsaved and an empty box never does.
bool HasUnsavedName(const DialogHost& dialog) {
  const std::string name = Trim(dialog.Text(kSetupNameId));
  return !name.empty() && name != CreatedName();
}

void EnableSetupButtons(DialogHost& dialog, bool enabled) {
  for (int id : kSetupButtons) dialog.Enable(id, enabled);
}

// Serves both the Create button and Save in the closing question, where the returned value decides
// whether the window may close.
bool CreateProject(DialogHost& dialog) {
  const std::string name = dialog.Text(kSetupNameId);
  // Must be paired with the enabling call at the end, which success and failure both reach; a
  // return added in between would leave the window without usable buttons.
  EnableSetupButtons(dialog, false);
  SetControlTextNow(&dialog, kSetupStatusId, "Starting project creation...");
  std::string message;
  // The callback shows each progress text at once, because creation occupies this handler until it
  // returns. The final message then replaces the last progress text.
  const bool created = CreateNewProject(
      name, message, [&dialog](std::string_view text) { SetControlTextNow(&dialog, kSetupStatusId, text); }, "", "",
      "");
  // Recorded on success alone, so after a failed attempt the name is still unsaved and closing
  // asks about it.
  if (created) CreatedName() = Trim(name);
  dialog.SetText(kSetupStatusId, message);
  EnableSetupButtons(dialog, true);
  return created;
}

// Close, the close box and Escape: a Project Name typed and not made into a project yet is not dropped silently.
// Save makes the project (the window closes only when that succeeded), Discard closes, Cancel keeps the name.
void CloseSetup(DialogHost& dialog) {
  const std::string question = "Create the project \"" + Trim(dialog.Text(kSetupNameId)) +
                               "\" typed in Project Name before closing?\r\n\r\nSave creates it, Discard closes "
                               "without it, Cancel keeps it here.";
  if (MayCloseAsking(dialog, HasUnsavedName(dialog), "Project Setup", question,
                     [&dialog] { return CreateProject(dialog); })) {
    dialog.EndDialog(0);
  }
}

// A project made elsewhere (on the terminal) while no project was open is shown once the window is in front again.
void ShowProjectMadeElsewhere(DialogHost& dialog) {
  // An open project is left as it is. The second check is needed because
  // ShowProjectChangedElsewhere may have found nothing to open.
  if (IsProjectOpen()) return;
  ShowProjectChangedElsewhere();
  if (!IsProjectOpen()) return;
  const std::string folder = CurrentProject().ProjectFolder.str();
  dialog.SetText(kSetupStatusId, folder + std::string(kCProjectWay));
  dialog.SetText(kSetupFolderId, folder);
}

// Picking a folder fills the box but loads nothing yet. With an empty box the picker starts at the
// projects root, and a cancelled pick leaves the box as it was.
void BrowseFolder(DialogHost& dialog) {
  std::string folder = dialog.Text(kSetupFolderId);
  if (Trim(folder).empty()) folder = ProjectsRootFolder();
  if (PickFolder(folder, &dialog)) {
    dialog.SetText(kSetupFolderId, folder);
    dialog.SetText(kSetupStatusId, "Folder selected. Press Enter or click Load Existing.");
  } else {
    dialog.SetText(kSetupStatusId, "Folder selection canceled.");
  }
}

// The success flag is not needed here, since the window stays open either way and shows the
// message.
void LoadExisting(DialogHost& dialog) {
  const std::string folder = Trim(dialog.Text(kSetupFolderId));
  if (folder.empty()) {
    dialog.SetText(kSetupStatusId, "Paste or browse to a project folder first.");
    return;
  }
  std::string message;
  ReopenProjectWithCheckpoints(folder, message);
  dialog.SetText(kSetupStatusId, message);
}

void OnSetupCommand(DialogHost& dialog, int id) {
  switch (id) {
    case kSetupCreateId:
      CreateProject(dialog);
      break;
    case kSetupOpenFolderId:
      // Opens the active project's folder, not the path typed in the folder box; without an open
      // project the button does nothing.
      if (IsProjectOpen()) OpenFolderWithStatus(dialog, kSetupStatusId, CurrentProject().ProjectFolder.str());
      break;
    case kSetupBrowseId:
      BrowseFolder(dialog);
      break;
    case kSetupLoadId:
      LoadExisting(dialog);
      break;
    case kSetupCloseId:
      CloseSetup(dialog);
      break;
    default:
      break;
  }
}

// Checkpoints arrive as one text with a line for each. Blank lines are dropped, the given order is
// kept, and the first entry is preselected so that Restore works without a click.
void OnRestoreOpened(DialogHost& dialog) {
  dialog.SetText(kRestoreStatusId, "Choose a checkpoint snapshot to restore.");
  for (const std::string& line : SplitLines(ListCheckpoints(Restore().project_folder))) {
    const std::string trimmed = Trim(line);
    if (!trimmed.empty()) dialog.AddItem(kRestoreListId, trimmed);
  }
  if (dialog.ItemCount(kRestoreListId) > 0) dialog.SetSelectedIndex(kRestoreListId, 0);
}

void RestoreChosen(DialogHost& dialog) {
  const int index = dialog.SelectedIndex(kRestoreListId);
  const std::string line = index < 0 ? std::string() : dialog.ItemText(kRestoreListId, index);
  // The list holds display lines, so the folder is derived again from the chosen line. With no
  // selection the line is empty.
  const std::string folder = CheckpointFolderFromLine(Restore().project_folder, line);
  if (Trim(folder).empty()) {
    dialog.SetText(kRestoreStatusId, "Select a checkpoint first.");
    return;
  }
  Restore().chosen = folder;
  dialog.EndDialog(1);
}

}  // namespace

// Load Existing is the default button, which is what lets Enter in the folder box load the path.
// The negative ids belong to labels that no code here addresses.
DialogSpec ProjectSetupDialogSpec() {
  DialogSpec spec;
  spec.title = "Project Setup";
  spec.width = 760;
  spec.height = 282;
  spec.Add(-1, ControlKind::Label, "Project Name", {16, 24, 100, 14})
      .Add(kSetupNameId, ControlKind::TextBox, "", {16, 40, 430, 20}, kStyleBorder | kStyleTabStop)
      .Add(kSetupCreateId, ControlKind::Button, "C&reate Project", {462, 38, 130, 24}, kStyleTabStop)
      .Add(-2, ControlKind::Label, "Active / selected target project", {16, 78, 180, 14})
      .Add(kSetupStatusId, ControlKind::EditBox, "", {16, 96, 720, 52}, kStyleReadOnly | kStyleVerticalScrollBar)
      .Add(-3, ControlKind::Label, "Existing project folder (paste a path and press Enter)", {16, 158, 578, 14})
      .Add(kSetupFolderId, ControlKind::TextBox, "", {16, 176, 578, 20}, kStyleBorder | kStyleTabStop)
      .Add(kSetupBrowseId, ControlKind::Button, "&Browse...", {606, 174, 130, 24}, kStyleTabStop)
      .Add(kSetupOpenFolderId, ControlKind::Button, "&Open Folder", {16, 222, 130, 24}, kStyleTabStop)
      .Add(kSetupLoadId, ControlKind::Button, "&Load Existing", {156, 222, 130, 24},
           kStyleTabStop | kStyleDefaultButton)
      .Add(kSetupCloseId, ControlKind::Button, "&Close", {606, 222, 130, 24}, kStyleTabStop);
  return spec;
}

int ShowProjectSetupDialog() {
  if (PlatformServices* services = CurrentPlatformServices()) {
    services->RunModal(ProjectSetupDialogSpec(), ProjectSetupDialogCallback, nullptr);
  }
  return 0;
}

void ProjectSetupDialogCallback(DialogHost& dialog, const DialogMessage& message) {
  HandleDialogFrame(dialog, message);
  switch (message.event) {
    case DialogEvent::Opened: {
      CreatedName().clear();
      const bool open = IsProjectOpen();
      const std::string folder = CurrentProject().ProjectFolder.str();
      // Projects made here are PowerBASIC projects: the way to a C project is said from the start.
      dialog.SetText(kSetupStatusId, (open ? folder : std::string("No active project.")) + std::string(kCProjectWay));
      dialog.SetText(kSetupFolderId, open ? folder : CurrentSettings().ProjectsRoot.str());
      dialog.SetFocus(kSetupFolderId);
      break;
    }
    case DialogEvent::Command:
      OnSetupCommand(dialog, message.id);
      break;
    case DialogEvent::CloseRequest:
      CloseSetup(dialog);
      break;
    case DialogEvent::Activated:
      ShowProjectMadeElsewhere(dialog);
      break;
    default:
      break;
  }
}

// True comes only from OpenProjectFolder or RestoreCheckpoint; a cancel, an invalid folder or a
// held project gives false with the reason in the message.
bool ReopenProjectWithCheckpoints(std::string_view folder, std::string& message) {
  message.clear();
  if (!ValidateProjectFolder(folder, message)) return false;
  if (!HasCheckpoints(folder)) return OpenProjectFolder(folder, message);
  PlatformServices* services = CurrentPlatformServices();
  // Without platform services nobody can be asked, so the answer counts as Cancel and nothing is
  // opened.
  const Answer answer =
      services == nullptr ? Answer::Cancel : services->AskYesNoCancel(nullptr, "Re-Open Project", kReopenQuestion);
  if (answer == Answer::Yes) return OpenProjectFolder(folder, message);
  if (answer != Answer::No) {
    message = "Re-open canceled.";
    return false;
  }
  // A restore rewrites the project's working state: it holds the project's run lock from the choice to the end, as
  // a stage window's action does, and is refused while a run holds the project.
  std::string refusal;
  // The lock lives as long as this variable, so it covers the restore dialog as well as
  // RestoreCheckpoint in the return statement below.
  const auto hold = HoldProjectFolder(folder, kRestoreWaits, refusal);
  if (!hold) {
    message = refusal;
    return false;
  }
  std::string checkpoint;
  if (ShowCheckpointRestoreDialog(folder, checkpoint)) return RestoreCheckpoint(folder, checkpoint, message);
  message = "Re-open canceled.";
  return false;
}

DialogSpec CheckpointRestoreDialogSpec() {
  DialogSpec spec;
  spec.title = "Restore From Checkpoint";
  spec.width = 860;
  spec.height = 170;
  spec.Add(2001, ControlKind::Label, "Available checkpoints (newest first)", {16, 18, 240, 14})
      .Add(kRestoreListId, ControlKind::DropDownList, "", {16, 40, 820, 140}, kStyleVerticalScrollBar | kStyleTabStop)
      .Add(kRestoreStatusId, ControlKind::Label, "", {16, 84, 820, 24})
      .Add(kRestoreRestoreId, ControlKind::Button, "&Restore", {626, 116, 100, 24}, kStyleTabStop)
      .Add(kRestoreCancelId, ControlKind::Button, "&Cancel", {736, 116, 100, 24}, kStyleTabStop);
  return spec;
}

// Both fields are reset first, so a choice from an earlier opening cannot be returned. Without
// platform services the choice stays empty and the result is false.
bool ShowCheckpointRestoreDialog(std::string_view project_folder, std::string& checkpoint_folder) {
  checkpoint_folder.clear();
  Restore() = RestoreState{std::string(project_folder), ""};
  if (PlatformServices* services = CurrentPlatformServices()) {
    services->RunModal(CheckpointRestoreDialogSpec(), CheckpointRestoreDialogCallback, nullptr);
  }
  checkpoint_folder = Restore().chosen;
  return !Trim(checkpoint_folder).empty();
}

void CheckpointRestoreDialogCallback(DialogHost& dialog, const DialogMessage& message) {
  HandleDialogFrame(dialog, message);
  switch (message.event) {
    case DialogEvent::Opened:
      OnRestoreOpened(dialog);
      break;
    case DialogEvent::Command:
      if (message.id == kRestoreRestoreId) {
        RestoreChosen(dialog);
      } else if (message.id == kRestoreCancelId) {
        Restore().chosen.clear();
        dialog.EndDialog(0);
      }
      break;
    case DialogEvent::CloseRequest:
      // The close box must clear the choice just as Cancel does, since the caller looks at the
      // choice alone.
      Restore().chosen.clear();
      dialog.EndDialog(0);
      break;
    default:
      break;
  }
}

}  // namespace velmaris
