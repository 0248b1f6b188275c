/*
 * Checks the decisions made before any window opens: whether the first-run notice is due, whether
 * GUI mode may start, and whether a stage launch gets its dialog. Callbacks installed through
 * SetGuiEntry note their calls in a shared list, so a test sees what ran without a real GUI.
 * Refusals show up as code 3 and as a line in the log. The fixture unsets the display variables
 * first, and a test then sets just those it needs.
 */
#include "app/gui_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/stage_launch.h"
#include "support/settings_sandbox.h"
#include "support/temp_folder.h"

namespace velmaris {
namespace {

TEST(GuiEntryTest, FirstRunNoticeOnlyForAMissingConfigAndAnEmptyCommandLine) {
  struct Case {
    std::string command_line;
    bool config_exists;
    bool due;
  };
  // A command line of blanks counts as empty. An argument or an existing config is each enough to
  // suppress the notice.
  for (const Case& c : {Case{"", false, true}, Case{"   ", false, true},
                        Case{"--help", false, false}, Case{"", true, false}, Case{"   ", true, false},
                        Case{"--run definition:refine", false, false}}) {
    SCOPED_TRACE("[" + c.command_line + "] config " + (c.config_exists ? "exists" : "missing"));
    EXPECT_EQ(FirstRunNoticeDue(c.command_line, c.config_exists), c.due);
  }
}

class GuiStartTest : public ::testing::Test {
 protected:
  GuiStartTest() {
    sandbox.SetEnv("VL_INTERNAL_LOGGING", "1");
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
      display_.push_back(ScopedEnvironment::Unset(name));
    }
  }
  // The installed callbacks capture the fixture, so the entry is emptied here, before the members
  // they use are destroyed.
  ~GuiStartTest() override { SetGuiEntry(GuiEntry{}); }

  std::string Log() const { return sandbox.folder.Read("Logs/Velmaris-App.log"); }

  SettingsSandbox sandbox;
  std::vector<std::string> calls;

 private:
  std::vector<ScopedEnvironment> display_;
};

TEST_F(GuiStartTest, WithoutADisplayNothingOfTheGuiRunsAndTheStartFails) {
  SetGuiEntry(GuiEntry{[this] { calls.push_back("notice"); }, [this] {
                         calls.push_back("gui");
                         return 0;
                       }, nullptr});
  ShowFirstRunNoticeIfDue();
  EXPECT_EQ(StartGuiMode(), 3);
  // Neither callback may have run: the display is checked before the notice as well as before the
  // GUI.
  EXPECT_TRUE(calls.empty());
  EXPECT_NE(Log().find("GUI mode needs a display: DISPLAY and WAYLAND_DISPLAY are not set."), std::string::npos);
}

TEST_F(GuiStartTest, AnyOfTheThreeVariablesIsADisplay) {
  SetGuiEntry(GuiEntry{nullptr, [this] {
                         calls.push_back("gui");
                         return 0;
                       }, nullptr});
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    SCOPED_TRACE(name);
    ScopedEnvironment display(name, "x");
    calls.clear();
    EXPECT_EQ(StartGuiMode(), 0);
    EXPECT_EQ(calls, std::vector<std::string>{"gui"});
  }
  // A variable that is set but empty does not count as a display. The guards of the loop have
  // ended by now, so this is the one variable in play.
  ScopedEnvironment empty("DISPLAY", "");
  EXPECT_EQ(StartGuiMode(), 3);
}

TEST_F(GuiStartTest, WithoutAGuiInTheBuildGuiModeRefuses) {
  // With a display present, the refusal can only come from the empty GUI entry. This test installs
  // none and relies on the fixture's destructor having cleared earlier ones.
  ScopedEnvironment display("QT_QPA_PLATFORM", "offscreen");
  EXPECT_EQ(StartGuiMode(), 3);
  EXPECT_NE(Log().find("GUI mode is not available in this build yet."), std::string::npos);
}

TEST_F(GuiStartTest, AStageLaunchOpensItsDialogOnlyWithADisplayAndADialogInTheBuild) {
  SetGuiEntry(GuiEntry{nullptr, nullptr, [this](const std::string& key) {
                         calls.push_back(key);
                         return key != "TODOS";
                       }});
  struct Case {
    const char* word;
    bool display;
    int code;
    std::vector<std::string> calls;
    const char* logged;  // the refusal line's key, or nullptr
  };
  for (const Case& c : {Case{"logs", true, 0, {"LOGS"}, nullptr},
                        Case{"codecontext", true, 0, {"CODECONTEXT"}, nullptr},
                        Case{"todos", true, 3, {"TODOS"}, "TODOS"},
                        Case{"graph", true, 0, {}, nullptr},
                        Case{"definition", false, 3, {}, "DEFINITION"}}) {
    SCOPED_TRACE(c.word);
    calls.clear();
    // Serves as an optional guard: it stays empty for a row without a display and otherwise holds
    // the variable until the row ends.
    std::vector<ScopedEnvironment> display;
    if (c.display) display.emplace_back("QT_QPA_PLATFORM", "offscreen");
    const std::size_t logged_before = Log().size();
    EXPECT_EQ(CliLaunchStage(c.word), c.code);
    EXPECT_EQ(calls, c.calls);
    const std::string log = Log().substr(logged_before);
    if (c.logged != nullptr) {
      EXPECT_NE(log.find(std::string("CLI stage launch needs the desktop dialog: ") + c.logged), std::string::npos)
          << log;
    } else {
      EXPECT_EQ(log.find("needs the desktop dialog"), std::string::npos) << log;
    }
  }
}

}  // namespace
}  // namespace velmaris
