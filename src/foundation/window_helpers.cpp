/*
 * Wraps the platform's dialog services for the dialogs, with g_main_window as the one piece of
 * state kept here. MainWindowHandle tests that pointer for liveness on each read, so callers get
 * nullptr once the window is gone. AlignToMainWindow takes a corner from the main window, or from
 * the settings that RememberMainWindowRect filled, and lets KeepWindowOnMonitor correct the
 * result. The openers share OpenForUser, which can report a failure twice over time: at the start,
 * or later when the opener ends.
 */
#include "foundation/window_helpers.h"

#include <algorithm>

#include "foundation/app_settings.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "lib/json/json_text.h"
#include "platform/clipboard.h"
#include "platform/platform_services.h"

namespace velmaris {
namespace {

DialogHost* g_main_window = nullptr;  // the dashboard; only read through MainWindowHandle

// One axis of KeepWindowOnMonitor: the new start of a span of `size` (already cut to the area) that starts at
// `start`, inside the area [low, high).
int KeepSpanInside(int start, int size, int low, int high) {
  // For the area [0, 1920) and size 800, start 1500 would end at 2300 and is pulled back to 1120,
  // while start -50 becomes 0. The early return for a span that fills the area means the pull back
  // can't go below `low`.
  if (size >= high - low) return low;
  int placed = start < low ? low : start;
  if (placed + size > high) placed = high - size;
  return placed;
}

// Hands the file or folder to the desktop's opener; a failed start is shown to the user and reported, and so is an
// opener that ends later without success. Command-line mode has no desktop and opens nothing.
bool OpenForUser(std::string_view path, const OpenerFailureReport& late = {}) {
  PlatformServices* services = CurrentPlatformServices();
  // Counts as success, so OpenInNotepad and OpenInExplorer answer 1 in command-line mode.
  if (services == nullptr) return true;
  const std::string disk_path = ToDiskPath(path);
  // Runs after this function may have returned, so the path and the report function are captured
  // by value and the services are looked up again instead of reusing the pointer above.
  const auto ended_without_success = [disk_path, late](int exit_code) {
    if (late) {
      late(OpenerEndedText(disk_path, exit_code));
    } else if (PlatformServices* now = CurrentPlatformServices()) {
      now->ShowMessage(MainWindowHandle(), "Velmaris", OpenerEndedText(disk_path, exit_code), MessageIcon::Warning);
    }
  };
  if (services->OpenWithDesktop(disk_path, ended_without_success)) return true;
  services->ShowMessage(MainWindowHandle(), "Velmaris", std::string(kOpenerFailedText) + disk_path, MessageIcon::Warning);
  return false;
}

}  // namespace

std::string OpenerEndedText(std::string_view path, int exit_code) {
  return "The desktop opener (xdg-open) ended with exit code " + std::to_string(exit_code) +
         " and opened nothing; it may have found no program for it. Open it by hand: " + std::string(path);
}

void SetMainWindow(DialogHost* window) { g_main_window = window; }

DialogHost* MainWindowHandle() { return ValidWindowOrZero(g_main_window); }

DialogHost* ValidWindowOrZero(DialogHost* window) { return IsLiveDialog(window) ? window : nullptr; }

bool SetDialogIcons(DialogHost* dialog) {
  if (!IsLiveDialog(dialog)) return false;
  return dialog->SetProgramIcon();
}

void SetControlTextNow(DialogHost* dialog, int control_id, std::string_view text) {
  if (!IsLiveDialog(dialog)) return;
  dialog->SetTextNow(control_id, text);
}

void SetMainWindowStatusNow(std::string_view text) { SetControlTextNow(MainWindowHandle(), kMainWindowStatusId, text); }

void MonitorWorkArea(DialogHost* window, Rect& area) {
  area = Rect{};
  PlatformServices* services = CurrentPlatformServices();
  if (services == nullptr) return;
  if (IsLiveDialog(window) && services->WorkArea(window->WindowRect(), area)) return;
  // Reset again because a failed WorkArea call may have written into `area`; callers see either a
  // complete answer or a default Rect.
  area = Rect{};
  if (!services->PrimaryScreen(area)) area = Rect{};
}

void KeepWindowOnMonitor(DialogHost* window) {
  if (!IsLiveDialog(window) || window->IsMinimized()) return;
  const Rect now = window->WindowRect();
  Rect area;
  MonitorWorkArea(window, area);
  // An unknown area must stop here: with area.width 0 the std::min below would shrink the window
  // to nothing.
  if (now.width <= 0 || now.height <= 0 || area.width <= 0 || area.height <= 0) return;
  Rect placed;
  // The size is cut before the position is worked out, as KeepSpanInside expects. A window 2200
  // wide on an area 1920 wide becomes 1920 wide and starts at area.x.
  placed.width = std::min(now.width, area.width);
  placed.height = std::min(now.height, area.height);
  placed.x = KeepSpanInside(now.x, placed.width, area.x, area.Right());
  placed.y = KeepSpanInside(now.y, placed.height, area.y, area.Bottom());
  if (placed != now) window->MoveWindow(placed);
}

void RememberMainWindowRect(DialogHost* window) {
  // A minimized window leaves the settings untouched, so the rectangle remembered earlier
  // survives.
  if (!IsLiveDialog(window) || window->IsMinimized()) return;
  const Rect rect = window->WindowRect();
  if (rect.width <= 0 || rect.height <= 0) return;
  AppSettings& settings = CurrentSettings();
  settings.MainLeft = rect.x;
  settings.MainTop = rect.y;
  settings.MainWidth = rect.width;
  settings.MainHeight = rect.height;
}

void AlignToMainWindow(DialogHost* dialog) {
  if (!IsLiveDialog(dialog)) return;
  const Rect own = dialog->WindowRect();
  Rect reference = own;
  const AppSettings& settings = CurrentSettings();
  // When the dialog is the main window itself, the first branch is skipped and the remembered
  // rectangle is used, which puts it back where it was. With neither source, `reference` stays the
  // dialog's own rectangle and only the monitor correction can move it.
  if (DialogHost* main = MainWindowHandle(); main != nullptr && main != dialog) {
    reference = main->WindowRect();
  } else if (settings.MainWidth > 0 && settings.MainHeight > 0) {
    reference = Rect{settings.MainLeft, settings.MainTop, settings.MainWidth, settings.MainHeight};
  }
  if (own.width <= 0 || own.height <= 0) return;
  // Only the corner comes from the reference. With the main window at (100, 50), a 400 by 300
  // dialog goes to (100, 50) and stays 400 by 300.
  dialog->MoveWindow(Rect{reference.x, reference.y, own.width, own.height});
  KeepWindowOnMonitor(dialog);
}

int OpenInNotepad(std::string_view path, const OpenerFailureReport& late) {
  if (!FileExists(path)) WriteTextFile(path, "");
  return OpenForUser(path, late) ? 1 : 0;
}

bool OpenExistingInNotepad(std::string_view path) {
  if (!FileExists(path)) return false;
  return OpenForUser(path);
}

int OpenInExplorer(std::string_view folder, const OpenerFailureReport& late) {
  if (!FolderExists(folder)) MakeFolderTree(folder);
  return OpenForUser(folder, late) ? 1 : 0;
}

bool PickFolder(std::string& folder, DialogHost* owner) {
  // `folder` is both input and output: the start folder is saved before the clear, so a cancelled
  // picker leaves `folder` empty.
  std::string chosen = Trim(folder);
  folder.clear();
  PlatformServices* services = CurrentPlatformServices();
  if (services == nullptr) return false;
  DialogHost* parent = IsLiveDialog(owner) ? owner : MainWindowHandle();
  if (!services->PickFolder(parent, "Select a Velmaris project folder", chosen)) return false;
  folder = Trim(chosen);
  return FolderExists(folder);
}

bool PickOpenFile(std::string_view start_path, std::string_view title, std::string_view filter, std::string& file) {
  file.clear();
  PlatformServices* services = CurrentPlatformServices();
  if (services == nullptr) return false;
  std::string start = Trim(start_path);
  // The start path may name a file, in which case the picker opens in its folder; a path that
  // doesn't exist falls back to AppRoot().
  if (FileExists(start)) start = ParentFolder(start);
  if (start.empty() || !FolderExists(start)) start = AppRoot();
  std::string filter_text = Trim(filter);
  if (filter_text.empty()) filter_text = "All Files (*.*)|*.*";
  std::string title_text = Trim(title).substr(0, 255);
  std::string chosen;
  if (!services->PickOpenFile(MainWindowHandle(), ToDiskPath(start), title_text, filter_text, chosen)) return false;
  file = Trim(chosen);
  // A chosen name that doesn't exist gives false, yet `file` still holds it.
  return FileExists(file);
}

bool PickSaveFile(std::string_view initial_folder, std::string_view default_name, std::string_view title,
                  std::string_view filter, std::string& file) {
  file.clear();
  PlatformServices* services = CurrentPlatformServices();
  if (services == nullptr) return false;
  std::string folder = Trim(initial_folder);
  // Unlike PickOpenFile, a missing folder is passed on as empty rather than replaced by AppRoot().
  if (!FolderExists(folder)) folder.clear();
  std::string chosen;
  if (!services->PickSaveFile(MainWindowHandle(), ToDiskPath(folder), Trim(default_name), Trim(title), Trim(filter),
                              chosen)) {
    return false;
  }
  file = TrimLine(chosen);
  // Existence isn't tested, because a save may name a new file.
  return !file.empty();
}

int CopyToClipboard(std::string_view text) {
  ClipboardBackend* clipboard = CurrentClipboardBackend();
  return clipboard != nullptr && clipboard->SetText(JSON_Utf8ToWide(text)) ? 1 : 0;
}

}  // namespace velmaris
