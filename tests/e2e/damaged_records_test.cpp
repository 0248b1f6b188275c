// The real executable on damaged bookkeeping: a run folder that cannot be written and a stub registry cut inside
// a row. Each run says what is wrong with which file and does not end with success.

#include <gtest/gtest.h>

#include <string>

#include "support/action_run_sandbox.h"
#include "support/velmaris_process.h"

namespace velmaris {
namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(DamagedRecords, ARunWhoseRecordsCannotBeWrittenSaysSoAndDoesNotSucceed) {
  ActionRunProject project("Demo");
  ASSERT_EQ(project.Action("project:create", {"--test-project", "Demo"}).code, 0);
  // Something that is not a folder stands where the run folder belongs, so nothing of the run can be written.
  const std::string runFolder = project.sandbox().Write("Build/Tests/CliRuns/blocked", "not a folder");
  const std::string expected =
      "Could not write the run record in " + runFolder + ": its step reports and run manifest are out of date.";
  const std::vector<std::vector<std::string>> runs = {
      {"--run", "project:status"},
      {"--until", "definition:approved", "--max-iterations", "1"},
  };
  for (const std::vector<std::string>& arguments : runs) {
    std::vector<std::string> argv = {"--use-test-providers", "--run-id", "blocked", "--project-folder",
                                     project.Workspace()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const VelmarisRun run = project.sandbox().Run(argv);
    EXPECT_NE(run.exit_code, 0) << arguments[1];
    EXPECT_TRUE(Contains(run.err, expected)) << arguments[1] << ": " << run.err;
    EXPECT_TRUE(Contains(project.sandbox().Log(), expected)) << arguments[1];
  }
}

TEST(DamagedRecords, NoRunGoesOnWithARegistryCutInsideARow) {
  ActionRunProject project("Demo");
  ASSERT_EQ(project.Action("project:create", {"--test-project", "Demo"}).code, 0);
  const std::string registry = project.RelativeWorkspaceFile("31_StubRegistry/31_00_Stub_Registry.csv");
  const std::string header = project.sandbox().Read(registry);
  const std::string cut = header + "S000001,Main,ExecutionGraph,,main.c,Coordinator,Fro";
  project.sandbox().Write(registry, cut);
  const std::string message = "Stub registry " + project.WorkspaceFile("31_StubRegistry/31_00_Stub_Registry.csv") +
                              " is damaged at line 2: the row has 7 fields instead of 30. Repair or restore the "
                              "file before running again.";
  const RunStep until = project.Run({"--until", "workflow:project-completed", "--max-iterations", "5"});
  EXPECT_EQ(until.code, 3);
  EXPECT_EQ(until.status, message);
  const RunStep freeze = project.Action("graph:freeze");
  EXPECT_EQ(freeze.status, message);
  EXPECT_EQ(project.sandbox().Read(registry), cut);
}

}  // namespace
}  // namespace velmaris
