#pragma once
// The desktop GUI (the dialogs and their Qt host) is a module beside the executable, "velmaris-gui.so", loaded the
// first time a window is needed: GUI mode, the first-run notice or one stage's dialog. A command-line start never
// loads Qt. The module's whole entry is one C function returning the table below.

#include <string>

#include "platform/shared_library.h"

extern "C" {

/// What the GUI module offers the executable.
struct VelmarisGuiModule {
  int abi_version;  // kGuiModuleAbiVersion of the build that made the module
  void (*first_run_notice)();
  int (*run_gui_mode)();  // the exit code of GUI mode
  /// Shows the dialog of a canonical stage key until it is closed: 1, or 0 when that stage has no dialog.
  int (*stage_dialog)(const char* stage_key);
};

/// The type of the module's entry, exported under the name kGuiModuleEntryName.
using VelmarisGuiModuleEntry = const VelmarisGuiModule* (*)();
}

namespace velmaris {

inline constexpr int kGuiModuleAbiVersion = 1;
inline constexpr char kGuiModuleFileName[] = "velmaris-gui.so";
inline constexpr char kGuiModuleEntryName[] = "velmaris_gui_module";

/// The module's path: beside the running executable.
std::string GuiModulePath();

/// The GUI module of this process, loaded by the first Table() call and kept.
class GuiModule {
 public:
  /// The module's table; nullptr when the module is missing, cannot be bound, or has an entry of another version or
  /// a table with an empty function (the reason in problem()). Only the first call tries to load it.
  const VelmarisGuiModule* Table();
  const std::string& problem() const { return problem_; }

 private:
  bool tried_ = false;
  SharedLibrary library_;
  const VelmarisGuiModule* table_ = nullptr;
  std::string problem_;
};

}  // namespace velmaris
