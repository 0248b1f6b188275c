/*
 * Checks how the completion columns of the stub registry are filled and queried. The sync tests
 * write a registry, run SyncCompletionMetadata and parse the rewritten file back into rows, so
 * they judge what is stored on disk. One of them adds a ledger of open requests, another makes the
 * write fail. The later tests call the services that work on registry rows or text: rewriting one
 * row, finding the stub in work, judging output owners and deciding whether every target is done.
 */
#include "stubs/completion_metadata.h"

#include <gtest/gtest.h>

#include "stubs/file_size_limit.h"
#include "stubs/stub_registry.h"
#include "support/stage_project.h"

namespace velmaris {
namespace {

constexpr const char* kRegistry = "31_StubRegistry/31_00_Stub_Registry.csv";
constexpr const char* kLedger = "34_UpstreamTodo/34_00_Upstream_Todo.csv";

// A frozen, implementation-ready stub with its completion columns untouched; tests set just the
// fields they are about. The root passes an empty parent.
StubRegistryRow Row(std::string id, std::string parent = "S000001") {
  StubRegistryRow row;
  row.StubID = std::move(id);
  row.StubName = "Unit";
  row.ParentID = std::move(parent);
  row.LifecycleState = "Frozen";
  row.ImplementationReady = "Yes";
  return row;
}

// Reads the file again on each call, so a caller sees the state after the latest sync.
std::vector<StubRegistryRow> SyncedRows(const StageProject& project) {
  std::vector<StubRegistryRow> rows;
  for (const std::string& line : StubRegistryDataRows(project.Read(kRegistry))) {
    rows.push_back(ParseStubRegistryRow(line));
  }
  return rows;
}

// A missing registry is an error and must not be answered by creating an empty one.
TEST(SyncCompletionMetadata, RefusesWithoutARegistry) {
  StageProject project;
  std::string message;
  EXPECT_FALSE(SyncCompletionMetadata(message));
  EXPECT_EQ(message, "No stub registry is available yet.");
  EXPECT_FALSE(project.Exists(kRegistry));
}

// Each row carries one group of rules: links taken from parent and children, state spelling,
// revisit flag, and blocking taken from the lifecycle.
TEST(SyncCompletionMetadata, FillsTheCompletionColumns) {
  StageProject project;
  StubRegistryRow root = Row("S000001", "");
  root.ChildIDs = "S000010;S000011";
  StubRegistryRow callers = Row("S000010", "S000003");
  callers.CallerIDs = "S000007";
  callers.CompletionState = "completed";
  callers.CompletionOverrideDepth = 2;
  callers.NeedsCleanup = "Yes";
  StubRegistryRow known = Row("S000011", "S000003");
  known.CallerIDs = "s000003";
  known.CompletionState = "finished";
  known.NeedsRevisit = "y";
  StubRegistryRow blocked = Row("S000012");
  blocked.LifecycleState = "Blocked";
  blocked.BlockedReason = "Needs a decision";
  StubRegistryRow blockedBare = Row("S000013");
  blockedBare.LifecycleState = " blocked";
  // Blank and blank-only lines between rows, and a damaged header.
  std::string text = "StubID,Broken\r\n";
  // The blank lines have to vanish and the header has to be replaced, while the rows keep their
  // order.
  for (const StubRegistryRow& row : {root, callers, known}) AppendStubRegistryRow(text, row);
  text += "\r\n   \r\n";
  for (const StubRegistryRow& row : {blocked, blockedBare}) AppendStubRegistryRow(text, row);
  project.Write(kRegistry, text);

  std::string message;
  ASSERT_TRUE(SyncCompletionMetadata(message));
  EXPECT_EQ(message, "Completion metadata synchronized.");
  const std::string synced = project.Read(kRegistry);
  EXPECT_EQ(synced.substr(0, StubRegistryHeader().size() + 2), StubRegistryHeader() + "\r\n");
  const std::vector<StubRegistryRow> rows = SyncedRows(project);
  ASSERT_EQ(rows.size(), 5u);
  // The index counts rows, not lines: the first blocked row gets 4 although two blank lines stand
  // before it.
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].CompletionIndex, static_cast<int32_t>(i + 1));
  EXPECT_EQ(rows[0].CallerIDs, "");
  // The root has children but no callees of its own, so the children are used.
  EXPECT_EQ(rows[0].CalleeIDs, "S000010;S000011");
  EXPECT_EQ(rows[0].CompletionState, "NotStarted");
  // The parent is added behind the caller that is already listed.
  EXPECT_EQ(rows[1].CallerIDs, "S000007;S000003");
  EXPECT_EQ(rows[1].CompletionState, "Completed");
  EXPECT_EQ(rows[1].CompletionOverrideDepth, 2);
  // The sync empties this column even though the row came in with Yes.
  EXPECT_EQ(rows[1].NeedsCleanup, "");
  EXPECT_EQ(rows[1].NeedsRevisit, "No");
  // The parent S000003 is already listed as s000003. The comparison ignores case, so nothing is
  // added and the old spelling stays.
  EXPECT_EQ(rows[2].CallerIDs, "s000003");
  // The word finished is not a known state and falls back to NotStarted, whereas completed above
  // only had its spelling corrected.
  EXPECT_EQ(rows[2].CompletionState, "NotStarted");
  EXPECT_EQ(rows[2].NeedsRevisit, "Yes");
  EXPECT_EQ(rows[3].CompletionState, "Blocked");
  EXPECT_EQ(rows[3].CompletionBlockedBy, "Needs a decision");
  // A blocked row without a reason gets a fixed text, so the column is not left blank. The
  // lifecycle value is matched despite its leading blank and lower case.
  EXPECT_EQ(rows[4].CompletionBlockedBy, "Blocked in stub structure.");

  // A second run gives the same bytes.
  ASSERT_TRUE(SyncCompletionMetadata(message));
  EXPECT_EQ(project.Read(kRegistry), synced);
}

// An open request marks its target, not the stub that asked. Closing the request does not clear
// the mark, because the Yes already stored in the registry is carried forward.
TEST(SyncCompletionMetadata, OpenRequestsMarkARevisitThatStays) {
  StageProject project;
  project.Write(kRegistry, BuildStubRegistryText({Row("S000001", ""), Row("S000002")}));
  project.Write(kLedger, "TodoID,TargetStubID,SourceStubID,RoundCreated,ChangeType,RequestedChange,Reason,Status\r\n"
                         "T000001,S000002,S000001,1,Interface,Add a flag,,Open\r\n");
  std::string message;
  ASSERT_TRUE(SyncCompletionMetadata(message));
  EXPECT_EQ(SyncedRows(project)[1].NeedsRevisit, "Yes");
  EXPECT_EQ(SyncedRows(project)[0].NeedsRevisit, "No");
  project.Write(kLedger, "TodoID,TargetStubID,SourceStubID,RoundCreated,ChangeType,RequestedChange,Reason,Status\r\n"
                         "T000001,S000002,S000001,1,Interface,Add a flag,,CLOSED\r\n");
  ASSERT_TRUE(SyncCompletionMetadata(message));
  EXPECT_EQ(SyncedRows(project)[1].NeedsRevisit, "Yes");
}

TEST(SyncCompletionMetadata, ReportsAFailedWrite) {
  StageProject project;
  project.Write(kRegistry, BuildStubRegistryText({Row("S000001", "")}));
  const std::string before = project.Read(kRegistry);
  std::string message;
  // Starts as true so that the false checked below can only come from the call.
  bool synced = true;
  {
    // The registry text is far longer than 16 bytes, so it cannot be written. The limit is held to
    // the inner block, and the checks run after it ends.
    const FileSizeLimit full(16);
    synced = SyncCompletionMetadata(message);
  }
  EXPECT_FALSE(synced);
  EXPECT_EQ(message, "Could not write the stub registry.");
  // A failed write must leave the old registry whole, not cut short.
  EXPECT_EQ(project.Read(kRegistry), before);
}

// The first 20 columns are carried over and the last ten are written anew. Numeric columns are
// still read as numbers, so 2.6 becomes 3 and x becomes 0. The closing Yes has no matching
// argument and ends up empty.
TEST(CompletionRegistryServices, RowAsIsKeepsTheStructureColumns) {
  const std::string row = "S000002,Name,T,S000001,f.inc,Leaf,Frozen,Complete,Passed,No,2.6,x,3,Yes,GRAPH,1024,"
                          "P,I,,S000003,9,old,old,old,old,9,old,old,old,Yes";
  std::string buffer;
  EXPECT_TRUE(AppendCompletionRegistryRowAsIs(buffer, row, 4, "S000001", "S000003", "InWork", "", 1, "ctx", "No",
                                              ""));
  EXPECT_EQ(buffer, "S000002,Name,T,S000001,f.inc,Leaf,Frozen,Complete,Passed,No,3,0,3,Yes,GRAPH,1024,P,I,,"
                    "S000003,4,S000001,S000003,InWork,,1,ctx,No,,\r\n");
}

// The first match in row order wins, here S000003 before S000004, and the state is compared
// without regard to blanks or case. No match and an empty text both give an empty ID.
TEST(CompletionRegistryServices, FindInWorkStubId) {
  StubRegistryRow a = Row("S000002");
  StubRegistryRow b = Row("S000003");
  b.CompletionState = " inwork ";
  StubRegistryRow c = Row("S000004");
  c.CompletionState = "InWork";
  EXPECT_EQ(FindInWorkStubId(BuildStubRegistryText({a, b, c})), "S000003");
  EXPECT_EQ(FindInWorkStubId(BuildStubRegistryText({a})), "");
  EXPECT_EQ(FindInWorkStubId(""), "");
}

// The file name is judged first, then the stub name, then the purpose. Parser is refused although
// its purpose speaks of writing output, so a verdict from the name is final.
TEST(CompletionRegistryServices, ClassifyOutputOwner) {
  struct Case {
    const char* owner;
    const char* name;
    const char* purpose;
    bool owns;
  };
  const Case cases[] = {
      {"40_Source\\report_writer.inc", "X", "", true},
      {"src/result.c", "X", "", true},
      {"40_Source\\load_output.inc", "X", "", false},  // LOAD wins over OUTPUT in the file name
      {"20_Core.inc", "WriteResult", "", true},
      {"20_Core.inc", "Parser", "writes the output", false},
      {"20_Core.inc", "Saver", "stores a file", true},
      {"20_Core.inc", "Engine", "runs", false},
      {"writers\\core.inc", "Engine", "runs", false},  // only the file name part is judged
  };
  for (const Case& c : cases) {
    StubRegistryRow row = Row("S000002");
    row.OwnerFile = c.owner;
    row.StubName = c.name;
    row.PurposeSummary = c.purpose;
    std::string text;
    AppendStubRegistryRow(text, row);
    // The appended row ends with a line end, which is trimmed because the function takes a single
    // row.
    EXPECT_EQ(ClassifyOutputOwner(TrimLine(text)), c.owns) << c.owner << " " << c.name;
  }
}

// Neither a missing registry nor one with just a header counts as done, so an empty project cannot
// pass as finished.
TEST(CompletionRegistryServices, AllCompletionTargetsDone) {
  StageProject project;
  EXPECT_FALSE(AllCompletionTargetsDone());
  project.Write(kRegistry, StubRegistryHeader() + "\r\n");
  EXPECT_FALSE(AllCompletionTargetsDone());
  StubRegistryRow a = Row("S000001", "");
  a.CompletionState = "Certified";
  StubRegistryRow b = Row("S000002");
  b.CompletionState = "tested";
  // Certified and tested both count as done, and the extra blank line at the end is not taken for
  // an unfinished row.
  project.Write(kRegistry, BuildStubRegistryText({a, b}) + "\r\n");
  EXPECT_TRUE(AllCompletionTargetsDone());
  // Readiness is needed as well: b is still tested here, yet No makes the answer false.
  b.ImplementationReady = "No";
  project.Write(kRegistry, BuildStubRegistryText({a, b}));
  EXPECT_FALSE(AllCompletionTargetsDone());
  b.ImplementationReady = "yes";
  b.CompletionState = "InWork";
  project.Write(kRegistry, BuildStubRegistryText({a, b}));
  EXPECT_FALSE(AllCompletionTargetsDone());
}

}  // namespace
}  // namespace velmaris
