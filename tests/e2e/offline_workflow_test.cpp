// The README's offline workflow: the acceptance A-to-Z run over the shipped offline target fixture with the test
// providers, in a fresh application root, then the follow-up runs a user makes on the finished project.

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"
#include "support/key_value_text.h"
#include "support/temp_folder.h"
#include "support/velmaris_process.h"

namespace velmaris {
namespace {

namespace fs = std::filesystem;

constexpr const char* kManifest = "fixtures/offline/TargetScope.manifest.cfg";

const fs::path kRepository = fs::path(RepositoryRoot());

/// A sandbox holding a copy of the offline fixture, ready for the README's command.
class OfflineRoot {
 public:
  OfflineRoot() {
    fs::create_directories(fs::path(sandbox.folder()) / "fixtures" / "offline");
    fs::copy(kRepository / "fixtures" / "offline", fs::path(sandbox.folder()) / "fixtures" / "offline",
             fs::copy_options::recursive);
    iterations = KeyValueIn(FileText(kRepository / kManifest), "OfflineMaxIterations");
    fresh = fs::path(sandbox.folder()) / KeyValueIn(FileText(kRepository / kManifest), "FreshTarget");
  }
  VelmarisRun Acceptance(const std::string& runId) const {
    return sandbox.Run({"--run", "acceptance:a2z", "--target-spec", kManifest, "--use-test-providers",
                        "--max-iterations", iterations, "--run-id", runId},
                       900000);
  }
  fs::path RunFolder(const std::string& runId) const {
    return fs::path(sandbox.folder()) / "Build" / "Tests" / "CliRuns" / runId;
  }
  std::string StepReports(const std::string& runId) const {
    std::string all;
    for (const auto& entry : fs::directory_iterator(RunFolder(runId))) {
      if (entry.path().filename().string().rfind("step_", 0) == 0) all += FileText(entry.path()) + "\n";
    }
    return all;
  }

  VelmarisSandbox sandbox;
  std::string iterations;
  fs::path fresh;
};

TEST(OfflineWorkflow, AcceptanceRunCompletesTheWorkflowOnlyFixture) {
  if (!fs::exists(kRepository / kManifest)) GTEST_SKIP() << "The offline target fixture " << kManifest << " is missing.";
  OfflineRoot root;
  const VelmarisRun run = root.Acceptance("offline_a2z");
  EXPECT_TRUE(run.out.empty()) << run.out;
  ASSERT_EQ(run.exit_code, 0) << root.sandbox.Log().substr(0, 4000) << "\n" << root.StepReports("offline_a2z");

  const std::string reports = root.StepReports("offline_a2z");
  EXPECT_NE(reports.find("Offline workflow-only fixture completed; readiness and publication were intentionally "
                         "withheld."),
            std::string::npos);
  const std::string manifest = FileText(root.RunFolder("offline_a2z") / "run_manifest.cfg");
  // The closing step report names the action itself; the workflow-only item it wrote before is replaced.
  EXPECT_EQ(KeyValueIn(manifest, "LastItem"), "acceptance:a2z") << manifest;
  EXPECT_EQ(KeyValueIn(manifest, "LastStatus"),
            "Offline workflow-only fixture completed; readiness and publication were intentionally withheld.");
  EXPECT_EQ(KeyValueIn(manifest, "WorkflowState"), "Complete");
  for (const char* step : {"definition_approve", "structure_", "stubs_", "todos_prepare", "todos_implement"}) {
    bool found = false;
    for (const auto& entry : fs::directory_iterator(root.RunFolder("offline_a2z"))) {
      found = found || entry.path().filename().string().find(step) != std::string::npos;
    }
    EXPECT_TRUE(found) << "no step report of " << step;
  }

  const fs::path workspace = root.fresh / ".Velmaris";
  const std::string registry = FileText(workspace / "31_StubRegistry" / "31_00_Stub_Registry.csv");
  EXPECT_EQ(registry.find(",NotStarted,"), std::string::npos);
  EXPECT_EQ(registry.find(",InWork,"), std::string::npos);
  EXPECT_EQ(registry.find(",Blocked,"), std::string::npos);
  EXPECT_NE(KeyValueIn(FileText(workspace / "37_Readiness" / "37_90_Readiness_Runtime.cfg"), "Ready"), "Yes");
  for (const auto& entry : fs::recursive_directory_iterator(root.sandbox.folder())) {
    EXPECT_EQ(entry.path().filename().string().rfind("Completed_Result_", 0), std::string::npos) << entry.path();
  }
  const std::string firstExe = FileText(workspace / "Build" / "main32.exe");
  EXPECT_FALSE(firstExe.empty());

  // The finished project: --until answers from the selector without publishing.
  const VelmarisRun until = root.sandbox.Run({"--until", "workflow:project-completed", "--use-test-providers",
                                              "--target-spec", kManifest, "--project-folder", workspace.string(),
                                              "--max-iterations", root.iterations, "--run-id", "offline_until"},
                                             300000);
  EXPECT_EQ(until.exit_code, 0) << root.sandbox.Log().substr(0, 4000);
  EXPECT_NE(root.sandbox.Log().find("Offline workflow-only fixture completed all completion targets; readiness and "
                                    "publication are intentionally withheld."),
            std::string::npos);

  // A second acceptance run with a new run id refuses the existing fresh target.
  const VelmarisRun again = root.Acceptance("offline_a2z_again");
  EXPECT_EQ(again.exit_code, 3);
  EXPECT_NE(root.StepReports("offline_a2z_again").find("The authoritative fresh target path already exists: "),
            std::string::npos);

  // A second fresh root builds a byte-identical executable.
  OfflineRoot second;
  ASSERT_EQ(second.Acceptance("offline_a2z").exit_code, 0);
  EXPECT_EQ(FileText(second.fresh / ".Velmaris" / "Build" / "main32.exe"), firstExe);
}

TEST(OfflineWorkflow, ARunKilledMidWayResumesWithTheSameRunId) {
  if (!fs::exists(kRepository / kManifest)) GTEST_SKIP() << "The offline target fixture " << kManifest << " is missing.";
  OfflineRoot root;
  const fs::path manifest = root.RunFolder("offline_kill") / "run_manifest.cfg";
  {
    ScopedEnvironment logging("VL_INTERNAL_LOGGING", "yes");
    ScopedEnvironment configHome("XDG_CONFIG_HOME", root.sandbox.File("xdg-config"));
    ScopedEnvironment noRoot = ScopedEnvironment::Unset("VELMARIS_APP_ROOT");
    ChildProcess child;
    std::string error;
    ASSERT_TRUE(child.Start({root.sandbox.executable(), "--run", "acceptance:a2z", "--target-spec", kManifest,
                             "--use-test-providers", "--max-iterations", root.iterations, "--run-id", "offline_kill"},
                            root.sandbox.folder(), error))
        << error;
    child.CloseStdin();
    // Killed (SIGKILL to the group) once the supervisor has implemented its first completion target and says the
    // workflow is still running. The step report of an action briefly leaves its own state in the manifest, so the
    // group is stopped while the manifest is read and continued when it does not say Running.
    bool implemented = false;
    const DrainResult drained = child.Drain(900000, 20, [&] {
      if (!implemented && fs::exists(root.RunFolder("offline_kill"))) {
        for (const auto& entry : fs::directory_iterator(root.RunFolder("offline_kill"))) {
          implemented = implemented || entry.path().filename().string().find("_todos_implement") != std::string::npos;
        }
      }
      if (!implemented || !child.Running()) return;
      ::kill(-child.Pid(), SIGSTOP);
      if (KeyValueIn(FileText(manifest), "WorkflowState") == "Running") {
        child.TerminateGroup(0);
      } else {
        ::kill(-child.Pid(), SIGCONT);
      }
    });
    ASSERT_NE(drained.exitCode, 0);
  }
  EXPECT_EQ(KeyValueIn(FileText(manifest), "WorkflowState"), "Running");
  const VelmarisRun resumed = root.Acceptance("offline_kill");
  EXPECT_EQ(resumed.exit_code, 0) << root.sandbox.Log().substr(0, 4000);
  const std::string reports = root.StepReports("offline_kill");
  EXPECT_NE(reports.find("Previous process left the run manifest in WorkflowState=Running. The checkpoint was "
                         "fail-closed and is resumable."),
            std::string::npos);
}

}  // namespace
}  // namespace velmaris
