#pragma once
// What the offscreen dialog benchmarks share: a temporary folder as the executable's folder and the application
// root, and a main that runs the registered benchmarks inside one offscreen Qt session.

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <string>

#include "platform/environment.h"
#include "platform/qt/qt_dialog_host.h"
#include "platform/qt/qt_gui_session.h"
#include "support/temp_folder.h"

namespace velmaris::bench {

/// The executable's folder and the application root inside a temporary folder.
class BenchFolder {
 public:
  std::string File(const std::string& name) const { return folder_.File(name); }

 private:
  TempFolder folder_;
  ScopedExecutableFolder exe_{folder_.path()};
  ScopedEnvironment root_{"VELMARIS_APP_ROOT", folder_.path()};
};

/// Milliseconds since `start` on the steady clock.
inline double Milliseconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

/// Runs `show` (which opens one modal dialog) with `while_open` called from the dialog's shown hook; the dialog
/// is ended afterwards when `while_open` left it open. The work area is the injected 1920 x 1080 one.
inline void WithShownDialog(QtGuiSession& session, const std::function<void()>& show,
                            const std::function<void(QtDialogHost&)>& while_open) {
  QtPlatformServices& services = session.Services();
  services.SetWorkAreaOverride(Rect{0, 0, 1920, 1080});
  services.SetShownHook([&](QtDialogHost& host) {
    while_open(host);
    if (!host.Ended()) host.EndDialog(0);
  });
  show();
  services.SetShownHook(nullptr);
}

/// Runs the benchmarks with `session` pointing at the one Qt session (offscreen unless QT_QPA_PLATFORM says
/// otherwise) for their duration.
inline int RunOffscreenBenchmarks(int argc, char** argv, QtGuiSession*& session) {
  if (EnvironmentValue("QT_QPA_PLATFORM").empty()) SetEnvironmentValue("QT_QPA_PLATFORM", "offscreen");
  QtGuiSession gui;
  session = &gui;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  session = nullptr;
  return 0;
}

}  // namespace velmaris::bench
