// What the completion workspace skips while nothing changed: the dependency order is not written again for an
// unchanged registry, and the preview reads the registry once; every result stays what a full rebuild gives.
#include <gtest/gtest.h>

#include "completion/completion_fixture.h"
#include "completion/completion_prepare.h"
#include "completion/completion_views.h"
#include "completion/completion_workspace.h"
#include "stubs/dependency_order.h"
#include "support/file_mode.h"

namespace velmaris {
namespace {

constexpr const char* kOrder = "50_Completion/DependencyOrder.csv";

// S000002 calls nothing, S000003 calls S000002 and S000001 calls both, so the calls have no cycle.
// The caller lists say the same from the other side, and a change to one list needs the matching
// change in the other.
const std::vector<FixtureStub> kThreeStubs = {
    {"S000001", "S000002;S000003", 1, "", "S000002;S000003"},
    {"S000002", "", 2, "S000001;S000003", ""},
    {"S000003", "", 3, "S000001", "S000002"},
};

// Builds and then reads the file back from disk, so the result is the same whether the build wrote
// the file or left it alone. A failure is reported with EXPECT because ASSERT cannot be used in a
// function that returns a value.
std::string Built() {
  std::string message;
  EXPECT_TRUE(BuildDependencyOrder(message)) << message;
  return ReadTextFile(DependencyOrderPath());
}

TEST(DependencyOrder, AnUnchangedRegistryLeavesTheFileAloneAndEveryOtherChangeRebuildsIt) {
  FrozenCompletionProject project;
  project.SetRegistry(kThreeStubs);
  const std::string order = Built();
  // Equal text alone would not show that the write was skipped. A file replaced by a fresh copy
  // would have another inode.
  const std::uint64_t inode = FileInode(DependencyOrderPath());
  EXPECT_EQ(Built(), order);
  EXPECT_EQ(FileInode(DependencyOrderPath()), inode);

  struct Case {
    const char* name;
    std::function<void()> change;
  };
  // Each change touches the order file or its candidate and leaves the registry as it is, so every
  // rebuild must give the first text again. That also puts the file right for the next case.
  const Case cases[] = {
      {"edited by hand", [&] { project.Write(kOrder, DependencyOrderHeader() + "\r\n\"S000009\""); }},
      {"deleted", [&] { ASSERT_TRUE(DeleteFileIfAny(DependencyOrderPath())); }},
      {"a candidate left over", [&] { project.Write(std::string(kOrder) + ".candidate", "x"); }},
  };
  for (const Case& c : cases) {
    c.change();
    EXPECT_EQ(Built(), order) << c.name;
    EXPECT_FALSE(project.Exists(std::string(kOrder) + ".candidate")) << c.name;
  }

  std::vector<FixtureStub> reordered = kThreeStubs;
  reordered[1].index = 9;
  project.SetRegistry(reordered);
  std::string cycle;
  // The expected text is worked out straight from the registry with index 9 for S000002. The next
  // line builds again, now from an unchanged registry, and must still not return the old order.
  EXPECT_EQ(Built(), DependencyOrderText(FixtureRegistryText(reordered), cycle));
  EXPECT_NE(Built(), order);
}

TEST(CompletionStageGate, ARegistryIsEmptyUntilANonBlankLineFollowsItsHeader) {
  FrozenCompletionProject project;
  const std::string header = StubRegistryHeader();
  struct Case {
    std::string registry;
    bool hasRows;
  };
  // The gate looks for a line that is not blank and does not check its fields: S000001 alone is
  // enough, while lines of blanks are not.
  const Case cases[] = {
      {header, false},
      {header + "\r\n   \r\n\r\n", false},
      {header + "\r\n \r \r\n", false},  // lone CRs end blank lines of their own
      {header + "\r\n\r\nS000001,Name", true},
      {header + "\nS000001", true},
      {header + "\rS000001", true},  // read as text, the lone CR ends the header line
  };
  for (const Case& c : cases) {
    project.Write("31_StubRegistry/31_00_Stub_Registry.csv", c.registry);
    std::string message;
    EXPECT_EQ(CheckCompletionStageGate(message), c.hasRows) << c.registry;
    EXPECT_EQ(message, c.hasRows ? "Completion stage is ready." : "Structural gate not satisfied: Stub registry is empty.")
        << c.registry;
  }
}

TEST(CompletionViews, ThePreviewReadsTheRegistryOnceAndTheProtocolTakesTheGivenPreview) {
  FrozenCompletionProject project;
  project.SetEnv("VL_INTERNAL_LOGGING", "0");
  // Only S000003 can be selected: S000002 is blocked, and S000001 calls S000002, which is not
  // done.
  project.SetRegistry({{"S000001", "S000002", 1, "", "S000002"}, {"S000002", "", 2, "S000001", "", "Blocked"},
                       {"S000003", "", 3, "", ""}});
  // The last attempt is recorded for S000002 on purpose. The preview must show S000003 as the
  // target to work on next and S000002 as the target of the latest attempt.
  ASSERT_TRUE(WriteExecutionRuntime("run", 1, "S000002", "Built", "", "Passed", "Failed", "", "", "Test failed.",
                                    "/attempt"));
  const std::string preview = SchedulerPreviewText();
  EXPECT_EQ(preview, "Selected master-list target: S000003 Name003\r\nActive override target: S000003 Name003\r\n"
                     "Deferral reason: (none)\r\nCurrent caller chain: S000003 Name003\r\nContext refs: (none)\r\n"
                     "Override depth: 0\r\n\r\n" +
                         CompletionStateCountsText() + "\r\n\r\n" + LatestAttemptSummary());
  // The end of the expected text comes from the same helpers the preview may use, so a mistake in
  // them could go unseen above. These checks fix the values themselves.
  EXPECT_NE(preview.find("Blocked: 1"), std::string::npos);
  EXPECT_NE(preview.find("- Active target: S000002 Name002"), std::string::npos);
  EXPECT_EQ(CountStubsByCompletionState("blocked"), 1);
  for (bool errorsOnly : {false, true}) {
    // Leaving out the preview must give the same view as passing a fresh one, with and without
    // errorsOnly.
    EXPECT_EQ(BuildCompletionProtocolView(errorsOnly, SchedulerPreviewText()), BuildCompletionProtocolView(errorsOnly));
  }
}

}  // namespace
}  // namespace velmaris
