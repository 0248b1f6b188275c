/*
 * Runs the velmaris executable with real command lines and checks what it leaves behind: exit
 * code, terminal output, log, step reports, run manifests and other files. Runs in one sandbox see
 * what earlier runs there wrote, so the order of calls matters where a test creates a project,
 * moves it or starts the program again. Help text goes to standard output, while status lines and
 * the reasons of refusals go to standard error. Run records lie below Build/Tests/CliRuns in a
 * folder named after the run id.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/cli_parser.h"
#include "app/cli_usage.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/files.h"
#include "foundation/text_files.h"
#include "support/foreign_run_lock.h"
#include "support/temp_folder.h"
#include "support/velmaris_process.h"

namespace velmaris {
namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(CliFrame, HelpWritesTheUsageFileInEveryForm) {
  for (const char* form : {"--help", "/?", "-HELP", "/help", "-h"}) {
    // A new sandbox for each form, so that a usage file written for the form before cannot satisfy
    // the check.
    VelmarisSandbox sandbox;
    const VelmarisRun run = sandbox.Run({form});
    EXPECT_EQ(run.exit_code, 0) << form;
    // The file and the terminal get different texts: CliUsageText here, CliTerminalHelpText on
    // standard output. Help runs no step, so its status line names no step report.
    EXPECT_EQ(sandbox.Read("Logs/Velmaris-CLI-usage.txt"), CliUsageText()) << form;
    EXPECT_TRUE(Contains(sandbox.Log(), "CLI usage written to " + sandbox.File("Logs/Velmaris-CLI-usage.txt")));
    // The terminal gets the usage with a description under each option, and the closing status line.
    EXPECT_EQ(run.out, CliTerminalHelpText()) << form;
    EXPECT_EQ(run.err, "velmaris: OK, exit code 0, step report: none\n") << form;
  }
}

TEST(CliFrame, HelpWhoseUsageFileCannotBeWrittenFails) {
  VelmarisSandbox sandbox;
  // Logs must exist first because the next call makes a folder inside it. A file cannot be opened
  // for writing where a folder has its name, which makes the write fail even for root, whom file
  // permissions would not stop.
  ASSERT_TRUE(CreateFolder(sandbox.File("Logs")));
  ASSERT_TRUE(CreateFolder(sandbox.File("Logs/Velmaris-CLI-usage.txt")));  // a folder where the file belongs
  const VelmarisRun run = sandbox.Run({"--help"});
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_TRUE(Contains(sandbox.Log(),
                       "CLI usage could not be written to " + sandbox.File("Logs/Velmaris-CLI-usage.txt") + "."))
      << sandbox.Log();
  EXPECT_FALSE(Contains(sandbox.Log(), "CLI usage written to"));
  EXPECT_TRUE(Contains(run.err, "CLI usage could not be written to " + sandbox.File("Logs/Velmaris-CLI-usage.txt") +
                                    ".\nvelmaris: PRECONDITION"))
      << run.err;
}

TEST(CliFrame, ExitCodesOfRefusedCommandLines) {
  struct Case {
    std::vector<std::string> arguments;
    int exit_code;
    std::string log_line;
  };
  // The order of arguments counts: --help before --bogus gives 0, --bogus before --help gives 2.
  // An unknown provider gives 2 as a stage override but 4 in the provider smoke test, where the
  // test itself is what failed. A valid override does not make up for a wrong one after it, as
  // kimi followed by nobody shows.
  const std::vector<Case> cases = {
      {{"--bogus"}, 2, "Unknown command-line argument: --bogus"},
      {{"--bogus-option", "--run", "stubs:status"}, 2, "Unknown command-line argument: --bogus-option"},
      {{"--run", "nosuch:action"}, 2, "CLI bad run spec: nosuch:action"},
      {{"--help", "--bogus"}, 0, "CLI usage written to "},
      {{"--bogus", "--help"}, 2, "Unknown command-line argument: --bogus"},
      {{"--run", "stubs"}, 2, "CLI bad run spec: stubs"},
      {{"--run", "Stubs:Bogus"}, 2, "CLI bad run spec: Stubs:Bogus"},
      {{"--until", "readiness:ready"}, 2, "CLI bad until milestone: readiness:ready"},
      {{"--smoke-test", "mingw"}, 2, "Unknown smoke test requested."},
      {{"--provider-smoke-test", "nobody"}, 4,
       "CLI provider smoke test failed: Unknown provider for provider smoke test."},
      {{"--coding-provider", "nobody"}, 2, "CLI provider override failed: Unknown coding provider override: nobody"},
      {{"--coding-provider", "kimi", "--stub-provider", "nobody"}, 2,
       "CLI provider override failed: Unknown stub provider override: nobody"},
  };
  for (const Case& c : cases) {
    VelmarisSandbox sandbox;
    const VelmarisRun run = sandbox.Run(c.arguments);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.arguments[0];
    EXPECT_TRUE(Contains(sandbox.Log(), c.log_line)) << c.arguments[0] << "\n" << sandbox.Log();
    // A refusal says why on the terminal, in the words of its log line (and what to do instead), just before the
    // status line.
    const std::string status = CliTerminalLine(c.exit_code, "") + "\n";
    if (c.exit_code == 0) {
      EXPECT_EQ(run.err, status) << c.arguments[0];
    } else {
      // rfind at position 0 tests for a prefix: the terminal may add advice after the words of the
      // log. The two line ends counted below belong to the reason and the status line.
      EXPECT_EQ(run.err.rfind(c.log_line, 0), 0u) << run.err;
      EXPECT_TRUE(run.err.ends_with(status)) << run.err;
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
    }
  }
}

TEST(CliFrame, ProjectFolderWithoutStateStopsBeforeAnyOperation) {
  VelmarisSandbox sandbox;
  const std::string folder = sandbox.File("NotAProject");
  // The folder exists but is empty, so what is refused is the missing project state and not a
  // missing path.
  ASSERT_TRUE(CreateFolder(folder));
  // The smoke test is named before the folder, yet the folder is loaded first. When that fails,
  // the log may not mention the smoke test at all.
  const VelmarisRun run = sandbox.Run({"--smoke-test", "powerbasic", "--project-folder", folder});
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_TRUE(Contains(sandbox.Log(), "CLI mode could not load project folder: " + folder));
  EXPECT_EQ(run.err, "CLI mode could not load project folder: " + folder + "\n" + CliTerminalLine(3, "") + "\n");
  EXPECT_FALSE(Contains(sandbox.Log(), "smoke test"));
}

TEST(CliFrame, TestProvidersAreCheckedAndLogged) {
  VelmarisSandbox sandbox;
  // The same unknown provider gives exit code 2 without --use-test-providers. Here the 3 comes
  // from the GUI, which cannot start in a sandbox without a display.
  const VelmarisRun run = sandbox.Run({"--use-test-providers", "--coding-provider", "nobody"});
  // The override is ignored in test-provider mode; with no operation the GUI would start.
  EXPECT_EQ(run.exit_code, 3);
  const std::string log = sandbox.Log();
  EXPECT_TRUE(Contains(log, "CLI using test providers | Definition=AGNES | Structure=AGNES | Coding=AGNES | "
                            "Inspector=AGNES | StubRefinement=AGNES | PresetAssist=AGNES"))
      << log;
  EXPECT_FALSE(Contains(log, "override failed"));
}

TEST(CliFrame, OverridesRouteTheStages) {
  VelmarisSandbox sandbox;
  // --coding-provider also routes Definition, Structure and PresetAssist, while the inspector
  // follows its own override. The short form ds is logged as DEEPSEEK.
  sandbox.Run({"--coding-provider", "kimi", "--inspector-provider", "ds"});
  EXPECT_TRUE(Contains(sandbox.Log(), "Provider overrides applied: Definition=KIMI | Structure=KIMI | "
                                      "PresetAssist=KIMI | Coding=KIMI | Inspector=DEEPSEEK"))
      << sandbox.Log();
}

TEST(CliFrame, RunWithoutProjectWritesOnlyAStepReport) {
  VelmarisSandbox sandbox;
  // The report's name is built from the step number and the item, with the colon turned into an
  // underscore: definition:status as the first step gives step_001_definition_status.
  const VelmarisRun run = sandbox.Run({"--run", "definition:status", "--run-id", "no_project"});
  EXPECT_EQ(run.exit_code, 3);
  // When there is a step report, the reason closes the status line itself instead of standing on a
  // line above it.
  EXPECT_EQ(run.err, "velmaris: PRECONDITION, exit code 3, step report: " +
                         sandbox.File("Build/Tests/CliRuns/no_project/step_001_definition_status.md") +
                         ", --project-folder is required for this action.\n");
  const std::vector<FolderEntry> reports = ListFolder(sandbox.File("Build/Tests/CliRuns/no_project"));
  ASSERT_FALSE(reports.empty());
  bool found = false;
  for (const FolderEntry& entry : reports) {
    if (entry.name.rfind("step_001_definition_status", 0) == 0) {
      found = true;
      const std::string report = sandbox.Read("Build/Tests/CliRuns/no_project/" + entry.name);
      EXPECT_TRUE(Contains(report, "--project-folder is required for this action.")) << report;
      EXPECT_TRUE(Contains(report, "PRECONDITION")) << report;
    }
  }
  EXPECT_TRUE(found);
}

TEST(CliFrame, AProjectWhosePathHoldsCharactersTheBuildOrWineCannotTakeIsNeitherMadeNorRun) {
  VelmarisSandbox sandbox;
  // The project is created under a plain name and gets its forbidden path only by the renames
  // below, so the refusals concern a complete project and not a broken one.
  ASSERT_EQ(sandbox.Run({"--run", "project:create", "--test-project", "Demo", "--run-id", "made"}).exit_code, 0);
  std::string visible = sandbox.File("TargetProjects/Testing/Demo_001");
  const std::string rule = " in its path: a project folder's path may not hold any of ; \" | < > (the build's "
                           "artifact list is split at \";\" and Wine cannot open the others). Use a folder whose "
                           "path has none of them.";
  // The second column is how the message quotes the characters: in double quotes, except that the
  // double quote itself stands in single quotes. If a name holds two of them, both are listed with
  // a blank between.
  const struct {
    const char* name;
    const char* named;
  } cases[] = {{"De;mo", "\";\""}, {"De\"mo", "'\"'"}, {"De|mo", "\"|\""}, {"De<mo>", "\"<\" \">\""}};
  // Counts across all cases: four names with two commands each give moved_1 to moved_8, so no
  // run's reports mix with those of another.
  int runs = 0;
  for (const auto& c : cases) {
    // The project moved into such a folder: every run on it stops before it starts.
    const std::string moved = sandbox.File(std::string("Moved/") + c.name);
    ASSERT_TRUE(MakeFolderTree(sandbox.File("Moved")));
    ASSERT_TRUE(RenamePath(visible, moved));
    // The next rename must start from where the project is now: Demo_001 becomes De;mo, which then
    // becomes De"mo, and so on.
    visible = moved;
    const std::string message = "The folder " + moved + "/.Velmaris holds " + c.named + rule;
    for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
             {"--run", "project:status"}, {"--until", "definition:approved", "--max-iterations", "1"}}) {
      const std::string runId = "moved_" + std::to_string(++runs);
      std::vector<std::string> argv = {"--use-test-providers", "--run-id", runId, "--project-folder",
                                       moved + "/.Velmaris"};
      argv.insert(argv.end(), command.begin(), command.end());
      const VelmarisRun run = sandbox.Run(argv);
      EXPECT_EQ(run.exit_code, 3) << c.name << " " << command[1];
      std::string reports;
      for (const FolderEntry& entry : ListFolder(sandbox.File("Build/Tests/CliRuns/" + runId))) {
        // Only step reports are searched; a run folder can also hold run_manifest.cfg.
        if (entry.name.rfind("step_", 0) != 0) continue;
        reports += sandbox.Read("Build/Tests/CliRuns/" + runId + "/" + entry.name);
      }
      EXPECT_TRUE(Contains(reports, message)) << c.name << " " << command[1] << "\n" << reports;
      // The terminal's last line ends with the same reason.
      EXPECT_TRUE(run.err.ends_with(", " + message + "\n")) << c.name << " " << command[1] << "\n" << run.err;
    }
  }
}

TEST(CliFrame, FixtureRoundTripKeepsNoRunRecords) {
  VelmarisSandbox sandbox;
  sandbox.Run({"--run", "config:fixture-roundtrip"});
  EXPECT_TRUE(Contains(sandbox.Log(), "CLI run config fixture | ")) << sandbox.Log();
  // Unlike project:create or definition:status, this action leaves no run folder. Checking the
  // parent is enough because nothing else ran in this sandbox.
  EXPECT_EQ(GetPathKind(sandbox.File("Build/Tests/CliRuns")), PathKind::Missing);
}

TEST(CliFrame, ResolvedRunLeavesManifestAndStepReport) {
  VelmarisSandbox sandbox;
  // Blanks turn into underscores in both names: the run id "frame run" gives the folder frame_run,
  // and "Frame Demo" gives Frame_Demo_001.
  const VelmarisRun run = sandbox.Run({"--run", "project:create", "--test-project", "Frame Demo", "--run-id",
                                       "frame run"});
  EXPECT_EQ(run.exit_code, 0);
  const std::string manifest = sandbox.Read("Build/Tests/CliRuns/frame_run/run_manifest.cfg");
  EXPECT_TRUE(Contains(manifest, "[Run]")) << manifest;
  EXPECT_TRUE(Contains(manifest, "LastItem=project:create")) << manifest;
  EXPECT_TRUE(Contains(manifest, "LastExitCode=0")) << manifest;
  EXPECT_TRUE(Contains(sandbox.Log(), "CLI run project:create | OK | Created project at ")) << sandbox.Log();
  // The terminal says where the project was made, then the closing status line.
  const std::string visible = sandbox.File("TargetProjects/Testing/Frame_Demo_001");
  EXPECT_EQ(run.err, "velmaris: Created project at " + visible + " (its files in " + visible + "/.Velmaris).\n" +
                         "velmaris: OK, exit code 0, step report: " +
                         sandbox.File("Build/Tests/CliRuns/frame_run/step_001_project_create.md") + "\n");
  EXPECT_EQ(run.out, "");
}

TEST(CliFrame, FirstStartWithArgumentsFinishesOffline) {
  VelmarisSandbox sandbox;
  // Guards the premise: with a settings file already there this would not be a first start.
  ASSERT_EQ(GetPathKind(sandbox.File("Config/Velmaris-App.cfg")), PathKind::Missing);
  const VelmarisRun run = sandbox.Run({"--smoke-test", "none-such"}, 60000);  // an answer after the start-up
  // 2 is the refusal of the unknown smoke test, so the program got through its start-up and
  // reached the command.
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_TRUE(Contains(sandbox.Log(), "Velmaris started."));
}

TEST(CliFrame, LeftoversOfKilledWritesAreRemovedAtTheNextStart) {
  VelmarisSandbox sandbox;
  // Writes a minimal project and returns its .Velmaris folder. The .keep files serve to create the
  // subfolders.
  auto makeProject = [&](const std::string& name) {
    const std::string workspace = sandbox.File(name + "/.Velmaris");
    for (const char* sub : {"10_Definition", "20_Structure", "25_CodeContext", "31_StubRegistry", "33_Coverage"}) {
      sandbox.Write(name + "/.Velmaris/" + sub + "/.keep", "");
    }
    sandbox.Write(name + "/.Velmaris/00_Project_State.cfg",
                  "[Project]\r\nProjectName=" + name + "\r\nProjectFolder=" + workspace);
    return workspace;
  };
  // The project the settings name as the active one, and the one the command line names.
  sandbox.Write("Config/Velmaris-App.cfg", "[App]\r\nActiveProjectFolder=" + makeProject("Active"));
  const std::string named = makeProject("Named");
  // 999999999 is beyond the largest process id Linux hands out: these writers are gone.
  const std::vector<std::string> leftovers = {
      "Config/Velmaris-App.cfg.999999999.0000000001.tmp",
      "Build/Tests/CliRuns/old_run/run_manifest.cfg.999999999.0000000002.tmp",
      "Active/.Velmaris/00_Project_State.cfg.999999999.0000000003.tmp",
      "Named/.Velmaris/33_Coverage/33_Coverage_Matrix.csv.999999999.0000000004.tmp",
      "Build/MinGWObjects/0123456789abcdef/main.c.key.999999999.0000000005.tmp",
      // The folder a killed acceptance probe's repeat build compiled in.
      "Named/.Velmaris/.main32_repeat.exe.build-999999999/main32_repeat.exe",
  };
  for (const std::string& leftover : leftovers) sandbox.Write(leftover, "half");
  // A probe that still runs (this test stands in for it) keeps its folder.
  const std::string running = "Named/.Velmaris/.main32_repeat.exe.build-" + std::to_string(::getpid());
  // This folder carries the id of the test's own process, which is alive during the run. Removing
  // by name pattern alone would delete it.
  sandbox.Write(running + "/main.o", "still compiling");
  sandbox.Run({"--project-folder", named, "--stage", "dashboard"});
  for (const std::string& leftover : leftovers) {
    EXPECT_EQ(GetPathKind(sandbox.File(leftover)), PathKind::Missing) << leftover;
  }
  // The loop has shown that the file inside is gone; the folder itself must go too.
  EXPECT_EQ(GetPathKind(sandbox.File("Named/.Velmaris/.main32_repeat.exe.build-999999999")), PathKind::Missing);
  EXPECT_EQ(sandbox.Read(running + "/main.o"), "still compiling");
  // The real state file beside the leftover must survive; "[Project]" is its first nine
  // characters.
  EXPECT_EQ(sandbox.Read("Named/.Velmaris/00_Project_State.cfg").substr(0, 9), "[Project]");
}

TEST(CliFrame, LeftoversInTheLibrariesAndPresetsOfTheApplicationRootAreRemoved) {
  VelmarisSandbox sandbox("bin");
  // The program lies in bin and its data under root, so the cleaning must follow the application
  // root and not the folder of the executable.
  sandbox.SetAppRoot(sandbox.File("root"));
  const std::vector<std::string> leftovers = {
      "root/Config/Experts/Experts-Library.cfg.999999999.0000000005.tmp",
      "root/Config/Experts/Boards-Library.cfg.999999999.0000000006.tmp",
      "root/Presets/Languages/GENERIC/preset.cfg.999999999.0000000007.tmp",
  };
  for (const std::string& leftover : leftovers) sandbox.Write(leftover, "half");
  const std::string running = "root/Presets/Languages/GENERIC/10_Do.md." + std::to_string(::getpid()) +
                              ".0000000008.tmp";  // a writer that is still alive keeps its file
  sandbox.Write(running, "half");
  // The command is refused with 2 and the leftovers still go, so the cleaning does not depend on a
  // command being carried out.
  ASSERT_EQ(sandbox.Run({"--smoke-test", "none-such"}).exit_code, 2);
  for (const std::string& leftover : leftovers) {
    EXPECT_EQ(GetPathKind(sandbox.File(leftover)), PathKind::Missing) << leftover;
  }
  EXPECT_EQ(GetPathKind(sandbox.File(running)), PathKind::File);
}

TEST(CliFrame, OneApplicationRootHoldsSettingsLogsArtefactsLibrariesAndProjects) {
  VelmarisSandbox sandbox("bin");
  sandbox.SetAppRoot(sandbox.File("root"));
  const VelmarisRun run =
      sandbox.Run({"--run", "project:create", "--test-project", "Rooted", "--run-id", "rooted"});
  ASSERT_EQ(run.exit_code, 0) << sandbox.Read("root/Logs/Velmaris-App.log");
  for (const char* file : {"Config/Velmaris-App.cfg", "Logs/Velmaris-App.log", "Config/Experts/Experts-Library.cfg",
                           "Config/Experts/Boards-Library.cfg", "Build/Tests/CliRuns/rooted/run_manifest.cfg"}) {
    EXPECT_EQ(GetPathKind(sandbox.File(std::string("root/") + file)), PathKind::File) << file;
  }
  for (const char* folder : {"Artifacts", "Presets/Languages/GENERIC", "TargetProjects/Testing"}) {
    EXPECT_EQ(GetPathKind(sandbox.File(std::string("root/") + folder)), PathKind::Folder) << folder;
  }
  // The CRLF is part of the match, so a longer path that merely starts like this one does not
  // pass.
  EXPECT_TRUE(Contains(sandbox.Read("root/Config/Velmaris-App.cfg"),
                       "ProjectsRoot=" + sandbox.File("root/TargetProjects/Testing") + "\r\n"));
  EXPECT_TRUE(Contains(run.err, sandbox.File("root/Build/Tests/CliRuns/rooted/step_001_project_create.md"))) << run.err;
  // Beside the executable there is nothing but the executables and the GUI module.
  std::vector<std::string> beside;
  for (const FolderEntry& entry : ListFolder(sandbox.File("bin"))) beside.push_back(entry.name);
  // The whole list is compared, in the order ListFolder gives, so a stray Config, Logs or Build
  // folder beside the program fails the test.
  EXPECT_EQ(beside, (std::vector<std::string>{"velmaris", "velmaris-gui.so", "velmaris-probe"}));
}

TEST(CliFrame, EmptyCommandLineWithoutADisplayRefusesTheGuiWithoutStartingQt) {
  VelmarisSandbox sandbox;  // runs without DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM
  const VelmarisRun run = sandbox.Run({});
  EXPECT_EQ(run.exit_code, 3);
  // One line says why and how to go on; Qt was never asked for a display (it would have said more).
  EXPECT_EQ(run.err,
            "velmaris: no display was found (DISPLAY and WAYLAND_DISPLAY are not set), so the desktop GUI cannot "
            "start. Run it from a desktop session, or use the command line: velmaris --help lists the commands.\n");
  EXPECT_TRUE(Contains(sandbox.Log(), "GUI mode needs a display: DISPLAY and WAYLAND_DISPLAY are not set."))
      << sandbox.Log();
}

// One workflow run per project: while another process's run holds the project, a second `--until` run is refused
// with exit code 3 and says why in its manifest; once that process is gone the next run is not refused.
TEST(CliFrame, ASecondRunOnAProjectIsRefusedWhileTheFirstHoldsIt) {
  VelmarisSandbox sandbox;
  const std::string workspace = sandbox.File("proj/.Velmaris");
  sandbox.Write("proj/.Velmaris/10_Definition/.keep", "");
  sandbox.Write("proj/.Velmaris/00_Project_State.cfg",
                "[Project]\r\nProjectName=Demo\r\nProjectFolder=" + workspace + "\r\n");
  const auto run = [&](const std::string& id) {
    return sandbox.Run({"--until", "workflow:project-completed", "--project-folder", workspace, "--run-id", id});
  };
  // The lock must belong to another process that the test can end. Without the assertion that it
  // is held, a failed lock would show up only as a puzzling result of the second run.
  ForeignRunLock first(workspace, "gui_first");
  ASSERT_TRUE(first.held());
  EXPECT_EQ(run("second").exit_code, 3);
  const std::string manifest = sandbox.File("Build/Tests/CliRuns/second/run_manifest.cfg");
  const std::string status = IniRead(manifest, "Run", "LastStatus", "");
  // Only the beginning is compared, because the start time that follows differs from run to run.
  EXPECT_EQ(status.rfind("A run is already going on for this project (run gui_first, started ", 0), 0u) << status;
  EXPECT_TRUE(Contains(sandbox.Log(), "CLI until refused: A run is already going on for this project"))
      << sandbox.Log();

  first.Kill();
  // The exit code is left open: this bare project may stop the run for other reasons, and only the
  // refusal is ruled out.
  run("third");
  EXPECT_EQ(IniRead(sandbox.File("Build/Tests/CliRuns/third/run_manifest.cfg"), "Run", "LastStatus", "")
                .find("already going on"),
            std::string::npos);
}

// A display that is named but does not answer gets the same one line and exit code as no display, on a first start
// (where the notice would open a window first) and on a later one, instead of the toolkit's abort.
TEST(CliFrame, ADisplayThatDoesNotAnswerRefusesTheGuiWithOneLine) {
  std::string display;
  // An X server on Linux keeps its socket in /tmp/.X11-unix under X and the display number. The
  // first number from 987 on without such an entry is taken: if X987 exists and X988 does not, the
  // display is :988. If no number up to 1099 is free, the assertion below ends the test.
  for (int number = 987; number < 1100 && display.empty(); ++number) {
    std::string candidate = ":";
    candidate += std::to_string(number);
    if (!FileExists("/tmp/.X11-unix/X" + std::to_string(number))) display = candidate;
  }
  ASSERT_FALSE(display.empty());
  // DISPLAY names a server that is not there, and the two variables unset below could otherwise
  // send Qt to another display or platform.
  const ScopedEnvironment named("DISPLAY", display);
  const ScopedEnvironment no_wayland = ScopedEnvironment::Unset("WAYLAND_DISPLAY");
  const ScopedEnvironment no_platform = ScopedEnvironment::Unset("QT_QPA_PLATFORM");
  VelmarisSandbox sandbox;
  // A sandbox otherwise runs without a display, and then the test would get the message for a
  // missing one.
  sandbox.AskForDisplay();
  // Both rounds share one sandbox. The first leaves the settings file behind, which makes the
  // second a later start.
  for (const char* start : {"first start", "later start"}) {
    SCOPED_TRACE(start);
    const VelmarisRun run = sandbox.Run({});
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_EQ(run.err, "velmaris: the display " + display +
                           " does not answer, so the desktop GUI cannot start. Run it from a desktop session, or use "
                           "the command line: velmaris --help lists the commands.\n");
  }
  EXPECT_TRUE(FileExists(sandbox.File("Config/Velmaris-App.cfg")));
  EXPECT_TRUE(Contains(sandbox.Log(), "GUI mode needs a display: the display " + display + " does not answer."))
      << sandbox.Log();
  // A stage's dialog alone refuses the same way.
  const VelmarisRun stage = sandbox.Run({"--stage", "logs"});
  EXPECT_EQ(stage.exit_code, 3);
  EXPECT_TRUE(Contains(stage.err, "the display " + display + " does not answer")) << stage.err;
}

}  // namespace
}  // namespace velmaris
