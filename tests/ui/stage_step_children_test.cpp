// A stage window's provider step with a real child: the built program, copied beside the sandbox's settings, asks
// Kestrune (a loopback server) for the refined brief while the Definition window waits for it, answering.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include "definition/board_routing.h"
#include "definition/boards_library.h"
#include "definition/experts_library.h"
#include "foundation/app_settings.h"
#include "foundation/cli_run_records.h"
#include "foundation/checkpoints.h"
#include "foundation/project_run_lock.h"
#include "foundation/project_state.h"
#include "foundation/provider_table.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/environment.h"
#include "support/endpoint_replies.h"
#include "support/fake_platform_services.h"
#include "support/loopback_http_server.h"
#include "support/workspace_sandbox.h"
#include "ui/dashboard.h"
#include "ui/stage_board_block.h"
#include "ui/stage_dialogs.h"
#include "ui/todo_dialog.h"

namespace velmaris {
namespace {

using testing_support::ChatCompletionBody;
using testing_support::LoopbackHttpServer;
using testing_support::ScriptedResponse;

constexpr const char* kRefined = "10_Definition/11_AI_Refined_Description.txt";

class StageStepChildrenTest : public ::testing::Test {
 protected:
  StageStepChildrenTest() {
    const std::string build = EnvironmentValue("VELMARIS_BUILD_DIR");
    const std::filesystem::path built = (build.empty() ? std::string(".") : build) + "/velmaris";
    std::error_code error;
    std::filesystem::copy_file(built, sandbox.folder.File("velmaris"), error);
    copied_ = !error;
    SetStageStepSeams({false, sandbox.folder.File("velmaris")});
    Provider(kProviderKestrune).Enabled = 1;
    Provider(kProviderKestrune).PathOrUrl = server.Url("/v1");
    Provider(kProviderKestrune).ApiKey = "kst-child-key";
    CurrentSettings().RouteDefinition = Provider(kProviderKestrune).Key.str();
    SaveAppConfig();  // the child reads the settings from disk
    workspace_ = sandbox.MakeProject("proj", "Proj");
    sandbox.folder.Write("proj/.Velmaris/10_Definition/10_User_Description.txt", "A tool that counts words.\r\n");
    std::string message;
    EXPECT_TRUE(OpenProjectFolder(workspace_, message)) << message;
  }
  ~StageStepChildrenTest() override { SetStageStepSeams({}); }

  std::string Refined() const { return ReadTextFile(JoinPath(workspace_, kRefined)); }

  WorkspaceSandbox sandbox;
  LoopbackHttpServer server;
  FakePlatformServices desktop;
  std::string workspace_;
  bool copied_ = false;
};

/// The runs this program's children recorded whose id starts with `prefix`.
int RunsNamed(std::string_view prefix) {
  int count = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(CliRunsFolder(), error)) {
    if (entry.path().filename().string().starts_with(prefix)) ++count;
  }
  return count;
}

// The answer arrives: the brief is written and the step's message is shown. A provider that fails: its failure is
// shown and nothing is written. Both after the checkpoint, and with the window answering while the child ran. The
// Todo window's implementation attempt (`todos:implement`) on a project without stubs: the child's failure reaches
// the preview and no board review follows it.
TEST_F(StageStepChildrenTest, TheStepsAnswerOrFailureReachesTheWindow) {
  if (!copied_) GTEST_SKIP() << "the built program is not there";
  struct Case {
    const char* window;
    int (*show)();
    int button, status, close;
    ScriptedResponse reply;
    bool waits;  // the provider answers after a pause, so that the window is seen waiting and answering
    bool written;
    const char* status_part;
  };
  const Case cases[] = {
      {"Definition, the provider fails", ShowDefinitionDialog, kDefRunAiId, kDefStatusId, kDefCloseId,
       ScriptedResponse::Json(500, R"({"error":{"message":"the model is overloaded"}})"), true, false, "500"},
      {"Todo / Interfaces, no stubs yet", ShowTodoInterfacesDialog, kTodoMarkCompleteId, kTodoPreviewId,
       kTodoCloseId, ScriptedResponse::Json(500, "{}"), false, false, "No stub registry is available yet."},
      {"Definition, the answer", ShowDefinitionDialog, kDefRunAiId, kDefStatusId, kDefCloseId,
       ScriptedResponse::Json(200, ChatCompletionBody("Counts the words of a text file.")), true, true,
       "Refined description written"},
  };
  for (const Case& c : cases) {
    // Answered after a pause: the child cannot end before it, so the window is seen waiting and answering.
    ScriptedResponse reply = c.reply;
    reply.head_delay = std::chrono::milliseconds(300);
    server.SetHandler([reply](const testing_support::RecordedRequest&) { return reply; });
    int responsive = 0;
    std::string status;
    std::string board;
    desktop.QueueDialog([&](FakeDialogHost& d) {
      d.on_keep_responsive = [&] { ++responsive; };
      d.Click(c.button);
      status = d.Text(c.status);
      board = d.Text(kTodoBoardStatusId);
      d.Click(c.close);
    });
    c.show();
    EXPECT_NE(status.find(c.status_part), std::string::npos) << c.window << ": " << status;
    EXPECT_EQ(status.find("Running"), std::string::npos) << status;
    EXPECT_EQ(board.find("Board review running"), std::string::npos) << c.window;
    if (c.waits) {
      EXPECT_GT(responsive, 0) << c.window;
    }
    EXPECT_EQ(Refined().find("Counts the words") != std::string::npos, c.written) << Refined();
    EXPECT_FALSE(ProjectRunHolderOf(workspace_).running) << c.window;
  }
  EXPECT_GE(server.RequestCount(), 2u);
  EXPECT_NE(ListCheckpoints(workspace_).find("BeforeDefinitionAI"), std::string::npos);
  EXPECT_EQ(RunsNamed("gui_step_todos_implement_"), 1) << "the attempt ran as its own run";
}

// A provider that does not answer: the status line says the step is running; Close (its button, the close box or
// Escape) ends the child at once, which lets the project go, and nothing of the step is written.
TEST_F(StageStepChildrenTest, CloseStopsAStepWhoseProviderDoesNotAnswer) {
  if (!copied_) GTEST_SKIP() << "the built program is not there";
  ScriptedResponse slow = ScriptedResponse::Json(200, ChatCompletionBody("Too late."));
  slow.head_delay = std::chrono::minutes(10);
  server.SetHandler([&](const testing_support::RecordedRequest&) { return slow; });
  struct Case {
    const char* how;
    void (*close)(FakeDialogHost&);
  };
  const Case cases[] = {
      {"the Close button", [](FakeDialogHost& d) { d.Click(kDefCloseId); }},
      {"the close box", [](FakeDialogHost& d) { d.RequestClose(); }},
      {"Escape", [](FakeDialogHost& d) { d.PressEscape(); }},
  };
  for (const Case& c : cases) {
    std::string running;
    bool held_meanwhile = false;
    const size_t before = server.RequestCount();
    desktop.QueueDialog([&](FakeDialogHost& d) {
      d.on_keep_responsive = [&] {
        // Closed once this step's request has reached the provider, so that the step is stopped in its wait.
        if (d.Ended() || server.RequestCount() == before) return;
        running = d.Text(kDefStatusId);
        held_meanwhile = ProjectRunHolderOf(workspace_).running;
        c.close(d);
      };
      d.Click(kDefRunAiId);
      EXPECT_TRUE(d.Ended()) << c.how;
    });
    ShowDefinitionDialog();
    EXPECT_GT(server.RequestCount(), before) << c.how;
    EXPECT_EQ(running.rfind("Running definition:refine for ", 0), 0u) << c.how << ": " << running;
    EXPECT_NE(running.find("Close this window to stop it."), std::string::npos) << running;
    EXPECT_TRUE(held_meanwhile) << c.how << ": the child holds the project while it runs";
    EXPECT_FALSE(ProjectRunHolderOf(workspace_).running) << c.how;
    EXPECT_EQ(Refined().find("Too late."), std::string::npos) << c.how;
    // The dashboard names the step's run as stopped from its window, not as stopped or killed from outside.
    const std::string summary = MainStatusSummary();
    EXPECT_NE(summary.find(": Stopped from its window (Close) while it ran."), std::string::npos) << summary;
  }
}

// The step's child killed from outside (by its pid) before it could write its end: the window says it ended so,
// with its last status, instead of showing that status as if it still ran.
TEST_F(StageStepChildrenTest, AStepKilledFromOutsideIsShownAsEnded) {
  if (!copied_) GTEST_SKIP() << "the built program is not there";
  ScriptedResponse slow = ScriptedResponse::Json(200, ChatCompletionBody("Too late."));
  slow.head_delay = std::chrono::minutes(10);
  server.SetHandler([&](const testing_support::RecordedRequest&) { return slow; });
  std::string status;
  bool killed = false;
  desktop.QueueDialog([&](FakeDialogHost& d) {
    d.on_keep_responsive = [&] {
      if (killed || server.RequestCount() == 0) return;
      const ProjectRunHolder holder = ProjectRunHolderOf(workspace_);
      if (!holder.running || holder.process_id.empty()) return;
      killed = ::kill(std::stoi(holder.process_id), SIGKILL) == 0;
    };
    d.Click(kDefRunAiId);
    status = d.Text(kDefStatusId);
    d.Click(kDefCloseId);
  });
  ShowDefinitionDialog();
  ASSERT_TRUE(killed);
  EXPECT_EQ(status.rfind("definition:refine (run gui_step_definition_refine_", 0), 0u) << status;
  EXPECT_NE(status.find(") ended without writing its end (stopped or killed; exit code 137)."), std::string::npos)
      << status;
  EXPECT_EQ(Refined().find("Too late."), std::string::npos);
}

// The Todo window's implementation attempt, its child a stand-in that never ends: the preview says it is running
// and that Close stops it; Close ends the child's group at once, and no board review or marking follows.
TEST_F(StageStepChildrenTest, CloseStopsTheTodoWindowsImplementationAttempt) {
  const std::string stand_in = sandbox.folder.File("never_ends.sh");
  sandbox.folder.Write("never_ends.sh", "#!/bin/sh\nexec sleep 600\n");
  std::filesystem::permissions(stand_in, std::filesystem::perms::owner_all);
  SetStageStepSeams({false, stand_in});
  std::string running;
  std::string after;
  desktop.QueueDialog([&](FakeDialogHost& d) {
    d.on_keep_responsive = [&] {
      if (d.Ended() || !d.Text(kTodoPreviewId).starts_with("Running todos:implement for ")) return;
      running = d.Text(kTodoPreviewId);
      d.Click(kTodoCloseId);
    };
    d.Click(kTodoMarkCompleteId);
    EXPECT_TRUE(d.Ended());
    after = d.Text(kTodoBoardStatusId);
  });
  ShowTodoInterfacesDialog();
  EXPECT_NE(running.find("Close this window to stop it."), std::string::npos) << running;
  EXPECT_EQ(after.find("Board review running"), std::string::npos) << after;
  EXPECT_FALSE(ProjectRunHolderOf(workspace_).running);
}

// Approve's board review runs as a child (`definition:board-review`), the one-member scratch board played by
// Kestrune: the board's approval is followed by the window's own approval; a failing provider's message reaches the
// status line and nothing is approved; a provider that does not answer shows the attempt while the window answers,
// and Close ends the child at once, the review recorded as stopped by the window and the project let go.
TEST_F(StageStepChildrenTest, ApprovesBoardReviewRunsAsAChildTheWindowApprovesAfterIt) {
  if (!copied_) GTEST_SKIP() << "the built program is not there";
  EnsureBuiltInExperts();
  EnsureBuiltInBoards();
  CurrentSettings().ReliabilityEnabled = 0;
  CurrentSettings().RouteInspector = Provider(kProviderKestrune).Key.str();
  SaveAppConfig();
  sandbox.folder.Write("proj/.Velmaris/10_Definition/11_AI_Refined_Description.txt", "Counts the words of a file.\r\n");
  std::string message;
  ASSERT_TRUE(SelectStageBoard("Definition", "TASK_SCRATCH_BOARD", message)) << message;
  ScriptedResponse approve = ScriptedResponse::Json(
      200, ChatCompletionBody("===VERDICT===\r\nApprove\r\n===SUMMARY===\r\nClear.\r\n===IMPROVEMENTS===\r\n- none\r\n"));
  ScriptedResponse silent = ScriptedResponse::Json(200, ChatCompletionBody("Too late."));
  silent.head_delay = std::chrono::minutes(10);
  struct Case {
    const char* name;
    ScriptedResponse reply;
    bool close_while_running;
    int32_t approved;
    const char* status_part;
    const char* board_part;
  };
  const Case cases[] = {
      {"the provider fails", ScriptedResponse::Json(500, R"({"error":{"message":"the model is overloaded"}})"), false, 0,
       "the model is overloaded", "Escalation required: Board review failed for Architect."},
      {"the provider does not answer, Close", silent, true, 0, "",
       "Board review stopped when its window was closed during attempt 1."},
      {"the board approves", approve, false, 1, "Approved description saved.", "Last verdict: Approve"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Answered after a pause at the least: the child cannot end before the window has seen it running.
    ScriptedResponse reply = c.reply;
    reply.head_delay = std::max(reply.head_delay, std::chrono::milliseconds(300));
    server.SetHandler([reply](const testing_support::RecordedRequest&) { return reply; });
    const size_t before = server.RequestCount();
    std::string running;
    std::string board_meanwhile;
    bool held_meanwhile = false;
    std::string status;
    desktop.QueueDialog([&](FakeDialogHost& d) {
      d.on_keep_responsive = [&] {
        // Seen once the review's request has reached the provider, which answers after a pause at the least.
        if (d.Ended() || server.RequestCount() == before || !running.empty()) return;
        running = d.Text(kDefStatusId);
        board_meanwhile = d.Text(kDefBoardStatusId);
        held_meanwhile = ProjectRunHolderOf(workspace_).running;
        if (c.close_while_running) d.Click(kDefCloseId);
      };
      d.Click(kDefApproveId);
      status = d.Text(kDefStatusId);
      if (!d.Ended()) d.Click(kDefCloseId);
    });
    ShowDefinitionDialog();
    EXPECT_GT(server.RequestCount(), before);
    EXPECT_EQ(running.rfind("Running definition:board-review for ", 0), 0u) << running;
    EXPECT_NE(running.find("Board review attempt 1 of "), std::string::npos) << running;
    EXPECT_EQ(board_meanwhile, "Board review running.");
    EXPECT_TRUE(held_meanwhile) << "the child holds the project while it runs";
    EXPECT_FALSE(ProjectRunHolderOf(workspace_).running);
    if (!c.close_while_running) {
      EXPECT_NE(status.find(c.status_part), std::string::npos) << status;
    }
    EXPECT_NE(StageBoardStatusText("Definition").find(c.board_part), std::string::npos)
        << StageBoardStatusText("Definition");
    EXPECT_EQ(CurrentProject().DescriptionApproved, c.approved);
  }
  EXPECT_EQ(RunsNamed("gui_step_definition_board"), 3);
}

TEST(StageStepText, SaysWhatRunsForHowLongAndHowToStopIt) {
  EXPECT_EQ(StageStepRunningText("definition:refine", "gui_x", 7, ""),
            "Running definition:refine for 7 s (run gui_x): waiting for the provider's answer. Close this window to "
            "stop it.");
  EXPECT_EQ(StageStepRunningText("stubs:run-round", "gui_y", 0, "Round 2: stub S000003"),
            "Running stubs:run-round for 0 s (run gui_y): Round 2: stub S000003. Close this window to stop it.");
}

}  // namespace
}  // namespace velmaris
