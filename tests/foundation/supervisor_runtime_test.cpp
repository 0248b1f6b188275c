/*
 * Checks the version counter kept in a project's supervisor file and the test that compares a
 * readiness file with it. A bump reads the stored version, adds one and writes the file again with
 * a reason and a time. Readiness holds only while its recorded version equals the current one, so
 * a bump makes older readiness files out of date. A project must be loaded before anything can be
 * written.
 */
#include "foundation/supervisor_runtime.h"

#include <string>

#include <gtest/gtest.h>

#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "support/fixed_clock.h"
#include "support/workspace_sandbox.h"

namespace velmaris {
namespace {

TEST(SupervisorRuntimeTest, ProjectVersionCountsUp) {
  WorkspaceSandbox sandbox;
  // The clock is fixed because the file text compared below contains the time of the write.
  FixedClock clock(2026, 3, 7, 14, 5, 9);
  // Without a project the bump fails, the version reads as 0 and the path is empty.
  EXPECT_FALSE(BumpProjectVersion("no project"));
  EXPECT_EQ(ReadProjectVersion(), 0);
  EXPECT_EQ(SupervisorRuntimePath(), "");

  const std::string workspace = sandbox.MakeProject("Tool");
  ASSERT_TRUE(LoadProjectState(workspace));
  EXPECT_EQ(ReadProjectVersion(), 0);
  ASSERT_TRUE(BumpProjectVersion("Prepared target S000002.\r\nSecond line."));
  EXPECT_EQ(ReadProjectVersion(), 1);
  // The reason has to stay on one line of the file, so the CR LF pair inside it is written as " ||
  // ".
  EXPECT_EQ(sandbox.folder.Read("Tool/.Velmaris/36_Supervisor/36_00_Supervisor_Runtime.cfg"),
            "[Supervisor]\r\nProjectVersion=1\r\nLastReason=Prepared target S000002. || Second line.\r\n"
            "LastUpdated=03-07-2026 14:05:09\r\n");
  ASSERT_TRUE(BumpProjectVersion("again"));
  EXPECT_EQ(ReadProjectVersion(), 2);
  // A lone line break cannot start a line of its own.
  ASSERT_TRUE(WriteSupervisorRuntime(7, "a\nProjectVersion=99"));
  EXPECT_EQ(ReadProjectVersion(), 7);
  EXPECT_EQ(IniRead(SupervisorRuntimePath(), "Supervisor", "LastReason", ""), "a | ProjectVersion=99");
}

TEST(SupervisorRuntimeTest, ReadinessMatchesOnlyTheCurrentVersion) {
  WorkspaceSandbox sandbox;
  const std::string workspace = sandbox.MakeProject("Tool");
  ASSERT_TRUE(LoadProjectState(workspace));
  const std::string readiness = sandbox.folder.Write("r.cfg", "[Readiness]\r\nInputProjectVersion=3\r\n");
  const std::string without = sandbox.folder.Write("n.cfg", "[Readiness]\r\nOther=1\r\n");
  // Versions on both sides of the recorded 3 are tried, so a newer readiness file is refused just
  // like an older one.
  for (int version : {2, 3, 4}) {
    ASSERT_TRUE(WriteSupervisorRuntime(version, "set"));
    EXPECT_EQ(ReadinessMatchesProjectVersion(readiness), version == 3) << version;
  }
  // Version 0 is the critical value here: a missing key read as 0 would otherwise look like a
  // match.
  ASSERT_TRUE(WriteSupervisorRuntime(0, "set"));
  EXPECT_FALSE(ReadinessMatchesProjectVersion(without)) << "a file without the key never matches";
}

}  // namespace
}  // namespace velmaris
