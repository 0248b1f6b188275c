/*
 * Plays scripted user sessions on the Board of Experts dialog and checks its lists, its status
 * line and the saved expert and board libraries after the steps. The fixture first saves two
 * disabled experts, an enabled custom one and a board that joins a disabled expert with a built-in
 * one. Each session goes through Run, which queues a script on the fake desktop and then shows the
 * dialog; expert windows opened from inside a session need a script of their own, queued before
 * the click. Expected counts are read from the dialog itself, so the tests do not depend on how
 * many built-in experts exist. The last test shows no dialog and looks only at the layout data.
 */
#include "ui/board_of_experts_dialog.h"

#include <gtest/gtest.h>

#include <functional>

#include "definition/boards_library.h"
#include "definition/experts_library.h"
#include "foundation/project_state.h"
#include "foundation/text_helpers.h"
#include "support/fake_platform_services.h"
#include "support/settings_sandbox.h"
#include "ui/expert_definition_dialog.h"

namespace velmaris {
namespace {

// Finds the first item whose whole text equals `text`, or -1 when there is none. The control is
// dereferenced unchecked, so `list` must be the id of a control the dialog has.
int IndexOf(const FakeDialogHost& dialog, int list, const std::string& text) {
  const std::vector<std::string>& items = dialog.Control(list)->items;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i] == text) return static_cast<int>(i);
  }
  return -1;
}

bool Lists(const FakeDialogHost& dialog, int list, const std::string& text) { return IndexOf(dialog, list, text) >= 0; }

// Holds the sandbox and the fake desktop for one test. The sandbox is declared first, so it is
// built before the desktop and goes away after it.
class BoardDialogTest : public ::testing::Test {
 protected:
  // Order matters here: the built-in experts have to be in the library before a board can name
  // ARCHITECT, and the custom ones get their ids from their names on saving ("Quiet Member"
  // becomes QUIET_MEMBER), which the board then refers to.
  void SetUp() override {
    CurrentProject() = ProjectStateRecord{};
    EnsureBuiltInExperts();
    std::string id, message;
    // The empty first argument asks for a new entry, and the bool before the two output strings
    // says whether the expert is enabled. Both Quiet experts are disabled: one becomes a board
    // member below, the other stays outside every board made here.
    ASSERT_TRUE(SaveExpert("", "Quiet Member", "Retired", "", "", "", "", "", false, id, message));
    ASSERT_TRUE(SaveExpert("", "Quiet Outsider", "Retired", "", "", "", "", "", false, id, message));
    ASSERT_TRUE(SaveExpert("", "Custom Critic", "Critic", "", "", "", "", "", true, id, message));
    // The disabled member is stored ahead of the architect on purpose: the list shows them the
    // other way round, which tells library order from stored order. The new board's id lands in
    // mixedBoard for the delete test.
    ASSERT_TRUE(SaveBoard("", "Mixed Board", "QUIET_MEMBER;ARCHITECT", true, mixedBoard, message));
  }
  // The open-project record is global, so a project name set by one test would otherwise reach the
  // next one's suggested board name.
  void TearDown() override { CurrentProject() = ProjectStateRecord{}; }

  /// Runs the dialog with `script`, which must finish it.
  void Run(const std::function<void(FakeDialogHost&)>& script) {
    // The script has to be queued first, because it is played while the show call runs. When Run
    // returns the session is over, and the tests can check the libraries.
    desktop.QueueDialog(script);
    ShowBoardOfExpertsDialog();
  }
  // Picks an item by its text, as a user's click would. The ASSERT leaves only this helper when
  // the item is missing: the test is marked as failed, but the calling script goes on with its
  // next step.
  static void Select(FakeDialogHost& dialog, int list, const std::string& text) {
    const int index = IndexOf(dialog, list, text);
    ASSERT_GE(index, 0) << text;
    dialog.Choose(list, index);
  }
  // Builds the tail that follows every status message, from the list sizes at the moment of the
  // call. With 12 available experts and 1 member it gives "    12 available | 1 selected". Call it
  // after the step under test, or it counts the lists as they were before.
  static std::string Counts(const FakeDialogHost& dialog) {
    return "    " + std::to_string(dialog.Control(kBoardAvailableListId)->items.size()) + " available | " +
           std::to_string(dialog.Control(kBoardMemberListId)->items.size()) + " selected";
  }

  SettingsSandbox sandbox;
  FakePlatformServices desktop;
  std::string mixedBoard;
  // List items join name and role with a dash between double spaces. These texts hold only while
  // the role is unchanged; the edit test gives the architect another one and then expects the new
  // text.
  const std::string architect = "Architect  -  System Architecture Reviewer";
  const std::string critic = "Custom Critic  -  Critic";
};

// Goes through two openings, without and with a project name, because the suggested board name
// depends on it: "Expert Board" or the project name followed by "Board".
TEST_F(BoardDialogTest, OpensOnANewTemplateWithThePlaceholder) {
  for (const char* project : {"", "Stage Demo"}) {
    CurrentProject().ProjectName = project;
    Run([&](FakeDialogHost& dialog) {
      EXPECT_EQ(dialog.Spec().title, "Board of Experts");
      EXPECT_EQ(dialog.Text(kBoardNameId), std::string(project).empty() ? "Expert Board" : "Stage Demo Board");
      EXPECT_EQ(dialog.Control(kBoardTemplateListId)->items.at(0), "(New Template)");
      EXPECT_EQ(dialog.SelectedIndex(kBoardTemplateListId), 0);
      EXPECT_TRUE(Lists(dialog, kBoardTemplateListId, "Mixed Board"));
      EXPECT_TRUE(Lists(dialog, kBoardTemplateListId, "Start New Project Board"));  // the built-in boards
      EXPECT_TRUE(dialog.Control(kBoardMemberListId)->items.empty());
      EXPECT_TRUE(dialog.IsVisible(kBoardPlaceholderId));
      // The number of enabled experts is taken from the list, so the count label is compared with
      // what is really shown and not with a fixed figure.
      const std::size_t available = dialog.Control(kBoardAvailableListId)->items.size();
      EXPECT_EQ(dialog.Text(kBoardAvailableCountId), std::to_string(available) + " reusable experts");
      EXPECT_EQ(dialog.Text(kBoardMemberCountId), "0 selected");
      EXPECT_EQ(dialog.Text(kBoardStatusId), "Build a reusable board template from saved experts." + Counts(dialog));
      dialog.Click(kBoardCloseId);
    });
  }
}

// A disabled expert cannot be picked for a board, but a board that already has it must still show
// it, or loading and saving that board would drop the member unseen.
TEST_F(BoardDialogTest, DisabledExpertsShowOnlyAsMembers) {
  Run([&](FakeDialogHost& dialog) {
    EXPECT_FALSE(Lists(dialog, kBoardAvailableListId, "Quiet Member  -  Retired"));
    EXPECT_FALSE(Lists(dialog, kBoardAvailableListId, "Quiet Outsider  -  Retired"));
    Select(dialog, kBoardTemplateListId, "Mixed Board");
    EXPECT_EQ(dialog.Text(kBoardNameId), "Mixed Board");
    EXPECT_EQ(dialog.Control(kBoardMemberListId)->items,
              (std::vector<std::string>{architect, "Quiet Member  -  Retired"}));  // library order
    // An expert is in one of the two lists at a time: once the board has the architect, the
    // available list no longer offers it.
    EXPECT_FALSE(Lists(dialog, kBoardAvailableListId, architect));
    EXPECT_FALSE(Lists(dialog, kBoardAvailableListId, "Quiet Outsider  -  Retired"));
    EXPECT_FALSE(dialog.IsVisible(kBoardPlaceholderId));
    EXPECT_EQ(dialog.Text(kBoardStatusId), "Loaded board template Mixed Board." + Counts(dialog));
    dialog.RequestClose();
  });
}

// Covers both ways to move an expert, the buttons and a double click, and the messages shown when
// a button is clicked with nothing selected.
TEST_F(BoardDialogTest, MembersAreAddedAndRemoved) {
  Run([&](FakeDialogHost& dialog) {
    dialog.Click(kBoardAddId);
    EXPECT_EQ(dialog.Text(kBoardStatusId), "Select an available expert first." + Counts(dialog));
    dialog.Click(kBoardRemoveId);
    EXPECT_EQ(dialog.Text(kBoardStatusId), "Select a board member first." + Counts(dialog));

    Select(dialog, kBoardAvailableListId, critic);
    dialog.Click(kBoardAddId);
    EXPECT_EQ(dialog.Control(kBoardMemberListId)->items, std::vector<std::string>{critic});
    EXPECT_FALSE(dialog.IsVisible(kBoardPlaceholderId));  // gone with the first member
    EXPECT_EQ(dialog.Text(kBoardMemberCountId), "1 selected");
    EXPECT_EQ(dialog.Text(kBoardStatusId), "Added Custom Critic to the board template." + Counts(dialog));

    // A double click on an available expert adds it. The architect is added second but listed
    // first, since the member list follows library order.
    dialog.DoubleClickItem(kBoardAvailableListId, IndexOf(dialog, kBoardAvailableListId, architect));
    EXPECT_EQ(dialog.Control(kBoardMemberListId)->items, (std::vector<std::string>{architect, critic}));
    // Index 1 is the critic, because the architect sits at 0. A double click on a member takes it
    // off the board again.
    dialog.DoubleClickItem(kBoardMemberListId, 1);
    EXPECT_EQ(dialog.Control(kBoardMemberListId)->items, std::vector<std::string>{architect});
    EXPECT_EQ(dialog.Text(kBoardStatusId), "Removed Custom Critic from the board template." + Counts(dialog));
    Select(dialog, kBoardMemberListId, architect);
    dialog.Click(kBoardRemoveId);
    EXPECT_TRUE(dialog.IsVisible(kBoardPlaceholderId));
    dialog.Click(kBoardCloseId);
  });
}

// Escape closes the window as Close does: with a board template being built it asks first, and Cancel keeps the
// window and the template; with nothing unsaved it closes.
TEST_F(BoardDialogTest, EscapeClosesLikeCloseAndAsksBeforeItDropsABoardTemplateBeingBuilt) {
  EXPECT_TRUE(BoardOfExpertsDialogSpec().escape_closes);
  // Answers are used up in the order they were queued. This one is for the first Escape; the one
  // for the second is queued inside the script, after the first has been spent.
  desktop.QueueChoice(Answer::Cancel);
  Run([&](FakeDialogHost& dialog) {
    Select(dialog, kBoardAvailableListId, critic);
    dialog.Click(kBoardAddId);
    dialog.PressEscape();
    EXPECT_FALSE(dialog.Ended());
    EXPECT_EQ(dialog.Control(kBoardMemberListId)->items, std::vector<std::string>{critic});
    desktop.QueueChoice(Answer::No);  // Discard
    dialog.PressEscape();
    EXPECT_TRUE(dialog.Ended());
  });
  Run([&](FakeDialogHost& dialog) {
    dialog.PressEscape();
    EXPECT_TRUE(dialog.Ended());
  });
}

// Follows one board from the refused saves through the first save and an overwrite to a copy,
// comparing the library with the dialog at each stage.
TEST_F(BoardDialogTest, SaveOverwritesAndSaveAsMakesANewBoard) {
  Run([&](FakeDialogHost& dialog) {
    dialog.Type(kBoardNameId, "Review Crew");
    dialog.Click(kBoardSaveId);
    EXPECT_EQ(dialog.Text(kBoardStatusId), "Add at least one expert before saving a board." + Counts(dialog));
    Select(dialog, kBoardAvailableListId, critic);
    dialog.Click(kBoardAddId);
    // A name of blanks alone counts as no name. The board has a member by now, so only the name
    // can stop this save.
    dialog.Type(kBoardNameId, "  ");
    dialog.Click(kBoardSaveId);
    EXPECT_EQ(dialog.Text(kBoardStatusId), "Board name is required." + Counts(dialog));

    dialog.Type(kBoardNameId, "Review Crew");
    dialog.Click(kBoardSaveId);
    EXPECT_EQ(dialog.Text(kBoardStatusId), "Saved board Review Crew." + Counts(dialog));
    const std::string first = BoardIdFromListItem("Review Crew");
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(dialog.ItemText(kBoardTemplateListId, dialog.SelectedIndex(kBoardTemplateListId)), "Review Crew");
    // The baseline is taken after the first save and so includes the new board: an overwrite must
    // leave the count as it is, and Save As must raise it by exactly one.
    const std::size_t boards = SplitLines(ListBoardIds()).size();

    Select(dialog, kBoardAvailableListId, architect);
    dialog.Click(kBoardAddId);
    dialog.Click(kBoardSaveId);  // the loaded template is overwritten
    EXPECT_EQ(SplitLines(ListBoardIds()).size(), boards);
    // The stored ids keep the order in which the members were added, critic before architect,
    // although the member list shows the architect first.
    EXPECT_EQ(BoardMemberIds(first), "CUSTOM_CRITIC;ARCHITECT");

    dialog.Click(kBoardSaveAsId);  // a new id, selected in the list
    EXPECT_EQ(SplitLines(ListBoardIds()).size(), boards + 1);
    const std::string selected = dialog.ItemText(kBoardTemplateListId, dialog.SelectedIndex(kBoardTemplateListId));
    // Two boards now share a name, so the copy's list item carries its id in brackets.
    // BoardIdFromListItem reads the id back from such an item, which keeps the two apart.
    EXPECT_EQ(selected, "Review Crew [" + BoardIdFromListItem(selected) + "]");
    EXPECT_NE(BoardIdFromListItem(selected), first);
    EXPECT_EQ(BoardMemberIds(BoardIdFromListItem(selected)), "CUSTOM_CRITIC;ARCHITECT");
    dialog.Click(kBoardCloseId);
  });
}

TEST_F(BoardDialogTest, BoardsAreDeletedAndNewOnesStarted) {
  CurrentProject().ProjectName = "Stage Demo";
  Run([&](FakeDialogHost& dialog) {
    dialog.Click(kBoardDeleteBoardId);
    EXPECT_EQ(dialog.Text(kBoardStatusId), "Select a saved board template first." + Counts(dialog));
    Select(dialog, kBoardTemplateListId, "Mixed Board");
    dialog.Click(kBoardDeleteBoardId);
    // The message names the board's id, not its name. After the deletion the dialog is back on a
    // new template, with the suggested name and no members.
    EXPECT_EQ(dialog.Text(kBoardStatusId), "Deleted board " + mixedBoard + "." + Counts(dialog));
    EXPECT_EQ(dialog.Text(kBoardNameId), "Stage Demo Board");
    EXPECT_FALSE(Lists(dialog, kBoardTemplateListId, "Mixed Board"));
    EXPECT_EQ(dialog.SelectedIndex(kBoardTemplateListId), 0);
    EXPECT_TRUE(dialog.Control(kBoardMemberListId)->items.empty());

    Select(dialog, kBoardTemplateListId, "Start New Project Board");
    // Makes sure the loaded board has members, so that the empty list after New Board shows a real
    // clearing.
    EXPECT_FALSE(dialog.Control(kBoardMemberListId)->items.empty());
    dialog.Click(kBoardNewBoardId);
    EXPECT_EQ(dialog.Text(kBoardNameId), "Stage Demo Board");
    EXPECT_TRUE(dialog.Control(kBoardMemberListId)->items.empty());
    EXPECT_EQ(dialog.Text(kBoardStatusId), "Started a new board template." + Counts(dialog));
    dialog.Click(kBoardCloseId);
  });
  EXPECT_TRUE(BoardIdFromListItem("Mixed Board").empty());
}

// Expert changes made from this dialog have to reach the library and both lists at once. The steps
// build on each other: the architect added first stays on the board while other experts come and
// go.
TEST_F(BoardDialogTest, ExpertsAreEditedAndDeletedThroughTheDialog) {
  Run([&](FakeDialogHost& dialog) {
    dialog.Click(kBoardEditExpertId);
    EXPECT_EQ(dialog.Text(kBoardStatusId), "Select an expert to edit." + Counts(dialog));
    dialog.Click(kBoardDeleteExpertId);
    EXPECT_EQ(dialog.Text(kBoardStatusId), "Select an expert to delete." + Counts(dialog));

    // A built-in member stays where it is.
    Select(dialog, kBoardAvailableListId, architect);
    dialog.Click(kBoardAddId);
    Select(dialog, kBoardMemberListId, architect);
    dialog.Click(kBoardDeleteExpertId);
    EXPECT_EQ(dialog.Text(kBoardStatusId), "Built-in experts cannot be deleted." + Counts(dialog));
    EXPECT_EQ(dialog.Control(kBoardMemberListId)->items, std::vector<std::string>{architect});

    // Editing the selected member; the Expert Definition dialog saves a new role.
    Select(dialog, kBoardMemberListId, architect);
    // The expert window opens inside the click on Edit, so its script must be waiting by then. It
    // first checks that the selected member was handed over, then changes the role.
    desktop.QueueDialog([](FakeDialogHost& expert) {
      EXPECT_EQ(expert.Text(kExpertNameId), "Architect");
      expert.Type(kExpertRoleId, "Structure Lead");
      expert.Click(kExpertSaveId);
    });
    dialog.Click(kBoardEditExpertId);
    EXPECT_EQ(dialog.Control(kBoardMemberListId)->items, std::vector<std::string>{"Architect  -  Structure Lead"});
    EXPECT_EQ(dialog.Text(kBoardStatusId), "Expert saved." + Counts(dialog));

    // A new expert, then a canceled one that changes nothing.
    desktop.QueueDialog([](FakeDialogHost& expert) {
      expert.Type(kExpertNameId, "Fresh Eyes");
      expert.Click(kExpertSaveId);
    });
    dialog.Click(kBoardNewExpertId);
    // The new expert was saved without a role, so its item is the bare name without a dash.
    EXPECT_TRUE(Lists(dialog, kBoardAvailableListId, "Fresh Eyes"));
    desktop.QueueDialog([](FakeDialogHost& expert) { expert.Click(kExpertCancelId); });
    dialog.Click(kBoardNewExpertId);
    // Still the message of the save before: a canceled expert window leaves the status line alone.
    EXPECT_EQ(dialog.Text(kBoardStatusId), "Expert saved." + Counts(dialog));

    // A custom member is deleted from the library and from the board.
    Select(dialog, kBoardAvailableListId, critic);
    dialog.Click(kBoardAddId);
    Select(dialog, kBoardMemberListId, critic);
    dialog.Click(kBoardDeleteExpertId);
    EXPECT_EQ(dialog.Text(kBoardStatusId), "Deleted expert CUSTOM_CRITIC." + Counts(dialog));
    // Deleting must not work like Remove, which would put the expert back among the available
    // ones, so both lists are checked.
    EXPECT_FALSE(Lists(dialog, kBoardMemberListId, critic));
    EXPECT_FALSE(Lists(dialog, kBoardAvailableListId, critic));
    dialog.Click(kBoardCloseId);
  });
  // Read from the library after the dialog has closed: the edit of a built-in expert was stored,
  // not only displayed.
  EXPECT_EQ(ExpertRoleTitle("ARCHITECT"), "Structure Lead");
}

TEST(BoardDialogLayout, ColoursAndThePlaceholderOverTheMemberList) {
  const DialogSpec spec = BoardOfExpertsDialogSpec();
  EXPECT_EQ(spec.width, 1040);
  EXPECT_EQ(spec.height, 648);
  const struct {
    int id;
    ControlColors colors;
  } cases[] = {
      {3401, {{24, 54, 86}, {220, 234, 247}}},  {3421, {{24, 54, 86}, {220, 234, 247}}},
      {3417, {{96, 72, 18}, {248, 240, 214}}},  {3431, {{24, 88, 58}, {223, 241, 231}}},
      {3414, {{86, 64, 60}, {246, 239, 236}}},  {3419, {{82, 102, 92}, {255, 255, 255}}},
  };
  for (const auto& c : cases) {
    // The ASSERT guards the next line, which dereferences the optional colours and must not run
    // for a control without any.
    ASSERT_TRUE(spec.Find(c.id)->colors.has_value()) << c.id;
    EXPECT_EQ(*spec.Find(c.id)->colors, c.colors) << c.id;
  }
  EXPECT_EQ(spec.Find(kBoardTemplateListId)->rect, (Rect{586, 446, 220, 140}));
  EXPECT_EQ(spec.Find(kBoardSaveAsId)->rect, (Rect{942, 496, 68, 24}));  // widened so "Save As" shows whole
  // The placeholder lies over the member list by coming later in the list of controls. Starting at
  // -1 makes a missing placeholder fail the comparison below.
  int member = -1, placeholder = -1;
  for (std::size_t i = 0; i < spec.controls.size(); ++i) {
    if (spec.controls[i].id == kBoardMemberListId) member = static_cast<int>(i);
    if (spec.controls[i].id == kBoardPlaceholderId) placeholder = static_cast<int>(i);
  }
  EXPECT_GT(placeholder, member);
}

}  // namespace
}  // namespace velmaris
