// The windows' writing actions against a project another process changed after the window opened: each action
// starts from what is on disk then, changes only what it owns, and writes no older copy back.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "definition/board_routing.h"
#include "definition/boards_library.h"
#include "definition/experts_library.h"
#include "foundation/app_settings.h"
#include "foundation/checkpoints.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "providers/provider_dispatch.h"
#include "stubs/structural_gates.h"
#include "stubs/stub_dossiers.h"
#include "stubs/stub_registry.h"
#include "support/fake_platform_services.h"
#include "support/stage_project.h"
#include "support/stub_rows.h"
#include "ui/dashboard.h"
#include "ui/document_editor.h"
#include "ui/project_setup.h"
#include "ui/quick_start.h"
#include "ui/stage_board_block.h"
#include "ui/stage_dialogs.h"
#include "ui/task_chooser.h"

namespace velmaris {
namespace {

constexpr const char* kState = "00_Project_State.cfg";
constexpr const char* kBrief = "10_Definition/10_User_Description.txt";

using Flag = int32_t ProjectStateRecord::*;
constexpr Flag kFlags[] = {&ProjectStateRecord::DescriptionApproved, &ProjectStateRecord::StructureApproved,
                           &ProjectStateRecord::CodeContextReady, &ProjectStateRecord::StubStructureApproved,
                           &ProjectStateRecord::StubForceApproved};
constexpr const char* kFlagNames[] = {"DescriptionApproved", "StructureApproved", "CodeContextReady",
                                      "StubStructureApproved", "StubForceApproved"};

class WindowWritesTest : public ::testing::Test {
 public:
  WindowWritesTest() {
    EnsureBuiltInExperts();
    EnsureBuiltInBoards();
    CurrentSettings().ReliabilityEnabled = 0;
    CurrentSettings().BoardMaxRetryCycles = 0;
    CurrentTaskChoice() = TaskChoice{};
    CurrentTaskChoice().TaskKey = "SCRATCH";
    SetStageStepSeams({true, ""});  // the board reviews here, answered by the scripted provider
    detail::SetScriptedProvider([this](int, std::string_view, std::string_view, std::string& result, std::string&) {
      result = std::string("===VERDICT===\r\n") + (board_approves ? "Approve" : "Reject") +
               "\r\n===SUMMARY===\r\nSummary.\r\n===IMPROVEMENTS===\r\n- none\r\n";
      return 0;
    });
    // Everything a window's approval needs: the briefs, the five structure lists, a stub registry past the gate.
    project.Write(kBrief, "Counts words.\r\n");
    project.Write("10_Definition/11_AI_Refined_Description.txt", "Counts words.\r\n");
    project.Write("10_Definition/12_Approved_Description.txt", "Counts words.\r\n");
    const char* lists[][2] = {{"20_Feature_List.txt", "Count words\r\n"},
                              {"21_Process_Flow.txt", "Read file then count\r\n"},
                              {"22_Subsystems.txt", "Counter\r\n"},
                              {"23_Commands.txt", "count <file>\r\n"},
                              {"24_Languages.txt", "PowerBASIC\r\n"}};
    for (const auto& list : lists) project.Write(std::string("20_Structure/") + list[0], list[1]);
    const std::vector<StubRegistryRow> rows = {FinishedStubRow("S000001", "Coordinator"), FinishedStubRow("S000002")};
    EXPECT_TRUE(WriteStubRegistryRows(rows));
    for (const StubRegistryRow& row : rows) EXPECT_TRUE(WriteStubDossier(row, StubDossierNotes{}));
    project.Write("40_Source/00_PBMAIN.bas", "' root\r\n");
    for (const char* stage : {"Definition", "Structure", "Stubs"}) {
      std::string message;
      EXPECT_TRUE(SelectStageBoard(stage, "TASK_SCRATCH_BOARD", message)) << message;
    }
    std::string reason;
    EXPECT_TRUE(StubStructureGate(reason)) << reason;
  }
  ~WindowWritesTest() override {
    detail::SetScriptedProvider({});
    SetStageStepSeams({});
    CurrentTaskChoice() = TaskChoice{};
  }

  /// The project as the window loads it: every stage approved.
  void EverythingApproved() {
    for (Flag flag : kFlags) CurrentProject().*flag = 1;
    CurrentProject().SplitThresholdOverride = 1024;
    ASSERT_TRUE(SaveProjectState());
  }

  /// Another process (a terminal's definition:seed, a second GUI's Quick Start) withdraws every approval and sets a
  /// field of its own, after the window opened.
  void AnotherProcessWithdraws() const {
    project.Write(kState, "[Project]\r\nProjectName=Stage Demo\r\nProjectFolder=" + project.Workspace() +
                              "\r\nDescriptionApproved=0\r\nStructureApproved=0\r\nCodeContextReady=0\r\n"
                              "StubStructureApproved=0\r\nStubForceApproved=0\r\nSplitThresholdOverride=777\r\n");
  }

  /// The stage's board rejected before: its escalation waits, and Approve Override is offered.
  static void PendingEscalation(const char* stage) {
    BoardRuntimeRecord record;
    record.PendingEscalation = true;
    record.LastBoardId = "TASK_SCRATCH_BOARD";
    ASSERT_TRUE(WriteBoardRuntimeState(stage, record));
  }

  /// Opens the window `show`; once it is open, another process withdraws the approvals, then `act` acts.
  void InWindow(int (*show)(), const std::function<void(FakeDialogHost&)>& act) {
    desktop.QueueDialog([this, act](FakeDialogHost& d) {
      AnotherProcessWithdraws();
      act(d);
    });
    show();
  }

  StageProject project;
  FakePlatformServices desktop;
  bool board_approves = true;
};

/// One writing action of a window; `sets` is the flag the action itself sets (nullptr: none). An action that writes
/// the project state leaves the window with the record it wrote (`writes_state`); an editor writes only its file.
struct WindowAction {
  const char* name;
  Flag sets;
  bool writes_state;
  std::function<void(WindowWritesTest&)> run;
};

/// A click on `button` of the window `show`, after another process changed the project.
std::function<void(WindowWritesTest&)> Click(int (*show)(), int button, const char* escalated_stage = nullptr) {
  return [show, button, escalated_stage](WindowWritesTest& t) {
    if (escalated_stage != nullptr) WindowWritesTest::PendingEscalation(escalated_stage);
    t.InWindow(show, [button](FakeDialogHost& d) {
      ASSERT_TRUE(d.IsEnabled(button));
      d.Click(button);
    });
  };
}

/// An editor of the window `show` (opened by `button`) whose file another process rewrote meanwhile: Save is refused
/// with the file's name, and the other process's text stays.
std::function<void(WindowWritesTest&)> EditorSave(int (*show)(), int button, std::string relative) {
  return [show, button, relative](WindowWritesTest& t) {
    const std::string path = JoinPath(t.project.Workspace(), relative);
    t.project.Write(relative, "The text the editor loads.\r\n");
    t.desktop.QueueDialog([&t, button](FakeDialogHost& d) { d.Click(button); });
    t.desktop.QueueDialog([&t, relative, path](FakeDialogHost& editor) {
      t.AnotherProcessWithdraws();
      t.project.Write(relative, "The other run's newer text.\r\n");
      editor.Type(kEditorTextId, "The window's older edit.");
      editor.Click(kEditorSaveId);
      EXPECT_EQ(editor.Text(kEditorStatusId).rfind(path + " changed on disk since this editor loaded it", 0), 0u)
          << editor.Text(kEditorStatusId);
      EXPECT_FALSE(editor.Ended()) << "the text stays in the editor";
      editor.PressEscape();  // unsaved edits: the question, answered Discard
    });
    t.desktop.QueueChoice(Answer::No);
    show();
    EXPECT_EQ(t.project.Read(relative), "The other run's newer text.\r\n");
  };
}

TEST_F(WindowWritesTest, NoWindowActionWritesBackWhatAnotherProcessChangedAfterTheWindowOpened) {
  const WindowAction actions[] = {
      // Another run withdrew the description and the structure: Mark Ready refuses and sets nothing.
      {"Code Context > Mark Ready", nullptr, true,
       Click(ShowCodeContextDialog, kCtxMarkReadyId)},
      {"Definition > Approve", &ProjectStateRecord::DescriptionApproved, true,
       Click(ShowDefinitionDialog, kDefApproveId)},
      {"Definition > Approve Override", &ProjectStateRecord::DescriptionApproved, true,
       Click(ShowDefinitionDialog, kDefOverrideId, "Definition")},
      {"Structure > Approve", &ProjectStateRecord::StructureApproved, true,
       Click(ShowStructureDialog, kStructApproveId)},
      {"Structure > Approve Override", &ProjectStateRecord::StructureApproved, true,
       Click(ShowStructureDialog, kStructOverrideId, "Structure")},
      {"Stub System > Approve", &ProjectStateRecord::StubStructureApproved, true,
       Click(ShowStubSystemDialog, kStubApproveId)},
      {"Stub System > Approve Override", &ProjectStateRecord::StubStructureApproved, true,
       Click(ShowStubSystemDialog, kStubOverrideId, "Stubs")},
      {"Definition > Edit Raw > Save", nullptr, false, EditorSave(ShowDefinitionDialog, kDefEditRawId, kBrief)},
      {"Structure > Edit Features > Save", nullptr, false,
       EditorSave(ShowStructureDialog, kStructEditFeaturesId, "20_Structure/20_Feature_List.txt")},
      {"Code Context > Open Project Context > Save", nullptr, false,
       EditorSave(ShowCodeContextDialog, kCtxOpenProjectId, "25_CodeContext/25_00_Project_Code_Context.md")},
      {"Quick Start > Start on the project with a new goal", nullptr, true,
       [](WindowWritesTest& t) {
         t.desktop.QueueDialog([&t](FakeDialogHost& d) {
           d.Click(kQsNextId);
           d.Type(kQsFolderId, ParentFolder(t.project.Workspace()));
           d.Click(kQsNextId);
           d.Type(kQsGoalId, "Counts lines instead.");
           t.AnotherProcessWithdraws();
           d.Click(kQsNextId);  // Start: the brief is replaced (asked and answered Yes)
           EXPECT_TRUE(d.Ended()) << d.Text(kQsHintId);
         });
         t.desktop.QueueAnswer(true);
         ShowQuickStartDialog();
         EXPECT_EQ(t.project.Read(kBrief), "Counts lines instead.\r\n");
       }},
  };
  for (const WindowAction& action : actions) {
    SCOPED_TRACE(action.name);
    EverythingApproved();
    action.run(*this);
    const std::string file = JoinPath(project.Workspace(), kState);
    for (std::size_t i = 0; i < std::size(kFlags); ++i) {
      const int expected = kFlags[i] == action.sets ? 1 : 0;
      EXPECT_EQ(IniRead(file, "Project", kFlagNames[i], ""), std::to_string(expected)) << kFlagNames[i];
      if (action.writes_state) {
        EXPECT_EQ(CurrentProject().*kFlags[i], expected) << kFlagNames[i] << ": the window goes on from the disk";
      }
    }
    EXPECT_EQ(IniRead(file, "Project", "SplitThresholdOverride", ""), "777") << "the other process's field";
    if (action.writes_state) {
      EXPECT_EQ(CurrentProject().SplitThresholdOverride, 777);
    }
  }
}

// Restore From Checkpoint after another process changed the project: the state that process wrote is kept in the
// restore's safeguard checkpoint (not lost under the restored one), and the window goes on from what is on disk.
TEST_F(WindowWritesTest, ACheckpointRestoreKeepsWhatAnotherProcessWroteInItsSafeguard) {
  EverythingApproved();
  std::string message;
  ASSERT_TRUE(SaveCheckpoint("AllApproved", "Definition", "Milestone", 0, "all approved", message)) << message;
  desktop.QueueChoice(Answer::No);  // Restore From Checkpoint
  desktop.QueueDialog([this](FakeDialogHost& d) {
    AnotherProcessWithdraws();
    d.Click(kRestoreRestoreId);
  });
  ASSERT_TRUE(ReopenProjectWithCheckpoints(project.Workspace(), message)) << message;
  const std::string file = JoinPath(project.Workspace(), kState);
  EXPECT_EQ(IniRead(file, "Project", "DescriptionApproved", ""), "1") << "the checkpoint's state, as chosen";
  EXPECT_EQ(CurrentProject().DescriptionApproved, 1);
  EXPECT_EQ(CurrentProject().SplitThresholdOverride, 1024);
  std::string safeguard;
  for (const std::string& line : SplitLines(ListCheckpoints(project.Workspace()))) {
    if (line.find("_BeforeRestore |") != std::string::npos) safeguard = Trim(line.substr(0, line.find(" | ")));
  }
  ASSERT_FALSE(safeguard.empty()) << ListCheckpoints(project.Workspace());
  const std::string kept = project.Read("15_Checkpoints/" + safeguard + "/" + kState);
  EXPECT_NE(kept.find("SplitThresholdOverride=777"), std::string::npos) << kept;
  EXPECT_NE(kept.find("DescriptionApproved=0"), std::string::npos) << kept;
}

// A window that becomes active again after another process changed the project reads it again, and the dashboard
// shows the new state; unchanged, nothing is read again.
TEST_F(WindowWritesTest, TheDashboardShowsAProjectChangedElsewhereWhenItIsActiveAgain) {
  EverythingApproved();
  desktop.QueueDialog([this](FakeDialogHost& d) {
    EXPECT_NE(d.Text(kDashStageStatusId).find("Description approved: yes"), std::string::npos);
    EXPECT_TRUE(d.IsEnabled(kDashStubSystemId));
    EXPECT_FALSE(ProjectStateChangedOnDisk());
    AnotherProcessWithdraws();
    EXPECT_TRUE(ProjectStateChangedOnDisk());
    d.Deliver(DialogMessage{DialogEvent::Activated, 0});
    EXPECT_NE(d.Text(kDashStageStatusId).find("Description approved: no"), std::string::npos)
        << d.Text(kDashStageStatusId);
    EXPECT_FALSE(d.IsEnabled(kDashStructureId));
    EXPECT_FALSE(d.IsEnabled(kDashStubSystemId));
    EXPECT_FALSE(ProjectStateChangedOnDisk());
    d.RequestClose();
  });
  ShowDashboard();
  EXPECT_EQ(CurrentProject().SplitThresholdOverride, 777);
}

// A dashboard opened before any project was active (the GUI started, then `project:create` on the terminal) shows
// the project the terminal made active once it is in front again, without Load & Run.
TEST_F(WindowWritesTest, TheDashboardShowsAProjectMadeElsewhereWhenItIsActiveAgain) {
  const std::string made = project.MakeProject("made", "Made On The Terminal");
  CurrentProject() = ProjectStateRecord{};
  CurrentSettings().ActiveProjectFolder = "";
  CurrentSettings().RecentProjects = "";
  ASSERT_TRUE(SaveAppConfig());
  desktop.QueueDialog([&](FakeDialogHost& d) {
    EXPECT_EQ(d.Text(kDashActiveProjectId), "No active target project.");
    d.Deliver(DialogMessage{DialogEvent::Activated, 0});
    EXPECT_EQ(d.Text(kDashActiveProjectId), "No active target project.");  // nothing made yet
    CurrentSettings().ActiveProjectFolder = made;  // what the terminal's run leaves in the settings file
    CurrentSettings().RecentProjects = VisibleProjectFolder(made);
    ASSERT_TRUE(SaveAppConfig());
    CurrentSettings().ActiveProjectFolder = "";
    CurrentSettings().RecentProjects = "";
    d.Deliver(DialogMessage{DialogEvent::Activated, 0});
    EXPECT_EQ(d.Text(kDashActiveProjectId), "Project: Made On The Terminal\r\nFolder: " + made);
    EXPECT_TRUE(d.IsEnabled(kDashDefinitionId));
    ASSERT_EQ(d.ItemCount(kDashRecentListId), 1);
    EXPECT_EQ(d.SelectedIndex(kDashRecentListId), 0);
    d.RequestClose();
  });
  ShowDashboard();
  EXPECT_EQ(CurrentProject().ProjectName.str(), "Made On The Terminal");
}

}  // namespace
}  // namespace velmaris
