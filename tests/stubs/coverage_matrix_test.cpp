/*
 * Checks the coverage matrix that is derived from the stub registry. RebuildCoverageMatrix reads
 * the registry from the project and replaces the whole matrix file, so the tests write a registry,
 * rebuild and compare the complete text. AppendCoverageMatrixRow is tested separately with a path
 * of its own, to show how field text is cleaned before it is stored.
 */
#include "stubs/coverage_matrix.h"

#include <gtest/gtest.h>

#include "stubs/registry_headers.h"
#include "stubs/stub_registry.h"
#include "support/stage_project.h"

namespace velmaris {
namespace {

constexpr const char* kRegistry = "31_StubRegistry/31_00_Stub_Registry.csv";
constexpr const char* kMatrix = "33_Coverage/33_00_Target_Coverage.csv";

// The purpose contains a comma on purpose, so every matrix row built from it also tests the
// cleaning.
StubRegistryRow Row(std::string id, std::string coverage, std::string lifecycle = "Frozen",
                    std::string revisit = "No") {
  StubRegistryRow row;
  row.StubID = std::move(id);
  row.StubName = "Unit";
  row.StubType = "ExecutionGraph";
  row.OwnerFile = "20_Core.inc";
  row.LifecycleState = std::move(lifecycle);
  row.CoverageRefs = std::move(coverage);
  row.PurposeSummary = "Reads, checks and stores";
  row.NeedsRevisit = std::move(revisit);
  return row;
}

TEST(CoverageMatrix, HeaderNamesEightColumns) {
  EXPECT_EQ(kTargetCoverageHeader,
            "CoverageID,ItemType,SourceArtifact,ItemName,ApprovalState,MappedStubIDs,CoverageStatus,Notes");
}

// The status depends on lifecycle and revisit flag. S000004 is blocked and marked for revisit, and
// Revisit wins with its own note. Its coverage text root does not remove it; S000001 is the row
// left out.
TEST(CoverageMatrix, RebuildMapsEveryStubButTheRoot) {
  StageProject project;
  project.Write(kRegistry, BuildStubRegistryText({Row("S000001", "ROOT"), Row("S000002", "GRAPH"),
                                                  Row("S000003", "GRAPH", "Blocked"),
                                                  Row("S000004", "root", " blocked", "yes")}) +
                               "\r\n  \r\n");
  // This old row must disappear, which shows that a rebuild starts afresh and does not append.
  project.Write(kMatrix, std::string(kTargetCoverageHeader) + "\r\nGRAPH,ProgramGraph,x,y,Approved,S000001,Covered,z\r\n");
  ASSERT_TRUE(RebuildCoverageMatrix());
  EXPECT_EQ(project.Read(kMatrix),
            std::string(kTargetCoverageHeader) +
                "\r\n"
                "GRAPH,ExecutionGraph,20_Core.inc,Reads; checks and stores,Approved,S000002,Covered,Registry sync\r\n"
                "GRAPH,ExecutionGraph,20_Core.inc,Reads; checks and stores,Approved,S000003,Blocked,Registry sync\r\n"
                "root,ExecutionGraph,20_Core.inc,Reads; checks and stores,Approved,S000004,Revisit,"
                "Board rework pending.\r\n");
}

// Having nothing to map is a success: the result is a matrix with a header and no rows.
TEST(CoverageMatrix, RootOnlyOrEmptyRegistryGivesTheHeader) {
  StageProject project;
  ASSERT_TRUE(RebuildCoverageMatrix());  // no registry at all
  EXPECT_EQ(project.Read(kMatrix), std::string(kTargetCoverageHeader) + "\r\n");
  project.Write(kRegistry, BuildStubRegistryText({Row("S000001", "ROOT")}));
  ASSERT_TRUE(RebuildCoverageMatrix());
  EXPECT_EQ(project.Read(kMatrix), std::string(kTargetCoverageHeader) + "\r\n");
}

TEST(CoverageMatrix, AppendCleansEveryField) {
  StageProject project;
  const std::string path = JoinPath(project.Workspace(), "33_Coverage/extra/matrix.csv");
  // Commas become semicolons, CR and LF turn into one blank each, a pipe becomes a slash and outer
  // blanks are trimmed. Backslashes in the source path stay.
  ASSERT_TRUE(AppendCoverageMatrixRow(path, "GRAPH", "ProgramGraph", "31_ProgramGraph\\31_00_Program_Graph.csv",
                                      "Level-verified, graph\r\nline", "Approved", "S000001", "Covered",
                                      " a|b "));
  EXPECT_EQ(ReadTextFile(path), "GRAPH,ProgramGraph,31_ProgramGraph\\31_00_Program_Graph.csv,"
                                "Level-verified; graph  line,Approved,S000001,Covered,a/b");
}

}  // namespace
}  // namespace velmaris
