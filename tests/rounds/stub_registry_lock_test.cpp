/*
 * Checks how registry rewrites behave when the registry lock is taken, unusable or released late.
 * OtherProcessLock plays the second holder, and ScopedLockWait sets how long an attempt may wait:
 * 60 ms where refusal is expected, 5 s where the holder lets go. A refusal must leave the registry
 * text as it was and put the reason in the message.
 */
#include "stubs/stub_registry_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "rounds/force_round.h"
#include "rounds/stub_reopen.h"
#include "rounds/stub_round_engine.h"
#include "round_fixture.h"
#include "stubs/board_stub_rework.h"
#include "stubs/completion_metadata.h"
#include "support/registry_lock_holder.h"

namespace velmaris {
namespace {

TEST(StubRegistryLock, EveryRegistryRewriteRefusesWhileAnotherProcessHoldsIt) {
  RoundProject project;
  project.UseTestProviders(false);
  StubRegistryRow blocked = RoundStub("S000002", "Add", "Blocked", 1);
  project.WriteRegistry({RoundStub("S000001", "Main", "Frozen", 1), blocked, RoundStub("S000003", "Sub", "Frontier", 1)});
  project.Write("32_StubDossiers/Board_Rework_Request.md", "Rework Add.");
  const std::string before = project.Read(kRoundRegistry);
  const ScopedLockWait wait(std::chrono::milliseconds(60));
  {
    // The inner block ends this holder's lifetime, and with it the lock, before the last call of
    // the test.
    OtherProcessLock other(StubRegistryLockPath());
    ASSERT_TRUE(other.locked());
    std::string message;
    EXPECT_FALSE(RunCurrentStubRound(message));
    EXPECT_EQ(message, "Stub registry is in use by another Velmaris process.");
    EXPECT_FALSE(RunForceAll(message));
    EXPECT_EQ(message, "Stub registry is in use by another Velmaris process.");
    EXPECT_EQ(ReopenBlockedGraphStubs(message), 0);
    EXPECT_EQ(message, "Stub registry is in use by another Velmaris process.");
    EXPECT_FALSE(ApplyBoardStubRework(message));
    EXPECT_EQ(message, "Stub registry is in use by another Velmaris process.");
    EXPECT_FALSE(SyncCompletionMetadata(message));
    EXPECT_EQ(message, "Stub registry is in use by another Velmaris process.");
    EXPECT_EQ(project.Read(kRoundRegistry), before);
    // An empty prompt list shows that the refusal comes before a provider is asked.
    EXPECT_TRUE(project.prompts.empty());
    EXPECT_FALSE(project.Exists("32_StubDossiers/Board_Rework_Applied.md"));
  }
  // Once the other holder lets go the same step goes through; nested locks of one thread do not wait.
  std::string message;
  EXPECT_EQ(ReopenBlockedGraphStubs(message), 1);
}

TEST(StubRegistryLock, AnUnusableLockFileIsNamedNotTakenForAnotherProcess) {
  const char* kinds[] = {"folder", "fifo", "link"};
  for (const std::string kind : kinds) {
    RoundProject project;
    StubRegistryRow blocked = RoundStub("S000002", "Add", "Blocked", 1);
    project.WriteRegistry({RoundStub("S000001", "Main", "Frozen", 1), blocked});
    const std::string before = project.Read(kRoundRegistry);
    const std::string path = StubRegistryLockPath();
    // Stays -1 if no branch matches, so an unknown kind stops at the assertion below.
    int made = -1;
    if (kind == "folder") made = ::mkdir(path.c_str(), 0755);
    if (kind == "fifo") made = ::mkfifo(path.c_str(), 0644);
    // Creating the link succeeds whether or not its target exists.
    if (kind == "link") made = ::symlink("/tmp/velmaris-lock-elsewhere", path.c_str());
    ASSERT_EQ(made, 0) << kind;
    const ScopedLockWait wait(std::chrono::milliseconds(60));
    std::string message;
    // Zero is also the result when there is nothing to reopen, so the message is what tells the
    // two apart.
    EXPECT_EQ(ReopenBlockedGraphStubs(message), 0) << kind;
    EXPECT_EQ(message, "Stub registry lock " + path +
                           " cannot be used: it is not a regular file that Velmaris may open. Remove it and run again.")
        << kind;
    EXPECT_EQ(project.Read(kRoundRegistry), before) << kind;
  }
}

TEST(StubRegistryLock, WaitsForAHolderThatLetsGoInTime) {
  RoundProject project;
  project.WriteRegistry({RoundStub("S000001", "Main", "Frozen", 1)});
  const ScopedLockWait wait(std::chrono::milliseconds(5000));
  auto other = std::make_unique<OtherProcessLock>(StubRegistryLockPath());
  ASSERT_TRUE(other->locked());
  // The thread destroys the holder after 100 ms, well inside the 5 s limit, while the constructor
  // below may still be waiting. The main thread leaves the pointer alone until join has returned.
  std::thread release([&other] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    other.reset();
  });
  const StubRegistryLock lock;
  release.join();
  EXPECT_TRUE(lock.held());
}

}  // namespace
}  // namespace velmaris
