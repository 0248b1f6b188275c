/*
 * Runs whole command lines through CliParseAndRun and checks the exit code together with the
 * global run, project and settings state it leaves behind. A result of -1 means that no
 * command-line action finished the process and the GUI may start; other values are exit codes.
 * Each test makes its own sandbox before parsing, since run folders and projects are looked up
 * below it.
 */
#include <gtest/gtest.h>

#include "app/cli_parser.h"
#include "foundation/cli_run_records.h"
#include "foundation/command_line.h"
#include "foundation/project_state.h"
#include "platform/files.h"
#include "providers/provider_dispatch.h"
#include "support/workspace_sandbox.h"

namespace velmaris {
namespace {

// The arguments are process-wide, so they are cleared after the call to keep them from reaching a
// later test.
int ParseAndRun(std::vector<std::string> arguments) {
  SetProcessArguments(std::move(arguments));
  const int code = CliParseAndRun();
  SetProcessArguments({});
  return code;
}

TEST(CliParseAndRun, TestProvidersAnswerEveryStageRequest) {
  WorkspaceSandbox sandbox;
  EXPECT_EQ(ParseAndRun({"--use-test-providers"}), -1);
  EXPECT_EQ(CurrentCliRun().UseTestProviders, 1);
  for (int index : {0, 1, 4, 7, 8}) {
    std::string result;
    std::string error;
    EXPECT_EQ(RunProviderRequest(index, sandbox.folder.path(), "Say hello.", "", result, error), 0) << index;
    EXPECT_EQ(error, "");
  }
  // Every new command line starts outside test-provider mode.
  EXPECT_EQ(ParseAndRun({"--stage", "nothing-known"}), -1);
  EXPECT_EQ(CurrentCliRun().UseTestProviders, 0);
}

TEST(CliParseAndRun, OnlyStateOptionsStartTheGuiWithTheProjectOpen) {
  WorkspaceSandbox sandbox;
  const std::string workspace = sandbox.MakeProject("Demo_001");
  // One option has to update both places: the open project and the active folder in the settings.
  EXPECT_EQ(ParseAndRun({"--project-folder", workspace}), -1);
  EXPECT_EQ(CurrentProject().ProjectFolder.str(), workspace);
  EXPECT_EQ(CurrentSettings().ActiveProjectFolder.str(), workspace);
  EXPECT_EQ(ParseAndRun({"--stage", "dashboard"}), -1);
  // Nothing that keeps run records ran, so no run folder was reserved.
  EXPECT_EQ(GetPathKind(sandbox.folder.File("Build/Tests/CliRuns")), PathKind::Missing);
}

TEST(CliParseAndRun, UntilWithoutProjectLeavesAResolveStepReport) {
  WorkspaceSandbox sandbox;
  // The fixed run id makes the report path predictable. The missing project gives code 3, yet the
  // run still leaves one step report explaining it.
  EXPECT_EQ(ParseAndRun({"--until", "stubs:approved", "--run-id", "until_run"}), 3);
  EXPECT_EQ(CountStepReports("until_run"), 1);
  const std::string report =
      sandbox.folder.Read("Build/Tests/CliRuns/until_run/step_001_workflow_resolve-project.md");
  EXPECT_NE(report.find("Use --project-folder or --test-project with --until."), std::string::npos) << report;
}

}  // namespace
}  // namespace velmaris
