// The windows' writing actions beside another run's lock, and a project folder gone under an open window.
// (The stage windows' own actions against a held project: StageDialogsTest.WritingActionsWait....)

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "foundation/checkpoints.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "support/fake_platform_services.h"
#include "support/foreign_run_lock.h"
#include "support/stage_project.h"
#include "ui/dashboard.h"
#include "ui/project_setup.h"
#include "ui/quick_start.h"
#include "ui/stage_board_block.h"
#include "ui/stage_dialogs.h"
#include "ui/task_chooser.h"

namespace velmaris {
namespace {

constexpr const char* kBrief = "10_Definition/10_User_Description.txt";
constexpr const char* kHeld = "A run is already going on for this project (run cli_other_run, started ";

class HeldProjectTest : public ::testing::Test {
 public:
  HeldProjectTest() {
    CurrentTaskChoice() = TaskChoice{};
    CurrentTaskChoice().TaskKey = "SCRATCH";
    project.Write(kBrief, "The brief of the run.\r\n");
    std::string message;
    EXPECT_TRUE(SaveCheckpoint("One", "Definition", "BeforeAction", 0, "first", message)) << message;
  }
  ~HeldProjectTest() override { CurrentTaskChoice() = TaskChoice{}; }

  std::string Visible() const { return ParentFolder(project.Workspace()); }

  StageProject project;
  FakePlatformServices desktop;
};

/// One writing action of a window outside the stage windows; returns what it said.
struct WritingAction {
  const char* name;
  std::function<std::string(HeldProjectTest&)> run;
};

// Every such action, while another process's run holds the project, changes nothing and names the run (its id and
// start time): Restore From Checkpoint (refused before its list opens), and Quick Start's Start on the project's
// folder (its brief would be replaced) or on its workspace.
TEST_F(HeldProjectTest, WritingActionsOutsideTheStageWindowsAreRefusedWithTheHoldersRun) {
  const auto quick_start = [](const std::string& folder) {
    return [folder](HeldProjectTest& t) {
      t.desktop.messages.clear();
      std::string said;
      t.desktop.QueueDialog([&](FakeDialogHost& d) {
        d.Click(kQsNextId);
        d.Type(kQsFolderId, folder);
        const std::string status = d.Text(kQsFolderStatusId);  // the folder step says it before Start
        EXPECT_EQ(status.rfind(std::string("Existing project: ") + kHeld, 0), 0u) << status;
        EXPECT_TRUE(status.ends_with(" Start changes nothing there until that run has ended.")) << status;
        d.Click(kQsNextId);
        d.Type(kQsGoalId, "A brand new goal for the project");
        d.Click(kQsNextId);
        EXPECT_FALSE(d.Ended());
        EXPECT_EQ(d.Text(kQsHintId), "A run holds that project: Start changed nothing.");
        said = t.desktop.messages.empty() ? std::string() : t.desktop.messages.back().text;
        t.desktop.QueueChoice(Answer::No);  // Cancel asks about the typed goal: Discard
        d.Click(kQsCancelId);
        EXPECT_TRUE(d.Ended());
      });
      EXPECT_EQ(ShowQuickStartDialog(), 0);
      return said;
    };
  };
  const WritingAction actions[] = {
      {"Restore From Checkpoint",
       [](HeldProjectTest& t) {
         t.desktop.QueueChoice(Answer::No);
         std::string message;
         EXPECT_FALSE(ReopenProjectWithCheckpoints(t.project.Workspace(), message));
         EXPECT_TRUE(message.ends_with(
             "). No checkpoint was restored: restore it once that run has ended (or choose Yes to open the live "
             "state)."))
             << message;
         return message;
       }},
      {"Quick Start on the project folder", quick_start(Visible())},
      {"Quick Start on the workspace", quick_start(project.Workspace())},
  };
  ForeignRunLock other(project.Workspace(), "cli_other_run");
  ASSERT_TRUE(other.held());
  for (const WritingAction& action : actions) {
    const std::string said = action.run(*this);
    EXPECT_EQ(said.rfind(kHeld, 0), 0u) << action.name << ": " << said;
    EXPECT_EQ(project.Read(kBrief), "The brief of the run.\r\n") << action.name;
  }
  EXPECT_EQ(desktop.dialogs.size(), 2u) << "only the two wizards: no restore list opened";
  EXPECT_EQ(SplitLines(ListCheckpoints(project.Workspace())).size(), 1u) << "no safeguard checkpoint either";

  // Once the run has ended, the restore goes through.
  other.Kill();
  desktop.QueueChoice(Answer::No);
  desktop.QueueDialog([](FakeDialogHost& d) { d.Click(kRestoreRestoreId); });
  std::string message;
  EXPECT_TRUE(ReopenProjectWithCheckpoints(project.Workspace(), message)) << message;
}

// A project folder moved away under an open window: a stage window's writing actions name it and write nothing,
// the dashboard's stage buttons close the project with a word, and nothing of it is made again.
TEST_F(HeldProjectTest, AProjectFolderGoneUnderAnOpenWindowIsNamedAndNotMadeAgain) {
  const std::string moved = project.folder.File("moved_elsewhere");
  const std::string gone_text = "The project folder " + Visible() +
                                " is gone (deleted or moved): nothing was changed. Open the project where it is "
                                "now (Project Setup > Load Existing).";
  desktop.QueueDialog([&](FakeDialogHost& d) {
    std::filesystem::rename(Visible(), moved);
    for (int button : {kDefRunAiId, kDefEditRawId, kDefApproveId}) {
      d.Click(button);
      EXPECT_EQ(d.Text(kDefStatusId), gone_text) << button;
    }
    d.Click(kDefCloseId);
  });
  ShowDefinitionDialog();
  EXPECT_FALSE(std::filesystem::exists(Visible()));
  // The Open buttons, which make a missing folder or file to open it, name it too.
  desktop.QueueDialog([&](FakeDialogHost& d) {
    for (int button : {kStubOpenRegistryId, kStubOpenDossiersId}) {
      d.Click(button);
      EXPECT_EQ(d.Text(kStubStatusId), gone_text) << button;
    }
    d.Click(kStubCloseId);
  });
  ShowStubSystemDialog();
  EXPECT_FALSE(std::filesystem::exists(Visible()));

  // The dashboard shows the open project's folder as gone, and closing it makes nothing again.
  desktop.QueueDialog([&](FakeDialogHost& d) {
    const std::string box = d.Text(kDashActiveProjectId);
    EXPECT_TRUE(box.ends_with("\r\nThis folder is gone (deleted or moved).")) << box;
    d.RequestClose();
  });
  ShowDashboard();
  EXPECT_FALSE(std::filesystem::exists(Visible()));

  desktop.QueueDialog([&](FakeDialogHost& d) {
    d.Click(kDashDefinitionId);
    EXPECT_EQ(d.Text(kDashActiveProjectId),
              "No active target project. The project folder " + Visible() +
                  " is gone (deleted or moved): it left the recent projects.");
    d.RequestClose();
  });
  ShowDashboard();
  ASSERT_FALSE(desktop.messages.empty());
  EXPECT_EQ(desktop.messages.back().text, gone_text);
  EXPECT_EQ(desktop.dialogs.size(), 4u) << "no Definition window over a gone folder";
  EXPECT_FALSE(IsProjectOpen());
  EXPECT_FALSE(std::filesystem::exists(Visible()));

  // The next start: the folder is there again but holds no project any more; the project box says why.
  ASSERT_TRUE(MakeFolderTree(project.Workspace()));
  CurrentSettings().ActiveProjectFolder = project.Workspace();
  SaveAppConfig();
  std::string why;
  ASSERT_FALSE(ValidateProjectFolder(project.Workspace(), why));
  desktop.QueueDialog([&](FakeDialogHost& d) {
    EXPECT_EQ(d.Text(kDashActiveProjectId),
              "No active target project. The last project, " + Visible() + ", could not be opened: " + why);
    d.RequestClose();
  });
  ShowDashboard();
}

}  // namespace
}  // namespace velmaris
