/*
 * Checks the application's shared library of expert boards and the task defaults that route its
 * boards to a project's stages. The library tests point the application root at a temporary
 * folder, so the library file starts out missing and the functions have to create it. The built-in
 * boards are filled in section by section: a missing one is added and an existing one is left as
 * it is. The task default tests use a full workspace with a loaded project, because routing and
 * review state live there and not in the library.
 */
#include "definition/boards_library.h"

#include <gtest/gtest.h>

#include <string>

#include "definition/board_routing.h"
#include "definition/experts_library.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "foundation/internal_log.h"
#include "foundation/text_helpers.h"
#include "support/concurrent_children.h"
#include "support/temp_folder.h"
#include "support/workspace_sandbox.h"

namespace velmaris {
namespace {

class BoardsLibraryTest : public ::testing::Test {
 protected:
  std::string Library() const { return root_.Read("Config/Experts/Boards-Library.cfg"); }

  // Declared before appRoot_, which takes its path. Members are built in declaration order and
  // destroyed in reverse, so the folder outlives the variable that points at it.
  TempFolder root_;
  ScopedEnvironment appRoot_{"VELMARIS_APP_ROOT", root_.path()};
  std::string id_;
  std::string message_;
};

TEST_F(BoardsLibraryTest, SeedsTheTenTaskBoardsOnce) {
  struct Case {
    const char* kind;
    const char* id;
    const char* name;
    const char* members;
  };
  // The order of the rows matters, because both the file text and the id list are compared in this
  // order. The order of the members within a board is fixed as well.
  const Case cases[] = {
      {"SCRATCH", "TASK_SCRATCH_BOARD", "Start New Project Board",
       "ARCHITECT;IMPLEMENTATION_ENGINEER;QA_REVIEWER;SECURITY_REVIEWER"},
      {"CONTINUE", "TASK_CONTINUE_BOARD", "Continue Project Board",
       "ARCHITECT;MAINTAINABILITY_REVIEWER;IMPLEMENTATION_ENGINEER;QA_REVIEWER;SECURITY_REVIEWER"},
      {"EXISTING", "TASK_EXISTING_BOARD", "Existing Codebase Board",
       "ARCHITECT;MAINTAINABILITY_REVIEWER;QA_REVIEWER;SECURITY_REVIEWER"},
      {"FROM_PLAN", "TASK_FROM_PLAN_BOARD", "Plan Implementation Board",
       "ARCHITECT;IMPLEMENTATION_ENGINEER;QA_REVIEWER;SECURITY_REVIEWER"},
      {"PLAN_THEN_CODE", "TASK_PLAN_THEN_CODE_BOARD", "Plan Then Code Board",
       "ARCHITECT;IMPLEMENTATION_ENGINEER;MAINTAINABILITY_REVIEWER;QA_REVIEWER;SECURITY_REVIEWER"},
      {"PROMPT", "TASK_PROMPT_BOARD", "Prompt Discovery Board",
       "ARCHITECT;IMPLEMENTATION_ENGINEER;QA_REVIEWER;SECURITY_REVIEWER"},
      {"FILE_SET", "TASK_FILE_SET_BOARD", "Focused File Set Board",
       "ARCHITECT;IMPLEMENTATION_ENGINEER;MAINTAINABILITY_REVIEWER;QA_REVIEWER;SECURITY_REVIEWER"},
      {"BUG_FIX", "TASK_BUG_FIX_BOARD", "Bug Fix Board",
       "ARCHITECT;QA_REVIEWER;IMPLEMENTATION_ENGINEER;SECURITY_REVIEWER"},
      {"ADD_TESTS", "TASK_ADD_TESTS_BOARD", "Test Coverage Board",
       "ARCHITECT;QA_REVIEWER;MAINTAINABILITY_REVIEWER;IMPLEMENTATION_ENGINEER;SECURITY_REVIEWER"},
      {"WRITE_DOCS", "TASK_WRITE_DOCS_BOARD", "Documentation Board",
       "MAINTAINABILITY_REVIEWER;ARCHITECT;QA_REVIEWER;SECURITY_REVIEWER"},
  };
  ASSERT_TRUE(EnsureBuiltInBoards());
  std::string expectedFile;
  std::string expectedIds;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // Sections are parted by one blank line and the last one has no line end, so the separator
    // goes before a section and not after it.
    if (!expectedFile.empty()) expectedFile += "\r\n\r\n";
    expectedFile += std::string("[Board.") + c.id + "]\r\nDisplayName=" + c.name + "\r\nMemberIDs=" + c.members +
                    "\r\nEnabled=1";
    if (!expectedIds.empty()) expectedIds += "\r\n";
    expectedIds += c.id;
    // The kind is passed in lower case to show that the lookup ignores case.
    EXPECT_EQ(TaskBoardTemplateId(LowerText(c.kind)), c.id);
    EXPECT_TRUE(MemberListContains(c.members, "ARCHITECT") && MemberListContains(c.members, "QA_REVIEWER") &&
                MemberListContains(c.members, "SECURITY_REVIEWER"));
  }
  EXPECT_EQ(Library(), expectedFile);
  EXPECT_EQ(ListBoardIds(), expectedIds);
  // Seeding again must leave the file as it is, byte for byte, with no section added twice.
  EnsureBuiltInBoards();
  EXPECT_EQ(Library(), expectedFile);
  EXPECT_EQ(TaskBoardTemplateId("REFACTOR"), "");
  EXPECT_EQ(ListExpertIds(), "");  // the experts library is not touched
}

TEST_F(BoardsLibraryTest, EditsSurviveAndDeletedBuiltInsReturn) {
  // Saves under a built-in's own id before any explicit seeding. Seeding goes by id, so this
  // section counts as present and its name, members and disabled state are kept.
  ASSERT_TRUE(SaveBoard("TASK_BUG_FIX_BOARD", "Bugs", "ARCHITECT", false, id_, message_));
  // This succeeds although the test has not seeded anything itself, so the save or the delete must
  // have added the built-in boards. The lower-case id is reported back in the library's spelling.
  ASSERT_TRUE(DeleteBoard("task_scratch_board", message_));
  EXPECT_EQ(message_, "Deleted board TASK_SCRATCH_BOARD.");
  EXPECT_EQ(BoardMemberIds("TASK_SCRATCH_BOARD"), "");

  // Seeding keeps no memory of deletions: the deleted board returns with its default members. A
  // built-in that should stay out of use has to be disabled instead.
  EnsureBuiltInBoards();
  EXPECT_EQ(BoardDisplayName("TASK_BUG_FIX_BOARD"), "Bugs");
  EXPECT_FALSE(IsBoardEnabled("TASK_BUG_FIX_BOARD"));
  EXPECT_EQ(BoardMemberIds("TASK_SCRATCH_BOARD"), "ARCHITECT;IMPLEMENTATION_ENGINEER;QA_REVIEWER;SECURITY_REVIEWER");

  std::string name, members;
  bool enabled = true;
  EXPECT_TRUE(LoadBoard("task_bug_fix_board", name, members, enabled));
  EXPECT_EQ(name, "Bugs");
  EXPECT_EQ(members, "ARCHITECT");
  EXPECT_FALSE(enabled);
}

TEST_F(BoardsLibraryTest, SaveAndDeleteMessagesNewIdsAndLog) {
  // The application log is looked up below the executable's folder, so that folder is moved into
  // the temporary root for the checks below.
  ScopedExecutableFolder exeFolder(root_.path());
  ScopedEnvironment logging("VL_INTERNAL_LOGGING", "yes");
  struct Refusal {
    const char* name;
    const char* members;
    const char* message;
  };
  // Both values consist of blanks alone and count as missing. The name is refused in the first row
  // although its members are fine.
  const Refusal refusals[] = {{"  ", "ARCHITECT", "Board name is required."},
                              {"Release", "  ", "Add at least one expert before saving a board."}};
  for (const Refusal& r : refusals) {
    EXPECT_FALSE(SaveBoard("", r.name, r.members, true, id_, message_));
    EXPECT_EQ(message_, r.message);
  }
  // An empty id asks for a new one, made from the trimmed name. RELEASE_REVIEW is taken the second
  // time, so the suffix _1 is added instead of overwriting the first board.
  for (const char* expected : {"RELEASE_REVIEW", "RELEASE_REVIEW_1"}) {
    ASSERT_TRUE(SaveBoard("", " Release Review ", " ARCHITECT;QA_REVIEWER;;ARCHITECT ", true, id_, message_));
    EXPECT_EQ(id_, expected);
    EXPECT_EQ(message_, "Saved board Release Review.");
  }
  // The list loses its outer blanks but keeps the empty entry and the repeated ARCHITECT. The log
  // counts 3 members: the empty entry is skipped and the repeat is counted.
  EXPECT_EQ(BoardMemberIds("RELEASE_REVIEW"), "ARCHITECT;QA_REVIEWER;;ARCHITECT");
  EXPECT_NE(root_.Read("Logs/Velmaris-App.log").find("Boards library saved | id=RELEASE_REVIEW_1 | members=3"),
            std::string::npos);

  // Nothing in this text can form an id, so it is treated as no selection. Text that does form an
  // id gets the other message when no such board exists.
  EXPECT_FALSE(DeleteBoard("%%", message_));
  EXPECT_EQ(message_, "No board selected.");
  EXPECT_FALSE(DeleteBoard("nothing here", message_));
  EXPECT_EQ(message_, "Board not found.");
  // The text is turned into an id first, so "release review" finds RELEASE_REVIEW.
  EXPECT_TRUE(DeleteBoard("release review", message_));
  EXPECT_NE(root_.Read("Logs/Velmaris-App.log").find("Boards library deleted | id=RELEASE_REVIEW"),
            std::string::npos);
}

TEST_F(BoardsLibraryTest, MissingBoardsAndTwinNames) {
  // A missing board reads as enabled, so this call alone does not tell that a board exists.
  // Callers that need to know must check for the board as well.
  EXPECT_TRUE(IsBoardEnabled("GHOST"));
  EXPECT_EQ(BoardDisplayName("GHOST"), "GHOST");
  EXPECT_EQ(BoardMemberIds("GHOST"), "");
  std::string name, members;
  bool enabled = false;
  EXPECT_TRUE(LoadBoard("GHOST", name, members, enabled));  // the id serves as the name

  // The two names differ only in case and still count as equal, so their list items carry the id
  // in brackets. A name used once is shown without it.
  SaveBoard("ONE", "Same", "ARCHITECT", true, id_, message_);
  SaveBoard("TWO", "same", "ARCHITECT", true, id_, message_);
  EXPECT_EQ(BoardListItemText("ONE"), "Same [ONE]");
  EXPECT_EQ(BoardListItemText("TASK_BUG_FIX_BOARD"), "Bug Fix Board");
  EXPECT_EQ(BoardIdFromListItem("same [two]"), "TWO");
  EXPECT_EQ(BoardIdFromListItem("Bug Fix Board"), "TASK_BUG_FIX_BOARD");
  // Two boards share this name and the text has no id, so the result is empty rather than a guess
  // at one of them.
  EXPECT_EQ(BoardIdFromListItem("Same"), "");
  EXPECT_EQ(BoardIdFromListItem("  "), "");
}

// Joins the four stages in file order, so one comparison covers them all and an empty stage still
// shows as a gap between bars.
std::string Routing() {
  std::string def, str, stubs, todos;
  ReadStageBoardRouting(def, str, stubs, todos);
  return def + "|" + str + "|" + stubs + "|" + todos;
}

TEST(TaskBoardDefaultsTest, MessagesOfEveryOutcome) {
  WorkspaceSandbox sandbox;
  std::string message = "x";
  EXPECT_FALSE(ApplyTaskBoardDefaults("SCRATCH", message));
  EXPECT_EQ(message, "No active project for task board defaults.");

  ASSERT_TRUE(LoadProjectState(sandbox.MakeProject("Demo")));
  struct Case {
    const char* kind;
    const char* message;
    const char* routing;
  };
  // Each case starts from a routing whose Structure stage already has a board.
  const Case cases[] = {
      {"bug_fix",
       "Task board defaults applied: Bug Fix Board routed to Definition, Stub System, Todo / Interfaces (kept: "
       "Structure: MINE).",
       "TASK_BUG_FIX_BOARD|MINE|TASK_BUG_FIX_BOARD|TASK_BUG_FIX_BOARD"},
      {" Write_Docs ",
       "Task board defaults applied: Documentation Board routed to Definition, Stub System, Todo / Interfaces (kept: "
       "Structure: MINE).",
       "TASK_WRITE_DOCS_BOARD|MINE|TASK_WRITE_DOCS_BOARD|TASK_WRITE_DOCS_BOARD"},
      {"Refactor", "No task board default for Refactor.", "|MINE||"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // A single space counts as no board, so those three stages are open for the default. MINE is
    // not in the library, which is why the messages show its id where a display name would stand.
    ASSERT_TRUE(WriteStageBoardRouting(" ", "MINE", " ", " "));
    EXPECT_TRUE(ApplyTaskBoardDefaults(c.kind, message));
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(Routing(), c.routing);
  }
  // Every stage routed already (as project:create leaves a project): nothing changes, and the message says so.
  ASSERT_TRUE(WriteStageBoardRouting("TASK_SCRATCH_BOARD", "MINE", "TASK_SCRATCH_BOARD", "TASK_SCRATCH_BOARD"));
  // Success with a message that names what is already there, so the caller can tell this from a
  // run that changed the routing.
  EXPECT_TRUE(ApplyTaskBoardDefaults("bug_fix", message));
  EXPECT_EQ(message, "Task board defaults changed nothing: every stage already has a board (Definition: Start New "
                     "Project Board, Structure: MINE, Stub System: Start New Project Board, Todo / Interfaces: Start "
                     "New Project Board), so Bug Fix Board was not routed.");
  EXPECT_EQ(Routing(), "TASK_SCRATCH_BOARD|MINE|TASK_SCRATCH_BOARD|TASK_SCRATCH_BOARD");
}

TEST(TaskBoardDefaultsTest, RoutesEvenADisabledTemplateAndKeepsReviewState) {
  WorkspaceSandbox sandbox;
  sandbox.SetEnv("VL_INTERNAL_LOGGING", "1");
  const std::string workspace = sandbox.MakeProject("Demo");
  ASSERT_TRUE(LoadProjectState(workspace));
  std::string id, message;
  // The template is disabled on purpose. SelectStageBoard would refuse it, but the task defaults
  // route it all the same.
  ASSERT_TRUE(SaveBoard("TASK_SCRATCH_BOARD", "Start New Project Board", "ARCHITECT", false, id, message));
  ASSERT_TRUE(WriteBoardRuntimeState("STUBS", 1, true, "OLD", "T", "Reject", "Rework failed.", "f"));

  ASSERT_TRUE(ApplyTaskBoardDefaults("SCRATCH", message));
  EXPECT_EQ(Routing(), "TASK_SCRATCH_BOARD|TASK_SCRATCH_BOARD|TASK_SCRATCH_BOARD|TASK_SCRATCH_BOARD");
  // Applying defaults changes the routing alone. SelectStageBoard would have dropped this stage's
  // review section, and with it the open escalation.
  EXPECT_TRUE(IsBoardEscalationPending("STUBS"));
  EXPECT_NE(ReadTextFile(BoardLogPath()).find("Task board defaults applied | task=SCRATCH | board=TASK_SCRATCH_BOARD"),
            std::string::npos);

  // A deleted template comes back with its defaults before it is routed.
  ASSERT_TRUE(WriteStageBoardRouting("", "", "", ""));
  ASSERT_TRUE(DeleteBoard("TASK_PROMPT_BOARD", message));
  ASSERT_TRUE(ApplyTaskBoardDefaults("prompt", message));
  EXPECT_EQ(message, "Task board defaults applied: Prompt Discovery Board routed to Definition, Structure, Stub System, "
                     "Todo / Interfaces.");
  EXPECT_EQ(BoardMemberIds("TASK_PROMPT_BOARD"), "ARCHITECT;IMPLEMENTATION_ENGINEER;QA_REVIEWER;SECURITY_REVIEWER");
}

TEST_F(BoardsLibraryTest, ConcurrentFirstStartsKeepEveryBuiltInSection) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // Removing the whole folder makes each round a first start, with neither library file present.
    RemoveFolderTree(root_.File("Config"));
    // The children add sections to the same two files at once. Without a lock held from reading to
    // writing, one child could write back an older copy and lose sections added by another.
    ASSERT_TRUE(RunInConcurrentChildren(8, [](int) {
      EnsureBuiltInExperts();
      EnsureBuiltInBoards();
      return 0;
    }));
    // The children return 0 whatever happens, so these counts are the real check. They would
    // notice a lost section as well as one written twice.
    EXPECT_EQ(SplitLines(ListExpertIds()).size(), 6u);
    EXPECT_EQ(SplitLines(ListBoardIds()).size(), 10u);
  }
}

}  // namespace
}  // namespace velmaris
