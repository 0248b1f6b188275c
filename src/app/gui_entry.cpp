#include "app/gui_entry.h"

#include <utility>

#include "foundation/app_settings.h"
#include "foundation/cli_run_records.h"
#include "foundation/command_line.h"
#include "foundation/internal_log.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/files.h"

namespace velmaris {
namespace {

GuiEntry& Entry() {
  static GuiEntry entry;
  return entry;
}

}  // namespace

void SetGuiEntry(GuiEntry entry) { Entry() = std::move(entry); }

bool FirstRunNoticeDue(std::string_view command_line, bool config_exists) {
  return !config_exists && Trim(command_line).empty();
}

void ShowFirstRunNoticeIfDue() {
  // Anything at the settings file's path (a pipe or a link too) means this is no first start.
  if (!FirstRunNoticeDue(CommandLineText(), GetPathKindNoFollow(AppConfigPath()) != PathKind::Missing)) return;
  // Without a display the GUI refuses later; the notice must not start a toolkit that would abort.
  if (!HasDisplay() || !Entry().first_run_notice) return;
  Entry().first_run_notice();
}

int StartGuiMode() {
  if (!HasDisplay()) {
    AppendLogLine(AppLogPath(), "GUI mode needs a display: DISPLAY and WAYLAND_DISPLAY are not set.");
    WriteToStandardError(
        "velmaris: no display was found (DISPLAY and WAYLAND_DISPLAY are not set), so the desktop GUI cannot "
        "start. Run it from a desktop session, or use the command line: velmaris --help lists the commands.\n");
    return kCliPrecondition;
  }
  if (!Entry().run) {
    AppendLogLine(AppLogPath(), "GUI mode is not available in this build yet.");
    return kCliPrecondition;
  }
  return Entry().run();
}

bool RunStageDialog(const std::string& stage_key) {
  if (!HasDisplay() || !Entry().stage_dialog) return false;
  return Entry().stage_dialog(stage_key);
}

}  // namespace velmaris
