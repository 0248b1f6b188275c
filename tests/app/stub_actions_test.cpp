/*
 * Runs the stub and graph actions, and the UI test of the stub page, against prepared registries,
 * and checks the exit code, the message and what happened to the rows. RoundProject supplies
 * scripted provider answers and records the prompts, ReadinessProject supplies completed stubs
 * with source, and StageProject a bare workspace. The codes separate the outcomes: 7 means nothing
 * to do, 4 that the work failed, 3 a refusal or a reached limit, 5 a stop by the board and 2 a
 * missing argument. Settings and the force dialog's seams are shared by the process, so tests that
 * change them put them back.
 */
#include "app/stub_actions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/action_test_support.h"
#include "app/stage_status.h"
#include "definition/board_routing.h"
#include "definition/boards_library.h"
#include "definition/experts_library.h"
#include "foundation/app_settings.h"
#include "foundation/checkpoints.h"
#include "foundation/cli_run_records.h"
#include "foundation/internal_log.h"
#include "foundation/project_state.h"
#include "readiness/readiness_fixture.h"
#include "rounds/force_dialog_records.h"
#include "rounds/round_fixture.h"
#include "stubs/structural_gates.h"
#include "stubs/stub_dossiers.h"
#include "stubs/stub_procedure_names.h"
#include "support/registry_lock_holder.h"
#include "support/stub_rows.h"

namespace velmaris {
namespace {

bool Has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The search resumes one character after each hit, so overlapping hits count too: "aa" occurs
// twice in "aaa".
int Occurrences(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Runs an action that needs a stub ID by calling CliRunAction directly. The key is split at its
// first colon, so "stubs:force-one" becomes "stubs" and "force-one"; a key without a colon would
// be passed whole as both parts.
ActionOutcome DispatchWithStub(const std::string& key, const std::string& stubId) {
  const std::size_t colon = key.find(':');
  ActionOutcome outcome;
  outcome.code = CliRunAction(key.substr(0, colon), key.substr(colon + 1), "", "", "", "", "", "", stubId,
                              outcome.details, outcome.message);
  return outcome;
}

// A decision for a stub that stays whole: the role is Leaf, no split is wanted and the list of
// children is empty, so the three sections agree.
constexpr const char* kLeafDecision =
    "===NODE_ROLE===\r\nLeaf\r\n===NEEDS_SPLIT===\r\nNo\r\n===PURPOSE===\r\nDecided purpose\r\n===INTERFACE===\r\n"
    "Decided interface\r\n===CHILDREN===\r\n";
// The contract for such a leaf. The last section is left empty, so the leaf asks nothing of the
// stubs above it.
constexpr const char* kLeafContract =
    "===PURPOSE===\r\nLeaf purpose\r\n===INTERFACE===\r\nSUB Leaf()\r\n===DEPENDENCIES===\r\nnone\r\n"
    "===CALLERS===\r\nMain\r\n===SPLITNOTES===\r\nsmall\r\n===GUIDANCE===\r\nadd\r\n===UPSTREAM_TODOS===\r\n";

/// The force dialog's waits between attempts are skipped while it lives.
struct NoForceWaits {
  // Replaces only the sleep between attempts; the attempts themselves still run. The destructor
  // resets the seams, so the next test gets the normal waits back.
  NoForceWaits() { ForceExchangeSeams().sleep = [](int) {}; }
  ~NoForceWaits() { ResetForceExchangeSeams(); }
};

// Queues one answer for each of the four requests: decision, split review, leaf contract and
// detail review. The keys carry an empty stub ID, and the run-all test below gets both S000002 and
// S000003 through its rounds with these same entries.
void AnswerEveryStubAsLeaf(RoundProject& project) {
  project.answers[{RoundAsk::Decision, ""}] = {kLeafDecision};
  project.answers[{RoundAsk::SplitReview, ""}] = {Pass()};
  project.answers[{RoundAsk::LeafContract, ""}] = {kLeafContract};
  project.answers[{RoundAsk::DetailReview, ""}] = {Pass()};
}

// The only row is Frozen, so no stub is open for a round. The empty prompt list shows that the
// action noticed this before asking the provider.
TEST(StubActions, RunRoundWithoutFrontierIsNothingToDoAndAsksNoProvider) {
  RoundProject project;
  project.WriteRegistry({RoundStub("S000001", "Main", "Frozen", 1)});
  const ActionOutcome outcome = DispatchAction("stubs:run-round");
  EXPECT_EQ(outcome.code, 7);
  EXPECT_EQ(outcome.message, "No frontier round is currently open.");
  EXPECT_TRUE(project.prompts.empty());
}

// Three open stubs are assigned to rounds 1, 2 and 3 while the limit is 2. Rounds 1 and 2 run and
// leave one step report each, then the action stops with code 3, and S000004 still waits in round
// 3.
TEST(StubActions, RunAllStopsAtTheRoundLimitWithOneStepReportPerRound) {
  RoundProject project;
  project.WriteRegistry({RoundStub("S000001", "Main", "Frozen", 1), RoundStub("S000002", "First", "Frontier", 1),
                         RoundStub("S000003", "Second", "Frontier", 2), RoundStub("S000004", "Third", "Frontier", 3)});
  AnswerEveryStubAsLeaf(project);
  CurrentSettings().MaxStubRounds = 2;
  project.StartRun();
  const ActionOutcome outcome = DispatchAction("stubs:run-all");
  // The settings are shared with the other tests, so the limit is put back right after the
  // dispatch, before any check.
  CurrentSettings().MaxStubRounds = 0;
  EXPECT_EQ(outcome.code, 3);
  EXPECT_EQ(outcome.message, "Max stub rounds reached.");
  EXPECT_TRUE(Has(outcome.details, "- Current round: 2\r\n")) << outcome.details;
  EXPECT_EQ(CountStepReports("round_run"), 2);
  const auto rows = project.Rows();
  EXPECT_EQ(rows[3].LifecycleState, "Frontier");  // the third round was not started
  EXPECT_EQ(rows[3].RoundAssigned, 3);
}

// The recovery needs two things at once: a round that fails, here the one for S000002 because no
// answers are queued, and a stub that is already Blocked, here S000003.
TEST(StubActions, RunAllTriesOneRecoveryWhenARoundFailsWithBlockedStubs) {
  RoundProject project;
  NoForceWaits noWaits;
  StubRegistryRow stuck = RoundStub("S000003", "Stuck", "Blocked", 1);
  project.WriteRegistry({RoundStub("S000001", "Main", "Frozen", 1), RoundStub("S000002", "Open", "Frontier", 1),
                         stuck});
  // No answers: the round fails and the force pass of the recovery fails as well.
  const ActionOutcome outcome = DispatchAction("stubs:run-all");
  EXPECT_EQ(outcome.code, 4);
  // Exactly one log entry proves that a failed recovery is not tried again, which could otherwise
  // repeat without end.
  EXPECT_EQ(Occurrences(ReadTextFile(AppLogPath()), "stubs:run-all auto-recovery | reopening blocked stubs"), 1);
  // The message is checked in two pieces, so the number of stubs between them is not fixed by this
  // test.
  EXPECT_TRUE(Has(outcome.message, "Auto-recovery could not clear blocked stubs; ")) << outcome.message;
  EXPECT_TRUE(Has(outcome.message, " remain blocked.")) << outcome.message;
}

TEST(StubActions, ForceActionsRefuseBeforeAnyRound) {
  RoundProject project;
  project.WriteRegistry({RoundStub("S000001", "Main", "Frozen", 1), RoundStub("S000002", "Open", "Frontier", 1)});
  // The graph file holds nothing but a header line. That is enough to put the project on the
  // ProgramGraph route, where forcing all levels at once is forbidden.
  project.Write("31_ProgramGraph/31_00_Program_Graph.csv", "NodeID\r\n");
  ActionOutcome outcome = DispatchAction("stubs:force-all");
  EXPECT_EQ(outcome.code, 3);
  EXPECT_EQ(outcome.message,
            "ProgramGraph route forbids stubs:force-all. Use stubs:force-round, graph:verify-level, and repeat one "
            "level at a time.");
  EXPECT_TRUE(Has(outcome.details, "- StubForceApproved: no")) << outcome.details;

  // An ID of spaces only is treated like a missing one, so both values end with code 2.
  for (const char* blank : {"", "   "}) {
    outcome = DispatchWithStub("stubs:force-one", blank);
    EXPECT_EQ(outcome.code, 2);
    EXPECT_EQ(outcome.message, "--stub-id is required for stubs:force-one.");
  }
  // Covers all three refusals above: none of them reached the provider.
  EXPECT_TRUE(project.prompts.empty());
}

TEST(StubActions, ForceRoundFailureKeepsTheEnginesMessage) {
  RoundProject project;
  NoForceWaits noWaits;
  project.WriteRegistry({RoundStub("S000001", "Main", "Frozen", 1), RoundStub("S000002", "Open", "Frontier", 1)});
  // The force engine fails without provider answers; the action passes its sentence on with exit code 4.
  const ActionOutcome outcome = DispatchAction("stubs:force-round");
  EXPECT_EQ(outcome.code, 4);
  EXPECT_EQ(outcome.message,
            "Dialogic force round made no usable progress. First cause: S000002 Open: Empty provider output. provider "
            "said nothing");
}

// Code 0 does not mean approved here. The action found a placeholder, moved the stub from Frozen
// back to Frontier and left the approval flag at 0, so a caller has to read the flag to learn
// whether approval was given.
TEST(StubActions, ForceApproveReopensPlaceholderStubsWithoutApproving) {
  RoundProject project;
  StubRegistryRow placeholder = RoundStub("S000002", "Later", "Frozen", 2);
  // This text marks an interface that was never written out, which is why the Frozen row cannot
  // count as finished.
  placeholder.InterfaceSummary = "FINAL INTERFACE TO BE COMPLETED DURING FRONTIER PROCESSING";
  project.WriteRegistry({RoundStub("S000001", "Main", "Frozen", 1), placeholder});
  const ActionOutcome outcome = DispatchAction("stubs:force-approve");
  EXPECT_EQ(outcome.code, 0);
  EXPECT_EQ(CurrentProject().StubForceApproved, 0);
  EXPECT_EQ(project.Rows()[1].LifecycleState, "Frontier");
  EXPECT_TRUE(Has(outcome.details, "- StubForceApproved: ")) << outcome.details;
  EXPECT_TRUE(Has(outcome.details, "- Total stubs: 2")) << outcome.details;
}

// Both approvals are first tried on a project without stubs, where each names its own gate, and
// again once registry, dossiers and a root source file are there. Each grant has to leave its
// flag, its checkpoint and its line in the workflow log.
TEST(StubActions, ApprovalsSetTheirFlagTakeACheckpointAndLogTheGrant) {
  StageProject project;
  std::string message;
  EXPECT_FALSE(ApproveStubStructure(message));
  EXPECT_EQ(message.rfind("Structural gate not yet satisfied. ", 0), 0u) << message;
  EXPECT_FALSE(ForceApproveStubStructure(message));
  EXPECT_EQ(message.rfind("Force gate not yet satisfied. ", 0), 0u) << message;
  // The sum is 0 only if neither refused approval has set its flag; the product further down is 1
  // only if both flags are set.
  EXPECT_EQ(CurrentProject().StubStructureApproved + CurrentProject().StubForceApproved, 0);

  const std::vector<StubRegistryRow> rows = {FinishedStubRow("S000001", "Coordinator"), FinishedStubRow("S000002")};
  project.Write("31_StubRegistry/31_00_Stub_Registry.csv", BuildStubRegistryText(rows));
  for (const StubRegistryRow& row : rows) ASSERT_TRUE(WriteStubDossier(row, StubDossierNotes{}));
  project.Write("40_Source/00_PBMAIN.bas", "' root\r\n");
  ASSERT_TRUE(ApproveStubStructure(message)) << message;
  EXPECT_EQ(message, "Stub structure approved. Generated coding may begin later.");
  ASSERT_TRUE(ForceApproveStubStructure(message)) << message;
  EXPECT_EQ(message, "Stub structure force-approved. Generated coding may begin later.");
  EXPECT_EQ(CurrentProject().StubStructureApproved * CurrentProject().StubForceApproved, 1);
  const std::string checkpoints = ListCheckpoints(project.Workspace());
  EXPECT_TRUE(Has(checkpoints, "StubStructureApproved")) << checkpoints;
  EXPECT_TRUE(Has(checkpoints, "StubForceApproved")) << checkpoints;
  const std::string workflowLog = project.Read("90_Logs/workflow.log");
  EXPECT_TRUE(Has(workflowLog, "Stub structure approval granted."));
  EXPECT_TRUE(Has(workflowLog, "Stub structure force approval granted."));
}

// On an empty project most buttons have nothing to work on and are reported as skipped. A skip
// counts neither as passed nor as failed, so opening the dossiers folder is the single pass in "1
// passed, 0 failed".
TEST(StubActions, UiTestOfTheStubPageAlwaysEndsWithZero) {
  StageProject project;
  const ActionOutcome outcome = DispatchAction("ui-test:stubs:all");
  EXPECT_EQ(outcome.code, 0);
  EXPECT_EQ(outcome.message, "UI test completed: 1 passed, 0 failed.");
  EXPECT_EQ(outcome.details.rfind("=== UI Test: Stub System All Buttons ===\r\n[SKIP] Create First Stubs: ", 0), 0u)
      << outcome.details;
  EXPECT_TRUE(Has(outcome.details, "[SKIP] Approve Stub Structure: "));
  EXPECT_TRUE(Has(outcome.details, "[DONE] Open Dossiers (folder: " + project.Workspace() + "/32_StubDossiers)\r\n"));
  EXPECT_TRUE(Has(outcome.details, "\r\n\r\nResults: 1 passed, 0 failed.\r\n")) << outcome.details;
}

// Judges completed stubs by the source they really have. A body with only EXIT SUB is hollow and
// sends its stub back to NotStarted, while the root, which calls its child and sets a variable,
// stays Completed in every case.
TEST(StubActions, ReopenHollowReopensCompletedStubsWithoutARealBody) {
  ReadinessProject project;
  // Makes S000002 a child of the root, matching the CALL VL_S000002 in the root's body below.
  project.Rows()[0].ChildIDs = "S000002";
  project.WriteRows();
  const std::string root = "SUB " + StubProcedureName("S000001", "MAIN_Demo") +
                           "()\r\n  CALL VL_S000002\r\n  done = 1\r\nEND SUB\r\n";
  struct Case {
    const char* name;
    std::string leafBody;
    int code;
    const char* message;
    const char* leafState;  // completion state of S000002 afterwards
  };
  // The order of the cases matters because they share one registry. The second reopens S000002,
  // and the third finds the same hollow body but a stub that is no longer Completed, so nothing is
  // left to do and the code is 7.
  const Case cases[] = {
      {"sound body", "  x = 1\r\n  y = 2", 7, "No completed stubs needed source-body recovery.", "Completed"},
      {"hollow body", "  EXIT SUB", 0,
       "Reopened 1 completed stubs without a current independent quality receipt or real source body.", "NotStarted"},
      {"already reopened", "  EXIT SUB", 7, "No completed stubs needed source-body recovery.", "NotStarted"},
  };
  for (const Case& c : cases) {
    // The whole source file is replaced for each case: the root's body stays the same and only the
    // leaf's lines change.
    project.Write("40_Source/20_Core.inc", root + "SUB VL_S000002()\r\n" + c.leafBody + "\r\nEND SUB");
    const ActionOutcome outcome = DispatchAction("stubs:reopen-hollow");
    EXPECT_EQ(outcome.code, c.code) << c.name;
    EXPECT_EQ(outcome.message, c.message) << c.name;
    EXPECT_EQ(outcome.details, RoundStatusSummary()) << c.name;
    // The data rows do not include the header, so index 1 is S000002 and index 0 the root.
    EXPECT_EQ(StubRegistryField(ReadStubRegistryDataRows()[1], kCompletionStateColumn), c.leafState) << c.name;
    EXPECT_EQ(StubRegistryField(ReadStubRegistryDataRows()[0], kCompletionStateColumn), "Completed") << c.name;
  }
}

// Separates two reasons for not looking: a registry that is locked gives code 3, since trying
// later may help, and a registry that does not exist gives code 7, since there is nothing to
// reopen.
TEST(StubActions, ReopenHollowSaysWhyItCouldNotLookAtTheRegistry) {
  ReadinessProject project;
  const std::string registry = project.Read(kRegistry);
  ActionOutcome outcome;
  {
    // Another process holds the registry lock past the (shortened) wait.
    const ScopedLockWait wait(std::chrono::milliseconds(60));
    // The lock has to be held by another process for the action to run into it. It lives only
    // inside this block, so the second half of the test runs without it.
    const OtherProcessLock other(StubRegistryLockPath());
    ASSERT_TRUE(other.locked());
    outcome = DispatchAction("stubs:reopen-hollow");
  }
  EXPECT_EQ(outcome.code, 3);
  EXPECT_EQ(outcome.message, "Stub registry is in use by another Velmaris process.");
  // The whole text is compared with the copy taken at the start, so an action that could not get
  // the lock has changed nothing.
  EXPECT_EQ(project.Read(kRegistry), registry);

  ASSERT_TRUE(DeleteFileIfAny(JoinPath(project.Workspace(), kRegistry)));
  outcome = DispatchAction("stubs:reopen-hollow");
  EXPECT_EQ(outcome.code, 7);
  EXPECT_EQ(outcome.message, "No stub registry exists yet.");
  EXPECT_EQ(outcome.details, RoundStatusSummary());
}

// Sends the same action three times, and each call gets one step further: stopped by the missing
// board, stopped after the board's approval, and stopped by the structure that is not approved.
// None of them may create a stub row.
TEST(StubActions, GraphInitBeforeTheDefinitionBoardApprovedRunsTheBoardAndMakesNoBatch) {
  StageProject project;
  ASSERT_TRUE(EnsureBuiltInExperts());
  ASSERT_TRUE(EnsureBuiltInBoards());
  WriteWordCounterStructure(project);
  // The flag is set directly, without going through an approval. It does not spare the stage its
  // board, as the first call shows.
  CurrentProject().DescriptionApproved = 1;

  // No board is routed to the stage: the review blocks.
  ActionOutcome outcome = DispatchAction("graph:init");
  EXPECT_EQ(outcome.code, 5);
  // The stop names the stage windows' Board lists.
  EXPECT_EQ(outcome.message.rfind("No board selected. In the GUI: open the stage's window from the dashboard", 0), 0u)
      << outcome.message;
  EXPECT_EQ(outcome.details, StubApprovalStatusLines());

  // The board approves, yet this call stops without a batch.
  std::string message;
  // Routes default boards to the stages, which removes the reason for the first stop.
  ASSERT_TRUE(ApplyTaskBoardDefaults("SCRATCH", message)) << message;
  outcome = DispatchAction("graph:init");
  EXPECT_EQ(outcome.code, 3);
  EXPECT_EQ(outcome.message, "Approved definition is required before graph initialization.");
  EXPECT_EQ(CountStubRegistryRows(), 0);
  // The board's approval is kept after the call has ended with code 3, and this is what lets the
  // next call go past the review.
  EXPECT_TRUE(IsStageBoardApproved("Definition"));

  // The next call passes the board and reaches the stub batch, which needs the approved structure (exit code 4).
  outcome = DispatchAction("graph:init");
  EXPECT_EQ(outcome.code, 4);
  EXPECT_EQ(outcome.message, "Approve the structure first.");
  EXPECT_EQ(CountStubRegistryRows(), 0);
}

// Both status actions succeed on a project without any stubs; an empty registry is a state to
// report, not an error.
TEST(StubActions, StatusActions) {
  StageProject project;
  ActionOutcome outcome = DispatchAction("stubs:status");
  EXPECT_EQ(outcome.code, 0);
  EXPECT_EQ(outcome.message, "Stub status loaded.");
  EXPECT_EQ(outcome.details, RoundStatusSummary());
  outcome = DispatchAction("graph:status");
  EXPECT_EQ(outcome.code, 0);
  EXPECT_EQ(outcome.message, "Program graph status loaded.");
  EXPECT_TRUE(Has(outcome.details, "- StubStructureApproved: no\r\n- StubForceApproved: no"));
}

}  // namespace
}  // namespace velmaris

