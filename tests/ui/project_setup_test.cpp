/*
 * Drives the Project Setup window and the checkpoint restore window on a fake desktop. A test
 * queues a script for the next dialog and then makes the call that opens it, so checks inside the
 * script see the open window and checks after the call see what it left behind. Scripts, answers
 * to questions and folder picks must be queued before the step that uses them up. The current
 * project and the current settings are shared by the whole process, and the tests overwrite them
 * directly to set the starting situation, while the files on disk belong to the fixture's own
 * project.
 */
#include "ui/project_setup.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/app_settings.h"
#include "foundation/checkpoints.h"
#include "foundation/project_state.h"
#include "support/fake_platform_services.h"
#include "support/stage_project.h"
#include "ui/quick_start.h"

namespace velmaris {
namespace {

constexpr const char* kBrief = "10_Definition/10_Raw_Description.txt";
// The buttons that must go grey together while a project is being created, Close among them. The
// creation test walks this list before, during and after the work.
constexpr int kButtons[] = {kSetupCreateId, kSetupOpenFolderId, kSetupCloseId, kSetupLoadId, kSetupBrowseId};

class ProjectSetupTest : public ::testing::Test {
 protected:
  // The script has to be queued first, because the dialog is opened and finished within the Show
  // call. The expected result is 0 in each use, also when the script created or loaded a project,
  // so tests read the outcome from the current project instead.
  void Run(const std::function<void(FakeDialogHost&)>& script) {
    desktop.QueueDialog(script);
    EXPECT_EQ(ShowProjectSetupDialog(), 0);
  }
  /// Two checkpoints of the open project: "first" then "second" in the brief; the live brief reads "third".
  void TwoCheckpoints() {
    std::string message;
    project.Write(kBrief, "first");
    // A failed ASSERT leaves this helper but not the test that called it, which would then go on
    // with fewer checkpoints. The text written before each save is what that checkpoint holds.
    ASSERT_TRUE(SaveCheckpoint("One", "Definition", "BeforeAction", 0, "first brief", message)) << message;
    project.Write(kBrief, "second");
    ASSERT_TRUE(SaveCheckpoint("Two", "Definition", "BeforeAction", 0, "second brief", message)) << message;
    // The live text differs from both snapshots, so one read of the brief tells what happened:
    // "third" means nothing was restored, "first" means the older checkpoint was.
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
  // An empty project folder is what makes the window start without a project. The folder box then
  // falls back to the projects root instead of staying blank.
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
    // A refused name must not leave the window locked, so the buttons are checked right after the
    // refusal as well.
    for (int id : kButtons) EXPECT_TRUE(d.IsEnabled(id)) << id;

    // Creation runs inside the click, so a check after it would see just the last status. This
    // hook catches each text as it is painted and checks at that very moment that the buttons are
    // disabled.
    d.on_repaint = [&](int id, const std::string& text) {
      EXPECT_EQ(id, kSetupStatusId);
      for (int button : kButtons) EXPECT_FALSE(d.IsEnabled(button)) << button;
      // Whatever follows " in " is cut off, so a text starting "Creating project scaffold in " is
      // kept as "Creating project scaffold". Without " in " the search gives npos and the whole
      // text is kept.
      progress.push_back(text.substr(0, text.find(" in ")));
    };
    d.Type(kSetupNameId, "My Tool");
    d.Click(kSetupCreateId);
    // The hook demands disabled buttons, which no longer holds once creation is over, so it is
    // removed before anything else can repaint.
    d.on_repaint = nullptr;
    EXPECT_EQ(d.Text(kSetupStatusId).rfind("Created project at ", 0), 0u) << d.Text(kSetupStatusId);
    // The last repaint is the result itself. It is compared with the status and then taken off,
    // which leaves the seven progress steps for the list below. The comparison relies on the
    // result text containing no " in ", as the recorded copy is cut there.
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

// Close, the close box and Escape share one path: a Project Name typed and not made into a project is not dropped
// without a question. Cancel keeps it, Discard closes making nothing, Save makes the project; a name already made
// into a project, or none, closes at once.
TEST_F(ProjectSetupTest, ClosingWithATypedProjectNameAsksSaveDiscardOrCancel) {
  CurrentSettings().ProjectsRoot = project.folder.File("projects");
  struct Way {
    const char* name;
    std::function<void(FakeDialogHost&)> close;
  };
  // Each entry closes the window in its own way, and the loop below puts all three through the
  // same four rounds, so a way that skipped the question would show up under its name in the
  // trace.
  const std::vector<Way> ways = {
      {"Close", [](FakeDialogHost& d) { d.Click(kSetupCloseId); }},
      {"close box", [](FakeDialogHost& d) { d.RequestClose(); }},
      {"Escape", [](FakeDialogHost& d) { d.PressEscape(); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    // The round before ended with "Made Here" as the open project, so the project and the recorded
    // messages are both cleared for a fresh start.
    CurrentProject().ProjectFolder = "";
    desktop.messages.clear();
    Run([&](FakeDialogHost& d) {
      // A name of two blanks counts as no name at all.
      d.Type(kSetupNameId, "  ");
      way.close(d);  // nothing typed: no question
      EXPECT_TRUE(d.Ended());
    });
    EXPECT_TRUE(desktop.messages.empty());

    Run([&](FakeDialogHost& d) {
      d.Type(kSetupNameId, "Typed Tool");
      // One answer is queued per question, just before the close that raises it. Cancel comes
      // first so that the same window can be closed a second time with Discard.
      desktop.QueueChoice(Answer::Cancel);
      way.close(d);
      EXPECT_FALSE(d.Ended());
      EXPECT_EQ(d.Text(kSetupNameId), "Typed Tool");
      desktop.QueueChoice(Answer::No);  // Discard
      way.close(d);
      EXPECT_TRUE(d.Ended());
    });
    // Two closes, two questions. The size is asserted because the lines below index into the list.
    ASSERT_EQ(desktop.messages.size(), 2u);
    EXPECT_EQ(desktop.messages[0].title, "Project Setup");
    EXPECT_EQ(desktop.messages[0].text,
              "Create the project \"Typed Tool\" typed in Project Name before closing?\r\n\r\nSave creates it, "
              "Discard closes without it, Cancel keeps it here.");
    EXPECT_FALSE(IsProjectOpen());

    Run([&](FakeDialogHost& d) {
      // The name carries the way of closing, such as "Saved Escape", so the check after the dialog
      // cannot pass on a project left by an earlier round.
      d.Type(kSetupNameId, std::string("Saved ") + way.name);
      desktop.QueueChoice(Answer::Yes);  // Save: the project is made, then the window closes
      way.close(d);
      EXPECT_TRUE(d.Ended());
    });
    EXPECT_EQ(CurrentProject().ProjectName.str(), std::string("Saved ") + way.name);

    // The Save round left its own question in the list, which would spoil the check for silence
    // below.
    desktop.messages.clear();
    Run([&](FakeDialogHost& d) {
      // The same name is used in all three rounds under one projects root, so by the third round
      // creation has to cope with two earlier projects of that name.
      d.Type(kSetupNameId, "Made Here");
      d.Click(kSetupCreateId);
      way.close(d);  // made into a project already: nothing is lost
      EXPECT_TRUE(d.Ended());
    });
    EXPECT_TRUE(desktop.messages.empty());
    EXPECT_EQ(CurrentProject().ProjectName.str(), "Made Here");
  }
}

// A Save that cannot make the project (the projects root is a file) keeps the window open with the name and says
// why.
TEST_F(ProjectSetupTest, ASaveOnCloseThatMakesNoProjectKeepsTheWindow) {
  CurrentProject().ProjectFolder = "";
  project.folder.Write("blocker", "a file, not a folder");
  // No folder can be created below a regular file, so creation has to fail at the projects root.
  CurrentSettings().ProjectsRoot = project.folder.File("blocker");
  Run([&](FakeDialogHost& d) {
    d.Type(kSetupNameId, "My Tool");
    desktop.QueueChoice(Answer::Yes);
    d.PressEscape();
    EXPECT_FALSE(d.Ended());
    EXPECT_EQ(d.Text(kSetupNameId), "My Tool");
    // Searching backwards from position 0 tests the beginning of the text, so npos means that the
    // status does not start with the success message.
    EXPECT_EQ(d.Text(kSetupStatusId).rfind("Created project", 0), std::string::npos) << d.Text(kSetupStatusId);
    // Discard lets the second Escape close the window, so the script does not end with it still
    // open.
    desktop.QueueChoice(Answer::No);
    d.PressEscape();
    EXPECT_TRUE(d.Ended());
  });
  EXPECT_FALSE(IsProjectOpen());
}

// Project Setup open with no project while another process made one the active project (project:create on the
// terminal): once the window is in front again it shows that project.
TEST_F(ProjectSetupTest, AProjectMadeElsewhereIsShownWhenTheWindowIsInFrontAgain) {
  const std::string other = project.MakeProject("made", "Made On The Terminal");
  // The whole record is reset, so the project that appears later can come from nowhere but the
  // settings file.
  CurrentProject() = ProjectStateRecord{};
  Run([&](FakeDialogHost& d) {
    EXPECT_EQ(d.Text(kSetupStatusId), "No active project." + std::string(kCProjectWay));
    d.Deliver(DialogMessage{DialogEvent::Activated, 0});
    EXPECT_EQ(d.Text(kSetupStatusId), "No active project." + std::string(kCProjectWay));  // nothing made yet
    CurrentSettings().ActiveProjectFolder = other;
    ASSERT_TRUE(SaveAppConfig());  // as the terminal's run leaves the settings file
    // The file now names the project while this process's memory does not, just as after a run in
    // another process. A window that looked at its settings in memory alone would still say that
    // no project is active.
    CurrentSettings().ActiveProjectFolder = "";
    d.Deliver(DialogMessage{DialogEvent::Activated, 0});
    EXPECT_EQ(d.Text(kSetupStatusId), other + std::string(kCProjectWay));
    EXPECT_EQ(d.Text(kSetupFolderId), other);
    d.Click(kSetupCloseId);
  });
  EXPECT_EQ(CurrentProject().ProjectName.str(), "Made On The Terminal");
}

TEST_F(ProjectSetupTest, BrowseLoadAndOpenFolder) {
  const std::string other = project.MakeProject("other", "Other Demo");
  CurrentSettings().ProjectsRoot = "/projects/root";
  // Picks are used up in order: the first Browse is canceled, the second returns the other
  // project's folder.
  desktop.QueuePick(std::nullopt);
  desktop.QueuePick(other);
  Run([&](FakeDialogHost& d) {
    // Blanks count as an empty folder box, both for Load, which refuses, and for Browse, which
    // then needs another place to start.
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
  // Called without the window and with no answer queued: a folder that is no project has to be
  // refused before any question, with a reason in the message and the current project left as it
  // was.
  EXPECT_FALSE(ReopenProjectWithCheckpoints(project.folder.File("nothing-here"), message));
  EXPECT_FALSE(message.empty());
  EXPECT_EQ(CurrentProject().ProjectFolder.str(), project.Workspace());
}

TEST_F(ProjectSetupTest, ReopenWithCheckpointsAsksAndFollowsTheAnswer) {
  TwoCheckpoints();
  // One answer to the question and what must follow from it. A null message means that the text is
  // not checked for that case.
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
    // The name is changed in memory alone, so it tells whether the project was read again: "Stage
    // Demo" after a load, "Still Open" when nothing was loaded.
    CurrentProject().ProjectName = "Still Open";
    desktop.QueueChoice(c.answer);
    // No leads on to the restore window, so just that case needs a second dialog queued.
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
  // None of the three answers may touch the project's files, resuming the live state included.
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
    // Index 1 is the older checkpoint. Choosing it instead of the preselected newest one shows
    // that the selection is followed, as the brief must then read "first".
    d.Choose(kRestoreListId, 1);
    d.Click(kRestoreRestoreId);
  });
  std::string message;
  EXPECT_TRUE(ReopenProjectWithCheckpoints(project.Workspace(), message)) << message;
  EXPECT_EQ(project.Read(kBrief), "first");
}

TEST_F(ProjectSetupTest, RestoreWithoutASelectionAsksForOne) {
  // The preset value shows that the output is emptied when nothing is chosen, rather than left as
  // the caller had it.
  std::string chosen = "stale";
  desktop.QueueDialog([](FakeDialogHost& d) {
    // No checkpoint was saved in this test, so there is nothing to select and Restore has to
    // answer with a hint and stay open.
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
