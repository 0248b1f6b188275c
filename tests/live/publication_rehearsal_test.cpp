// Publication under a kill and under repeated runs: the acceptance run is killed the moment its publication starts
// assembling the result, a resume publishes, and more `--until` runs on the finished project publish nothing more.
// What must hold whatever the moment of the kill: one whole Completed_Result_001, never a torn or a second one.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "live_root.h"

namespace velmaris {
namespace {

using namespace live;

/// Kills the run's process group as soon as a staging folder of a completed result appears in the visible project
/// folder (inotify sees the folder made, so the kill lands while the result is being written).
class KillAtPublication {
 public:
  explicit KillAtPublication(const LiveRoot& live) : live_(live), thread_([this] { Watch(); }) {}
  ~KillAtPublication() { Stop(); }
  KillAtPublication(const KillAtPublication&) = delete;
  KillAtPublication& operator=(const KillAtPublication&) = delete;

  void SetPid(int pid) { pid_ = pid; }
  void Stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }
  bool Killed() const { return killed_; }
  /// True when, at the kill, no numbered result folder existed yet: the kill hit the publication half-way.
  bool KilledBeforeTheRename() const { return beforeRename_; }

 private:
  void Watch() {
    fs::path visible;
    while (!done_ && visible.empty()) {
      const fs::path workspace = Workspace(live_);
      if (!workspace.empty()) visible = workspace.parent_path();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (visible.empty()) return;
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return;
    if (inotify_add_watch(fd, visible.c_str(), IN_CREATE) >= 0) {
      while (!done_ && !killed_) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0) continue;
        alignas(inotify_event) char buffer[4096];
        const ssize_t length = read(fd, buffer, sizeof buffer);
        for (ssize_t at = 0; at < length && !killed_;) {
          const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
          const std::string name = event->len > 0 ? event->name : "";
          if (name.rfind(".Completed_Result_", 0) == 0 && pid_ > 0) {
            kill(-pid_, SIGKILL);
            killed_ = true;
            beforeRename_ = CompletedResults(visible / ".Velmaris").empty();
          }
          at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
      }
    }
    close(fd);
  }

  const LiveRoot& live_;
  std::atomic<int> pid_{-1};
  std::atomic<bool> done_{false};
  std::atomic<bool> killed_{false};
  std::atomic<bool> beforeRename_{false};
  std::thread thread_;
};

/// The lines a run wrote on standard error, without their line ends.
std::vector<std::string> TerminalLines(const std::string& err) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : err) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (c != '\r') {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

/// Every staging folder of a completed result left in the visible folder.
std::vector<fs::path> StagingFolders(const fs::path& visible) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(visible)) {
    if (entry.path().filename().string().rfind(".Completed_Result_", 0) == 0) found.push_back(entry.path());
  }
  return found;
}

void ExpectWholeResult(const fs::path& result) {
  for (const char* file : {"Source/main.c", "Build/main64.exe", "final_verification.txt", "README.txt"}) {
    EXPECT_TRUE(fs::exists(result / file)) << result / file;
  }
  EXPECT_TRUE(Contains(Slurp(result / "final_verification.txt"), "Published C result verification passed."));
}

TEST(LiveRehearsal, AKillDuringPublicationAResumeAndRepeatedUntilsLeaveOneWholeResult) {
  LiveRoot live;
  KillAtPublication killer(live);
  const VelmarisRun killed =
      live.Velmaris({"--run", "acceptance:a2z", "--primary-language", "MinGW64", "--max-iterations", "100",
                     "--run-id", "publish_kill"},
                    600000, [&killer](int pid) { killer.SetPid(pid); });
  killer.Stop();
  const fs::path workspace = Workspace(live);
  ASSERT_FALSE(workspace.empty());
  const fs::path visible = workspace.parent_path();
  ASSERT_TRUE(killer.Killed()) << "the run ended before it published: exit " << killed.exit_code << "\n"
                               << live.StepReports("publish_kill").substr(0, 4000);
  EXPECT_EQ(killed.exit_code, 128 + SIGKILL);
  std::cout << "[ kill ] the kill landed " << (killer.KilledBeforeTheRename() ? "before" : "after")
            << " the result was renamed into place\n";
  // Whatever the moment: no numbered folder that is not whole.
  for (const fs::path& result : CompletedResults(workspace)) ExpectWholeResult(result);

  // The resume publishes the one result, and replaces what the killed publication left.
  const std::vector<std::string> until = {"--until", "workflow:project-completed", "--project-folder",
                                          visible.string(), "--max-iterations", "20", "--run-id"};
  std::vector<std::string> resume = until;
  resume.push_back("publish_resume");
  const VelmarisRun resumed = live.Velmaris(resume);
  EXPECT_EQ(resumed.exit_code, 0) << resumed.err << live.StepReports("publish_resume").substr(0, 4000);
  std::vector<fs::path> results = CompletedResults(workspace);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].filename(), "Completed_Result_001");
  ExpectWholeResult(results[0]);
  EXPECT_TRUE(StagingFolders(visible).empty());

  // More runs on the finished project publish nothing more, and say so.
  for (const char* runId : {"publish_again_1", "publish_again_2"}) {
    std::vector<std::string> again = until;
    again.push_back(runId);
    const VelmarisRun repeated = live.Velmaris(again);
    EXPECT_EQ(repeated.exit_code, 0) << repeated.err;
    const std::string manifest = Slurp(live.RunFolder(runId) / "run_manifest.cfg");
    EXPECT_TRUE(Contains(manifest, "Completed result already published to " + results[0].string()))
        << manifest << repeated.err;
    // The terminal says so on a line of its own just before the last one.
    const std::vector<std::string> lines = TerminalLines(repeated.err);
    ASSERT_GE(lines.size(), 2u) << repeated.err;
    EXPECT_EQ(lines[lines.size() - 2], "velmaris: Completed result already published to " + results[0].string() +
                                           "; the project has not changed since.")
        << repeated.err;
    EXPECT_EQ(lines.back().rfind("velmaris: OK, exit code 0, step report: ", 0), 0u) << repeated.err;
  }
  EXPECT_EQ(CompletedResults(workspace).size(), 1u);
  const VelmarisRun selfTest = RunPublished(live, results[0] / "Build" / "main64.exe", "--self-test");
  EXPECT_EQ(selfTest.exit_code, 0) << selfTest.out << selfTest.err;
  EXPECT_TRUE(Contains(selfTest.out, "Hello from Velmaris")) << selfTest.out;
}

}  // namespace
}  // namespace velmaris
