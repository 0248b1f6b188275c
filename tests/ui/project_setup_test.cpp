#include "ui/project_setup.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/checkpoints.h"
#include "foundation/project_state.h"
#include "support/fake_platform_services.h"
#include "support/stage_project.h"
#include "ui/quick_start.h"

namespace velmaris {
namespace {

constexpr const char* kBrief = "10_Definition/10_Raw_Description.txt";
constexpr int kButtons[] = {kSetupCreateId, kSetupOpenFolderId, kSetupCloseId, kSetupLoadId, kSetupBrowseId};

class ProjectSetupTest : public ::testing::Test {
 protected:
  void Run(const std::function<void(FakeDialogHost&)>& script) {
    desktop.QueueDialog(script);
    EXPECT_EQ(ShowProjectSetupDialog(), 0);
  }
  /// Two checkpoints of the open project: "first" then "second" in the brief; the live brief reads "third".
  void TwoCheckpoints() {
    std::string message;
    project.Write(kBrief, "first");
    ASSERT_TRUE(SaveCheckpoint("One", "Definition", "BeforeAction", 0, "first brief", message)) << message;
    project.Write(kBrief, "second");
    ASSERT_TRUE(SaveCheckpoint("Two", "Definition", "BeforeAction", 0, "second brief", message)) << message;
    project.Write(kBrief, "third");
  }

  StageProject project;
  FakePlatformServices desktop;
};

TEST_F(ProjectSetupTest, OpensWithTheProjectOrTheProjectsRoot) {
  Run([&](FakeDialogHost& d) {
    EXPECT_EQ(d.Spec().title, "Project Setup");
    EXPECT_EQ(d.Text(kSetupStatusId), project.Workspace() + std::string(kCProjectWay));
    EXPECT_EQ(d.Text(kSetupFolderId), project.Workspace());
  });
  CurrentProject().ProjectFolder = "";
  CurrentSettings().ProjectsRoot = "/some/root";
  Run([](FakeDialogHost& d) {
    EXPECT_EQ(d.Text(kSetupStatusId), "No active project." + std::string(kCProjectWay));
    EXPECT_EQ(d.Text(kSetupFolderId), "/some/root");
  });
}

TEST_F(ProjectSetupTest, CreateShowsProgressWithTheButtonsDisabledThenTheResult) {
  CurrentProject().ProjectFolder = "";
  CurrentSettings().ProjectsRoot = project.folder.File("projects");
  std::vector<std::string> progress;
  Run([&](FakeDialogHost& d) {
    d.Click(kSetupCreateId);  // empty name
    EXPECT_EQ(d.Text(kSetupStatusId), "Please enter a project name.");
    for (int id : kButtons) EXPECT_TRUE(d.IsEnabled(id)) << id;

    d.on_repaint = [&](int id, const std::string& text) {
      EXPECT_EQ(id, kSetupStatusId);
      for (int button : kButtons) EXPECT_FALSE(d.IsEnabled(button)) << button;
      progress.push_back(text.substr(0, text.find(" in ")));
    };
    d.Type(kSetupNameId, "My Tool");
    d.Click(kSetupCreateId);
    d.on_repaint = nullptr;
    EXPECT_EQ(d.Text(kSetupStatusId).rfind("Created project at ", 0), 0u) << d.Text(kSetupStatusId);
    EXPECT_EQ(progress.back(), d.Text(kSetupStatusId));
    progress.pop_back();
    for (int id : kButtons) EXPECT_TRUE(d.IsEnabled(id)) << id;
    EXPECT_FALSE(d.Ended());
  });
  EXPECT_EQ(progress, (std::vector<std::string>{"Starting project creation...", "Preparing projects root...",
                                                "Selecting a new project folder...", "Creating project scaffold",
                                                "Writing initial project state...",
                                                "Preparing code context templates...",
                                                "Saving project configuration..."}));
  EXPECT_EQ(CurrentProject().ProjectName.str(), "My Tool");
}

TEST_F(ProjectSetupTest, BrowseLoadAndOpenFolder) {
  const std::string other = project.MakeProject("other", "Other Demo");
  CurrentSettings().ProjectsRoot = "/projects/root";
  desktop.QueuePick(std::nullopt);
  desktop.QueuePick(other);
  Run([&](FakeDialogHost& d) {
    d.Type(kSetupFolderId, "   ");
    d.Click(kSetupLoadId);
    EXPECT_EQ(d.Text(kSetupStatusId), "Paste or browse to a project folder first.");
    d.Click(kSetupBrowseId);
    EXPECT_EQ(d.Text(kSetupStatusId), "Folder selection canceled.");
    d.Click(kSetupBrowseId);
    EXPECT_EQ(d.Text(kSetupStatusId), "Folder selected. Press Enter or click Load Existing.");
    EXPECT_EQ(d.Text(kSetupFolderId), other);
    d.Click(kSetupLoadId);
    d.Click(kSetupOpenFolderId);
    d.Click(kSetupCloseId);
    EXPECT_TRUE(d.Ended());
  });
  ASSERT_EQ(desktop.picks.size(), 2u);
  EXPECT_EQ(desktop.picks[0].start, "/projects/root");  // a blank folder box starts in the projects root
  EXPECT_EQ(CurrentProject().ProjectName.str(), "Other Demo");
  EXPECT_TRUE(desktop.messages.empty());  // no checkpoints: no question
  ASSERT_EQ(desktop.opened_paths.size(), 1u);
}

TEST_F(ProjectSetupTest, NotAProjectFolderKeepsTheOpenProject) {
  std::string message;
  EXPECT_FALSE(ReopenProjectWithCheckpoints(project.folder.File("nothing-here"), message));
  EXPECT_FALSE(message.empty());
  EXPECT_EQ(CurrentProject().ProjectFolder.str(), project.Workspace());
}

TEST_F(ProjectSetupTest, ReopenWithCheckpointsAsksAndFollowsTheAnswer) {
  TwoCheckpoints();
  struct Case {
    const char* name;
    Answer answer;
    bool restore_cancelled;
    bool loaded;
    const char* message;
  };
  for (const Case& c : {Case{"cancel", Answer::Cancel, false, false, "Re-open canceled."},
                        Case{"no then cancel", Answer::No, true, false, "Re-open canceled."},
                        Case{"yes", Answer::Yes, false, true, nullptr}}) {
    SCOPED_TRACE(c.name);
    desktop.messages.clear();
    CurrentProject().ProjectName = "Still Open";
    desktop.QueueChoice(c.answer);
    if (c.restore_cancelled) desktop.QueueDialog([](FakeDialogHost& d) { d.Click(kRestoreCancelId); });
    std::string message;
    EXPECT_EQ(ReopenProjectWithCheckpoints(project.Workspace(), message), c.loaded);
    if (c.message != nullptr) {
      EXPECT_EQ(message, c.message);
    }
    EXPECT_EQ(CurrentProject().ProjectName.str(), c.loaded ? "Stage Demo" : "Still Open");
    ASSERT_EQ(desktop.messages.size(), 1u);
    EXPECT_EQ(desktop.messages[0].title, "Re-Open Project");
    EXPECT_EQ(desktop.messages[0].text,
              "This project already has checkpoints.\r\n\r\nYes = Resume Live State\r\nNo = Restore From "
              "Checkpoint\r\nCancel = Do Nothing");
    EXPECT_EQ(desktop.messages[0].icon, MessageIcon::Question);
  }
  EXPECT_EQ(project.Read(kBrief), "third");
}

TEST_F(ProjectSetupTest, RestoreListsNewestFirstAndRestoresTheChosenCheckpoint) {
  TwoCheckpoints();
  desktop.QueueChoice(Answer::No);
  desktop.QueueDialog([](FakeDialogHost& d) {
    EXPECT_EQ(d.Spec().title, "Restore From Checkpoint");
    EXPECT_EQ(d.Text(kRestoreStatusId), "Choose a checkpoint snapshot to restore.");
    ASSERT_EQ(d.ItemCount(kRestoreListId), 2);
    EXPECT_EQ(d.SelectedIndex(kRestoreListId), 0);
    EXPECT_NE(d.ItemText(kRestoreListId, 0).find("second brief"), std::string::npos);
    EXPECT_NE(d.ItemText(kRestoreListId, 1).find(" | Definition | BeforeAction | Round 0 | "), std::string::npos);
    d.Choose(kRestoreListId, 1);
    d.Click(kRestoreRestoreId);
  });
  std::string message;
  EXPECT_TRUE(ReopenProjectWithCheckpoints(project.Workspace(), message)) << message;
  EXPECT_EQ(project.Read(kBrief), "first");
}

TEST_F(ProjectSetupTest, RestoreWithoutASelectionAsksForOne) {
  std::string chosen = "stale";
  desktop.QueueDialog([](FakeDialogHost& d) {
    EXPECT_EQ(d.ItemCount(kRestoreListId), 0);
    d.Click(kRestoreRestoreId);
    EXPECT_EQ(d.Text(kRestoreStatusId), "Select a checkpoint first.");
    EXPECT_FALSE(d.Ended());
  });
  EXPECT_FALSE(ShowCheckpointRestoreDialog(project.Workspace(), chosen));
  EXPECT_EQ(chosen, "");
}

}  // namespace
}  // namespace velmaris
