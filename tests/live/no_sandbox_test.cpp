// A host that cannot make the sandbox of generated code, and a run that allows unconfined programs: the first stops
// a whole run before anything reaches a model, the second says so wherever a user reads.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "live_root.h"
#include "platform/confinement/sandbox.h"

namespace velmaris {
namespace {

using namespace live;

// Trailing newlines are cut first, so "a\nb\n\n" gives "b" and not an empty line. Text without a
// newline comes back whole, because npos + 1 wraps to 0, and empty text stays empty.
std::string LastLine(const std::string& text) {
  const std::string trimmed = text.substr(0, text.find_last_not_of('\n') + 1);
  return trimmed.substr(trimmed.rfind('\n') + 1);
}

TEST(NoSandbox, AWholeRunStopsBeforeAnyModelCallWithTheReason) {
  LiveRoot live;
  const std::string bwrap = live.sandbox.Write(
      "failing-bwrap", "#!/bin/sh\necho 'bwrap: No permissions to create new namespace' >&2\nexit 1\n");
  ::chmod(bwrap.c_str(), 0755);
  // Set before SandboxProblem() is called, so that the reason it returns is the stderr text of the
  // failing script, which the assertion below confirms before the run is compared with it.
  const ScopedEnvironment seam("VELMARIS_BWRAP", bwrap);
  const std::string problem = SandboxProblem();
  ASSERT_NE(problem.find("No permissions to create new namespace"), std::string::npos) << problem;

  const VelmarisRun run = live.Acceptance("MinGW64", "nosandbox", 100);
  EXPECT_EQ(run.exit_code, 3) << run.err;
  EXPECT_TRUE(live.endpoint.KindCounts().empty()) << "a prompt reached the model";
  const std::string last = LastLine(run.err);
  // Only the end of the line is compared, so a prefix before the reason is allowed. The min keeps
  // the start from underflowing when the line is shorter than the reason, which then fails the
  // comparison instead of throwing.
  EXPECT_EQ(last.substr(last.size() - std::min(last.size(), problem.size())), problem) << run.err;
  EXPECT_TRUE(Contains(live.StepReports("nosandbox"), problem)) << live.StepReports("nosandbox");
  EXPECT_FALSE(fs::exists(Workspace(live))) << "the run made a project";
}

TEST(NoSandbox, AnUnconfinedRunSaysSoOnTheTerminalInItsStepReportsAndInTheLog) {
  VelmarisSandbox sandbox;
  sandbox.SetAppRoot(sandbox.File("approot"));
  sandbox.Write("approot/Config/Velmaris-App.cfg", "[Sandbox]\r\nRunUnconfined=1\r\n");
  sandbox.TurnInternalLoggingOff();
  const VelmarisRun run = sandbox.Run({"--run", "todos:status", "--run-id", "unconfined"});
  const std::string line = UnconfinedRunsLogLine();
  EXPECT_EQ(run.err.substr(0, run.err.find('\n')), "velmaris: " + line) << run.err;
  std::string reports;
  for (const auto& entry : fs::directory_iterator(sandbox.File("approot/Build/Tests/CliRuns/unconfined"))) {
    // Directory order is unspecified, so the step_ files are joined and searched as one text.
    if (entry.path().filename().string().rfind("step_", 0) == 0) reports += Slurp(entry.path());
  }
  EXPECT_TRUE(Contains(reports, "- Sandbox: " + line)) << reports;
  EXPECT_TRUE(Contains(sandbox.Read("approot/Logs/Velmaris-App.log"), line));
}

}  // namespace
}  // namespace velmaris
