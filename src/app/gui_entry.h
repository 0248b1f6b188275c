#pragma once
// The one way from start-up into the desktop GUI. The engine does not link the dialogs: the executable's entry
// fills this in (app/ui_entry.h); without it GUI mode refuses.

#include <functional>
#include <string>
#include <string_view>

namespace velmaris {

struct GuiEntry {
  std::function<void()> first_run_notice;  // shows the first-run notice
  std::function<int()> run;                // runs GUI mode; the exit code
  /// Runs one stage's dialog (a canonical stage key) without the dashboard; false when it has none.
  std::function<bool(const std::string&)> stage_dialog;
};

void SetGuiEntry(GuiEntry entry);

/// True when the first-run notice is due: no settings file yet and a command line that is empty or blank.
bool FirstRunNoticeDue(std::string_view command_line, bool config_exists);

/// Shows the first-run notice when it is due and a display exists (the process's own command line and
/// settings file).
void ShowFirstRunNoticeIfDue();

/// GUI mode: exit code 3 with a log line without a display or without a GUI in this build, else the GUI's code.
int StartGuiMode();

/// GUI mode refused because the X display `display` does not answer: the log line, one line on standard error, and
/// exit code 3, as without any display.
int RefuseGuiForSilentDisplay(const std::string& display);

/// Shows the dialog of a `--stage` key until it is closed; false without a display or when this build has no
/// dialog for it.
bool RunStageDialog(const std::string& stage_key);

}  // namespace velmaris
