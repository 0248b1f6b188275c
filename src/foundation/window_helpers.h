#pragma once
// Small services for the modal dialogs: the program icon, the main window, placing a dialog over the main window
// and inside its monitor's work area, immediate status repaint, opening files and folders for the user, pickers and
// the clipboard. Everything goes through the platform's dialog services; in command-line mode (no services) the
// helpers do nothing and the pickers return false.

#include <functional>
#include <string>
#include <string_view>

#include "platform/dialog_host.h"

namespace velmaris {

/// The control of the main window (the dashboard) that shows the stage status text.
inline constexpr int kMainWindowStatusId = 1010;

/// Registers the main window (the dashboard) while it exists; nullptr clears it.
void SetMainWindow(DialogHost* window);
/// The main window while it is still open, else nullptr.
DialogHost* MainWindowHandle();
DialogHost* ValidWindowOrZero(DialogHost* window);

/// Sets the program icon on the dialog; false when none could be loaded or there is no dialog.
bool SetDialogIcons(DialogHost* dialog);
/// Sets a control's text and repaints it at once; nothing without a dialog.
void SetControlTextNow(DialogHost* dialog, int control_id, std::string_view text);
/// Shows the text at once as the main window's status while that window is open; nothing otherwise (command-line
/// mode, a child process).
void SetMainWindowStatusNow(std::string_view text);

/// The work area of the monitor nearest the window; when that is unknown, the whole primary screen.
void MonitorWorkArea(DialogHost* window, Rect& area);
/// Moves (and if needed shrinks) a window so it lies fully inside its monitor's work area.
void KeepWindowOnMonitor(DialogHost* window);
/// Stores a window's rectangle into MainLeft, MainTop, MainWidth and MainHeight of the settings (in memory).
void RememberMainWindowRect(DialogHost* window);
/// Moves the dialog's top-left corner onto the main window's (or the remembered main rectangle's), then keeps it on
/// the monitor.
void AlignToMainWindow(DialogHost* dialog);

/// The start of the warning shown when the desktop's opener could not be started; the path follows.
inline constexpr std::string_view kOpenerFailedText =
    "The desktop opener (xdg-open from xdg-utils) could not be started, so nothing was opened: ";

/// The warning shown when the desktop's opener ended without opening anything (it found no program for the path):
/// its exit code and the path, to be opened by hand.
std::string OpenerEndedText(std::string_view path, int exit_code);

/// Told the text of an opener that ended later without success (OpenerEndedText), instead of a message box over the
/// main window: the window that asked shows it where it shows its other answers.
using OpenerFailureReport = std::function<void(const std::string& text)>;

/// Creates the file (empty, with its folder) when missing and hands it to the desktop's text editor. 1 once the
/// request was handed to the desktop; 0 (after a warning to the user) when the desktop's opener could not be
/// started. An opener that ends later without success is shown then (OpenerEndedText, to `late` when given), the
/// window never waits.
int OpenInNotepad(std::string_view path, const OpenerFailureReport& late = {});
/// Opens the file only when it exists; false also when the opener could not be started (the user was warned).
bool OpenExistingInNotepad(std::string_view path);
/// Creates the folder when missing and hands it to the desktop's file manager, as OpenInNotepad does a file.
int OpenInExplorer(std::string_view folder, const OpenerFailureReport& late = {});

/// Folder picker titled "Select a Velmaris project folder", starting in `folder` (the desktop's choice when empty);
/// true when an existing folder was chosen, which is then in `folder`.
bool PickFolder(std::string& folder, DialogHost* owner);
/// Open-file picker; `filter` is "description|pattern|..." ("All Files (*.*)|*.*" when empty).
bool PickOpenFile(std::string_view start_path, std::string_view title, std::string_view filter, std::string& file);
/// Save-file picker; true when a name was chosen.
bool PickSaveFile(std::string_view initial_folder, std::string_view default_name, std::string_view title,
                  std::string_view filter, std::string& file);
/// Puts the text on the desktop clipboard: 1 when it was set, 0 without a clipboard (command-line mode) or when
/// the desktop refused it.
int CopyToClipboard(std::string_view text);

}  // namespace velmaris
