#include "app/gui_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
                       }});
  ShowFirstRunNoticeIfDue();
  EXPECT_EQ(StartGuiMode(), 3);
  EXPECT_TRUE(calls.empty());
  EXPECT_NE(Log().find("GUI mode needs a display: DISPLAY and WAYLAND_DISPLAY are not set."), std::string::npos);
}

TEST_F(GuiStartTest, AnyOfTheThreeVariablesIsADisplay) {
  SetGuiEntry(GuiEntry{nullptr, [this] {
                         calls.push_back("gui");
                         return 0;
                       }});
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    SCOPED_TRACE(name);
    ScopedEnvironment display(name, "x");
    calls.clear();
    EXPECT_EQ(StartGuiMode(), 0);
    EXPECT_EQ(calls, std::vector<std::string>{"gui"});
  }
  ScopedEnvironment empty("DISPLAY", "");
  EXPECT_EQ(StartGuiMode(), 3);
}

TEST_F(GuiStartTest, WithoutAGuiInTheBuildGuiModeRefuses) {
  ScopedEnvironment display("QT_QPA_PLATFORM", "offscreen");
  EXPECT_EQ(StartGuiMode(), 3);
  EXPECT_NE(Log().find("GUI mode is not available in this build yet."), std::string::npos);
}

}  // namespace
}  // namespace velmaris
