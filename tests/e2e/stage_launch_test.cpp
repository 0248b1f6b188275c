// `--stage <word>` through the real executable without a display: the prerequisites each stage prepares, the
// refusal of an unknown stage, and the dialog stages that end with exit code 3 because no desktop dialog can
// be shown.

#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "support/temp_folder.h"
#include "support/velmaris_process.h"

namespace velmaris {
namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class StageLaunchSandbox {
 public:
  int Stage(const std::string& word) {
    const VelmarisRun run = sandbox_.Run({"--stage", word});
    err = run.err;
    return run.exit_code;
  }
  std::string err;  // the last run's standard error
  std::string Project(const std::string& relative) const {
    return sandbox_.Read("TargetProjects/Testing/CLI_TestProject_001/.Velmaris/" + relative);
  }
  bool HasProject(const std::string& name) const {
    return GetPathKind(sandbox_.File("TargetProjects/Testing/" + name)) == PathKind::Folder;
  }
  VelmarisSandbox& sandbox() { return sandbox_; }

 private:
  ScopedEnvironment noX11_ = ScopedEnvironment::Unset("DISPLAY");
  ScopedEnvironment noWayland_ = ScopedEnvironment::Unset("WAYLAND_DISPLAY");
  VelmarisSandbox sandbox_;
};

TEST(StageLaunch, AnUnknownStageFailsItsPreparation) {
  StageLaunchSandbox s;
  EXPECT_EQ(s.Stage("provider"), 3);
  EXPECT_TRUE(Contains(s.sandbox().Log(), "CLI stage preparation failed: Unknown CLI stage: PROVIDER"));
  EXPECT_TRUE(Contains(s.err, "CLI stage preparation failed: Unknown CLI stage: PROVIDER\n")) << s.err;
  EXPECT_FALSE(s.HasProject("CLI_TestProject_001"));
}

TEST(StageLaunch, DefinitionCreatesTheTestProjectOnceAndNeedsTheDesktopDialog) {
  StageLaunchSandbox s;
  EXPECT_EQ(s.Stage("definition"), 3);
  EXPECT_TRUE(Contains(s.sandbox().Log(), "CLI stage launch needs the desktop dialog: DEFINITION"));
  EXPECT_TRUE(s.HasProject("CLI_TestProject_001"));
  // The second run restores the active project instead of making another one.
  EXPECT_EQ(s.Stage("definition"), 3);
  EXPECT_FALSE(s.HasProject("CLI_TestProject_002"));
  EXPECT_EQ(s.Project("10_Definition/10_User_Description.txt"), "");
}

TEST(StageLaunch, GraphPreparesUpToTheCodeContextSeedingOnlyEmptyFiles) {
  StageLaunchSandbox s;
  ASSERT_EQ(s.Stage("definition"), 3);
  s.sandbox().Write("TargetProjects/Testing/CLI_TestProject_001/.Velmaris/10_Definition/10_User_Description.txt",
                    "My own words.\r\n");
  EXPECT_EQ(s.Stage("graph"), 0);
  EXPECT_FALSE(Contains(s.sandbox().Log(), "needs the desktop dialog: GRAPH"));
  EXPECT_EQ(s.Project("10_Definition/10_User_Description.txt"), "My own words.\r\n");
  EXPECT_EQ(s.Project("10_Definition/11_AI_Refined_Description.txt"),
            "Refined CLI test description for CLI_TestProject.\r\n");
  EXPECT_EQ(s.Project("10_Definition/12_Approved_Description.txt"),
            s.Project("10_Definition/11_AI_Refined_Description.txt"));
  EXPECT_EQ(s.Project("20_Structure/21_Process_Flow.txt"), "- Define project\r\n- Refine structure\r\n");
  const std::string state = s.Project("00_Project_State.cfg");
  for (const char* flag : {"DescriptionApproved=1", "StructureApproved=1", "CodeContextReady=1"}) {
    EXPECT_TRUE(Contains(state, flag)) << flag << "\n" << state;
  }
}

TEST(StageLaunch, StubsPrepareTheBatchThenNeedTheDesktopDialogAndTodosStopAtTheGate) {
  StageLaunchSandbox s;
  EXPECT_EQ(s.Stage("stubs"), 3);
  const std::string log = s.sandbox().Log();
  EXPECT_TRUE(Contains(log, "CLI stage launch: STUBS | Stub prerequisites prepared.")) << log;
  EXPECT_TRUE(Contains(log, "CLI stage launch needs the desktop dialog: STUBS")) << log;
  EXPECT_NE(s.Project("31_StubRegistry/31_00_Stub_Registry.csv").find("S000001"), std::string::npos);
  EXPECT_EQ(s.Project("10_Definition/10_User_Description.txt"), "CLI test description for CLI_TestProject.\r\n");

  EXPECT_EQ(s.Stage("todos"), 3);
  const std::string gate = "ProgramGraph gate not satisfied: graph must be frozen before coding.";
  EXPECT_TRUE(Contains(s.sandbox().Log(), "CLI todos requested.")) << s.sandbox().Log();
  EXPECT_TRUE(Contains(s.sandbox().Log(), "CLI todos gate denied | " + gate)) << s.sandbox().Log();
  EXPECT_TRUE(Contains(s.sandbox().Log(), "CLI stage preparation failed: " + gate)) << s.sandbox().Log();
  // The terminal says why too, before the closing status line.
  EXPECT_EQ(s.err.rfind("CLI stage preparation failed: " + gate + "\n", 0), 0u) << s.err;
  EXPECT_TRUE(Contains(s.Project("90_Logs/completion.log"), "CLI todos gate denied | " + gate));
  EXPECT_FALSE(Contains(s.sandbox().Log(), "needs the desktop dialog: TODOS"));
}

TEST(StageLaunch, ReadinessWithoutAReportOpensNothing) {
  StageLaunchSandbox s;
  EXPECT_EQ(s.Stage("readiness"), 0);
  EXPECT_TRUE(s.HasProject("CLI_TestProject_001"));
  EXPECT_FALSE(Contains(s.sandbox().Log(), "CLI stage report: "));

  // Without a display an existing report is not opened: its path is logged and the exit code stays 0.
  const std::string report = "TargetProjects/Testing/CLI_TestProject_001/.Velmaris/36_Consolidation/"
                             "36_00_Mini_Function_Candidates.md";
  s.sandbox().Write(report, "# Candidates\r\n");
  EXPECT_EQ(s.Stage("consolidation"), 0);
  EXPECT_TRUE(Contains(s.sandbox().Log(), "CLI stage report: " + s.sandbox().File(report))) << s.sandbox().Log();
}

}  // namespace
}  // namespace velmaris
