#pragma once
// Runs the real velmaris executable from a temporary executable folder, so every run is hermetic:
// Config, Logs, Artifacts and Build all land below that folder.

#include <string>
#include <utility>
#include <vector>

#include "support/temp_folder.h"

namespace velmaris {

/// The source tree: the first folder above this file, the test program or the working folder that holds src/app
/// (the compiler may have been handed a relative path); empty when none does.
std::string RepositoryRoot();

/// The terminal's last line of a run (its standard error), without its line end.
std::string LastLine(const std::string& err);

struct VelmarisRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

class VelmarisSandbox {
 public:
  /// Copies the built executable with the build helper and the GUI module beside it into a fresh temporary
  /// folder (or into `exe_subfolder` below it); internal logging on, keys and the per-user key file kept inside the
  /// sandbox. Runs start in the temporary folder.
  explicit VelmarisSandbox(const std::string& exe_subfolder = "");

  /// Runs keep DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM from now on (by default they are cleared).
  void AskForDisplay() { display_ = true; }
  /// Runs get VELMARIS_APP_ROOT=`folder` from now on (by default it is unset, and the application root is found
  /// from the copy's folder).
  void SetAppRoot(const std::string& folder) { app_root_ = folder; }
  /// Runs get VL_INTERNAL_LOGGING=no from now on (by default it is yes).
  void TurnInternalLoggingOff() { logging_ = false; }

  /// Runs start the copy through `launcher` from now on (its words, then the copy and the arguments).
  void SetLauncher(std::vector<std::string> launcher) { launcher_ = std::move(launcher); }

  /// Runs the copy with `arguments`; fails the test when it does not end within `timeout_ms`.
  VelmarisRun Run(const std::vector<std::string>& arguments, int timeout_ms = 30000) const;

  const std::string& folder() const { return temp_.path(); }
  std::string File(const std::string& relative) const { return temp_.File(relative); }
  std::string Read(const std::string& relative) const { return temp_.Read(relative); }
  std::string Write(const std::string& relative, const std::string& content) const {
    return temp_.Write(relative, content);
  }
  /// The application log's text ("" when nothing was logged).
  std::string Log() const { return Read("Logs/Velmaris-App.log"); }
  std::string executable() const {
    return temp_.File(exe_subfolder_.empty() ? "velmaris" : exe_subfolder_ + "/velmaris");
  }

 private:
  TempFolder temp_;
  std::string exe_subfolder_;
  bool display_ = false;
  std::string app_root_;
  bool logging_ = true;
  std::vector<std::string> launcher_;
};

}  // namespace velmaris
