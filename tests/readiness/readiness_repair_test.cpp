/*
 * Tests how finished stubs are reopened when their proof or their source body no longer holds, and
 * how a readiness failure is routed to the stub that should be repaired. A test prepares registry,
 * source and runtime files, calls one repair function and then reads the registry back through
 * States(). A repair that reopens something also raises the project version from 3 to 4, while a
 * refused one leaves it at 3.
 */
#include "readiness/readiness_repair.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "foundation/supervisor_runtime.h"
#include "readiness/quality_receipt.h"
#include "readiness/readiness_fixture.h"
#include "stubs/stub_procedure_names.h"

namespace velmaris {
namespace {

// The tests write this file themselves to declare an earlier ready verdict or a failure to be
// routed.
constexpr const char* kRuntime = "37_Readiness/37_90_Readiness_Runtime.cfg";

/// Completion state and blocked-by text of every registry row.
std::map<std::string, std::string> States() {
  // Reads the registry on disk, because the repair functions change the file and not the rows held
  // by the fixture. The parts are joined in a fixed order, so a blocked row that needs a revisit
  // reads "NotStarted/QualityReceiptRequired/revisit", and without a blocker "NotStarted/revisit".
  std::map<std::string, std::string> states;
  for (const std::string& row : ReadStubRegistryDataRows()) {
    std::string value = StubRegistryField(row, kCompletionStateColumn);
    const std::string blocked = StubRegistryField(row, kCompletionBlockedByColumn);
    if (!blocked.empty()) value += "/" + blocked;
    if (StubRegistryField(row, kNeedsRevisitColumn) == "Yes") value += "/revisit";
    states[StubRegistryField(row, kStubIdColumn)] = value;
  }
  return states;
}

/// A PowerBASIC project of a coordinator and two completed leaves whose procedures hold real work.
class RepairProject : public ReadinessProject {
 public:
  // The third row is a copy of the first leaf, so it inherits the parent and the completed states
  // and needs only its own id and name. The coordinator must list both children before the
  // registry is written again.
  RepairProject() {
    StubRegistryRow third = Rows()[1];
    third.StubID = "S000003";
    third.StubName = "Demo_Writer";
    Rows().push_back(third);
    Rows()[0].ChildIDs = "S000002;S000003";
    WriteRows();
    Source("  y = 2\r\n  z = 3");
  }
  /// The procedures of the three stubs; S000003's body is given.
  void Source(const std::string& thirdBody) {
    // The coordinator has a statement of its own besides the call, and S000002 has two
    // assignments, so only the body passed in decides whether a hollow procedure exists.
    Write("40_Source/20_Core.inc", "SUB " + StubProcedureName("S000001", "MAIN_Demo") +
                                       "()\r\n  CALL VL_S000002\r\n  done = 1\r\nEND SUB\r\nSUB VL_S000002()\r\n  x = 1\r\n  y = 2\r\n"
                                       "END SUB\r\nSUB VL_S000003()\r\n" + thirdBody + "\r\nEND SUB");
  }
};

// Two routes are told apart by count and message: a lost receipt reopens all three completed rows,
// while a hollow body reopens just its own stub.
TEST(ReadinessRepair, RecoverHollowTakesTheLegacyRouteOnlyWhenAReadyStateLostItsReceipt) {
  struct Case {
    const char* name;
    bool declaredReady;
    bool validReceipt;
    bool fixture;
    bool hollowThird;
    int reopened;
    const char* third;  // state of S000003 afterwards
    const char* message;
    std::string contract = "";  // the contract the ready state was judged by (none recorded: any)
  };
  // With a ready state and no receipt, S000003 is also marked QualityReceiptRequired; a valid
  // receipt narrows the repair to the one hollow body. Fixture mode reopens nothing, even though
  // that row has both a ready state without a receipt and a hollow body.
  const Case cases[] = {
      // A ready state of another contract (a new brief approved since) is no ready state of this program.
      {"ready by another contract, receipt stale", true, false, false, false, 0, "Completed",
       "No completed stubs needed source-body recovery.", std::string(64, 'a')},
      {"never ready, sound bodies", false, false, false, false, 0, "Completed",
       "No completed stubs needed source-body recovery."},
      {"never ready, hollow body", false, false, false, true, 1, "NotStarted/revisit",
       "Reopened 1 completed stubs without a current independent quality receipt or real source body."},
      {"ready, receipt stale", true, false, false, false, 3, "NotStarted/QualityReceiptRequired/revisit",
       "Reopened 3 legacy completed rows because no independent quality receipt was valid."},
      {"ready, receipt valid, hollow body", true, true, false, true, 1, "NotStarted/revisit",
       "Reopened 1 completed stubs without a current independent quality receipt or real source body."},
      {"fixture mode", true, false, true, true, 0, "Completed", "No completed stubs needed source-body recovery."},
  };
  for (const Case& c : cases) {
    RepairProject project;
    if (c.hollowThird) project.Source("  EXIT SUB");
    if (c.declaredReady) project.Write(kRuntime, "[Readiness]\r\nReady=Yes\r\nContract=" + c.contract);
    std::string message;
    // Has to follow the source change above, because the receipt hashes the source. Written
    // earlier it would be stale, and the hollow-body row would take the legacy route and reopen
    // three stubs instead of one.
    if (c.validReceipt) {
      ASSERT_TRUE(WriteQualityReceipt(true, "passed", message)) << message;
    }
    if (c.fixture) {
      project.UseTestProviders(true);
      project.UseTargetManifest("[Target]\r\nTargetId=ISO-M2\r\n");
    }
    EXPECT_EQ(RecoverHollowCompletedStubs(message), c.reopened) << c.name;
    EXPECT_EQ(message, c.message) << c.name;
    EXPECT_EQ(States()["S000003"], c.third) << c.name;
    // The version rises once per recovery and not per stub: three reopened rows also give 4.
    EXPECT_EQ(ReadProjectVersion(), c.reopened > 0 ? 4 : 3) << c.name;
    // Registry lines end in CR LF; a doubled CR would show that a row kept its line ending when
    // the file was written back.
    EXPECT_FALSE(project.Read(kRegistry).find("\r\r") != std::string::npos) << c.name;
  }
}

TEST(ReadinessRepair, ReopenCompletedStubOnlyReopensADoneRow) {
  RepairProject project;
  project.SetRow("S000003", "CompletionState", "Blocked");
  std::string message;
  EXPECT_FALSE(ReopenCompletedStub("S000003", message));
  EXPECT_FALSE(ReopenCompletedStub("", message));
  EXPECT_FALSE(ReopenCompletedStub("s000002", message));  // the id is compared exactly
  // None of the three refusals may raise the version, since nothing was reopened.
  EXPECT_EQ(ReadProjectVersion(), 3);
  ASSERT_TRUE(ReopenCompletedStub("S000002", message));
  EXPECT_EQ(message, "Reopened completed stub S000002 for readiness-driven repair.");
  EXPECT_EQ(States()["S000002"], "NotStarted/revisit");
  EXPECT_EQ(ReadProjectVersion(), 4);
}

// A repair target may be unfinished, unlike in ReopenCompletedStub. The other unfinished stub is
// set back to NotStarted with a blocker so that the target goes first, and the completed
// coordinator is left alone.
TEST(ReadinessRepair, BehaviorRepairReopensTheStubAndParksWorkInProgress) {
  RepairProject project;
  project.SetRow("S000002", "CompletionState", "InWork");
  project.SetRow("S000003", "CompletionState", "DeferredByCaller");
  std::string message;
  EXPECT_FALSE(OpenBehaviorRepairStub("S000009", message));
  // The id is matched without regard to case or surrounding blanks, but the message repeats it as
  // given, which explains the extra blanks expected below.
  ASSERT_TRUE(OpenBehaviorRepairStub(" s000002 ", message));
  EXPECT_EQ(message, "Opened behavior repair stub  s000002 .");
  const auto states = States();
  EXPECT_EQ(states.at("S000001"), "Completed");
  EXPECT_EQ(states.at("S000002"), "NotStarted/revisit");
  EXPECT_EQ(states.at("S000003"), "NotStarted/QualityRepairTargetActive/revisit");
}

// Whether a repair opens depends on the failure kind, a named stub, the language family and the
// program's description.
TEST(ReadinessRepair, RoutingByFailureKindAndFamily) {
  struct Case {
    const char* name;
    const char* preset;
    const char* description;
    const char* runtime;
    bool opened;
    const char* reopenedId;
  };
  // A bad artifact opens nothing even when it names a stub. TestFailed without a name falls back
  // to the root in a PowerBASIC project, but SemanticTestFailed does not. A C project with no
  // named stub opens its root only in the row whose description speaks of a compiler.
  const Case cases[] = {
      {"bad artifact", "PBWIN", "A tool", "FailureKind=BadOutputArtifact\r\nFailureStubId=S000002", false, ""},
      {"named stub", "PBWIN", "A tool", "FailureKind=HollowSource\r\nFailureStubId=S000002", true, "S000002"},
      {"PowerBASIC root", "PBWIN", "A tool", "FailureKind=TestFailed", true, "S000001"},
      {"plain C project", "MINGW64", "A tool", "FailureKind=BehaviorFailed", false, ""},
      // A program that failed its expected runs: the readiness run names the root, which runs the whole program.
      {"C program failing its runs", "MINGW64", "A tool", "FailureKind=SemanticTestFailed\r\nFailureStubId=S000001",
       true, "S000001"},
      {"semantic failure naming no target", "PBWIN", "A tool", "FailureKind=SemanticTestFailed", false, ""},
      {"C compiler", "MINGW64", "A compiler for expressions", "FailureKind=MissingOutput", true, "S000001"},
  };
  for (const Case& c : cases) {
    RepairProject project;
    project.SetProfile(std::string(c.preset) == "PBWIN" ? "PowerBASIC" : "C", c.preset, "");
    project.Write("10_Definition/12_Approved_Description.txt", c.description);
    project.Write(kRuntime, std::string("[Readiness]\r\nReady=No\r\n") + c.runtime);
    std::string message;
    EXPECT_EQ(RouteReadinessFailureToRepair(message), c.opened) << c.name;
    // The comparison works both ways: the expected stub must be reopened and no other may be. An
    // empty id matches no row, so those cases require the registry to have no reopened stub.
    for (const auto& [id, state] : States()) {
      EXPECT_EQ(state == "NotStarted/revisit", id == c.reopenedId) << c.name << " " << id;
    }
  }
}

// The coordinator's body only returns the leaf's result, which counts as real work, while the leaf
// holds nothing but a comment.
TEST(ReadinessRepair, EmptyCStubsAreReopenedAsIs) {
  ReadinessProject project;
  project.SetProfile("C", "MINGW64", "");
  const std::string root = StubProcedureName("S000001", "MAIN_Demo");
  const std::string leaf = StubProcedureName("S000002", "Demo_Parser");
  project.Write("40_Source/main.c", "int main(void) { return " + root + "(); }\r\nint " + root +
                                        "(void) {\r\n  return " + leaf + "();\r\n}\r\n");
  project.Write("40_Source/features.c", "int " + leaf + "(void) {\r\n  /* later */\r\n}\r\n");
  std::string message;
  EXPECT_EQ(ReopenEmptyCompletedCStubs(message), 1);
  EXPECT_EQ(message, "Reopened 1 completed C stubs whose source bodies were empty or comment-only.");
  EXPECT_EQ(States()["S000002"], "NotStarted/revisit");
  EXPECT_EQ(States()["S000001"], "Completed");
  // The source is still empty, but the leaf is now NotStarted, so a second pass finds no completed
  // stub to reopen.
  EXPECT_EQ(ReopenEmptyCompletedCStubs(message), 0);
  EXPECT_EQ(message, "No completed C stubs needed source-body recovery.");
}

}  // namespace
}  // namespace velmaris
