#include "app/ui_entry.h"

#include <memory>
#include <string>

#include "app/gui_entry.h"
#include "foundation/cli_run_records.h"
#include "foundation/internal_log.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/gui_module.h"

namespace velmaris {
namespace {

/// The GUI module, loaded when a window is first needed; a module that cannot be loaded is reported once, in the
/// log and on standard error, and every GUI entry then refuses.
class LazyGui {
 public:
  const VelmarisGuiModule* Get() {
    const VelmarisGuiModule* table = module_.Table();
    if (table == nullptr && !reported_) {
      reported_ = true;
      const std::string line = "The desktop GUI could not be loaded: " + module_.problem() + ". Keep " +
                               std::string(kGuiModuleFileName) + " beside the executable (" + ExecutableFolder() +
                               ").";
      AppendLogLine(AppLogPath(), line);
      WriteToStandardError(line + "\n");
    }
    return table;
  }

 private:
  GuiModule module_;
  bool reported_ = false;
};

}  // namespace

void InstallGuiEntry() {
  auto gui = std::make_shared<LazyGui>();
  SetGuiEntry(GuiEntry{
      [gui] {
        if (const VelmarisGuiModule* module = gui->Get()) module->first_run_notice();
      },
      [gui] {
        const VelmarisGuiModule* module = gui->Get();
        return module != nullptr ? module->run_gui_mode() : kCliPrecondition;
      },
      [gui](const std::string& stage_key) {
        const VelmarisGuiModule* module = gui->Get();
        return module != nullptr && module->stage_dialog(stage_key.c_str()) != 0;
      },
  });
}

}  // namespace velmaris
