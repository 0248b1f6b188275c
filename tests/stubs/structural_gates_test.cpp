/*
 * Builds small stub registries on disk and checks what the two structural gates say about them:
 * the stub structure gate and the more lenient force approval gate. Both return a verdict and put
 * the first failure into the reason, or clear it on success. Rows are judged in file order, then
 * owner files and root source files. The last tests cover the callers of the gates, which are
 * structural approval and the withdrawal of stale approvals on loading, and the round summary
 * counted from the same registry.
 */
#include "stubs/structural_gates.h"

#include <gtest/gtest.h>

#include "foundation/project_services.h"
#include "foundation/project_state.h"
#include "stubs/stub_dossiers.h"
#include "stubs/stub_registry.h"
#include "support/stage_project.h"
#include "support/stub_rows.h"

namespace velmaris {
namespace {

constexpr const char* kRegistry = "31_StubRegistry/31_00_Stub_Registry.csv";

// Starts from a row that passes both gates, so a test has to spoil just the one property it is
// about.
StubRegistryRow Finished(std::string id, std::string role = "Leaf") {
  return FinishedStubRow(std::move(id), std::move(role));
}

// A BASIC-family project whose registry holds the rows, with their dossiers and the root source file.
void WriteProject(const StageProject& project, const std::vector<StubRegistryRow>& rows) {
  project.Write(kRegistry, BuildStubRegistryText(rows));
  for (const StubRegistryRow& row : rows) ASSERT_TRUE(WriteStubDossier(row, StubDossierNotes{}));
  project.Write("40_Source/00_PBMAIN.bas", "' root\r\n");
}

TEST(StructuralGates, FinishedRegistryPassesBoth) {
  StageProject project;
  WriteProject(project, {Finished("S000001", "Coordinator"), Finished("S000002")});
  // Starts out non-empty to prove that a passing gate clears the reason instead of leaving the old
  // text.
  std::string reason = "stale";
  EXPECT_TRUE(StubStructureGate(reason));
  EXPECT_EQ(reason, "");
  EXPECT_TRUE(CheckForceApprovalReadiness(reason));
  EXPECT_TRUE(StructuralApprovalPasses(reason));
}

TEST(StructuralGates, FirstFailingRowAndCheckIsReported) {
  // One row edit with the outcome expected from both gates; an empty reason means that the gate
  // must pass.
  struct Case {
    const char* title;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*edit)(StubRegistryRow&);
    const char* structureReason;  // of the stub structure gate
    const char* forceReason;      // empty: the force gate passes
  };
  // The gates part ways in one case only, the oversized leaf: 5000 is above the threshold of 1000,
  // which stops the structure gate but not the force gate. A size of exactly 1000 passes both.
  const Case cases[] = {
      {"frontier", [](StubRegistryRow& r) { r.LifecycleState = "Frontier"; }, "S000002 is still Frontier.",
       "S000002 is still Frontier."},
      {"lower-case frozen", [](StubRegistryRow& r) { r.LifecycleState = "frozen"; }, "", ""},
      {"incomplete", [](StubRegistryRow& r) { r.CompletenessState = "Incomplete"; },
       "S000002 completeness is Incomplete.", "S000002 completeness is Incomplete."},
      {"qa", [](StubRegistryRow& r) { r.QaState = "Pending"; }, "S000002 QA state is Pending.",
       "S000002 QA state is Pending."},
      {"not ready", [](StubRegistryRow& r) { r.ImplementationReady = "No"; }, "S000002 is not implementation-ready.",
       "S000002 is not implementation-ready."},
      {"placeholder",
       [](StubRegistryRow& r) { r.InterfaceSummary = "final interface to be completed during frontier processing"; },
       "S000002 still has a placeholder frontier interface.", "S000002 still has a placeholder frontier interface."},
      {"oversized leaf", [](StubRegistryRow& r) { r.EstimatedSize = 5000; },
       "S000002 still exceeds the active split threshold.", ""},
      {"oversized max-refined leaf",
       [](StubRegistryRow& r) {
         r.EstimatedSize = 5000;
         // MaxRefined exempts a leaf from the size limit, so the same 5000 now passes.
         r.QaState = "MaxRefined";
       },
       "", ""},
      {"oversized coordinator",
       [](StubRegistryRow& r) {
         r.EstimatedSize = 5000;
         // The size limit is not applied to a coordinator, so the role alone turns the failure
         // into a pass.
         r.NodeRole = "Coordinator";
       },
       "", ""},
      {"size at the threshold", [](StubRegistryRow& r) { r.EstimatedSize = 1000; }, "", ""},
      {"blocked", [](StubRegistryRow& r) { r.BlockedReason = "Waiting for the parent"; },
       "S000002 is blocked: Waiting for the parent", "S000002 is blocked: Waiting for the parent"},
  };
  for (const Case& c : cases) {
    StageProject project;
    // Fixes the limit the sizes in the table are measured against; without it the oversized cases
    // would depend on the default.
    CurrentProject().SplitThresholdOverride = 1000;
    StubRegistryRow second = Finished("S000002");
    c.edit(second);
    WriteProject(project, {Finished("S000001", "Coordinator"), second});
    std::string reason;
    // Testing the first character for zero asks whether the expected reason is empty, so verdict
    // and text are both checked from one table entry.
    EXPECT_EQ(StubStructureGate(reason), *c.structureReason == 0) << c.title;
    EXPECT_EQ(reason, c.structureReason) << c.title;
    EXPECT_EQ(CheckForceApprovalReadiness(reason), *c.forceReason == 0) << c.title;
    EXPECT_EQ(reason, c.forceReason) << c.title;
  }
}

TEST(StructuralGates, RegistryAndFileChecks) {
  StageProject project;
  std::string reason;
  // Nothing has been written yet, and a registry without a file is reported as empty.
  EXPECT_FALSE(StubStructureGate(reason));
  EXPECT_EQ(reason, "Stub registry is empty.");

  WriteProject(project, {Finished("S000001", "Coordinator")});
  EXPECT_FALSE(CheckForceApprovalReadiness(reason));
  EXPECT_EQ(reason, "Only the synthetic root coordinator exists. Generate a real decomposition first.");
  // With an approved description on disk, the structure gate accepts the registry that holds only
  // the root.
  project.Write("10_Definition/12_Approved_Description.txt", "A MiniBasic interpreter.");
  EXPECT_TRUE(StubStructureGate(reason)) << reason;

  WriteProject(project, {Finished("S000001", "Coordinator"), Finished("S000002")});
  // WriteProject has just made this dossier, so it is removed afterwards; the registry row itself
  // stays finished.
  DeleteFileIfAny(StubDossierPath("S000002", "Unit S000002"));
  EXPECT_FALSE(StubStructureGate(reason));
  EXPECT_EQ(reason, "Missing dossier for S000002.");

  // Of two failing rows only the first in file order is reported, with its first failing check.
  StubRegistryRow qa = Finished("S000002");
  // This row fails twice, and the expected reason shows that the QA state is checked before the
  // block.
  qa.QaState = "Failed";
  qa.BlockedReason = "also blocked";
  StubRegistryRow frontier = Finished("S000003");
  frontier.LifecycleState = "Frontier";
  WriteProject(project, {Finished("S000001", "Coordinator"), qa, frontier});
  EXPECT_FALSE(StubStructureGate(reason));
  EXPECT_EQ(reason, "S000002 QA state is Failed.");

  // The owner files and root source files are judged once every row passed.
  StubRegistryRow cOwner = Finished("S000002");
  // The row is finished in every other respect; only the C extension clashes with the BASIC family
  // of the project.
  cOwner.OwnerFile = "core.c";
  WriteProject(project, {Finished("S000001", "Coordinator"), cOwner});
  EXPECT_FALSE(CheckForceApprovalReadiness(reason));
  EXPECT_EQ(reason, "S000002 owner file does not match the PowerBASIC project family.");

  WriteProject(project, {Finished("S000001", "Coordinator"), Finished("S000002")});
  DeleteFileIfAny(JoinPath(project.Workspace(), "40_Source/00_PBMAIN.bas"));
  EXPECT_FALSE(StubStructureGate(reason));
  EXPECT_EQ(reason, "Missing 40_Source\\00_PBMAIN.bas.");
}

TEST(StructuralGates, AChildNamedAfterAReplyMarkerOrANamelessLineIsRefused) {
  StageProject project;
  StubRegistryRow parent = Finished("S000002", "Coordinator");
  parent.StubName = "Core_Check";
  std::string reason;
  // These are the parent's name, a two-digit number and a word that is no procedure name; the
  // third shows that case is ignored.
  for (const char* name : {"Core_Check_01_Children", "Core_Check_02_Project", "core_check_03_childcount"}) {
    StubRegistryRow child = Finished("S000003");
    // The link to the parent is what lets the gate see the name as prefix plus number, and name
    // Core_Check in the reason.
    child.ParentID = "S000002";
    child.StubName = name;
    WriteProject(project, {Finished("S000001", "Coordinator"), parent, child});
    EXPECT_FALSE(StubStructureGate(reason)) << name;
    EXPECT_EQ(reason, "S000003 " + std::string(name) +
                          " is named after a reply marker or a line without a name, not a child procedure: the child "
                          "list of Core_Check was misread.");
    EXPECT_FALSE(CheckForceApprovalReadiness(reason)) << name;
  }
  // The same words elsewhere in a name are names.
  StubRegistryRow child = Finished("S000003");
  child.ParentID = "S000002";
  // Here the part after the number merely contains the marker words; only a whole match is
  // refused.
  child.StubName = "Core_Check_01_ProjectChildren";
  WriteProject(project, {Finished("S000001", "Coordinator"), parent, child});
  EXPECT_TRUE(StubStructureGate(reason)) << reason;
}

TEST(StructuralGates, ApprovalPassesThroughEitherGate) {
  StageProject project;
  CurrentProject().SplitThresholdOverride = 1000;
  StubRegistryRow big = Finished("S000002");
  // Over the threshold of 1000, so the structure gate refuses this leaf and approval hangs on the
  // force gate.
  big.EstimatedSize = 5000;
  WriteProject(project, {Finished("S000001", "Coordinator"), big});
  std::string reason;
  EXPECT_TRUE(StructuralApprovalPasses(reason));  // no approval granted: the force gate passes
  // A block fails both gates, so from here on there is no way through, even with the approval flag
  // set below.
  big.BlockedReason = "stuck";
  WriteProject(project, {Finished("S000001", "Coordinator"), big});
  CurrentProject().StubStructureApproved = 1;
  EXPECT_FALSE(StructuralApprovalPasses(reason));
  EXPECT_EQ(reason, "S000002 is blocked: stuck");
}

TEST(StructuralGates, LoadingAProjectWithdrawsApprovalsTheGatesNoLongerBack) {
  StageProject project;
  // Comes before ClearStaleApprovals, whose messages quote the reasons given by the stub gates.
  InstallStubGates();
  CurrentProject().StubStructureApproved = 1;
  CurrentProject().StubForceApproved = 1;
  std::string message;
  ASSERT_TRUE(ClearStaleApprovals(false, message));
  EXPECT_EQ(CurrentProject().StubStructureApproved, 0);
  EXPECT_EQ(CurrentProject().StubForceApproved, 0);
  // Each approval is withdrawn with its own sentence, and the two are joined by a bar; here both
  // gates give the same reason.
  EXPECT_EQ(message, "Cleared stale stub approval because Stub registry is empty. | Cleared stale force approval "
                     "because Stub registry is empty.");

  WriteProject(project, {Finished("S000001", "Coordinator"), Finished("S000002")});
  // Only the structure approval is set again, so the message below has one part.
  CurrentProject().StubStructureApproved = 1;
  ASSERT_TRUE(ClearStaleApprovals(false, message));
  EXPECT_EQ(CurrentProject().StubStructureApproved, 1);
  EXPECT_EQ(message, "Stub approval matches the current structural gate.");
}

TEST(RoundStatusSummary, SixLinesFromTheCounts) {
  StageProject project;
  // With no registry file the summary still has its six lines, all zero.
  EXPECT_EQ(RoundStatusSummary(),
            "Current round: 0\r\nCurrent frontier: 0\r\nNext-round stubs: 0\r\nBlocked stubs: 0\r\n"
            "Frozen coordinators: 0\r\nFrozen leaves: 0");
  StubRegistryRow a = Finished("S000002");
  a.LifecycleState = "Frontier";
  a.RoundAssigned = 2;
  StubRegistryRow b = a;
  b.StubID = "S000003";
  b.RoundAssigned = 3;
  StubRegistryRow c = Finished("S000004");
  c.LifecycleState = "Blocked";
  // Row b is written twice and counted twice, so rows are counted, not distinct ids. The frontier
  // rows are in rounds 2, 3 and 3: the lower round is the current one with 1 stub, and the other 2
  // are next. Blocked takes the last row out of the frozen leaves.
  project.Write(kRegistry, BuildStubRegistryText({Finished("S000001", "Coordinator"), a, b, b, c}));
  EXPECT_EQ(RoundStatusSummary(),
            "Current round: 2\r\nCurrent frontier: 1\r\nNext-round stubs: 2\r\nBlocked stubs: 1\r\n"
            "Frozen coordinators: 1\r\nFrozen leaves: 0");
}

}  // namespace
}  // namespace velmaris
