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

TEST(DamagedRecords, NoRunGoesOnWithADamagedRegistryAndItsBytesNeverReachTheRecords) {
  ActionRunProject project("Demo");
  ASSERT_EQ(project.Action("project:create", {"--test-project", "Demo"}).code, 0);
  const std::string registry = project.RelativeWorkspaceFile("31_StubRegistry/31_00_Stub_Registry.csv");
  const std::string header = project.sandbox().Read(registry);
  const std::string where = "Stub registry " + project.WorkspaceFile("31_StubRegistry/31_00_Stub_Registry.csv") +
                            " is damaged at ";
  const std::string repair = " Repair or restore the file before running again.";
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {header + "S000001,Main,ExecutionGraph,,main.c,Coordinator,Fro",
       where + "line 2: the row has 7 fields instead of 30." + repair},
      {"\x01\x02GARBAGE-BYTES\xff\r\n\x03more", where + "line 1: it does not begin with the registry header." + repair},
  };
  for (const auto& c : cases) {
    project.sandbox().Write(registry, c.text);
    const RunStep until = project.Run({"--until", "workflow:project-completed", "--max-iterations", "5"});
    EXPECT_EQ(until.code, 3);
    EXPECT_EQ(until.status, c.message);
    EXPECT_FALSE(Contains(project.ReadRunFile("run_manifest.cfg"), "GARBAGE-BYTES"));
    const RunStep freeze = project.Action("graph:freeze");
    EXPECT_EQ(freeze.status, c.message);
    EXPECT_EQ(project.sandbox().Read(registry), c.text);
  }
}

}  // namespace
}  // namespace velmaris
