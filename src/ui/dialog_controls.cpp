#include "ui/dialog_controls.h"

#include "foundation/project_state.h"
#include "foundation/text_helpers.h"
#include "foundation/window_helpers.h"
#include "platform/platform_services.h"
#include "ui/stage_board_block.h"

namespace velmaris {
namespace {

bool HasControl(DialogHost* dialog, int control_id) {
  return IsLiveDialog(dialog) && dialog->HasControl(control_id);
}

/// Why nothing may be opened at `path`: it lies in the open project, whose folder is gone (opening makes a missing
/// folder or file, which would make the project's folder again as a skeleton). Empty otherwise.
std::string GoneProjectText(std::string_view path) {
  const std::string project = Trim(CurrentProject().ProjectFolder.str());
  if (project.empty()) return {};
  const std::string visible = VisibleProjectFolder(project);
  const std::string target(path);
  if (target != visible && !target.starts_with(visible + "/")) return {};
  return ProjectFolderGoneText(project);
}

}  // namespace

bool MayCloseWithInput(DialogHost& dialog, bool unsaved, std::string_view title, std::string_view what,
                       const std::function<bool()>& save) {
  return MayCloseAsking(dialog, unsaved, title, "Save the changes to " + std::string(what) + "?", save);
}

bool MayCloseAsking(DialogHost& dialog, bool unsaved, std::string_view title, std::string_view question,
                    const std::function<bool()>& save) {
  if (!unsaved) return true;
  PlatformServices* services = CurrentPlatformServices();
  const Answer answer =
      services == nullptr ? Answer::Cancel : services->AskSaveDiscardCancel(&dialog, title, question);
  if (answer == Answer::Cancel) return false;
  return answer == Answer::No || save();
}

void HandleDialogFrame(DialogHost& dialog, const DialogMessage& message) {
  if (message.event == DialogEvent::Opened) {
    SetDialogIcons(&dialog);
    AlignToMainWindow(&dialog);
  } else if (message.event == DialogEvent::Moved) {
    KeepWindowOnMonitor(&dialog);
  }
}

std::string DesktopOpenStatus(bool handed, std::string_view path) {
  return (handed ? "Asked the desktop to open " : "Could not open ") + std::string(path) + ".";
}

// An opener that ends later without success is told in the status line of the window that asked, when it is
// still open: a message box then would come over another window and take the click meant for it. Once that
// window is gone, a box without an owner says it.
OpenerFailureReport StatusLineReport(DialogHost& dialog, int status_id) {
  DialogHost* asked = &dialog;
  return [asked, status_id](const std::string& text) {
    if (IsLiveDialog(asked) && !asked->Ended()) {
      asked->SetText(status_id, text);
    } else if (PlatformServices* services = CurrentPlatformServices()) {
      services->ShowMessage(nullptr, "Velmaris", text, MessageIcon::Warning);
    }
  };
}

void OpenFolderWithStatus(DialogHost& dialog, int status_id, std::string_view folder) {
  if (const std::string gone = GoneProjectText(folder); !gone.empty()) {
    dialog.SetText(status_id, gone);
    return;
  }
  const bool opened = OpenInExplorer(folder, StatusLineReport(dialog, status_id)) == 1;
  dialog.SetText(status_id, DesktopOpenStatus(opened, folder));
}

void OpenFileWithStatus(DialogHost& dialog, int status_id, std::string_view file) {
  if (const std::string gone = GoneProjectText(file); !gone.empty()) {
    dialog.SetText(status_id, gone);
    return;
  }
  dialog.SetText(status_id, DesktopOpenStatus(OpenInNotepad(file, StatusLineReport(dialog, status_id)) == 1, file));
}

void ShowDlgControl(DialogHost* dialog, int control_id, int show) {
  if (HasControl(dialog, control_id)) dialog->Show(control_id, show != 0);
}

void EnableDlgControl(DialogHost* dialog, int control_id, int enable) {
  if (HasControl(dialog, control_id)) dialog->Enable(control_id, enable != 0);
}

int ComboHasItems(DialogHost* dialog, int combo_id) {
  if (!HasControl(dialog, combo_id)) return 0;
  return dialog->ItemCount(combo_id) > 0 ? 1 : 0;
}

std::string ComboSelectedText(DialogHost* dialog, int combo_id) {
  if (!HasControl(dialog, combo_id)) return {};
  const int index = dialog->SelectedIndex(combo_id);
  if (index < 0) return {};
  return dialog->ItemText(combo_id, index);
}

void ApplyColorRows(DialogHost* dialog, const std::vector<ColorRow>& rows) {
  for (const ColorRow& row : rows) {
    for (int id : row.ids) {
      if (id > 0 && HasControl(dialog, id)) dialog->SetColors(id, row.colors);
    }
  }
}

}  // namespace velmaris
