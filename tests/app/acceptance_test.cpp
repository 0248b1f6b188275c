/*
 * Runs the A-to-Z acceptance command against scripted services inside a sandboxed workspace. A run
 * creates a project or goes on with an earlier one, seeds a new one with a brief, hands it to the
 * supervisor, then goes through final readiness, the stub registry and publication. It returns 0
 * when all of that passes, the supervisor's own code when the supervisor fails, and 3 for the
 * other failures tested here. Tests steer a run by changing fixture members or replacing a service
 * before they call Run, and read the outcome from message and details.
 */
#include "app/acceptance.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/cli_run_records.h"
#include "foundation/project_paths.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "stubs/stub_registry.h"
#include "support/stub_rows.h"
#include "support/workspace_sandbox.h"

namespace velmaris {
namespace {

/// An acceptance run whose supervisor and final readiness are scripted.
class AcceptanceTest : public ::testing::Test {
 protected:
  AcceptanceTest() {
    CurrentCliRun().UseTestProviders = 1;
    // The lambdas capture the fixture and read its members when called, so a test can change
    // supervisorCode, supervisorMessage or ready between two runs without installing them again.
    services.runUntil = [this](const std::string& milestone, const std::string& testProject, const std::string&,
                               int maxIterations, std::string& message) {
      // Keeps milestone, project folder and iteration limit in one string; a list that stays empty
      // proves that the supervisor was not started.
      supervised.push_back(milestone + " " + testProject + " " + std::to_string(maxIterations));
      message = supervisorMessage;
      return supervisorCode;
    };
    services.finalReadiness = [this](std::string& details, std::string& message) {
      details = "- readiness details";
      message = "Readiness failed: no build.";
      return ready;
    };
    // The same flag answers both readiness questions, so the two cannot disagree in a test.
    services.readinessReady = [this] { return ready; };
    // The path is worked out at the call, because the project folder is known only once a run has
    // created or opened it.
    services.readinessRuntimePath = [] { return ProjectPath("37_Readiness/37_90_Readiness_Runtime.cfg"); };
    services.readinessReportPath = [] { return ProjectPath("37_Readiness/37_00_Readiness_Report.md"); };
    services.readinessSummary = [] { return std::string("- Readiness: failed"); };
    services.publish = [](std::string& m) {
      m = "Completed result published to /p/Completed_Result_001";
      return true;
    };
  }

  int Run(const std::string& project = "", const std::string& language = "", const std::string& inputFile = "",
          const std::string& target = "") {
    // The fixed 7 is the iteration limit that comes back in the supervised entries.
    return RunAcceptanceA2Z(services, project, language, "", "", inputFile, "", "a2z_run", 7, target, details,
                            message);
  }

  WorkspaceSandbox sandbox;
  AcceptanceServices services;
  std::vector<std::string> supervised;
  int supervisorCode = 0;
  std::string supervisorMessage = "Milestone reached: workflow:project-completed";
  // While this is false, a run that gets past the supervisor stops at final readiness with code 3,
  // which is why tests about creating and seeding a project expect 3.
  bool ready = false;
  bool registryOpen = false;
  std::string details;
  std::string message;
};

TEST_F(AcceptanceTest, WithoutOptionsCreatesTheMiniBasicProject) {
  EXPECT_EQ(Run(), 3);
  EXPECT_EQ(message, "Acceptance A-to-Z final readiness check failed: Readiness failed: no build.");
  // The readiness summary comes first, then the details from the final check.
  EXPECT_EQ(details, "- Readiness: failed\r\n- readiness details");
  const std::string folder = CurrentProject().ProjectFolder.str();
  EXPECT_NE(folder.find("Acceptance_A2Z_PB_001"), std::string::npos) << folder;
  EXPECT_EQ(ReadTextFile(UserDescriptionPath()), AcceptanceTargetBrief("POWERBASIC"));
  ASSERT_EQ(supervised.size(), 1u);
  EXPECT_EQ(supervised[0], "workflow:project-completed " + folder + " 7");
}

TEST_F(AcceptanceTest, BriefFollowsTheToolChain) {
  struct Case {
    std::string word;
    std::string firstLine;
  };
  // The word is compared without regard to case or surrounding blanks. LAZARUS and the empty word
  // have no brief of their own and fall back to the PowerBASIC one.
  for (const Case& c : std::vector<Case>{
           {"MinGW64", "Build a minimal C command-line smoke project for the selected MinGW toolchain."},
           {" mingw32inlineasm ", "Build a minimal C command-line smoke project for the selected MinGW toolchain."},
           {"FreeBasicX64", "Build a minimal command-line smoke project for the selected BASIC toolchain."},
           {"LAZARUS", "Build a small PowerBASIC MiniBasic acceptance project."},
           {"", "Build a small PowerBASIC MiniBasic acceptance project."}}) {
    const std::string brief = AcceptanceTargetBrief(c.word);
    EXPECT_EQ(brief.substr(0, brief.find("\r\n")), c.firstLine) << c.word;
    // ReadTextFile drops a closing line break, as the stopped run's brief further down shows, so a
    // brief ending in one would not compare equal to its file.
    EXPECT_NE(brief.back(), '\n');
  }
  EXPECT_EQ(SplitLines(AcceptanceTargetBrief("POWERBASIC")).size(), 5u);
  EXPECT_NE(AcceptanceTargetBrief("x").find("one subsystem. Treat headless"), std::string::npos);

  EXPECT_EQ(Run("", "MinGW64"), 3);
  EXPECT_EQ(ReadTextFile(UserDescriptionPath()), AcceptanceTargetBrief("MINGW64"));
}

TEST_F(AcceptanceTest, AnInputFileSeedsTheDefinition) {
  // The file's text replaces the built-in brief as it stands.
  sandbox.folder.Write("brief.txt", "Count the words of a file.");
  EXPECT_EQ(Run("Words", "", sandbox.folder.File("brief.txt")), 3);
  EXPECT_EQ(ReadTextFile(UserDescriptionPath()), "Count the words of a file.");
}

TEST_F(AcceptanceTest, MissingTargetSpecCreatesNothing) {
  // The path is checked before anything is created, so neither a project folder nor a supervisor
  // call is left behind.
  EXPECT_EQ(Run("", "", "", "missing/TargetScope.manifest.cfg"), 3);
  EXPECT_EQ(message, "Acceptance A-to-Z target-spec path does not exist.");
  EXPECT_TRUE(CurrentProject().ProjectFolder.str().empty());
  EXPECT_TRUE(supervised.empty());
}

TEST_F(AcceptanceTest, SupervisorFailureKeepsItsCode) {
  // Code 5 is passed on instead of the general 3, and a stock text takes the place of the empty
  // message.
  supervisorCode = 5;
  supervisorMessage = "";
  EXPECT_EQ(Run(), 5);
  EXPECT_EQ(message, "Acceptance A-to-Z workflow failed: Supervisor returned no blocker detail; inspect the retained "
                     "run manifest and checkpoint evidence.");
}

// The command run again after a stop goes on with the project it made and did not finish, without seeding it
// again; the same command with another brief starts a new project and says where the unfinished one stays; a
// finished project is not gone on with unless its contract changed since.
TEST_F(AcceptanceTest, TheCommandAgainAfterAStopGoesOnWithItsProject) {
  // 143 is 128 + 15, the shell's code for a process ended by SIGTERM.
  supervisorCode = 143;
  supervisorMessage = "Stopped by SIGTERM.";
  EXPECT_EQ(Run("Words", "MinGW64"), 143);
  const std::string first = CurrentProject().ProjectFolder.str();
  EXPECT_NE(first.find("Words_001"), std::string::npos) << first;
  // Text that no seeding would write: finding it after the next run proves that the brief was left
  // alone.
  WriteTextFile(UserDescriptionPath(), "the brief as the stopped run left it\r\n");

  supervisorCode = 3;
  supervisorMessage = "Blocked.";
  EXPECT_EQ(Run("Words", "MinGW64"), 3);
  EXPECT_EQ(CurrentProject().ProjectFolder.str(), first);
  EXPECT_EQ(ReadTextFile(UserDescriptionPath()), "the brief as the stopped run left it") << "not seeded again";
  EXPECT_NE(details.find("- Went on with the project this command made before: " + VisibleProjectFolder(first) + "."),
            std::string::npos)
      << details;
  ASSERT_EQ(supervised.size(), 2u);
  EXPECT_EQ(supervised[1], "workflow:project-completed " + first + " 7");

  // Same name and tool chain but another brief, so the unfinished project does not match and the
  // number goes up to Words_002.
  sandbox.folder.Write("brief.txt", "Count the lines of a file.");
  EXPECT_EQ(Run("Words", "MinGW64", sandbox.folder.File("brief.txt")), 3);
  const std::string second = CurrentProject().ProjectFolder.str();
  EXPECT_NE(second.find("Words_002"), std::string::npos) << second;
  EXPECT_EQ(message.rfind("Started a new project for this brief at " + VisibleProjectFolder(second) +
                              "; the unfinished project of another brief stays at " + VisibleProjectFolder(first) +
                              ". ",
                          0),
            0u)
      << message;

  // Finished: the next run of the first command makes a new project.
  ASSERT_TRUE(OpenProjectFolder(first, message)) << message;
  // Plants in the first project what a finished one holds: a readiness file with Ready=Yes and a
  // registry with just a finished row.
  ready = true;
  WriteTextFile(ProjectPath("37_Readiness/37_90_Readiness_Runtime.cfg"), "[Readiness]\r\nReady=Yes\r\n");
  WriteTextFile(StubRegistryPath(), BuildStubRegistryText({FinishedStubRow("S000001")}));
  supervisorCode = 0;
  supervisorMessage = "Milestone reached: workflow:project-completed";
  // The planted files alone do not count as finished: this run still goes on with the first
  // project, and its success completes it.
  EXPECT_EQ(Run("Words", "MinGW64"), 0) << message;
  EXPECT_EQ(CurrentProject().ProjectFolder.str(), first);
  // Its contract changed after it finished (its readiness holds no more): the command goes on with it.
  ready = false;
  supervisorCode = 3;
  supervisorMessage = "Blocked.";
  EXPECT_EQ(Run("Words", "MinGW64"), 3) << message;
  EXPECT_EQ(CurrentProject().ProjectFolder.str(), first);
  ready = true;
  supervisorCode = 0;
  supervisorMessage = "Milestone reached: workflow:project-completed";
  EXPECT_EQ(Run("Words", "MinGW64"), 0) << message;
  EXPECT_EQ(CurrentProject().ProjectFolder.str(), first);
  // The first project is now finished and still ready, so the command starts a new one, numbered
  // past Words_002. The scripted supervisor writes no readiness or registry file there, hence the
  // 3.
  EXPECT_EQ(Run("Words", "MinGW64"), 3) << message;
  EXPECT_NE(CurrentProject().ProjectFolder.str().find("Words_003"), std::string::npos);
}

TEST_F(AcceptanceTest, ReadyProjectMustHaveACleanRegistry) {
  ready = true;
  // Writes its files from inside the run, because the project they belong to does not exist before
  // it.
  services.runUntil = [this](const std::string&, const std::string&, const std::string&, int, std::string& m) {
    WriteTextFile(ProjectPath("37_Readiness/37_90_Readiness_Runtime.cfg"), "[Readiness]\r\nReady=Yes\r\n");
    StubRegistryRow done = FinishedStubRow("S000001");
    done.CompletionState = "Completed";
    StubRegistryRow open = FinishedStubRow("S000002");
    // The flag is read on each call, so one script gives an open row in the first run and a
    // completed one in the second.
    open.CompletionState = registryOpen ? "NotStarted" : "Completed";
    WriteTextFile(StubRegistryPath(), BuildStubRegistryText({done, open}));
    m = "Milestone reached: workflow:project-completed";
    return 0;
  };
  // Readiness passes here, so the single NotStarted row alone causes the 3.
  registryOpen = true;
  EXPECT_EQ(Run(), 3);
  EXPECT_EQ(message, "Acceptance A-to-Z still has unfinished or blocked registry rows.");

  registryOpen = false;
  EXPECT_EQ(Run(), 0) << message;
  EXPECT_EQ(message, "Acceptance A-to-Z workflow completed with readiness Ready=Yes.");
  EXPECT_EQ(details.rfind("- Project folder: " + CurrentProject().ProjectFolder.str() + "\r\n- Readiness runtime: ", 0),
            0u)
      << details;
}

// The run publishes once, after its last check: while the workflow and the final readiness run, every publication
// is held, so that a check failing late (the final readiness finding a changed executable) leaves nothing published.
TEST_F(AcceptanceTest, TheProjectIsPublishedOnlyAfterTheLastCheckPassed) {
  // The scripts append to this list in the order they are called, each with the hold flag as it
  // stood at that moment.
  std::vector<std::string> events;
  const auto held = [] { return std::string(CurrentCliRun().HoldPublication ? " (held)" : " (not held)"); };
  services.runUntil = [&](const std::string&, const std::string&, const std::string&, int, std::string& m) {
    events.push_back("workflow" + held());
    WriteTextFile(ProjectPath("37_Readiness/37_90_Readiness_Runtime.cfg"), "[Readiness]\r\nReady=Yes\r\n");
    StubRegistryRow done = FinishedStubRow("S000001");
    done.CompletionState = "Completed";
    WriteTextFile(StubRegistryPath(), BuildStubRegistryText({done}));
    m = "Milestone reached: workflow:project-completed";
    return 0;
  };
  services.finalReadiness = [&](std::string&, std::string& m) {
    events.push_back("final readiness" + held());
    m = ready ? "Readiness passed." : "Readiness failed. The program changed its own executable.";
    return ready;
  };
  bool publishes = true;
  services.publish = [&](std::string& m) {
    events.push_back("publish" + held());
    m = publishes ? "Completed result published to /p/Completed_Result_001" : "Could not write the visible "
                                                                                "completion marker.";
    return publishes;
  };

  ready = false;
  EXPECT_EQ(Run(), 3);
  EXPECT_EQ(message, "Acceptance A-to-Z final readiness check failed: Readiness failed. The program changed its own "
                     "executable.");
  // There is no publish entry: the failed readiness ended the run before it.
  EXPECT_EQ(events, (std::vector<std::string>{"workflow (held)", "final readiness (held)"}));

  events.clear();
  ready = true;
  EXPECT_EQ(Run(), 0) << message;
  // The flag stays set even during the run's own publication and is cleared by the time Run
  // returns.
  EXPECT_EQ(events, (std::vector<std::string>{"workflow (held)", "final readiness (held)", "publish (held)"}));
  EXPECT_NE(details.find("\r\n- Publication: Completed result published to /p/Completed_Result_001"),
            std::string::npos)
      << details;
  EXPECT_FALSE(CurrentCliRun().HoldPublication);

  // Publication counts as part of acceptance: with the checks passed, its failure still gives 3.
  publishes = false;
  EXPECT_EQ(Run(), 3);
  EXPECT_EQ(message, "Acceptance A-to-Z publication failed: Could not write the visible completion marker.");
}

}  // namespace
}  // namespace velmaris
