// A stand-in for the desktop GUI module: its entry returns a table of this build's version whose functions are
// empty (or, built with STAND_IN_FOREIGN_VERSION, a table of another version). The executable must refuse both.

#include "platform/gui_module.h"

extern "C" __attribute__((visibility("default"))) const VelmarisGuiModule* velmaris_gui_module() {
#ifdef STAND_IN_FOREIGN_VERSION
  static const VelmarisGuiModule table{velmaris::kGuiModuleAbiVersion + 1, nullptr, nullptr, nullptr};
#else
  static const VelmarisGuiModule table{velmaris::kGuiModuleAbiVersion, nullptr, nullptr, nullptr};
#endif
  return &table;
}
