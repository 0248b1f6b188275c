#include "definition/board_routing.h"

#include <gtest/gtest.h>

#include <string>

#include "definition/boards_library.h"
#include "definition/experts_library.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "support/concurrent_children.h"
#include "support/definition_services_scope.h"
#include "support/workspace_sandbox.h"

namespace velmaris {
namespace {

// These paths are relative to the workspace folder, so tests put either workspace_ or the
// fixture's Read and Write prefix in front of them.
constexpr const char* kRoutingFile = "05_Experts/05_10_Stage_Board_Routing.cfg";
constexpr const char* kRuntimeFile = "05_Experts/05_20_Board_Runtime.cfg";
constexpr const char* kLegacyFile = "05_Experts/05_00_Active_Board.cfg";

// Builds the whole expected routing file, so a comparison also pins the key order, the CRLF line
// ends and the final line end. A stage without a board keeps its key with an empty value.
std::string RoutingText(const std::string& def, const std::string& str, const std::string& stubs,
                        const std::string& todos) {
  return "[Boards]\r\nDefinitionBoard=" + def + "\r\nStructureBoard=" + str + "\r\nStubsBoard=" + stubs +
         "\r\nTodosBoard=" + todos + "\r\n";
}

/// An open project "Demo" whose workspace has no board files yet (opened without the loader's import).
class BoardRoutingTest : public ::testing::Test {
 protected:
  BoardRoutingTest() {
    // Several tests look for lines in board.log, which belongs to the internal log switched on
    // here.
    sandbox_.SetEnv("VL_INTERNAL_LOGGING", "1");
    workspace_ = sandbox_.MakeProject("Demo", "Demo");
    CurrentProject().ProjectName = "Demo";
    CurrentProject().ProjectFolder = workspace_;
    // Seeds the task boards, because SelectStageBoard refuses an id that the library does not
    // hold, and several tests route TASK_BUG_FIX_BOARD or TASK_SCRATCH_BOARD.
    EnsureBuiltInBoards();
  }

  /// The exact bytes of a workspace file ("" when missing).
  std::string Read(const std::string& relative) const { return sandbox_.folder.Read("Demo/.Velmaris/" + relative); }
  // The folder prefix is spelled out here and in Read, so it must stay in step with the
  // MakeProject call in the constructor.
  void Write(const std::string& relative, const std::string& text) const {
    sandbox_.folder.Write("Demo/.Velmaris/" + relative, text);
  }
  std::string BoardLog() const { return ReadTextFile(workspace_ + "/90_Logs/board.log"); }

  WorkspaceSandbox sandbox_;
  std::string workspace_;
  std::string message_;
};

TEST_F(BoardRoutingTest, StageWordsAndReviewPaths) {
  struct Case {
    const char* stage;
    const char* display;
    const char* route;
    const char* folder;
  };
  // Stage words match without regard to case or outer blanks. The route word can differ from the
  // display name, as with Stubs and StubRefinement. An unknown stage keeps its own text, has no
  // route, and gets underscores for spaces in its folder name.
  const Case cases[] = {
      {"DEFINITION", "Definition", "Definition", "Definition"},
      {" structure ", "Structure", "Structure", "Structure"},
      {"Stubs", "Stubs", "StubRefinement", "Stubs"},
      {"todos", "Todos", "Coding", "Todos"},
      {"Release Notes", "Release Notes", "", "Release_Notes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stage);
    EXPECT_EQ(BoardStageDisplayName(c.stage), c.display);
    EXPECT_EQ(BoardStageRoute(c.stage), c.route);
    EXPECT_EQ(BoardReviewStageFolder(c.stage), workspace_ + "/90_Logs/BoardReviews/" + c.folder);
  }
  EXPECT_EQ(BoardRuntimeSectionName(" stubs "), "Stage.STUBS");

  struct Attempt {
    int32_t n;
    const char* name;
  };
  // The number is padded to two digits but never cut, so 7 gives 07 while 123 stays 123.
  for (const Attempt& a : {Attempt{0, "attempt_00"}, Attempt{7, "attempt_07"}, Attempt{12, "attempt_12"},
                           Attempt{123, "attempt_123"}}) {
    EXPECT_EQ(AttemptFolderName(a.n), a.name);
  }

  // The token becomes part of a path, so colons and both kinds of slash turn into dashes and the
  // space turns into an underscore.
  const std::string token = SafeRunToken("03-07-2026 14:05:09");
  EXPECT_EQ(token, "03-07-2026_14-05-09");
  EXPECT_EQ(SafeRunToken("a\\b/c"), "a-b-c");
  const std::string run = workspace_ + "/90_Logs/BoardReviews/Stubs/03-07-2026_14-05-09";
  // The run folder is given the raw time stamp and makes it safe itself, while the attempt prefix
  // is given the finished token. Both must land in the same folder, or attempts would be filed
  // apart from their run.
  EXPECT_EQ(BoardReviewRunFolder("STUBS", "03-07-2026 14:05:09"), run);
  EXPECT_EQ(BoardReviewAttemptPrefix("stubs", token, 3), run + "/attempt_03");

  EXPECT_EQ(ProjectExpertsFolder(), workspace_ + "/05_Experts");
  EXPECT_EQ(LegacyActiveBoardPath(), workspace_ + "/" + kLegacyFile);
  EXPECT_EQ(StageBoardRoutingPath(), workspace_ + "/" + kRoutingFile);
  EXPECT_EQ(BoardRuntimePath(), workspace_ + "/" + kRuntimeFile);
  EXPECT_EQ(BoardLogPath(), workspace_ + "/90_Logs/board.log");
  EXPECT_EQ(BoardReworkRequestPath(), workspace_ + "/32_StubDossiers/Board_Rework_Request.md");
  EXPECT_EQ(CompletionReworkRequestPath(), workspace_ + "/35_Completion/35_02_Board_Rework_Request.md");
}

TEST_F(BoardRoutingTest, WithoutAProjectNothingIsTouched) {
  // An empty record means that no project is open. The path functions then return an empty string
  // instead of a path relative to the current directory.
  CurrentProject() = ProjectStateRecord{};
  for (const std::string& path :
       {ProjectExpertsFolder(), LegacyActiveBoardPath(), StageBoardRoutingPath(), BoardRuntimePath(), BoardLogPath(),
        BoardReworkRequestPath(), CompletionReworkRequestPath(), BoardReviewsRoot(), BoardReviewStageFolder("STUBS"),
        BoardReviewRunFolder("STUBS", "t"), BoardReviewAttemptPrefix("STUBS", "t", 1)}) {
    EXPECT_EQ(path, "");
  }
  // The outputs start filled to show that a failed read clears them rather than leaving old values
  // for the caller to use.
  std::string a = "x", b = "x", c = "x", d = "x";
  EXPECT_FALSE(ReadStageBoardRouting(a, b, c, d));
  EXPECT_EQ(a + b + c + d, "");
  EXPECT_FALSE(WriteStageBoardRouting("A", "B", "C", "D"));
  EXPECT_FALSE(WriteBoardRuntimeState("STUBS", 1, true, "B", "T", "Reject", "s", "f"));
  EXPECT_FALSE(ResetBoardRuntimeState("STUBS"));
  EXPECT_FALSE(RearmBoardEscalation("STUBS"));
  BoardRuntimeRecord record;
  // The 5 must be gone afterwards: a failed read still puts the record back to its defaults.
  record.RetryCount = 5;
  EXPECT_FALSE(ReadBoardRuntimeState("STUBS", record));
  EXPECT_EQ(record.RetryCount, 0);

  message_ = "x";
  // Having nothing to import counts as success with an empty message, whereas selecting a board
  // without a project is refused with a reason.
  EXPECT_TRUE(ImportLegacyActiveBoard(message_));
  EXPECT_EQ(message_, "");
  EXPECT_FALSE(SelectStageBoard("STUBS", "TASK_BUG_FIX_BOARD", message_));
  EXPECT_EQ(message_, "Load a project first.");
  EXPECT_EQ(StageBoardId("STUBS"), "");
  EXPECT_EQ(BoardsStatusLine(), "Boards: no active project");
  // workspace_ still names the folder on disk, so this shows that none of the calls above created
  // anything in it.
  EXPECT_FALSE(FolderExists(workspace_ + "/05_Experts"));
}

TEST_F(BoardRoutingTest, RoutingFileRoundTrip) {
  ASSERT_TRUE(WriteStageBoardRouting("A", "", "C", "D"));
  EXPECT_EQ(Read(kRoutingFile), RoutingText("A", "", "C", "D"));
  std::string def, str, stubs, todos;
  ASSERT_TRUE(ReadStageBoardRouting(def, str, stubs, todos));
  // The bars keep an empty stage visible: "A||C|D" shows that Structure is blank and that C has
  // not moved into its place.
  EXPECT_EQ(def + "|" + str + "|" + stubs + "|" + todos, "A||C|D");
  EXPECT_EQ(StageBoardId("stubs"), "C");
  // Review is not one of the four routed stages, so the lookup gives an empty id instead of
  // failing.
  EXPECT_EQ(StageBoardId("Review"), "");
}

TEST_F(BoardRoutingTest, LegacyBoardIsImportedOnce) {
  struct Case {
    const char* name;
    const char* legacy;  // nullptr: no legacy file
    const char* routedId;
    const char* displayName;
    // Not checked when routedId is empty, since no board is created in that case.
    bool enabled;
  };
  // The member list decides whether there is anything to import. The id is the board name in upper
  // case with underscores, so "Old Board" becomes OLD_BOARD, and a blank name is replaced by one
  // made from the project. A file without an Enabled key gives a disabled board.
  const Case cases[] = {
      {"members, blank name", "[Board]\r\nBoardName=\r\nMemberIDs=ARCHITECT;QA_REVIEWER\r\n", "DEMO_IMPORTED_BOARD",
       "Demo Imported Board", false},
      {"named and enabled", "[Board]\r\nEnabled=1\r\nBoardName=Old Board\r\nMemberIDs=ARCHITECT\r\n", "OLD_BOARD",
       "Old Board", true},
      {"empty members", "[Board]\r\nEnabled=1\r\nBoardName=Old\r\nMemberIDs=\r\n", "", "", true},
      {"no legacy file", nullptr, "", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The routing file left by the previous case would make the import do nothing, so it has to go
    // too. The library is not reset, which is why the boards are compared with a list taken just
    // before the call.
    DeleteFileIfAny(workspace_ + "/" + kRoutingFile);
    DeleteFileIfAny(workspace_ + "/" + kLegacyFile);
    if (c.legacy != nullptr) Write(kLegacyFile, c.legacy);
    const std::string boardsBefore = ListBoardIds();

    ASSERT_TRUE(ImportLegacyActiveBoard(message_));
    const std::string id = c.routedId;
    // The one imported board goes to all four stages. With nothing to import, the file is still
    // written with four empty values.
    EXPECT_EQ(Read(kRoutingFile), RoutingText(id, id, id, id));
    if (id.empty()) {
      EXPECT_EQ(message_, "");
      EXPECT_EQ(ListBoardIds(), boardsBefore);
    } else {
      EXPECT_EQ(message_, std::string("Imported legacy expert board as template ") + c.displayName + ".");
      EXPECT_EQ(BoardDisplayName(id), c.displayName);
      EXPECT_EQ(IsBoardEnabled(id), c.enabled);
      EXPECT_NE(BoardLog().find("Legacy board imported | id=" + id), std::string::npos);
    }

    // Taken after the first import, so that a copy added under a new id by the second call would
    // show up as a difference.
    const std::string boardsAfter = ListBoardIds();
    ASSERT_TRUE(ImportLegacyActiveBoard(message_));
    EXPECT_EQ(message_, "");
    EXPECT_EQ(ListBoardIds(), boardsAfter) << "a second call imports nothing";
  }
}

TEST_F(BoardRoutingTest, ALegacyBoardThatCannotBeSavedIsTriedAgain) {
  Write(kLegacyFile, "[Board]\r\nEnabled=1\r\nBoardName=Old Board\r\nMemberIDs=ARCHITECT\r\n");
  const std::string library = BoardsLibraryPath();
  // The fixture has already seeded this file, and a folder of the same name can't be made while it
  // exists.
  DeleteFileIfAny(library);
  sandbox_.folder.Write("Config/Experts/Boards-Library.cfg/blocker", "");  // a folder where the file belongs

  EXPECT_FALSE(ImportLegacyActiveBoard(message_));
  EXPECT_EQ(message_, "Could not write " + library + ".");
  // The order matters: the library is written before the routing file. Had the routing file been
  // left behind after the failure, the next call would take the import as done and the old board
  // would be lost to the stages.
  EXPECT_FALSE(FileExists(StageBoardRoutingPath()));

  // The library path is a folder at this point, so it takes a tree removal to clear the way for
  // the retry.
  RemoveFolderTree(library);
  ASSERT_TRUE(ImportLegacyActiveBoard(message_));
  EXPECT_EQ(message_, "Imported legacy expert board as template Old Board.");
  EXPECT_EQ(Read(kRoutingFile), RoutingText("OLD_BOARD", "OLD_BOARD", "OLD_BOARD", "OLD_BOARD"));
}

TEST_F(BoardRoutingTest, ClearedStagesDoNotBringTheImportedBoardBack) {
  Write(kLegacyFile, "[Board]\r\nEnabled=1\r\nBoardName=Old Board\r\nMemberIDs=ARCHITECT\r\n");
  // No import is called before this line, so looking up a stage's board runs the pending import
  // itself.
  ASSERT_EQ(StageBoardId("DEFINITION"), "OLD_BOARD");
  for (const char* stage : {"DEFINITION", "STRUCTURE", "STUBS", "TODOS"}) {
    ASSERT_TRUE(SelectStageBoard(stage, "", message_));
  }
  const std::string boards = ListBoardIds();
  // The lookup could import again here, since the legacy file is still on disk. An existing
  // routing file with four empty values is a choice made by the user and has to be respected.
  EXPECT_EQ(StageBoardId("DEFINITION"), "");
  EXPECT_EQ(Read(kRoutingFile), RoutingText("", "", "", ""));
  EXPECT_EQ(ListBoardIds(), boards);
}

TEST_F(BoardRoutingTest, LoadingAProjectImportsItsLegacyBoard) {
  const ScopedDefinitionServices services;
  // Drops the record filled by the fixture, so that the import has to come from the load and not
  // from a project that was already open.
  CurrentProject() = ProjectStateRecord{};
  Write(kLegacyFile, "[Board]\r\nEnabled=1\r\nMemberIDs=ARCHITECT;QA_REVIEWER\r\n");
  ASSERT_TRUE(LoadProjectState(sandbox_.folder.File("Demo")));
  EXPECT_EQ(Read(kRoutingFile), RoutingText("DEMO_IMPORTED_BOARD", "DEMO_IMPORTED_BOARD", "DEMO_IMPORTED_BOARD",
                                            "DEMO_IMPORTED_BOARD"));
  EXPECT_EQ(BoardMemberIds("DEMO_IMPORTED_BOARD"), "ARCHITECT;QA_REVIEWER");
  ASSERT_TRUE(LoadProjectState(sandbox_.folder.File("Demo")));
  // A second import would find DEMO_IMPORTED_BOARD taken and save its copy under the suffix _1, so
  // that section must be missing.
  EXPECT_FALSE(IniHasSection(BoardsLibraryPath(), BoardSectionName("DEMO_IMPORTED_BOARD_1")));
}

TEST_F(BoardRoutingTest, ConcurrentLoadsImportTheLegacyBoardOnce) {
  Write(kLegacyFile, "[Board]\r\nEnabled=1\r\nMemberIDs=ARCHITECT;QA_REVIEWER\r\n");
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // Both files go before each round. A board left in the library would push the new import to a
    // suffixed id, and a left routing file would stop it altogether.
    DeleteFileIfAny(BoardsLibraryPath());
    DeleteFileIfAny(StageBoardRoutingPath());
    // A child returns 0 when its import call succeeds, and that includes children that find the
    // work already done by another. Checking for the routing file and writing it therefore has to
    // act as one step across processes.
    ASSERT_TRUE(RunInConcurrentChildren(8, [](int) {
      std::string message;
      return ImportLegacyActiveBoard(message) ? 0 : 1;
    }));
    int imported = 0;
    // This is a prefix test, so a duplicate saved as DEMO_IMPORTED_BOARD_1 is counted as well and
    // would raise the sum to 2.
    for (const std::string& id : SplitLines(ListBoardIds())) imported += id.rfind("DEMO_IMPORTED_BOARD", 0) == 0;
    EXPECT_EQ(imported, 1) << ListBoardIds();
    EXPECT_EQ(Read(kRoutingFile), RoutingText("DEMO_IMPORTED_BOARD", "DEMO_IMPORTED_BOARD", "DEMO_IMPORTED_BOARD",
                                              "DEMO_IMPORTED_BOARD"));
  }
}

TEST_F(BoardRoutingTest, SelectStageBoard) {
  std::string ignored;
  SaveBoard("OFF", "Switched Off", "ARCHITECT", false, ignored, message_);
  ASSERT_TRUE(WriteStageBoardRouting("TASK_SCRATCH_BOARD", "TASK_SCRATCH_BOARD", "", ""));
  // Gives three stages a pending escalation, so the checks below can tell which sections a
  // selection removes and which it leaves.
  for (const char* stage : {"DEFINITION", "STRUCTURE", "STUBS"}) {
    WriteBoardRuntimeState(stage, 1, true, "TASK_SCRATCH_BOARD", "t", "Reject", "No.", "f");
  }
  const std::string runtimeBefore = Read(kRuntimeFile);

  // The first is the id of an existing but disabled board in lower case, the second names no
  // board. Both get the same message, and a refusal must leave both files byte for byte as they
  // were.
  for (const char* refused : {"off", "Nowhere Board"}) {
    SCOPED_TRACE(refused);
    EXPECT_FALSE(SelectStageBoard("DEFINITION", refused, message_));
    EXPECT_EQ(message_, "Selected board is missing or disabled.");
    EXPECT_EQ(Read(kRoutingFile), RoutingText("TASK_SCRATCH_BOARD", "TASK_SCRATCH_BOARD", "", ""));
    EXPECT_EQ(Read(kRuntimeFile), runtimeBefore);
  }

  // The combo's "(None)" entry becomes an empty id, which is accepted and clears the stage instead
  // of being refused as a missing board.
  ASSERT_TRUE(SelectStageBoard("Structure", detail::BoardIdFromComboText("(None)"), message_));
  EXPECT_EQ(message_, "Structure board set to (None).");
  EXPECT_EQ(Read(kRoutingFile), RoutingText("TASK_SCRATCH_BOARD", "", "", ""));
  EXPECT_FALSE(IniHasSection(BoardRuntimePath(), "Stage.STRUCTURE"));
  // Review state is kept by stage, so changing Structure must not discard the open escalation of
  // Definition.
  EXPECT_TRUE(IniHasSection(BoardRuntimePath(), "Stage.DEFINITION"));
  EXPECT_NE(BoardLog().find("Stage board selected | stage=Structure | board=(none)"), std::string::npos);

  // The id may come in any case, but the routing file gets the library's spelling. The message
  // shows the board's display name, while the log shows its id.
  ASSERT_TRUE(SelectStageBoard("stubs", "task_bug_fix_board", message_));
  EXPECT_EQ(message_, "Stubs board set to Bug Fix Board.");
  EXPECT_EQ(Read(kRoutingFile), RoutingText("TASK_SCRATCH_BOARD", "", "TASK_BUG_FIX_BOARD", ""));
  EXPECT_FALSE(IsBoardEscalationPending("STUBS"));
  EXPECT_NE(BoardLog().find("Stage board selected | stage=Stubs | board=TASK_BUG_FIX_BOARD"), std::string::npos);

  // Choosing the same board again still discards the stage's review state.
  ASSERT_TRUE(SelectStageBoard("DEFINITION", "TASK_SCRATCH_BOARD", message_));
  EXPECT_FALSE(IniHasSection(BoardRuntimePath(), "Stage.DEFINITION"));
}

TEST_F(BoardRoutingTest, RuntimeStateRoundTripAndDefaults) {
  BoardRuntimeRecord record;
  // A missing runtime file is no error: the read succeeds with defaults. It fails when there is no
  // project at all.
  ASSERT_TRUE(ReadBoardRuntimeState("STUBS", record));
  EXPECT_EQ(record.RetryCount, 0);
  EXPECT_FALSE(record.PendingEscalation);
  EXPECT_EQ(record.LastVerdict + record.LastStatus + record.LastReviewFolder, "");
  EXPECT_EQ(LatestBoardReviewAggregate("STUBS"), "");
  EXPECT_FALSE(FileExists(BoardRuntimePath())) << "reading creates nothing";

  // The stage is written in upper case in the section name and the flag as 0 or 1. The text has no
  // final line end.
  EXPECT_EQ(BoardRuntimeSectionText("stubs", 2, false, "B", "T", "Approve", "Board approved.", "/r"),
            "[Stage.STUBS]\r\nRetryCount=2\r\nPendingEscalation=0\r\nLastBoardId=B\r\nLastRunToken=T\r\n"
            "LastVerdict=Approve\r\nLastStatus=Board approved.\r\nLastReviewFolder=/r");

  const std::string run = BoardReviewRunFolder("STUBS", "03-07-2026 14:05:09");
  ASSERT_TRUE(WriteBoardRuntimeState("Stubs", 2, false, "TASK_BUG_FIX_BOARD", "03-07-2026_14-05-09", "Approve",
                                     "Board approved.", run));
  // A second stage in the same file, there to show at the end that resetting STUBS leaves its
  // neighbour alone.
  ASSERT_TRUE(WriteBoardRuntimeState("TODOS", 1, true, "X", "T", "Failed", "Expert missing.", "/t"));
  // The outputs start with values opposite to the expected ones, so a field that the read fails to
  // fill is noticed.
  int32_t retry = -1;
  bool pending = true;
  std::string board, token, verdict, status, folder;
  ASSERT_TRUE(ReadBoardRuntimeState("stubs", retry, pending, board, token, verdict, status, folder));
  EXPECT_EQ(retry, 2);
  EXPECT_FALSE(pending);
  EXPECT_EQ(board + "|" + token + "|" + verdict + "|" + status + "|" + folder,
            "TASK_BUG_FIX_BOARD|03-07-2026_14-05-09|Approve|Board approved.|" + run);
  EXPECT_EQ(LatestBoardReviewFolder("STUBS"), run);
  // The path is put together from the stored folder and the stored retry count, so a count of 2
  // points at attempt_02. Changing either value in the runtime state moves it.
  EXPECT_EQ(LatestBoardReviewAggregate("STUBS"), run + "/attempt_02_aggregate.md");
  EXPECT_TRUE(IsBoardEscalationPending("TODOS"));

  // Re-arming sets the flag and replaces the status text, but keeps the verdict and the retry
  // count, so the record still tells how the last review ended.
  ASSERT_TRUE(RearmBoardEscalation("STUBS"));
  ASSERT_TRUE(ReadBoardRuntimeState("STUBS", record));
  EXPECT_TRUE(record.PendingEscalation);
  EXPECT_EQ(record.LastVerdict, "Approve");
  EXPECT_EQ(record.LastStatus, "Escalation re-armed after structural gate failure.");
  EXPECT_EQ(record.RetryCount, 2);

  ASSERT_TRUE(ResetBoardRuntimeState("stubs"));
  EXPECT_FALSE(IniHasSection(BoardRuntimePath(), "Stage.STUBS"));
  EXPECT_TRUE(IsBoardEscalationPending("TODOS"));
}

TEST_F(BoardRoutingTest, OnlyAnApprovingVerdictCounts) {
  struct Case {
    const char* verdict;
    bool approved;
  };
  // The verdict is compared as a whole word after trimming and without regard to case.
  // OverrideApproved contains the word but does not count as an approval.
  const Case cases[] = {{"Approve", true},   {"approve", true},          {" ApproveWithNotes ", true},
                        {"Reject", false},   {"OverrideApproved", false}, {"Started", false},
                        {"Blocked", false},  {"", false}};
  for (const Case& c : cases) {
    WriteBoardRuntimeState("DEFINITION", 0, false, "B", "T", c.verdict, "s", "f");
    EXPECT_EQ(IsStageBoardApproved("definition"), c.approved) << c.verdict;
  }
  // A status carrying a line break (a provider's message) cannot add a verdict of its own.
  WriteBoardRuntimeState("DEFINITION", 0, false, "B", "T", "Reject", "Bad.\r\nLastVerdict=Approve\nPendingEscalation=1",
                         "f");
  EXPECT_FALSE(IsStageBoardApproved("DEFINITION"));
  EXPECT_FALSE(IsBoardEscalationPending("DEFINITION"));
}

TEST_F(BoardRoutingTest, StatusTexts) {
  std::string ignored;
  SaveBoard("OFF", "Switched Off", "ARCHITECT", false, ignored, message_);
  // Written directly because SelectStageBoard would refuse both GHOST and OFF. A routing can still
  // point at such boards, for instance when one is deleted later.
  WriteStageBoardRouting("", "GHOST", "OFF", "TASK_BUG_FIX_BOARD");
  EXPECT_EQ(StageBoardStatusText("DEFINITION"), "No board selected");
  EXPECT_EQ(StageBoardStatusText("STRUCTURE"), "Selected board is missing or disabled");
  EXPECT_EQ(StageBoardStatusText("STUBS"), "Selected board is missing or disabled");

  // An escalation shows its reason whole with the reason's own count of attempts; only a reason left blank gets
  // the retry number.
  struct Case {
    int32_t retry;
    bool pending;
    const char* verdict;
    const char* status;
    const char* text;
  };
  // Without an escalation the stored status text is not shown. The verdict appears when there is
  // one, and the retry part appears for a count of 1 but not for 0.
  const Case cases[] = {
      {0, false, "", "Rework failed.", "Board review active: Bug Fix Board"},
      {0, false, "Approve", "Rework failed.", "Board review active: Bug Fix Board | Last verdict: Approve"},
      {1, false, "Reject", "Rework failed.",
       "Board review active: Bug Fix Board | Last verdict: Reject | Retry 1 of 2"},
      {3, true, "Reject", "Board rejected attempt 4 of 4 after 2 retries and an AI self-correction.",
       "Escalation required: Board rejected attempt 4 of 4 after 2 retries and an AI self-correction."},
      {2, true, "Reject", " ", "Escalation required after retry 2."},
  };
  for (const Case& c : cases) {
    WriteBoardRuntimeState("TODOS", c.retry, c.pending, "TASK_BUG_FIX_BOARD", "T", c.verdict, c.status, "f");
    EXPECT_EQ(StageBoardStatusText("todos"), c.text);
  }

  // A blank id is None. An unknown board and a disabled one both read as Missing, since neither
  // can review.
  EXPECT_EQ(BoardStatusWord(" "), "None");
  EXPECT_EQ(BoardStatusWord("GHOST"), "Missing");
  EXPECT_EQ(BoardStatusWord("OFF"), "Missing");
  EXPECT_EQ(BoardStatusWord("task_bug_fix_board"), "Bug Fix Board");
  WriteBoardRuntimeState("DEFINITION", 1, true, "", "T", "Blocked", "No board.", "f");
  EXPECT_EQ(BoardsStatusLine(),
            "Boards: Def=None | Str=Missing | Stubs=Missing | Todos=Bug Fix Board | Def escalation | Todos escalation");
}

TEST_F(BoardRoutingTest, ComboListsEnabledBoardsAndSelectsTheCurrentOne) {
  std::string ignored;
  SaveBoard("AAA_OFF", "Switched Off", "ARCHITECT", false, ignored, message_);
  SaveBoard("ZZZ_MINE", "Mine", "ARCHITECT", true, ignored, message_);
  // Move the disabled board to the top of the library, before the current board.
  RemoveLibrarySection(BoardsLibraryPath(), BoardSectionName("AAA_OFF"));
  // Read after the removal, so the disabled board's section is put in front once and does not
  // appear twice.
  const std::string library = ReadTextFile(BoardsLibraryPath());
  WriteTextFile(BoardsLibraryPath(), BoardSectionText("AAA_OFF", "Switched Off", "ARCHITECT", false) + "\r\n\r\n" +
                                         library);

  // With a disabled board ahead of it, a position counted over the whole library would be one too
  // high for the list, which leaves that board out. The selected index must count the listed
  // entries.
  const detail::BoardComboEntries entries = detail::BoardComboEntriesFor("zzz_mine");
  ASSERT_EQ(entries.items.size(), 12u);  // "(None)", ten task boards, Mine
  EXPECT_EQ(entries.items[0], "(None)");
  EXPECT_EQ(entries.items[1], "Start New Project Board");
  EXPECT_EQ(entries.items[static_cast<size_t>(entries.selected)], "Mine");
  for (const std::string& item : entries.items) EXPECT_NE(item, "Switched Off");

  EXPECT_EQ(detail::BoardComboEntriesFor("").selected, 0);
  // A board that is not listed can't be selected, so the combo falls back to index 0, "(None)",
  // the same as for an empty id.
  EXPECT_EQ(detail::BoardComboEntriesFor("AAA_OFF").selected, 0);
  EXPECT_EQ(detail::BoardIdFromComboText(" (none) "), "");
  EXPECT_EQ(detail::BoardIdFromComboText("Mine"), "ZZZ_MINE");
}

}  // namespace
}  // namespace velmaris
