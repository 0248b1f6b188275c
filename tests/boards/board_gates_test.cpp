/*
 * Checks the rules that decide whether a stage's board review counts. One part judges the make-up
 * of a board, the gates then combine that judgement with the routed board and the recorded verdict
 * of each stage, and the override closes a pending escalation. The fixture writes board
 * definitions, routing and runtime records directly, so no review is run here. Order matters
 * inside a test, since later steps build on the records left by earlier ones.
 */
#include "boards/board_gates.h"
#include "readiness/requirement_evidence.h"

#include <gtest/gtest.h>

#include <string>

#include "definition/board_routing.h"
#include "definition/boards_library.h"
#include "definition/experts_library.h"
#include "foundation/app_settings.h"
#include "foundation/text_helpers.h"
#include "support/stage_project.h"

namespace velmaris {
namespace {

constexpr const char* kScratch = "TASK_SCRATCH_BOARD";

/// An open project with the built-in boards, the Scratch board routed to every stage and reliability mode on.
class BoardGatesTest : public ::testing::Test {
 protected:
  BoardGatesTest() {
    EnsureBuiltInExperts();
    EnsureBuiltInBoards();
    WriteStageBoardRouting(kScratch, kScratch, kScratch, kScratch);
  }
  // The id doubles as the board's name, and the section is replaced, so a test can reuse an id:
  // the rule table below redefines CASE on every pass.
  void AddBoard(const std::string& id, const std::string& members) {
    ReplaceLibrarySection(BoardsLibraryPath(), BoardSectionName(id), BoardSectionText(id, id, members, true));
  }
  // Writes the whole record: retry count 0, the Scratch board and no review folder, whatever the
  // stage had before.
  void SetVerdict(const std::string& stage, const std::string& verdict, bool pending = false) {
    WriteBoardRuntimeState(stage, 0, pending, kScratch, "run", verdict, "status", "");
  }
  void ApproveAll() {
    for (const char* stage : {"DEFINITION", "STRUCTURE", "STUBS", "TODOS"}) SetVerdict(stage, "Approve");
  }

  StageProject project_;
  std::string message_;
};

TEST_F(BoardGatesTest, ReliabilityRuleForOneBoard) {
  // Names are counted once each and blanks not at all, so ARCHITECT;ARCHITECT;QA_REVIEWER is two
  // reviewers. The count is judged before the roles. The adversarial role is met by
  // ADVERSARIAL_REVIEWER or SECURITY_REVIEWER, but not by PERFORMANCE_REVIEWER.
  const std::pair<const char*, const char*> cases[] = {
      {"ARCHITECT;ARCHITECT;QA_REVIEWER", "Reliability board requires at least three distinct reviewers."},
      {"ARCHITECT; ;QA_REVIEWER", "Reliability board requires at least three distinct reviewers."},
      {"ARCHITECT;QA_REVIEWER;ADVERSARIAL_REVIEWER", ""},
      {"architect;qa_reviewer;security_reviewer", ""},
      {"ARCHITECT;QA_REVIEWER;PERFORMANCE_REVIEWER", "Reliability board is missing the adversarial reviewer."},
      {"IMPLEMENTATION_ENGINEER;QA_REVIEWER;SECURITY_REVIEWER", "Reliability board is missing the architecture reviewer."},
      {"ARCHITECT;IMPLEMENTATION_ENGINEER;SECURITY_REVIEWER", "Reliability board is missing the coverage reviewer."},
  };
  for (const auto& [members, expected] : cases) {
    AddBoard("CASE", members);
    EXPECT_EQ(ValidateReliabilityBoard("CASE", message_), std::string(expected).empty()) << members;
    EXPECT_EQ(message_, expected) << members;
  }
  for (const std::string& id : SplitLines(ListBoardIds())) {
    if (id.rfind("TASK_", 0) != 0) continue;
    EXPECT_TRUE(ValidateReliabilityBoard(id, message_)) << id << ": " << message_;
  }
}

TEST_F(BoardGatesTest, BothGatesReportTheFirstFailingStage) {
  CurrentSettings().ReliabilityEnabled = 0;
  EXPECT_FALSE(CheckReliabilityStubGates(message_));
  EXPECT_EQ(message_, "Reliability mode is disabled.");
  EXPECT_FALSE(CheckReliabilityGates(message_));
  EXPECT_EQ(message_, "Reliability mode is disabled.");
  CurrentSettings().ReliabilityEnabled = 1;

  ApproveAll();
  EXPECT_TRUE(CheckReliabilityStubGates(message_));
  EXPECT_EQ(message_, "");
  EXPECT_TRUE(CheckReliabilityGates(message_));

  SetVerdict("TODOS", "Reject");
  EXPECT_TRUE(CheckReliabilityStubGates(message_));
  EXPECT_FALSE(CheckReliabilityGates(message_));
  EXPECT_EQ(message_, "Todos stage has no approving board verdict.");

  SetVerdict("DEFINITION", "OverrideApproved");
  EXPECT_FALSE(CheckReliabilityStubGates(message_));
  EXPECT_EQ(message_, "Definition stage has no approving board verdict.");
  EXPECT_FALSE(CheckReliabilityGates(message_));
  EXPECT_EQ(message_, "Definition stage has no approving board verdict.");

  SetVerdict("DEFINITION", "approvewithnotes");
  AddBoard("WEAK", "ARCHITECT;QA_REVIEWER;PERFORMANCE_REVIEWER");
  // Stubs still has its Approve verdict; the gate fails on the make-up of the board now routed to
  // it.
  WriteStageBoardRouting(kScratch, kScratch, "WEAK", kScratch);
  EXPECT_FALSE(CheckReliabilityStubGates(message_));
  EXPECT_EQ(message_, "Stubs stage: Reliability board is missing the adversarial reviewer.");
  WriteStageBoardRouting(kScratch, "", kScratch, kScratch);
  EXPECT_FALSE(CheckReliabilityGates(message_));
  EXPECT_EQ(message_, "Structure stage has no enabled board.");
}

TEST_F(BoardGatesTest, AMiniBasicTargetNeedsOnlyDefinitionAndStructure) {
  project_.Write("10_Definition/12_Approved_Description.txt", "A MiniBasic single-file interpreter.");
  SetVerdict("DEFINITION", "Approve");
  SetVerdict("STRUCTURE", "Approve");
  WriteStageBoardRouting(kScratch, kScratch, "", "");
  EXPECT_TRUE(CheckReliabilityGates(message_)) << message_;
  EXPECT_TRUE(CheckReliabilityStubGates(message_)) << message_;
}

TEST_F(BoardGatesTest, OverrideOfAPendingEscalation) {
  EXPECT_FALSE(ApproveBoardOverride("Definition", message_));
  EXPECT_EQ(message_, "No pending board escalation exists for this stage.");

  // A refused admission: Blocked, no run folder.
  WriteBoardRuntimeState("DEFINITION", 0, true, "", "", "Blocked", "No board selected", "");
  EXPECT_FALSE(ApproveBoardOverride("definition", message_));
  EXPECT_EQ(message_, "Board override denied while reliability mode is enabled.");
  BoardRuntimeRecord state;
  ReadBoardRuntimeState("Definition", state);
  EXPECT_TRUE(state.PendingEscalation);
  EXPECT_EQ(state.LastVerdict, "Blocked");
  // The denial replaces the status only: the escalation stays pending and the verdict stays
  // Blocked.
  EXPECT_EQ(state.LastStatus, message_);

  CurrentSettings().ReliabilityEnabled = 0;
  // Retry count 2 is written to show that approving the override keeps it.
  WriteBoardRuntimeState("DEFINITION", 2, true, kScratch, "tok", "Reject", "Board rejected result.", "");
  EXPECT_TRUE(ApproveBoardOverride("Definition", message_));
  EXPECT_EQ(message_, "Board override approved by user.");
  ReadBoardRuntimeState("Definition", state);
  EXPECT_FALSE(state.PendingEscalation);
  EXPECT_EQ(state.LastVerdict, "OverrideApproved");
  EXPECT_EQ(state.RetryCount, 2);
  EXPECT_FALSE(IsStageBoardApproved("Definition"));
  const std::string log = project_.Read("90_Logs/board.log");
  // Board and run are blank because the refused admission recorded none.
  EXPECT_NE(log.find("Board override denied | stage=Definition | board= | run=\r\n"), std::string::npos);
  EXPECT_NE(log.find("Board override approved | stage=Definition | board=TASK_SCRATCH_BOARD | run=tok\r\n"),
            std::string::npos);

  EXPECT_FALSE(OpenLatestBoardReview("Definition", message_));
  EXPECT_EQ(message_, "No board review artifacts are available yet.");
  // A run folder without the aggregate of the recorded attempt is named instead.
  const std::string folder = project_.Workspace() + "/90_Logs/BoardReviews/Definition/tok";
  project_.Write("90_Logs/BoardReviews/Definition/tok/attempt_00_input.md", "package");
  // Retry count 2 points at the aggregate of attempt 02, but the folder holds only an input of
  // attempt 00, so the folder itself is the answer.
  WriteBoardRuntimeState("DEFINITION", 2, false, kScratch, "tok", "Failed", "x", folder);
  EXPECT_TRUE(OpenLatestBoardReview("Definition", message_));
  EXPECT_EQ(message_, "Latest board review folder: " + folder + ".");
}

}  // namespace
}  // namespace velmaris
