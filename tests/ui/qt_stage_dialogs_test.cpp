// The stage dialogs as real Qt dialogs, built offscreen (QT_QPA_PLATFORM=offscreen) over an open project: each is
// opened through its Show function, checked for its texts and board block, closed by its button and saved as a
// PNG in <build>/ui-shots/. QtXvfb repeats the Definition dialog as a real window under Xvfb.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QWindow>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "definition/boards_library.h"
#include "definition/experts_library.h"
#include "foundation/app_settings.h"
#include "platform/environment.h"
#include "platform/qt/qt_dialog_host.h"
#include "platform/qt/qt_gui_session.h"
#include "qt_test_support.h"
#include "support/stage_project.h"
#include "ui/stage_dialogs.h"

namespace velmaris {
namespace {

class QtStageDialogsTest : public QtScriptedDialogsTest {
 protected:
  void SetUp() override {
    QtScriptedDialogsTest::SetUp();
    EnsureBuiltInExperts();
    EnsureBuiltInBoards();
  }

  static std::string LabelText(QtDialogHost& host, int id) {
    auto* label = Ctl<QLabel>(host, id);
    return label ? label->text().toStdString() : std::string();
  }

  StageProject project;
};

TEST_F(QtStageDialogsTest, EveryStageDialogOffscreen) {
  struct Case {
    int (*show)();
    const char* title;
    int status;
    const char* intro_start;
    int board_list;  // 0: no board block
    int close;
    const char* shot;
  };
  const Case cases[] = {
      {ShowDefinitionDialog, "Definition", kDefStatusId, "Step 1:", kDefBoardListId, kDefCloseId,
       "stage_definition"},
      {ShowStructureDialog, "Structure", kStructStatusId, "Approved description", kStructBoardListId,
       kStructCloseId, "stage_structure"},
      {ShowCodeContextDialog, "Code Context", kCtxStatusId, "Project context", 0, kCtxCloseId, "stage_code_context"},
      {ShowStubSystemDialog, "Stub System", kStubStatusId, "Create the first", kStubBoardListId, kStubCloseId,
       "stage_stub_system"},
      {ShowLogsStatusDialog, "Logs / Status", kLogsStatusId, "Open app", 0, kLogsCloseId, "stage_logs_status"},
  };
  for (const Case& c : cases) {
    bool ran = false;
    scripts[c.title] = [&](QtDialogHost& host) {
      ran = true;
      EXPECT_EQ(LabelText(host, c.status).rfind(c.intro_start, 0), 0u) << c.title;
      if (c.board_list != 0) {
        auto* list = Ctl<QComboBox>(host, c.board_list);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->itemText(0).toStdString(), "(None)");
        EXPECT_GT(list->count(), 1) << c.title;
      }
      Shot(host, c.shot);
      Click(host, c.close);
      EXPECT_TRUE(host.Ended()) << c.title;
    };
    EXPECT_EQ(c.show(), 0);
    EXPECT_TRUE(ran) << c.title;
  }
}

// Under Xvfb (the ctest label xvfb runs this with QT_QPA_PLATFORM=xcb): the Definition dialog as a real window.
TEST_F(QtStageDialogsTest, QtXvfbDefinitionDialogAsARealWindow) {
  if (EnvironmentValue("VELMARIS_XVFB") != "1") GTEST_SKIP() << "runs only under xvfb-run (ctest label xvfb)";
  Session().Services().SetWorkAreaOverride(std::nullopt);
  scripts["Definition"] = [](QtDialogHost& host) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    auto exposed = [&] { return host.Window().windowHandle() && host.Window().windowHandle()->isExposed(); };
    while (!exposed() && std::chrono::steady_clock::now() < until) {
      QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_TRUE(exposed());
    EXPECT_EQ(QGuiApplication::platformName(), "xcb");
    EXPECT_EQ(host.Window().windowTitle().toStdString(), "Definition");
    Shot(host, "stage_definition_xvfb");
    Click(host, kDefCloseId);
  };
  EXPECT_EQ(ShowDefinitionDialog(), 0);
}

}  // namespace
}  // namespace velmaris
