/*
 * Drives the graph freeze against a project on disk: registry rows are written as CSV, synced into
 * the ProgramGraph CSV, and the level, structure and semantic checks then decide whether the graph
 * may be frozen. The plain fixture starts with neither registry nor graph, so a test must write
 * its input before the call it examines. FreezeProject adds the files and board verdicts a full
 * freeze needs, and its failure tests then spoil one condition. Calls report through the shared
 * message_, which the next call overwrites, so a text is checked right after the call that
 * produced it.
 */
#include "stubs/program_graph_freeze.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/graph_actions.h"
#include "definition/board_routing.h"
#include "definition/boards_library.h"
#include "definition/experts_library.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "stubs/acceptance_ledger.h"
#include "stubs/program_graph.h"
#include "stubs/stub_dossiers.h"
#include "stubs/stub_registry.h"
#include "support/registry_lock_holder.h"
#include "support/stage_project.h"
#include "graph_fixtures.h"

namespace velmaris {
namespace {

constexpr const char* kRegistry = "31_StubRegistry/31_00_Stub_Registry.csv";
constexpr const char* kGraph = "31_ProgramGraph/31_00_Program_Graph.csv";

/// A finished (frozen, passed, ready) registry row below the root.
StubRegistryRow Row(std::string id, std::string role = "Leaf", std::string children = "", int32_t round = 1) {
  StubRegistryRow row;
  row.StubID = std::move(id);
  row.StubName = "Unit_" + row.StubID;
  row.StubType = "ExecutionGraph";
  // The id is compared as it stands, so anything but the exact text S000001 becomes a child of the
  // root. Row("S000002") gets parent and caller S000001 and owner 20_Core.inc; the root gets an
  // empty parent and caller.
  row.ParentID = row.StubID == "S000001" ? "" : "S000001";
  row.OwnerFile = row.StubID == "S000001" ? "00_PBMAIN.bas" : "20_Core.inc";
  row.NodeRole = std::move(role);
  row.LifecycleState = "Frozen";
  row.CompletenessState = "Complete";
  row.QaState = "Passed";
  row.NeedsSplit = "No";
  // The sync turns the round into a graph level one lower: round 1 becomes Level 0, round 2
  // becomes Level 1. Rows left at the default round therefore all land on Level 0.
  row.RoundAssigned = round;
  row.ImplementationReady = "Yes";
  row.EstimatedSize = 100;
  row.PurposeSummary = "Does " + row.StubID;
  row.InterfaceSummary = "SUB X()";
  row.ChildIDs = std::move(children);
  row.CallerIDs = row.ParentID;
  return row;
}

class ProgramGraphFreezeTest : public ::testing::Test {
 protected:
  // An empty vector still produces a registry file, which lets tests tell a missing registry from
  // one without rows; the two give different messages.
  void WriteRegistry(const std::vector<StubRegistryRow>& rows) { project_.Write(kRegistry, BuildStubRegistryText(rows)); }
  // The header is left out, so index 0 is the first node row.
  std::vector<std::string> GraphLines() const { return ProgramGraphDataLines(project_.Read(kGraph)); }

  StageProject project_;
  std::string message_;
};

// The sync fails on a missing file and on a file without rows. Otherwise it prefers ExecutionGraph
// rows and falls back to all rows when there are none of that type.
TEST_F(ProgramGraphFreezeTest, SyncTakesTheExecutionGraphRows) {
  EXPECT_FALSE(SyncProgramGraphFromRegistry(message_));
  EXPECT_EQ(message_, "Stub registry is missing; cannot sync ProgramGraph.");
  WriteRegistry({});
  EXPECT_FALSE(SyncProgramGraphFromRegistry(message_));
  EXPECT_EQ(message_, "No ExecutionGraph registry rows were available to sync.");

  // This row names the root as its parent but is not an ExecutionGraph row. It must show up in the
  // root's child list and yet get no graph line of its own.
  StubRegistryRow manual = Row("S000004", "Leaf", "", 2);
  manual.StubType = "Manual";
  // Round 0 is the edge case for the level, since subtracting one would give -1.
  StubRegistryRow frontier = Row("S000003", "Leaf", "", 0);
  frontier.LifecycleState = "Frontier";
  WriteRegistry({Row("S000001", "Coordinator", "", 1), Row("S000002", "Leaf", "", 2), frontier, manual});
  ASSERT_TRUE(SyncProgramGraphFromRegistry(message_));
  // Four rows are in the registry and the manual one is left out, hence 3.
  EXPECT_EQ(message_, "Synced ProgramGraph from 3 registry rows.");
  const std::vector<std::string> lines = GraphLines();
  ASSERT_EQ(lines.size(), 3u);
  // The coordinator's blank child list is filled from the rows that name it as parent, the manual row included.
  EXPECT_EQ(lines[0], "S000001,,0,Unit_S000001,00_PBMAIN.bas,Coordinator,Does S000001,SUB X(),,,,Passed,"
                      "S000002;S000003;S000004,SplitApproved,Yes,No,Passed");
  // Round 2 gives Level 1. NeedsSplit is No and there are no children, so the status is
  // LeafApproved.
  EXPECT_EQ(lines[1], "S000002,S000001,1,Unit_S000002,20_Core.inc,Leaf,Does S000002,SUB X(),,,S000001,Passed,,"
                      "LeafApproved,Yes,No,Passed");
  EXPECT_EQ(ParseProgramGraphRow(lines[2]).Level, 0);  // RoundAssigned 0 never gives -1
  // The Frontier lifecycle decides the status here, although NeedsSplit is No as in the approved
  // leaf above.
  EXPECT_EQ(ParseProgramGraphRow(lines[2]).Status, "SplitPending");

  // Without any ExecutionGraph row every row is taken.
  manual.StubID = "S000001";
  StubRegistryRow other = Row("S000002");
  other.StubType = "Legacy";
  WriteRegistry({manual, other});
  ASSERT_TRUE(SyncProgramGraphFromRegistry(message_));
  EXPECT_EQ(message_, "Synced ProgramGraph from 2 registry rows.");
}

TEST_F(ProgramGraphFreezeTest, AFilledChildListNamesEachChildOnce) {
  // Ids compare trimmed and in any case; the first spelling of an id is the one listed.
  StubRegistryRow again = Row(" s000002 ");
  // Two spaces instead of an empty string: a list of blanks has to count as unfilled, or the
  // children would never be collected.
  StubRegistryRow blankChildren = Row("S000001", "Coordinator", "  ", 1);
  // Four rows name the root as parent: S000002, the padded lower-case form, S000003 and S000002
  // again. They collapse to two ids, kept in registry order.
  WriteRegistry({blankChildren, Row("S000002"), again, Row("S000003"), Row("S000002")});
  ASSERT_TRUE(SyncProgramGraphFromRegistry(message_));
  EXPECT_EQ(ParseProgramGraphRow(GraphLines()[0]).ChildIDs, "S000002;S000003");
}

TEST_F(ProgramGraphFreezeTest, RootOwnerRepairForTheCFamily) {
  // The profile must be set before the repair, because it selects the C source family and with it
  // the expected file names.
  project_.SetProfile("MinGW64", "MINGW64", "");
  StubRegistryRow root = Row("S000001", "Coordinator", "S000002");
  StubRegistryRow parse = Row("S000002");
  // The root's file is replaced by main.c, whereas another file keeps its stem and changes its
  // extension: 20_Parse.inc becomes 20_Parse.c.
  parse.OwnerFile = "20_Parse.inc";
  WriteRegistry({root, parse});
  ASSERT_TRUE(RepairRootOwnerFiles(message_));
  EXPECT_EQ(message_, "Repaired stale owner files for C source family.");
  const std::vector<std::string> rows = StubRegistryDataRows(project_.Read(kRegistry));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(ParseStubRegistryRow(rows[0]).OwnerFile, "main.c");
  EXPECT_EQ(ParseStubRegistryRow(rows[1]).OwnerFile, "20_Parse.c");
  // The repair reaches beyond the registry. Without a sync call in the test, the graph carries the
  // new owner, and the dossier and coverage file exist.
  EXPECT_EQ(ParseProgramGraphRow(GraphLines()[1]).OwnerFile, "20_Parse.c");
  EXPECT_TRUE(FileExists(StubDossierPath("S000002", "Unit_S000002")));
  EXPECT_TRUE(project_.Exists("33_Coverage/33_00_Target_Coverage.csv"));

  // A second repair succeeds with a different message and must leave the registry text identical,
  // so repeating the step is harmless to its content.
  const std::string registry = project_.Read(kRegistry);
  ASSERT_TRUE(RepairRootOwnerFiles(message_));
  EXPECT_EQ(message_, "Owner files already match C source family.");
  EXPECT_EQ(project_.Read(kRegistry), registry);

  // Having no rows is a failure, unlike having rows that already match.
  WriteRegistry({});
  EXPECT_FALSE(RepairRootOwnerFiles(message_));
  EXPECT_EQ(message_, "Stub registry has no rows to repair.");
}

TEST_F(ProgramGraphFreezeTest, LevelVerification) {
  // Round 3 puts this row on graph Level 2, below the two coordinators on Levels 0 and 1.
  StubRegistryRow open = Row("S000003", "Leaf", "", 3);
  open.LifecycleState = "Frontier";
  WriteRegistry({Row("S000001", "Coordinator", "S000002", 1), Row("S000002", "Coordinator", "S000003", 2), open});
  ASSERT_TRUE(SyncProgramGraphFromRegistry(message_));

  // No pending level: the open frontier round is reported.
  EXPECT_FALSE(VerifyProgramGraphLevel(message_));
  EXPECT_EQ(message_, "Level 3 still has 1 frontier stubs. Expand every stub in this level before verification.");
  EXPECT_NE(project_.Read("31_ProgramGraph/31_20_Level_003_Verification.md").find("Pending"), std::string::npos);

  // A pending level 2 is examined instead: the nodes of graph level 1.
  ASSERT_TRUE(SetPendingVerifyLevel(2, "Level 2 expanded."));
  // S000002 is the one node on graph Level 1. It is settled, so the open row of round 3 does not
  // stop the check of level 2.
  ASSERT_TRUE(VerifyProgramGraphLevel(message_)) << message_;
  EXPECT_EQ(message_, "Program graph level 2 verification passed. Expand the next level or freeze when no frontier "
                      "remains.");
  // Passing consumes the pending level, so the next call chooses its level afresh. It does not
  // freeze anything by itself.
  EXPECT_EQ(ReadPendingVerifyLevel(), 0);
  EXPECT_EQ(ReadGraphFrozen(), "No");

  // One blocked stub anywhere fails every level.
  StubRegistryRow blocked = Row("S000003", "Leaf", "", 3);
  blocked.LifecycleState = "Blocked";
  WriteRegistry({Row("S000001", "Coordinator", "S000002", 1), Row("S000002", "Coordinator", "S000003", 2), blocked});
  // Computed before the call, because a verification can change the runtime state from which the
  // current level is derived, as the cleared pending level above shows.
  const int32_t level = CurrentGraphLevel();
  EXPECT_FALSE(VerifyProgramGraphLevel(message_));
  EXPECT_EQ(message_, "Level " + std::to_string(level) + " has blocked stubs.");
}

TEST_F(ProgramGraphFreezeTest, NodeChecks) {
  // Verification levels count from 1 and the Level column from 0. Level 2 accepts column 1 but not
  // column 2, while levels 1 and 0 both accept the root's column 0.
  const std::pair<std::string, int32_t> levels[] = {{"S000001,,0,P", 1}, {"S000001,,0,P", 0}, {"S000002,,1,P", 2},
                                                    {"S000002,,2,P", 2}};
  const bool expected[] = {true, true, true, false};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(IsNodeAtLevel(levels[i].first, levels[i].second), expected[i]) << i;

  EXPECT_FALSE(VerifyGraphStructure(message_));
  EXPECT_EQ(message_, "ProgramGraph is missing.");
  // GraphNode leaves ChildIDs empty. S000002 naming S000001 as its parent does not make up for
  // that: the structure check wants the list on the coordinator itself.
  project_.Write(kGraph, GraphOf({GraphNode("S000001", 0, "Coordinator", "SplitApproved"),
                                  GraphNode("S000002", 1, "Leaf", "Pending")}));
  EXPECT_FALSE(VerifyGraphStructure(message_));
  EXPECT_EQ(message_, "ProgramGraph coordinator S000001 has no child list.");
  EXPECT_FALSE(VerifyGraphLevelNodes(2, message_));
  EXPECT_EQ(message_, "ProgramGraph node S000002 Proc_S000002 is still Pending in this level.");
  // Level 4 would need nodes in column 3. A level without nodes is an error, not a check that
  // passes because there was nothing to look at.
  EXPECT_FALSE(VerifyGraphLevelNodes(4, message_));
  EXPECT_EQ(message_, "ProgramGraph has no rows for level 4.");

  // A MiniBasic project's lone coordinator needs no children.
  project_.Write("10_Definition/12_Approved_Description.txt", "A MiniBasic interpreter.");
  // The same coordinator without children failed above; the description is what makes it
  // acceptable now.
  project_.Write(kGraph, GraphOf({GraphNode("S000001", 0, "Coordinator", "SplitApproved")}));
  EXPECT_TRUE(VerifyGraphStructure(message_)) << message_;
  EXPECT_TRUE(VerifyGraphLevelNodes(1, message_)) << message_;
}

/// A finished BASIC-family project whose gates all pass: registry with dossiers and root source, a requirement
/// mapped to the leaf, a dependency order and approving reliable boards for Definition, Structure and Stubs.
class FreezeProject : public ProgramGraphFreezeTest {
 protected:
  FreezeProject() {
    project_.Write("10_Definition/12_Approved_Description.txt", "A pocket calculator");
    // Both rows keep round 1, so the synced graph has Level 0 alone and verification level 1 is
    // its last level. The tests below rely on that.
    const std::vector<StubRegistryRow> rows = {Row("S000001", "Coordinator", "S000002"), Row("S000002")};
    WriteRegistry(rows);
    for (const StubRegistryRow& row : rows) WriteStubDossier(row, StubDossierNotes{});
    project_.Write("40_Source/00_PBMAIN.bas", "' root\r\n");
    project_.Write("30_Requirements/AcceptanceLedger.csv", AcceptanceLedgerHeader() + "\r\n" + LedgerRow(1));
    // The leaf has no direct callees, so the order contains no cycle.
    project_.Write("50_Completion/DependencyOrder.csv",
                   "StubID,CompletionIndex,State,DirectCalleeIDs,Order,Status,Blocker\r\n"
                   "\"S000002\",\"1\",\"Ready\",\"\",\"1\",\"Ready\",\"\"");
    EnsureBuiltInExperts();
    EnsureBoard("RELIABLE", "Reliable board", "ARCHITECT;QA_REVIEWER;SECURITY_REVIEWER");
    WriteStageBoardRouting("RELIABLE", "RELIABLE", "RELIABLE", "RELIABLE");
    // Four stages are routed to a board but three receive a verdict; the freeze passes without one
    // for the fourth.
    for (std::string_view stage : {"DEFINITION", "STRUCTURE", "STUBS"}) {
      WriteBoardRuntimeState(stage, 0, false, "RELIABLE", "run", "Approve", "", "");
    }
  }
};

TEST_F(FreezeProject, TheActionsRefuseWhenTheStubsBoardDoesNotApprove) {
  // The third argument routes the Stubs stage. Its stored Approve verdict remains, but without a
  // selected board it does not count.
  WriteStageBoardRouting("RELIABLE", "RELIABLE", "", "RELIABLE");
  EXPECT_EQ(RunGraphVerifyLevelAction(message_), kGraphActionBoardNotApproved);
  EXPECT_EQ(message_, "No board selected");
  EXPECT_EQ(RunGraphFreezeAction(message_), kGraphActionBoardNotApproved);
  // The board is asked before any graph work, so a refusal leaves no graph file behind.
  EXPECT_FALSE(project_.Exists(kGraph));
}

TEST_F(FreezeProject, AVerifiedLevelVerifiesAgainWithoutPassingTheLastLevel) {
  ASSERT_TRUE(SyncProgramGraphFromRegistry(message_)) << message_;
  // A pass records its level in the runtime. Repeating the check shows that the level does not
  // climb to 2, where the graph has no nodes and verification would fail.
  for (int pass = 0; pass < 3; ++pass) {
    ASSERT_EQ(RunGraphVerifyLevelAction(message_), kGraphActionPassed) << pass << ": " << message_;
    EXPECT_EQ(message_, "Program graph level 1 verification passed. Expand the next level or freeze when no "
                        "frontier remains.");
    EXPECT_EQ(CurrentGraphLevel(), 1) << pass;
  }
  ASSERT_EQ(RunGraphFreezeAction(message_), kGraphActionPassed) << message_;
  EXPECT_EQ(ReadGraphFrozen(), "Yes");
}

TEST_F(FreezeProject, VerifyAndFreezeWaitForTheRegistryLock) {
  ASSERT_TRUE(SyncProgramGraphFromRegistry(message_)) << message_;
  const std::string runtime = "31_ProgramGraph/31_10_Program_Graph_Runtime.cfg";
  // Remembered rather than assumed, so the later comparison shows whether the refused actions
  // created the runtime file, whatever the sync did before.
  const bool runtimeBefore = project_.Exists(runtime);
  const ScopedLockWait wait(std::chrono::milliseconds(60));
  OtherProcessLock other(StubRegistryLockPath());
  // Without this stop, a lock that was never obtained would let both actions run, and the failures
  // below would point at the wrong cause.
  ASSERT_TRUE(other.locked());
  EXPECT_EQ(RunGraphVerifyLevelAction(message_), kGraphActionFailed);
  EXPECT_EQ(message_, "Stub registry is in use by another Velmaris process.");
  EXPECT_EQ(RunGraphFreezeAction(message_), kGraphActionFailed);
  EXPECT_EQ(message_, "Stub registry is in use by another Velmaris process.");
  EXPECT_EQ(project_.Exists(runtime), runtimeBefore);
  EXPECT_EQ(ReadGraphFrozen(), "No");
}

TEST_F(FreezeProject, AFullyFrozenRegistryFreezesTheGraph) {
  // No sync comes first: the freeze builds the graph from the registry itself, which the two graph
  // lines checked further down confirm.
  ASSERT_EQ(RunGraphFreezeAction(message_), kGraphActionPassed) << message_;
  EXPECT_EQ(message_, "Program graph frozen for top-down coding.");
  EXPECT_EQ(ReadGraphFrozen(), "Yes");
  EXPECT_NE(project_.Read("31_ProgramGraph/31_10_Program_Graph_Runtime.cfg").find("GraphFrozen=Yes\r\n"),
            std::string::npos);
  EXPECT_EQ(CurrentProject().StubStructureApproved, 1);
  EXPECT_EQ(CurrentProject().StubForceApproved, 1);
  EXPECT_TRUE(project_.Exists("15_Checkpoints/CP_0001_ProgramGraphFrozen/checkpoint.cfg"));
  EXPECT_EQ(GraphLines().size(), 2u);
  const std::string log = ReadTextFile(project_.AppRootFolder() + "/Logs/Velmaris-App.log");
  size_t at = 0;
  for (const char* step : {"root-owner repair starting.", "root-owner repair passed.", "structural gate passed.",
                           "graph sync passed.", "level verification passed.", "structure verification passed.",
                           "semantic report starting.", "semantic report passed."}) {
    // Each search starts at the previous match, so the steps must appear in this order. Once one
    // is missing, the position is npos and the later searches fail too.
    at = log.find(std::string("ProgramGraphFreeze: ") + step, at);
    EXPECT_NE(at, std::string::npos) << step;
  }
}

TEST_F(FreezeProject, AFailedSemanticStepLeavesTheGraphUnfrozen) {
  // Definition is overturned while the structural steps still pass, so the failure comes late, in
  // the semantic step.
  WriteBoardRuntimeState("DEFINITION", 0, false, "RELIABLE", "run", "Reject", "", "");
  EXPECT_FALSE(ProgramGraphFreeze(message_));
  // Searching backwards from position 0 matches only at the start, which makes this a prefix test;
  // the reason that follows may vary.
  EXPECT_EQ(message_.rfind("Graph semantic gate is not clean: ", 0), 0u) << message_;
  EXPECT_EQ(ReadGraphFrozen(), "No");
  EXPECT_EQ(CurrentProject().StubStructureApproved, 0);
  // Level 1 passed its verification and is the graph's last level, so the failed freeze is recorded there and
  // never on a level past the graph.
  EXPECT_FALSE(FileExists(LevelReportPath(2)));
  const std::string report = ReadTextFile(LevelReportPath(1));
  EXPECT_NE(report.find("- Verdict: Failed\r\n"), std::string::npos) << report;
  EXPECT_NE(report.find("- Blocker: Graph semantic gate is not clean: "), std::string::npos);
  EXPECT_FALSE(project_.Exists("15_Checkpoints"));
}

TEST_F(FreezeProject, AProjectStateThatCannotBeSavedLeavesTheGraphUnfrozen) {
  const std::string state = JoinPath(project_.Workspace(), "00_Project_State.cfg");
  // The file has to go before a folder can take its name. Writing a file at that path then fails.
  ASSERT_TRUE(DeleteFileIfAny(state));
  ASSERT_TRUE(MakeFolderTree(state));  // a folder where the state file belongs
  // Cleared beforehand so that the zeros expected at the end prove the failed freeze left no
  // approval in memory.
  CurrentProject().StubStructureApproved = 0;
  CurrentProject().StubForceApproved = 0;
  EXPECT_FALSE(ProgramGraphFreeze(message_));
  EXPECT_EQ(message_, "Could not save the project state.");
  EXPECT_EQ(ReadGraphFrozen(), "No");
  const std::string runtime = project_.Read("31_ProgramGraph/31_10_Program_Graph_Runtime.cfg");
  // The runtime must not keep the success text either; a failed save may leave neither the frozen
  // flag nor its gate message.
  EXPECT_EQ(runtime.find("Graph frozen for top-down coding."), std::string::npos) << runtime;
  EXPECT_EQ(CurrentProject().StubStructureApproved, 0);
  EXPECT_EQ(CurrentProject().StubForceApproved, 0);
  EXPECT_FALSE(project_.Exists("15_Checkpoints"));
}

TEST_F(ProgramGraphFreezeTest, ProductiveTargetGraph) {
  // Success without a graph file: for other targets the call neither needs nor creates one.
  EXPECT_TRUE(CompleteProductiveTargetGraph(message_));  // not a single-node target: nothing to do
  EXPECT_FALSE(project_.Exists(kGraph));

  project_.Write("10_Definition/12_Approved_Description.txt", "A MiniBasic interpreter.");
  EXPECT_FALSE(CompleteProductiveTargetGraph(message_));
  EXPECT_EQ(message_, "Productive target graph is missing.");
  // A second node is refused, and the comparison below shows that the refused graph keeps its text
  // unchanged.
  const std::string two = GraphOf({GraphNode("S000001", 0, "Coordinator", "SplitApproved"), GraphNode("S000002", 1)});
  project_.Write(kGraph, two);
  EXPECT_FALSE(CompleteProductiveTargetGraph(message_));
  EXPECT_EQ(message_, "Productive target graph contains an unexpected node.");
  EXPECT_EQ(project_.Read(kGraph), two);

  project_.Write(kGraph, GraphOf({GraphNode("S000001", 0, "Coordinator", "SplitApproved")}));
  ASSERT_TRUE(CompleteProductiveTargetGraph(message_)) << message_;
  const ProgramGraphNode node = ParseProgramGraphRow(GraphLines()[0]);
  // Joining the four fields checks them in one comparison: Passed, Yes, Yes, Passed.
  EXPECT_EQ(node.Status + node.SourceRendered + node.CodeCompleted + node.BoardStatus, "PassedYesYesPassed");
  // After success no candidate file may remain next to the graph.
  EXPECT_FALSE(project_.Exists(std::string(kGraph) + ".candidate"));
}

}  // namespace
}  // namespace velmaris
