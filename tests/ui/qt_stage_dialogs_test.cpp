// The stage dialogs as real Qt dialogs, built offscreen (QT_QPA_PLATFORM=offscreen) over an open project: each is
// opened through its Show function, checked for its texts and board block, closed by its button and saved as a
// PNG in <build>/ui-shots/. QtXvfb repeats the Definition dialog as a real window under Xvfb, and the Todo / Interfaces
// dialog with its protocol copied to the X clipboard and read back by xclip.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QWindow>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "definition/board_routing.h"
#include "definition/boards_library.h"
#include "definition/experts_library.h"
#include "foundation/app_settings.h"
#include "foundation/project_state.h"
#include "providers/provider_dispatch.h"
#include "ui/stage_board_block.h"
#include "platform/environment.h"
#include "platform/qt/qt_dialog_host.h"
#include "platform/qt/qt_gui_session.h"
#include "qt_test_support.h"
#include "support/foreign_run_lock.h"
#include "support/stage_project.h"
#include "ui/stage_dialogs.h"
#include "ui/todo_dialog.h"

namespace velmaris {
namespace {

/// The stage windows' steps and board reviews run in this process, answered by the test's scripted provider.
struct StepsInThisProcess {
  StepsInThisProcess() { SetStageStepSeams({true, ""}); }
  ~StepsInThisProcess() { SetStageStepSeams({}); }
  StepsInThisProcess(const StepsInThisProcess&) = delete;
  StepsInThisProcess& operator=(const StepsInThisProcess&) = delete;
};

class QtStageDialogsTest : public QtScriptedDialogsTest {
 protected:
  void SetUp() override {
    QtScriptedDialogsTest::SetUp();
    EnsureBuiltInExperts();
    EnsureBuiltInBoards();
  }

  /// The text of a label, or of a status line (a read-only edit box), as the window shows it.
  static std::string LabelText(QtDialogHost& host, int id) {
    if (auto* label = host.Window().findChild<QLabel*>(QStringLiteral("ctl_%1").arg(id))) {
      return label->text().toStdString();
    }
    EXPECT_TRUE(host.HasControl(id)) << id;
    return host.Text(id);
  }

  /// A refined description on the whole screen, with the one-member scratch board reviewing the Definition.
  void DefinitionUnderTheScratchBoard() {
    Session().Services().SetWorkAreaOverride(std::nullopt);
    CurrentSettings().ReliabilityEnabled = 0;
    project.Write("10_Definition/10_User_Description.txt", "Counts words.\r\n");
    project.Write("10_Definition/11_AI_Refined_Description.txt", "Counts words.\r\n");
    std::string message;
    ASSERT_TRUE(SelectStageBoard("Definition", "TASK_SCRATCH_BOARD", message)) << message;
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

/// Waits until the dialog's window is on the screen (2 s at most).
bool WaitExposed(QtDialogHost& host) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  auto exposed = [&] { return host.Window().windowHandle() && host.Window().windowHandle()->isExposed(); };
  while (!exposed() && std::chrono::steady_clock::now() < until) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return exposed();
}

/// Runs the event loop until `done` or `seconds` pass.
void WaitUntil(const std::function<bool()>& done, int seconds = 2) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done() && std::chrono::steady_clock::now() < until) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Under Xvfb: Approve against a board that keeps rejecting, the review run in this process with the scripted
// provider (as the window runs it for a scripted review). The window stays painted with the attempt in its status
// line, and the window's Close during the third rework, clicked with the real mouse or pressed as Alt+C on the real
// keyboard, stops the review at the same point: before the next attempt, none written after the stop.
TEST_F(QtStageDialogsTest, QtXvfbARejectingBoardShowsItsAttemptsAndTheCloseButtonStopsIt) {
  if (EnvironmentValue("VELMARIS_XVFB") != "1") GTEST_SKIP() << "runs only under xvfb-run (ctest label xvfb)";
  const StepsInThisProcess steps;
  for (const bool keyboard : {false, true}) {
    SCOPED_TRACE(keyboard ? "Alt+C" : "mouse");
    ASSERT_NO_FATAL_FAILURE(DefinitionUnderTheScratchBoard());
    QtDialogHost* dialog = nullptr;
    int reworks = 0;
    std::string status_during_third_rework;
    detail::SetScriptedProvider([&](int, std::string_view prompt, std::string_view, std::string& result,
                                    std::string&) {
      if (std::string(prompt).find("Board of Experts. Review") != std::string::npos) {
        result = "===VERDICT===\r\nReject\r\n===SUMMARY===\r\nNo.\r\n===IMPROVEMENTS===\r\n- more\r\n";
        return 0;
      }
      if (++reworks == 3 && dialog != nullptr) {
        status_during_third_rework = LabelText(*dialog, kDefStatusId);
        ScreenShot(keyboard ? "xvfb_board_review_attempt_3_alt_c" : "xvfb_board_review_attempt_3");
        if (keyboard) {
          RealKey(*dialog, "alt+c");
        } else {
          RealClick(*dialog, kDefCloseId);  // the window's own Close button stops the review as the close box does
        }
      }
      result = "Counts words in files.";
      return 0;
    });
    scripts["Definition"] = [&](QtDialogHost& host) {
      dialog = &host;
      ASSERT_TRUE(WaitExposed(host));
      RealClick(host, kDefApproveId);
      WaitUntil([&] { return host.Ended(); }, 20);
      EXPECT_TRUE(host.Ended()) << "Close did not stop the review and close the window";
    };
    EXPECT_EQ(ShowDefinitionDialog(), 0);
    detail::SetScriptedProvider({});
    EXPECT_EQ(status_during_third_rework, BoardReviewAttemptText(2, ApproveReviewAttempts()));
    EXPECT_EQ(reworks, 3) << "a rework was written after the stop";
    BoardRuntimeRecord state;
    ReadBoardRuntimeState("Definition", state);
    EXPECT_EQ(state.LastVerdict, "Failed");  // a verdict every reader of the runtime section knows
    // Three attempts ran, each with its rework; the review stopped before the fourth.
    EXPECT_EQ(state.LastStatus, "Board review stopped by the user before attempt 4.");
    EXPECT_EQ(CurrentProject().DescriptionApproved, 0);
  }
}

// Under Xvfb with the real keyboard: the Definition dialog opens with its focus drawn on its first button, and Enter
// there presses it (the raw brief's editor opens).
TEST_F(QtStageDialogsTest, QtXvfbEnterPressesTheFocusedButtonWhoseFocusIsDrawn) {
  if (EnvironmentValue("VELMARIS_XVFB") != "1") GTEST_SKIP() << "runs only under xvfb-run (ctest label xvfb)";
  ASSERT_NO_FATAL_FAILURE(DefinitionUnderTheScratchBoard());
  bool editor_opened = false;
  scripts["Definition Raw Description"] = [&](QtDialogHost& editor) {
    editor_opened = true;
    editor.Window().close();
  };
  scripts["Definition"] = [&](QtDialogHost& host) {
    ASSERT_TRUE(WaitExposed(host));
    // The window takes its first focus once the window manager has made it active, which a busy machine delays.
    WaitUntil(
        [&] {
          return host.Window().testAttribute(Qt::WA_KeyboardFocusChange) &&
                 host.Window().focusWidget() == Ctl(host, kDefEditRawId);
        },
        30);
    EXPECT_TRUE(host.Window().testAttribute(Qt::WA_KeyboardFocusChange)) << "the first focus is not drawn";
    EXPECT_EQ(host.Window().focusWidget(), Ctl(host, kDefEditRawId));
    ScreenShot("xvfb_definition_first_focus");
    RealKey(host, "Return");
    WaitUntil([&] { return editor_opened; }, 20);
    Click(host, kDefCloseId);
  };
  EXPECT_EQ(ShowDefinitionDialog(), 0);
  EXPECT_TRUE(editor_opened) << "Enter on the focused Edit Raw did nothing";
}

// Under Xvfb with the real keyboard: while another process's run holds the project the Definition dialog opens with
// that run in its status line and Alt+A (Approve) reviews and approves nothing; once that process is killed (its lock
// file stays behind) the same Alt+A reviews and approves.
TEST_F(QtStageDialogsTest, QtXvfbApproveWaitsWhileAnotherRunHoldsTheProject) {
  if (EnvironmentValue("VELMARIS_XVFB") != "1") GTEST_SKIP() << "runs only under xvfb-run (ctest label xvfb)";
  ASSERT_NO_FATAL_FAILURE(DefinitionUnderTheScratchBoard());
  const StepsInThisProcess steps;
  int requests = 0;
  detail::SetScriptedProvider([&](int, std::string_view, std::string_view, std::string& result, std::string&) {
    ++requests;
    result = "===VERDICT===\r\nApprove\r\n===SUMMARY===\r\nGood.\r\n===IMPROVEMENTS===\r\n- none\r\n";
    return 0;
  });
  ForeignRunLock other(project.Workspace(), "gui_other_window");
  ASSERT_TRUE(other.held());
  std::string opened, after_refused_approve;
  scripts["Definition"] = [&](QtDialogHost& host) {
    ASSERT_TRUE(WaitExposed(host));
    opened = LabelText(host, kDefStatusId);
    host.SetText(kDefStatusId, "");
    RealKey(host, "alt+a");
    WaitUntil([&] { return !LabelText(host, kDefStatusId).empty(); }, 10);
    after_refused_approve = LabelText(host, kDefStatusId);
    ScreenShot("xvfb_definition_approve_waits_for_a_run");
    EXPECT_EQ(requests, 0);

    other.Kill();
    RealKey(host, "alt+a");
    WaitUntil([&] { return CurrentProject().DescriptionApproved != 0; }, 20);
    ScreenShot("xvfb_definition_approved_after_the_run");
    Click(host, kDefCloseId);
  };
  EXPECT_EQ(ShowDefinitionDialog(), 0);
  detail::SetScriptedProvider({});
  EXPECT_EQ(opened.rfind("A run is already going on for this project (run gui_other_window, started ", 0), 0u)
      << opened;
  EXPECT_EQ(after_refused_approve, opened);
  EXPECT_GT(requests, 0);
  EXPECT_EQ(CurrentProject().DescriptionApproved, 1);
}

// Under Xvfb: the board status after an escalation is a read-only box that wraps and scrolls; a reason longer than
// its three lines is read whole there, and the box stays inside the window.
TEST_F(QtStageDialogsTest, QtXvfbALongBoardStatusIsSeenWhole) {
  if (EnvironmentValue("VELMARIS_XVFB") != "1") GTEST_SKIP() << "runs only under xvfb-run (ctest label xvfb)";
  Session().Services().SetWorkAreaOverride(std::nullopt);
  std::string message;
  ASSERT_TRUE(SelectStageBoard("Definition", "TASK_SCRATCH_BOARD", message)) << message;
  BoardRuntimeRecord record;
  record.PendingEscalation = true;
  record.LastBoardId = "TASK_SCRATCH_BOARD";
  record.LastVerdict = "Reject";
  record.LastStatus = "Board rejected after 2 retries and self-correction failed: Definition refinement failed. The "
                      "provider answered with an empty text three times in a row, and the last answer named no "
                      "reason at all: the refined brief was left as it was before the review.";
  ASSERT_TRUE(WriteBoardRuntimeState("Definition", record));
  std::string shown;
  scripts["Definition"] = [&](QtDialogHost& host) {
    ASSERT_TRUE(WaitExposed(host));
    auto* box = Ctl<QPlainTextEdit>(host, kDefBoardStatusId);
    ASSERT_NE(box, nullptr);
    shown = box->toPlainText().toStdString();
    EXPECT_TRUE(box->isReadOnly());
    EXPECT_EQ(box->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    EXPECT_EQ(box->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_LE(box->geometry().bottom(), host.Window().height()) << "the box is cut by the window's edge";
    ScreenShot("xvfb_long_board_status");
    Click(host, kDefCloseId);
  };
  EXPECT_EQ(ShowDefinitionDialog(), 0);
  EXPECT_NE(shown.find(record.LastStatus), std::string::npos) << shown;
}

// The Todo / Interfaces dialog over the real engine: both protocol filters and a pending escalation of the Todos
// board, each saved as a PNG.
TEST_F(QtStageDialogsTest, TodoInterfacesDialogOffscreen) {
  std::string message;
  ASSERT_TRUE(SelectStageBoard("Todos", "TASK_SCRATCH_BOARD", message)) << message;
  int shown = 0;
  scripts["Todo / Interfaces"] = [&](QtDialogHost& host) {
    ++shown;
    EXPECT_EQ(host.Window().width(), 1060);
    EXPECT_EQ(host.Window().height(), 664);
    auto* filter = Ctl<QComboBox>(host, kTodoFilterId);
    auto* protocol = Ctl<QPlainTextEdit>(host, kTodoProtocolId);
    ASSERT_NE(filter, nullptr);
    ASSERT_NE(protocol, nullptr);
    EXPECT_TRUE(protocol->isReadOnly());
    if (shown == 1) {
      EXPECT_EQ(filter->currentText().toStdString(), "All info");
      EXPECT_EQ(protocol->toPlainText().toStdString().rfind("Protocol mode: All info", 0), 0u);
      EXPECT_FALSE(Ctl<QAbstractButton>(host, kTodoRetryId)->isEnabled());
      Shot(host, "todo_all_info");
      filter->setCurrentIndex(1);
      emit filter->activated(1);
      EXPECT_EQ(protocol->toPlainText().toStdString().rfind("Protocol mode: Errors only", 0), 0u);
      Shot(host, "todo_errors_only");
    } else {
      EXPECT_TRUE(Ctl<QAbstractButton>(host, kTodoRetryId)->isEnabled());
      EXPECT_TRUE(Ctl<QAbstractButton>(host, kTodoOverrideId)->isEnabled());
      Shot(host, "todo_escalation_pending");
    }
    Click(host, kTodoCloseId);
    EXPECT_TRUE(host.Ended());
  };
  EXPECT_EQ(ShowTodoInterfacesDialog(), 0);
  BoardRuntimeRecord record;
  record.PendingEscalation = true;
  record.LastBoardId = "TASK_SCRATCH_BOARD";
  ASSERT_TRUE(WriteBoardRuntimeState("Todos", record));
  EXPECT_EQ(ShowTodoInterfacesDialog(), 0);
  EXPECT_EQ(shown, 2);
}

// Under Xvfb: the Todo / Interfaces dialog as a real window; Copy puts the protocol on the X clipboard, which
// another X client (xclip) reads back while the dialog serves it.
TEST_F(QtStageDialogsTest, QtXvfbTodoCopyReachesTheXClipboard) {
  if (EnvironmentValue("VELMARIS_XVFB") != "1") GTEST_SKIP() << "runs only under xvfb-run (ctest label xvfb)";
  if (QProcess::execute("sh", {"-c", "command -v xclip >/dev/null"}) != 0) GTEST_SKIP() << "xclip is not installed";
  Session().Services().SetWorkAreaOverride(std::nullopt);
  scripts["Todo / Interfaces"] = [](QtDialogHost& host) {
    EXPECT_TRUE(WaitExposed(host));
    Click(host, kTodoCopyId);
    EXPECT_NE(host.Text(kTodoPreviewId).find("Protocol copied to the clipboard."), std::string::npos);
    QProcess xclip;
    xclip.start("xclip", {"-selection", "clipboard", "-o"});
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (xclip.state() != QProcess::NotRunning && std::chrono::steady_clock::now() < until) {
      QApplication::processEvents(QEventLoop::AllEvents, 20);  // the dialog answers the selection request
      xclip.waitForFinished(20);
    }
    EXPECT_EQ(xclip.exitCode(), 0) << xclip.readAllStandardError().toStdString();
    const std::string pasted = xclip.readAllStandardOutput().toStdString();
    EXPECT_EQ(pasted, host.Text(kTodoProtocolId));
    EXPECT_EQ(pasted.rfind("Protocol mode: All info", 0), 0u);
    Shot(host, "todo_xvfb");
    Click(host, kTodoCloseId);
  };
  EXPECT_EQ(ShowTodoInterfacesDialog(), 0);
}

}  // namespace
}  // namespace velmaris
