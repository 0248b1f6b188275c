// GUI mode's windows as real Qt dialogs offscreen (QT_QPA_PLATFORM=offscreen, the screen injected as 1920x1080):
// the task chooser, the dashboard, Project Setup and Restore From Checkpoint, each driven through its ctl_<id>
// widgets and saved as a PNG in <build>/ui-shots/.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>

#include <functional>
#include <map>
#include <memory>

#include "foundation/checkpoints.h"
#include "foundation/project_state.h"
#include "platform/environment.h"
#include "platform/qt/qt_dialog_host.h"
#include "platform/qt/qt_gui_session.h"
#include "qt_test_support.h"
#include "support/stage_project.h"
#include "ui/dashboard.h"
#include "ui/project_setup.h"
#include "ui/task_chooser.h"

namespace velmaris {
namespace {

// Drives the windows of GUI mode inside the test process and checks their layout, enabled controls
// and the state they leave behind. A test stores a lambda in scripts under the exact window title,
// then calls the window's Show function; the base fixture's shown hook runs the lambda against the
// open dialog. Results travel back through captured locals, CurrentTaskChoice() and
// CurrentProject(), which the test body can still read after the window has gone.
class QtGuiModeTest : public QtScriptedDialogsTest {
 protected:
  void SetUp() override {
    QtScriptedDialogsTest::SetUp();
    // The choice outlives a single test, so it is reset here; otherwise a task picked earlier
    // could satisfy a later check.
    CurrentTaskChoice() = TaskChoice{};
  }

  StageProject project;
};

TEST_F(QtGuiModeTest, TaskChooser) {
  scripts["Velmaris - Choose Your Task"] = [](QtDialogHost& chooser) {
    EXPECT_EQ(chooser.Window().size(), QSize(720, 500));
    // Centred in the injected screen: (1920 - 720) / 2 = 600 and (1080 - 500) / 2 = 290.
    EXPECT_EQ(chooser.Window().pos(), QPoint(600, 290));
    auto* list = Ctl<QListWidget>(chooser, kChooserListId);
    // A failed ASSERT leaves only this lambda; the shown hook then closes the dialog and the test
    // body carries on.
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count(), 10);
    EXPECT_EQ(Ctl(chooser, kChooserListId)->geometry(), QRect(24, 110, 280, 246));
    EXPECT_FALSE(Ctl(chooser, kChooserTierListId)->isVisible());
    // Rows count from 0, so this is the eighth of the ten tasks, the one stored as BUG_FIX.
    list->setCurrentRow(7);
    EXPECT_EQ(Ctl<QPlainTextEdit>(chooser, kChooserDescriptionId)->toPlainText(),
              "Diagnose and fix a bug with regression proof.");
    Click(chooser, kChooserBmadId);
    EXPECT_TRUE(Ctl(chooser, kChooserTierListId)->isVisible());
    // Index 2 is the third entry and comes back as BmadTier 3.
    Ctl<QComboBox>(chooser, kChooserTierListId)->setCurrentIndex(2);
    Shot(chooser, "task_chooser");
    Click(chooser, kChooserStartId);
  };
  EXPECT_EQ(ShowTaskChooserDialog(), 1);
  EXPECT_EQ(CurrentTaskChoice().TaskKey, "BUG_FIX");
  EXPECT_EQ(CurrentTaskChoice().BmadTier, 3);
}

TEST_F(QtGuiModeTest, Dashboard) {
  // Set before the window opens: with the description approved, Structure is enabled while Code
  // Context stays disabled.
  CurrentProject().DescriptionApproved = 1;
  int frame_width = 0;
  scripts["Velmaris Dashboard"] = [&](QtDialogHost& dashboard) {
    EXPECT_EQ(dashboard.Window().frameGeometry().topLeft(), QPoint(440, 175));
    EXPECT_EQ(dashboard.Window().size(), QSize(1040, 730));
    // Kept for the check after closing: the saved MainWidth must equal the width of the frame,
    // borders included, not that of the client area.
    frame_width = dashboard.Window().frameGeometry().width();
    EXPECT_EQ(Ctl(dashboard, kDashStartId)->geometry(), QRect(360, 456, 320, 28));
    // "&L" underlines the L (Alt+L), "&&" shows one "&".
    EXPECT_EQ(Ctl<QAbstractButton>(dashboard, kDashLoadRunId)->text(), "&Load && Run");
    EXPECT_TRUE(Ctl(dashboard, kDashStructureId)->isEnabled());
    EXPECT_FALSE(Ctl(dashboard, kDashCodeContextId)->isEnabled());
    EXPECT_EQ(Ctl<QPlainTextEdit>(dashboard, kDashActiveProjectId)->toPlainText().toStdString(),
              "Project: Stage Demo\nFolder: " + project.Workspace());
    Shot(dashboard, "dashboard");
    dashboard.Window().close();
  };
  ShowDashboard();
  EXPECT_EQ(RefreshProjectSnapshot(), 0);
  EXPECT_EQ(IniRead(project.ConfigFile(), "Window", "MainWidth", ""), std::to_string(frame_width));
}

TEST_F(QtGuiModeTest, ProjectSetupEnterLoadsTheFolder) {
  const std::string other = project.MakeProject("other", "Other Demo");
  scripts["Project Setup"] = [&](QtDialogHost& setup) {
    EXPECT_EQ(setup.Window().size(), QSize(760, 282));
    auto* folder = Ctl<QLineEdit>(setup, kSetupFolderId);
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->text().toStdString(), project.Workspace());
    folder->setText(QString::fromStdString(other));
    folder->setFocus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // sendEvent delivers the key before it returns, so the next line can already see the loaded
    // project.
    QApplication::sendEvent(folder, &press);
    EXPECT_EQ(CurrentProject().ProjectName.str(), "Other Demo");
    Shot(setup, "project_setup");
    Click(setup, kSetupCloseId);
  };
  EXPECT_EQ(ShowProjectSetupDialog(), 0);
}

TEST_F(QtGuiModeTest, RestoreFromCheckpoint) {
  std::string message;
  ASSERT_TRUE(SaveCheckpoint("One", "Definition", "BeforeAction", 0, "first", message)) << message;
  ASSERT_TRUE(SaveCheckpoint("Two", "Structure", "Milestone", 0, "second", message)) << message;
  scripts["Restore From Checkpoint"] = [](QtDialogHost& restore) {
    EXPECT_EQ(restore.Window().size(), QSize(860, 170));
    auto* list = Ctl<QComboBox>(restore, kRestoreListId);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count(), 2);
    EXPECT_EQ(list->currentIndex(), 0);
    // The checkpoint saved second heads the list, so entries run newest first and index 1 below is
    // checkpoint One.
    EXPECT_NE(list->currentText().toStdString().find(" | Structure | Milestone | Round 0 | "), std::string::npos);
    Shot(restore, "restore_from_checkpoint");
    list->setCurrentIndex(1);
    Click(restore, kRestoreRestoreId);
  };
  std::string chosen;
  EXPECT_TRUE(ShowCheckpointRestoreDialog(project.Workspace(), chosen));
  EXPECT_NE(chosen.find("One"), std::string::npos) << chosen;
}

}  // namespace
}  // namespace velmaris
