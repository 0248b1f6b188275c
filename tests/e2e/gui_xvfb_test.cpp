// The velmaris executable in GUI mode on a real X server: run by the e2e_tests.xvfb_gui entry under xvfb-run with
// xdotool finding and clicking the windows and ImageMagick's import taking screenshots into <build>/ui-shots/.
// Without that entry (no VELMARIS_XVFB) each test skips.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/project_run_lock.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/key_protection.h"
#include "platform/process.h"
#include "support/endpoint_replies.h"
#include "support/foreign_run_lock.h"
#include "support/loopback_http_server.h"
#include "support/velmaris_process.h"

namespace velmaris {
namespace {

std::string Capture(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    ::pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

/// The X window id of the first visible window with exactly this title, waiting up to `seconds` (a first start on a
/// busy machine can take long); "" when none.
std::string WaitForWindow(const std::string& title, int seconds = 90) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < until) {
    const std::string ids = Capture("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null");
    if (!ids.empty()) return ids.substr(0, ids.find('\n'));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return {};
}

void Screenshot(const std::string& name) {
  const std::string folder = EnvironmentValue("VELMARIS_BUILD_DIR") + "/ui-shots";
  MakeFolderTree(folder);
  const std::string file = folder + "/" + name + ".png";
  EXPECT_EQ(std::system(("import -window root '" + file + "'").c_str()), 0) << file;
  EXPECT_TRUE(FileExists(file)) << file;
}

/// openbox on the Xvfb display while it lives, once it manages windows (it then answers the number of desktops); not
/// running when openbox is not installed or did not come up within 10 seconds. Its files go to `home`.
class WindowManager {
 public:
  explicit WindowManager(const std::string& home) {
    if (Capture("command -v openbox").empty()) return;
    const ScopedEnvironment homeVariable("HOME", home);
    const ScopedEnvironment cache("XDG_CACHE_HOME", home + "/.cache");
    const ScopedEnvironment config("XDG_CONFIG_HOME", home + "/.config");
    MakeFolderTree(home);
    std::string error;
    if (!process_.StartToFile({"openbox"}, home, home + "/openbox-output.log", error)) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until && process_.Running()) {
      const std::string desktops = Capture("xdotool get_num_desktops 2>/dev/null");
      if (!desktops.empty() && desktops != "0") {
        managing_ = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  bool Managing() const { return managing_; }

 private:
  ChildProcess process_;  // its destructor ends openbox
  bool managing_ = false;
};

/// The client size of a window as xdotool reports it ("1040x730"); "" when it cannot be read.
std::string ClientSize(const std::string& window) {
  const std::string shell = Capture("xdotool getwindowgeometry --shell " + window + " 2>/dev/null");
  const std::size_t width = shell.find("WIDTH=");
  const std::size_t height = shell.find("HEIGHT=");
  if (width == std::string::npos || height == std::string::npos) return {};
  const auto value = [&shell](std::size_t at) {
    const std::size_t start = shell.find('=', at) + 1;
    return shell.substr(start, shell.find('\n', start) - start);
  };
  return value(width) + "x" + value(height);
}

/// Activates the window (the window manager gives it the keyboard) and presses `keys` there, one xdotool key list such
/// as "Return" or "ctrl+a".
void Keys(const std::string& window, const std::string& keys) {
  ASSERT_EQ(std::system(("xdotool windowactivate --sync " + window + " key --clearmodifiers " + keys).c_str()), 0);
}

class GuiXvfb : public ::testing::Test {
 protected:
  void SetUp() override {
    if (EnvironmentValue("VELMARIS_XVFB") != "1") GTEST_SKIP() << "runs only under xvfb-run (e2e_tests.xvfb_gui)";
  }

  /// Starts the sandbox's velmaris (without arguments unless given) on the X display, with no provider keys in its
  /// environment, as `process` (the test's `child` unless given); `app_root`, when given, is its VELMARIS_APP_ROOT.
  void StartGui(const std::vector<std::string>& arguments = {}, ChildProcess* process = nullptr,
                const std::string& app_root = "") {
    std::vector<ScopedEnvironment> env;
    env.emplace_back("VL_INTERNAL_LOGGING", "yes");
    env.emplace_back("XDG_CONFIG_HOME", sandbox.File("xdg-config"));
    for (const char* name : {"VELMARIS_APP_ROOT", "OPENAI_API_KEY", "DEEPSEEK_API_KEY", "AGNES_API_KEY",
                             "LM_API_TOKEN", "LMSTUDIO_API_KEY", "LM_STUDIO_API_KEY", "WAYLAND_DISPLAY"}) {
      env.push_back(ScopedEnvironment::Unset(name));
    }
    if (!app_root.empty()) env.emplace_back("VELMARIS_APP_ROOT", app_root);
    std::string error;
    std::vector<std::string> argv{sandbox.executable()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ChildProcess& started = process != nullptr ? *process : child;
    ASSERT_TRUE(started.Start(argv, sandbox.folder(), error)) << error;
    started.CloseStdin();
  }

  /// Sends SIGTERM and returns the exit code (-1 when the program did not end within 20 seconds).
  int Terminate() {
    ::kill(child.Pid(), SIGTERM);
    int code = -1;
    if (!child.WaitFor(20000, code)) {
      child.TerminateGroup(500);
      return -1;
    }
    return code;
  }

  /// A project without a brief; its workspace folder.
  std::string MakeProject() {
    const std::string workspace = sandbox.File("proj/.Velmaris");
    sandbox.Write("proj/.Velmaris/10_Definition/.keep", "");
    sandbox.Write("proj/.Velmaris/00_Project_State.cfg",
                  "[Project]\r\nProjectName=Demo\r\nProjectFolder=" + workspace + "\r\n");
    return workspace;
  }

  /// Clicks a client point of a window, repeated while `done` is not yet true (a click on a window still being
  /// mapped is lost). A click that finds the window gone is no failure: the click before it closed the window and
  /// what it opens is still on its way, waited for up to 30 s.
  void ClickUntil(const std::string& window, int x, int y, const std::function<bool()>& done) {
    for (int attempt = 0; attempt < 4 && !done(); ++attempt) {
      const int clicked = std::system(("xdotool mousemove --window " + window + " " + std::to_string(x) + " " +
                                       std::to_string(y) + " click 1 2>/dev/null")
                                          .c_str());
      if (clicked != 0 && attempt > 0) {
        for (int waited = 0; waited < 30 && !done(); ++waited) std::this_thread::sleep_for(std::chrono::seconds(1));
        return;
      }
      ASSERT_EQ(clicked, 0) << "the first click on window " << window << " failed";
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  }

  /// Starts the program and goes from the task chooser to the dashboard ("Dashboard" at 641, 468 of the
  /// chooser's client area); the dashboard's window id, empty (with the failure recorded) when it did not open.
  std::string OpenDashboard() {
    StartGui();
    const std::string chooser = WaitForWindow("Velmaris - Choose Your Task");
    if (chooser.empty()) {
      ADD_FAILURE() << "no task chooser";
      return "";
    }
    ClickUntil(chooser, 641, 468, [] { return !WaitForWindow("Velmaris Dashboard", 1).empty(); });
    const std::string dashboard = WaitForWindow("Velmaris Dashboard", 5);
    if (dashboard.empty()) ADD_FAILURE() << "no dashboard";
    return dashboard;
  }

  /// Types `text` into the window that has the keyboard.
  static void Type(const std::string& text) {
    ASSERT_EQ(std::system(("xdotool type --delay 20 '" + text + "'").c_str()), 0);
  }

  VelmarisSandbox sandbox;
  ChildProcess child;
};

TEST_F(GuiXvfb, AFirstStartShowsTheSetupNotice) {
  ASSERT_FALSE(FileExists(sandbox.File("Config/Velmaris-App.cfg")));
  StartGui();
  const std::string notice = WaitForWindow("Velmaris Setup");
  ASSERT_FALSE(notice.empty()) << "no first-run notice";
  Screenshot("xvfb_first_run_notice");
  EXPECT_EQ(Terminate(), 0);
}

TEST_F(GuiXvfb, ChooserThenDashboardThenSigtermSavesTheWindow) {
  sandbox.Write("Config/Velmaris-App.cfg", "[App]\r\nDefaultSplitThreshold=1024\r\n");
  // The Dashboard button: client rectangle 586, 454, 110 x 28.
  const std::string dashboard = OpenDashboard();
  ASSERT_FALSE(dashboard.empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Screenshot("xvfb_dashboard");
  EXPECT_EQ(Terminate(), 0);
  const std::string config = sandbox.Read("Config/Velmaris-App.cfg");
  EXPECT_NE(config.find("MainWidth=1040"), std::string::npos) << config;
  EXPECT_NE(config.find("MainHeight=730"), std::string::npos) << config;
}

// Under a real window manager the stored rectangle is the decorated frame, larger than the client area; a second
// start on the same application root opens the dashboard with the same client and frame size (it grew by its frame
// at every start once).
TEST_F(GuiXvfb, TheDashboardKeepsItsSizeFromStartToStartUnderAWindowManager) {
  const WindowManager openbox(sandbox.File("wm-home"));
  if (!openbox.Managing()) {
    GTEST_SKIP() << "openbox is not installed or did not start (scripts/setup.sh installs it): the dashboard's size "
                    "under a window manager is not checked";
  }
  sandbox.Write("Config/Velmaris-App.cfg", "[App]\r\nDefaultSplitThreshold=1024\r\n");
  struct Sizes {
    std::string client, frame;
  };
  std::vector<Sizes> starts;
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    const std::string dashboard = OpenDashboard();
    ASSERT_FALSE(dashboard.empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Screenshot("xvfb_dashboard_openbox_" + std::to_string(start));
    const std::string client = ClientSize(dashboard);
    EXPECT_EQ(Terminate(), 0);
    const std::string config = sandbox.File("Config/Velmaris-App.cfg");
    starts.push_back(
        {client, IniRead(config, "Window", "MainWidth", "") + "x" + IniRead(config, "Window", "MainHeight", "")});
  }
  EXPECT_EQ(starts[0].client, "1040x730");
  EXPECT_NE(starts[0].frame, starts[0].client) << "the window manager put no frame around the dashboard";
  EXPECT_EQ(starts[1].client, starts[0].client);
  EXPECT_EQ(starts[1].frame, starts[0].frame);
}

TEST_F(GuiXvfb, StageLogsOpensItsDialogAloneAndSigtermEndsWithZero) {
  sandbox.Write("Config/Velmaris-App.cfg", "[App]\r\nDefaultSplitThreshold=1024\r\n");
  StartGui({"--stage", "logs", "--project-folder", MakeProject()});
  ASSERT_FALSE(WaitForWindow("Logs / Status").empty()) << "no Logs / Status dialog";
  EXPECT_TRUE(WaitForWindow("Velmaris Dashboard", 1).empty());
  Screenshot("xvfb_stage_logs");
  EXPECT_EQ(Terminate(), 0);
}

TEST_F(GuiXvfb, StartHidesTheDashboardWhileThePipelineWindowIsOpen) {
  const std::string workspace = MakeProject();
  sandbox.Write("Config/Velmaris-App.cfg",
                "[App]\r\nDefaultSplitThreshold=1024\r\nActiveProjectFolder=" + workspace + "\r\n");
  const std::string dashboard = OpenDashboard();
  ASSERT_FALSE(dashboard.empty());
  // START: client rectangle 360, 424, 320 x 28.
  ClickUntil(dashboard, 520, 438, [] { return !WaitForWindow("Velmaris Pipeline", 1).empty(); });
  const std::string pipeline = WaitForWindow("Velmaris Pipeline", 5);
  ASSERT_FALSE(pipeline.empty()) << "no pipeline window";
  EXPECT_TRUE(WaitForWindow("Velmaris Dashboard", 1).empty()) << "the dashboard stayed visible";
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the child stops at the unseeded definition
  Screenshot("xvfb_pipeline_monitor");
  // Close: client rectangle 330, 390, 90 x 24.
  ClickUntil(pipeline, 375, 402, [] { return !WaitForWindow("Velmaris Dashboard", 1).empty(); });
  EXPECT_FALSE(WaitForWindow("Velmaris Dashboard", 5).empty()) << "the dashboard did not come back";
  EXPECT_EQ(Terminate(), 0);
}

// One run per project, under a window manager with real clicks: while another process's run holds the project (a
// run started by another window, or left running by a GUI killed with kill -9), the dashboard shows it and START
// starts no second run; once that process is gone, START starts one.
TEST_F(GuiXvfb, StartDoesNotDoubleARunThatHoldsTheProject) {
  const WindowManager openbox(sandbox.File("wm-home"));
  if (!openbox.Managing()) GTEST_SKIP() << "openbox is not installed or did not start (scripts/setup.sh installs it)";
  const std::string workspace = MakeProject();
  sandbox.Write("Config/Velmaris-App.cfg",
                "[App]\r\nDefaultSplitThreshold=1024\r\nActiveProjectFolder=" + workspace + "\r\n");
  ForeignRunLock other(workspace, "gui_other_window");
  ASSERT_TRUE(other.held());
  const std::string runs = sandbox.File("Build/Tests/CliRuns");
  const auto gui_runs = [&runs] {
    int count = 0;
    for (const FolderEntry& entry : ListFolder(runs)) count += entry.name.rfind("gui_", 0) == 0 ? 1 : 0;
    return count;
  };

  const std::string dashboard = OpenDashboard();
  ASSERT_FALSE(dashboard.empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Screenshot("xvfb_dashboard_run_going_on");
  // START: client rectangle 360, 424, 320 x 28.
  ClickUntil(dashboard, 520, 438, [] { return !WaitForWindow("Velmaris Pipeline", 1).empty(); });
  const std::string pipeline = WaitForWindow("Velmaris Pipeline", 5);
  ASSERT_FALSE(pipeline.empty()) << "no pipeline window";
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  Screenshot("xvfb_pipeline_run_already_going_on");
  EXPECT_EQ(gui_runs(), 0) << "a second run was started";
  // The window watches that run (its Cancel would stop it): the close box leaves it going on.
  Keys(pipeline, "alt+F4");
  const std::string back = WaitForWindow("Velmaris Dashboard", 20);
  ASSERT_FALSE(back.empty()) << "the dashboard did not come back";

  other.Kill();  // the other run's process ends (kill -9): it holds nothing any more
  ClickUntil(back, 520, 438, [] { return !WaitForWindow("Velmaris Pipeline", 1).empty(); });
  ASSERT_FALSE(WaitForWindow("Velmaris Pipeline", 5).empty()) << "no pipeline window";
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (gui_runs() == 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(gui_runs(), 1) << "START did not start a run once the project was free";
  Screenshot("xvfb_pipeline_run_started");
  EXPECT_EQ(Terminate(), 0);
}

// A key typed in Settings > Providers and saved with Save Settings is there after a restart: it stands protected
// (never in the clear) in the local credential file and not in the settings file; after the restart the page holds
// it, so that Save Provider keeps the stored key as it was (an empty field would have emptied it).
TEST_F(GuiXvfb, AProviderKeySavedInSettingsIsThereAfterARestart) {
  const WindowManager openbox(sandbox.File("wm-home"));
  if (!openbox.Managing()) GTEST_SKIP() << "openbox is not installed or did not start (scripts/setup.sh installs it)";
  sandbox.Write("Config/Velmaris-App.cfg", "[App]\r\nDefaultSplitThreshold=1024\r\n");
  const std::string key = "agnes-typed-key-4711";
  const std::string secrets = sandbox.File("Config/Velmaris-Secrets.local.cfg");
  const auto openProviders = [&](const std::string& dashboard) {
    // Settings: client rectangle 24, 164, 140 x 30; then the Providers page button 28, 188, 170 x 30.
    ClickUntil(dashboard, 94, 179, [] { return !WaitForWindow("Velmaris Settings", 1).empty(); });
    const std::string settings = WaitForWindow("Velmaris Settings", 5);
    if (settings.empty()) return settings;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(std::system(("xdotool mousemove --window " + settings + " 113 203 click 1").c_str()), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return settings;
  };
  const auto closeSettings = [&](const std::string& settings) {
    // Close: client rectangle 984, 704, 140 x 28.
    ClickUntil(settings, 1054, 718, [] { return WaitForWindow("Velmaris Settings", 1).empty(); });
    EXPECT_TRUE(WaitForWindow("Velmaris Settings", 1).empty()) << "Settings did not close";
  };

  std::string dashboard = OpenDashboard();
  ASSERT_FALSE(dashboard.empty());
  std::string settings = openProviders(dashboard);
  ASSERT_FALSE(settings.empty()) << "no Settings window";
  // The key field of Agnes AI (the provider shown first): client rectangle 392, 354, 310 x 22.
  ASSERT_EQ(std::system(("xdotool mousemove --window " + settings + " 547 365 click 1").c_str()), 0);
  Type(key);
  // Save Settings: client rectangle 830, 704, 140 x 28.
  ASSERT_EQ(std::system(("xdotool mousemove --window " + settings + " 900 718 click 1").c_str()), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  Screenshot("xvfb_settings_key_saved");
  closeSettings(settings);
  EXPECT_EQ(Terminate(), 0);

  const std::string stored = IniRead(secrets, "Provider.AGNES", "ApiKey", "");
  ASSERT_FALSE(stored.empty()) << "Save Settings did not keep the typed key";
  EXPECT_EQ(sandbox.Read("Config/Velmaris-Secrets.local.cfg").find(key), std::string::npos) << "key in the clear";
  EXPECT_EQ(sandbox.Read("Config/Velmaris-App.cfg").find(key), std::string::npos);
  {
    const ScopedEnvironment xdg("XDG_CONFIG_HOME", sandbox.File("xdg-config"));
    std::string plain;
    EXPECT_TRUE(UnprotectSecret(stored, plain));
    EXPECT_EQ(plain, key);
  }

  dashboard = OpenDashboard();
  ASSERT_FALSE(dashboard.empty());
  settings = openProviders(dashboard);
  ASSERT_FALSE(settings.empty()) << "no Settings window after the restart";
  // Save Provider: client rectangle 968, 350, 154 x 28.
  ASSERT_EQ(std::system(("xdotool mousemove --window " + settings + " 1045 364 click 1").c_str()), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  Screenshot("xvfb_settings_key_after_restart");
  closeSettings(settings);
  EXPECT_EQ(Terminate(), 0);
  const std::string after = IniRead(secrets, "Provider.AGNES", "ApiKey", "");
  EXPECT_FALSE(after.empty()) << "the key was not loaded after the restart (Save Provider emptied it)";
  const ScopedEnvironment xdg("XDG_CONFIG_HOME", sandbox.File("xdg-config"));
  std::string plain;
  EXPECT_TRUE(UnprotectSecret(after, plain));
  EXPECT_EQ(plain, key);
}

// A run of another window holds the project. Closing the dashboard asks: No lets that run go on and the program
// ends; a later window's START watches the run and its Cancel stops it, and the dashboard then shows how the run
// ended. Yes stops a run going on as the program ends.
TEST_F(GuiXvfb, ClosingTheDashboardDuringARunAsksAndALaterWindowWatchesAndCancelsIt) {
  const WindowManager openbox(sandbox.File("wm-home"));
  if (!openbox.Managing()) GTEST_SKIP() << "openbox is not installed or did not start (scripts/setup.sh installs it)";
  const std::string workspace = MakeProject();
  sandbox.Write("Config/Velmaris-App.cfg",
                "[App]\r\nDefaultSplitThreshold=1024\r\nActiveProjectFolder=" + workspace + "\r\n");
  sandbox.Write("Build/Tests/CliRuns/gui_other_window/run_manifest.cfg",
                "[Run]\r\nRunId=gui_other_window\r\nLastItem=stubs:run-round\r\nLastStatus=Round 2 running\r\n"
                "LastExitCode=1\r\nWorkflowState=Running\r\n");
  const auto waitUntil = [](const std::function<bool()>& done, int seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return done();
  };
  const auto closeAndAnswer = [&](const std::string& dashboard, const std::string& key, const std::string& shot) {
    Keys(dashboard, "alt+F4");
    const std::string question = WaitForWindow("Velmaris", 30);
    ASSERT_FALSE(question.empty()) << "closing during a run asked nothing";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Screenshot(shot);
    Keys(question, key);
    int code = -1;
    EXPECT_TRUE(child.WaitFor(30000, code)) << "the program did not end";
    EXPECT_EQ(code, 0);
  };

  ForeignRunLock other(workspace, "gui_other_window");
  ASSERT_TRUE(other.held());
  std::string dashboard = OpenDashboard();
  ASSERT_FALSE(dashboard.empty());
  closeAndAnswer(dashboard, "n", "xvfb_dashboard_close_during_run");
  EXPECT_TRUE(IsProcessRunning(other.pid())) << "No stopped the run";

  dashboard = OpenDashboard();
  ASSERT_FALSE(dashboard.empty());
  // START: client rectangle 360, 424, 320 x 28.
  ClickUntil(dashboard, 520, 438, [] { return !WaitForWindow("Velmaris Pipeline", 1).empty(); });
  const std::string pipeline = WaitForWindow("Velmaris Pipeline", 5);
  ASSERT_FALSE(pipeline.empty()) << "no pipeline window";
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  Screenshot("xvfb_pipeline_watching_a_run");
  EXPECT_TRUE(IsProcessRunning(other.pid())) << "watching stopped the run";
  // Cancel: client rectangle 330, 390, 90 x 24.
  ASSERT_EQ(std::system(("xdotool mousemove --window " + pipeline + " 375 402 click 1").c_str()), 0);
  EXPECT_TRUE(waitUntil([&] { return !IsProcessRunning(other.pid()); }, 30)) << "Cancel did not stop the run";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Screenshot("xvfb_pipeline_watched_run_canceled");
  ClickUntil(pipeline, 375, 402, [] { return !WaitForWindow("Velmaris Dashboard", 1).empty(); });
  ASSERT_FALSE(WaitForWindow("Velmaris Dashboard", 10).empty()) << "the dashboard did not come back";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Screenshot("xvfb_dashboard_last_run_end");
  EXPECT_EQ(Terminate(), 0);

  ForeignRunLock next(workspace, "gui_next_window");
  ASSERT_TRUE(next.held());
  dashboard = OpenDashboard();
  ASSERT_FALSE(dashboard.empty());
  closeAndAnswer(dashboard, "y", "xvfb_dashboard_close_stop_the_run");
  EXPECT_TRUE(waitUntil([&] { return !IsProcessRunning(next.pid()); }, 30)) << "Yes did not stop the run";
}

// "Start New Project" with a project open proposes a new folder: Enter, Enter, a goal and Start make a second project
// and leave the open one as it was. Pointing the wizard at the open project instead asks before its brief is
// replaced: No keeps the brief, its approvals and the wizard; Yes replaces the brief and withdraws the approvals.
TEST_F(GuiXvfb, StartNewProjectNeverWritesOverTheOpenProjectUnasked) {
  const WindowManager openbox(sandbox.File("wm-home"));
  if (!openbox.Managing()) GTEST_SKIP() << "openbox is not installed or did not start (scripts/setup.sh installs it)";
  const std::string workspace = MakeProject();
  for (const char* folder : {"20_Structure", "25_CodeContext", "31_StubRegistry", "33_Coverage"}) {
    sandbox.Write(std::string("proj/.Velmaris/") + folder + "/.keep", "");
  }
  sandbox.Write("proj/.Velmaris/00_Project_State.cfg", "[Project]\r\nProjectName=Demo\r\nProjectFolder=" + workspace +
                                                          "\r\nDescriptionApproved=1\r\nStructureApproved=1\r\n");
  const std::string brief = "proj/.Velmaris/10_Definition/10_User_Description.txt";
  sandbox.Write(brief, "The first project's own brief.\r\n");
  sandbox.Write("proj/.Velmaris/10_Definition/12_Approved_Description.txt", "Approved.\r\n");
  sandbox.Write("Config/Velmaris-App.cfg", "[App]\r\nDefaultSplitThreshold=1024\r\nProjectsRoot=" +
                                               sandbox.File("projects") + "\r\nActiveProjectFolder=" + workspace +
                                               "\r\n");
  const std::string dashboard = OpenDashboard();
  ASSERT_FALSE(dashboard.empty());
  const auto openWizard = [&] {
    // Start New Project: client rectangle 502, 70, 130 x 24.
    ClickUntil(dashboard, 567, 82, [] { return !WaitForWindow("Velmaris - Quick Start", 1).empty(); });
    return WaitForWindow("Velmaris - Quick Start", 5);
  };
  const auto wizardGone = [] { return WaitForWindow("Velmaris - Quick Start", 1).empty(); };
  const auto waitFor = [](const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return done();
  };

  std::string wizard = openWizard();
  ASSERT_FALSE(wizard.empty()) << "no Quick Start";
  Keys(wizard, "Return Return");  // the provider step, then the proposed folder
  Type("A second project beside the first.");
  Screenshot("xvfb_quick_start_new_folder_goal");
  ClickUntil(wizard, 574, 486, wizardGone);  // Start: client rectangle 534, 472, 80 x 28
  ASSERT_TRUE(waitFor(wizardGone)) << "Start did not end the wizard";
  EXPECT_EQ(sandbox.Read("projects/NewProject_001/.Velmaris/10_Definition/10_User_Description.txt"),
            "A second project beside the first.\r\n");
  EXPECT_EQ(sandbox.Read(brief), "The first project's own brief.\r\n");
  EXPECT_NE(sandbox.Read("proj/.Velmaris/00_Project_State.cfg").find("DescriptionApproved=1"), std::string::npos);

  wizard = openWizard();
  ASSERT_FALSE(wizard.empty()) << "no Quick Start the second time";
  Keys(wizard, "Return ctrl+a");
  Type(sandbox.File("proj"));
  Keys(wizard, "Return");
  Type("A new goal for the first project.");
  ClickUntil(wizard, 574, 486, [] { return !WaitForWindow("Quick Start", 1).empty(); });
  std::string question = WaitForWindow("Quick Start", 5);
  ASSERT_FALSE(question.empty()) << "Start replaced the brief without a question";
  Screenshot("xvfb_quick_start_replace_question");
  Keys(question, "Escape");  // No
  ASSERT_TRUE(waitFor([] { return WaitForWindow("Quick Start", 1).empty(); }));
  EXPECT_FALSE(wizardGone()) << "No ended the wizard";
  EXPECT_EQ(sandbox.Read(brief), "The first project's own brief.\r\n");
  EXPECT_NE(sandbox.Read("proj/.Velmaris/00_Project_State.cfg").find("DescriptionApproved=1"), std::string::npos);

  ClickUntil(wizard, 574, 486, [] { return !WaitForWindow("Quick Start", 1).empty(); });
  question = WaitForWindow("Quick Start", 5);
  ASSERT_FALSE(question.empty()) << "the second Start asked nothing";
  Keys(question, "y");  // Yes
  ASSERT_TRUE(waitFor(wizardGone)) << "Yes did not end the wizard";
  EXPECT_EQ(sandbox.Read(brief), "A new goal for the first project.\r\n");
  const std::string state = sandbox.Read("proj/.Velmaris/00_Project_State.cfg");
  EXPECT_NE(state.find("DescriptionApproved=0"), std::string::npos) << state;
  EXPECT_NE(state.find("StructureApproved=0"), std::string::npos) << state;
  EXPECT_FALSE(FileExists(sandbox.File("proj/.Velmaris/10_Definition/12_Approved_Description.txt")));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Screenshot("xvfb_dashboard_after_replaced_brief");
  EXPECT_EQ(Terminate(), 0);
}

/// Waits up to `seconds` for `done`; its last answer.
bool WaitUntil(const std::function<bool()>& done, int seconds = 60) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

/// The server answers every request only after 15 minutes, long after the test.
void AnswerAfterTheTest(testing_support::LoopbackHttpServer& server) {
  testing_support::ScriptedResponse silent =
      testing_support::ScriptedResponse::Json(200, testing_support::ChatCompletionBody("Too late."));
  silent.head_delay = std::chrono::minutes(15);
  server.SetHandler([silent](const testing_support::RecordedRequest&) { return silent; });
}

/// The settings text with the Kestrune provider enabled at `url`.
std::string KestruneAt(std::string config, const std::string& url) {
  config = IniSetKey(config, "Provider.KESTRUNE", "Enabled", "1");
  return IniSetKey(config, "Provider.KESTRUNE", "PathOrUrl", url);
}

/// In the open Definition window, the button of `key` starts a step against a provider that does not answer: once
/// the step has asked the provider and holds the project (shown as `shot`), Alt+C closes the window at once, the
/// project is let go and the step's run is recorded as canceled. The step's run.
ProjectRunHolder StopDefinitionStepWithAltC(const std::string& definition, const std::string& key,
                                            const std::string& workspace, const std::string& app_root,
                                            const testing_support::LoopbackHttpServer& server, const std::string& shot) {
  Keys(definition, key);
  EXPECT_TRUE(WaitUntil([&] { return server.RequestCount() > 0; })) << key << " asked no provider";
  EXPECT_TRUE(WaitUntil([&] { return ProjectRunHolderOf(workspace).running; })) << "the step does not hold the project";
  const ProjectRunHolder step = ProjectRunHolderOf(workspace);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the status line's next second
  Screenshot(shot);
  Keys(definition, "alt+c");
  EXPECT_TRUE(WaitUntil([] { return WaitForWindow("Definition", 1).empty(); }, 20)) << "Alt+C did not close it";
  EXPECT_TRUE(WaitUntil([&] { return !ProjectRunHolderOf(workspace).running; }, 20)) << "the step goes on";
  EXPECT_EQ(IniRead(app_root + "/Build/Tests/CliRuns/" + step.run_id + "/run_manifest.cfg", "Run", "WorkflowState", ""),
            "Canceled")
      << step.run_id;
  return step;
}

// A C project made as the README says (project:create with --primary-language MinGW64), opened in the GUI; with a
// provider that does not answer, Definition > Run AI says it is running and Alt+C closes the window at once, ending
// the step and letting the project go; then, while another run holds the project, Project Setup's Restore From
// Checkpoint is refused: no restore list opens and nothing of the project changes.
TEST_F(GuiXvfb, RunAiAgainstASilentProviderStopsOnCloseAndARestoreWaitsForTheRunThatHoldsTheProject) {
  const WindowManager openbox(sandbox.File("wm-home"));
  if (!openbox.Managing()) GTEST_SKIP() << "openbox is not installed or did not start (scripts/setup.sh installs it)";
  testing_support::LoopbackHttpServer server;
  AnswerAfterTheTest(server);

  const VelmarisRun made =
      sandbox.Run({"--run", "project:create", "--test-project", "Word Count", "--primary-language", "MinGW64"});
  ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  const std::string config_path = sandbox.File("Config/Velmaris-App.cfg");
  const std::string workspace = Trim(IniRead(config_path, "App", "ActiveProjectFolder", ""));
  ASSERT_FALSE(workspace.empty());
  EXPECT_NE(ReadTextFile(workspace + "/20_Structure/24_Languages.txt").find("MinGW64"), std::string::npos);
  std::string config = ReadTextFile(config_path);
  config = KestruneAt(IniSetKey(config, "StageRouting", "Definition", "KESTRUNE"), server.Url("/v1"));
  ASSERT_TRUE(WriteTextFile(config_path, config));
  const std::string brief = workspace + "/10_Definition/10_User_Description.txt";
  ASSERT_TRUE(WriteTextFile(brief, "A tool that counts the words of a text file.\r\n"));
  const std::string written = ReadTextFile(brief);

  const std::string dashboard = OpenDashboard();
  ASSERT_FALSE(dashboard.empty());
  Keys(dashboard, "alt+d");
  const std::string definition = WaitForWindow("Definition", 20);
  ASSERT_FALSE(definition.empty()) << "no Definition window";
  StopDefinitionStepWithAltC(definition, "alt+r", workspace, sandbox.folder(), server, "xvfb_definition_run_ai_running");
  EXPECT_EQ(ReadTextFile(workspace + "/10_Definition/11_AI_Refined_Description.txt").find("Too late."),
            std::string::npos);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Screenshot("xvfb_dashboard_after_stopped_step");

  const std::string checkpoints_before = Capture("ls '" + workspace + "/15_Checkpoints'");
  ASSERT_NE(checkpoints_before.find("BeforeDefinitionAI"), std::string::npos) << checkpoints_before;
  ForeignRunLock other(workspace, "cli_other_run");
  ASSERT_TRUE(other.held());
  Keys(dashboard, "alt+p");
  const std::string setup = WaitForWindow("Project Setup", 20);
  ASSERT_FALSE(setup.empty()) << "no Project Setup";
  Keys(setup, "Return");  // Load Existing of the open project's folder
  const std::string question = WaitForWindow("Re-Open Project", 20);
  ASSERT_FALSE(question.empty()) << "no question about the checkpoints";
  Keys(question, "n");  // No = Restore From Checkpoint
  ASSERT_TRUE(WaitUntil([] { return WaitForWindow("Re-Open Project", 1).empty(); }, 20));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Screenshot("xvfb_project_setup_restore_refused");
  // Refused at once: Project Setup itself takes the next key and closes (a restore list would have taken it).
  EXPECT_TRUE(WaitForWindow("Restore From Checkpoint", 1).empty());
  Keys(setup, "alt+c");
  EXPECT_TRUE(WaitUntil([] { return WaitForWindow("Project Setup", 1).empty(); }, 20)) << "Project Setup stayed";
  EXPECT_TRUE(WaitForWindow("Restore From Checkpoint", 1).empty()) << "a restore list opened under the run";
  EXPECT_EQ(Capture("ls '" + workspace + "/15_Checkpoints'"), checkpoints_before) << "a safeguard checkpoint was taken";
  EXPECT_EQ(ReadTextFile(brief), written);
  EXPECT_EQ(Terminate(), 0);
}

// Definition > Approve with the scratch board played by a provider that does not answer: the review runs as its own
// run (the window says so and answers), and Alt+C closes the window at once, ending the review's run, letting the
// project go and recording the review as stopped by the window; nothing is approved.
TEST_F(GuiXvfb, ApproveAgainstASilentBoardStopsOnClose) {
  const WindowManager openbox(sandbox.File("wm-home"));
  if (!openbox.Managing()) GTEST_SKIP() << "openbox is not installed or did not start (scripts/setup.sh installs it)";
  testing_support::LoopbackHttpServer server;
  AnswerAfterTheTest(server);

  const VelmarisRun made = sandbox.Run({"--run", "project:create", "--test-project", "Word Count"});
  ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  const VelmarisRun routed = sandbox.Run({"--run", "task:apply-board-defaults", "--input-text", "SCRATCH"});
  ASSERT_EQ(routed.exit_code, 0) << routed.out << routed.err;
  const std::string config_path = sandbox.File("Config/Velmaris-App.cfg");
  const std::string workspace = Trim(IniRead(config_path, "App", "ActiveProjectFolder", ""));
  ASSERT_FALSE(workspace.empty());
  std::string config = ReadTextFile(config_path);
  config = KestruneAt(IniSetKey(config, "StageRouting", "Inspector", "KESTRUNE"), server.Url("/v1"));
  config = IniSetKey(config, "Reliability", "Enabled", "0");
  ASSERT_TRUE(WriteTextFile(config_path, config));
  ASSERT_TRUE(WriteTextFile(workspace + "/10_Definition/10_User_Description.txt", "Counts words.\r\n"));
  ASSERT_TRUE(WriteTextFile(workspace + "/10_Definition/11_AI_Refined_Description.txt", "Counts the words.\r\n"));

  const std::string dashboard = OpenDashboard();
  ASSERT_FALSE(dashboard.empty());
  Keys(dashboard, "alt+d");
  const std::string definition = WaitForWindow("Definition", 20);
  ASSERT_FALSE(definition.empty()) << "no Definition window";
  const ProjectRunHolder review = StopDefinitionStepWithAltC(definition, "alt+a", workspace, sandbox.folder(), server,
                                                             "xvfb_definition_approve_review_running");
  EXPECT_EQ(review.run_id.rfind("gui_step_definition_board", 0), 0u) << review.run_id;
  const std::string runtime = Capture("find '" + workspace + "' -name 05_20_Board_Runtime.cfg");
  ASSERT_FALSE(runtime.empty());
  EXPECT_EQ(IniRead(runtime, "Stage.DEFINITION", "LastStatus", ""),
            "Board review stopped when its window was closed during attempt 1.");
  EXPECT_EQ(IniRead(runtime, "Stage.DEFINITION", "PendingEscalation", ""), "0");
  EXPECT_NE(ReadTextFile(workspace + "/00_Project_State.cfg").find("DescriptionApproved=0"), std::string::npos);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Screenshot("xvfb_dashboard_after_stopped_review");
  EXPECT_EQ(Terminate(), 0);
}

/// The ids of the visible windows with exactly this title.
std::vector<std::string> WindowsNamed(const std::string& title) {
  std::vector<std::string> ids;
  std::string all = Capture("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null");
  while (!all.empty()) {
    const std::size_t end = all.find('\n');
    ids.push_back(all.substr(0, end));
    all = end == std::string::npos ? std::string() : all.substr(end + 1);
  }
  return ids;
}

/// A window with this title that is none of `known`, waiting up to `seconds`; "" when none came.
std::string WaitForAnotherWindow(const std::string& title, const std::vector<std::string>& known, int seconds = 60) {
  std::string found;
  WaitUntil(
      [&] {
        for (const std::string& id : WindowsNamed(title)) {
          if (std::find(known.begin(), known.end(), id) == known.end()) found = id;
        }
        return !found.empty();
      },
      seconds);
  return found;
}

// The README's first steps for a C project, as written: project:create on the terminal (it says where it made the
// project), then in the GUI with the test providers: Dashboard, Definition > Edit Raw (the editor takes the typed
// brief at once), Save, Close, Close, START. The run goes past the boards of every stage before the stub stage's
// force split, where the test providers' answers end; it never stops for a missing board.
TEST_F(GuiXvfb, TheReadmesCProjectStepsReachTheForceSplit) {
  const WindowManager openbox(sandbox.File("wm-home"));
  if (!openbox.Managing()) GTEST_SKIP() << "openbox is not installed or did not start (scripts/setup.sh installs it)";
  const VelmarisRun made =
      sandbox.Run({"--run", "project:create", "--test-project", "My Tool", "--primary-language", "MinGW64"});
  ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  const std::string workspace =
      Trim(IniRead(sandbox.File("Config/Velmaris-App.cfg"), "App", "ActiveProjectFolder", ""));
  ASSERT_FALSE(workspace.empty());
  EXPECT_NE(made.err.find("velmaris: Created project at " + sandbox.File("TargetProjects/Testing/My_Tool_001")),
            std::string::npos)
      << made.err;

  StartGui({"--use-test-providers"});
  const std::string chooser = WaitForWindow("Velmaris - Choose Your Task");
  ASSERT_FALSE(chooser.empty()) << "no task chooser";
  ClickUntil(chooser, 641, 468, [] { return !WaitForWindow("Velmaris Dashboard", 1).empty(); });
  const std::string dashboard = WaitForWindow("Velmaris Dashboard", 10);
  ASSERT_FALSE(dashboard.empty()) << "no dashboard";
  Keys(dashboard, "alt+d");
  const std::string definition = WaitForWindow("Definition", 20);
  ASSERT_FALSE(definition.empty()) << "no Definition window";
  Keys(definition, "alt+e");
  const std::string editor = WaitForWindow("Definition Raw Description", 20);
  ASSERT_FALSE(editor.empty()) << "no editor";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Keys(editor, "ctrl+a");  // the editor's focus is in its text box: the brief typed now replaces the template
  Type("A command line tool that counts the words, lines and characters of a text file.");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Screenshot("xvfb_readme_brief_typed");
  Keys(editor, "alt+s");
  EXPECT_TRUE(WaitUntil([&] {
    return ReadTextFile(workspace + "/10_Definition/10_User_Description.txt").find("counts the words, lines") !=
           std::string::npos;
  }, 20)) << "the typed brief was not saved";
  Keys(editor, "alt+c");
  ASSERT_TRUE(WaitUntil([] { return WaitForWindow("Definition Raw Description", 1).empty(); }, 20))
      << "the editor stayed";
  Keys(definition, "alt+c");
  ASSERT_TRUE(WaitUntil([] { return WaitForWindow("Definition", 1).empty(); }, 20)) << "Definition stayed";
  Keys(dashboard, "alt+a");
  const std::string pipeline = WaitForWindow("Velmaris Pipeline", 20);
  ASSERT_FALSE(pipeline.empty()) << "no pipeline window";
  // The run ends by itself: the last run record then says where.
  EXPECT_TRUE(WaitUntil([&] { return !LastProjectRunOf(workspace).run_id.empty() &&
                                     !LastProjectRunOf(workspace).running; }, 600))
      << "the run did not end";
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  Screenshot("xvfb_readme_run_end");
  const std::string manifest = ReadTextFile(sandbox.File("Build/Tests/CliRuns/" + LastProjectRunOf(workspace).run_id +
                                                         "/run_manifest.cfg"));
  EXPECT_EQ(manifest.find("No board selected"), std::string::npos) << manifest;
  const std::string state = ReadTextFile(workspace + "/00_Project_State.cfg");
  EXPECT_NE(state.find("DescriptionApproved=1"), std::string::npos) << state;
  EXPECT_NE(state.find("StructureApproved=1"), std::string::npos) << state;
  EXPECT_NE(manifest.find("force"), std::string::npos) << "the run did not reach the force split: " << manifest;
  EXPECT_EQ(Terminate(), 0);
}

// Run AI of the first GUI's Definition window holds the project (its provider does not answer). A second GUI's
// dashboard names that window's action, closes without offering to stop it, and its START neither watches nor
// cancels it; the first window's step goes on. Killed by its pid, the step is shown as ended in its window.
TEST_F(GuiXvfb, ASecondGuiNamesAnotherWindowsRunAiAndNeverStopsIt) {
  const WindowManager openbox(sandbox.File("wm-home"));
  if (!openbox.Managing()) GTEST_SKIP() << "openbox is not installed or did not start (scripts/setup.sh installs it)";
  testing_support::LoopbackHttpServer server;
  AnswerAfterTheTest(server);
  const VelmarisRun made =
      sandbox.Run({"--run", "project:create", "--test-project", "Two Windows", "--primary-language", "MinGW64"});
  ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  const std::string config_path = sandbox.File("Config/Velmaris-App.cfg");
  const std::string workspace = Trim(IniRead(config_path, "App", "ActiveProjectFolder", ""));
  ASSERT_FALSE(workspace.empty());
  ASSERT_TRUE(WriteTextFile(config_path, KestruneAt(IniSetKey(ReadTextFile(config_path), "StageRouting", "Definition",
                                                              "KESTRUNE"),
                                                    server.Url("/v1"))));
  ASSERT_TRUE(WriteTextFile(workspace + "/10_Definition/10_User_Description.txt", "Counts words.\r\n"));

  const std::string first = OpenDashboard();
  ASSERT_FALSE(first.empty());
  Keys(first, "alt+d");
  const std::string definition = WaitForWindow("Definition", 20);
  ASSERT_FALSE(definition.empty()) << "no Definition window";
  Keys(definition, "alt+r");
  ASSERT_TRUE(WaitUntil([&] { return server.RequestCount() > 0 && ProjectRunHolderOf(workspace).running; }))
      << "Run AI did not start";
  const ProjectRunHolder step = ProjectRunHolderOf(workspace);
  EXPECT_EQ(step.action, "definition:refine");

  const auto second_dashboard = [&](ChildProcess& second) {
    const std::vector<std::string> choosers = WindowsNamed("Velmaris - Choose Your Task");
    StartGui({}, &second);
    const std::string chooser = WaitForAnotherWindow("Velmaris - Choose Your Task", choosers);
    EXPECT_FALSE(chooser.empty()) << "no second task chooser";
    if (chooser.empty()) return std::string();
    ClickUntil(chooser, 641, 468, [&] { return !WaitForAnotherWindow("Velmaris Dashboard", {first}, 1).empty(); });
    return WaitForAnotherWindow("Velmaris Dashboard", {first}, 10);
  };
  {
    ChildProcess second;
    const std::string dashboard = second_dashboard(second);
    ASSERT_FALSE(dashboard.empty()) << "no second dashboard";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Screenshot("xvfb_second_gui_names_run_ai");
    Keys(dashboard, "alt+F4");
    int code = -1;
    EXPECT_TRUE(second.WaitFor(30000, code)) << "the second program asked something on closing";
    EXPECT_EQ(code, 0);
    if (second.Running()) Screenshot("xvfb_second_gui_close_asked");
  }
  EXPECT_TRUE(ProjectRunHolderOf(workspace).running) << "closing the second dashboard stopped Run AI";
  {
    ChildProcess second;
    const std::string dashboard = second_dashboard(second);
    ASSERT_FALSE(dashboard.empty()) << "no second dashboard";
    Keys(dashboard, "alt+a");
    const std::string pipeline = WaitForWindow("Velmaris Pipeline", 20);
    ASSERT_FALSE(pipeline.empty()) << "no pipeline window";
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    Screenshot("xvfb_second_gui_start_names_run_ai");
    // Cancel's place shows Close: a click there closes the window and stops nothing.
    ClickUntil(pipeline, 375, 402, [] { return WaitForWindow("Velmaris Pipeline", 1).empty(); });
    EXPECT_TRUE(ProjectRunHolderOf(workspace).running) << "the second START stopped Run AI";
    ::kill(second.Pid(), SIGTERM);
    int code = -1;
    EXPECT_TRUE(second.WaitFor(30000, code));
  }
  const ProjectRunHolder still = ProjectRunHolderOf(workspace);
  EXPECT_EQ(still.run_id, step.run_id);
  // Killed by its pid from outside: the first window says the step ended without writing its end.
  ASSERT_EQ(::kill(std::stoi(still.process_id), SIGKILL), 0);
  EXPECT_TRUE(WaitUntil([&] { return !ProjectRunHolderOf(workspace).running; }, 20));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  Screenshot("xvfb_run_ai_killed_by_pid");
  EXPECT_EQ(IniRead(sandbox.File("Build/Tests/CliRuns/" + step.run_id + "/run_manifest.cfg"), "Run", "WorkflowState",
                    ""),
            "Running")
      << "the killed step wrote an end";
  Keys(definition, "alt+c");
  EXPECT_EQ(Terminate(), 0);
}

// A relative VELMARIS_APP_ROOT: the GUI and the child of its Run AI (started in another folder) share one root, with
// no root nested in it.
TEST_F(GuiXvfb, ARelativeAppRootIsOneRootForTheGuiAndItsChildren) {
  const WindowManager openbox(sandbox.File("wm-home"));
  if (!openbox.Managing()) GTEST_SKIP() << "openbox is not installed or did not start (scripts/setup.sh installs it)";
  sandbox.SetAppRoot("approot");
  const VelmarisRun made =
      sandbox.Run({"--run", "project:create", "--test-project", "Rooted", "--primary-language", "MinGW64"});
  ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  const std::string workspace =
      Trim(IniRead(sandbox.File("approot/Config/Velmaris-App.cfg"), "App", "ActiveProjectFolder", ""));
  ASSERT_FALSE(workspace.empty()) << made.err;
  ASSERT_TRUE(WriteTextFile(workspace + "/10_Definition/10_User_Description.txt", "Counts words.\r\n"));

  StartGui({"--use-test-providers"}, nullptr, "approot");
  const std::string chooser = WaitForWindow("Velmaris - Choose Your Task");
  ASSERT_FALSE(chooser.empty()) << "no task chooser";
  ClickUntil(chooser, 641, 468, [] { return !WaitForWindow("Velmaris Dashboard", 1).empty(); });
  const std::string dashboard = WaitForWindow("Velmaris Dashboard", 10);
  ASSERT_FALSE(dashboard.empty()) << "no dashboard";
  Keys(dashboard, "alt+d");
  const std::string definition = WaitForWindow("Definition", 20);
  ASSERT_FALSE(definition.empty()) << "no Definition window";
  Keys(definition, "alt+r");
  EXPECT_TRUE(WaitUntil([&] {
    return !ReadTextFile(workspace + "/10_Definition/11_AI_Refined_Description.txt").empty();
  }, 60)) << "Run AI wrote no refined brief";
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  Screenshot("xvfb_relative_root_run_ai");
  EXPECT_FALSE(FileExists(sandbox.File("approot/approot"))) << "a root nested in the root";
  EXPECT_NE(Capture("ls '" + sandbox.File("approot/Build/Tests/CliRuns") + "'").find("gui_step_definition_refine_"),
            std::string::npos);
  Keys(definition, "alt+c");
  EXPECT_EQ(Terminate(), 0);
}

// A project with every stage approved is open in the GUI with its Code Context window; on the terminal,
// definition:seed gives it a new brief and withdraws the approvals. Mark Ready then refuses and writes none of the
// withdrawn approvals back; once the window closes, the dashboard shows the new state (Code
// Context is no longer offered). A project changed by another process while the dashboard was in the background is
// read again when the dashboard is active again.
TEST_F(GuiXvfb, MarkReadyRefusesAndSetsNoApprovalBackThatATerminalSeedWithdrew) {
  const WindowManager openbox(sandbox.File("wm-home"));
  if (!openbox.Managing()) GTEST_SKIP() << "openbox is not installed or did not start (scripts/setup.sh installs it)";
  const VelmarisRun made = sandbox.Run({"--run", "project:create", "--test-project", "Word Count"});
  ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  const std::string config = sandbox.File("Config/Velmaris-App.cfg");
  const std::string workspace = Trim(IniRead(config, "App", "ActiveProjectFolder", ""));
  ASSERT_FALSE(workspace.empty());
  const std::string state_path = workspace + "/00_Project_State.cfg";
  const char* const flags[] = {"DescriptionApproved", "StructureApproved", "CodeContextReady",
                               "StubStructureApproved", "StubForceApproved"};
  const auto setAll = [&](const char* value) {
    std::string state = ReadTextFile(state_path);
    for (const char* flag : flags) state = IniSetKey(state, "Project", flag, value);
    ASSERT_TRUE(WriteTextFile(state_path, state));
  };
  setAll("1");
  ASSERT_TRUE(WriteTextFile(workspace + "/10_Definition/10_User_Description.txt", "Counts words.\r\n"));
  ASSERT_TRUE(WriteTextFile(workspace + "/10_Definition/12_Approved_Description.txt", "Counts words.\r\n"));

  const std::string dashboard = OpenDashboard();
  ASSERT_FALSE(dashboard.empty());
  Keys(dashboard, "alt+c");
  const std::string context = WaitForWindow("Code Context", 20);
  ASSERT_FALSE(context.empty()) << "no Code Context window over the approved project";

  const VelmarisRun seeded = sandbox.Run(
      {"--run", "definition:seed", "--project-folder", workspace, "--input-text", "Counts lines instead."});
  ASSERT_EQ(seeded.exit_code, 0) << seeded.out << seeded.err;
  ASSERT_EQ(IniRead(state_path, "Project", "StructureApproved", ""), "0");

  // Mark Ready refuses now: the description and the structure the terminal withdrew are not approved.
  const std::string readyBefore = IniRead(state_path, "Project", "CodeContextReady", "");
  Keys(context, "alt+m");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  Screenshot("xvfb_code_context_mark_ready_after_terminal_seed");
  EXPECT_NE(IniRead(state_path, "Project", "CodeContextReady", ""), "1")
      << "Mark Ready marked the code context ready of a project whose approvals were withdrawn";
  EXPECT_EQ(IniRead(state_path, "Project", "CodeContextReady", ""), readyBefore);
  EXPECT_EQ(IniRead(state_path, "Project", "DescriptionApproved", ""), "0");
  EXPECT_EQ(IniRead(state_path, "Project", "StructureApproved", ""), "0");
  EXPECT_EQ(IniRead(state_path, "Project", "StubStructureApproved", ""), "0");
  EXPECT_EQ(IniRead(state_path, "Project", "StubForceApproved", ""), "0");
  EXPECT_FALSE(FileExists(workspace + "/10_Definition/12_Approved_Description.txt"));

  Keys(context, "alt+c");  // Close
  ASSERT_TRUE(WaitUntil([] { return WaitForWindow("Code Context", 1).empty(); }, 20)) << "Code Context stayed";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Screenshot("xvfb_dashboard_after_terminal_seed");
  Keys(dashboard, "alt+c");  // Code Context needs an approved structure now
  EXPECT_TRUE(WaitForWindow("Code Context", 2).empty()) << "the dashboard still offers Code Context";

  // Another process approves everything again while the dashboard is in the background: back in front, the
  // dashboard reads the project again and offers Code Context.
  ASSERT_EQ(std::system(("xdotool windowminimize --sync " + dashboard).c_str()), 0);
  setAll("1");
  Keys(dashboard, "alt+c");  // windowactivate brings it back first
  const std::string again = WaitForWindow("Code Context", 20);
  EXPECT_FALSE(again.empty()) << "the dashboard did not read the project again when it was active again";
  Screenshot("xvfb_code_context_after_dashboard_read_again");
  if (!again.empty()) Keys(again, "alt+c");
  EXPECT_EQ(Terminate(), 0);
}

}  // namespace
}  // namespace velmaris
