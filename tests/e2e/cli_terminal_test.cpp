// What the terminal says, through the real executable: the usage and argument messages, the reason of every refusal
// before or outside the supervised loop on the last line, the project's run lock for every run that writes the
// project (held by another run, or a path that is no regular file), and a full disk named as what it is.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/action_runner.h"
#include "app/cli_parser.h"
#include "app/cli_usage.h"
#include "foundation/text_helpers.h"
#include "foundation/text_files.h"
#include "platform/files.h"
#include "platform/path_kind_words.h"
#include "support/action_run_sandbox.h"
#include "support/foreign_run_lock.h"
#include "support/loopback_http_server.h"
#include "support/scripted_model.h"
#include "support/velmaris_process.h"

namespace velmaris {
namespace {

namespace fs = std::filesystem;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

constexpr const char* kHelpHint = "velmaris --help lists the commands.";

TEST(CliTerminal, UsageAndArgumentMessages) {
  struct Case {
    std::vector<std::string> arguments;
    int exit_code;
    std::string out;     // standard output, whole
    std::string reason;  // the line before the status line ("" for none)
  };
  const std::string stub_actions = CliStageActionsText("stubs");
  ASSERT_TRUE(Contains(stub_actions, "force-one")) << stub_actions;
  const std::vector<Case> cases = {
      {{"--bogus"}, 2, "", std::string("Unknown command-line argument: --bogus. ") + kHelpHint},
      {{"-x"}, 2, "", std::string("Unknown command-line argument: -x. ") + kHelpHint},
      {{"--h"}, 2, "", std::string("Unknown command-line argument: --h. ") + kHelpHint},
      {{"-h"}, 0, CliTerminalHelpText(), ""},
      {{"--help"}, 0, CliTerminalHelpText(), ""},
      {{"--version"}, 0, "velmaris " + std::string(VelmarisVersion()) + "\n", ""},
      {{"-VERSION"}, 0, "velmaris " + std::string(VelmarisVersion()) + "\n", ""},
      {{"--run", "stubs:foo"}, 2, "", "CLI bad run spec: stubs:foo. The actions of stubs are: " + stub_actions + "."},
      {{"--run", "Stub"}, 2, "", "CLI bad run spec: Stub. The actions of stubs are: " + stub_actions + "."},
      {{"--run", "nosuch:action"}, 2, "", std::string("CLI bad run spec: nosuch:action. ") + kHelpHint},
      {{"--until", "readiness:ready"}, 2, "", std::string("CLI bad until milestone: readiness:ready. ") + kHelpHint},
  };
  for (const Case& c : cases) {
    VelmarisSandbox sandbox;
    const VelmarisRun run = sandbox.Run(c.arguments);
    SCOPED_TRACE(c.arguments[0] + (c.arguments.size() > 1 ? " " + c.arguments[1] : std::string()));
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, (c.reason.empty() ? std::string() : c.reason + "\n") + CliTerminalLine(c.exit_code, "") + "\n");
  }
  // A known stage word with an action the runner does not have lists that stage's actions on the last line.
  ActionRunProject project("Demo");
  ASSERT_EQ(project.Action("project:create", {"--test-project", "Demo"}).code, 0);
  const RunStep unknown = project.Action("definition:create");
  EXPECT_EQ(unknown.code, 2);
  const std::string listed = "Unknown CLI action: definition:create. The actions of definition are: " +
                             CliStageActionsText("definition") + ".";
  EXPECT_EQ(unknown.status, listed);
  EXPECT_TRUE(unknown.last_line.ends_with(", " + listed)) << unknown.last_line;
}

// Every refusal before the supervised loop, and a failed `--run` step, ends the terminal's last line with its reason,
// after the step report.
TEST(CliTerminal, RefusalsOutsideTheLoopEndTheLastLine) {
  ActionRunProject project("Demo");
  ASSERT_EQ(project.Action("project:create", {"--test-project", "Demo"}).code, 0);
  const std::string registry = project.WorkspaceFile("31_StubRegistry/31_00_Stub_Registry.csv");
  const std::string registry_relative = project.RelativeWorkspaceFile("31_StubRegistry/31_00_Stub_Registry.csv");
  const std::string registry_text = project.sandbox().Read(registry_relative);
  const std::string brief = project.ReadWorkspace("10_Definition/10_User_Description.txt");
  const std::string folder_registry = "Stub registry " + registry +
                                      " is a folder, not a regular file. Repair or restore the file before running "
                                      "again.";
  std::unique_ptr<ForeignRunLock> other;
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    std::function<void()> before;
    int exit_code;
    std::string reason;  // empty: starts with "A run is already going on"
  } cases[] = {
      {"until without a project", {}, nullptr, 3, "Use --project-folder or --test-project with --until."},
      {"a registry that is a folder (until)", {"--until", "workflow:project-completed"},
       [&] {
         ASSERT_TRUE(RemoveFile(registry));
         ASSERT_EQ(::mkdir(registry.c_str(), 0700), 0);
       },
       3, folder_registry},
      {"a registry that is a folder (run)", {"--run", "stubs:status"}, nullptr, 3, folder_registry},
      {"force-one without a stub", {"--run", "stubs:force-one"},
       [&] {
         fs::remove_all(registry);
         project.sandbox().Write(registry_relative, registry_text);
       },
       2, "--stub-id is required for stubs:force-one."},
      {"a run lock held by another run (until)", {"--until", "definition:approved"},
       [&] {
         other = std::make_unique<ForeignRunLock>(project.Workspace(), "gui_other");
         ASSERT_TRUE(other->held());
       },
       3, ""},
      {"a run lock held by another run (run)", {"--run", "definition:seed", "--input-text", "Another brief"}, nullptr,
       3, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.before) c.before();
    std::string last_line;
    int code = -1;
    if (c.arguments.empty()) {
      const VelmarisSandbox fresh;  // no project open, none named
      const VelmarisRun run = fresh.Run({"--until", "definition:approved", "--run-id", "no_project"});
      code = run.exit_code;
      last_line = LastLine(run.err);
    } else {
      const RunStep step = project.Run(c.arguments);
      code = step.code;
      last_line = step.last_line;
      if (!c.reason.empty()) {
        EXPECT_EQ(step.status, c.reason);
      }
    }
    EXPECT_EQ(code, c.exit_code);
    const std::string status = CliTerminalLine(c.exit_code, "");
    EXPECT_EQ(last_line.rfind(status.substr(0, status.size() - 4), 0), 0u) << last_line;
    EXPECT_FALSE(Contains(last_line, "step report: none")) << last_line;
    if (c.reason.empty()) {
      EXPECT_TRUE(Contains(last_line, ", A run is already going on for this project (run gui_other, started "))
          << last_line;
    } else {
      EXPECT_TRUE(last_line.ends_with(", " + c.reason)) << last_line;
    }
  }
  // The refused seed changed nothing; a reading run stays free beside the other run.
  EXPECT_EQ(project.ReadWorkspace("10_Definition/10_User_Description.txt"), brief);
  EXPECT_EQ(project.Action("definition:status").code, 0);
}

// A `--run definition:seed` while a workflow run holds the project (the lock an `--until` holds for as long as it
// runs) is refused with the holder's run id and start time and leaves the brief as it was; once the holder is gone
// the same command writes it.
TEST(CliTerminal, ASeedWhileAnotherRunHoldsTheProjectLeavesTheBrief) {
  ActionRunProject project("Demo");
  ASSERT_EQ(project.Action("project:create", {"--test-project", "Demo"}).code, 0);
  ASSERT_EQ(project.Action("definition:seed", {"--input-text", "The first brief."}).code, 0);
  const std::string brief = project.ReadWorkspace("10_Definition/10_User_Description.txt");
  ASSERT_TRUE(Contains(brief, "The first brief.")) << brief;

  ForeignRunLock until(project.Workspace(), "until_run");
  ASSERT_TRUE(until.held());
  const RunStep refused = project.Action("definition:seed", {"--input-text", "A brief written under the run."});
  EXPECT_EQ(refused.code, 3);
  EXPECT_EQ(refused.status.rfind("A run is already going on for this project (run until_run, started ", 0), 0u)
      << refused.status;
  EXPECT_TRUE(refused.last_line.ends_with(", " + refused.status)) << refused.last_line;
  EXPECT_EQ(project.ReadWorkspace("10_Definition/10_User_Description.txt"), brief);
  EXPECT_EQ(project.Action("definition:approve").code, 3);  // an approval waits as well
  EXPECT_EQ(project.Action("project:status").code, 0);      // reading does not

  until.Kill();
  EXPECT_EQ(project.Action("definition:seed", {"--input-text", "The second brief."}).code, 0);
  EXPECT_TRUE(Contains(project.ReadWorkspace("10_Definition/10_User_Description.txt"), "The second brief."));
}

// The same with a real `--until`: its definition refinement waits on a model endpoint that answers only when the
// test lets it, so the seed comes while the run certainly holds the project.
TEST(CliTerminal, ASeedDuringAnUntilIsRefusedWithTheUntilsRunIdAndLeavesTheBrief) {
  testing_support::LoopbackHttpServer endpoint;
  std::mutex mutex;
  std::condition_variable released_signal;
  bool released = false;
  endpoint.SetHandler([&](const testing_support::RecordedRequest&) {
    std::unique_lock<std::mutex> lock(mutex);
    released_signal.wait_for(lock, std::chrono::minutes(5), [&] { return released; });
    return testing_support::ScriptedResponse::Text(500, "no model here");
  });
  ActionRunProject project("Demo");
  ASSERT_EQ(project.Action("project:create", {"--test-project", "Demo"}).code, 0);
  ASSERT_EQ(project.Action("definition:seed", {"--input-text", "The first brief."}).code, 0);
  const std::string brief = project.ReadWorkspace("10_Definition/10_User_Description.txt");
  const std::string model = testing_support::ScriptedModelEndpoint::ModelId();
  project.sandbox().Write("Config/Velmaris-App.cfg",
                          "[StageRouting]\r\nDefinition=LMSTUDIO\r\nInspector=LMSTUDIO\r\n[Provider.LMSTUDIO]\r\n"
                          "Enabled=1\r\nPathOrUrl=" + endpoint.Url("/v1") + "\r\nModelName=" + model + "\r\n");

  VelmarisRun until;
  std::atomic<bool> ended = false;
  std::thread running([&] {
    until = project.sandbox().Run(
        {"--until", "definition:approved", "--project-folder", project.Workspace(), "--run-id", "held_until"}, 600000);
    ended = true;
  });
  // The run asks the endpoint only from inside its loop, after it took the project's run lock.
  while (!ended && endpoint.RequestCount() == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const std::size_t asked = endpoint.RequestCount();
  RunStep seed;
  if (asked > 0) seed = project.Action("definition:seed", {"--input-text", "A brief written under the run."});
  {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
  }
  released_signal.notify_all();
  running.join();
  ASSERT_GT(asked, 0u) << "the --until never asked its model: " << until.err;
  EXPECT_EQ(seed.code, 3);
  EXPECT_EQ(seed.status.rfind("A run is already going on for this project (run held_until, started ", 0), 0u)
      << seed.status;
  EXPECT_TRUE(seed.last_line.ends_with(", " + seed.status)) << seed.last_line;
  EXPECT_EQ(project.ReadWorkspace("10_Definition/10_User_Description.txt"), brief);
  EXPECT_NE(until.exit_code, 0);  // its model never answered
}

// A run lock path that is no regular file would let a second run start beside the first: it is named, and every run
// that writes the project is refused while it stands; reading runs stay free.
TEST(CliTerminal, ARunLockPathThatIsNoRegularFileIsNamedAndRefusesTheRun) {
  ActionRunProject project("Demo");
  ASSERT_EQ(project.Action("project:create", {"--test-project", "Demo"}).code, 0);
  ASSERT_EQ(project.Action("definition:seed", {"--input-text", "The brief."}).code, 0);
  const std::string brief = project.ReadWorkspace("10_Definition/10_User_Description.txt");
  const std::string lock = project.WorkspaceFile("90_Logs/workflow_run.lock");
  const std::string outside = project.sandbox().Write("outside/lock_target.txt", "kept");
  const struct {
    const char* name;
    std::function<int()> make;
    const char* kind;
  } cases[] = {
      {"a folder", [&] { return ::mkdir(lock.c_str(), 0700); }, "a folder"},
      {"a link to a file outside the project", [&] { return ::symlink(outside.c_str(), lock.c_str()); },
       "a symbolic link"},
      {"a dangling link", [&] { return ::symlink((outside + ".gone").c_str(), lock.c_str()); }, "a symbolic link"},
      {"a named pipe", [&] { return ::mkfifo(lock.c_str(), 0600); }, "a named pipe (FIFO)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(lock);
    ASSERT_EQ(c.make(), 0);
    const std::string message = "The run lock " + lock + " is " + c.kind +
                                ", not a regular file, so no run can hold the project. Remove it before running "
                                "again.";
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--run", "definition:seed", "--input-text", "Another brief."},
          std::vector<std::string>{"--until", "definition:approved", "--max-iterations", "1"}}) {
      const RunStep step = project.Run(arguments);
      EXPECT_EQ(step.code, 3) << arguments[0];
      EXPECT_EQ(step.status, message) << arguments[0];
      EXPECT_TRUE(step.last_line.ends_with(", " + message)) << step.last_line;
    }
    EXPECT_EQ(project.Action("definition:status").code, 0);
    EXPECT_EQ(project.ReadWorkspace("10_Definition/10_User_Description.txt"), brief);
    EXPECT_EQ(PathKindWords(lock), c.kind);  // left as it stands
  }
  EXPECT_EQ(project.sandbox().Read("outside/lock_target.txt"), "kept");
  fs::remove_all(lock);
  EXPECT_EQ(project.Action("definition:seed", {"--input-text", "Another brief."}).code, 0);
}

/// A tmpfs of `megabytes` mounted on `folder` for the test's time; unmounted (lazily: a Wine process may still be
/// ending) when it goes.
class SmallDisk {
 public:
  SmallDisk(const std::string& folder, int megabytes) : folder_(folder) {
    MakeFolderTree(folder_);
    const std::string options = "size=" + std::to_string(megabytes) + "m";
    mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, options.c_str()) == 0;
    if (!mounted_) why_ = std::string("mount(2) of a tmpfs failed: ") + std::strerror(errno);
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }

 private:
  std::string folder_;
  bool mounted_ = false;
  std::string why_;
};


// The README's offline run with its application root on a 50 MB disk: the Wine prefix cannot be copied there by the
// test command's helper (velmaris-probe), and the run stops as a full disk, the last line naming the disk and the
// path the copy could not write, instead of a failed test command or self-test.
TEST(CliTerminal, TheReadmeRunOnAFullSmallDiskNamesTheDisk) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root; this test runs as uid " << ::geteuid();
  const fs::path repository = fs::path(RepositoryRoot());
  const fs::path manifest = repository / "fixtures" / "offline" / "TargetScope.manifest.cfg";
  if (!fs::exists(manifest)) GTEST_SKIP() << "the offline target fixture " << manifest << " is missing";
  VelmarisSandbox sandbox;
  const std::string root = sandbox.File("small");
  const SmallDisk disk(root, 50);
  if (!disk.mounted()) GTEST_SKIP() << disk.why();
  fs::create_directories(fs::path(root) / "fixtures");
  fs::copy(repository / "fixtures" / "offline", fs::path(root) / "fixtures" / "offline", fs::copy_options::recursive);
  std::string iterations = "40";
  for (const std::string& line : SplitLines(sandbox.Read("small/fixtures/offline/TargetScope.manifest.cfg"))) {
    if (line.rfind("OfflineMaxIterations=", 0) == 0) iterations = Trim(line.substr(21));
  }
  sandbox.SetAppRoot(root);
  const VelmarisRun run = sandbox.Run({"--run", "acceptance:a2z", "--target-spec",
                                       root + "/fixtures/offline/TargetScope.manifest.cfg", "--use-test-providers",
                                       "--max-iterations", iterations, "--run-id", "small_disk"},
                                      900000);
  EXPECT_EQ(run.exit_code, 3) << run.err;
  const std::string last = LastLine(run.err);
  EXPECT_EQ(last.rfind("velmaris: PRECONDITION, exit code 3, step report: ", 0), 0u) << last;
  EXPECT_TRUE(Contains(last, "The disk is full: no room on the file system mounted at " + root + " (")) << last;
  EXPECT_TRUE(Contains(last, " to write " + root + "/Build/WinePrefix/")) << last;
  EXPECT_FALSE(Contains(last, "Test command failed")) << last;
  EXPECT_FALSE(Contains(last, "Self-test exited with")) << last;
}

}  // namespace
}  // namespace velmaris
