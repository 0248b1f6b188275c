/*
 * Checks how a board's written rework request reopens finished stubs in the registry CSV. A test
 * writes the registry and a request file, calls ApplyBoardStubRework or SyncStubDossiers, and
 * reads the rows back from disk. The applied file remembers the last request, which keeps the same
 * request from being applied twice, so it is state carried between calls within a test. Stubs the
 * request names are reopened; if it names none, every frozen or blocked stub except the root is.
 */
#include "stubs/board_stub_rework.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/text_files.h"
#include "stubs/stub_dossier_sync.h"
#include "stubs/stub_dossiers.h"
#include "stubs/stub_registry.h"
#include "support/stage_project.h"

namespace velmaris {
namespace {

constexpr const char* kRegistry = "31_StubRegistry/31_00_Stub_Registry.csv";
constexpr const char* kRequest = "32_StubDossiers/Board_Rework_Request.md";
constexpr const char* kApplied = "32_StubDossiers/Board_Rework_Applied.md";

// Builds a stub that looks fully finished, with all three rounds equal, so that each field a
// rework resets visibly changes. S000001 is the root: it has no parent and is the Coordinator, and
// every other ID becomes a Leaf below it.
StubRegistryRow Row(std::string id, std::string name, std::string lifecycle, int32_t round) {
  StubRegistryRow row;
  row.StubID = std::move(id);
  row.StubName = std::move(name);
  // Compares row.StubID, not id, because id has already been moved from.
  row.ParentID = row.StubID == "S000001" ? "" : "S000001";
  row.NodeRole = row.StubID == "S000001" ? "Coordinator" : "Leaf";
  row.LifecycleState = std::move(lifecycle);
  row.CompletenessState = "Complete";
  row.QaState = "Passed";
  row.RoundCreated = round;
  row.RoundAssigned = round;
  row.RoundFinalized = round;
  row.ImplementationReady = "Yes";
  row.CompletionState = "Completed";
  row.LastCompletedAt = "yesterday";
  return row;
}

/// A project outside test-provider mode with a root and three frozen or blocked stubs of rounds 1 and 2.
class BoardStubReworkTest : public ::testing::Test {
 protected:
  BoardStubReworkTest() {
    // SyncStubDossiers applies a rework only with test providers off.
    project_.UseTestProviders(false);
    project_.Write(kRegistry, BuildStubRegistryText({Row("S000001", "Main", "Frozen", 1),
                                                     Row("S000002", "ParseArgs", "Frozen", 1),
                                                     Row("S000003", "WriteReport", "Frozen", 2),
                                                     Row("S000004", "LoadConfig", "Blocked", 2)}));
  }
  // The index counts data rows from zero, so RegistryRow(2) is S000003. The file is read again on
  // each call, so the result shows what was last written, and at() throws if the row is missing.
  StubRegistryRow RegistryRow(size_t i) const {
    return ParseStubRegistryRow(StubRegistryDataRows(project_.Read(kRegistry)).at(i));
  }

  StageProject project_;
  // A marker text: if it is still there after a call, the function returned without reporting
  // anything.
  std::string message_ = "untouched";
};

TEST_F(BoardStubReworkTest, ARequestNamingAStubReopensOnlyThatStubOnce) {
  project_.Write(kRequest, "# Board rework\r\n- WriteReport must name its output file.\r\nMore text.\r\n");
  ASSERT_TRUE(ApplyBoardStubRework(message_));
  EXPECT_EQ(message_, "Board rework candidate applied to 1 stubs.");
  const StubRegistryRow row = RegistryRow(2);
  EXPECT_EQ(row.LifecycleState, "Frontier");
  // Joins the three fields so that one comparison covers them: Incomplete, Pending, No.
  EXPECT_EQ(row.CompletenessState + row.QaState + row.ImplementationReady, "IncompletePendingNo");
  // The rounds in the registry are 1 and 2, so the reopened stub is assigned 2 + 1 = 3.
  EXPECT_EQ(row.RoundAssigned, 3);  // no open frontier: one above every round in use
  EXPECT_EQ(row.RoundFinalized, 0);
  // The reason is the first plain line of the request: the heading is skipped and the bullet
  // removed.
  EXPECT_EQ(row.BlockedReason, "Board rework: WriteReport must name its output file.");
  EXPECT_EQ(row.CompletionState + "|" + row.NeedsRevisit + "|" + row.LastCompletedAt, "Pending|Yes|");
  EXPECT_EQ(RegistryRow(1).LifecycleState, "Frozen");
  EXPECT_EQ(project_.Read(kApplied), "# Board rework\r\n- WriteReport must name its output file.\r\nMore text.\r\n");

  // The same request (line breaks and case aside) is not applied again.
  project_.Write(kRequest, "# BOARD REWORK - writereport must name its output file. more text.");
  message_ = "untouched";
  EXPECT_FALSE(ApplyBoardStubRework(message_));
  EXPECT_EQ(message_, "untouched");
}

TEST_F(BoardStubReworkTest, ARequestNamingNoStubReopensEveryFrozenOrBlockedStubButTheRoot) {
  project_.Write(kRequest, "Tighten the contracts.");
  ASSERT_TRUE(ApplyBoardStubRework(message_));
  EXPECT_EQ(message_, "Board rework candidate applied to 3 stubs.");
  EXPECT_EQ(RegistryRow(0).LifecycleState, "Frozen");
  for (size_t i = 1; i < 4; ++i) EXPECT_EQ(RegistryRow(i).LifecycleState, "Frontier") << i;

  // Nothing frozen or blocked is left for a new request.
  project_.Write(kRequest, "Tighten them again.");
  EXPECT_FALSE(ApplyBoardStubRework(message_));
  EXPECT_EQ(message_, "Board rework candidate did not match any stub rows.");
}

// Runs the same pending request through both modes. With test providers on, the dossiers are still
// written but the request stays unapplied; switching them off lets the next sync pick it up, and
// the dossier then shows the reopened state.
TEST_F(BoardStubReworkTest, SyncAppliesTheReworkOnlyOutsideTestProviderMode) {
  project_.Write(kRequest, "S000002 needs a usage line.");
  project_.UseTestProviders(true);
  EXPECT_TRUE(SyncStubDossiers());
  EXPECT_EQ(RegistryRow(1).LifecycleState, "Frozen");
  EXPECT_FALSE(project_.Exists(kApplied));
  EXPECT_EQ(ReadTextFile(StubDossierPath("S000002", "ParseArgs")).find("reopened by board rework"), std::string::npos);

  project_.UseTestProviders(false);
  EXPECT_TRUE(SyncStubDossiers());
  EXPECT_EQ(RegistryRow(1).LifecycleState, "Frontier");
  const std::string dossier = ReadTextFile(StubDossierPath("S000002", "ParseArgs"));
  EXPECT_NE(dossier.find("- This stub was reopened by board rework and needs a fresh pass."), std::string::npos);
  EXPECT_NE(dossier.find("- Blocked reason: Board rework: S000002 needs a usage line."), std::string::npos);
  EXPECT_NE(dossier.find("- Parent: S000001"), std::string::npos);
  EXPECT_NE(ReadTextFile(StubDossierPath("S000001", "Main")).find("- Parent: (root)"), std::string::npos);
}

TEST_F(BoardStubReworkTest, TheRewrittenRegistryStartsWithTheBuiltInHeader) {
  const std::string registry = project_.Read(kRegistry);
  // Swaps only the header: the text after the first CRLF, two characters long, is kept, so the
  // data rows remain readable.
  project_.Write(kRegistry, "StubID,Old,Header\r\n" + registry.substr(registry.find("\r\n") + 2));
  project_.Write(kRequest, "ParseArgs needs a usage line.");
  ASSERT_TRUE(ApplyBoardStubRework(message_));
  const std::string text = project_.Read(kRegistry);
  EXPECT_EQ(text.substr(0, text.find("\r\n")), StubRegistryHeader());
}

TEST_F(BoardStubReworkTest, WhichRowsARequestReworksAndIntoWhichRound) {
  struct Case {
    const char* request;
    bool frontierRound4;
    const char* states;  // lifecycle of S000002 to S000004 afterwards
    // Round the reopened stub must be assigned; 0 means that nothing is reopened and the call
    // returns false.
    int32_t round;
  };
  // Naming only the root reopens nothing and does not fall back to all stubs. "parser" contains
  // the name Parse, so S000002 reopens in round 6 + 1 = 7. In the last case an open frontier stub
  // in round 4 exists, so LoadConfig joins round 4 even though S000002 is already at round 6.
  const Case cases[] = {
      {"Only the root S000001 is wrong.", false, "FrozenFrozenBlocked", 0},
      {"The parser of the arguments is vague.", false, "FrontierFrozenBlocked", 7},  // a name inside a longer word
      {"- LoadConfig reads the wrong file", true, "FrozenFrozenFrontier", 4},
  };
  for (const Case& c : cases) {
    std::vector<StubRegistryRow> rows = {Row("S000001", "Main", "Frozen", 1), Row("S000002", "Parse", "Frozen", 6),
                                         Row("S000003", "WriteReport", "Frozen", 2),
                                         Row("S000004", "LoadConfig", "Blocked", 2)};
    if (c.frontierRound4) rows.push_back(Row("S000005", "Open", "Frontier", 4));
    project_.Write(kRegistry, BuildStubRegistryText(rows));
    // Clears the remembered request so that each case starts as if none had been applied.
    project_.Write(kApplied, "");
    project_.Write(kRequest, c.request);
    message_.clear();
    EXPECT_EQ(ApplyBoardStubRework(message_), c.round > 0) << c.request;
    if (c.round == 0) {
      EXPECT_EQ(message_, "Board rework candidate did not match any stub rows.");
    }
    std::string states;
    // Covers S000002 to S000004 only; the extra frontier stub S000005 is there to supply the open
    // round.
    for (size_t i = 1; i < 4; ++i) {
      states += RegistryRow(i).LifecycleState;
      if (RegistryRow(i).LifecycleState == "Frontier") {
        EXPECT_EQ(RegistryRow(i).RoundAssigned, c.round) << c.request;
      }
    }
    EXPECT_EQ(states, c.states) << c.request;
  }
}

TEST(ReworkReasonLine, FirstPlainLine) {
  const std::string longLine(200, 'x');
  // Repeated bullets are all removed, and a request without a plain line gets the standard
  // sentence. A line of 200 characters is cut to 177 plus three dots, 180 in total.
  const std::pair<std::string, std::string> cases[] = {
      {"# Heading\r\n\r\n- - First point\r\nSecond", "First point"},
      {"", "Board requested structural rework."},
      {"# Only a heading", "Board requested structural rework."},
      {longLine, std::string(177, 'x') + "..."},
  };
  for (const auto& [request, reason] : cases) EXPECT_EQ(ReworkReasonLine(request), reason) << request;
  // Ends are trimmed, each run of line breaks, tabs or spaces becomes one space, and letters go to
  // upper case.
  EXPECT_EQ(NormalizeReworkText(" a\r\nb\tc "), "A B C");
}

}  // namespace
}  // namespace velmaris
