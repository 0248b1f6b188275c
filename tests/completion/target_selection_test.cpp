/*
 * Checks how the next stub to complete is picked from a registry, and how a picked stub gives way
 * to callers that must be done first. The tests turn FixtureStub rows into registry text and hand
 * it to the selection, resolution and list functions. A FrozenCompletionProject is set up before
 * those calls, because the answer can depend on the project's provider mode as well as on the
 * text. Resolution reports through a CompletionResolution: target, depth and chain on success, a
 * message on failure.
 */
#include "completion/target_selection.h"

#include <gtest/gtest.h>

#include "completion/completion_fixture.h"

namespace velmaris {
namespace {

TEST(TargetSelection, MasterListTargetTable) {
  struct Case {
    const char* name;
    std::vector<FixtureStub> stubs;
    const char* master;
  };
  // In a stub the second field lists the stubs below it (empty for a leaf), the third is the
  // index, and the fourth and fifth are callers and callees. In the third case S000001 has the
  // lower index 1, yet S000002 wins with 7 because S000001 calls it and it is unfinished.
  const Case cases[] = {
      {"leaf with index 9 beats a non-leaf with index 2",
       {{"S000001", "S000003", 2, "", ""}, {"S000002", "", 9, "", ""}},
       "S000002"},
      {"lower index among leaves", {{"S000002", "", 5, "", ""}, {"S000003", "", 4, "", ""}}, "S000003"},
      {"callee not done keeps the caller out",
       {{"S000001", "", 1, "", "S000002"}, {"S000002", "", 7, "S000001", ""}},
       "S000002"},
      {"done and blocked rows never qualify",
       {{"S000001", "", 1, "", "", "Completed"}, {"S000002", "", 2, "", "", "Blocked"}},
       ""},
      {"a non-leaf without index is never chosen", {{"S000001", "S000002", 999999, "", ""}}, ""},
  };
  for (const Case& c : cases) {
    FrozenCompletionProject project;
    project.UseTestProviders(false);
    EXPECT_EQ(SelectMasterListTarget(FixtureRegistryText(c.stubs)), c.master) << c.name;
  }
}

// The row is the same text in both checks, so only the provider mode changes the answer: a
// completed row whose last field is Yes counts as finished in the fixture's starting mode and as
// work once that mode is off.
TEST(TargetSelection, RevisitNeedsWorkOutsideTestProviderMode) {
  FrozenCompletionProject project;
  const std::string row =
      FindStubRegistryRow(FixtureRegistryText({{"S000001", "", 1, "", "", "Completed", "Yes"}}), "S000001");
  EXPECT_FALSE(NeedsCompletionWork(row));
  project.UseTestProviders(false);
  EXPECT_TRUE(NeedsCompletionWork(row));
}

TEST(TargetSelection, LeafCallerChainDefersTheMaster) {
  FrozenCompletionProject project;
  project.UseTestProviders(false);
  // S000003 (master) is called by the leaf S000002, which is called by the leaf S000001.
  const std::string registry = FixtureRegistryText({{"S000001", "", 1, "", "S000002"},
                                                    {"S000002", "", 2, "S000001", "S000003"},
                                                    {"S000003", "", 3, "S000002", ""}});
  CompletionResolution result;
  ASSERT_TRUE(ResolveCompletionTarget(CompletionRegistry(registry), "S000003", result));
  // The walk goes up from the master through its callers: S000003 to S000002 to S000001, which has
  // no caller and so becomes active. Two steps give depth 2, and the chain is written from the
  // active stub down to the master.
  EXPECT_EQ(result.activeId, "S000001");
  EXPECT_EQ(result.depth, 2);
  EXPECT_EQ(result.callerChain, "S000001;S000002;S000003");
  EXPECT_EQ(result.deferralReason,
            "Master target S000003 is deferred until caller S000001 and its upstream chain are completed first.");
  EXPECT_EQ(CallerChainText(registry, result.callerChain), "S000001 Name001 -> S000002 Name002 -> S000003 Name003");
}

// S000001 calls the target too, but it has S000002 below it and is no leaf. Such a caller does not
// take over: the target stays active at depth 0 and the caller is only listed as context.
TEST(TargetSelection, CoordinatorCallerBecomesContext) {
  FrozenCompletionProject project;
  const std::string registry =
      FixtureRegistryText({{"S000001", "S000002", 1, "", "S000002"}, {"S000002", "", 2, "S000001", ""}});
  CompletionResolution result;
  ASSERT_TRUE(ResolveCompletionTarget(CompletionRegistry(registry), "S000002", result));
  EXPECT_EQ(result.activeId, "S000002");
  EXPECT_EQ(result.depth, 0);
  EXPECT_EQ(result.contextRefs, "S000001");
  EXPECT_EQ(result.deferralReason, "");
}

TEST(TargetSelection, ResolutionFailures) {
  FrozenCompletionProject project;
  project.UseTestProviders(false);
  CompletionResolution result;
  const std::string blockedCaller =
      FixtureRegistryText({{"S000001", "", 1, "", "S000002", "Blocked"}, {"S000002", "", 2, "S000001", ""}});
  EXPECT_FALSE(ResolveCompletionTarget(CompletionRegistry(blockedCaller), "S000002", result));
  EXPECT_EQ(result.message, "Caller S000001 is blocked: ");
  EXPECT_EQ(result.blockedList, "S000001");

  // Each stub is the other's caller, so walking up from S000001 reaches S000002 and then S000001
  // again. The resolver has to notice the repeat and fail, or the walk would not end.
  const std::string cycle = FixtureRegistryText({{"S000001", "", 1, "S000002", "S000002"},
                                                 {"S000002", "", 2, "S000001", "S000001"}});
  EXPECT_FALSE(ResolveCompletionTarget(CompletionRegistry(cycle), "S000001", result));
  EXPECT_EQ(result.message, "Completion caller cycle detected while resolving S000001.");

  EXPECT_FALSE(ResolveCompletionTarget(CompletionRegistry(cycle), "S000077", result));
  EXPECT_EQ(result.message, "Missing registry row for S000077.");
}

TEST(TargetSelection, ListHelpers) {
  FrozenCompletionProject project;
  const std::string registry = FixtureRegistryText(
      {{"S000001", "", 5, "", ""}, {"S000002", "", 3, "", ""}, {"S000003", "", 999999, "", ""}});
  // Three entries drop out: S000009 has no row, s000002 repeats an id in another case, and S000003
  // has index 999999, the value an absent row also gets below. The rest sort by index, 3 before 5.
  EXPECT_EQ(OrderIdsByCompletionIndex(registry, "S000001;S000009;S000002;s000002;S000003"), "S000002;S000001");
  EXPECT_EQ(ExistingIdsOnly(registry, "S000009; S000001;;S000001"), "S000001");
  // Duplicates are dropped while reading from the end: C, A, B, and then the first A is a repeat.
  // Dropping them before reversing would give C;B;A instead.
  EXPECT_EQ(IdListReversed("A;B;;A;C"), "C;A;B");
  EXPECT_EQ(StubCompletionIndex(registry, "S000002"), 3);
  EXPECT_EQ(StubCompletionIndex(registry, "S000042"), 999999);
  // S000002 has the lower index 3, so this search does not go by index as the master selection
  // does.
  EXPECT_EQ(FindFirstUnfinishedStub(registry), "S000001");
  std::string message;
  // The row comes from a registry of its own, while its callee is looked up in the registry passed
  // first. S000009 is not there, and a callee without a row counts as not complete.
  EXPECT_FALSE(CalleesComplete(registry, FindStubRegistryRow(FixtureRegistryText({{"S000004", "", 1, "", "S000009"}}),
                                                             "S000004"),
                               "", message));
  EXPECT_EQ(message, "Missing callee S000009 for S000004.");
}

}  // namespace
}  // namespace velmaris
