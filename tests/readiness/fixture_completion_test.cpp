/*
 * Checks how finishing the active target changes a project's files: the stub registry, the
 * execution runtime, the attempt's metrics and the project version. The fixture prepares the rest,
 * while a test writes its own registry and runtime, calls MarkFixtureCompletion and reads the
 * files back. A completion raises the version from 4 to 5; a call that is refused, fails to write
 * or cannot get the lock must leave the registry and the version alone.
 */
#include "readiness/fixture_completion.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "foundation/supervisor_runtime.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "stubs/stub_registry.h"
#include "stubs/stub_registry_lock.h"
#include "support/stage_project.h"

namespace velmaris {
namespace {

constexpr const char* kRegistry = "31_StubRegistry/31_00_Stub_Registry.csv";
constexpr const char* kRuntime = "35_Completion/35_10_Execution_Runtime.cfg";

// Fills the other fields with recognisable values, so that a completion that overwrites them
// shows. S000001 is the root and has no parent; other ids hang below it. An id must be one
// character followed by digits: S000002 gives CompletionIndex 2, and std::stoi throws when no
// number follows.
StubRegistryRow Stub(const std::string& id, const std::string& state, const std::string& qa) {
  StubRegistryRow row;
  row.StubID = id;
  row.StubName = "Stub_" + id;
  row.ParentID = id == "S000001" ? "" : "S000001";
  row.LifecycleState = "Frozen";
  row.QaState = qa;
  row.CompletionState = state;
  row.CompletionIndex = std::stoi(id.substr(1));
  row.CompletionOverrideDepth = 2;
  row.CompletionContextRefs = "ctx-" + id;
  row.NeedsRevisit = "Yes";
  return row;
}

class FixtureCompletionTest : public ::testing::Test {
 protected:
  FixtureCompletionTest() {
    project.SetProfile("MinGW32", "MINGW32", "");
    project.UseTestProviders(true);
    project.UseTargetManifest("[Target]\r\nTargetId=ISO-M2\r\n");
    WriteSupervisorRuntime(4, "test");
    attempt = project.Workspace() + "/35_Completion/Attempts/attempt_001";
    project.Write("35_Completion/Attempts/attempt_001/build_exitcode.txt", "0");
  }

  // Names the row to complete and the folder that receives attempt_metrics.cfg. AttemptNumber=2
  // comes back there as AttemptCount=2. The state starts as Inspected, so an untouched file can be
  // told from one that ended as Completed.
  void Runtime(const std::string& target) const {
    project.Write(kRuntime, "[Execution]\r\nActiveTargetId=" + target +
                                "\r\nState=Inspected\r\nAttemptNumber=2\r\nLastAttemptFolder=" + attempt + "\r\n");
  }

  // Reads the registry file afresh on each call, so a test sees what was really saved. An unknown
  // id gives a default-built row and no error.
  StubRegistryRow Row(const std::string& id) const {
    for (const std::string& row : StubRegistryDataRows(project.Read(kRegistry))) {
      if (StubRegistryField(row, kStubIdColumn) == id) return ParseStubRegistryRow(row);
    }
    return {};
  }

  StageProject project;
  std::string attempt;
};

// S000002 is the active row and S000001 its parent, waiting as DeferredByCaller. Completing the
// child puts the parent back to NotStarted and clears its revisit mark, while S000003 keeps its
// own.
TEST_F(FixtureCompletionTest, CompletesTheInWorkLeafAndReleasesDeferredCallers) {
  project.Write(kRegistry, BuildStubRegistryText({Stub("S000001", "DeferredByCaller", "Open"),
                                                  Stub("S000002", "InWork", "Open"),
                                                  Stub("S000003", "NotStarted", "Open")}));
  Runtime("S000002");
  std::string message;
  ASSERT_TRUE(MarkFixtureCompletion(message)) << message;
  EXPECT_EQ(message, "Marked S000002 complete.");

  const StubRegistryRow done = Row("S000002");
  EXPECT_EQ(done.CompletionState, "Completed");
  EXPECT_EQ(done.NeedsRevisit, "No");
  EXPECT_FALSE(done.LastCompletedAt.empty());
  // Depth, context references and QA state must keep the values that Stub gave them.
  EXPECT_EQ(done.CompletionOverrideDepth, 2);
  EXPECT_EQ(done.CompletionContextRefs, "ctx-S000002");
  EXPECT_EQ(done.QaState, "Open");
  const StubRegistryRow root = Row("S000001");
  EXPECT_EQ(root.CompletionState, "NotStarted");
  EXPECT_EQ(root.NeedsRevisit, "No");
  EXPECT_EQ(Row("S000003").NeedsRevisit, "Yes");  // other rows unchanged
  EXPECT_FALSE(project.Exists(std::string(kRegistry) + ".candidate"));
  EXPECT_EQ(ReadProjectVersion(), 5);

  const std::string runtime = project.Read(kRuntime);
  EXPECT_NE(runtime.find("ActiveTargetId=\r\n"), std::string::npos);
  EXPECT_NE(runtime.find("State=Completed\r\n"), std::string::npos);
  const std::string metrics = project.Read("35_Completion/Attempts/attempt_001/attempt_metrics.cfg");
  for (const char* line : {"AttemptCount=2\r\n", "ProviderFailureCount=0\r\n", "BuildFailureCount=1\r\n",
                           "TestFailureCount=0\r\n", "RepairAttemptCount=1\r\n", "TerminalState=Completed\r\n",
                           "TerminalReason=Offline workflow-only fixture completed all completion targets.\r\n"}) {
    EXPECT_NE(metrics.find(line), std::string::npos) << line;
  }
}

// With the root done, the other rows get QaState Passed, a completion time and no revisit mark,
// whatever they held before: S000003 goes from Failed to Passed yet stays Blocked. The root's own
// QaState stays Open.
TEST_F(FixtureCompletionTest, CompletingTheRootPassesEveryOtherRowWithoutTouchingItsState) {
  project.Write(kRegistry, BuildStubRegistryText({Stub("S000001", "InWork", "Open"),
                                                  Stub("S000002", "Completed", "Open"),
                                                  Stub("S000003", "Blocked", "Failed")}));
  Runtime("S000001");
  std::string message;
  ASSERT_TRUE(MarkFixtureCompletion(message)) << message;
  EXPECT_EQ(Row("S000001").QaState, "Open");
  EXPECT_EQ(Row("S000001").CompletionState, "Completed");
  for (const char* id : {"S000002", "S000003"}) {
    const StubRegistryRow row = Row(id);
    EXPECT_EQ(row.QaState, "Passed") << id;
    EXPECT_EQ(row.NeedsRevisit, "No") << id;
    EXPECT_FALSE(row.LastCompletedAt.empty()) << id;
  }
  EXPECT_EQ(Row("S000002").CompletionState, "Completed");
  EXPECT_EQ(Row("S000003").CompletionState, "Blocked");
  EXPECT_EQ(Row("S000003").CompletionContextRefs, "ctx-S000003");
}

TEST_F(FixtureCompletionTest, RefusalsLeaveEveryFileAsItWas) {
  const std::string registry = BuildStubRegistryText({Stub("S000001", "NotStarted", "Open")});
  project.Write(kRegistry, registry);
  Runtime("S000001");
  // The stale text proves that each refusal sets the message itself. A target that is active but
  // not InWork gets a reason; with the test providers off the message is cleared.
  std::string message = "stale";
  EXPECT_FALSE(MarkFixtureCompletion(message));
  EXPECT_EQ(message, "No active completion item is currently in work.");

  project.Write(kRegistry, BuildStubRegistryText({Stub("S000001", "InWork", "Open")}));
  project.UseTestProviders(false);
  message = "stale";
  EXPECT_FALSE(MarkFixtureCompletion(message));
  EXPECT_EQ(message, "");
  EXPECT_EQ(Row("S000001").CompletionState, "InWork");
  EXPECT_EQ(ReadProjectVersion(), 4);
  EXPECT_NE(project.Read(kRuntime).find("State=Inspected"), std::string::npos);
}

TEST_F(FixtureCompletionTest, AFailedRegistryWriteIsReportedAndChangesNothing) {
  const std::string registry = BuildStubRegistryText({Stub("S000002", "InWork", "Open")});
  project.Write(kRegistry, registry);
  Runtime("S000002");
  // A folder where the candidate file would go makes the first of the two writes fail.
  ASSERT_TRUE(MakeFolderTree(project.Workspace() + "/" + kRegistry + ".candidate"));
  std::string message;
  EXPECT_FALSE(MarkFixtureCompletion(message));
  EXPECT_EQ(message, "Could not persist offline target fixture completion for S000002.");
  EXPECT_EQ(project.Read(kRegistry), registry);
  EXPECT_EQ(ReadProjectVersion(), 4);
  // Target and state are matched as one string, so both lines must still stand as Runtime wrote
  // them.
  EXPECT_NE(project.Read(kRuntime).find("ActiveTargetId=S000002\r\nState=Inspected"), std::string::npos);
}

TEST_F(FixtureCompletionTest, WaitsForTheRegistryLockOfAnotherProcess) {
  const std::string registry = BuildStubRegistryText({Stub("S000001", "InWork", "Open")});
  project.Write(kRegistry, registry);
  Runtime("S000001");
  // The lock below is held for the whole call, so a wait of 60 ms lets the call give up quickly.
  detail::SetStubRegistryLockWait(std::chrono::milliseconds(60));
  std::string message;
  {
    // A second process's hold: its own open file description of the lock file.
    const int fd = ::open(StubRegistryLockPath().c_str(), O_RDWR | O_CREAT, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_FALSE(MarkFixtureCompletion(message));
    ::close(fd);
  }
  // The wait is set by a free function and outlasts the fixture, so later tests would run with 60
  // ms if it were not set back.
  detail::SetStubRegistryLockWait(std::chrono::milliseconds(30000));
  EXPECT_EQ(message, "Stub registry is in use by another Velmaris process.");
  EXPECT_EQ(project.Read(kRegistry), registry);
  EXPECT_EQ(ReadProjectVersion(), 4);
  // Closing the descriptor released the lock, so the same call on the same files now succeeds.
  EXPECT_TRUE(MarkFixtureCompletion(message)) << message;
}

}  // namespace
}  // namespace velmaris
