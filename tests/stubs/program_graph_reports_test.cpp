/*
 * Checks the Markdown reports that the graph stage derives from project files, and the checks that
 * read a report or map back. Input passes through files, the current project and the settings, so
 * a test arranges these before the call and then compares both the returned message and the report
 * text. The semantic gate tests start from a project that passes and spoil one or two inputs. A
 * blocked gate still writes its report, which is why the failing cases can examine its counters.
 */
#include "stubs/program_graph_reports.h"

#include <gtest/gtest.h>

#include "definition/board_routing.h"
#include "definition/boards_library.h"
#include "definition/target_scope.h"
#include "foundation/app_settings.h"
#include "stubs/acceptance_ledger.h"
#include "stubs/file_size_limit.h"
#include "stubs/graph_fixtures.h"
#include "stubs/program_graph.h"
#include "stubs/requirement_map.h"
#include "support/stage_project.h"

namespace velmaris {
namespace {

constexpr const char* kGraph = "31_ProgramGraph/31_00_Program_Graph.csv";
constexpr const char* kApproved = "10_Definition/12_Approved_Description.txt";
constexpr const char* kLedger = "30_Requirements/AcceptanceLedger.csv";
constexpr const char* kDependencyOrder = "50_Completion/DependencyOrder.csv";
constexpr const char* kSemanticReport = "31_ProgramGraph/31_06_Graph_Semantic_Report.md";

/// A project before coding whose semantic gate passes: settled nodes, leaves with acceptance text, a valid
/// ledger, a dependency order without cycles and reliable boards that approved Definition, Structure and Stubs.
class SemanticGateProject : public StageProject {
 public:
  SemanticGateProject() {
    Write(kApproved, "A pocket calculator");
    // Both statuses count as settled. GraphNode supplies acceptance text when none is passed, so
    // the leaf is not hollow.
    Write(kGraph, GraphOf({GraphNode("S000001", 0, "Coordinator", "SplitApproved"), GraphNode("S000002", 1, "Leaf", "LeafApproved")}));
    Write(kLedger, AcceptanceLedgerHeader() + "\r\n" + LedgerRow(1));
    // S000002 has no callees, so nothing can form a cycle. The file itself is required: deleting
    // it raises UnresolvedCycles to 1.
    Write(kDependencyOrder, "StubID,CompletionIndex,State,DirectCalleeIDs,Order,Status,Blocker\r\n"
                            "\"S000002\",\"1\",\"Ready\",\"\",\"1\",\"Ready\",\"\"");
    EnsureBoard("RELIABLE", "Reliable board", "ARCHITECT;QA_REVIEWER;SECURITY_REVIEWER");
    WriteStageBoardRouting("RELIABLE", "RELIABLE", "RELIABLE", "RELIABLE");
    // The verdicts name the same board that the routing selects, for the three stages the gate
    // asks about.
    for (std::string_view stage : {"DEFINITION", "STRUCTURE", "STUBS"}) {
      WriteBoardRuntimeState(stage, 0, false, "RELIABLE", "run", "Approve", "", "");
    }
  }
};

TEST(TargetDerivationReports, RefuseWithoutAnApprovedDefinition) {
  StageProject project;
  std::string message;
  EXPECT_FALSE(DeriveProgramTarget(message));
  EXPECT_EQ(message, "Approved definition is missing; target derivation cannot run.");
  // The graph folder is there even though the derivation was refused.
  EXPECT_TRUE(FolderExists(ProgramGraphFolder()));
}

TEST(TargetDerivationReports, WriteThePromptAndTheReport) {
  StageProject project;
  // The two trailing line breaks are deliberate: the prompt must end with one line break after the
  // wish.
  project.Write(kApproved, "A PE32 linker.\r\n\r\n");
  std::string message;
  ASSERT_TRUE(DeriveProgramTarget(message));
  EXPECT_EQ(message, "Program target derivation report is available.");
  const std::string prompt = project.Read("31_ProgramGraph/31_04_Target_Derivation_Prompt.md");
  // A backward search from position 0 can match only at the start, so this pins the opening of the
  // prompt.
  EXPECT_EQ(prompt.rfind("# Program Target Derivation Prompt\r\n\r\nDerive exactly one target program from the "
                         "approved program wish.\r\n\r\nReturn or verify these fields:\r\n",
                         0),
            0u);
  EXPECT_NE(prompt.find("\r\n\r\n## Approved Program Wish\r\nA PE32 linker.\r\n"), std::string::npos);
  // 16 is the 14 characters of the sentence plus CR and LF. A surplus blank line at the end would
  // shift the text and fail here.
  EXPECT_EQ(prompt.substr(prompt.size() - 16), "A PE32 linker.\r\n");
  const std::string report = project.Read("31_ProgramGraph/31_05_Target_Derivation.md");
  // Excerpts are searched separately because the whole text is not compared. Excerpts that span
  // several lines also fix the order of those lines.
  for (const char* expected :
       {"- TargetName: Linker32\r\n- RootProcedure: MAIN_Linker32\r\n- SourceFamily: PB\r\n",
        "- CompilerFamilyDetected: no\r\n\r\n- Linker32FamilyDetected: yes\r\n\r\n",
        "## Root Stub Contract\r\n- StubID: S000001\r\n- Procedure: MAIN_Linker32\r\n"
        "- Purpose: Root coordinator for the approved Linker32 target program.\r\n- Interface: SUB MAIN_Linker32()\r\n",
        "## First Split Intent\r\n- CommandLine\r\n- CoffReader\r\n", "- SelfTests\r\n\r\n## Review Instruction\r\n"}) {
    EXPECT_NE(report.find(expected), std::string::npos) << expected;
  }
}

TEST(LevelReports, ListTheNodesOfTheLevelAndTheChecks) {
  StageProject project;
  project.Write(kApproved, "A pocket calculator");
  // The report for level 1 lists the nodes whose Level column is 1, so the root is absent and the
  // two leaves appear. The third node has empty acceptance text and no children, which must be
  // shown as (none).
  project.Write(kGraph, GraphOf({GraphNode("S000001", 0, "Coordinator", "SplitApproved"),
                                 GraphNode("S000002", 1, "Leaf", "LeafApproved", "Exit 0 | exit 1"),
                                 GraphNode("S000003", 1, "Leaf", "SplitPending", "")}));
  // The line break in the blocker must become " | " to keep the list item on one line. In table
  // cells a pipe would start a new column, so "Exit 0 | exit 1" appears there with a slash.
  const std::string level1 = LevelReportText(1, "Failed", "first\r\nsecond");
  for (const char* expected :
       {"# ProgramGraph Level Verification\r\n\r\n- Generated: ", "- RootProcedure: MAIN_Calculator\r\n- Level: 1\r\n",
        "- Verdict: Failed\r\n- GraphFrozen: No\r\n- PendingVerifyLevel: 0\r\n- CurrentFrontierRound: 0\r\n"
        "- CurrentFrontierCount: 0\r\n- Blocker: first | second\r\n\r\n",
        "## Deterministic Checks\r\n- Graph file exists: yes\r\n- Registry file exists: no\r\n- Blocked stubs: 0\r\n"
        "- Frontier stubs in this level: 0\r\n\r\n",
        "| NodeID | Procedure | Role | Status | Children | Acceptance |\r\n|---|---|---|---|---|---|\r\n"
        "| S000002 | Proc_S000002 | Leaf | LeafApproved | (none) | Exit 0 / exit 1 |\r\n"
        "| S000003 | Proc_S000003 | Leaf | SplitPending | (none) | (none) |\r\n\r\n## Review Instruction\r\n"}) {
    EXPECT_NE(level1.find(expected), std::string::npos) << expected;
  }
  EXPECT_NE(level1.find("- TargetName: Calculator\r\n- RootProcedure: MAIN_Calculator\r\n"), std::string::npos);
  // No node has Level 2, so the table gets one row of (none) instead of ending after its header.
  // The blocker of two spaces counts as empty.
  const std::string level2 = LevelReportText(2, "Pending", "  ");
  EXPECT_NE(level2.find("- Blocker: (none)\r\n"), std::string::npos);
  EXPECT_NE(level2.find("|---|---|---|---|---|---|\r\n| (none) | (none) | (none) | (none) | (none) | (none) |\r\n"),
            std::string::npos);
  // The level is padded to three digits in the file name, so 2 becomes 002.
  ASSERT_TRUE(WriteLevelReport(2, "Pending", ""));
  EXPECT_TRUE(project.Exists("31_ProgramGraph/31_20_Level_002_Verification.md"));
}

TEST(SemanticGate, PassesBeforeTheFreezeWithoutEvidence) {
  SemanticGateProject project;
  std::string message;
  ASSERT_TRUE(WriteSemanticGraphReport(message)) << message;
  EXPECT_EQ(message, "Semantic graph report passed.");
  const std::string report = project.Read(kSemanticReport);
  // The report lists its sources with the workspace path in front, so the expected text has to be
  // built at run time.
  const std::string folder = project.Workspace();
  // One requirement lacks evidence and the status is still Passed, because the graph is not frozen
  // yet. The counter is shown without blocking.
  EXPECT_NE(report.find("SemanticStatus: Passed\r\nGraphFrozen: No\r\nRequirementCount: 1\r\nUnverifiedLevels: 0\r\n"
                        "UnmappedRequirements: 0\r\nUnresolvedCycles: 0\r\nMissingRequirementEvidence: 1\r\n"
                        "HollowLeaves: 0\r\nPendingGraphNodes: 0\r\nBoardApproval: Approved\r\nBlocker: (none)\r\n\r\n"
                        "CanonicalSources:\r\n- " +
                        folder + "/30_Requirements/AcceptanceLedger.csv\r\n- " + folder +
                        "/31_ProgramGraph/31_00_Program_Graph.csv\r\n"),
            std::string::npos)
      << report;
  EXPECT_EQ(report.rfind("# ProgramGraph Semantic Report\r\n\r\nGenerated: ", 0), 0u);
  // 36 is the length of this path tail with its CR and LF, so the dependency order must be the
  // last source and the last line.
  EXPECT_EQ(report.substr(report.size() - 36), "/50_Completion/DependencyOrder.csv\r\n");
  // The report shows the missing evidence, so reading it back fails.
  EXPECT_FALSE(CheckSemanticGraphReport(message));
  // The read-back is stricter than the writer: it demands zero missing evidence, even where the
  // writer passed the report.
  EXPECT_EQ(message, "Semantic graph has missing requirement evidence.");
}

TEST(SemanticGate, BlocksOnEachCounterAndBlocker) {
  struct GateCase {
    const char* title;
    // Lambdas without captures convert to this plain function pointer. A setup therefore changes
    // the project it is handed, or global state such as the current settings.
    void (*setup)(SemanticGateProject&);
    // Compared in full. A message that ends right after the colon means that a counter alone
    // blocked the gate and no blocker text was set.
    const char* message;
    const char* reportLine;
  };
  const GateCase cases[] = {
      {"hollow leaf",
       [](SemanticGateProject& p) {
         // The acceptance text is a single space: blank text must count as none, or the leaf would
         // not be hollow.
         p.Write(kGraph, GraphOf({GraphNode("S000001", 0, "Coordinator", "SplitApproved"),
                                  GraphNode("S000002", 1, "Leaf", "LeafApproved", " ")}));
       },
       "Semantic graph report is blocked: ", "HollowLeaves: 1\r\n"},
      {"pending node",
       [](SemanticGateProject& p) {
         // Written in lower case to show that the status is matched in any case.
         p.Write(kGraph, GraphOf({GraphNode("S000001", 0, "Coordinator", "SplitApproved"),
                                  GraphNode("S000002", 1, "Leaf", "splitpending")}));
       },
       "Semantic graph report is blocked: ", "PendingGraphNodes: 1\r\n"},
      {"frozen with an unmapped requirement",
       [](SemanticGateProject& p) {
         // The last argument is the mapping, left empty here. The runtime is then set to frozen,
         // so the gate runs in its state after the freeze.
         p.Write(kLedger, AcceptanceLedgerHeader() + "\r\n" + LedgerRow(1, "The unit test returns exit code 0.", "Unit", ""));
         WriteProgramGraphRuntime(0, "Yes", "Graph frozen for top-down coding.", "");
       },
       "Semantic graph report is blocked: ", "UnmappedRequirements: 1\r\n"},
      {"missing dependency order",
       [](SemanticGateProject& p) { DeleteFileIfAny(JoinPath(p.Workspace(), kDependencyOrder)); },
       "Semantic graph report is blocked: ", "UnresolvedCycles: 1\r\n"},
      {"invalid ledger and missing graph",
       [](SemanticGateProject& p) {
         // Two blockers at once: the missing graph is the one named, and the broken ledger stays
         // unmentioned.
         p.Write(kLedger, "broken");
         DeleteFileIfAny(JoinPath(p.Workspace(), kGraph));
       },
       "Semantic graph report is blocked: ProgramGraph is missing.", "Blocker: ProgramGraph is missing.\r\n"},
      {"invalid ledger",
       [](SemanticGateProject& p) { p.Write(kLedger, "broken"); },
       "Semantic graph report is blocked: Acceptance ledger is invalid.", "RequirementCount: 0\r\n"},
      {"reliability mode off",
       [](SemanticGateProject&) { CurrentSettings().ReliabilityEnabled = 0; },
       "Semantic graph report is blocked: Reliability mode is disabled.", "BoardApproval: Blocked\r\n"},
      {"structure board without a verdict",
       [](SemanticGateProject&) { WriteBoardRuntimeState("STRUCTURE", 0, true, "RELIABLE", "run", "Reject", "", ""); },
       "Semantic graph report is blocked: Structure stage has no approving board verdict.",
       "Blocker: Structure stage has no approving board verdict.\r\n"},
      {"board without an adversarial reviewer",
       [](SemanticGateProject&) {
         // This board has three experts like the reliable one, but DOMAIN_EXPERT takes the place
         // of SECURITY_REVIEWER. The number of members alone is thus not enough.
         EnsureBoard("THIN", "Thin board", "ARCHITECT;QA_REVIEWER;DOMAIN_EXPERT");
         // Only Definition moves to the thin board, which is why the message starts with that
         // stage.
         WriteStageBoardRouting("THIN", "RELIABLE", "RELIABLE", "RELIABLE");
       },
       "Semantic graph report is blocked: Definition stage: Reliability board is missing the adversarial reviewer.",
       "BoardApproval: Blocked\r\n"},
  };
  for (const GateCase& c : cases) {
    // A fresh project for each case keeps deleted files and changed verdicts from leaking into the
    // next. The cases after the disabled reliability mode expect other blockers, so they also need
    // that setting back on.
    SemanticGateProject project;
    c.setup(project);
    std::string message;
    EXPECT_FALSE(WriteSemanticGraphReport(message)) << c.title;
    EXPECT_EQ(message, c.message) << c.title;
    // Read after the failure: a blocked gate must still leave a report that says why.
    const std::string report = project.Read(kSemanticReport);
    EXPECT_NE(report.find("SemanticStatus: Blocked\r\n"), std::string::npos) << c.title;
    EXPECT_NE(report.find(c.reportLine), std::string::npos) << c.title << "\n" << report;
  }
}

TEST(SemanticGate, AFailedReportWriteIsReported) {
  SemanticGateProject project;
  std::string message;
  // Set after the project is complete, so that the limit meets the report write and not the
  // fixture's own files.
  FileSizeLimit limit(64);
  EXPECT_FALSE(WriteSemanticGraphReport(message));
  EXPECT_EQ(message, "Could not write the semantic graph report.");
}

TEST(SemanticGate, ReadingTheReportBackChecksFiveLines) {
  StageProject project;
  std::string message;
  EXPECT_FALSE(CheckSemanticGraphReport(message));
  EXPECT_EQ(message, "Semantic graph report is missing.");
  // These five lines are enough for a pass; the title, the other counters and the source list of a
  // full report are not needed.
  const std::string clean =
      "SemanticStatus: Passed\r\nUnverifiedLevels: 0\r\nUnmappedRequirements: 0\r\nUnresolvedCycles: 0\r\n"
      "MissingRequirementEvidence: 0\r\n";
  project.Write(kSemanticReport, clean);
  EXPECT_TRUE(CheckSemanticGraphReport(message));
  EXPECT_EQ(message, "");
  // Every missing line is tested; the last failure gives the message.
  project.Write(kSemanticReport, "SemanticStatus: Blocked\r\nUnverifiedLevels: 2\r\n");
  // Three of the five lines are absent and the other two have bad values. An absent line counts as
  // a failure, not as zero.
  EXPECT_FALSE(CheckSemanticGraphReport(message));
  EXPECT_EQ(message, "Semantic graph has missing requirement evidence.");
  // With a single bad line its own message comes through, since no later failure replaces it.
  project.Write(kSemanticReport, ReplaceAll(clean, "UnverifiedLevels: 0", "UnverifiedLevels: 3"));
  EXPECT_FALSE(CheckSemanticGraphReport(message));
  EXPECT_EQ(message, "Semantic graph has unverified levels.");
}

class TargetMappingTest : public ::testing::Test {
 protected:
  TargetMappingTest() {
    // REQ-A deliberately names S000099, which the graph below lacks, next to a node that exists.
    // REQ-B is valid throughout.
    project.Write("30_Requirements/TargetScope.manifest.cfg",
                  "[Requirement.1]\r\nID=REQ-A\r\nGraphNodeIds=S000001;S000099\r\nStubIds=S000001\r\n"
                  "[Requirement.2]\r\nID=REQ-B\r\nGraphNodeIds=S000002\r\nStubIds=S000002\r\n");
    // The target requirements are found through this path in the current project, so it must be
    // set as well as the file written.
    CurrentProject().TargetSpecPath = project.Workspace() + "/30_Requirements/TargetScope.manifest.cfg";
    project.Write(kGraph, GraphOf({GraphNode("S000001", 0, "Coordinator", "SplitApproved"),
                                   GraphNode("S000002", 1, "Leaf", "LeafApproved")}));
  }

  // Replaces the whole map, header included, so a test starts from exactly the rows it passes.
  void WriteMap(std::string_view rows) {
    project.Write("31_ProgramGraph/31_07_Requirement_Map.csv",
                  "TargetRequirementId,LedgerRequirementId,GraphNodeIDs,StubIDs,MappingStatus\r\n" + std::string(rows));
  }

  StageProject project;
};

TEST_F(TargetMappingTest, ChecksEveryMappedNode) {
  std::string message;
  EXPECT_FALSE(CheckTargetRequirementMapping(message));
  EXPECT_EQ(message, "ProgramGraph target requirement map is missing.");
  // Writing the map succeeds although a node is missing from the graph; the check that follows is
  // what finds it.
  ASSERT_TRUE(WriteRequirementMap(message)) << message;
  EXPECT_FALSE(CheckTargetRequirementMapping(message));
  EXPECT_EQ(message, "Target requirement REQ-A maps to missing graph node S000099.");

  // The node exists, but the status Proposed does not count as an approved mapping.
  WriteMap("\"REQ-A\",\"REQ-100001\",\"S000001\",\"S000001\",\"Proposed\"");
  EXPECT_FALSE(CheckTargetRequirementMapping(message));
  EXPECT_EQ(message, "Target requirement has no approved graph mapping: REQ-A");
  // Spaces around the ids and a lower-case status are accepted, so REQ-A passes. The failure comes
  // from REQ-B, which has no row.
  WriteMap("\"REQ-A\",\"REQ-100001\",\" S000001 ; S000002 \",\"S000001\",\"mapped\"");
  EXPECT_FALSE(CheckTargetRequirementMapping(message));
  EXPECT_EQ(message, "ProgramGraph target requirement map is incomplete.");
  // The blank line between the rows must be skipped and not taken for a broken row.
  WriteMap("\"REQ-A\",\"REQ-100001\",\"S000001\",\"S000001\",\"Mapped\"\r\n\r\n"
           "\"REQ-B\",\"REQ-100002\",\"S000002\",\"S000002\",\"Mapped\"");
  EXPECT_TRUE(CheckTargetRequirementMapping(message)) << message;

  // The map is still the valid one from above, so the missing graph alone causes this failure.
  DeleteFileIfAny(ProgramGraphCsvPath());
  EXPECT_FALSE(CheckTargetRequirementMapping(message));
  EXPECT_EQ(message, "ProgramGraph is missing while target requirements are being mapped.");
}

TEST(SemanticGate, ATargetRequirementOnAMissingNodeBlocks) {
  SemanticGateProject project;
  project.Write("30_Requirements/TargetScope.manifest.cfg",
                "[Requirement.1]\r\nID=REQ-A\r\nGraphNodeIds=S000001;S000099\r\nStubIds=S000001\r\n"
                "[StandardModules]\r\nModule1=Storage\r\n");
  CurrentProject().TargetSpecPath = project.Workspace() + "/30_Requirements/TargetScope.manifest.cfg";
  std::string message;
  // The map must exist before the gate runs; otherwise the missing map would be reported instead
  // of the missing node.
  ASSERT_TRUE(WriteRequirementMap(message)) << message;
  EXPECT_FALSE(WriteSemanticGraphReport(message));
  EXPECT_EQ(message, "Semantic graph report is blocked: Target requirement REQ-A maps to missing graph node S000099.");
  EXPECT_NE(project.Read(kSemanticReport).find("UnmappedRequirements: 2\r\n"), std::string::npos);

  // An invalid ledger comes first and names the blocker.
  project.Write(kLedger, "broken");
  // The bad mapping is still in place, so this shows which of two blockers is named first.
  EXPECT_FALSE(WriteSemanticGraphReport(message));
  EXPECT_EQ(message, "Semantic graph report is blocked: Acceptance ledger is invalid.");
}

TEST(GraphHasNode, MatchesTheFirstFieldExactly) {
  // The appended line has blanks around its id. Ids are not trimmed here, so S000002 is not found,
  // and the case must match as well.
  const std::string graph = GraphOf({GraphNode("S000001", 0, "Coordinator", "SplitApproved")}) + "  S000002 ,x\r\n";
  EXPECT_TRUE(GraphHasNode(graph, "S000001"));
  EXPECT_FALSE(GraphHasNode(graph, "s000001"));
  EXPECT_FALSE(GraphHasNode(graph, "S000002"));
  // The header's first field must not pass for a node.
  EXPECT_FALSE(GraphHasNode(graph, "NodeID"));
}

}  // namespace
}  // namespace velmaris
