/*
 * Pins down the text formats and rules beneath the graph stage: CSV rows, file paths, the runtime
 * section, the current level and the status derived from registry rows. Writers are checked
 * against exact text and the result is then read back, so a format change fails even if reader and
 * writer still agree. The current level is worked out from the description, runtime file, registry
 * and graph together, and the level table shows which source wins.
 */
#include "stubs/program_graph.h"

#include <gtest/gtest.h>

#include "stubs/file_size_limit.h"
#include "stubs/graph_fixtures.h"
#include "stubs/stub_registry.h"
#include "support/stage_project.h"

namespace velmaris {
namespace {

constexpr const char* kGraph = "31_ProgramGraph/31_00_Program_Graph.csv";
constexpr const char* kRuntime = "31_ProgramGraph/31_10_Program_Graph_Runtime.cfg";
constexpr const char* kApproved = "10_Definition/12_Approved_Description.txt";

/// The runtime file without its LastUpdated line.
std::string RuntimeWithoutStamp(const StageProject& project) {
  std::string text = project.Read(kRuntime);
  // Everything from the time stamp on is cut off, so the line must stay last for the comparison to
  // cover the other keys. If it is absent, find gives npos and the whole text is returned.
  return text.substr(0, text.find("LastUpdated="));
}

// The fields left at their defaults do not matter here: the lifecycle marks the row as open and
// the round decides which level it holds up.
StubRegistryRow FrontierRow(std::string id, int32_t round) {
  StubRegistryRow row;
  row.StubID = std::move(id);
  row.LifecycleState = "Frontier";
  row.RoundAssigned = round;
  return row;
}

TEST(ProgramGraphFile, RowWriterSanitisesTextsAndReadersSplitIt) {
  EXPECT_EQ(ProgramGraphHeader(),
            "NodeID,ParentID,Level,ProcedureName,OwnerFile,NodeRole,Purpose,Interface,Inputs,Outputs,Dependencies,"
            "AcceptanceChecks,ChildIDs,Status,SourceRendered,CodeCompleted,BoardStatus");
  ProgramGraphNode node = GraphNode("S000002", 12);
  // Holds the characters that would break a row. The comma becomes a semicolon, the pipe a slash,
  // and CR and LF one space each, hence the two spaces before "lines".
  node.Purpose = "Reads, then | writes\r\nlines";
  // Starts non-empty to show that the writer appends and does not replace the buffer.
  std::string buffer = "x";
  AppendProgramGraphRow(buffer, node);
  EXPECT_EQ(buffer,
            "xS000002,S000001,12,Proc_S000002,main.c,Leaf,Reads; then / writes  lines,,,,,Returns 0,,LeafApproved,No,"
            "No,Pending\r\n");
  // The leading x and the line end are removed first, leaving the bare row. The replaced
  // characters do not come back on reading.
  const ProgramGraphNode read = ParseProgramGraphRow(TrimLine(buffer.substr(1)));
  EXPECT_EQ(read.Level, 12);
  EXPECT_EQ(read.Purpose, "Reads; then / writes  lines");
  EXPECT_EQ(read.BoardStatus, "Pending");
  EXPECT_EQ(ProgramGraphField(buffer.substr(1), kGraphStatusColumn), "LeafApproved");
  // A line quoted by hand reads the same.
  const std::string quoted = "\"S000003\",\"S000001\",\"1\",\"Name, with comma\"";
  EXPECT_EQ(ProgramGraphField(quoted, kGraphProcedureNameColumn), "Name, with comma");
  EXPECT_EQ(ParseProgramGraphRow(quoted).ProcedureName, "Name, with comma");
  EXPECT_EQ(ParseProgramGraphRow(quoted).Level, 1);
  // The line has four fields; columns beyond its end read as empty.
  EXPECT_EQ(ParseProgramGraphRow(quoted).BoardStatus, "");
}

TEST(ProgramGraphFile, PathsAndLevelReportNames) {
  StageProject project;
  const std::string folder = project.Workspace() + "/31_ProgramGraph";
  EXPECT_EQ(ProgramGraphFolder(), folder);
  EXPECT_EQ(ProgramGraphCsvPath(), folder + "/31_00_Program_Graph.csv");
  EXPECT_EQ(RequirementMapPath(), folder + "/31_07_Requirement_Map.csv");
  EXPECT_EQ(ProgramGraphRuntimePath(), folder + "/31_10_Program_Graph_Runtime.cfg");
  EXPECT_EQ(LevelReportPath(4), folder + "/31_20_Level_004_Verification.md");
  // The number has exactly three digits: 1234 keeps its last three and becomes 234, so it shares a
  // name with level 234. Negative levels become 000.
  EXPECT_EQ(LevelReportPath(1234), folder + "/31_20_Level_234_Verification.md");
  EXPECT_EQ(LevelReportPath(-2), folder + "/31_20_Level_000_Verification.md");
  EXPECT_TRUE(ProgramGraphModeEnabled());
  // Without a project folder the paths must be empty, not relative ones that would point into the
  // working directory.
  CurrentProject().ProjectFolder = "";
  EXPECT_EQ(ProgramGraphCsvPath(), "");
  EXPECT_EQ(LevelReportPath(1), "");
}

TEST(ProgramGraphRuntime, WritesTheSectionAndReadsItBack) {
  StageProject project;
  project.Write(kApproved, "A pocket calculator");
  // The flag "y" is stored as Yes, and each line break inside a text becomes " || ", because a
  // value must fit on its line.
  ASSERT_TRUE(WriteProgramGraphRuntime(3, "y", "First line\r\nsecond line", "Blocked by\r\nS000004"));
  EXPECT_EQ(RuntimeWithoutStamp(project),
            "[ProgramGraph]\r\nCurrentLevel=3\r\nGraphFrozen=Yes\r\nPendingVerifyLevel=0\r\nTargetName=Calculator\r\n"
            "RootProcedure=MAIN_Calculator\r\nLastGate=First line || second line\r\n"
            "LastBlocker=Blocked by || S000004\r\n");
  EXPECT_EQ(ReadGraphFrozen(), "Yes");
  EXPECT_EQ(ReadPendingVerifyLevel(), 0);

  // Sets the pending and the current level to 2 and clears the old blocker, but leaves the frozen
  // flag as it was. It also writes the Pending report for that level.
  ASSERT_TRUE(SetPendingVerifyLevel(2, "Program graph level expansion completed."));
  EXPECT_EQ(ReadPendingVerifyLevel(), 2);
  EXPECT_EQ(ReadGraphFrozen(), "Yes");
  EXPECT_NE(project.Read(kRuntime).find("CurrentLevel=2\r\n"), std::string::npos);
  EXPECT_NE(project.Read(kRuntime).find("LastBlocker=\r\n"), std::string::npos);
  EXPECT_NE(project.Read("31_ProgramGraph/31_20_Level_002_Verification.md").find("- Verdict: Pending\r\n"),
            std::string::npos);

  // Every runtime write clears a pending level.
  ASSERT_TRUE(WriteProgramGraphRuntime(2, "maybe", "Level checked.", ""));
  EXPECT_EQ(ReadPendingVerifyLevel(), 0);
  // A flag that is not recognised counts as No, so an odd value cannot freeze the graph.
  EXPECT_EQ(ReadGraphFrozen(), "No");
}

TEST(ProgramGraphRuntime, AFailedWriteIsReportedAndKeepsTheOldSection) {
  StageProject project;
  ASSERT_TRUE(WriteProgramGraphRuntime(1, "No", "Graph initialized.", ""));
  const std::string before = project.Read(kRuntime);
  {
    // The inner block ends the limit before the file is read again. Both writers must report the
    // failure, and the old text must survive in full.
    FileSizeLimit limit(16);
    EXPECT_FALSE(WriteProgramGraphRuntime(2, "Yes", "Graph frozen for top-down coding.", ""));
    EXPECT_FALSE(SetPendingVerifyLevel(2, "Expanded."));
  }
  EXPECT_EQ(project.Read(kRuntime), before);
}

TEST(ProgramGraphRuntime, CurrentGraphLevel) {
  struct LevelCase {
    const char* title;
    const char* runtime;  // empty: no runtime file
    bool graph;           // a graph with nodes at levels 0 and 1
    bool rootOnly;        // a graph with only the root
    // Zero means that no registry is written, so there is no open round.
    int32_t frontierRound;
    const char* description;
    int32_t expected;
  };
  // The sources rank as follows: MiniBasic gives 1, then a pending level, then the open frontier
  // round. Otherwise the larger of the runtime level and the graph's highest Level plus one
  // counts, with 1 as the minimum. Runtime 1 with graph Levels 0 and 1 gives 2; runtime 5 with the
  // same graph gives 5.
  const LevelCase cases[] = {
      {"nothing at all", "", false, false, 0, "", 1},
      {"levels 0 and 1", "", true, false, 0, "", 2},
      {"only the root and level 0", "CurrentLevel=0", false, true, 0, "", 1},
      {"runtime level above the graph", "CurrentLevel=5", true, false, 0, "", 5},
      // The last verified level (2) examined the nodes of column 1 and split nothing further: the freeze verifies
      // that level again instead of an empty level 3.
      {"verified level whose round split nothing", "CurrentLevel=2", true, false, 0, "", 2},
      {"runtime level below the graph", "CurrentLevel=1", true, false, 0, "", 2},
      {"runtime level without a graph", "CurrentLevel=5", false, false, 0, "", 5},
      {"pending level wins", "CurrentLevel=5\r\nPendingVerifyLevel=3", true, false, 4, "", 3},
      {"frontier round next", "CurrentLevel=5", true, false, 4, "", 4},
      {"MiniBasic is always level 1", "CurrentLevel=5\r\nPendingVerifyLevel=3", true, false, 4, "a MiniBasic tool", 1},
  };
  for (const LevelCase& c : cases) {
    // A new project for each case, since the absence of a file is part of what is tested.
    StageProject project;
    if (*c.runtime != '\0') project.Write(kRuntime, std::string("[ProgramGraph]\r\n") + c.runtime + "\r\n");
    if (c.graph) project.Write(kGraph, GraphOf({GraphNode("S000001", 0, "Coordinator"), GraphNode("S000002", 1)}));
    if (c.rootOnly) project.Write(kGraph, GraphOf({GraphNode("S000001", 0, "Coordinator")}));
    if (c.frontierRound > 0) {
      ASSERT_TRUE(WriteStubRegistryRows({FrontierRow("S000002", c.frontierRound)}));
    }
    if (*c.description != '\0') project.Write(kApproved, c.description);
    EXPECT_EQ(CurrentGraphLevel(), c.expected) << c.title;
  }
}

TEST(ProgramGraphRuntime, StatusLines) {
  StageProject project;
  const std::string folder = project.Workspace() + "/31_ProgramGraph";
  project.Write(kApproved, "A PE32 linker");
  // There is no runtime file yet, so the target names come from the description and the level
  // falls back to 1. The report path is shown although no such report was written.
  EXPECT_EQ(ProgramGraphStatusText(),
            "- ProgramGraph: (missing)\r\n- TargetDerivation: (missing)\r\n- TargetName: Linker32\r\n"
            "- RootProcedure: MAIN_Linker32\r\n- CurrentLevel: 1\r\n- LevelReport: " +
                folder +
                "/31_20_Level_001_Verification.md\r\n- GraphFrozen: No\r\n- PendingVerifyLevel: 0\r\n"
                "- Current frontier: 0\r\n- LastGate: (none)\r\n- LastBlocker: (none)");

  project.Write(kGraph, GraphOf({GraphNode("S000001", 0, "Coordinator"), GraphNode("S000002", 1)}));
  project.Write("31_ProgramGraph/31_05_Target_Derivation.md", "# Program Target Derivation\r\n");
  // The stored names differ from those the description would give, to show that the runtime wins.
  // The lower-case yes must come out as Yes.
  project.Write(kRuntime, "[ProgramGraph]\r\nCurrentLevel=0\r\nGraphFrozen=yes\r\nTargetName=Stored\r\n"
                          "RootProcedure=MAIN_Stored\r\nLastGate=Graph frozen for top-down coding.\r\n");
  // Two open rows are in round 2 and one in round 3. The lowest open round is current, so the
  // level is 2 and the frontier count is 2, not 3.
  ASSERT_TRUE(WriteStubRegistryRows({FrontierRow("S000003", 2), FrontierRow("S000004", 2), FrontierRow("S000005", 3)}));
  EXPECT_EQ(ProgramGraphStatusText(),
            "- ProgramGraph: " + folder + "/31_00_Program_Graph.csv\r\n- TargetDerivation: " + folder +
                "/31_05_Target_Derivation.md\r\n- TargetName: Stored\r\n- RootProcedure: MAIN_Stored\r\n"
                "- CurrentLevel: 2\r\n- LevelReport: " +
                folder +
                "/31_20_Level_002_Verification.md\r\n- GraphFrozen: Yes\r\n- PendingVerifyLevel: 0\r\n"
                "- Current frontier: 2\r\n- LastGate: Graph frozen for top-down coding.\r\n- LastBlocker: (none)");
}

TEST(ProgramGraphRules, NodeStatusAndCodeCompletedFromRegistryRows) {
  struct RuleCase {
    const char* lifecycle;
    const char* needsSplit;
    const char* children;
    const char* role;
    const char* completion;
    const char* status;
    const char* completed;
  };
  // A frontier row is pending whatever else it holds. Otherwise children or the Coordinator role
  // give SplitApproved, and a needed split without either stays pending unless the role is Leaf.
  // "1" counts as yes, "maybe" does not. Completed, Inspected, Tested and Certified mean completed
  // code, ignoring case and outer blanks.
  const RuleCase cases[] = {
      {"frontier", "No", "S000003", "Coordinator", "Completed", "SplitPending", "Yes"},
      {"Frozen", "Yes", "", "Undecided", "", "SplitPending", "No"},
      {"Frozen", "yes", "", "leaf", "inspected ", "LeafApproved", "Yes"},
      {"Frozen", "Yes", "S000003;S000004", "Coordinator", "Tested", "SplitApproved", "Yes"},
      {"Frozen", "No", "", "Coordinator", "Certified", "SplitApproved", "Yes"},
      {"Frozen", "maybe", "", "Undecided", "InWork", "LeafApproved", "No"},
      {"Frozen", "1", "", "Undecided", "Blocked", "SplitPending", "No"},
  };
  for (const RuleCase& c : cases) {
    StubRegistryRow row;
    row.StubID = "S000002";
    row.LifecycleState = c.lifecycle;
    row.NeedsSplit = c.needsSplit;
    row.ChildIDs = c.children;
    row.NodeRole = c.role;
    row.CompletionState = c.completion;
    std::string line;
    // Both rules take a registry line and not the struct, so the row is written out first and the
    // column order is tested along with them.
    AppendStubRegistryRow(line, row);
    EXPECT_EQ(GraphNodeStatusFromStub(line), c.status) << line;
    EXPECT_EQ(GraphCodeCompletedFromStub(line), c.completed) << line;
  }
}

}  // namespace
}  // namespace velmaris
