/*
 * Exercises the two ways stubs return to the frontier, from blocked rows and from unrefined frozen
 * rows, and the check whether the open round must wait for level verification. The tests write a
 * registry built with RoundStub, call the function and read the rows back. The pending level comes
 * from a separate runtime file, so the retry round of blocked stubs depends on both files.
 */
#include "rounds/stub_reopen.h"

#include <gtest/gtest.h>

#include <string>

#include "round_fixture.h"

namespace velmaris {
namespace {

constexpr const char* kRuntime = "31_ProgramGraph/31_10_Program_Graph_Runtime.cfg";

TEST(ReopenBlockedGraphStubs, ReopensBlockedGraphStubsIntoTheRetryRound) {
  struct Case {
    int pendingLevel;
    int32_t expectedRound;
  };
  // With a pending level, that level is the retry round. Without one it is one past the highest
  // round in the registry: the finalized row carries 7, so the result is 8.
  for (const Case& c : {Case{3, 3}, Case{0, 8}}) {
    RoundProject project;
    if (c.pendingLevel > 0) {
      project.Write(kRuntime, "[ProgramGraph]\r\nPendingVerifyLevel=" + std::to_string(c.pendingLevel) + "\r\n");
    }
    StubRegistryRow blocked = RoundStub("S000002", "Parse", "Blocked", 5);
    blocked.ChildIDs = "S000009";
    blocked.CalleeIDs = "S000009";
    blocked.BlockedReason = "failed";
    blocked.CallerIDs = "S000001";
    blocked.NeedsCleanup = "Yes";
    StubRegistryRow feature = RoundStub("S000003", "Feature", "Blocked", 2);
    feature.StubType = "Feature";
    StubRegistryRow finalized = RoundStub("S000004", "Done", "Frozen", 6);
    finalized.RoundFinalized = 7;
    project.WriteRegistry({RoundStub("S000001", "Main", "Frozen", 1), blocked, feature, finalized});

    std::string message = "old";
    EXPECT_EQ(ReopenBlockedGraphStubs(message), 1);
    EXPECT_EQ(message, "Reopened 1 blocked graph stubs for retry round " + std::to_string(c.expectedRound) + ".");
    const auto rows = project.Rows();
    const StubRegistryRow& row = rows.at(1);
    EXPECT_EQ(row.NodeRole + row.LifecycleState + row.QaState + row.NeedsSplit, "UndecidedFrontierPendingYes");
    EXPECT_EQ(row.RoundAssigned, c.expectedRound);
    // The retry round goes into RoundAssigned; the creation round stays at 5.
    EXPECT_EQ(row.RoundCreated, 5);
    // Links to children and callees are dropped with the old block reason, while CallerIDs,
    // checked next, survives.
    EXPECT_EQ(row.ChildIDs + row.CalleeIDs + row.BlockedReason, "");
    EXPECT_EQ(row.CallerIDs + "|" + row.CompletionState + "|" + row.NeedsRevisit + "|" + row.NeedsCleanup,
              "S000001|Pending|Yes|Yes");
    EXPECT_EQ(rows.at(2).LifecycleState, "Blocked");  // not an execution-graph stub
    EXPECT_TRUE(project.Exists("32_StubDossiers/S000002_Parse.md"));
  }
}

TEST(ReopenBlockedGraphStubs, NothingToReopenLeavesTheRegistryAlone) {
  RoundProject project;
  std::string none;
  EXPECT_EQ(ReopenBlockedGraphStubs(none), 0);  // no registry at all
  project.WriteRegistry({RoundStub("S000001", "Main", "Frozen", 1)});
  // A rewrite would drop these blank lines, so even one with unchanged rows would alter the bytes
  // compared below.
  project.Write(kRoundRegistry, project.Read(kRoundRegistry) + "\r\n\r\n");
  const std::string before = project.Read(kRoundRegistry);
  std::string message = "old";
  EXPECT_EQ(ReopenBlockedGraphStubs(message), 0);
  EXPECT_EQ(message, "");
  EXPECT_EQ(project.Read(kRoundRegistry), before);
}

TEST(ReopenPlaceholderStubs, ReopensOnlyUnrefinedFrozenStubs) {
  RoundProject project;
  StubRegistryRow root = RoundStub("S000001", "Main", "Frozen", 2);
  StubRegistryRow roundOne = RoundStub("S000002", "RoundOne", "Frozen", 1);
  StubRegistryRow roundTwo = RoundStub("S000003", "RoundTwo", "Frozen", 2);
  roundTwo.ChildIDs = "S000007";
  StubRegistryRow placeholder = RoundStub("S000004", "Placeholder", "Frozen", 1);
  placeholder.InterfaceSummary = "Final interface to be completed during frontier processing";
  // Copied from the placeholder row, so id and QaState are the sole differences: Passed keeps it
  // frozen.
  StubRegistryRow passed = placeholder;
  passed.StubID = "S000005";
  passed.QaState = "Passed";
  StubRegistryRow finalized = RoundStub("S000006", "Final", "Frozen", 1);
  // The highest round in this registry, which makes the splitting round 4 + 1 = 5.
  finalized.RoundFinalized = 4;
  finalized.CompletenessState = "Complete";
  project.WriteRegistry({root, roundOne, roundTwo, placeholder, passed, finalized});

  std::string message;
  EXPECT_EQ(ReopenPlaceholderStubs(message), 2);
  EXPECT_EQ(message, "Reopened 2 placeholder stubs for splitting round 5.");
  const auto rows = project.Rows();
  // In registry order. The root stays frozen although it is in round 2 like the reopened S000003.
  const char* expected[] = {"Frozen", "Frozen", "Frontier", "Frontier", "Frozen", "Frozen"};
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].LifecycleState, expected[i]) << rows[i].StubID;
  EXPECT_EQ(rows[2].ChildIDs, "S000007");  // the placeholder step keeps the children
  EXPECT_EQ(rows[2].RoundAssigned, 5);

  // Now a frontier round is open: nothing more is reopened.
  EXPECT_EQ(ReopenPlaceholderStubs(message), 0);
  EXPECT_EQ(message, "");
}

TEST(FrontierAwaitsLevelVerification, ComparesTheOpenRoundsCreationRoundsWithThePendingLevel) {
  struct Case {
    const char* runtime;
    int32_t createdSecond;
    bool awaits;
  };
  // Two rows are open in round 2, the lowest assigned one; the row in round 9 is not part of it. A
  // second creation round of 3 meets the pending level 3, while 4 does not. The empty runtime file
  // gives no level to wait for.
  const Case cases[] = {
      {"[ProgramGraph]\r\nPendingVerifyLevel=3\r\n", 3, true},
      {"[ProgramGraph]\r\nPendingVerifyLevel=3\r\n", 4, false},
      {"", 2, false},
  };
  for (const Case& c : cases) {
    RoundProject project;
    project.Write(kRuntime, c.runtime);
    StubRegistryRow first = RoundStub("S000002", "A", "Frontier", 2);
    StubRegistryRow second = RoundStub("S000003", "B", "Frontier", 4);
    second.RoundAssigned = 2;
    second.RoundCreated = c.createdSecond;
    StubRegistryRow later = RoundStub("S000004", "C", "Frontier", 9);
    project.WriteRegistry({RoundStub("S000001", "Main", "Frozen", 1), first, second, later});
    EXPECT_EQ(FrontierAwaitsLevelVerification(), c.awaits) << c.createdSecond << c.runtime;
  }
}

}  // namespace
}  // namespace velmaris
