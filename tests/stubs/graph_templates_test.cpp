/*
 * Checks how an approved description becomes a program graph and how that graph becomes stub
 * registry rows. A test stages a project, usually fills it through Describe, and then calls the
 * graph functions, which either derive the graph from the description or find one that the test
 * has put in place. Results are read back from the project's files and from the message that each
 * call leaves. The StageProject has to exist before a helper runs, because the helpers write into
 * its workspace and partly into the current project state.
 */
#include "stubs/graph_templates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "definition/target_scope.h"
#include "foundation/project_state.h"
#include "foundation/text_helpers.h"
#include "graph_fixtures.h"
#include "stubs/acceptance_ledger.h"
#include "stubs/program_graph.h"
#include "stubs/stub_registry.h"
#include "support/stage_project.h"

namespace velmaris {
namespace {

constexpr const char* kApproved = "10_Definition/12_Approved_Description.txt";
constexpr const char* kGraph = "31_ProgramGraph/31_00_Program_Graph.csv";
constexpr const char* kRuntime = "31_ProgramGraph/31_10_Program_Graph_Runtime.cfg";
constexpr const char* kRegistry = "31_StubRegistry/31_00_Stub_Registry.csv";
constexpr const char* kManifest = "30_Requirements/TargetScope.manifest.cfg";

// Leaves the profile as StageProject set it unless familyC is given; for that profile the tests
// expect 00_PBMAIN.bas as the root's owner and a SUB line as its interface. Call it before the
// first graph function, since the template is chosen from this description.
void Describe(const StageProject& project, const std::string& description, bool familyC) {
  project.Write(kApproved, description);
  if (familyC) project.SetProfile("MinGW32", "MINGW32", "");
  // Productive targets map their requirements to the graph root, which needs a ledger.
  project.Write("30_Requirements/AcceptanceLedger.csv", AcceptanceLedgerHeader() + "\r\n" + LedgerRow(1) + "\r\n");
}

// Switches an already described project to the manifest's target. The path in the project state is
// built from this project's workspace, so it is valid only for the project passed in. The root's
// name then comes from TargetName, with spaces turned into underscores.
void MakeTargetScoped(const StageProject& project) {
  detail::ForgetTargetScopeManifest();
  project.Write(kManifest, "[Target]\r\nTargetName=ISO Modula-2 x86 PE32 Toolchain\r\n");
  CurrentProject().TargetSpecPath = project.Workspace() + "/" + kManifest;
}

// Uses EXPECT because ASSERT macros need a function that returns void. After a failed projection
// it therefore still returns whatever rows the registry file holds, which is why callers assert
// the row count before they index.
std::vector<StubRegistryRow> ProjectedRows(const StageProject& project) {
  std::string message;
  EXPECT_TRUE(ProjectExecutionGraphToRegistry(message)) << message;
  EXPECT_EQ(message, "Projected execution graph into stub registry.");
  std::vector<StubRegistryRow> rows;
  for (const std::string& row : StubRegistryDataRows(project.Read(kRegistry))) rows.push_back(ParseStubRegistryRow(row));
  return rows;
}

// One description and what its template must yield. The names are spelled as in the graph, before
// the registry's own changes to them; secondOwner stays empty for the one-node graph, where it is
// not read.
struct TemplateCase {
  const char* description;
  bool familyC;
  bool targetScoped;
  std::vector<std::string> names;  // in row order; the first is the root procedure
  std::string rootOwner;
  std::string secondOwner;
};

TEST(GraphTemplates, EachTemplateProjectsOneRowPerNode) {
  const TemplateCase cases[] = {
      {"A calculator for the desk.", false, false,
       {"MAIN_Calculator", "DefinitionStage", "ProcessingStage", "VerificationStage", "ResultReporter"},
       "00_PBMAIN.bas", "20_DefinitionStage.inc"},
      {"A calculator for the desk.", true, false,
       {"MAIN_Calculator", "DefinitionStage", "ProcessingStage", "VerificationStage", "ResultReporter"}, "main.c",
       "20_DefinitionStage.inc"},
      {"The VL10 mini compiler.", true, false,
       {"MAIN_MiniCompiler", "Lexer", "Parser", "IR", "CodeGenerator", "EmbeddedLinker"}, "main.c",
       "infrastructure.c"},
      {"A MiniBasic interpreter.", true, false, {"MAIN_MiniBasic"}, "main.c", ""},
      {"A 32-bit linker for COFF objects.", true, false,
       {"MAIN_Linker32", "CommandLine", "CoffReader", "SymbolResolver", "SectionPlanner", "RelocationApplier",
        "PEWriter", "MapWriter", "Diagnostics", "SelfTests"},
       "main.c", "20_CommandLine.inc"},
      {"A compiler for x32 programs.", false, false,
       {"MAIN_Compiler", "Lexer", "Parser", "AST", "IR", "Assembler", "Linker", "ResultReporter"}, "00_PBMAIN.bas",
       "20_Lexer.inc"},
      {"A tool chain.", true, true,
       {"MAIN_ISO_Modula-2_x86_PE32_Toolchain", "ISOLanguage", "StandardModules", "Assembler", "Linker", "Runtime",
        "Diagnostics", "Publication"},
       "main.c", "iso_language.c"},
  };
  // Every case needs its own project: an existing graph is kept, so a shared one would show the
  // first case's graph to all the others.
  for (const TemplateCase& c : cases) {
    SCOPED_TRACE(c.description);
    StageProject project;
    Describe(project, c.description, c.familyC);
    if (c.targetScoped) MakeTargetScoped(project);
    const std::vector<StubRegistryRow> rows = ProjectedRows(project);
    ASSERT_EQ(rows.size(), c.names.size());
    std::string children;
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].StubID, FormatStubId(static_cast<int64_t>(i + 1)));
      // The registry stores "-" as "_" and keeps at most 48 characters.
      // MAIN_ISO_Modula-2_x86_PE32_Toolchain becomes MAIN_ISO_Modula_2_x86_PE32_Toolchain, which
      // has 36 characters and so is not cut.
      EXPECT_EQ(rows[i].StubName, ReplaceAll(c.names[i], "-", "_").substr(0, 48));
      EXPECT_EQ(rows[i].StubType, "ExecutionGraph");
      EXPECT_EQ(rows[i].CoverageRefs, "GRAPH");
      EXPECT_EQ(rows[i].ParentID, i == 0 ? "" : "S000001");
      // The round is the graph level plus one: the root at level 0 gets round 1, its children at
      // level 1 get round 2.
      EXPECT_EQ(rows[i].RoundCreated, i == 0 ? 1 : 2);
      // Collects the list that the root must carry, in row order and without a leading separator;
      // five rows give S000002;S000003;S000004;S000005, and a single row gives an empty text.
      if (i > 0) children += (children.empty() ? "" : ";") + rows[i].StubID;
    }
    EXPECT_EQ(rows[0].OwnerFile, c.rootOwner);
    EXPECT_EQ(rows[0].NodeRole, "Coordinator");
    EXPECT_EQ(rows[0].ChildIDs, children);
    if (rows.size() > 1) {
      EXPECT_EQ(rows[1].OwnerFile, c.secondOwner);
    }
    // The C form puts the stub id into the function name, as in VL_S000001_MAIN_Calculator, while
    // the BASIC form uses the stub name alone.
    EXPECT_EQ(rows[0].InterfaceSummary, c.familyC ? "void VL_S000001_" + rows[0].StubName + "(void)"
                                                  : "SUB " + rows[0].StubName + "()");
  }
}

// Pins the registry fields of the generic template and the graph lines they come from, so a change
// of either side shows up here.
TEST(GraphTemplates, GenericRowsWithTheSplitThresholdAndTheirGraphFile) {
  StageProject project;
  Describe(project, "A calculator for the desk.", true);
  const std::vector<StubRegistryRow> rows = ProjectedRows(project);
  ASSERT_EQ(rows.size(), 5u);
  const StubRegistryRow& root = rows[0];
  EXPECT_EQ(root.LifecycleState, "Frontier");
  EXPECT_EQ(root.CompletenessState, "Incomplete");
  EXPECT_EQ(root.EstimatedSize, 512);
  EXPECT_EQ(root.CompletionIndex, 1);
  EXPECT_EQ(root.CompletionState, "NotStarted");
  EXPECT_EQ(root.NeedsRevisit, "Yes");
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(rows[i].NodeRole, "Undecided");
    EXPECT_EQ(rows[i].LifecycleState, "Frontier");
    // Measured against the threshold in effect rather than a fixed number, so the test holds for
    // any setting: an undecided stage lies 512 above it, whereas the root and the finished leaf
    // are estimated at 512 flat.
    EXPECT_EQ(rows[i].EstimatedSize, EffectiveSplitThreshold() + 512);
    // Only the root starts with a completion state; these stages leave the field empty, which is
    // not the same as NotStarted.
    EXPECT_EQ(rows[i].CompletionState, "");
  }
  EXPECT_EQ(rows[4].NodeRole, "Leaf");
  EXPECT_EQ(rows[4].LifecycleState, "Frozen");
  EXPECT_EQ(rows[4].CompletenessState, "Incomplete");
  EXPECT_EQ(rows[4].EstimatedSize, 512);

  // The trailing line end is removed first so that it cannot add an empty line to the count: one
  // header and five nodes make six.
  const std::vector<std::string> lines = SplitLines(StripTrailingNewlines(project.Read(kGraph)));
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], ProgramGraphHeader());
  // Commas of the template texts are stored as ";" by the row writer.
  EXPECT_EQ(lines[1],
            "S000001,,0,MAIN_Calculator,main.c,Coordinator,Root coordinator for the approved Calculator target "
            "program.,Called by PBMAIN; delegates to approved top-level Calculator stages.,ProjectContext,"
            "ProjectContext,Approved definition,Top-level stages exist; are ordered; and preserve target program "
            "flow.,S000002;S000003;S000004;S000005,SplitApproved,No,No,Pending");
  EXPECT_EQ(ProgramGraphField(lines[2], kGraphDependenciesColumn), "Approved definition");
  // The stages form a chain: the first depends on the approved definition, the next on the stage
  // before it.
  EXPECT_EQ(ProgramGraphField(lines[3], kGraphDependenciesColumn), "DefinitionStage");
}

TEST(GraphTemplates, Linker32AndSingleFileRowStates) {
  {
    StageProject project;
    Describe(project, "A 32-bit linker for COFF objects.", true);
    const std::vector<StubRegistryRow> rows = ProjectedRows(project);
    ASSERT_EQ(rows.size(), 10u);
    for (const StubRegistryRow& row : rows) {
      SCOPED_TRACE(row.StubID);
      if (row.StubID == "S000001") {
        EXPECT_EQ(row.LifecycleState, "Frontier");
        EXPECT_EQ(row.NeedsRevisit, "Yes");
        EXPECT_EQ(row.CompletionIndex, 1);
      } else if (row.StubID == "S000008" || row.StubID == "S000009") {
        // These two are MapWriter and Diagnostics, the eighth and ninth names of the template.
        // They are leaves from the start, while SelfTests after them is still undecided.
        EXPECT_EQ(row.NodeRole, "Leaf");
        EXPECT_EQ(row.LifecycleState, "Frozen");
        EXPECT_EQ(row.EstimatedSize, 512);
      } else {
        EXPECT_EQ(row.NodeRole, "Undecided");
        EXPECT_EQ(row.LifecycleState, "Frontier");
        EXPECT_EQ(row.EstimatedSize, EffectiveSplitThreshold() + 512);
      }
    }
    // A Linker32 child is named as a child procedure in the C family.
    EXPECT_EQ(rows[1].InterfaceSummary, "void vl_child_commandline_process(void)");
  }
  {
    StageProject project;
    Describe(project, "A MiniBasic interpreter.", true);
    std::string message;
    // No graph function has run before this call, so the gate has to manage without an earlier
    // WriteExecutionGraph.
    ASSERT_TRUE(ExecutionGraphGate(message));
    EXPECT_EQ(message, "Single-file productive target graph gate passed.");
    const std::vector<StubRegistryRow> rows = ProjectedRows(project);
    ASSERT_EQ(rows.size(), 1u);
    // The lone coordinator has nothing to wait for, so it is projected as finished at once, unlike
    // the roots of the larger templates, which begin as Frontier.
    EXPECT_EQ(rows[0].LifecycleState, "Frozen");
    EXPECT_EQ(rows[0].CompletenessState, "Complete");
    EXPECT_EQ(rows[0].QaState, "Passed");
    EXPECT_EQ(rows[0].ImplementationReady, "Yes");
    EXPECT_EQ(rows[0].RoundFinalized, 1);
    EXPECT_EQ(rows[0].NeedsRevisit, "No");
  }
}

// The leaves are frozen in both runs; the fixture switch decides only whether they also count as
// complete, passed and ready. The loop starts at 1 because the root is not a leaf.
TEST(GraphTemplates, TargetScopedLeavesAreCompleteOnlyWithTheOfflineFixture) {
  for (const bool fixture : {true, false}) {
    SCOPED_TRACE(fixture);
    StageProject project;
    project.UseTestProviders(fixture);
    Describe(project, "A tool chain.", true);
    MakeTargetScoped(project);
    const std::vector<StubRegistryRow> rows = ProjectedRows(project);
    ASSERT_EQ(rows.size(), 8u);
    for (size_t i = 1; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].LifecycleState, "Frozen");
      EXPECT_EQ(rows[i].CompletenessState, fixture ? "Complete" : "Incomplete");
      EXPECT_EQ(rows[i].QaState, fixture ? "Passed" : "Pending");
      EXPECT_EQ(rows[i].ImplementationReady, fixture ? "Yes" : "No");
    }
  }
}

TEST(GraphTemplates, AnExistingGraphIsNeverRewritten) {
  StageProject project;
  Describe(project, "A calculator for the desk.", false);
  std::string message;
  ASSERT_TRUE(WriteExecutionGraph(message));
  EXPECT_EQ(message, "Execution graph is available.");
  const std::vector<std::string> runtime = SplitLines(StripTrailingNewlines(project.Read(kRuntime)));
  ASSERT_EQ(runtime.size(), 8u);
  EXPECT_EQ(runtime[0], "[ProgramGraph]");
  EXPECT_EQ(runtime[1], "CurrentLevel=1");
  EXPECT_EQ(runtime[2], "GraphFrozen=No");
  EXPECT_EQ(runtime[3], "PendingVerifyLevel=0");
  // The target name is taken from the description's wording, and the root procedure is that name
  // with MAIN_ in front.
  EXPECT_EQ(runtime[4], "TargetName=Calculator");
  EXPECT_EQ(runtime[5], "RootProcedure=MAIN_Calculator");
  EXPECT_EQ(runtime[6], "LastGate=Initial graph written.");
  // Compares just the key, which is 12 characters long with its equals sign; the value is left out
  // of the check.
  EXPECT_EQ(runtime[7].substr(0, 12), "LastUpdated=");

  const std::string graph = project.Read(kGraph);
  // This description alone would select the ten-node linker template, so an unchanged graph proves
  // that the second call did not derive again. The runtime file gets a marker text to show that it
  // is not rewritten either.
  project.Write(kApproved, "A 32-bit linker for COFF objects.");
  project.Write(kRuntime, "kept");
  ASSERT_TRUE(WriteExecutionGraph(message));
  EXPECT_EQ(message, "Execution graph is available.");
  EXPECT_EQ(project.Read(kGraph), graph);
  EXPECT_EQ(project.Read(kRuntime), "kept");
}

// Nothing is described here on purpose. The refusal must come before the graph file is created,
// since a graph left behind would be taken as the existing one by the next call.
TEST(GraphTemplates, DerivationFailureWritesNoGraph) {
  StageProject project;
  std::string message;
  EXPECT_FALSE(WriteExecutionGraph(message));
  EXPECT_EQ(message, "Approved definition is missing; target derivation cannot run.");
  EXPECT_FALSE(project.Exists(kGraph));
}

// The child list decides the place in the tree: with children the node gets level 0 and no parent,
// without them level 1 below S000001, whatever its role. The interface is filled in because
// GraphNode leaves it unset and the gate refuses a node without one.
ProgramGraphNode Node(std::string id, std::string role, std::string children = "") {
  ProgramGraphNode node = GraphNode(std::move(id), children.empty() ? 1 : 0, std::move(role));
  node.Interface = "void " + node.ProcedureName + "(void)";
  node.ChildIDs = std::move(children);
  return node;
}

// Each refused graph shows one message of the gate. Faults of single nodes win over the counts:
// the two-node graph without an owner file is reported for the owner, not for its size. Three
// sound nodes are too few; four pass if enough of them are leaves, and a single leaf beside three
// coordinators is not enough.
TEST(GraphTemplates, GateRefusesHandEditedGraphs) {
  ProgramGraphNode noOwner = Node("S000002", "Leaf");
  noOwner.OwnerFile = "";
  ProgramGraphNode noInterface = Node("S000002", "Leaf");
  noInterface.Interface = "";
  // S000009 appears only inside another row's text, never at a line start.
  ProgramGraphNode mentions = Node("S000003", "Leaf");
  mentions.Purpose = "Talks about S000009, too";
  struct Case {
    std::string graph;
    const char* message;
  } cases[] = {
      {GraphOf({Node("S000001", "Coordinator", "S000002"), noOwner}),
       "Execution graph node is missing procedure or owner file."},
      {GraphOf({Node("S000001", "Coordinator", "S000002"), noInterface}),
       "Execution graph node Proc_S000002 is missing purpose or interface."},
      {GraphOf({Node("S000001", "Coordinator")}), "Coordinator Proc_S000001 has no children."},
      {GraphOf({Node("S000001", "Coordinator", "S000002;S000009"), Node("S000002", "Leaf"), mentions}),
       "Coordinator Proc_S000001 references missing child S000009."},
      {GraphOf({Node("S000001", "Coordinator", "S000002;S000003"), Node("S000002", "Leaf"), Node("S000003", "Leaf")}),
       "Execution graph has too few nodes for a serious project."},
      {GraphOf({Node("S000001", "Coordinator", "S000002;S000003;S000004"), Node("S000002", "Leaf"),
                Node("S000003", "Coordinator", "S000002"), Node("S000004", "Coordinator", "S000002")}),
       "Execution graph has too few implementation leaves."},
      {GraphOf({Node("S000001", "Coordinator", "S000002;S000003;S000004"), Node("S000002", "Leaf"),
                Node("S000003", "Leaf"), Node("S000004", "Frontier")}),
       "Execution graph gate passed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    StageProject project;
    Describe(project, "A calculator for the desk.", false);
    // Written after Describe and before the gate runs, so that the gate judges this graph instead
    // of deriving the calculator template.
    project.Write(kGraph, c.graph);
    project.Write(kRegistry, "kept");
    std::string message;
    const bool passed = ExecutionGraphGate(message);
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(passed, std::string(c.message) == "Execution graph gate passed.");
    if (!passed) {
      // A refused graph must not reach the registry. The marker text would be gone if the
      // projection wrote the file before asking the gate.
      EXPECT_FALSE(ProjectExecutionGraphToRegistry(message));
      EXPECT_EQ(project.Read(kRegistry), "kept");
    }
  }
}

// The description, not the graph, selects the single-file rule, so a graph of two otherwise sound
// nodes is refused with that rule's own message.
TEST(GraphTemplates, SingleFileGraphWithMoreThanOneNodeIsRefused) {
  StageProject project;
  Describe(project, "A MiniBasic interpreter.", false);
  project.Write(kGraph, GraphOf({Node("S000001", "Coordinator", "S000002"), Node("S000002", "Leaf")}));
  std::string message;
  EXPECT_FALSE(ExecutionGraphGate(message));
  EXPECT_EQ(message, "Single-file productive target graph must contain exactly one coordinator node.");
}

TEST(GraphTemplates, ALevelThatIsNoNumberProjectsIntoRoundOne) {
  StageProject project;
  Describe(project, "A calculator for the desk.", false);
  std::string graph = GraphOf({Node("S000001", "Coordinator", "S000002;S000003;S000004"), Node("S000002", "Leaf"),
                               Node("S000003", "Leaf"), Node("S000004", "Leaf")});
  // The replaced text covers the first three columns of a row: id, parent and level. One row ends
  // up with an empty level and another with letters in it.
  graph = ReplaceAll(graph, "S000003,S000001,1,", "S000003,S000001,,");
  graph = ReplaceAll(graph, "S000004,S000001,1,", "S000004,S000001,abc,");
  project.Write(kGraph, graph);
  const std::vector<StubRegistryRow> rows = ProjectedRows(project);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[1].RoundCreated, 2);
  // Both unreadable levels count as 0, which gives round 0 + 1 = 1, while the untouched row above
  // keeps 1 + 1 = 2. The rows themselves are still projected, not dropped.
  EXPECT_EQ(rows[2].RoundCreated, 1);
  EXPECT_EQ(rows[3].RoundAssigned, 1);
}

}  // namespace
}  // namespace velmaris
