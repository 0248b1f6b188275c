// The completion stage's registry rewrites hold the stub registry lock from their read to their last write.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "completion/caller_invalidation.h"
#include "completion/completion_fixture.h"
#include "completion/completion_prepare.h"
#include "foundation/project_services.h"
#include "stubs/stub_dossier_sync.h"
#include "support/registry_lock_holder.h"

namespace velmaris {
namespace {

const std::vector<FixtureStub> kTree = {
    {"S000001", "S000002;S000003", 1, "", "S000002;S000003", "Completed"},
    {"S000002", "", 2, "S000001", "", "Completed"},
    {"S000003", "", 3, "S000001", ""},
};

TEST(CompletionRegistryLock, BulkChangesRefuseWhileAnotherProcessHoldsTheLock) {
  FrozenCompletionProject project;
  project.SetRegistry(kTree);
  const std::string before = project.Registry();
  const ScopedLockWait wait(std::chrono::milliseconds(60));
  {
    OtherProcessLock other(StubRegistryLockPath());
    ASSERT_TRUE(other.locked());
    std::string message;
    EXPECT_FALSE(InvalidateCompletedCallers("S000002", "Callee completion changed caller contract."));
    EXPECT_FALSE(MarkCompletionBlocked("S000003", "Cycle.", message));
    EXPECT_EQ(message, "Stub registry is in use by another Velmaris process.");
    EXPECT_EQ(project.Registry(), before);
  }
  // Once the other holder lets go both go through.
  std::string message;
  EXPECT_TRUE(InvalidateCompletedCallers("S000002", "Callee completion changed caller contract."));
  EXPECT_EQ(project.FieldOf("S000001", kNeedsRevisitColumn), "Yes");
  EXPECT_TRUE(MarkCompletionBlocked("S000003", "Cycle.", message));
  EXPECT_EQ(message, "Completion blocked: Cycle.");
  EXPECT_EQ(project.StateOf("S000003"), "Blocked");
}

TEST(CompletionRegistryLock, PreparationRewritesTheRegistryOnlyUnderTheLock) {
  FrozenCompletionProject project;
  // Rows that pass the structural gate itself: complete, passed and with their dossiers.
  project.Write("31_StubRegistry/31_00_Stub_Registry.csv",
                ReplaceAll(FixtureRegistryText(kTree), ",Frozen,,,", ",Frozen,Complete,Passed,"));
  SyncStubDossiers();
  // The approval gate runs after the workspace synchronisation let the lock go: another process takes it there.
  CurrentProject().StubForceApproved = 0;
  CurrentProject().StubStructureApproved = 1;
  std::unique_ptr<OtherProcessLock> other;
  ProjectServices().stubStructureGate = [&other](std::string&) {
    if (!other) other = std::make_unique<OtherProcessLock>(StubRegistryLockPath());
    return true;
  };
  const ScopedLockWait wait(std::chrono::milliseconds(60));
  std::string message;
  const bool prepared = PrepareCompletion(message, "S000003");
  ProjectServices().stubStructureGate = nullptr;
  ASSERT_TRUE(other && other->locked());
  EXPECT_FALSE(prepared);
  EXPECT_EQ(message, "Stub registry is in use by another Velmaris process.");
  EXPECT_EQ(project.StateOf("S000003"), "NotStarted");
  other.reset();

  ASSERT_TRUE(PrepareCompletion(message, "S000003")) << message;
  EXPECT_EQ(project.StateOf("S000003"), "InWork");
}

}  // namespace
}  // namespace velmaris
