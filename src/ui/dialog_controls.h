#pragma once
// Show, hide, enable and read a dialog's controls by dialog and id, safe on a missing dialog or control: each call
// then does nothing and returns 0 or an empty text.

#include <functional>
#include <string>
#include <string_view>

#include "platform/dialog_host.h"

#include <vector>

namespace velmaris {

/// One line of a dialog's colour table: these controls get this text and background colour.
struct ColorRow {
  ControlColors colors;
  std::vector<int> ids;
};
/// What every dialog's frame does alike, called first from its callback: when it opens, the program icon and the
/// place over the main window; when it is moved, back inside its monitor. The other events are the dialog's own.
void HandleDialogFrame(DialogHost& dialog, const DialogMessage& message);

/// Sets the colours of every listed control the dialog has.
void ApplyColorRows(DialogHost* dialog, const std::vector<ColorRow>& rows);

/// The answer of an "Open ..." button in its status line: "Asked the desktop to open <path>." once the request was
/// handed to the desktop (whether a program opens it is said later, see OpenInExplorer), else "Could not open
/// <path>.".
std::string DesktopOpenStatus(bool handed, std::string_view path);
/// OpenInExplorer (folders) or OpenInNotepad (files) with the answer in the status line `status_id`.
void OpenFolderWithStatus(DialogHost& dialog, int status_id, std::string_view folder);
void OpenFileWithStatus(DialogHost& dialog, int status_id, std::string_view file);

/// Close, the close box or Escape of a window that holds input not saved yet: the user chooses Save, Discard or
/// Cancel ("Save the changes to <what>?", titled `title`). True when the window may close: nothing unsaved, Discard,
/// or Save and `save` succeeded; false for Cancel (the window stays with its input) and after a failed save.
bool MayCloseWithInput(DialogHost& dialog, bool unsaved, std::string_view title, std::string_view what,
                       const std::function<bool()>& save);
/// The same with the window's own question (what Save does there, when it is more than saving a file).
bool MayCloseAsking(DialogHost& dialog, bool unsaved, std::string_view title, std::string_view question,
                    const std::function<bool()>& save);

void ShowDlgControl(DialogHost* dialog, int control_id, int show);
void EnableDlgControl(DialogHost* dialog, int control_id, int enable);
/// 1 when the combo box holds at least one item, else 0.
int ComboHasItems(DialogHost* dialog, int combo_id);
/// The selected item's text; empty when nothing is selected.
std::string ComboSelectedText(DialogHost* dialog, int combo_id);

}  // namespace velmaris
