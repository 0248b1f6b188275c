#pragma once
// What the offscreen dialog benchmarks share: a temporary folder as the executable's folder and the application
// root, and a main that runs the registered benchmarks inside one offscreen Qt session.

#include <benchmark/benchmark.h>

#include <string>

#include "platform/environment.h"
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
