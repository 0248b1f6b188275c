#include "ui/stage_dialogs.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/action_runner.h"
#include "definition/board_routing.h"
#include "definition/code_context.h"
#include "definition/boards_library.h"
#include "definition/experts_library.h"
#include "definition/preset_store.h"
#include "definition/runs_contract.h"
#include "definition/stage_approvals.h"
#include "definition/structure_brief.h"
#include "definition/structure_checks.h"
#include "definition/structure_stage.h"
#include "foundation/app_settings.h"
#include "foundation/checkpoints.h"
#include "foundation/cli_run_records.h"
#include "foundation/internal_log.h"
#include "foundation/project_paths.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "foundation/window_helpers.h"
#include "platform/files.h"
#include "platform/process.h"
#include "providers/provider_dispatch.h"
#include "stubs/structural_gates.h"
#include "stubs/stub_registry.h"
#include "support/fake_platform_services.h"
#include "support/converter_project.h"
#include "support/foreign_run_lock.h"
#include "support/stage_project.h"
#include "support/stub_rows.h"
#include "stubs/acceptance_ledger.h"
#include "ui/stage_board_block.h"

namespace velmaris {
namespace {

constexpr const char* kScratch = "TASK_SCRATCH_BOARD";
constexpr const char* kRefined = "10_Definition/11_AI_Refined_Description.txt";
constexpr const char* kApproved = "10_Definition/12_Approved_Description.txt";
constexpr int kEditorTitleId = 3304;
constexpr int kEditorHintId = 3305;
constexpr int kEditorPathId = 3306;
constexpr int kEditorSaveId = 3308;
constexpr int kEditorTextId = 3307;
constexpr int kEditorCloseId = 3313;
constexpr int kEditorStatusId = 3314;

const char* const kStructureFiles[] = {"20_Feature_List.txt", "21_Process_Flow.txt", "22_Subsystems.txt",
                                       "23_Commands.txt", "24_Languages.txt"};

void Route(const char* stage) {
  std::string message;
  ASSERT_TRUE(SelectStageBoard(stage, kScratch, message)) << message;
}

/// The stage's board has rejected and waits for the user.
void PendingEscalation(const char* stage) {
  Route(stage);
  BoardRuntimeRecord record;
  record.PendingEscalation = true;
  record.LastBoardId = kScratch;
  ASSERT_TRUE(WriteBoardRuntimeState(stage, record));
}

/// The approved brief and five structure lists of a word counter that pass the structure checks.
void WriteStructure(const StageProject& project) {
  const char* lines[] = {"Count words\r\n", "Read file then count\r\n", "Counter\r\n", "count <file>\r\n",
                         "PowerBASIC\r\n"};
  project.Write(kApproved, "Feature: count words\r\n");
  for (int i = 0; i < 5; ++i) project.Write(std::string("20_Structure/") + kStructureFiles[i], lines[i]);
}

/// The note of the checkpoint `key` from its line "CP_nnnn_<key> | stage | kind | Round n | time | note"; "" when
/// there is none.
std::string CheckpointNote(const StageProject& project, const std::string& key) {
  for (const std::string& line : SplitLines(ListCheckpoints(project.Workspace()))) {
    if (line.find("_" + key + " |") != std::string::npos) return line.substr(line.rfind(" | ") + 3);
  }
  return "";
}

/// The open project in test-provider mode with the built-in experts and boards, reliability mode off, and the
/// scripted desktop.
struct StageScene {
  StageScene() {
    EnsureBuiltInExperts();
    EnsureBuiltInBoards();
    CurrentSettings().ReliabilityEnabled = 0;
    SetStageStepSeams({true, ""});  // the engine steps here, answered by the scripted provider
  }
  ~StageScene() {
    detail::SetScriptedProvider({});
    SetStageStepSeams({});
  }

  void Open(int (*show)(), const std::function<void(FakeDialogHost&)>& script) {
    desktop.QueueDialog(script);
    EXPECT_EQ(show(), 0);
  }
  /// Every board member rejects; every other request (reworks) is answered with `rework` and counted.
  void RejectingBoard(std::string rework) {
    detail::SetScriptedProvider([this, rework](int, std::string_view prompt, std::string_view, std::string& result,
                                               std::string&) {
      if (std::string(prompt).find("Board of Experts. Review") == std::string::npos) {
        ++provider_calls;
        result = rework;
      } else {
        result = "===VERDICT===\r\nReject\r\n===SUMMARY===\r\nNo.\r\n===IMPROVEMENTS===\r\n- more\r\n";
      }
      return 0;
    });
  }

  StageProject project;
  FakePlatformServices desktop;
  int provider_calls = 0;
};

class StageDialogsTest : public ::testing::Test, public StageScene {
 protected:
  /// A C tool that adds numbers, with its requirement rows and the structure (and runs) the test providers write.
  void AddingToolStructure() {
    InstallRequirementRows();
    project.SetProfile("MinGW64", "MINGW64", "");
    project.Write(kApproved, "A tool that adds numbers; --self-test prints \"SUM=5\".");
    std::string message;
    ASSERT_TRUE(GenerateStructure(message, "")) << message;
  }
};

TEST_F(StageDialogsTest, EachDialogOpensWithItsFrameAndIntroAndClosesByItsButton) {
  struct Case {
    int (*show)();
    const char* title;
    int width, height, status, close;
    const char* intro;
  };
  const Case cases[] = {
      {ShowDefinitionDialog, "Definition", 900, 424, kDefStatusId, kDefCloseId,
       "Step 1: edit the raw description in the internal editor or dictate it. Step 2: run AI refinement. Step 3: "
       "approve the refined brief."},
      {ShowStructureDialog, "Structure", 680, 284, kStructStatusId, kStructCloseId,
       "Approved description drives these canonical files. Each file opens in the internal editor with dictation "
       "support."},
      {ShowCodeContextDialog, "Code Context", 760, 252, kCtxStatusId, kCtxCloseId,
       "Project context, local notes, and reference samples open in the internal editor. Other language files open "
       "by folder."},
      {ShowStubSystemDialog, "Stub System", 620, 270, kStubStatusId, kStubCloseId,
       "Create the first stub batch, then process one frontier round at a time. New child stubs always wait for the "
       "next round."},
      {ShowLogsStatusDialog, "Logs / Status", 430, 176, kLogsStatusId, kLogsCloseId, "Open app or project logs."},
  };
  for (const Case& c : cases) {
    Open(c.show, [&](FakeDialogHost& d) {
      EXPECT_EQ(d.Spec().title, c.title);
      EXPECT_EQ(d.Spec().width, c.width) << c.title;
      EXPECT_EQ(d.Spec().height, c.height) << c.title;
      EXPECT_EQ(d.Text(c.status), c.intro) << c.title;
      EXPECT_TRUE(d.IconSet()) << c.title;
      d.Click(c.close);
      EXPECT_TRUE(d.Ended()) << c.title;
    });
  }
  EXPECT_EQ(desktop.dialogs.size(), 5u);
  // Every control of each dialog lies inside it (the board status's wrapped lines included), and no button covers
  // another control.
  for (const auto& dialog : desktop.dialogs) {
    const DialogSpec& spec = dialog->Spec();
    for (const ControlSpec& control : spec.controls) {
      if (control.kind != ControlKind::DropDownList) {  // a drop-down list's height is its open list's
        EXPECT_LE(control.rect.Bottom(), spec.height) << spec.title << " " << control.id;
      }
      EXPECT_LE(control.rect.Right(), spec.width) << spec.title << " " << control.id;
      if (control.kind != ControlKind::Button) continue;
      for (const ControlSpec& other : spec.controls) {
        if (other.id == control.id) continue;
        const bool overlap = control.rect.x < other.rect.Right() && other.rect.x < control.rect.Right() &&
                             control.rect.y < other.rect.Bottom() && other.rect.y < control.rect.Bottom();
        EXPECT_FALSE(overlap) << spec.title << ": button " << control.id << " covers " << other.id;
      }
    }
  }
  // The close box ends a stage dialog too.
  Open(ShowLogsStatusDialog, [](FakeDialogHost& d) {
    d.RequestClose();
    EXPECT_TRUE(d.Ended());
  });
}

TEST_F(StageDialogsTest, ControlsSitWhereTheLayoutPutsThem) {
  struct Case {
    DialogSpec (*spec)();
    int id;
    ControlKind kind;
    Rect rect;
    const char* caption;
  };
  const Case cases[] = {
      {DefinitionDialogSpec, kDefBoardListId, ControlKind::DropDownList, {16, 364, 220, 140}, ""},
      {DefinitionDialogSpec, kDefBoardStatusId, ControlKind::EditBox, {250, 366, 500, 48}, ""},
      {DefinitionDialogSpec, kDefOpenReviewId, ControlKind::Button, {250, 338, 96, 24}, "Open Revie&w"},
      {DefinitionDialogSpec, kDefOverrideId, ControlKind::Button, {478, 338, 116, 24}, "Approve O&verride"},
      {DefinitionDialogSpec, kDefStatusId, ControlKind::EditBox, {640, 228, 230, 104}, ""},  // scrolled: read whole
      {DefinitionDialogSpec, kDefCloseId, ControlKind::Button, {770, 346, 100, 24}, "&Close"},
      {StructureDialogSpec, kStructEditLanguagesId, ControlKind::Button, {496, 24, 110, 24}, "Edit &Languages"},
      {StructureDialogSpec, kStructRetryId, ControlKind::Button, {354, 208, 116, 24}, "Retr&y Once More"},
      {StructureDialogSpec, kStructEditExpectedRunsId, ControlKind::Button, {272, 62, 120, 24}, "Expected R&uns"},
      {StructureDialogSpec, kStructAskRunsId, ControlKind::Button, {400, 62, 120, 24}, "As&k for Runs"},
      {StructureDialogSpec, kStructEditHeldBackRunsId, ControlKind::Button, {528, 62, 136, 24}, "&Held-Back Runs"},
      {StructureDialogSpec, kStructRunsStandingId, ControlKind::EditBox, {16, 96, 648, 44}, ""},
      {StructureDialogSpec, kStructBoardListId, ControlKind::DropDownList, {16, 232, 220, 140}, ""},
      {CodeContextDialogSpec, kCtxEditSamplesId, ControlKind::Button, {194, 96, 170, 24}, "Edit Re&ference Samples"},
      {CodeContextDialogSpec, kCtxStatusId, ControlKind::EditBox, {16, 132, 728, 72}, ""},
      {StubSystemDialogSpec, kStubSummaryId, ControlKind::Label, {16, 146, 580, 36}, ""},
      {StubSystemDialogSpec, kStubBoardStatusId, ControlKind::EditBox, {250, 216, 248, 48}, ""},
      {StubSystemDialogSpec, kStubOpenReviewId, ControlKind::Button, {250, 190, 96, 24}, "Open Revie&w"},
      {LogsStatusDialogSpec, kLogsBoardReviewsId, ControlKind::Button, {154, 56, 130, 24}, "Open Board &Reviews"},
  };
  for (const Case& c : cases) {
    const DialogSpec spec = c.spec();
    const ControlSpec* control = spec.Find(c.id);
    ASSERT_NE(control, nullptr) << c.id;
    EXPECT_EQ(control->kind, c.kind) << c.id;
    EXPECT_EQ(control->rect, c.rect) << c.id;
    EXPECT_EQ(control->caption, c.caption) << c.id;
  }
  const DialogSpec definition = DefinitionDialogSpec();
  std::vector<std::string> labels;
  for (const ControlSpec& control : definition.controls) {
    if (control.id < 0) labels.push_back(control.caption);
  }
  ASSERT_EQ(labels.size(), 9u);
  EXPECT_EQ(labels[7], "Raw: " + project.Workspace() + "/10_Definition/10_User_Description.txt\r\nRefined: " +
                           project.Workspace() + "/" + kRefined + "\r\nApproved: " + project.Workspace() + "/" +
                           kApproved);
  EXPECT_EQ(labels[8], "Board");
}

TEST_F(StageDialogsTest, TheBoardListRoutesTheStageAndNoneClearsIt) {
  Open(ShowDefinitionDialog, [&](FakeDialogHost& d) {
    EXPECT_EQ(d.ItemText(kDefBoardListId, 0), "(None)");
    EXPECT_EQ(d.SelectedIndex(kDefBoardListId), 0);
    EXPECT_EQ(d.Text(kDefBoardStatusId), "No board selected");
    for (int id : {kDefOpenReviewId, kDefRetryId, kDefOverrideId}) EXPECT_FALSE(d.IsEnabled(id)) << id;

    // Approve without a board: the board refuses and nothing is approved.
    project.Write(kRefined, "Counts words.\r\n");
    d.Click(kDefApproveId);
    EXPECT_EQ(d.Text(kDefBoardStatusId), "No board selected");
    EXPECT_EQ(CurrentProject().DescriptionApproved, 0);

    int scratch = -1;
    for (int i = 0; i < d.ItemCount(kDefBoardListId); ++i) {
      if (detail::BoardIdFromComboText(d.ItemText(kDefBoardListId, i)) == kScratch) scratch = i;
    }
    ASSERT_GT(scratch, 0);
    d.Choose(kDefBoardListId, scratch);
    EXPECT_EQ(StageBoardId("Definition"), kScratch);
    EXPECT_NE(d.Text(kDefStatusId).find(" board set to "), std::string::npos) << d.Text(kDefStatusId);
    EXPECT_EQ(d.Text(kDefBoardStatusId), StageBoardStatusText("Definition"));
    EXPECT_FALSE(d.IsEnabled(kDefOpenReviewId));  // no review yet

    d.Click(kDefApproveId);  // the test provider's board approves
    EXPECT_EQ(d.Text(kDefStatusId), "Approved description saved.");
    EXPECT_EQ(CurrentProject().DescriptionApproved, 1);
  });
  Open(ShowDefinitionDialog, [&](FakeDialogHost& d) {
    EXPECT_TRUE(d.IsEnabled(kDefOpenReviewId));  // the review of the approval is on disk
    d.Click(kDefOpenReviewId);  // no display in the tests: the review is named
    EXPECT_NE(d.Text(kDefStatusId).find(LatestBoardReviewAggregate("Definition")), std::string::npos)
        << d.Text(kDefStatusId);
    d.Choose(kDefBoardListId, 0);
    EXPECT_EQ(StageBoardId("Definition"), "");
    EXPECT_EQ(d.Text(kDefBoardStatusId), "No board selected");
    EXPECT_FALSE(d.IsEnabled(kDefOpenReviewId));
  });
}

TEST_F(StageDialogsTest, ARejectingBoardArmsRetryAndOverrideWhichReliabilityModeDenies) {
  WriteStructure(project);
  Route("Structure");
  CurrentSettings().BoardMaxRetryCycles = 0;
  RejectingBoard("");
  Open(ShowStructureDialog, [&](FakeDialogHost& d) {
    d.Click(kStructApproveId);
    EXPECT_EQ(CurrentProject().StructureApproved, 0);
    EXPECT_TRUE(d.IsEnabled(kStructRetryId));
    EXPECT_TRUE(d.IsEnabled(kStructOverrideId));
    EXPECT_TRUE(d.IsEnabled(kStructOpenReviewId));

    CurrentSettings().ReliabilityEnabled = 1;
    d.Click(kStructOverrideId);
    EXPECT_EQ(d.Text(kStructStatusId), "Board override denied while reliability mode is enabled.");
    EXPECT_EQ(CurrentProject().StructureApproved, 0);
    EXPECT_TRUE(d.IsEnabled(kStructOverrideId));

    CurrentSettings().ReliabilityEnabled = 0;
    d.Click(kStructOverrideId);
    EXPECT_EQ(d.Text(kStructStatusId), "Board override approved the structure.");
    EXPECT_EQ(CurrentProject().StructureApproved, 1);
    EXPECT_FALSE(d.IsEnabled(kStructRetryId));
    EXPECT_FALSE(d.IsEnabled(kStructOverrideId));
  });
  EXPECT_EQ(CheckpointNote(project, "StructureApproved"), "Structure approved by board override.");
}

TEST_F(StageDialogsTest, ABoardThatKeepsRejectingShowsEachAttemptAndTheCloseButtonCloseBoxOrEscapeStopsIt) {
  project.Write("10_Definition/10_User_Description.txt", "Counts words.\r\n");
  project.Write(kRefined, "Counts words.\r\n");
  Route("Definition");
  RejectingBoard("Counts words in files.");  // every rework succeeds, every review rejects
  struct Way {
    const char* name;
    void (FakeDialogHost::*close)();
  };
  const auto close_button = [](FakeDialogHost& d) { d.Click(kDefCloseId); };
  const auto close_box = [](FakeDialogHost& d) { d.RequestClose(); };
  const auto escape = [](FakeDialogHost& d) { d.PressEscape(); };
  const std::vector<std::pair<const char*, std::function<void(FakeDialogHost&)>>> ways = {
      {"Close button", close_button}, {"close box", close_box}, {"Escape", escape}};
  CurrentSettings().BoardMaxRetryCycles = 3;
  for (const auto& [name, close] : ways) {
    SCOPED_TRACE(name);
    PendingEscalation("Definition");  // a previous run's escalation: not offered while the new run goes on
    std::vector<std::string> shown;
    Open(ShowDefinitionDialog, [&](FakeDialogHost& d) {
      d.on_keep_responsive = [&] {
        // Asked before each attempt and again before its rework: each attempt's text once.
        if (!shown.empty() && shown.back() == d.Text(kDefStatusId)) return;
        shown.push_back(d.Text(kDefStatusId));
        EXPECT_FALSE(d.IsEnabled(kDefRetryId));
        EXPECT_FALSE(d.IsEnabled(kDefOverrideId));
        EXPECT_EQ(d.Text(kDefBoardStatusId), "Board review running.");
        d.Click(kDefApproveId);  // other commands wait for the run
        if (shown.size() == 3) close(d);  // as the third attempt is shown
      };
      d.Click(kDefApproveId);
      EXPECT_TRUE(d.Ended());
    });
    // Three retries: the first review, one per retry and one after the self-correction.
    const int attempts = ApproveReviewAttempts();
    EXPECT_EQ(attempts, 5);
    EXPECT_EQ(shown, (std::vector<std::string>{BoardReviewAttemptText(0, attempts), BoardReviewAttemptText(1, attempts),
                                               BoardReviewAttemptText(2, attempts)}));
    EXPECT_EQ(shown[0], "Board review running: attempt 1 of 5. Close this window to stop the review after this "
                        "attempt.");
    // Retry Once More goes on after the escalated attempt and says so.
    EXPECT_EQ(BoardReviewAttemptText(3, 6, 3), "Board review running: attempt 4 of 6 (one more retry after attempt 3). "
                                               "Close this window to stop the review after this attempt.");
    BoardRuntimeRecord state;
    ReadBoardRuntimeState("Definition", state);
    EXPECT_EQ(state.LastVerdict, "Failed");  // a verdict every reader of the runtime section knows
    EXPECT_EQ(state.RetryCount, 2);
    // Counted as the window counts: the third attempt was shown, and the review stopped before it ran.
    EXPECT_EQ(state.LastStatus, "Board review stopped by the user before attempt 3.");
    EXPECT_EQ(CurrentProject().DescriptionApproved, 0);
    // The user's stop is shown as such, not as an escalation with Retry Once More and Approve Override.
    EXPECT_FALSE(state.PendingEscalation);
    Open(ShowDefinitionDialog, [&](FakeDialogHost& d) {
      const std::string board_status = d.Text(kDefBoardStatusId);
      EXPECT_NE(board_status.find("| Board review stopped by the user before attempt 3."), std::string::npos)
          << board_status;
      EXPECT_EQ(board_status.find("Escalation"), std::string::npos) << board_status;
      EXPECT_FALSE(d.IsEnabled(kDefRetryId));
      EXPECT_FALSE(d.IsEnabled(kDefOverrideId));
      d.Click(kDefCloseId);
    });
  }
}

// A board that approves leaves no trace of the running review: the board status is the stage's again and the review
// it wrote can be opened, without reopening the dialog.
TEST_F(StageDialogsTest, AnApprovedReviewRefreshesTheBoardBlock) {
  project.Write("10_Definition/10_User_Description.txt", "Counts words.\r\n");
  // The brief the structure was written for: approving it is no new brief.
  project.Write(kRefined, "Feature: count words\r\n");
  WriteStructure(project);
  detail::SetScriptedProvider([](int, std::string_view, std::string_view, std::string& result, std::string&) {
    result = "===VERDICT===\r\nApprove\r\n===SUMMARY===\r\nGood.\r\n===IMPROVEMENTS===\r\n- none\r\n";
    return 0;
  });
  struct Dialog {
    const char* stage;
    int (*show)();
    int approve, board_status, open_review;
  };
  const Dialog dialogs[] = {
      {"Definition", ShowDefinitionDialog, kDefApproveId, kDefBoardStatusId, kDefOpenReviewId},
      {"Structure", ShowStructureDialog, kStructApproveId, kStructBoardStatusId, kStructOpenReviewId},
      // The Stubs board is asked only once the structural gate passes (see the gate's tests below).
  };
  for (const Dialog& dialog : dialogs) {
    SCOPED_TRACE(dialog.stage);
    Route(dialog.stage);
    bool watched = false;
    Open(dialog.show, [&](FakeDialogHost& d) {
      d.on_keep_responsive = [&] { watched = d.Text(dialog.board_status) == "Board review running."; };
      EXPECT_FALSE(d.IsEnabled(dialog.open_review));  // no review yet
      d.Click(dialog.approve);
      EXPECT_TRUE(watched);
      EXPECT_EQ(d.Text(dialog.board_status), StageBoardStatusText(dialog.stage));
      EXPECT_NE(d.Text(dialog.board_status), "Board review running.");
      EXPECT_TRUE(d.IsEnabled(dialog.open_review));
    });
  }
  EXPECT_EQ(CurrentProject().DescriptionApproved, 1);
  EXPECT_EQ(CurrentProject().StructureApproved, 1);
}

// While another process's workflow run holds the project, a stage dialog says so when it opens, and its Approve and
// the Approve Override of a pending escalation review and approve nothing; once that process is gone (killed: its
// lock file stays behind) the same Approve goes through.
TEST_F(StageDialogsTest, ApprovalsWaitWhileAnotherRunHoldsTheProject) {
  project.Write("10_Definition/10_User_Description.txt", "Counts words.\r\n");
  project.Write(kRefined, "Feature: count words\r\n");  // the structure's own brief
  WriteStructure(project);
  CurrentSettings().BoardMaxRetryCycles = 0;
  int reviews = 0;
  bool board_approves = false;
  detail::SetScriptedProvider([&](int, std::string_view, std::string_view, std::string& result, std::string&) {
    ++reviews;
    result = std::string("===VERDICT===\r\n") + (board_approves ? "Approve" : "Reject") +
             "\r\n===SUMMARY===\r\nSummary.\r\n===IMPROVEMENTS===\r\n- none\r\n";
    return 0;
  });
  struct Dialog {
    const char* stage;
    int (*show)();
    int approve, override_id, status;
    int32_t ProjectStateRecord::*approved;
  };
  const Dialog dialogs[] = {
      {"Definition", ShowDefinitionDialog, kDefApproveId, kDefOverrideId, kDefStatusId,
       &ProjectStateRecord::DescriptionApproved},
      {"Structure", ShowStructureDialog, kStructApproveId, kStructOverrideId, kStructStatusId,
       &ProjectStateRecord::StructureApproved},
  };
  const std::string run_text = "A run is already going on for this project (run gui_other_window, started ";
  const std::string waits = "). Board reviews and approvals wait until that run has ended.";
  for (const Dialog& dialog : dialogs) {
    SCOPED_TRACE(dialog.stage);
    Route(dialog.stage);
    board_approves = false;
    // The Definition board's self-correction rewrote the brief it approved: the lists are taken as written for it.
    if (dialog.approved == &ProjectStateRecord::StructureApproved) RecordStructureBrief();
    Open(dialog.show, [&](FakeDialogHost& d) { d.Click(dialog.approve); });  // the board rejects: an escalation
    auto other = std::make_unique<ForeignRunLock>(project.Workspace(), "gui_other_window");
    ASSERT_TRUE(other->held());
    board_approves = true;
    reviews = 0;
    Open(dialog.show, [&](FakeDialogHost& d) {
      const std::string opened = d.Text(dialog.status);
      EXPECT_EQ(opened.rfind(run_text, 0), 0u) << opened;
      EXPECT_NE(opened.find(waits), std::string::npos) << opened;
      ASSERT_TRUE(d.IsEnabled(dialog.override_id));
      for (const int button : {dialog.approve, dialog.override_id}) {
        d.SetText(dialog.status, "");
        d.Click(button);
        EXPECT_EQ(d.Text(dialog.status), opened);
      }
      EXPECT_EQ(reviews, 0);
      EXPECT_EQ(CurrentProject().*dialog.approved, 0);

      other->Kill();
      d.Click(dialog.approve);
      EXPECT_GT(reviews, 0);
      EXPECT_EQ(d.Text(dialog.status).find(run_text), std::string::npos) << d.Text(dialog.status);
      EXPECT_EQ(CurrentProject().*dialog.approved, 1);
    });
    EXPECT_TRUE(FileExists(project.Workspace() + "/90_Logs/workflow_run.lock"));
  }
}

TEST_F(StageDialogsTest, APassedRetryWithoutARefinedBriefApprovesNothing) {
  PendingEscalation("Definition");
  Open(ShowDefinitionDialog, [&](FakeDialogHost& d) {
    EXPECT_TRUE(d.IsEnabled(kDefRetryId));
    d.Click(kDefRetryId);
    EXPECT_EQ(d.Text(kDefStatusId), "Board retry passed, but no refined brief is available yet.");
    EXPECT_FALSE(d.IsEnabled(kDefRetryId));
    EXPECT_FALSE(d.IsEnabled(kDefOverrideId));
  });
  EXPECT_EQ(CurrentProject().DescriptionApproved, 0);
  EXPECT_FALSE(project.Exists(kApproved));
}

TEST_F(StageDialogsTest, ABlankNoteRefreshesOnlyTheBoardStatus) {
  Route("Definition");
  Open(ShowDefinitionDialog, [&](FakeDialogHost& d) {
    d.SetText(kDefBoardStatusId, "stale");
    for (const char* note : {"", "   "}) {
      SetStageBoardStatus(&d, kDefStatusId, kDefBoardStatusId, "Definition", note);
      EXPECT_NE(d.Text(kDefStatusId).find("Step 1"), std::string::npos) << '"' << note << '"';
    }
    EXPECT_EQ(d.Text(kDefBoardStatusId), StageBoardStatusText("Definition"));
    SetStageBoardStatus(&d, kDefStatusId, kDefBoardStatusId, "Definition", "Noted.");
    EXPECT_EQ(d.Text(kDefStatusId), "Noted.");
    EXPECT_EQ(ComboSelectedBoardId(&d, kDefBoardListId), kScratch);
  });
  EXPECT_EQ(FillBoardCombo(nullptr, kDefBoardListId, kScratch), 0);
  EXPECT_EQ(ComboSelectedBoardId(nullptr, kDefBoardListId), "");
}

TEST(StageDialogApprovals, GoThroughTheEngineChecks) {
  struct Case {
    const char* name;
    std::function<void(const StageProject&)> arrange;
    int (*show)();
    int button;
    int status;
    std::function<std::string()> expected;
    int32_t ProjectStateRecord::*flag;
    int32_t flag_after;
    const char* checkpoint;  // key whose note is checked ("" for none)
    const char* note;
  };
  auto structure_reason = [] {
    std::string reason;
    EXPECT_FALSE(CheckStructureFiles(reason));
    return reason;
  };
  const Case cases[] = {
      {"blank refined brief", [](const StageProject& p) { p.Write(kRefined, "  \r\n\r\n"); }, ShowDefinitionDialog, kDefApproveId,
       kDefStatusId, [] { return std::string("Run definition refinement first. The refined description is still empty."); },
       &ProjectStateRecord::DescriptionApproved, 0, "", ""},
      {"no refined brief", [](const StageProject&) {}, ShowDefinitionDialog, kDefApproveId, kDefStatusId,
       [] { return std::string("Run AI refinement first."); }, &ProjectStateRecord::DescriptionApproved, 0, "", ""},
      {"refined brief", [](const StageProject& p) {
         p.Write(kRefined, "Counts words.");
         p.Write(kApproved, "old");
       },
       ShowDefinitionDialog, kDefApproveId, kDefStatusId, [] { return std::string("Approved description saved."); },
       &ProjectStateRecord::DescriptionApproved, 1, "DefinitionApproved", "Definition approved."},
      {"empty scaffold files",
       [](const StageProject& p) {
         for (const char* file : kStructureFiles) p.Write(std::string("20_Structure/") + file, "");
       },
       ShowStructureDialog, kStructApproveId, kStructStatusId, structure_reason, &ProjectStateRecord::StructureApproved,
       0, "", ""},
      {"four of five files",
       [](const StageProject& p) {
         WriteStructure(p);
         ASSERT_TRUE(DeleteFileIfAny(JoinPath(p.Workspace(), "20_Structure/24_Languages.txt")));
       },
       ShowStructureDialog, kStructApproveId, kStructStatusId,
       [] { return std::string("Complete the structure files first."); }, &ProjectStateRecord::StructureApproved, 0,
       "", ""},
      {"valid structure", [](const StageProject& p) { WriteStructure(p); }, ShowStructureDialog, kStructApproveId, kStructStatusId,
       [] { return std::string("Structure approved and code-context templates refreshed."); },
       &ProjectStateRecord::StructureApproved, 1, "StructureApproved", "Structure approved."},
      {"valid structure after a retry", [](const StageProject& p) {
         WriteStructure(p);
         PendingEscalation("Structure");
       },
       ShowStructureDialog, kStructRetryId, kStructStatusId,
       [] { return std::string("Board retry approved the structure and refreshed code-context templates."); },
       &ProjectStateRecord::StructureApproved, 1, "StructureApproved", "Structure approved after board retry."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StageScene scene;
    Route("Definition");
    Route("Structure");
    c.arrange(scene.project);
    const std::string expected = c.expected();
    scene.Open(c.show, [&](FakeDialogHost& d) {
      d.Click(c.button);
      EXPECT_EQ(d.Text(c.status), expected);
    });
    EXPECT_EQ(CurrentProject().*c.flag, c.flag_after);
    if (*c.checkpoint != '\0') {
      EXPECT_EQ(CheckpointNote(scene.project, c.checkpoint), c.note);
    }
    if (c.flag == &ProjectStateRecord::DescriptionApproved && c.flag_after == 1) {
      EXPECT_EQ(scene.project.Read(kApproved), "Counts words.\r\n");  // the old approved brief is replaced
    }
  }
}

TEST_F(StageDialogsTest, RunAiWithoutTheWorkspaceFoldersShowsTheCheckpointFailureAndSendsNothing) {
  RejectingBoard("Refined brief.");
  ASSERT_TRUE(RemoveFolderTree(JoinPath(project.Workspace(), "20_Structure")));
  std::string expected;
  ASSERT_FALSE(ValidateProjectFolder(project.Workspace(), expected));
  struct Case {
    int (*show)();
    int button;
    int status;
  };
  for (const Case& c : {Case{ShowDefinitionDialog, kDefRunAiId, kDefStatusId},
                        Case{ShowStructureDialog, kStructRunAiId, kStructStatusId},
                        Case{ShowStubSystemDialog, kStubCreateId, kStubStatusId},
                        Case{ShowStubSystemDialog, kStubRunRoundId, kStubStatusId}}) {
    Open(c.show, [&](FakeDialogHost& d) {
      d.Click(c.button);
      EXPECT_EQ(d.Text(c.status), expected) << c.button;
    });
  }
  EXPECT_EQ(provider_calls, 0);
}

// The engine's message names the test provider that answers in test-provider mode, not the routed Agnes AI.
TEST_F(StageDialogsTest, RunAiTakesItsCheckpointAndShowsTheEngineMessage) {
  RejectingBoard("===FEATURES===\r\nCount words\r\n");
  project.Write("10_Definition/10_User_Description.txt", "A tool that counts words.");
  project.Write(kApproved, "A tool that counts words.");
  struct Case {
    int (*show)();
    int button, status;
    const char* text;
    const char* checkpoint;
    const char* note;
  };
  for (const Case& c : {Case{ShowDefinitionDialog, kDefRunAiId, kDefStatusId,
                             "Refined description written with Test Provider.", "BeforeDefinitionAI",
                             "Before Definition Run AI."},
                        Case{ShowStructureDialog, kStructRunAiId, kStructStatusId,
                             "Structure files generated with Test Provider. The answer left out FLOW, SUBSYSTEMS, "
                             "COMMANDS and LANGUAGES; their default items were written.",
                             "BeforeStructureAI",
                             "Before Structure Run AI."}}) {
    Open(c.show, [&](FakeDialogHost& d) {
      d.Click(c.button);
      EXPECT_EQ(d.Text(c.status), c.text);
    });
    EXPECT_EQ(CheckpointNote(project, c.checkpoint), c.note);
  }
  EXPECT_EQ(provider_calls, 2);
}

TEST_F(StageDialogsTest, RoundCheckpointsCarryTheLastThreeDigitsOfTheRound) {
  struct Case {
    int round;  // 0: no frontier row
    const char* key;
    const char* note;
  };
  const Case cases[] = {{0, "BeforeStubRound_000", "Before stub round 0."},
                        {12, "BeforeStubRound_012", "Before stub round 12."},
                        {1234, "BeforeStubRound_234", "Before stub round 1234."}};
  for (const Case& c : cases) {
    StubRegistryRow row;
    row.StubID = "S000001";
    row.StubName = "Root";
    row.LifecycleState = c.round == 0 ? "Frozen" : "Frontier";
    row.RoundAssigned = c.round;
    ASSERT_TRUE(WriteStubRegistryRows({row}));
    ASSERT_EQ(CurrentFrontierRound(), c.round);
    std::string engine_message;
    Open(ShowStubSystemDialog, [&](FakeDialogHost& d) {
      d.Click(kStubRunRoundId);
      engine_message = d.Text(kStubStatusId);
      EXPECT_EQ(d.Text(kStubSummaryId), RoundStatusSummary());
    });
    EXPECT_EQ(CheckpointNote(project, c.key), c.note) << engine_message;
  }
  // A round without a decision is not completed: no closing checkpoint.
  EXPECT_EQ(CheckpointNote(project, "StubRound_012_Complete"), "");
}

TEST_F(StageDialogsTest, FirstStubsTakeTheirCheckpointsAroundTheEngine) {
  WriteStructure(project);
  CurrentProject().DescriptionApproved = CurrentProject().StructureApproved = 1;
  ASSERT_TRUE(SaveProjectState());  // the action reads the project from disk again
  Open(ShowStubSystemDialog, [&](FakeDialogHost& d) {
    d.Click(kStubCreateId);
    EXPECT_EQ(d.Text(kStubSummaryId), RoundStatusSummary());
  });
  EXPECT_EQ(CheckpointNote(project, "BeforeInitialStubs"), "Before initial stub generation.");
  EXPECT_EQ(CheckpointNote(project, "InitialStubsComplete"), "Initial stub generation completed.");
}

// A row the gate finds Blocked leaves a way on: the message names the row's blocked reason (or that none was
// recorded) and the command that moves it (Run Current Round takes only Frontier stubs), with the test providers
// when this program runs with them.
TEST_F(StageDialogsTest, AStubBlockedAtTheGateSaysWhyAndWhichActionMovesIt) {
  Route("Stubs");
  // The command names this project: a terminal's run would otherwise act on whichever project is active there.
  const std::string command = "\"velmaris --run stubs:force-one --project-folder " +
                              ShellQuote(VisibleProjectFolder(CurrentProject().ProjectFolder.str())) +
                              " --stub-id 'S000001'";
  // The board reviews of these dialogs run with the test providers: so does the command.
  ASSERT_NE(CurrentCliRun().UseTestProviders, 0);
  const struct {
    const char* blocked_reason;
    std::string why;
  } cases[] = {
      {"Dialogic force split did not reach a complete contract package.",
       ": Dialogic force split did not reach a complete contract package."},
      {"", " (the registry records no reason for it)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    StubRegistryRow root = FinishedStubRow("S000001", "Coordinator");
    root.LifecycleState = "Blocked";
    root.BlockedReason = c.blocked_reason;
    ASSERT_TRUE(WriteStubRegistryRows({root, FinishedStubRow("S000002")}));
    std::string reason;
    ASSERT_FALSE(StubStructureGate(reason));
    ASSERT_EQ(reason, "S000001 is still Blocked.");
    Open(ShowStubSystemDialog, [&](FakeDialogHost& d) {
      d.Click(kStubApproveId);
      EXPECT_EQ(d.Text(kStubStatusId), "Structural gate not yet satisfied. S000001 is still Blocked" + c.why +
                                           " Run Current Round takes only Frontier stubs; retry this one with " +
                                           command +
                                           " --use-test-providers\" (Open Dossiers shows its contract). The board was "
                                           "not asked.");
    });
  }
}

TEST_F(StageDialogsTest, StubApprovalShowsAndLogsTheGateReason) {
  Route("Stubs");
  std::string reason;
  ASSERT_FALSE(StubStructureGate(reason));
  Open(ShowStubSystemDialog, [&](FakeDialogHost& d) {
    EXPECT_EQ(d.Text(kStubSummaryId), RoundStatusSummary());
    d.SetText(kStubSummaryId, "");
    d.Click(kStubApproveId);
    EXPECT_EQ(d.Text(kStubStatusId), "Structural gate not yet satisfied. " + reason + " The board was not asked.");
    EXPECT_EQ(d.Text(kStubSummaryId), RoundStatusSummary());
  });
  EXPECT_EQ(CurrentProject().StubStructureApproved, 0);
  EXPECT_NE(project.Read("90_Logs/workflow.log").find("Stub structure approval denied | " + reason),
            std::string::npos);

  PendingEscalation("Stubs");
  Open(ShowStubSystemDialog, [&](FakeDialogHost& d) {
    // The gate is asked before the board: a structure it refuses is not reviewed again.
    d.Click(kStubRetryId);
    EXPECT_EQ(d.Text(kStubStatusId), "Structural gate not yet satisfied. " + reason + " The board was not asked.");
  });
  EXPECT_EQ(CurrentProject().StubStructureApproved, 0);
}

// A raw brief changed after the description's approval says so; an unchanged one, or one not yet approved, does not.
TEST_F(StageDialogsTest, ARawBriefChangedAfterItsApprovalSaysSo) {
  const std::string note =
      " The raw brief changed after the description was approved: the approved brief, and every approval after it, "
      "still come from the old text. Run AI and Approve again to carry the change forward.";
  struct Case {
    bool approved;
    const char* typed;  // nullptr: saved unchanged
    bool noted;
  };
  const Case cases[] = {{true, "A tool that counts lines.", true}, {true, nullptr, false},
                        {false, "A tool that counts bytes.", false}};
  for (const Case& c : cases) {
    project.Write("10_Definition/10_User_Description.txt", "A tool that counts words.\r\n");
    CurrentProject().DescriptionApproved = c.approved ? 1 : 0;
    ASSERT_TRUE(SaveProjectState());  // the editor's action reads the project from disk again
    std::string status;
    desktop.QueueDialog([&](FakeDialogHost& d) {
      d.Click(kDefEditRawId);
      status = d.Text(kDefStatusId);
    });
    desktop.QueueDialog([&](FakeDialogHost& editor) {
      if (c.typed != nullptr) editor.Type(kEditorTextId, c.typed);
      editor.Click(kEditorSaveId);
      editor.Click(kEditorCloseId);
    });
    ShowDefinitionDialog();
    EXPECT_EQ(status.ends_with(note), c.noted) << status;
    EXPECT_EQ(status.rfind("Saved 10_User_Description.txt", 0), 0u) << status;
  }
}

// Each part of the expected runs (the shown runs and the held-back runs) is edited in its own editor and saved with
// the other part as it is on disk, checked as a pair: a pair that does not read is not saved (the whole refusal in
// the status, the typed text kept, neither file nor the record changed); one that reads is saved, and runs saved
// after the structure's approval are marked as changed. A Save that changes nothing writes nothing.
TEST_F(StageDialogsTest, EachPartOfTheRunsIsSavedWithThePairsCheck) {
  // A program whose command takes a value, with one shown and one held-back run of it: the Celsius converter.
  ASSERT_NO_FATAL_FAILURE(WriteConverterProject(project));
  std::string message;
  ASSERT_TRUE(ApproveStructure(message)) << message;
  const std::string shownPath = JoinPath(project.Workspace(), "20_Structure/26_Expected_Runs.txt");
  const std::string heldPath = JoinPath(project.Workspace(), "20_Structure/26_Held_Back_Runs.txt");
  const std::string record = JoinPath(project.Workspace(), "20_Structure/structure_brief.cfg");
  const std::string shown = ReadTextFile(shownPath);
  const std::string held = ReadTextFile(heldPath);
  ASSERT_NE(held.find("HELD-BACK RUNS:"), std::string::npos) << held;
  struct Case {
    const char* part;
    int button;
    const std::string& path;
    const std::string& other;
    std::string bad;   // a part that does not read with the other
    std::string good;  // a part that does
  };
  const Case cases[] = {
      {"shown", kStructEditExpectedRunsId, shownPath, heldPath, ReplaceAll(shown, "| F=212", "| F=..."),
       ReplaceAll(shown, "boiling water", "water boils")},
      {"held back", kStructEditHeldBackRunsId, heldPath, shownPath, ReplaceAll(held, "| F=98", "| F=..."),
       ReplaceAll(held, "| F=98", "| F=98.6")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part);
    const std::string before = ReadTextFile(c.path);
    const std::string other = ReadTextFile(c.other);
    const std::string recordBefore = ReadTextFile(record);
    std::string refused;
    std::string saved;
    desktop.QueueDialog([&](FakeDialogHost& d) { d.Click(c.button); });
    desktop.QueueDialog([&](FakeDialogHost& editor) {
      EXPECT_EQ(editor.Text(kEditorTextId), before);
      editor.Type(kEditorTextId, c.bad);
      editor.Click(kEditorSaveId);
      refused = editor.Text(kEditorStatusId);
      EXPECT_EQ(editor.Text(kEditorTextId), c.bad);
      EXPECT_EQ(ReadTextFile(c.path), before);
      EXPECT_EQ(ReadTextFile(c.other), other);
      EXPECT_EQ(ReadTextFile(record), recordBefore);
      editor.Type(kEditorTextId, c.good);
      editor.Click(kEditorSaveId);
      saved = editor.Text(kEditorStatusId);
      editor.Click(kEditorCloseId);
    });
    ShowStructureDialog();
    // The whole refusal: every fault it names, each on its line, then that the text stays.
    EXPECT_EQ(refused.rfind("Not saved. The expected runs were not saved; correct what is named here and save again:"
                            "\r\n", 0),
              0u)
        << refused;
    EXPECT_NE(refused.find(c.path + ": Line "), std::string::npos) << refused;
    EXPECT_NE(refused.find("holds an ellipsis"), std::string::npos) << refused;
    EXPECT_TRUE(refused.ends_with("\r\nYour text stays here.")) << refused;
    EXPECT_EQ(saved.rfind("The expected runs were saved in " + shownPath + " and " + heldPath + ".", 0), 0u) << saved;
    EXPECT_NE(saved.find("changed after the structure's approval"), std::string::npos) << saved;
    EXPECT_EQ(ReadTextFile(c.path), c.good);
    EXPECT_EQ(ReadTextFile(c.other), other);
    EXPECT_EQ(IniRead(record, "Brief", "RunsWrittenBy", ""), "the user");
  }

  // A Save of the runs as they stand changes nothing, not even who wrote them.
  // As the test providers left them.
  ASSERT_TRUE(WriteTextFileAtomic(record, IniSetKey(ReadTextFile(record), "Brief", "RunsWrittenBy", "Test Provider")));
  const std::string recordBefore = ReadTextFile(record);
  std::string unchanged;
  desktop.QueueDialog([&](FakeDialogHost& d) { d.Click(kStructEditHeldBackRunsId); });
  desktop.QueueDialog([&](FakeDialogHost& editor) {
    editor.Click(kEditorSaveId);
    unchanged = editor.Text(kEditorStatusId);
    editor.Click(kEditorCloseId);
  });
  ShowStructureDialog();
  EXPECT_EQ(unchanged.rfind("The expected runs are unchanged; nothing was saved.", 0), 0u) << unchanged;
  EXPECT_EQ(ReadTextFile(record), recordBefore);
}

// An empty runs editor offers the form and the project's requirement rows; opening it writes no file (an empty
// part would make the pair not whole). The window's line gives the runs' standing and the way on.
TEST_F(StageDialogsTest, AnEmptyRunsEditorOffersTheFormAndTheWindowGivesTheStanding) {
  ASSERT_NO_FATAL_FAILURE(AddingToolStructure());
  const std::string shownPath = JoinPath(project.Workspace(), "20_Structure/26_Expected_Runs.txt");
  const std::string heldPath = JoinPath(project.Workspace(), "20_Structure/26_Held_Back_Runs.txt");
  ASSERT_TRUE(DeleteFileIfAny(shownPath));
  ASSERT_TRUE(DeleteFileIfAny(heldPath));
  // Before the description is approved the line names that step, not the runs' actions.
  Open(ShowStructureDialog, [&](FakeDialogHost& d) {
    EXPECT_EQ(d.Text(kStructRunsStandingId),
              "Expected runs: written with the structure once the description is approved (the Definition window's "
              "Approve).");
  });
  CurrentProject().DescriptionApproved = 1;
  ASSERT_TRUE(SaveProjectState());
  for (int button : {kStructEditExpectedRunsId, kStructEditHeldBackRunsId}) {
    SCOPED_TRACE(button);
    std::string standing;
    std::string form;
    desktop.QueueDialog([&](FakeDialogHost& d) {
      standing = d.Text(kStructRunsStandingId);
      d.Click(button);
    });
    desktop.QueueDialog([&](FakeDialogHost& editor) {
      form = editor.Text(kEditorStatusId);
      EXPECT_EQ(editor.Text(kEditorTextId), "");
      editor.Click(kEditorCloseId);
    });
    ShowStructureDialog();
    EXPECT_EQ(standing.rfind("Expected runs: ", 0), 0u) << standing;
    EXPECT_NE(standing.find("Ask for Runs"), std::string::npos) << standing;
    EXPECT_EQ(form.rfind("This file is empty. The form of the ", 0), 0u) << form;
    EXPECT_NE(form.find("\r\nEND RUN\r\n"), std::string::npos) << form;
    EXPECT_NE(form.find("\r\nREQ-000001: "), std::string::npos) << form;
    EXPECT_EQ(form.find("HELD-BACK RUNS:") != std::string::npos, button == kStructEditHeldBackRunsId) << form;
    EXPECT_FALSE(FileExists(shownPath));
    EXPECT_FALSE(FileExists(heldPath));
  }
}

// Ask for Runs asks for the runs alone, after its checkpoint, and the window shows the outcome.
TEST_F(StageDialogsTest, AskForRunsWritesTheRunsAlone) {
  ASSERT_NO_FATAL_FAILURE(AddingToolStructure());
  ASSERT_TRUE(DeleteFileIfAny(JoinPath(project.Workspace(), "20_Structure/26_Expected_Runs.txt")));
  Open(ShowStructureDialog, [&](FakeDialogHost& d) {
    d.Click(kStructApproveId);
    EXPECT_EQ(d.Text(kStructStatusId).rfind("The structure is not approved without its expected runs.", 0), 0u)
        << d.Text(kStructStatusId);
    d.Click(kStructAskRunsId);
    EXPECT_EQ(d.Text(kStructStatusId), "Expected runs written with Test Provider.");
  });
  EXPECT_TRUE(project.Exists("20_Structure/26_Expected_Runs.txt"));
  EXPECT_EQ(CheckpointNote(project, "BeforeExpectedRuns"), "Before Structure Ask for Runs.");
}

// A Structure window opened before another run approved a new brief refuses its Approve without asking the board,
// says why and reads the project again: its next Approve judges the structure as it stands on disk then.
TEST_F(StageDialogsTest, AStructureWindowOlderThanTheBriefOnDiskRefusesAndReadsItAgain) {
  int reviews = 0;
  detail::SetScriptedProvider([&](int, std::string_view, std::string_view, std::string& result, std::string&) {
    ++reviews;
    result = "===VERDICT===\r\nApprove\r\n===SUMMARY===\r\nGood.\r\n===IMPROVEMENTS===\r\n- none\r\n";
    return 0;
  });
  struct Case {
    const char* name;
    bool withdrawn;              // the other run withdrew the description itself (a new raw brief)
    bool structureWrittenAgain;  // the other run also wrote the structure for its brief
    const char* firstWayOn;      // the step the first refusal offers
    const char* secondApprove;   // the beginning of the status after the second Approve
  };
  const Case cases[] = {
      {"the structure written for the new brief", false, true, "Review the structure and its expected runs",
       "Structure approved and code-context templates refreshed."},
      {"the structure of the old brief", false, false, "The structure lists were written for an earlier brief",
       "The structure lists were written for an earlier brief"},
      {"the description withdrawn", true, false,
       "The description itself is no longer approved: approve it first in the Definition window", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    project.Write(kApproved, "Feature: count words\r\n");
    CurrentProject().DescriptionApproved = 1;
    WriteStructure(project);
    RecordStructureBrief();
    CurrentProject().StructureApproved = 0;
    ASSERT_TRUE(SaveProjectState());
    Route("Structure");
    reviews = 0;
    Open(ShowStructureDialog, [&](FakeDialogHost& d) {
      if (c.withdrawn) {
        ASSERT_TRUE(DeleteFileIfAny(JoinPath(project.Workspace(), kApproved)));
        ASSERT_TRUE(UpdateProjectState([](ProjectStateRecord& state) { state.DescriptionApproved = 0; }));
        CurrentProject().DescriptionApproved = 1;  // this window's copy is older
      } else {
        project.Write(kApproved, "Feature: count lines\r\n");
      }
      if (c.structureWrittenAgain) RecordStructureBrief();
      d.Click(kStructApproveId);
      const std::string first = d.Text(kStructStatusId);
      EXPECT_EQ(first.rfind("Not approved: the approved description changed after this window read it, so what it "
                            "showed belongs to an earlier brief. The window has read the project again.",
                            0),
                0u)
          << first;
      EXPECT_NE(first.find(c.firstWayOn), std::string::npos) << first;
      if (c.withdrawn) {
        EXPECT_EQ(first.find("Structure window's Run AI or"), std::string::npos) << first;
      }
      EXPECT_EQ(reviews, 0);
      if (c.secondApprove == nullptr) return;
      EXPECT_EQ(CurrentProject().StructureApproved, 0);
      d.Click(kStructApproveId);
      EXPECT_EQ(d.Text(kStructStatusId).rfind(c.secondApprove, 0), 0u) << d.Text(kStructStatusId);
      EXPECT_EQ(reviews > 0, c.structureWrittenAgain);
      EXPECT_EQ(CurrentProject().StructureApproved, c.structureWrittenAgain ? 1 : 0);
    });
  }
}

TEST_F(StageDialogsTest, EditorButtonsOpenTheirDocument) {
  struct Case {
    int (*show)();
    int button;
    int status;
    const char* title;
    const char* file;
    const char* hint;
  };
  const Case cases[] = {
      {ShowDefinitionDialog, kDefEditRawId, kDefStatusId, "Definition Raw Description",
       "10_Definition/10_User_Description.txt", "Write or dictate the original project brief here."},
      {ShowDefinitionDialog, kDefOpenRefinedId, kDefStatusId, "Definition Refined Brief", kRefined,
       "Review the AI-refined brief before approval."},
      {ShowStructureDialog, kStructEditFlowId, kStructStatusId, "Structure Flow", "20_Structure/21_Process_Flow.txt",
       "Describe the end-to-end flow."},
      {ShowStructureDialog, kStructEditLanguagesId, kStructStatusId, "Structure Languages",
       "20_Structure/24_Languages.txt", "Describe the target languages and toolchains."},
      {ShowCodeContextDialog, kCtxOpenProjectId, kCtxStatusId, "Project Code Context",
       "25_CodeContext/25_00_Project_Code_Context.md",
       "Capture the project-wide code context, constraints, and guidance here."},
  };
  for (const Case& c : cases) {
    const std::string path = JoinPath(project.Workspace(), c.file);
    DeleteFileIfAny(path);
    desktop.QueueDialog([&](FakeDialogHost& d) { d.Click(c.button); });
    desktop.QueueDialog([&](FakeDialogHost& editor) {
      EXPECT_EQ(editor.Text(kEditorTitleId), c.title);
      EXPECT_EQ(editor.Text(kEditorHintId), c.hint);
      EXPECT_EQ(editor.Text(kEditorPathId), path);
      editor.Click(kEditorSaveId);
    });
    c.show();
    EXPECT_TRUE(FileExists(path)) << c.title;
    const FakeDialogHost& stage = *desktop.dialogs[desktop.dialogs.size() - 2];
    EXPECT_EQ(stage.Text(c.status), "Saved " + FileNameOf(path)) << c.title;
  }
}

// Mark Ready on a project whose description or structure is not approved changes nothing and names what is missing.
TEST_F(StageDialogsTest, MarkReadyRefusesAProjectWithoutItsApprovals) {
  const struct {
    int description, structure;
    const char* message;
  } cases[] = {
      {0, 0, "Mark Ready changed nothing: the description and the structure are not approved (never approved, or "
             "withdrawn by a run since). Approve them in the Definition and Structure windows first, then Mark Ready."},
      {1, 0, "Mark Ready changed nothing: the structure is not approved (never approved, or withdrawn by a run "
             "since). Approve it in the Structure window first, then Mark Ready."},
      {0, 1, "Mark Ready changed nothing: the description is not approved (never approved, or withdrawn by a run "
             "since). Approve it in the Definition window first, then Mark Ready."},
      {1, 1, "Code context marked ready."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    CurrentProject().DescriptionApproved = c.description;
    CurrentProject().StructureApproved = c.structure;
    CurrentProject().CodeContextReady = 0;
    ASSERT_TRUE(SaveProjectState());
    Open(ShowCodeContextDialog, [&](FakeDialogHost& d) {
      d.Click(kCtxMarkReadyId);
      EXPECT_EQ(d.Text(kCtxStatusId), c.message);
    });
    EXPECT_EQ(CurrentProject().CodeContextReady, c.description * c.structure);
  }
}

TEST_F(StageDialogsTest, SamplesFallBackToTheGlobalPresetAndMarkReadyApproves) {
  const std::string global = JoinPath(PresetFolder(ResolvePresetKey("PowerBASIC")), "70_Samples.md");
  CurrentProject().DescriptionApproved = 1;
  CurrentProject().StructureApproved = 1;
  ASSERT_TRUE(SaveProjectState());
  std::vector<std::string> paths;
  desktop.QueueDialog([&](FakeDialogHost& d) {
    d.Click(kCtxEditSamplesId);
    d.Click(kCtxEditNotesId);
    d.Click(kCtxMarkReadyId);
    EXPECT_EQ(d.Text(kCtxStatusId), "Code context marked ready.");
    d.Click(kCtxRefreshId);
    EXPECT_EQ(d.Text(kCtxStatusId), "Code-context templates refreshed.");
    d.Click(kCtxOpenSnapshotsId);
  });
  for (int i = 0; i < 2; ++i) {
    desktop.QueueDialog([&](FakeDialogHost& editor) { paths.push_back(editor.Text(kEditorPathId)); });
  }
  ShowCodeContextDialog();
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[0], global);
  EXPECT_EQ(paths[1], PresetLocalNotesPath("PowerBASIC", 1));
  EXPECT_EQ(CurrentProject().CodeContextReady, 1);
  EXPECT_EQ(CheckpointNote(project, "CodeContextReady"), "Code context marked ready.");
  EXPECT_EQ(desktop.opened_paths, (std::vector<std::string>{PresetSnapshotsRoot()}));
}

TEST_F(StageDialogsTest, LogsOpenOnlyWhatExists) {
  Open(ShowLogsStatusDialog, [&](FakeDialogHost& d) {
    d.Click(kLogsBoardLogId);
    EXPECT_EQ(d.Text(kLogsStatusId), "No board.log has been written yet.");
    d.Click(kLogsBoardReviewsId);
    EXPECT_EQ(d.Text(kLogsStatusId), "No board review artifacts exist yet.");
  });
  EXPECT_TRUE(desktop.opened_paths.empty());

  project.Write("90_Logs/board.log", "event\r\n");
  project.Write("90_Logs/BoardReviews/Definition/run/attempt_00_aggregate.md", "x");
  const std::string logs = JoinPath(project.Workspace(), "90_Logs");
  Open(ShowLogsStatusDialog, [&](FakeDialogHost& d) {
    d.Click(kLogsBoardLogId);
    EXPECT_EQ(d.Text(kLogsStatusId), "Asked the desktop to open " + JoinPath(logs, "board.log") + ".");
    d.Click(kLogsBoardReviewsId);
    EXPECT_EQ(d.Text(kLogsStatusId), "Asked the desktop to open " + JoinPath(logs, "BoardReviews") + ".");
    d.Click(kLogsProjectLogsId);
  });
  EXPECT_EQ(desktop.opened_paths, (std::vector<std::string>{JoinPath(logs, "board.log"),
                                                            JoinPath(logs, "BoardReviews"), logs}));

  desktop.opened_paths.clear();
  CurrentProject().ProjectFolder = "";
  Open(ShowLogsStatusDialog, [](FakeDialogHost& d) {
    d.Click(kLogsProjectLogsId);
    EXPECT_EQ(d.Text(kLogsStatusId), "Open a project first: it has no project logs yet.");
  });
  EXPECT_TRUE(desktop.opened_paths.empty());
}

// The application log and board.log are written only while internal logging is on: without it, Open App Log and
// Open Board Log say so instead of opening an empty file.
TEST_F(StageDialogsTest, EmptyLogsSayThatInternalLoggingIsOff) {
  const ScopedEnvironment off = ScopedEnvironment::Unset("VL_INTERNAL_LOGGING");
  DeleteFileIfAny(AppLogPath());
  const std::string hint = " Internal logging is off: start Velmaris with VL_INTERNAL_LOGGING=yes to have it written.";
  Open(ShowLogsStatusDialog, [&](FakeDialogHost& d) {
    d.Click(kLogsAppLogId);
    EXPECT_EQ(d.Text(kLogsStatusId), "The application log is empty." + hint);
    d.Click(kLogsBoardLogId);
    EXPECT_EQ(d.Text(kLogsStatusId), "No board.log has been written yet." + hint);
  });
  EXPECT_TRUE(desktop.opened_paths.empty());
}

// Every "Open ..." button says what is known in its status line: the request was handed to the desktop, or the
// opener could not be started. An opener that ends later without success is shown with the path.
TEST_F(StageDialogsTest, OpenButtonsSayTheRequestWentToTheDesktopAndAFailedOpenerIsShown) {
  struct Case {
    const char* name;
    int (*show)();
    int button;
    int status;
    std::string path;
  };
  const std::vector<Case> cases = {
      {"Open App Log", ShowLogsStatusDialog, kLogsAppLogId, kLogsStatusId, AppLogPath()},
      {"Open Language Files", ShowCodeContextDialog, kCtxOpenLanguageFilesId, kCtxStatusId,
       ProjectPath("25_CodeContext")},
      {"Open Dossiers", ShowStubSystemDialog, kStubOpenDossiersId, kStubStatusId, ProjectPath("32_StubDossiers")},
  };
  AppendLogLine(AppLogPath(), "The application log has a line to open.");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool starts : {true, false}) {
      desktop.opener_starts = starts;
      desktop.messages.clear();
      Open(c.show, [&](FakeDialogHost& d) {
        d.Click(c.button);
        EXPECT_EQ(d.Text(c.status), (starts ? "Asked the desktop to open " : "Could not open ") + c.path + ".");
        desktop.EndOpeners(3);  // xdg-open found no handler
        // Told in the window that asked, while it is open: no box over another window to take the next click.
        if (starts) {
          EXPECT_EQ(d.Text(c.status), OpenerEndedText(c.path, 3));
        }
      });
      if (starts) {
        EXPECT_TRUE(desktop.messages.empty());
      } else {
        ASSERT_EQ(desktop.messages.size(), 1u);
        EXPECT_EQ(desktop.messages[0].text, std::string(kOpenerFailedText) + c.path);
      }
    }
    // Once that window is gone, a box without an owner says it.
    desktop.opener_starts = true;
    desktop.messages.clear();
    Open(c.show, [&](FakeDialogHost& d) { d.Click(c.button); });
    desktop.EndOpeners(3);
    ASSERT_EQ(desktop.messages.size(), 1u);
    EXPECT_EQ(desktop.messages[0].text, OpenerEndedText(c.path, 3));
  }
}

TEST(StageDialogApprovals, EndLikeTheCommandLineApprovals) {
  struct Outcome {
    int32_t description = 0;
    int32_t structure = 0;
    std::string approved;
    bool code_context = false;
    bool operator==(const Outcome&) const = default;
  };
  struct Case {
    const char* name;
    std::function<void(const StageProject&)> arrange;
    int (*show)();
    int button;
    const char* action;
  };
  const Case cases[] = {
      {"blank refined brief", [](const StageProject& p) { p.Write(kRefined, "\r\n  \r\n"); }, ShowDefinitionDialog,
       kDefApproveId, "definition:approve"},
      {"refined brief", [](const StageProject& p) { p.Write(kRefined, "Counts words."); }, ShowDefinitionDialog,
       kDefApproveId, "definition:approve"},
      {"empty scaffold files",
       [](const StageProject& p) {
         for (const char* file : kStructureFiles) p.Write(std::string("20_Structure/") + file, "");
       },
       ShowStructureDialog, kStructApproveId, "structure:approve"},
      {"valid structure", [](const StageProject& p) { WriteStructure(p); }, ShowStructureDialog, kStructApproveId,
       "structure:approve"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = [&c](bool gui) {
      StageScene scene;
      Route("Definition");
      Route("Structure");
      c.arrange(scene.project);
      if (gui) {
        scene.Open(c.show, [&](FakeDialogHost& d) { d.Click(c.button); });
      } else {
        const std::string action(c.action);
        const std::size_t colon = action.find(':');
        std::string details;
        std::string message;
        CliRunAction(action.substr(0, colon), action.substr(colon + 1), "", "", "", "", "", "", "", details, message);
      }
      return Outcome{CurrentProject().DescriptionApproved, CurrentProject().StructureApproved,
                     scene.project.Read(kApproved),
                     scene.project.Exists("25_CodeContext/25_00_Project_Code_Context.md")};
    };
    const Outcome gui = run(true);
    EXPECT_TRUE(gui == run(false)) << gui.description << gui.structure << gui.approved;
  }
}

// The review-only actions a stage window runs as its child: the board alone decides the exit code (0 approved, 5
// not), nothing of the stage is approved whatever it says, and the details are the board status.
TEST(StageBoardReviewActions, ReviewWithoutApproving) {
  struct Case {
    const char* stage;
    const char* action;
    bool rejecting;
    int code;
    const char* verdict;
  };
  const Case cases[] = {
      {"definition", "board-review", false, kCliOk, "Approve"},
      {"structure", "board-review-once", true, kCliBoardBlocked, "Reject"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stage) + ":" + c.action);
    StageScene scene;
    if (c.rejecting) scene.RejectingBoard("Count words, again.");
    Route("Definition");
    Route("Structure");
    scene.project.Write(kRefined, "Counts words.");
    WriteStructure(scene.project);
    std::string details;
    std::string message;
    EXPECT_EQ(CliRunAction(c.stage, c.action, "", "", "", "", "", "", "", details, message), c.code) << message;
    const std::string stage = std::string(c.stage) == "definition" ? "Definition" : "Structure";
    BoardRuntimeRecord record;
    ReadBoardRuntimeState(stage, record);
    EXPECT_EQ(record.LastVerdict, c.verdict) << record.LastStatus;
    EXPECT_EQ(details, StageBoardStatusText(stage));
    EXPECT_EQ(CurrentProject().DescriptionApproved, 0);
    EXPECT_EQ(CurrentProject().StructureApproved, 0);
  }
}

}  // namespace
}  // namespace velmaris

namespace velmaris {
namespace {

// While another run holds the project, the stage windows' writing actions (Run AI, the editors, the stage buttons)
// change nothing and say which run holds it; a lock path that is no regular file is named instead. Once the lock is
// free again the action runs.
TEST_F(StageDialogsTest, WritingActionsWaitWhileAnotherRunHoldsTheProject) {
  RejectingBoard("Refined brief.");
  project.Write("10_Definition/10_User_Description.txt", "A tool that counts words.");
  struct Case {
    int (*show)();
    int button, status;
  };
  const Case cases[] = {{ShowDefinitionDialog, kDefRunAiId, kDefStatusId},
                        {ShowDefinitionDialog, kDefEditRawId, kDefStatusId},
                        {ShowStructureDialog, kStructRunAiId, kStructStatusId},
                        {ShowStubSystemDialog, kStubCreateId, kStubStatusId},
                        {ShowStubSystemDialog, kStubRunRoundId, kStubStatusId},
                        {ShowCodeContextDialog, kCtxRefreshId, kCtxStatusId},
                        {ShowCodeContextDialog, kCtxMarkReadyId, kCtxStatusId}};
  const std::string lock = project.Workspace() + "/90_Logs/workflow_run.lock";
  const std::string held = "A run is already going on for this project (run gui_other_window, started ";
  const std::string waits = "). Changes from this window wait until that run has ended.";
  const std::string folder = "The run lock " + lock +
                             " is a folder, not a regular file, so no run can hold the project. Remove it before "
                             "running again.";
  for (const bool lock_is_a_folder : {false, true}) {
    std::unique_ptr<ForeignRunLock> other;
    if (lock_is_a_folder) {
      ASSERT_TRUE(RemoveFile(lock));
      ASSERT_TRUE(CreateFolder(lock));
    } else {
      other = std::make_unique<ForeignRunLock>(project.Workspace(), "gui_other_window");
      ASSERT_TRUE(other->held());
    }
    for (const Case& c : cases) {
      Open(c.show, [&](FakeDialogHost& d) {
        d.Click(c.button);
        const std::string status = d.Text(c.status);
        if (lock_is_a_folder) {
          EXPECT_EQ(status, folder) << c.button;
        } else {
          EXPECT_EQ(status.rfind(held, 0), 0u) << c.button << ": " << status;
          EXPECT_TRUE(status.ends_with(waits)) << c.button << ": " << status;
        }
      });
    }
    EXPECT_EQ(provider_calls, 0);
    EXPECT_FALSE(project.Exists(kRefined));
    EXPECT_EQ(CheckpointNote(project, "BeforeDefinitionAI"), "");
  }
  ASSERT_TRUE(RemoveFolderTree(lock));
  Open(ShowDefinitionDialog, [&](FakeDialogHost& d) {
    d.Click(kDefRunAiId);
    EXPECT_EQ(d.Text(kDefStatusId), "Refined description written with Test Provider.");
  });
  EXPECT_TRUE(project.Exists(kRefined));
}

}  // namespace
}  // namespace velmaris
