/*
 * Plays scripted user actions on the task chooser and on the start-up path behind it, using a fake
 * desktop instead of real windows. A test queues a script, the dialog call plays it on a
 * FakeDialogHost, and the test then checks the returned code, the controls and the shared
 * CurrentTaskChoice(). GuiModeTest builds on the chooser fixture and queues one script after
 * another, so the queueing order has to match the order in which RunGuiMode opens its dialogs. The
 * task choice and the quick-start pipeline outlive a single test, so the fixture resets the one
 * and removes the other.
 */
#include "ui/task_chooser.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "definition/boards_library.h"
#include "support/fake_platform_services.h"
#include "support/workspace_sandbox.h"
#include "ui/gui_mode.h"
#include "ui/pending_dialogs.h"
#include "ui/quick_start.h"

namespace velmaris {
namespace {

class TaskChooserTest : public ::testing::Test {
 protected:
  // The choice is shared by the whole process, so a test starts from a default one instead of what
  // an earlier test selected.
  TaskChooserTest() { CurrentTaskChoice() = TaskChoice{}; }
  // RunGui installs a pipeline that captures its fixture; left in place, it would refer to an
  // object that is gone once the test ends.
  ~TaskChooserTest() override { SetQuickStartPipeline(nullptr); }

  /// Opens the chooser, plays `script` on it and returns the chooser's result.
  int Run(const std::function<void(FakeDialogHost&)>& script) {
    // Queue first, then open: the script is played during the dialog call. The tests below expect
    // 1 for Start, 2 for Dashboard and 0 for the close box.
    desktop.QueueDialog(script);
    return ShowTaskChooserDialog();
  }

  // Declared before the fake desktop, so it is set up first and torn down last.
  WorkspaceSandbox sandbox;
  FakePlatformServices desktop;
};

TEST_F(TaskChooserTest, StartTaskRecordsTheKindAndThePromptMode) {
  struct Case {
    std::string name;
    std::function<void(FakeDialogHost&)> before_start;
    std::string key;
    int bmad;
    // The stored tier is the list index plus one while BMAD is on: index 3 gives 4 and the
    // untouched index 0 gives 1. The standard mode stores 0.
    int tier;
  };
  const std::vector<Case> cases = {
      {"untouched", [](FakeDialogHost&) {}, "SCRATCH", 0, 0},
      {"bmad large", [](FakeDialogHost& d) { d.Click(kChooserBmadId); d.Choose(kChooserTierListId, 3); },
       "SCRATCH", 1, 4},
      {"bmad auto", [](FakeDialogHost& d) { d.Click(kChooserBmadId); }, "SCRATCH", 1, 1},
      {"back to standard",
       [](FakeDialogHost& d) {
         d.Click(kChooserBmadId);
         // Index 2 would be stored as 3, but the return to the standard mode below has to discard
         // it.
         d.Choose(kChooserTierListId, 2);
         d.Click(kChooserStandardId);
       },
       "SCRATCH", 0, 0},
      {"fix a bug", [](FakeDialogHost& d) { d.Choose(kChooserListId, 7); }, "BUG_FIX", 0, 0},
  };
  // The cases share one global choice with no reset between them, so Start must write all three
  // fields. "bmad auto" leaves 1 and 1, for example, and "back to standard" right after it expects
  // 0 and 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Run([&](FakeDialogHost& d) {
                c.before_start(d);
                d.Click(kChooserStartId);
              }),
              1);
    EXPECT_EQ(CurrentTaskChoice().TaskKey, c.key);
    EXPECT_EQ(CurrentTaskChoice().BmadChosen, c.bmad);
    EXPECT_EQ(CurrentTaskChoice().BmadTier, c.tier);
  }
}

TEST_F(TaskChooserTest, OpensWithTheListTheStandardModeAndHiddenTiers) {
  Run([](FakeDialogHost& d) {
    EXPECT_EQ(d.Spec().title, "Velmaris - Choose Your Task");
    EXPECT_EQ(d.WindowRect(), (Rect{600, 290, 720, 500}));
    // A failed ASSERT leaves only this lambda, which is enough to keep items[0] from being read on
    // an empty list.
    ASSERT_EQ(d.Control(kChooserListId)->items.size(), 10u);
    EXPECT_EQ(d.Control(kChooserListId)->items[0], "Start new Project");
    EXPECT_EQ(d.Control(kChooserListId)->selected, 0);
    // The key is in place as soon as the dialog is open, before any choice or click.
    EXPECT_EQ(CurrentTaskChoice().TaskKey, "SCRATCH");
    EXPECT_TRUE(d.IsChecked(kChooserStandardId));
    EXPECT_FALSE(d.IsVisible(kChooserTierListId));
    EXPECT_FALSE(d.IsVisible(kChooserTierLabelId));
    EXPECT_EQ(d.Control(kChooserTierListId)->items,
              (std::vector<std::string>{"Auto", "Light (7-9B)", "Medium (13-30B)", "Large (70B+)"}));
    EXPECT_EQ(d.Control(kChooserTierListId)->selected, 0);
    EXPECT_EQ(d.Control(2401)->colors, (ControlColors{{24, 54, 86}, {255, 255, 255}}));
    EXPECT_EQ(d.Control(2404)->colors, (ControlColors{{34, 42, 54}, {241, 230, 184}}));
    // The modes exclude each other: choosing BMAD unchecks the standard mode and reveals the tier
    // list.
    d.Click(kChooserBmadId);
    EXPECT_TRUE(d.IsVisible(kChooserTierListId));
    EXPECT_FALSE(d.IsChecked(kChooserStandardId));
  });
}

TEST_F(TaskChooserTest, CloseBoxGivesZeroAndKeepsTheSelectionAndTheBmadFields) {
  CurrentTaskChoice().BmadChosen = 1;
  // Start with BMAD on and the tier list untouched would store 1, so a surviving 3 shows that the
  // close box wrote nothing.
  CurrentTaskChoice().BmadTier = 3;
  EXPECT_EQ(Run([](FakeDialogHost& d) {
              d.Choose(kChooserListId, 4);
              d.Click(kChooserBmadId);
              d.RequestClose();
              EXPECT_TRUE(d.Ended());
            }),
            0);
  // The key follows the list selection at once, unlike the BMAD fields, which wait for Start; so
  // index 4 survives the close.
  EXPECT_EQ(CurrentTaskChoice().TaskKey, "PLAN_THEN_CODE");
  EXPECT_EQ(CurrentTaskChoice().BmadChosen, 1);
  EXPECT_EQ(CurrentTaskChoice().BmadTier, 3);
  EXPECT_EQ(Run([](FakeDialogHost& d) { d.Click(kChooserDashboardId); }), 2);
}

TEST_F(TaskChooserTest, SettingsKeepsTheSelectionAndChangesTheHint) {
  Run([this](FakeDialogHost& d) {
    d.Choose(kChooserListId, 2);
    d.Click(kChooserSettingsId);
    // The settings dialog opens while the chooser is still up: it is the latest dialog recorded,
    // and `d` still means the chooser.
    EXPECT_EQ(desktop.dialogs.back()->Spec().title, "Velmaris Settings");
    EXPECT_EQ(d.Control(kChooserListId)->selected, 2);
    EXPECT_EQ(d.Text(kChooserDescriptionId), "Adopt an existing codebase, detect its language and structure.");
    EXPECT_EQ(d.Text(kChooserHintId), "Provider settings updated. Choose a task when ready.");
  });
}

TEST_F(TaskChooserTest, EveryKindShowsItsDescriptionAndPreview) {
  // Each row holds the key, the description and the preview. The row number serves as the list
  // index in the loop below, so the rows must keep the order of the chooser's list.
  const std::vector<std::vector<std::string>> expected = {
      {"SCRATCH", "Start a brand-new project with AI-guided structure and code generation.",
       "1. Fill Quick Start form\r\n2. AI refines definition\r\n3. AI generates structure\r\n4. Stub round completes"},
      {"CONTINUE",
       "Continue improving an existing Velmaris project. AI analyzes the current state and suggests the next step.",
       "1. AI reads project state\r\n2. Suggests next improvement\r\n3. You review the prompt\r\n"
       "4. Pipeline runs automatically"},
      {"EXISTING", "Adopt an existing codebase, detect its language and structure.",
       "1. Point at folder\r\n2. Detect language\r\n3. Generate stubs\r\n4. Implement"},
      {"FROM_PLAN", "Turn a specification or plan document into implementation artifacts.",
       "1. Load the plan\r\n2. Create structure\r\n3. Generate stubs\r\n4. Round implementation"},
      {"PLAN_THEN_CODE", "Start from an idea. First turn it into a plan, then implement.",
       "1. Write project brief\r\n2. AI refines plan\r\n3. AI generates structure\r\n4. Implement through stubs"},
      {"PROMPT", "Use a free-form prompt. AI discovers scope and builds a plan.",
       "1. Enter description\r\n2. AI discovers scope\r\n3. Create structure\r\n4. Generate stubs"},
      {"FILE_SET", "Focus implementation on a defined set of files.",
       "1. Select target files\r\n2. Set code context\r\n3. Generate stubs\r\n4. Complete"},
      {"BUG_FIX", "Diagnose and fix a bug with regression proof.",
       "1. Describe the bug\r\n2. AI diagnoses\r\n3. Patch\r\n4. Add regression test"},
      {"ADD_TESTS", "Audit coverage and add tests for high-risk gaps.",
       "1. Coverage audit\r\n2. Prioritize gaps\r\n3. Generate tests\r\n4. Verify"},
      {"WRITE_DOCS", "Create practical documentation: README, API notes, architecture.",
       "1. Read project\r\n2. Plan docs\r\n3. Write\r\n4. Review"},
  };
  Run([&](FakeDialogHost& d) {
    for (size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(expected[i][0]);
      d.Choose(kChooserListId, static_cast<int>(i));
      EXPECT_EQ(CurrentTaskChoice().TaskKey, expected[i][0]);
      EXPECT_EQ(d.Text(kChooserDescriptionId), expected[i][1]);
      EXPECT_EQ(d.Text(kChooserPreviewId), expected[i][2]);
      // The board id is built from the key, so SCRATCH gives TASK_SCRATCH_BOARD.
      EXPECT_EQ(TaskBoardTemplateId(expected[i][0]), "TASK_" + expected[i][0] + "_BOARD");
    }
  });
}

TEST_F(TaskChooserTest, LookupsByCaptionAndKey) {
  // Captions match without regard to case or outer blanks, but only as a whole: the extra word in
  // "Fix a Bug now" gives an empty key.
  EXPECT_EQ(TaskKindFromCaption("fix a bug"), "BUG_FIX");
  EXPECT_EQ(TaskKindFromCaption("  WRITE DOCUMENTATION "), "WRITE_DOCS");
  EXPECT_EQ(TaskKindFromCaption("Fix a Bug now"), "");
  EXPECT_EQ(TaskKindDescription(" bug_fix "), "Diagnose and fix a bug with regression proof.");
  // An unknown or empty key falls back to a prompt for the user, whereas the preview of an unknown
  // key stays empty.
  EXPECT_EQ(TaskKindDescription("UNKNOWN"), "Choose a task type from the list on the left.");
  EXPECT_EQ(TaskKindDescription(""), "Choose a task type from the list on the left.");
  EXPECT_EQ(TaskKindWorkflowPreview("UNKNOWN"), "");
  // These helpers must accept a null host: the first two do nothing visible here, and the
  // selection comes back empty.
  SetControlColors(nullptr, 2401, ControlColors{});
  ShowTaskKindDetails(nullptr);
  EXPECT_EQ(SelectedTaskKind(nullptr), "");
}

// GUI mode after the command line: what the chooser's way out does before the dashboard opens.
class GuiModeTest : public TaskChooserTest {
 protected:
  /// Plays `chooser` on the chooser, records the wizard and the dashboard; returns RunGuiMode's code.
  int RunGui(const std::function<void(FakeDialogHost&)>& chooser) {
    SetQuickStartPipeline([this] {
      steps.push_back("wizard bmad=" + std::to_string(CurrentSettings().BmadEnabled) +
                      " tier=" + std::to_string(CurrentSettings().BmadTier) +
                      " suggest=" + std::to_string(CurrentTaskChoice().SuggestNextImprovement));
    });
    desktop.QueueDialog(chooser);
    // Second in the queue, so it plays on whichever dialog follows the chooser; its title lands in
    // `steps` after any wizard entry.
    desktop.QueueDialog([this](FakeDialogHost& d) { steps.push_back(d.Spec().title); });
    return RunGuiMode();
  }

  std::vector<std::string> steps;
};

TEST_F(GuiModeTest, ContinueWithBmadCopiesTheChoiceRunsTheWizardThenTheDashboard) {
  EXPECT_EQ(RunGui([](FakeDialogHost& d) {
              d.Choose(kChooserListId, 1);
              d.Click(kChooserBmadId);
              d.Choose(kChooserTierListId, 2);
              d.Click(kChooserStartId);
            }),
            0);
  // List index 2 arrives in the settings as tier 3, and the CONTINUE kind at index 1 turns the
  // suggestion flag on.
  EXPECT_EQ(steps, (std::vector<std::string>{"wizard bmad=1 tier=3 suggest=1", "Velmaris Dashboard"}));
}

TEST_F(GuiModeTest, DashboardButtonOrCloseBoxCopiesNothingAndSkipsTheWizard) {
  for (bool close_box : {false, true}) {
    SCOPED_TRACE(close_box ? "close box" : "Dashboard");
    // Both passes write to the same vector, so the first title would otherwise be counted again.
    steps.clear();
    RunGui([close_box](FakeDialogHost& d) {
      d.Click(kChooserBmadId);
      if (close_box) {
        d.RequestClose();
      } else {
        d.Click(kChooserDashboardId);
      }
    });
    EXPECT_EQ(steps, (std::vector<std::string>{"Velmaris Dashboard"}));
  }
  // The choice carries BMAD 1 and tier 4 while the settings below hold 0 and 2, so a copy made by
  // mistake would show in either field.
  CurrentTaskChoice() = TaskChoice{0, "CONTINUE", 0, 1, 4};
  CurrentSettings().BmadEnabled = 0;
  CurrentSettings().BmadTier = 2;
  for (int result : {0, 2}) {
    EXPECT_FALSE(ApplyStartTask(result));
    EXPECT_EQ(CurrentSettings().BmadEnabled, 0);
    EXPECT_EQ(CurrentSettings().BmadTier, 2);
    EXPECT_EQ(CurrentTaskChoice().SuggestNextImprovement, 0);
  }
  // The lower-case key must still count as CONTINUE, and only result 1 lets the choice through to
  // the settings.
  CurrentTaskChoice().TaskKey = "continue";
  EXPECT_TRUE(ApplyStartTask(1));
  EXPECT_EQ(CurrentSettings().BmadEnabled, 1);
  EXPECT_EQ(CurrentSettings().BmadTier, 4);
  EXPECT_EQ(CurrentTaskChoice().SuggestNextImprovement, 1);
}

TEST_F(GuiModeTest, StartTaskOpensTheQuickStartWizardThenTheDashboard) {
  // Set before the run because the last checks read the log that the run writes.
  sandbox.SetEnv("VL_INTERNAL_LOGGING", "1");
  desktop.QueueDialog([](FakeDialogHost& d) { d.Click(kChooserStartId); });
  // No pipeline is installed in this test, so the real wizard opens second; cancelling it must
  // still lead on to the dashboard.
  desktop.QueueDialog([](FakeDialogHost& d) { d.Click(kQsCancelId); });
  EXPECT_EQ(RunGuiMode(), 0);
  // Guards the indexing of the second and third dialogs below.
  ASSERT_GE(desktop.dialogs.size(), 3u);
  EXPECT_EQ(desktop.dialogs[1]->Spec().title, "Velmaris - Quick Start");
  EXPECT_EQ(desktop.dialogs[2]->Spec().title, "Velmaris Dashboard");
  const std::string log = sandbox.folder.Read("Logs/Velmaris-App.log");
  EXPECT_NE(log.find("QS: dialog created formIndex=1"), std::string::npos) << log;
  EXPECT_NE(log.find("RunQuickStartPipeline: QS returned 0"), std::string::npos) << log;
}

TEST_F(GuiModeTest, FirstRunNoticeIsAnInformationBox) {
  ShowFirstRunNotice();
  ASSERT_EQ(desktop.messages.size(), 1u);
  EXPECT_EQ(desktop.messages[0].title, "Velmaris Setup");
  EXPECT_EQ(desktop.messages[0].text,
            "Velmaris is starting for the first time on this system.\r\n\r\nIt will now create local configuration "
            "files and check available providers. No API keys are included in the release package.");
  EXPECT_EQ(desktop.messages[0].icon, MessageIcon::Information);
}

}  // namespace
}  // namespace velmaris
