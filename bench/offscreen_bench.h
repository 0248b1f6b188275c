#pragma once
// What the offscreen dialog benchmarks share: a temporary folder as the executable's folder and the application
// root, and a main that runs the registered benchmarks inside one offscreen Qt session.

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>

#include "foundation/project_state.h"
#include "foundation/text_files.h"

#include "platform/environment.h"
#include "platform/qt/qt_dialog_host.h"
#include "platform/qt/qt_gui_session.h"
#include "support/temp_folder.h"

namespace velmaris::bench {

using Clock = std::chrono::steady_clock;

/// The milliseconds since `start`.
inline double Milliseconds(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

/// The executable's folder and the application root inside a temporary folder.
class BenchFolder {
 public:
  std::string File(const std::string& name) const { return folder_.File(name); }

 private:
  TempFolder folder_;
  ScopedExecutableFolder exe_{folder_.path()};
  ScopedEnvironment root_{"VELMARIS_APP_ROOT", folder_.path()};
};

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
/// An open project "Bench" in a BenchFolder's project/.Velmaris with these workspace folders; closed again when it
/// goes away.
class BenchOpenProject {
 public:
  explicit BenchOpenProject(std::initializer_list<const char*> folders) {
    workspace_ = folder_.File("project/.Velmaris");
    for (const char* sub : folders) WriteTextFile(workspace_ + "/" + sub + "/.keep", "");
    ProjectStateRecord& project = CurrentProject();
    project = ProjectStateRecord{};
    project.ProjectName = "Bench";
    project.ProjectFolder = workspace_;
  }
  ~BenchOpenProject() { CurrentProject() = ProjectStateRecord{}; }
  BenchOpenProject(const BenchOpenProject&) = delete;
  BenchOpenProject& operator=(const BenchOpenProject&) = delete;

  const std::string& Workspace() const { return workspace_; }

 private:
  BenchFolder folder_;
  std::string workspace_;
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
