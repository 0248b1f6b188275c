/*
 * Runs the built program as a child process from a copy of its own. The constructor copies the
 * executable and whichever companions were built; Run starts that copy under temporary environment
 * overrides and collects its exit code and both output streams. Two free helpers find the source
 * tree and the last line of captured text.
 */
#include "support/velmaris_process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "foundation/text_files.h"
#include "platform/files.h"
#include "platform/process.h"

namespace velmaris {
namespace {

std::string BuiltProgram(const std::string& name) {
  const char* build = std::getenv("VELMARIS_BUILD_DIR");
  return std::string(build != nullptr ? build : ".") + "/" + name;
}

std::string BuiltExecutable() { return BuiltProgram("velmaris"); }

}  // namespace

VelmarisSandbox::VelmarisSandbox(const std::string& exe_subfolder) : exe_subfolder_(exe_subfolder) {
  const std::string target = executable();
  if (!exe_subfolder_.empty()) MakeFolderTree(temp_.File(exe_subfolder_));
  if (!CopyFileBytes(BuiltExecutable(), target)) {
    ADD_FAILURE() << "could not copy " << BuiltExecutable();
    return;
  }
  ::chmod(target.c_str(), 0755);
  // The tool-chain commands call the build helper that sits beside the executable, and GUI mode loads the desktop
  // module from there.
  for (const char* name : {"velmaris-probe", "velmaris-gui.so"}) {
    const std::string built = BuiltProgram(name);
    if (!FileExists(built)) continue;
    // Swaps the file name after the last slash: "/t/bin/velmaris" gives "/t/bin/velmaris-gui.so".
    const std::string copy = target.substr(0, target.rfind('/') + 1) + name;
    if (!CopyFileBytes(built, copy)) ADD_FAILURE() << "could not copy " << built;
    ::chmod(copy.c_str(), 0755);
  }
}

VelmarisRun VelmarisSandbox::Run(const std::vector<std::string>& arguments, int timeout_ms) const {
  // The overrides change this process's own environment and are undone on each return, a failed
  // start included.
  ScopedEnvironment logging("VL_INTERNAL_LOGGING", logging_ ? "yes" : "no");
  ScopedEnvironment config_home("XDG_CONFIG_HOME", temp_.File("xdg-config"));
  ScopedEnvironment root = app_root_.empty() ? ScopedEnvironment::Unset("VELMARIS_APP_ROOT")
                                             : ScopedEnvironment("VELMARIS_APP_ROOT", app_root_);
  // Without a display an empty command line ends at once instead of opening windows nobody closes.
  std::vector<ScopedEnvironment> no_display;
  if (!display_) {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
      no_display.push_back(ScopedEnvironment::Unset(name));
    }
  }
  // A launcher goes first, so it receives the executable and its arguments as its own.
  std::vector<std::string> argv = launcher_;
  argv.push_back(executable());
  argv.insert(argv.end(), arguments.begin(), arguments.end());

  VelmarisRun run;
  ChildProcess child;
  std::string error;
  if (!child.Start(argv, temp_.path(), error)) {
    ADD_FAILURE() << "could not start velmaris: " << error;
    return run;
  }
  child.CloseStdin();
  DrainResult drained = child.Drain(timeout_ms, 50, nullptr);
  // EXPECT does not return, so after a timeout the caller still gets the drained output.
  EXPECT_EQ(drained.end, DrainEnd::Exited) << "velmaris did not end in time";
  run.exit_code = drained.exitCode;
  run.out = std::move(drained.out);
  run.err = std::move(drained.err);
  return run;
}

std::string RepositoryRoot() {
  namespace fs = std::filesystem;
  std::error_code error;
  // A start that cannot be resolved is an empty path and is skipped; the others climb parent by
  // parent, stopping before the root.
  for (fs::path start : {fs::absolute(__FILE__, error), fs::read_symlink("/proc/self/exe", error),
                         fs::current_path(error)}) {
    for (fs::path folder = start; !folder.empty() && folder != folder.root_path(); folder = folder.parent_path()) {
      if (fs::exists(folder / "src" / "app" / "supervisor.h", error)) return folder.string();
    }
  }
  return {};
}

std::string LastLine(const std::string& err) {
  // For text of line breaks only, npos + 1 wraps to 0 and the result is empty; "a\nb\r\n" is
  // trimmed to "a\nb" and gives "b".
  const std::string trimmed = err.substr(0, err.find_last_not_of("\r\n") + 1);
  const std::size_t cut = trimmed.find_last_of('\n');
  return cut == std::string::npos ? trimmed : trimmed.substr(cut + 1);
}

}  // namespace velmaris
