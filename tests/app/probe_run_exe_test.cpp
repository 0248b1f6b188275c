// velmaris-probe run-exe when its run is cut short: what the program printed until then reaches the caller, and
// the program's whole process tree and its Wine session end, also when the helper or its parent is killed.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/process_runner.h"
#include "platform/disk_room.h"
#include "platform/confinement/exe_runner.h"
#include "platform/process.h"
#include "support/mingw_program.h"
#include "support/small_disk.h"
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

/// Starts the helper on the sleeper of `root` (built by Build) for five minutes, in `environment`.
void StartLongSleeper(ChildProcess& run, const TempFolder& root, const std::vector<std::string>& environment) {
  std::string error;
  ASSERT_TRUE(run.Start({Probe(), "run-exe", root.File("sleeper.exe"), "300000"}, root.path(), error, &environment))
      << error;
  run.CloseStdin();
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

/// The parent process id of `pid`; 0 when it has ended.
int ParentOf(int pid) {
  std::string stat;
  if (!ReadFileBytes("/proc/" + std::to_string(pid) + "/stat", stat)) return 0;
  const size_t close = stat.rfind(')');
  return close == std::string::npos ? 0 : std::atoi(stat.c_str() + close + 4);  // ") S <ppid>"
}

/// The process id of the Wine server of the prefix (unconfined runs) or of one of its sessions (0 when none runs).
int ServerOf(const std::string& prefix, bool unconfined) {
  const std::string runner = prefix.substr(0, prefix.rfind('/'));
  const std::string nul(1, '\0');
  const std::string entry = unconfined ? nul + "WINEPREFIX=" + prefix + nul : nul + "WINEPREFIX=" + runner + "/s/";
  for (const FolderEntry& process : ListFolder("/proc")) {
    if (process.name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string environment, command;
    if (!ReadFileBytes("/proc/" + process.name + "/environ", environment) ||
        !ReadFileBytes("/proc/" + process.name + "/cmdline", command)) {
      continue;
    }
    const std::string program = command.substr(0, command.find('\0'));
    const std::string base = program.substr(program.rfind('/') + 1);
    if (base.rfind("wineserver", 0) == 0 && (nul + environment).find(entry) != std::string::npos) {
      return std::atoi(process.name.c_str());
    }
  }
  return 0;
}

/// True when the process has a descriptor open on `path`.
bool HoldsOpen(int pid, const std::string& path) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const FolderEntry& fd : ListFolder(fds)) {
    std::error_code ec;
    if (std::filesystem::read_symlink(fds + "/" + fd.name, ec).string() == path) return true;
  }
  return false;
}

/// The keeper of the prefix's server: for a session, the first ancestor of its server that is the helper's own
/// program (forked, not started); for unconfined runs, the process that holds both the prefix's keeper lock and its
/// in-use lock (the server is not its child; its sweeper holds only the keeper lock). 0 when none is found.
int KeeperOf(int server, const std::string& prefix, bool unconfined) {
  if (unconfined) {
    for (const FolderEntry& process : ListFolder("/proc")) {
      if (process.name.find_first_not_of("0123456789") != std::string::npos) continue;
      const int pid = std::atoi(process.name.c_str());
      if (HoldsOpen(pid, prefix + ".keeper") && HoldsOpen(pid, prefix + ".in-use")) return pid;
    }
    return 0;
  }
  int keeper = 0;
  for (int at = ParentOf(server); at > 1; at = ParentOf(at)) {
    std::string command;
    ReadFileBytes("/proc/" + std::to_string(at) + "/cmdline", command);
    keeper = at;
    if (command.rfind(Probe(), 0) == 0) break;
  }
  return keeper;
}

// Killing a root's Wine server or the keeper that watches it, while a program runs, ends the program with a failure
// and every Wine process of the root at once (a confined session's system processes, or those of the unconfined
// prefix), and the next run starts a server of its own with a keeper; with a short idle time, nothing of the root is
// left a few seconds after that run.
TEST(ProbeRunExeTest, KillingTheWineServerOrItsKeeperEndsTheSessionAndTheNextRunStartsAnother) {
  if (!CanBuildAndRunMinGW()) GTEST_SKIP() << "MinGW or Wine is missing: run scripts/setup.sh";
  struct Case {
    const char* name;
    bool unconfined;
    bool killKeeper;
  };
  const Case cases[] = {{"confined, the server killed", false, false},
                        {"confined, the keeper killed", false, true},
                        {"unconfined, the server killed", true, false},
                        {"unconfined, the keeper killed", true, true}};
  for (const Case& c : cases) {
    const char* name = c.name;
    TempFolder root;
    ASSERT_EQ(Build(root, "sleeper", kSleeper), "");
    std::vector<std::string> environment = WithAppRoot(root.path());
    environment.push_back("VELMARIS_WINE_SERVER_IDLE_SECONDS=1");
    if (c.unconfined) environment.push_back("VELMARIS_RUN_UNCONFINED=1");
    const std::string prefix = ExeRunnerArchPrefix(root.File("Build/WinePrefix"), ExeArch::Win64);
    ChildProcess run;
    ASSERT_NO_FATAL_FAILURE(StartLongSleeper(run, root, environment));
    std::string out;
    std::string err;
    int server = 0;
    int target = 0;
    const DrainResult drained = run.Drain(
        180000, 100,
        [&] {
          if (server != 0 || out.find("start") == std::string::npos) return;
          const int found = ServerOf(prefix, c.unconfined);
          target = c.killKeeper && found > 0 ? KeeperOf(found, prefix, c.unconfined) : found;
          if (target <= 0) return;  // looked for again at the next tick
          server = found;
          ::kill(target, SIGKILL);
        },
        false, {[&out](std::string_view bytes) { out += bytes; }, [&err](std::string_view bytes) { err += bytes; }});
    ASSERT_GT(server, 0) << name;
    ASSERT_GT(target, 0) << name;
    EXPECT_EQ(drained.end, DrainEnd::Exited) << name;
    EXPECT_NE(drained.exitCode, 0) << name;
    // Judged by the end of its session, never by the exit code the end of its session gave it.
    EXPECT_NE(err.find(std::string(kWineServerEndedFailure) + "\n"), std::string::npos) << name << ": " << err;
    EXPECT_TRUE(WaitUntil(5, [&] { return ProcessesOf(prefix).empty(); }))
        << name << ": left " << ProcessesOf(prefix).size() << " processes";

    ChildProcess next;
    std::string error;
    ASSERT_TRUE(next.Start({Probe(), "run-exe", root.File("sleeper.exe"), "10"}, root.path(), error, &environment))
        << error;
    next.CloseStdin();
    const DrainResult again = next.Drain(180000, 0, {});
    EXPECT_EQ(again.exitCode, 7) << name << ": " << again.err;
    EXPECT_EQ(again.out, "start\r\nend\r\n") << name;
    EXPECT_TRUE(WaitUntil(5, [&] { return ProcessesOf(prefix).empty(); }))
        << name << ": left " << ProcessesOf(prefix).size() << " processes after the next run";
  }
}

// A program named by a path relative to the helper's folder runs, confined or not.
TEST(ProbeRunExeTest, AProgramNamedByARelativePathRunsConfinedOrNot) {
  if (!CanBuildAndRunMinGW()) GTEST_SKIP() << "MinGW or Wine is missing: run scripts/setup.sh";
  TempFolder root;
  ASSERT_EQ(Build(root, "printer", kPrinter), "");
  for (const bool unconfined : {false, true}) {
    SCOPED_TRACE(unconfined ? "unconfined" : "confined");
    std::vector<std::string> environment = WithAppRoot(root.path());
    if (unconfined) environment.push_back("VELMARIS_RUN_UNCONFINED=1");
    ChildProcess run;
    std::string error;
    ASSERT_TRUE(run.Start({Probe(), "run-exe", "printer.exe", "2"}, root.path(), error, &environment)) << error;
    run.CloseStdin();
    const DrainResult drained = run.Drain(180000, 100, {});
    EXPECT_EQ(drained.exitCode, 0) << drained.err;
    EXPECT_EQ(drained.out, "line 0\r\nline 1\r\n") << drained.err;
  }
  EndExeRunnerServers(root.File("Build/WinePrefix"));
}

/// The process of a program the runner of `root` runs as `name` (from its copy under Build/WinePrefix); 0 when none
/// runs.
int ProgramProcess(const TempFolder& root, const std::string& name) {
  const std::string start = root.File("Build/WinePrefix") + "/";
  for (const FolderEntry& entry : ListFolder("/proc")) {
    if (entry.name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string command;
    if (!ReadFileBytes("/proc/" + entry.name + "/cmdline", command)) continue;
    const std::string program = command.substr(0, command.find('\0'));
    if (program.rfind(start, 0) == 0 && program.ends_with("/" + name)) return std::stoi(entry.name);
  }
  return 0;
}

// Output beyond its bound is cut, and the run says so on its error output, where velmaris's findings go.
TEST(ProbeRunExeTest, OutputCutAtItsBoundIsSaidToBe) {
  if (!CanBuildAndRunMinGW()) GTEST_SKIP() << "MinGW or Wine is missing: run scripts/setup.sh";
  TempFolder root;
  ASSERT_EQ(Build(root, "printer", kPrinter), "");
  const std::vector<std::string> environment = WithAppRoot(root.path());
  ChildProcess run;
  std::string error;
  ASSERT_TRUE(run.Start({Probe(), "run-exe", root.File("printer.exe"), "2000000"}, root.path(), error, &environment))
      << error;
  run.CloseStdin();
  const DrainResult drained = run.Drain(300000, 100, {});
  EXPECT_EQ(drained.exitCode, 0) << drained.err;
  EXPECT_NE(drained.out.find(" bytes of output cut here ...]"), std::string::npos);
  EXPECT_EQ(drained.err.rfind("The program's standard output was cut at its bound of 16 MB: ", 0), 0u) << drained.err;
  EXPECT_TRUE(drained.err.ends_with(" bytes were left out.\n")) << drained.err;
  EndExeRunnerServers(root.File("Build/WinePrefix"));
}

// A program that a signal ends is said to be, on the helper's last line, with the signal's number and name.
TEST(ProbeRunExeTest, AProgramEndedByASignalIsSaidToBe) {
  if (!CanBuildAndRunMinGW()) GTEST_SKIP() << "MinGW or Wine is missing: run scripts/setup.sh";
  TempFolder root;
  ASSERT_EQ(Build(root, "sleeper", kSleeper), "");
  const std::vector<std::string> environment = WithAppRoot(root.path());
  ChildProcess run;
  ASSERT_NO_FATAL_FAILURE(StartLongSleeper(run, root, environment));
  int program = 0;
  ASSERT_TRUE(WaitUntil(180, [&] { return (program = ProgramProcess(root, "sleeper.exe")) > 0; }));
  ASSERT_EQ(::kill(program, SIGKILL), 0);
  const DrainResult drained = run.Drain(120000, 100, {});
  EXPECT_EQ(drained.exitCode, 128 + SIGKILL);
  EXPECT_TRUE(drained.err.ends_with("The program was ended by signal 9 (SIGKILL).\n")) << drained.err;
  EndExeRunnerServers(root.File("Build/WinePrefix"));
}

TEST(ProbeRunExeTest, WhatTheProgramPrintedBeforeTheHelperWasEndedReachesTheCaller) {
  if (!CanBuildAndRunMinGW()) GTEST_SKIP() << "MinGW or Wine is missing: run scripts/setup.sh";
  TempFolder root;
  ASSERT_EQ(Build(root, "sleeper", kSleeper), "");
  const std::vector<std::string> environment = WithAppRoot(root.path());
  ChildProcess run;
  ASSERT_NO_FATAL_FAILURE(StartLongSleeper(run, root, environment));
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

// A test command that runs a program through the helper: where the helper's copy of the Wine prefix meets a full
// disk, the run that started the command has that disk and path noted (and stops naming it) instead of taking the
// command's failure for the program's; a program that prints the same text itself has no disk noted.
TEST(ProbeRunExeTest, AFullDiskTheHelperMetIsNotedByTheRunButTheSameTextPrintedByTheProgramIsNot) {
  if (!CanBuildAndRunMinGW()) GTEST_SKIP() << "MinGW or Wine is missing: run scripts/setup.sh";
  constexpr const char* kPrintsFullDisk =
      "#include <stdio.h>\n"
      "int main(void) { fputs(\"The disk is full: no room on the file system mounted at / (0 bytes free now) to "
      "write /x.\\n\", stderr); return 1; }\n";
  struct Case {
    const char* name;
    int diskKilobytes;  // the size of the disk of the runner's folder (Build); 0: the test folder's disk
    const char* source;
  };
  const Case cases[] = {{"the prefix copy meets a full disk", 4096, kSleeper},
                        {"the program prints the full-disk text", 0, kPrintsFullDisk}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder root;
    ASSERT_EQ(Build(root, "program", c.source), "");
    const std::string build = root.File("Build");
    std::filesystem::create_directories(build);
    std::optional<SmallDisk> disk;
    if (c.diskKilobytes > 0) {
      disk.emplace(build, c.diskKilobytes);
      if (!disk->mounted()) {
        std::cout << "[ skipped ] " << c.name << ": " << disk->why() << "\n";
        continue;
      }
    }
    ForgetNoRoomWrites();
    int exitCode = 0;
    std::string error;
    const bool passed = RunCommandCapture(
        root.path(),
        "env VELMARIS_APP_ROOT=" + ShellQuote(root.path()) + " " + ShellQuote(Probe()) + " run-exe " +
            ShellQuote(root.File("program.exe")) + " 10",
        root.File("out.txt"), root.File("err.txt"), root.File("code.txt"), exitCode, error, 600000);
    EXPECT_FALSE(passed);
    const std::optional<NoRoomWrite> noted = FirstNoRoomWrite();
    if (c.diskKilobytes == 0) {
      EXPECT_FALSE(noted.has_value()) << noted->path;
      EXPECT_NE(root.Read("err.txt").find("The disk is full"), std::string::npos) << "the program ran";
      EndExeRunnerServers(root.File("Build/WinePrefix"));
      continue;
    }
    ASSERT_TRUE(noted.has_value()) << root.Read("err.txt");
    EXPECT_EQ(noted->path.rfind(build + "/", 0), 0u) << noted->path;
    EXPECT_EQ(NoRoomText(*noted).rfind("The disk is full: no room on the file system mounted at " + build + " (", 0),
              0u)
        << NoRoomText(*noted);
  }
  ForgetNoRoomWrites();
}

}  // namespace
}  // namespace velmaris
