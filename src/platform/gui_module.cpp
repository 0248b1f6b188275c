/*
 * Loads the GUI module beside the executable on the first Table() call, checks its version and
 * functions, and answers later calls from the outcome kept then.
 */
#include "platform/gui_module.h"

#include "platform/environment.h"

namespace velmaris {

std::string GuiModulePath() { return ExecutableFolder() + "/" + kGuiModuleFileName; }

const VelmarisGuiModule* GuiModule::Table() {
  if (tried_) return table_;
  // Set before the attempt, so a failed load is not tried again and problem() keeps its reason.
  tried_ = true;
  const std::string path = GuiModulePath();
  if (!library_.Open(path, problem_)) return nullptr;
  const auto entry = reinterpret_cast<VelmarisGuiModuleEntry>(library_.Symbol(kGuiModuleEntryName, problem_));
  if (entry == nullptr) return nullptr;
  const VelmarisGuiModule* table = entry();
  if (table == nullptr || table->abi_version != kGuiModuleAbiVersion || table->first_run_notice == nullptr ||
      table->run_gui_mode == nullptr || table->stage_dialog == nullptr) {
    problem_ = path + ": the module's entry does not match this executable";
    return nullptr;
  }
  table_ = table;
  return table_;
}

}  // namespace velmaris
