/*
 * Runs PrepareCompletion and EnsureCompletionWorkspace on a fixture project and checks the result
 * in three places: the returned message, the stub states in the registry, and the package and
 * status files under 35_Completion. A test installs its registry first, since target choice,
 * deferral and the gates all depend on the rows and their caller and callee links. One message
 * string is reused across calls, so a check on it refers to the latest call before it.
 */
#include "completion/completion_prepare.h"

#include <gtest/gtest.h>

#include "completion/completion_workspace.h"
#include "foundation/supervisor_runtime.h"
#include "completion/completion_fixture.h"

namespace velmaris {
namespace {

// The fourth field holds caller ids and the fifth callee ids, so a call is written from both ends:
// S000001 names S000002 and S000003 as callees, and both name it as caller. Keep the two ends in
// step when changing a row.
const std::vector<FixtureStub> kTree = {
    {"S000001", "S000002;S000003", 1, "", "S000002;S000003"},
    {"S000002", "", 2, "S000001", ""},
    {"S000003", "", 3, "S000001", ""},
};

TEST(PrepareCompletion, PreparesTheFirstUnfinishedStubWithTestProviders) {
  FrozenCompletionProject project;
  project.SetRegistry(kTree);
  std::string message;
  ASSERT_TRUE(PrepareCompletion(message, "")) << message;
  // With no request, the top caller is both master and active target although its two callees are
  // still unfinished.
  EXPECT_EQ(message, "Prepared completion package. Master target: S000001. Active target: S000001.");
  EXPECT_EQ(CountStubsByCompletionState("InWork"), 1);
  EXPECT_EQ(project.StateOf("S000001"), "InWork");
  EXPECT_EQ(ReadProjectVersion(), 1);

  const std::string package = project.Read("35_Completion/35_00_Active_Completion_Package.md");
  // Each search starts where the previous heading was found, so a heading that is present but out
  // of order fails as well as a missing one.
  size_t last = 0;
  for (const char* heading :
       {"# Active Completion Package\r\n\r\n## Routing\r\n", "## Deferral Reason\r\n",
        "## Caller Chain\r\n", "## Pending Upstream Todo Items For Active Target\r\n- (none)",
        "## Active Target Registry Summary\r\n", "## Direct Lower-Level Stubs This Target May Call\r\n",
        "## Active Target Dossier\r\n", "## Completed Caller Context\r\n", "## Project Code Context\r\n",
        "## Toolchain Capability\r\n", "## Execution Contract\r\n", "## Language Preset Snapshots\r\n"}) {
    const size_t at = package.find(heading, last);
    ASSERT_NE(at, std::string::npos) << heading;
    last = at;
  }
  EXPECT_EQ(package.substr(package.size() - 2), "\r\n");
  // The call text joins the VL_ prefix, the stub id and its name, so S000002 with Name002 gives
  // VL_S000002_Name002().
  EXPECT_NE(package.find("- S000002 Name002 | Actual generated C call: VL_S000002_Name002(); |"), std::string::npos);
  // The 32 characters are the whole first line: 30 of text plus the CR and LF.
  EXPECT_EQ(project.Read("35_Completion/35_01_Completion_Status.txt").substr(0, 32), "Master target: S000001 Name001\r\n");
}

TEST(PrepareCompletion, RequestWinsAndEarlierMarksAreCleared) {
  FrozenCompletionProject project;
  project.SetRegistry(kTree);
  std::string message;
  ASSERT_TRUE(PrepareCompletion(message, "")) << message;
  // The request is trimmed and matched without regard to case, and it beats the default choice,
  // which was S000001 one call earlier.
  ASSERT_TRUE(PrepareCompletion(message, "  s000003 ")) << message;
  EXPECT_EQ(message, "Prepared completion package. Master target: S000003. Active target: S000003.");
  // Preparing another target puts the earlier InWork row back to NotStarted, so a single stub is
  // in work at a time.
  EXPECT_EQ(project.StateOf("S000001"), "NotStarted");
  EXPECT_EQ(project.StateOf("S000003"), "InWork");
  EXPECT_FALSE(PrepareCompletion(message, "S000077"));
  EXPECT_EQ(message, "Requested completion target S000077 is not present in the active stub registry.");
}

TEST(PrepareCompletion, DefersTheMasterToALeafCaller) {
  FrozenCompletionProject project;
  // Without test providers the choice changes: the callee S000002 becomes master, and its
  // unfinished caller S000001 is made the active target in its place.
  project.UseTestProviders(false);
  project.SetRegistry({{"S000001", "", 1, "", "S000002"}, {"S000002", "", 2, "S000001", ""}});
  std::string message;
  ASSERT_TRUE(PrepareCompletion(message, "")) << message;
  EXPECT_EQ(message, "Prepared completion package. Master target: S000002. Active target: S000001.");
  EXPECT_EQ(project.StateOf("S000002"), "DeferredByCaller");
  // The single step up from S000002 to S000001 is stored on the deferred row as depth 1.
  EXPECT_EQ(project.FieldOf("S000002", kCompletionOverrideDepthColumn), "1");
  EXPECT_EQ(project.StateOf("S000001"), "InWork");
}

TEST(PrepareCompletion, NoTargetMessages) {
  FrozenCompletionProject project;
  std::string message;
  // Completed and Certified both count as finished, so nothing is left to select and neither row
  // is reset.
  project.SetRegistry({{"S000001", "", 1, "", "", "Completed"}, {"S000002", "", 2, "", "", "Certified"}});
  EXPECT_FALSE(PrepareCompletion(message, ""));
  EXPECT_EQ(message, "No unfinished completion targets remain.");
  EXPECT_EQ(CountStubsByCompletionState("NotStarted"), 0);

  // A Blocked stub is unfinished but cannot be run, which gives a different message from a project
  // where all work is done.
  project.SetRegistry({{"S000001", "", 1, "", "", "Blocked"}});
  EXPECT_FALSE(PrepareCompletion(message, ""));
  EXPECT_EQ(message, "No runnable completion target is available because blocked items remain.");
  EXPECT_EQ(project.Read("35_Completion/35_01_Completion_Status.txt"), message + "\r\n");
}

TEST(PrepareCompletion, GateFailuresLeaveThePlaceholders) {
  FrozenCompletionProject project;
  project.SetRegistry(kTree);
  // The registry is valid here, so the unfrozen graph alone makes the gate fail.
  project.Write("31_ProgramGraph/31_10_Program_Graph_Runtime.cfg", "[ProgramGraph]\r\nGraphFrozen=No\r\n");
  std::string message;
  EXPECT_FALSE(PrepareCompletion(message, ""));
  EXPECT_EQ(message, "ProgramGraph gate not satisfied: graph must be frozen before coding.");
  // A refused preparation still writes the package file, with the gate's message as its reason.
  EXPECT_NE(project.Read("35_Completion/35_00_Active_Completion_Package.md").find("Reason: " + message),
            std::string::npos);

  project.Write("31_ProgramGraph/31_10_Program_Graph_Runtime.cfg", "[ProgramGraph]\r\nGraphFrozen=Yes\r\n");
  project.SetRegistry({});
  // An unmet gate is not an error for EnsureCompletionWorkspace: it returns true and reports the
  // reason in the message and the status file. Callers cannot take true to mean that the stage is
  // ready.
  EXPECT_TRUE(EnsureCompletionWorkspace(message));
  EXPECT_EQ(message, "Structural gate not satisfied: Stub registry is empty.");
  EXPECT_NE(project.Read("35_Completion/35_01_Completion_Status.txt").find("Reason: " + message), std::string::npos);
}

TEST(PrepareCompletion, CycleStopsTheWorkspace) {
  FrozenCompletionProject project;
  // Each stub is both caller and callee of the other. Unlike an empty registry, this makes
  // EnsureCompletionWorkspace itself return false, with the members of the cycle in the message.
  project.SetRegistry({{"S000001", "", 1, "S000002", "S000002"}, {"S000002", "", 2, "S000001", "S000001"}});
  std::string message;
  EXPECT_FALSE(EnsureCompletionWorkspace(message));
  EXPECT_EQ(message, "Cycle members: S000001, S000002");
}

}  // namespace
}  // namespace velmaris
