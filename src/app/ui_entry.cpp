#include "app/ui_entry.h"

#include <memory>

#include "app/gui_entry.h"
#include "platform/qt/qt_gui_session.h"
#include "ui/gui_mode.h"
#include "ui/stage_launch_dialogs.h"

namespace velmaris {
namespace {

// The desktop session, made by the first window (the notice or GUI mode) and ended when GUI mode returns.
std::unique_ptr<QtGuiSession>& Session() {
  static std::unique_ptr<QtGuiSession> session;
  return session;
}

void EnsureSession() {
  if (!Session()) Session() = std::make_unique<QtGuiSession>();
}

}  // namespace

void InstallGuiEntry() {
  SetGuiEntry(GuiEntry{
      [] {
        EnsureSession();
        ShowFirstRunNotice();
      },
      [] {
        EnsureSession();
        const int code = RunGuiMode();
        Session().reset();
        return code;
      },
      [](const std::string& stage_key) {
        if (!HasCliStageDialog(stage_key)) return false;
        EnsureSession();
        const bool shown = ShowCliStageDialog(stage_key);
        Session().reset();
        return shown;
      },
  });
}

}  // namespace velmaris
