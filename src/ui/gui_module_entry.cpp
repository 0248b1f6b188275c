// The entry of the desktop GUI module (velmaris-gui.so): the executable loads the module the first time a window
// is needed and reaches the GUI only through this table.

#include <memory>
#include <string>

#include "app/gui_entry.h"
#include "platform/gui_module.h"
#include "platform/qt/display_check.h"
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

// Qt ends the process when its display does not answer: every entry asks first. The notice is then left out, as
// without a display, and GUI mode or the stage dialog refuses with one line.
void FirstRunNotice() {
  if (!UnansweredXDisplay().empty()) return;
  EnsureSession();
  ShowFirstRunNotice();
}

int RunGui() {
  if (const std::string display = UnansweredXDisplay(); !display.empty()) return RefuseGuiForSilentDisplay(display);
  EnsureSession();
  const int code = RunGuiMode();
  Session().reset();
  return code;
}

int StageDialog(const char* stage_key) {
  if (!HasCliStageDialog(stage_key)) return 0;
  if (const std::string display = UnansweredXDisplay(); !display.empty()) {
    RefuseGuiForSilentDisplay(display);
    return 0;
  }
  EnsureSession();
  const bool shown = ShowCliStageDialog(stage_key);
  Session().reset();
  return shown ? 1 : 0;
}

constexpr VelmarisGuiModule kGuiModule{kGuiModuleAbiVersion, &FirstRunNotice, &RunGui, &StageDialog};

}  // namespace
}  // namespace velmaris

extern "C" __attribute__((visibility("default"))) const VelmarisGuiModule* velmaris_gui_module() {
  return &velmaris::kGuiModule;
}
