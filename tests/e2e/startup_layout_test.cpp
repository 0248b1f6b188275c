// What a start of the real executable loads: only what every start needs. The desktop GUI is a module beside the
// executable, loaded the first time a window is needed; libcurl and libcrypto are loaded on their first use.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"
#include "support/temp_folder.h"
#include "support/velmaris_process.h"

namespace velmaris {
namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

/// The libraries a built file names as needed (readelf -d); skips the test without readelf.
std::set<std::string> NeededLibraries(const std::string& file) {
  ChildProcess child;
  std::string error;
  if (!child.Start({"readelf", "-d", file}, "", error)) return {};
  child.CloseStdin();
  const DrainResult result = child.Drain(20000, 50, nullptr);
  std::set<std::string> needed;
  const std::string marker = "Shared library: [";
  for (std::size_t at = result.out.find(marker); at != std::string::npos; at = result.out.find(marker, at + 1)) {
    const std::size_t start = at + marker.size();
    needed.insert(result.out.substr(start, result.out.find(']', start) - start));
  }
  return needed;
}

TEST(StartupLayout, TheExecutableLinksOnlyTheRuntimeAndTheGuiModuleQtAndAlsa) {
  const std::string build = EnvironmentValue("VELMARIS_BUILD_DIR");
  const std::set<std::string> executable = NeededLibraries(build + "/velmaris");
  if (executable.empty()) GTEST_SKIP() << "readelf is not installed";
  for (const std::string& library : executable) {
    EXPECT_TRUE((std::set<std::string>{"libstdc++.so.6", "libm.so.6", "libgcc_s.so.1", "libc.so.6"}.count(library)))
        << library;
  }
  const std::set<std::string> module = NeededLibraries(build + "/velmaris-gui.so");
  EXPECT_TRUE(module.count("libQt6Widgets.so.6"));
  EXPECT_TRUE(module.count("libasound.so.2"));
  EXPECT_FALSE(module.count("libcurl.so.4"));
}

TEST(StartupLayout, WithoutAUsableGuiModuleGuiModeAndAStageDialogFailWithTheReason) {
  struct Case {
    const char* module;  // what lies beside the executable under the module's name (a built stand-in when it ends
                         // in ".so"); nullptr: nothing
    std::vector<std::string> arguments;
    const char* reason;
    const char* logged;  // a further line of the log, or nullptr
  };
  const std::string build = EnvironmentValue("VELMARIS_BUILD_DIR");
  constexpr char kMismatch[] = "the module's entry does not match this executable";
  for (const Case& c : {Case{nullptr, {}, "cannot open shared object file", nullptr},
                        Case{"not a library", {}, "file too short", nullptr},
                        Case{"stand_in_gui_empty.so", {}, kMismatch, nullptr},
                        Case{"stand_in_gui_empty.so", {"--stage", "logs"}, kMismatch, nullptr},
                        Case{"stand_in_gui_foreign.so", {}, kMismatch, nullptr},
                        Case{nullptr, {"--stage", "logs"}, "cannot open shared object file",
                             "CLI stage launch needs the desktop dialog: LOGS"}}) {
    SCOPED_TRACE(std::string(c.module != nullptr ? c.module : "missing") + " " +
                 (c.arguments.empty() ? "" : c.arguments.back()));
    VelmarisSandbox sandbox;
    ASSERT_TRUE(RemoveFile(sandbox.File("velmaris-gui.so")));
    const std::string module = c.module != nullptr ? c.module : "";
    if (module.ends_with(".so")) {
      // A built stand-in whose entry answers with a table the executable must not use.
      ASSERT_TRUE(CopyFileBytes(build + "/tests/" + module, sandbox.File("velmaris-gui.so")));
    } else if (!module.empty()) {
      sandbox.Write("velmaris-gui.so", module);
    }
    sandbox.AskForDisplay();
    ScopedEnvironment display("QT_QPA_PLATFORM", "offscreen");
    const VelmarisRun run = sandbox.Run(c.arguments);
    EXPECT_EQ(run.exit_code, 3);
    const std::string line = "The desktop GUI could not be loaded: " + sandbox.File("velmaris-gui.so");
    EXPECT_TRUE(Contains(run.err, line)) << run.err;
    EXPECT_TRUE(Contains(run.err, c.reason)) << run.err;
    // The line says where the module belongs and ends with a line break.
    const std::string installed = sandbox.File("velmaris-gui.so");
    const std::string folder = installed.substr(0, installed.rfind('/'));
    EXPECT_TRUE(Contains(run.err, ". Keep velmaris-gui.so beside the executable (" + folder + ").\n")) << run.err;
    EXPECT_EQ(run.err.find(line), run.err.rfind(line)) << "said once: " << run.err;
    EXPECT_TRUE(Contains(sandbox.Log(), line)) << sandbox.Log();
    if (c.logged != nullptr) {
      EXPECT_TRUE(Contains(sandbox.Log(), c.logged)) << sandbox.Log();
    }
  }
}

}  // namespace
}  // namespace velmaris
