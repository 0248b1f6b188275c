// The ends of command-line runs through the real executable: SIGTERM and SIGINT stop a run with its stop recorded
// and a last line (a second signal ends it at once), and what a run leaves alone while another run holds the
// project or the run id: a status action writes nothing into the project, a refused run nothing into the holder's
// run folder, and a stub id the registry does not hold is a bad argument.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/cli_parser.h"
#include "foundation/cli_run_records.h"
#include "platform/file_lock.h"
#include "platform/confinement/exe_runner.h"
#include "platform/files.h"
#include "support/action_run_sandbox.h"
#include "support/foreign_run_lock.h"
#include "support/loopback_http_server.h"
#include "support/mingw_program.h"
#include "support/scripted_model.h"
#include "support/velmaris_process.h"
#include "support/wine_programs.h"

namespace velmaris {
namespace {

namespace fs = std::filesystem;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

/// Every file below `folder` with its bytes and its modification time (a file written again with the same bytes
/// counts as written).
std::map<std::string, std::string> FilesBelow(const std::string& folder) {
  std::map<std::string, std::string> files;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (!it->is_regular_file(error)) continue;
    std::string bytes;
    ReadFileBytes(it->path().string(), bytes);
    const auto written = fs::last_write_time(it->path(), error).time_since_epoch().count();
    files[fs::relative(it->path(), folder).string()] = std::to_string(written) + "\n" + bytes;
  }
  return files;
}

/// The state letter and parent process id of process `pid`, from /proc/<pid>/stat ("" and "0" when unreadable).
struct ProcessStat {
  std::string state;
  std::string parent = "0";
};
ProcessStat StatOf(const std::string& pid) {
  std::string stat;
  ReadFileBytes("/proc/" + pid + "/stat", stat);
  ProcessStat found;
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return found;
  std::istringstream fields(stat.substr(close + 1));
  fields >> found.state >> found.parent;
  return found;
}

/// The child of this test running the executable at `path` (0 when none runs). Only its own child: the other tests
/// of the suite run the same executable meanwhile, and a signal meant for this one must never reach theirs.
int ProcessOf(const std::string& path) {
  for (const FolderEntry& entry : ListFolder("/proc")) {
    if (entry.name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code error;
    if (fs::read_symlink("/proc/" + entry.name + "/exe", error).string() != path) continue;
    if (StatOf(entry.name).parent == std::to_string(::getpid())) return std::stoi(entry.name);
  }
  return 0;
}

/// A `--until` that holds its project and its run folder for as long as the test wants: its definition refinement
/// waits on a model endpoint that answers (with a failure) only once the test lets it.
class HeldUntil {
 public:
  HeldUntil(ActionRunProject& project, const std::string& run_id) {
    endpoint_.SetHandler([this](const testing_support::RecordedRequest&) {
      std::unique_lock<std::mutex> lock(mutex_);
      released_signal_.wait_for(lock, std::chrono::minutes(5), [this] { return released_; });
      return testing_support::ScriptedResponse::Text(500, "no model here");
    });
    project.sandbox().Write("Config/Velmaris-App.cfg",
                            "[StageRouting]\r\nDefinition=LMSTUDIO\r\nInspector=LMSTUDIO\r\n[Provider.LMSTUDIO]\r\n"
                            "Enabled=1\r\nPathOrUrl=" + endpoint_.Url("/v1") + "\r\nModelName=" +
                                testing_support::ScriptedModelEndpoint::ModelId() + "\r\n");
    running_ = std::thread([this, &project, run_id] {
      result_ = project.sandbox().Run(
          {"--until", "definition:approved", "--project-folder", project.Workspace(), "--run-id", run_id}, 600000);
      ended_ = true;
    });
    // The run asks the endpoint only from inside its loop, after it took the project's run lock.
    while (!ended_ && endpoint_.RequestCount() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!ended_) pid_ = ProcessOf(project.sandbox().executable());
  }
  ~HeldUntil() { Finish(); }
  HeldUntil(const HeldUntil&) = delete;
  HeldUntil& operator=(const HeldUntil&) = delete;

  /// The run's process while it waits on the endpoint; 0 when it never got there.
  int pid() const { return pid_; }
  /// Lets the endpoint answer and waits for the run's end.
  const VelmarisRun& Finish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      released_ = true;
    }
    released_signal_.notify_all();
    if (running_.joinable()) running_.join();
    return result_;
  }
  /// Waits for the run's end without letting the endpoint answer (a run stopped by a signal).
  const VelmarisRun& Wait() {
    if (running_.joinable()) running_.join();
    return result_;
  }

 private:
  testing_support::LoopbackHttpServer endpoint_;
  std::mutex mutex_;
  std::condition_variable released_signal_;
  bool released_ = false;
  std::atomic<bool> ended_ = false;
  std::thread running_;
  VelmarisRun result_;
  int pid_ = 0;
};

/// True when process `pid` has `path` open.
bool HasOpen(int pid, const std::string& path) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const FolderEntry& entry : ListFolder(fds)) {
    std::error_code error;
    if (fs::read_symlink(fds + "/" + entry.name, error).string() == path) return true;
  }
  return false;
}

// A signal during the start-up, before the run has records of its own to keep the stop in (here while it waits for
// the lock of its experts' library, which the test holds), ends it with the same STOPPED last line as later, naming
// no step report.
TEST(CliStop, ASignalDuringTheStartUpEndsWithTheStoppedLine) {
  VelmarisSandbox sandbox;
  sandbox.Run({"--run", "todos:status"});  // a first start makes the libraries and their locks
  std::string lock_path;
  std::error_code error;
  for (fs::recursive_directory_iterator it(sandbox.File("Config"), error), end; !error && it != end;
       it.increment(error)) {
    if (it->path().filename() == "Experts-Library.cfg.lock") lock_path = it->path().string();
  }
  ASSERT_FALSE(lock_path.empty()) << "no lock of the experts' library";
  VelmarisRun run;
  {
    const FileLock held(lock_path);
    std::thread running([&] { run = sandbox.Run({"--run", "todos:status"}, 120000); });
    int pid = 0;
    for (int i = 0; i < 1200 && (pid == 0 || !HasOpen(pid, lock_path)); ++i) {
      pid = ProcessOf(sandbox.executable());
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(pid > 0 && HasOpen(pid, lock_path)) << "the run never waited for the lock";
    if (pid > 0) ::kill(pid, SIGTERM);
    running.join();
  }
  EXPECT_EQ(run.exit_code, 128 + SIGTERM) << run.err;
  EXPECT_EQ(LastLine(run.err), CliStoppedLine(SIGTERM, "")) << run.err;
}

// A SIGTERM that comes before the process ran any code of its own (sent while the process that started it held the
// signal back, so that it is pending at its first instruction) ends the run with the same STOPPED line, never by
// the signal's default action nor not at all.
TEST(CliStop, ASigtermFromTheFirstInstructionOnEndsWithTheStoppedLine) {
  if (::access("/usr/bin/perl", X_OK) != 0) GTEST_SKIP() << "/usr/bin/perl is missing";
  VelmarisSandbox sandbox;
  sandbox.SetLauncher({"/usr/bin/perl", "-e",
                       "use POSIX; sigprocmask(SIG_BLOCK, POSIX::SigSet->new(SIGTERM)); kill 'TERM', $$;"
                       " exec {$ARGV[0]} @ARGV or exit 127;"});
  const VelmarisRun run = sandbox.Run({"--run", "todos:status"}, 120000);
  EXPECT_EQ(run.exit_code, 128 + SIGTERM) << run.err;
  EXPECT_EQ(LastLine(run.err), CliStoppedLine(SIGTERM, "")) << run.err;
}

// SIGTERM (a window's Stop, kill) and SIGINT (Ctrl+C) of a run that waits on its model: the run ends at once with
// the stop as its last step report and manifest entry, the last line says so, and the project is free for the next
// run. A second signal while the stop is still under way ends the process at once, without a last line.
TEST(CliStop, ASignalStopsTheRunWithItsStopRecordedAndALastLine) {
  const struct {
    const char* name;
    std::vector<int> signals;
    bool stop_held;  // the test holds the run folder's step lock, so the stop cannot finish before the next signal
    int exit_code;  // 0: ended at once by whichever of the two signals came second (128 + that signal)
    const char* signal_name;  // empty: ended at once by the second signal
  } cases[] = {
      {"SIGTERM", {SIGTERM}, false, 143, "SIGTERM"},
      {"SIGINT", {SIGINT}, false, 130, "SIGINT"},
      {"a second signal during the stop", {SIGINT, SIGTERM}, true, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ActionRunProject project("Demo");
    ASSERT_EQ(project.Action("project:create", {"--test-project", "Demo"}).code, 0);
    ASSERT_EQ(project.Action("definition:seed", {"--input-text", "The first brief."}).code, 0);
    const std::string run_folder = project.sandbox().File("Build/Tests/CliRuns/stopped_run");
    HeldUntil until(project, "stopped_run");
    ASSERT_GT(until.pid(), 0) << "the run never asked its model";
    {
      std::unique_ptr<FileLock> steps;
      if (c.stop_held) steps = std::make_unique<FileLock>(run_folder + "/.step.lock");
      for (const int signal : c.signals) ASSERT_EQ(::kill(until.pid(), signal), 0);
      until.Wait();
    }
    const VelmarisRun& run = until.Wait();
    if (c.exit_code != 0) {
      EXPECT_EQ(run.exit_code, c.exit_code);
    } else {
      EXPECT_TRUE(run.exit_code == 128 + SIGINT || run.exit_code == 128 + SIGTERM) << run.exit_code;
    }
    const std::string manifest = project.sandbox().Read("Build/Tests/CliRuns/stopped_run/run_manifest.cfg");
    std::string stop_report;
    for (const FolderEntry& entry : ListFolder(run_folder)) {
      if (entry.name.ends_with("_workflow_stop.md")) stop_report = run_folder + "/" + entry.name;
    }
    if (std::string(c.signal_name).empty()) {
      EXPECT_FALSE(Contains(run.err, "velmaris: STOPPED")) << run.err;
      EXPECT_EQ(stop_report, "");
    } else {
      const std::string last = LastLine(run.err);
      EXPECT_EQ(last, CliStoppedLine(c.exit_code - 128, stop_report)) << run.err;
      EXPECT_TRUE(last.starts_with("velmaris: STOPPED, exit code " + std::to_string(c.exit_code) + ", step report: "))
          << last;
      EXPECT_TRUE(last.ends_with("_workflow_stop.md, stopped by " + std::string(c.signal_name))) << last;
      std::string report;
      ReadFileBytes(stop_report, report);
      EXPECT_TRUE(Contains(report, "## Status\r\nStopped by " + std::string(c.signal_name) + ".")) << report;
      EXPECT_TRUE(Contains(report, "- ExitCode: " + std::to_string(c.exit_code))) << report;
      EXPECT_TRUE(Contains(manifest, "\r\nLastItem=workflow:stop\r\n")) << manifest;
      EXPECT_TRUE(Contains(manifest, "\r\nLastExitCode=" + std::to_string(c.exit_code) + "\r\n")) << manifest;
      EXPECT_TRUE(Contains(manifest, "\r\nWorkflowState=Blocked\r\n")) << manifest;
      EXPECT_TRUE(Contains(manifest, "\r\nProjectFolder=" + project.Workspace() + "\r\n")) << manifest;
    }
    // The stopped run holds nothing: the next run writes the project.
    EXPECT_EQ(project.Action("definition:seed", {"--input-text", "The second brief."}).code, 0);
  }
}


/// The processes working in `folder` or below it (their current folder), but this one.
std::vector<std::string> ProcessesWorkingIn(const std::string& folder) {
  std::vector<std::string> found;
  for (const FolderEntry& entry : ListFolder("/proc")) {
    if (entry.name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (std::stoi(entry.name) == ::getpid()) continue;
    std::error_code error;
    const std::string cwd = fs::read_symlink("/proc/" + entry.name + "/cwd", error).string();
    if (error || (cwd != folder && !cwd.starts_with(folder + "/"))) continue;
    std::string command, parent;
    ReadFileBytes("/proc/" + entry.name + "/cmdline", command);
    std::replace(command.begin(), command.end(), '\0', ' ');
    // Its state and parent ("S 1234"), and the parent's command, say why it is still there.
    const ProcessStat stat = StatOf(entry.name);
    const std::string& state = stat.state;
    const std::string& ppid = stat.parent;
    ReadFileBytes("/proc/" + ppid + "/cmdline", parent);
    std::replace(parent.begin(), parent.end(), '\0', ' ');
    found.push_back(entry.name + " (" + state + ", parent " + ppid + ": " + parent.substr(0, 120) + ") in " + cwd +
                    ": " + command);
  }
  return found;
}

template <typename Check>
bool WaitUntil(int seconds, Check done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

// The README's offline run stopped with SIGTERM once its Wine session runs: the last line says so, and neither the
// session's processes nor any child of the run outlive it (the session is not left for its idle time).
TEST(CliStop, SigtermOfTheReadmeRunEndsItsWineSessionAndChildren) {
  if (!CanBuildAndRunMinGW()) GTEST_SKIP() << "MinGW or Wine is missing: run scripts/setup.sh";
  const fs::path manifest = fs::path(RepositoryRoot()) / "fixtures" / "offline" / "TargetScope.manifest.cfg";
  if (!fs::exists(manifest)) GTEST_SKIP() << "the offline target fixture " << manifest << " is missing";
  VelmarisSandbox sandbox;
  fs::create_directories(fs::path(sandbox.folder()) / "fixtures");
  fs::copy(manifest.parent_path(), fs::path(sandbox.folder()) / "fixtures" / "offline", fs::copy_options::recursive);
  // The Wine processes of the root, of either prefix (the fixture's programs are 32-bit).
  const auto wineProcesses = [&] {
    std::vector<std::string> found;
    for (const ExeArch arch : {ExeArch::Win32, ExeArch::Win64}) {
      for (std::string& process : ProcessesOf(ExeRunnerArchPrefix(sandbox.File("Build/WinePrefix"), arch))) {
        found.push_back(std::move(process));
      }
    }
    return found;
  };
  VelmarisRun run;
  std::atomic<bool> ended = false;
  std::thread running([&] {
    run = sandbox.Run({"--run", "acceptance:a2z", "--target-spec", "fixtures/offline/TargetScope.manifest.cfg",
                       "--use-test-providers", "--run-id", "readme_stopped"},
                      900000);
    ended = true;
  });
  const bool session = WaitUntil(600, [&] { return ended || !wineProcesses().empty(); });
  const int pid = ended ? 0 : ProcessOf(sandbox.executable());
  if (pid > 0) ::kill(pid, SIGTERM);
  running.join();
  ASSERT_TRUE(session && pid > 0) << "the run ended before its Wine session ran: " << run.err;
  EXPECT_EQ(run.exit_code, 143);
  EXPECT_TRUE(LastLine(run.err).starts_with("velmaris: STOPPED, exit code 143, step report: ")) << run.err;
  EXPECT_TRUE(LastLine(run.err).ends_with("_workflow_stop.md, stopped by SIGTERM")) << run.err;
  EXPECT_TRUE(WaitUntil(60, [&] { return wineProcesses().empty(); }))
      << "left: " << wineProcesses().size() << " processes of the Wine session";
  EXPECT_TRUE(WaitUntil(60, [&] { return ProcessesWorkingIn(sandbox.folder()).empty(); }))
      << "left, working in the application root: " << testing::PrintToString(ProcessesWorkingIn(sandbox.folder()));
}

// While another run holds the project, every status action reads it and writes nothing into it (the todo status
// shows the completion workspace as it stands instead of bringing it up to date).
TEST(CliStop, StatusActionsWriteNothingIntoAProjectAnotherRunHolds) {
  ActionRunProject project("Demo");
  ASSERT_EQ(project.Action("project:create", {"--test-project", "Demo"}).code, 0);
  ASSERT_EQ(project.Action("definition:seed", {"--input-text", "A brief."}).code, 0);
  ForeignRunLock other(project.Workspace(), "other_run");
  ASSERT_TRUE(other.held());
  const std::map<std::string, std::string> before = FilesBelow(project.Workspace());
  for (const char* action : {"project:status", "definition:status", "structure:status", "codecontext:status",
                             "graph:status", "stubs:status", "todos:status"}) {
    SCOPED_TRACE(action);
    const RunStep step = project.Action(action);
    EXPECT_EQ(step.code, 0) << step.status;
    const std::map<std::string, std::string> after = FilesBelow(project.Workspace());
    for (const auto& [name, bytes] : after) {
      const auto found = before.find(name);
      EXPECT_TRUE(found != before.end() && found->second == bytes) << "written: " << name;
    }
    for (const auto& [name, bytes] : before) EXPECT_TRUE(after.count(name) == 1) << "removed: " << name;
  }
  const RunStep todos = project.Action("todos:status");
  EXPECT_TRUE(Contains(todos.status, "A run is already going on for this project (run other_run")) << todos.status;
}

// A run given the id of a run that is going on is refused before it writes anything: the holder's run folder (its
// manifest, its step reports, its terminal words) stays as that run left it, and the last line names no step report
// but the reason.
// A stub id the registry does not hold is a bad argument, not a failed round.
TEST(CliStop, RefusedRunsAndUnknownStubIdsLeaveOtherRunsAlone) {
  ActionRunProject project("Demo");
  ASSERT_EQ(project.Action("project:create", {"--test-project", "Demo"}).code, 0);
  ASSERT_EQ(project.Action("definition:seed", {"--input-text", "A brief."}).code, 0);
  {
    HeldUntil until(project, "held_run");
    ASSERT_GT(until.pid(), 0) << "the run never asked its model";
    const std::string run_folder = project.sandbox().File("Build/Tests/CliRuns/held_run");
    const std::map<std::string, std::string> before = FilesBelow(run_folder);
    const std::vector<std::vector<std::string>> refused = {
        {"--run", "acceptance:a2z", "--use-test-providers", "--test-project", "Demo"},
        {"--run", "definition:seed", "--input-text", "Another brief.", "--project-folder", project.Workspace()},
        {"--run", "todos:status", "--project-folder", project.Workspace()},
        {"--until", "definition:approved", "--project-folder", project.Workspace()},
    };
    for (std::vector<std::string> arguments : refused) {
      SCOPED_TRACE(arguments[1]);
      arguments.insert(arguments.end(), {"--run-id", "held_run"});
      const VelmarisRun run = project.sandbox().Run(arguments);
      EXPECT_EQ(run.exit_code, 3);
      EXPECT_EQ(LastLine(run.err), CliTerminalLine(3, "", RunIdInUseText("held_run"))) << run.err;
      EXPECT_TRUE(FilesBelow(run_folder) == before) << "the holder's run folder changed";
    }
    EXPECT_NE(until.Finish().exit_code, 0);  // its model never answered
  }
  const RunStep unknown = project.Action("stubs:force-one", {"--stub-id", "S999999"});
  EXPECT_EQ(unknown.code, 2);
  EXPECT_TRUE(Contains(unknown.status, "--stub-id S999999 names no stub of the stub registry")) << unknown.status;
  EXPECT_TRUE(unknown.last_line.ends_with(", " + unknown.status)) << unknown.last_line;
}

}  // namespace
}  // namespace velmaris
