// The metadata sync leaves a registry it finds already synchronized as it is (no rewrite), and still notices
// every change of the registry or of the upstream request ledger.
#include <gtest/gtest.h>

#include "foundation/project_paths.h"
#include "stubs/completion_metadata.h"
#include "stubs/registry_bytes.h"
#include "stubs/stub_registry.h"
#include "stubs/upstream_todo.h"
#include "support/file_mode.h"
#include "support/stage_project.h"

namespace velmaris {
namespace {

constexpr const char* kRegistry = "31_StubRegistry/31_00_Stub_Registry.csv";
constexpr const char* kLedger = "34_UpstreamTodo/34_00_Upstream_Todo.csv";

StubRegistryRow Row(std::string id, std::string parent) {
  StubRegistryRow row;
  row.StubID = std::move(id);
  row.StubName = "Unit";
  row.ParentID = std::move(parent);
  row.LifecycleState = "Frozen";
  return row;
}

std::string Synced() {
  std::string message;
  EXPECT_TRUE(SyncCompletionMetadata(message));
  EXPECT_EQ(message, "Completion metadata synchronized.");
  return ReadTextFile(StubRegistryPath());
}

TEST(RegistryBytes, SplitsLikeTextOnlyWithoutALoneCarriageReturn) {
  EXPECT_TRUE(SplitsLikeText("a\r\nb\nc\r\n"));
  EXPECT_FALSE(SplitsLikeText("a\rb"));
  EXPECT_FALSE(SplitsLikeText("a\r\nb\r"));
  EXPECT_EQ(ContentKeyOf("abc"), ContentKeyOf(std::string("abc")));
  EXPECT_FALSE(ContentKeyOf("abc") == ContentKeyOf("abd"));
}

TEST(SyncCompletionMetadata, AnAlreadySynchronizedRegistryIsNotWrittenAgain) {
  StageProject project;
  project.Write(kRegistry, BuildStubRegistryText({Row("S000001", ""), Row("S000002", "S000001")}));
  const std::string first = Synced();
  const std::uint64_t inode = FileInode(StubRegistryPath());
  for (int i = 0; i < 2; ++i) {  // the first finds it synchronized, the second knows it
    EXPECT_EQ(Synced(), first);
    EXPECT_EQ(FileInode(StubRegistryPath()), inode);
  }
  // Another writer puts the same bytes back: still nothing to do.
  project.Write(kRegistry, project.Read(kRegistry));
  const std::uint64_t rewritten = FileInode(StubRegistryPath());
  EXPECT_EQ(Synced(), first);
  EXPECT_EQ(FileInode(StubRegistryPath()), rewritten);
}

TEST(SyncCompletionMetadata, EveryChangeOfTheRegistryOrTheLedgerIsSyncedAgain) {
  StageProject project;
  project.Write(kRegistry, BuildStubRegistryText({Row("S000001", ""), Row("S000002", "S000001")}));
  const std::string first = Synced();
  Synced();  // known to be synchronized from here on

  // An edit of the same length that the sync must normalise.
  std::string edited = project.Read(kRegistry);
  const std::size_t at = edited.rfind(",No,");
  ASSERT_NE(at, std::string::npos);
  edited.replace(at, 4, ",no,");
  project.Write(kRegistry, edited);
  EXPECT_EQ(Synced(), first);

  // An open request makes the unchanged registry's row need a revisit.
  project.Write(kLedger, UpstreamTodoHeader() + "\r\nT000001,S000002,S000001,1,Interface,Add a flag,,Open\r\n");
  EXPECT_EQ(ParseStubRegistryRow(StubRegistryDataRows(Synced())[1]).NeedsRevisit, "Yes");

  // Rows split by lone CRs are rows of their own, as when the file is read as text.
  project.Write(kRegistry, StubRegistryHeader() + "\rS000003,A\rS000004,B\r");
  const std::vector<std::string> rows = StubRegistryDataRows(Synced());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(StubRegistryField(rows[1], kStubIdColumn), "S000004");
  EXPECT_EQ(StubRegistryField(rows[1], kCompletionIndexColumn), "2");
}

}  // namespace
}  // namespace velmaris
