/*
 * Pins the Markdown dossier of one stub byte for byte, then the placeholders for blank values, the
 * file name made from id and name, and what the writer does on disk. Row and Notes supply one
 * fixed input, and later tests change single fields of a copy before rendering again.
 * StubDossierText is handed the open requests as ready text, while WriteStubDossier finds them in
 * the ledger of the current project. The writer tests therefore set up a StageProject first and
 * can compare its file with the rendered text.
 */
#include "stubs/stub_dossiers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/stage_project.h"

namespace velmaris {
namespace {

// The fields left unset count as well: ChildIDs and BlockedReason stay at their defaults and must
// come out as (none) in the expected document, so filling them here breaks the first test.
StubRegistryRow Row() {
  StubRegistryRow v;
  v.StubID = "S000002";
  v.StubName = "Parse Input";
  v.StubType = "ExecutionGraph";
  v.ParentID = "S000001";
  v.OwnerFile = "20_Parse.inc";
  v.NodeRole = "Leaf";
  v.LifecycleState = "Frozen";
  v.CompletenessState = "Complete";
  v.QaState = "Passed";
  v.ImplementationReady = "Yes";
  v.EstimatedSize = 900;
  v.CoverageRefs = "GRAPH";
  v.PurposeSummary = "Reads the input.";
  v.InterfaceSummary = "SUB VL_S000002()";
  v.CompletionIndex = 2;
  v.CallerIDs = "S000001";
  v.CompletionState = "InWork";
  v.CompletionOverrideDepth = 1;
  v.NeedsRevisit = "Yes";
  v.LastCompletedAt = "12-01-2026 10:00:00";
  return v;
}

// Each note is a finished bullet without a line break, because the renderer puts the CR LF and the
// blank line after it.
StubDossierNotes Notes() {
  StubDossierNotes notes;
  notes.Dependencies = "- Coverage refs: GRAPH";
  notes.CallerCalleeNotes = "- Parent: S000001";
  notes.SplitNotes = "- Node role: Leaf";
  notes.QaNotes = "- QA state: Passed";
  notes.ImplementationGuidance = "- Keep source stub comments aligned with this dossier.";
  return notes;
}

TEST(StubDossier, DocumentOfAStubThatNeedsARevisit) {
  // The coverage line stands twice under Dependencies, once built from the row's CoverageRefs and
  // once from the note, which shows that the renderer does not merge equal lines.
  const std::string expected =
      "# Stub Dossier\r\n\r\n"
      "## Stub Identity\r\n- Stub ID: S000002\r\n- Stub Name: Parse Input\r\n- Stub Type: ExecutionGraph\r\n"
      "- Owner File: 20_Parse.inc\r\n- Node Role: Leaf\r\n- Lifecycle: Frozen\r\n- Completeness: Complete\r\n"
      "- QA State: Passed\r\n- Implementation Ready: Yes\r\n\r\n"
      "## Purpose\r\nReads the input.\r\n\r\n"
      "## Parent And Child Relations\r\n- Parent ID: S000001\r\n- Child IDs: (none)\r\n\r\n"
      "## Interface\r\nSUB VL_S000002()\r\n\r\n"
      "## Parameters\r\n- Add parameter names and types here if not already covered above.\r\n\r\n"
      "## Dependencies\r\n- Coverage refs: GRAPH\r\n- Coverage refs: GRAPH\r\n\r\n"
      "## Caller And Callee Notes\r\n- Parent: S000001\r\n\r\n"
      "## Size Estimate\r\n- Estimated size in bytes: 900\r\n\r\n"
      "## Split Notes\r\n- Node role: Leaf\r\n\r\n"
      "## QA Notes\r\n- QA state: Passed\r\n\r\n"
      "## Pending Upstream Todo Items\r\n- T000001 | from S000003 | Interface | Add a flag\r\n\r\n"
      "## Completion Tracking\r\n- Completion Index: 2\r\n- Completion State: InWork\r\n- Caller IDs: S000001\r\n"
      "- Callee IDs: (none)\r\n- Completion Context Refs: (none)\r\n- Needs Revisit: Yes\r\n"
      "- Completion Override Depth: 1\r\n- Last Completed At: 12-01-2026 10:00:00\r\n- Needs Cleanup: No\r\n"
      "- Completion Blocked By: (none)\r\n\r\n"
      "## Rules And Constraints\r\n- No implementation code until the stub loop is approved.\r\n\r\n"
      "## Implementation Guidance\r\n- Keep source stub comments aligned with this dossier.\r\n\r\n"
      "## Blocked Reason\r\n(none)\r\n\r\n"
      "## Referenced Code Context Files\r\n- 25_00_Project_Code_Context.md\r\n";
  EXPECT_EQ(StubDossierText(Row(), Notes(), "- T000001 | from S000003 | Interface | Add a flag"), expected);
}

TEST(StubDossier, PlaceholdersOfBlankValues) {
  StubRegistryRow v = Row();
  v.ParentID = "";
  v.ChildIDs = "  ";
  // Zero means two things here: a CompletionIndex of 0 prints as (unset), while an override depth
  // of 0 is a real value and prints as 0.
  v.CompletionIndex = 0;
  v.CompletionOverrideDepth = 0;
  v.CompletionState.assign(1, ' ');
  v.NeedsRevisit = "";
  v.LastCompletedAt = "";
  v.BlockedReason = "Waiting";
  const std::string text = StubDossierText(v, Notes(), "");
  for (const char* line : {"- Parent ID: (root)\r\n", "- Child IDs: (none)\r\n", "- Completion Index: (unset)\r\n",
                           "- Completion State: (unset)\r\n", "- Completion Override Depth: 0\r\n",
                           "- Needs Revisit: No\r\n", "- Last Completed At: (never)\r\n",
                           "## Pending Upstream Todo Items\r\n- (none)\r\n", "## Blocked Reason\r\nWaiting\r\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  // A blank-only parent is shown as stored: only an empty parent is the root.
  v.ParentID.assign(1, ' ');
  // Of the two blanks before the line break, one belongs to the label and one is the stored value.
  EXPECT_NE(StubDossierText(v, Notes(), "").find("- Parent ID:  \r\n"), std::string::npos);
}

TEST(StubDossier, FileNamesFromTheStubName) {
  StageProject project;
  const std::string folder = JoinPath(project.Workspace(), "32_StubDossiers");
  // The blank in the name becomes an underscore, a name with no usable character falls back to
  // Project, and 120 letters are cut to 80. The limit covers the name part alone, not the id or
  // the extension.
  EXPECT_EQ(StubDossierPath("S000002", "Parse Input"), folder + "/S000002_Parse_Input.md");
  EXPECT_EQ(StubDossierPath("S000003", "?!*"), folder + "/S000003_Project.md");
  EXPECT_EQ(StubDossierPath("S000004", std::string(120, 'n')), folder + "/S000004_" + std::string(80, 'n') + ".md");
}

TEST(StubDossier, WriterTakesOpenRequestsAndKeepsOldNames) {
  StageProject project;
  // The ledger has to exist before the write. From its row the dossier shows the request id,
  // source stub, change type and requested change; the target S000002 selects the dossier and is
  // not printed.
  project.Write("34_UpstreamTodo/34_00_Upstream_Todo.csv",
                "TodoID,TargetStubID,SourceStubID,RoundCreated,ChangeType,RequestedChange,Reason,Status\r\n"
                "T000001,S000002,S000003,1,Interface,Add a flag,,Open\r\n");
  StubRegistryRow v = Row();
  ASSERT_TRUE(WriteStubDossier(v, Notes()));
  EXPECT_EQ(project.Read("32_StubDossiers/S000002_Parse_Input.md"),
            StubDossierText(v, Notes(), "- T000001 | from S000003 | Interface | Add a flag"));
  // The path depends on the name, so a renamed stub gets a second file, and the writer leaves the
  // one under the old name in place.
  v.StubName = "Read Input";
  ASSERT_TRUE(WriteStubDossier(v, Notes()));
  EXPECT_TRUE(project.Exists("32_StubDossiers/S000002_Read_Input.md"));
  EXPECT_TRUE(project.Exists("32_StubDossiers/S000002_Parse_Input.md"));
}

}  // namespace
}  // namespace velmaris

namespace velmaris {
namespace {

// A pass over the registry must not pay a synced write for every unchanged dossier: a dossier that already holds
// its text stays the same file, a changed one is replaced.
TEST(StubDossier, UnchangedDossierIsNotRewritten) {
  StageProject project;
  StubRegistryRow v = Row();
  ASSERT_TRUE(WriteStubDossier(v, Notes()));
  const std::string path = StubDossierPath(v.StubID, v.StubName);
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  ASSERT_TRUE(WriteStubDossier(v, Notes()));
  struct stat same {};
  ASSERT_EQ(::stat(path.c_str(), &same), 0);
  // An equal inode number shows that the path still leads to the same file, not to a new one moved
  // over it.
  EXPECT_EQ(same.st_ino, before.st_ino);
  v.CompletionState = "Completed";
  ASSERT_TRUE(WriteStubDossier(v, Notes()));
  struct stat changed {};
  ASSERT_EQ(::stat(path.c_str(), &changed), 0);
  // This half gives the check above its meaning: a changed dossier arrives as a new file with
  // another inode, so an in-place write would fail here.
  EXPECT_NE(changed.st_ino, before.st_ino);
}

}  // namespace
}  // namespace velmaris
