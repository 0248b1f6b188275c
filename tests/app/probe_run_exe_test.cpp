// velmaris-probe run-exe when its run is cut short: what the program printed until then reaches the caller, and
// the program's whole process tree and its Wine session end, also when the helper or its parent is killed.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/exe_runner.h"
#include "platform/process.h"
#include "support/mingw_program.h"
#include "support/temp_folder.h"
#include "support/wine_programs.h"

extern char** environ;

namespace velmaris {
namespace {

std::string Probe() { return std::string(std::getenv("VELMARIS_BUILD_DIR")) + "/velmaris-probe"; }

/// This process's environment with the application root set to `root`.
std::vector<std::string> WithAppRoot(const std::string& root) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::string_view(*entry).rfind("VELMARIS_APP_ROOT=", 0) != 0) environment.emplace_back(*entry);
  }
  environment.push_back("VELMARIS_APP_ROOT=" + root);
  return environment;
}

/// Builds `<root>/<name>.exe` from one source; empty when it was built, else why not.
std::string Build(const TempFolder& root, const std::string& name, const char* source) {
  root.Write(name + "/" + name + ".c", source);
  return BuildMinGWProgram(root.File(name), root.File(name + ".exe"));
}

/// Waits up to `seconds` for `done`; whether it was seen. A state that was seen once counts even when it passes
/// before the wait returns (a process that is between two programs of its start is not seen for a moment).
template <typename Check>
bool WaitUntil(int seconds, Check done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (true) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

TEST(ProbeRunExeTest, KillingTheHelperOrItsParentEndsTheProgramsTreeAndItsWineSession) {
  if (!CanBuildAndRunMinGW()) GTEST_SKIP() << "MinGW or Wine is missing: run scripts/setup.sh";
  struct Case {
    const char* name;
    bool throughParent;  // the helper runs under a shell, and the shell is killed
  };
  const Case cases[] = {{"the helper killed", false}, {"the helper's parent killed", true}};
  for (const Case& c : cases) {
    TempFolder root;
    ASSERT_EQ(Build(root, "busy", kBusy), "");
    const std::string exe = root.File("busy.exe");
    const std::string prefix = ExeRunnerArchPrefix(root.File("Build/WinePrefix"), ExeArch::Win64);
    const std::vector<std::string> environment = WithAppRoot(root.path());
    std::vector<std::string> argv = {Probe(), "run-exe", exe, "spawn"};
    if (c.throughParent) argv = {"/bin/sh", "-c", "\"$0\" run-exe \"$1\" spawn; echo after", Probe(), exe};
    ChildProcess run;
    std::string error;
    ASSERT_TRUE(run.Start(argv, root.path(), error, &environment)) << error;
    run.CloseStdin();
    // The program runs once its child does (before that, the sandbox's own processes also carry the program's name);
    // a command line's arguments are apart by NULs.
    const std::string child = std::string("busy.exe") + '\0' + "child";
    ASSERT_TRUE(WaitUntil(180, [&] { return !ProcessesNamed(prefix, child).empty(); })) << c.name;

    ASSERT_EQ(::kill(run.Pid(), SIGKILL), 0);  // the one process, not its group
    EXPECT_TRUE(WaitUntil(60, [&] { return ProcessesOf(prefix).empty(); }))
        << c.name << ": left " << ProcessesOf(prefix).size() << " processes, " << ProcessesNamed(prefix, "busy").size()
        << " of the program";
  }
}

TEST(ProbeRunExeTest, WhatTheProgramPrintedBeforeTheHelperWasEndedReachesTheCaller) {
  if (!CanBuildAndRunMinGW()) GTEST_SKIP() << "MinGW or Wine is missing: run scripts/setup.sh";
  TempFolder root;
  ASSERT_EQ(Build(root, "sleeper", kSleeper), "");
  const std::vector<std::string> environment = WithAppRoot(root.path());
  ChildProcess run;
  std::string error;
  ASSERT_TRUE(run.Start({Probe(), "run-exe", root.File("sleeper.exe"), "300000"}, root.path(), error, &environment))
      << error;
  run.CloseStdin();
  // The caller's time-out strikes once the program has printed its first line and sleeps: its group gets SIGTERM.
  std::string out;
  const DrainResult drained = run.Drain(
      180000, 100,
      [&] {
        if (out.find("start") != std::string::npos) ::kill(-run.Pid(), SIGTERM);
      },
      false, {[&out](std::string_view bytes) { out += bytes; }, {}});
  EXPECT_EQ(drained.end, DrainEnd::Exited);
  EXPECT_EQ(out, "start\r\n");
  const std::string prefix = ExeRunnerArchPrefix(root.File("Build/WinePrefix"), ExeArch::Win64);
  EXPECT_TRUE(WaitUntil(60, [&] { return ProcessesNamed(prefix, "sleeper").empty(); }));
  EndExeRunnerServers(root.File("Build/WinePrefix"));
}

}  // namespace
}  // namespace velmaris
