// The PowerBASIC smoke test and the acceptance run through the real executable.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/velmaris_process.h"

namespace velmaris {
namespace {

namespace fs = std::filesystem;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string FindFile(const std::string& root, const std::string& name) {
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.path().filename() == name) return entry.path().string();
  }
  return "";
}

TEST(SmokeTestCli, WithoutACompilerTheBuildFailsCleanly) {
  VelmarisSandbox sandbox;
  const VelmarisRun run = sandbox.Run({"--smoke-test", "POWERBASIC", "--use-test-providers"}, 120000);
  EXPECT_EQ(run.exit_code, 4);
  EXPECT_TRUE(run.out.empty());
  const std::string report = FindFile(sandbox.folder(), "smoke_report.md");
  ASSERT_FALSE(report.empty());
  const std::string text = sandbox.Read(fs::relative(report, sandbox.folder()).string());
  EXPECT_TRUE(Contains(text, "- Structural gate: satisfied")) << text;
  EXPECT_TRUE(Contains(text, "- Build: FAILED - ")) << text;
  EXPECT_FALSE(Contains(text, "RESULT: PASS"));
  EXPECT_TRUE(Contains(text, "Auto_PowerBASIC_Smoke_001")) << text;
  EXPECT_TRUE(Contains(sandbox.Log(), "CLI smoke test failed: ")) << sandbox.Log();
}

TEST(AcceptanceCli, MissingTargetSpecCreatesNothing) {
  VelmarisSandbox sandbox;
  const VelmarisRun run = sandbox.Run(
      {"--run", "acceptance:a2z", "--target-spec", "nowhere/TargetScope.manifest.cfg", "--run-id", "a2z_missing"});
  EXPECT_EQ(run.exit_code, 3);
  const std::string report = sandbox.Read("Build/Tests/CliRuns/a2z_missing/step_001_acceptance_a2z.md");
  EXPECT_TRUE(Contains(report, "Acceptance A-to-Z target-spec path does not exist.")) << report;
  EXPECT_FALSE(fs::exists(sandbox.File("TargetProjects")));
}

TEST(AcceptanceCli, DefaultRunCreatesTheMiniBasicProjectAndStopsAtTheLimit) {
  VelmarisSandbox sandbox;
  const VelmarisRun run = sandbox.Run({"--run", "acceptance:a2z", "--use-test-providers", "--max-iterations", "1",
                                       "--run-id", "a2z_default"},
                                      120000);
  EXPECT_EQ(run.exit_code, 3);
  const std::string brief = FindFile(sandbox.folder(), "10_User_Description.txt");
  ASSERT_FALSE(brief.empty());
  EXPECT_TRUE(Contains(brief, "Acceptance_A2Z_PB_001")) << brief;
  EXPECT_TRUE(Contains(sandbox.Read(fs::relative(brief, sandbox.folder()).string()),
                       "Build a small PowerBASIC MiniBasic acceptance project."));
  const std::string manifest = sandbox.Read("Build/Tests/CliRuns/a2z_default/run_manifest.cfg");
  EXPECT_TRUE(Contains(manifest, "Acceptance A-to-Z workflow failed: Max iterations reached before milestone was "
                                 "satisfied."))
      << manifest;
}

// Without a limit the default brief (exactly one feature, command, flow and subsystem) stops at the structure
// guard: the test provider's structure answer lists three flow steps, two subsystems and two commands.
TEST(AcceptanceCli, DefaultRunStopsAtTheStructureGuard) {
  VelmarisSandbox sandbox;
  const VelmarisRun run =
      sandbox.Run({"--run", "acceptance:a2z", "--use-test-providers", "--run-id", "a2z_guard"}, 120000);
  EXPECT_EQ(run.exit_code, 3);
  const std::string manifest = sandbox.Read("Build/Tests/CliRuns/a2z_guard/run_manifest.cfg");
  EXPECT_TRUE(Contains(manifest, "Acceptance A-to-Z workflow failed: Structure generation produced files but they "
                                 "still do not pass deterministic structure checks after 2 attempts. Stop for "
                                 "prompt/normalization repair."))
      << manifest;
}

}  // namespace
}  // namespace velmaris
