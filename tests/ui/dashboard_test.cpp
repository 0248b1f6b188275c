/*
 * Plays scripted sessions on the dashboard and checks what it shows, what it enables and what it
 * leaves on disk. The tests steer it by three means: the settings file, which is read again when
 * the dashboard opens; the global open-project record; and processes that hold the project's run
 * lock. While the window is open, a changed record or file shows only after
 * RefreshProjectSnapshot, or after a click that refreshes by itself. Messages and opened dialogs
 * pile up on the fake desktop over all the sessions of a test, so later checks count the earlier
 * ones too.
 */
#include "ui/dashboard.h"
#include "ui/project_setup.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <chrono>
#include <thread>

#include "foundation/project_state.h"
#include "platform/process.h"
#include "ui/dialog_controls.h"
#include "foundation/text_files.h"
#include "definition/runs_contract.h"
#include "readiness/readiness_files.h"
#include "stubs/stub_dossiers.h"
#include "stubs/stub_registry.h"
#include "support/fake_platform_services.h"
#include "support/foreign_run_lock.h"
#include "support/stage_project.h"
#include "support/stub_rows.h"

namespace velmaris {
namespace {

// The expected flags in EnabledStagesFollowTheApprovals are matched to these ids by position, so a
// change of order here needs the same change in each of that test's cases.
constexpr int kStageButtons[] = {kDashDefinitionId, kDashStructureId, kDashCodeContextId, kDashStubSystemId,
                                 kDashTodoId, kDashExpertsBoardId};

// Gives each test a stage project on disk and a fake desktop. The project is not open until a test
// puts its workspace into the open-project record.
class DashboardTest : public ::testing::Test {
 protected:
  // The record is global and may still hold what the previous test left, since nothing clears it
  // at the end of a test. The body runs after the members are built, so it has the last word.
  DashboardTest() { CurrentProject() = ProjectStateRecord{}; }

  /// Opens the dashboard and plays `script` on it.
  void Run(const std::function<void(FakeDialogHost&)>& script) {
    // Nested windows work the same way: a script for a window opened by a click has to be queued
    // before that click.
    desktop.QueueDialog(script);
    ShowDashboard();
  }
  std::string Config(std::string_view key) const { return IniRead(project.ConfigFile(), "Window", key, "<none>"); }
  std::string Log() const { return project.folder.Read("Logs/Velmaris-App.log"); }
  // Replaces the whole file, so a setting left out of `text` is gone at the next opening.
  void WriteConfig(std::string_view text) const { project.folder.Write("Config/Velmaris-App.cfg", text); }

  StageProject project;  // opened only by the tests that copy it into the open-project record
  FakePlatformServices desktop;
};

// Checks the geometry rule by itself first, then that the opened window follows it.
TEST_F(DashboardTest, GeometryFromTheStoredRectangleOrCentredOnTheScreen) {
  struct Case {
    int left, top, width, height;
    Rect expected;
  };
  // The stored size is the frame's (a window manager's border and caption included): the window keeps its layout's
  // client size and takes only the stored place, so it does not grow by its frame at every start.
  for (const Case& c : {Case{0, 0, 0, 0, {440, 175, 1040, 730}}, Case{5, 6, 900, 0, {440, 175, 1040, 730}},
                        Case{0, 0, 0, 600, {440, 175, 1040, 730}}, Case{30, 40, 1042, 751, {30, 40, 1040, 730}}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    // All four values are set in each pass, so no case inherits a part of the one before.
    AppSettings& settings = CurrentSettings();
    settings.MainLeft = c.left;
    settings.MainTop = c.top;
    settings.MainWidth = c.width;
    settings.MainHeight = c.height;
    EXPECT_EQ(DashboardGeometry(Rect{0, 0, 1920, 1080}), c.expected);
  }
  CurrentSettings().MainWidth = 900;
  CurrentSettings().MainHeight = 0;
  Run([](FakeDialogHost& d) {
    EXPECT_EQ(d.Spec().title, "Velmaris Dashboard");
    EXPECT_EQ(d.WindowRect(), (Rect{440, 175, 1040, 730}));
  });
}

TEST_F(DashboardTest, NothingStoredOpensCentredAndAMovedWindowIsSavedOnClose) {
  Run([](FakeDialogHost& d) {
    EXPECT_EQ(d.WindowRect(), (Rect{440, 175, 1040, 730}));
    EXPECT_TRUE(d.IconSet());
    d.UserMove(Rect{100, 120, 1040, 730});
    d.RequestClose();
  });
  // Checked after Run has returned, because the place is written while the window closes.
  EXPECT_EQ(Config("MainLeft"), "100");
  EXPECT_EQ(Config("MainTop"), "120");
  EXPECT_EQ(Config("MainWidth"), "1040");
  EXPECT_EQ(Config("MainHeight"), "730");
  // 0 means there was no dashboard to refresh; an open one gives 1. Closing must therefore make
  // the dashboard forget its window.
  EXPECT_EQ(RefreshProjectSnapshot(), 0);
}

// The list is cut at each bar and ends at the first empty field: "a|b||c" gives a and b, and c is
// never reached.
TEST_F(DashboardTest, RecentProjectsStopAtTheFirstEmptyFieldWithNothingSelected) {
  WriteConfig("[App]\r\nRecentProjects=a|b||c\r\n");
  Run([](FakeDialogHost& d) {
    EXPECT_EQ(d.Control(kDashRecentListId)->items, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(d.SelectedIndex(kDashRecentListId), -1);  // no project is open
    d.Click(kDashLoadRunId);  // nothing selected: loads nothing and says so
  });
  ASSERT_EQ(desktop.messages.size(), 1u);
  EXPECT_EQ(desktop.messages[0].text,
            "Choose a project in the list of recent projects first, then click Load & Run.");
  // Without the RecentProjects key the next opening has an empty list, and the same click explains
  // that there is nothing to choose yet. The message of the first session is still on the desktop,
  // hence two.
  WriteConfig("[App]\r\n");
  Run([](FakeDialogHost& d) { d.Click(kDashLoadRunId); });
  ASSERT_EQ(desktop.messages.size(), 2u);
  EXPECT_EQ(desktop.messages[1].text, "No recent project yet. Use Start New Project to make one.");
}

// The project box shows the open project: its entry among the recent projects is selected, also after a project
// was loaded from the list (it moves to the top).
TEST_F(DashboardTest, TheProjectBoxShowsTheOpenProject) {
  const std::string other = project.MakeProject("other", "Other Demo");
  // The recent list names the folder the user sees, while the open-project record holds the
  // workspace inside it. The box has to match one with the other to find its entry.
  const std::string visible = ParentFolder(project.Workspace());
  WriteConfig("[App]\r\nRecentProjects=a|" + visible + "|" + ParentFolder(other) + "\r\n");
  CurrentProject().ProjectFolder = project.Workspace();
  Run([&](FakeDialogHost& d) {
    // The entry "a" comes first, so the open project is at index 1 and the other one at 2. Loading
    // the other one moves it to 0, and the selection must follow it there.
    EXPECT_EQ(d.SelectedIndex(kDashRecentListId), 1);
    d.Choose(kDashRecentListId, 2);
    d.Click(kDashLoadRunId);
    EXPECT_EQ(ComboSelectedText(&d, kDashRecentListId), ParentFolder(other));
    EXPECT_EQ(d.SelectedIndex(kDashRecentListId), 0);
  });
}

TEST_F(DashboardTest, EnabledStagesFollowTheApprovals) {
  struct Case {
    const char* name;
    bool open;
    int description, structure, code_context, stubs;
    std::vector<bool> enabled;  // in the order of kStageButtons
  };
  const std::vector<Case> cases = {
      {"no project", false, 0, 0, 0, 0, {false, false, false, false, false, false}},
      {"open", true, 0, 0, 0, 0, {true, false, false, false, false, true}},
      {"definition approved", true, 1, 0, 0, 0, {true, true, false, false, false, true}},
      {"structure approved", true, 1, 1, 0, 0, {true, true, true, false, false, true}},
      {"code context ready", true, 1, 1, 1, 0, {true, true, true, true, false, true}},
      {"stubs approved", true, 1, 1, 1, 1, {true, true, true, true, true, true}},
  };
  // One window stays open for all the cases. Each case changes the record in place and refreshes,
  // which is how the buttons must follow an approval given while the dashboard is showing.
  Run([&](FakeDialogHost& d) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      ProjectStateRecord& state = CurrentProject();
      state.ProjectFolder = c.open ? project.Workspace() : std::string();
      state.DescriptionApproved = c.description;
      state.StructureApproved = c.structure;
      state.CodeContextReady = c.code_context;
      state.StubStructureApproved = c.stubs;
      // Confirms that an open dashboard was found and refreshed; without that the flags below
      // would be those of the case before.
      EXPECT_EQ(RefreshProjectSnapshot(), 1);
      for (size_t i = 0; i < c.enabled.size(); ++i) EXPECT_EQ(d.IsEnabled(kStageButtons[i]), c.enabled[i]) << i;
      // These stay enabled even in the case without a project, so that a user can always start or
      // load one.
      for (int always : {kDashProjectSetupId, kDashSettingsId, kDashLogsId, kDashStartId, kDashNewProjectId}) {
        EXPECT_TRUE(d.IsEnabled(always)) << always;
      }
    }
  });
}

TEST_F(DashboardTest, SnapshotWithoutAProjectAndWithTheFileSettings) {
  CurrentSettings().RouteDefinition = "CODEX";  // in memory only: the reload on opening replaces it
  // With the test providers off, the routes box lists the plain route names. The AGNES definition
  // route below also shows that the value set in memory did not outlive the opening.
  project.UseTestProviders(false);
  Run([](FakeDialogHost& d) {
    EXPECT_EQ(d.Text(kDashActiveProjectId), "No active target project.");
    EXPECT_EQ(d.Text(kDashRoutesId),
              "Definition: AGNES\r\nStructure: AGNES\r\nCoding: AGNES | Inspector: AGNES\r\nPreset Assist: AGNES\r\n"
              "Speech: gpt-4o-mini-transcribe");
    EXPECT_EQ(d.Text(kDashBmadLabelId), "BMAD off");
    EXPECT_EQ(d.Text(kDashStageStatusId),
              "Description approved: no\r\nStructure approved: no\r\nCode context ready: no\r\n"
              "Stub structure approved: no\r\nSpeech dictation: API key missing");
    EXPECT_EQ(d.Control(1012)->colors, (ControlColors{{24, 54, 86}, {214, 230, 246}}));
    EXPECT_EQ(d.Control(1025)->colors, (ControlColors{{92, 70, 16}, {247, 238, 204}}));
    EXPECT_EQ(d.Control(1038)->colors, (ControlColors{{92, 70, 16}, {241, 230, 184}}));
    // The Start button has no colours of its own in the layout.
    EXPECT_FALSE(d.Control(kDashStartId)->colors.has_value());
  });
  // Started with the test providers: the routes box says who answers.
  project.UseTestProviders(true);
  Run([](FakeDialogHost& d) {
    // rfind with position 0 can match only at the very start, so a result of 0 means "begins with
    // this text". Whatever follows is left open; the run tests below use the same check.
    EXPECT_EQ(d.Text(kDashRoutesId).rfind("Test providers answer every stage (--use-test-providers); a brief of your own "
                                          "ends at the force split.\r\nDefinition: test "
                                          "(route AGNES)\r\nStructure: test (route AGNES)\r\nCoding: test (route "
                                          "AGNES) | Inspector: test (route AGNES)\r\n",
                                          0),
              0u)
        << d.Text(kDashRoutesId);
  });
}

// A project made in Project Setup is listed among the recent projects as soon as the setup closes.
TEST_F(DashboardTest, RecentProjectsAreRefreshedAfterProjectSetupMakesAProject) {
  CurrentProject().ProjectFolder = "";
  WriteConfig("[App]\r\nRecentProjects=old\r\n");
  Run([&](FakeDialogHost& d) {
    EXPECT_EQ(d.Control(kDashRecentListId)->items, std::vector<std::string>{"old"});
    // Set inside the script because opening the dashboard reads the settings from the file again
    // and would replace a value set earlier.
    CurrentSettings().ProjectsRoot = project.folder.File("projects");
    desktop.QueueDialog([](FakeDialogHost& setup) {
      setup.Type(kSetupNameId, "Fresh Tool");
      setup.Click(kSetupCreateId);
      setup.Click(kSetupCloseId);
    });
    d.Click(kDashProjectSetupId);
    const std::vector<std::string>& items = d.Control(kDashRecentListId)->items;
    // Stops the script here when the new project is not listed, as the lines below index both
    // items. The new entry goes on top and the old one moves down.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_NE(items[0].find("Fresh"), std::string::npos) << items[0];
    EXPECT_EQ(items[1], "old");
  });
}

// Walks one project from an unapproved stub structure to a finished program and checks which
// obstacle the two gate lines name at each step.
TEST_F(DashboardTest, StageStatusFollowsTheStructuralGate) {
  // With speech disabled the status says so in place of the missing API key, and tier 4 is the one
  // labelled "Large (70B+)".
  WriteConfig("[Speech]\r\nEnabled=0\r\n[BMAD]\r\nEnabled=1\r\nTier=4\r\n");
  ProjectStateRecord& state = CurrentProject();
  state.ProjectName = "Stage Demo";
  state.ProjectFolder = project.Workspace();
  Run([&](FakeDialogHost& d) {
    EXPECT_EQ(d.Text(kDashActiveProjectId), "Project: Stage Demo\r\nFolder: " + project.Workspace());
    EXPECT_EQ(d.Text(kDashBmadLabelId), "BMAD: Large (70B+)");
    // Cuts out the text from "Structural gate" up to the line break before "Boards:", so the
    // checks do not depend on the approval lines above or the board lines below. Both marks have
    // to be in the text; without the first one substr throws.
    auto gate_lines = [&] {
      const std::string text = d.Text(kDashStageStatusId);
      const size_t start = text.find("Structural gate");
      const size_t end = text.find("\r\nBoards:");
      return text.substr(start, end - start);
    };
    EXPECT_EQ(gate_lines(), "Structural gate: pending stub structure approval\r\n"
                            "Completion readiness: blocked by stub approval");
    EXPECT_NE(d.Text(kDashStageStatusId).find("\r\nBoards:"), std::string::npos);
    EXPECT_NE(d.Text(kDashStageStatusId).find("Speech dictation: disabled"), std::string::npos);

    // The approval alone does not open the gate: it only lets the check get as far as the
    // registry, which has no rows yet.
    state.StubStructureApproved = 1;
    RefreshProjectSnapshot();
    EXPECT_EQ(gate_lines(), "Structural gate: Stub registry is empty.\r\n"
                            "Completion readiness: blocked by structural gate");

    const std::vector<StubRegistryRow> rows = {FinishedStubRow("S000001", "Coordinator"), FinishedStubRow("S000002")};
    project.Write("31_StubRegistry/31_00_Stub_Registry.csv", BuildStubRegistryText(rows));
    // Rows, a dossier for each of them and the root source file are all written before the
    // refresh, and only then is the gate expected to be ready.
    for (const StubRegistryRow& row : rows) ASSERT_TRUE(WriteStubDossier(row, StubDossierNotes{}));
    project.Write("40_Source/00_PBMAIN.bas", "' root\r\n");
    RefreshProjectSnapshot();
    EXPECT_EQ(gate_lines(), "Structural gate: ready\r\nCompletion readiness: ready");

    // Once a readiness check has run, the line follows what its report says, and a report of the contract before
    // (runs or a description changed since) is not taken for the program's standing now.
    const std::string runtime = ReadinessRuntimePath();
    // Each row gives the report's verdict, the contract digest stored with it and the expected
    // line. An empty digest or the current one lets the verdict stand; a different one asks for a
    // new check, even when the report says Yes.
    const struct {
      const char* ready;
      std::string contract;
      std::string line;
    } checks[] = {
        {"No", "", "Completion readiness: completion may go on; the readiness report says Ready: No (" +
                       ReadinessReportPath() + ")"},
        {"Yes", "", "Completion readiness: ready (the readiness report says Ready: Yes)"},
        {"Yes", RunsContractDigest(), "Completion readiness: ready (the readiness report says Ready: Yes)"},
        {"Yes", std::string(64, 'a'),
         "Completion readiness: to be judged again; the readiness report (" + ReadinessReportPath() +
             ") judged the program by expected runs or a description that changed since"},
    };
    for (const auto& check : checks) {
      // Each pass overwrites the same runtime file, so the refresh sees only that row's verdict
      // and digest.
      ASSERT_TRUE(WriteTextFile(runtime, std::string("[Readiness]\r\nReady=") + check.ready + "\r\nContract=" +
                                             check.contract + "\r\n"));
      RefreshProjectSnapshot();
      EXPECT_EQ(gate_lines(), "Structural gate: ready\r\n" + check.line);
    }
  });
}

// A run that holds the open project (started by another window, or left going by a window closed or killed) is
// the Stage Status's first line while it holds it.
TEST_F(DashboardTest, StageStatusShowsARunGoingOnForTheProject) {
  CurrentProject().ProjectFolder = project.Workspace();
  auto other = std::make_unique<ForeignRunLock>(project.Workspace(), "gui_other_window");
  // If the other process did not get the lock there would be no run to show, and the checks below
  // would mean nothing.
  ASSERT_TRUE(other->held());
  Run([&](FakeDialogHost& d) {
    const std::string text = d.Text(kDashStageStatusId);
    EXPECT_EQ(text.rfind("Workflow run going on: gui_other_window (started ", 0), 0u) << text;
    EXPECT_NE(text.find(")\r\nDescription approved: no\r\n"), std::string::npos) << text;
    // The holder is killed and gets no chance to finish its run properly. The status must still
    // notice that the project is free and turn from a run going on to the last run.
    other->Kill();
    RefreshProjectSnapshot();
    // Ended: the first line names the last run, whose records lie under another application root here.
    EXPECT_EQ(d.Text(kDashStageStatusId).rfind("Last run gui_other_window: its records are not under this "
                                               "application root.\r\nDescription approved: no\r\n",
                                               0),
              0u)
        << d.Text(kDashStageStatusId);
  });
}

// Closing the dashboard while a run holds the open project asks: No lets the run go on without a window, Yes stops
// it. Once no run holds the project, the Stage Status's first line says how its last run ended and why.
TEST_F(DashboardTest, ClosingDuringARunAsksAndTheLastRunsEndIsShown) {
  CurrentProject().ProjectFolder = project.Workspace();
  ForeignRunLock other(project.Workspace(), "gui_other_window");
  ASSERT_TRUE(other.held());
  // Puts the run's records where the dashboard looks them up by run id. They supply the exit code
  // and the reason for the "Last run" line; the test before has none and gets the line about
  // missing records.
  project.folder.Write("Build/Tests/CliRuns/gui_other_window/run_manifest.cfg",
                       "[Run]\r\nRunId=gui_other_window\r\nLastItem=definition:refine\r\nLastStatus=Definition is "
                       "not seeded yet. Use definition:seed first.\r\nLastExitCode=3\r\nWorkflowState=Blocked\r\n");
  // The answer must be waiting before the window is closed, since the question is asked during the
  // close. False is No: the window goes and the run stays.
  desktop.QueueAnswer(false);
  Run([](FakeDialogHost& d) { d.RequestClose(); });
  ASSERT_EQ(desktop.messages.size(), 1u);
  EXPECT_EQ(desktop.messages[0].icon, MessageIcon::Question);
  EXPECT_EQ(desktop.messages[0].text.rfind("A run is already going on for this project (run gui_other_window", 0), 0u)
      << desktop.messages[0].text;
  EXPECT_NE(desktop.messages[0].text.find("Stop the run now?"), std::string::npos);
  EXPECT_TRUE(IsProcessRunning(other.pid())) << "No stopped the run";

  desktop.QueueAnswer(true);
  Run([](FakeDialogHost& d) { d.RequestClose(); });
  ASSERT_EQ(desktop.messages.size(), 2u);
  // The stopped process may take a moment to disappear, so this polls for up to 200 x 50 ms, that
  // is 10 seconds, and goes on as soon as it is gone.
  for (int i = 0; i < 200 && IsProcessRunning(other.pid()); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_FALSE(IsProcessRunning(other.pid())) << "Yes did not stop the run";

  Run([&](FakeDialogHost& d) {
    const std::string text = d.Text(kDashStageStatusId);
    // The stored reason tells the reader to use definition:seed, a command-line step. The
    // dashboard keeps the reason but replaces that advice with the matching place in its own
    // windows.
    EXPECT_EQ(text.rfind("Last run gui_other_window: stopped with exit code 3: Definition is not seeded yet. Write the "
                         "brief in Definition > Edit Raw",
                         0),
              0u)
        << text;
    d.RequestClose();
  });
  EXPECT_EQ(desktop.messages.size(), 2u) << "a close without a run going on asks nothing";
}

// Another window's step child (Run AI of a Definition window, here or in a second program) holds the project: the
// Stage Status names that window's action and since when, and closing the dashboard offers no stop of it.
TEST_F(DashboardTest, AnotherWindowsStepIsNamedAndClosingOffersNoStop) {
  CurrentProject().ProjectFolder = project.Workspace();
  // The third argument names the step the lock is held for, and that makes this a window's step
  // and not a whole workflow run. The status can then name the window and its button.
  ForeignRunLock other(project.Workspace(), "gui_step_definition_refine_2", "definition:refine");
  ASSERT_TRUE(other.held());
  desktop.QueueAnswer(true);  // a question would stop it
  Run([](FakeDialogHost& d) {
    const std::string text = d.Text(kDashStageStatusId);
    EXPECT_EQ(text.rfind("The Definition window's Run AI (definition:refine, run gui_step_definition_refine_2) holds "
                         "this project since ",
                         0),
              0u)
        << text;
    d.RequestClose();
  });
  // The streamed text is evaluated only when the check fails, and then there is at least one
  // message, so index 0 exists.
  EXPECT_TRUE(desktop.messages.empty()) << desktop.messages[0].text;
  EXPECT_TRUE(IsProcessRunning(other.pid())) << "closing the dashboard stopped another window's step";
  // The refusal is in StopProjectRun too, not only in the dashboard's close: asked directly to
  // stop this holder, it returns false and leaves the process running.
  EXPECT_FALSE(StopProjectRun(project.Workspace(), ProjectRunHolderOf(project.Workspace())));
  EXPECT_TRUE(IsProcessRunning(other.pid()));
}

// Clicks through the dashboard twice in one session, first without a project and then with every
// stage approved, and compares the windows opened with the clicks made.
TEST_F(DashboardTest, StageButtonsWithoutAProjectDoNothingAndWithOneOpenTheirDialogOrLogTheMissingOne) {
  Run([&](FakeDialogHost& d) {
    d.Click(kDashStartId);
    d.Click(kDashLogsId);
    EXPECT_EQ(Log().find("not available"), std::string::npos);
    // The one dialog is the dashboard itself: neither click opened a window, and each left a
    // message instead.
    EXPECT_EQ(desktop.dialogs.size(), 1u);
    ASSERT_EQ(desktop.messages.size(), 2u);  // neither is silent
    for (const auto& message : desktop.messages) {
      EXPECT_EQ(message.text,
                "No project is open. Use Start New Project, or choose a recent project and click Load & Run.");
    }
    ProjectStateRecord& state = CurrentProject();
    state.ProjectFolder = project.Workspace();
    // With all four approvals set every stage button is enabled, so each of the clicks below can
    // open its window.
    state.DescriptionApproved = state.StructureApproved = state.CodeContextReady = state.StubStructureApproved = 1;
    ASSERT_TRUE(SaveProjectState());  // each window's end reads the project from disk again
    RefreshProjectSnapshot();
    d.Click(kDashStartId);
    d.Click(kDashTodoId);
    d.Click(kDashExpertsBoardId);
    for (int id : {kDashDefinitionId, kDashStructureId, kDashCodeContextId, kDashStubSystemId, kDashLogsId}) {
      d.Click(id);
    }
  });
  std::vector<std::string> titles;
  // Starts at 1 to skip the dashboard. The titles that remain are in the order of the clicks, from
  // Start to Logs.
  for (std::size_t i = 1; i < desktop.dialogs.size(); ++i) titles.push_back(desktop.dialogs[i]->Spec().title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Velmaris Pipeline", "Todo / Interfaces", "Board of Experts",
                                              "Definition", "Structure", "Code Context", "Stub System",
                                              "Logs / Status"}));
  // A stage button whose window is missing writes a line to the log, so the absence of such lines
  // shows that the clicks led to real windows.
  EXPECT_EQ(Log().find("The Definition dialog is not available"), std::string::npos);
  EXPECT_EQ(Log().find("The Todo / Interfaces dialog is not available"), std::string::npos);
  EXPECT_EQ(Log().find("The Pipeline Monitor dialog"), std::string::npos);
  EXPECT_EQ(Log().find("dialog is not available in this build yet."), std::string::npos);
}

TEST_F(DashboardTest, AFailedLoadAndRunShowsTheReasonAndKeepsTheProject) {
  const std::string missing = project.folder.File("no-such-project");
  std::string expected;
  // Loads the missing folder directly, only to get the reason in its exact words. The message box
  // must repeat that reason, so this test need not spell it out.
  ASSERT_FALSE(OpenProjectFolder(missing, expected));
  WriteConfig("[App]\r\nRecentProjects=" + missing + "\r\n");
  // A project is open before the failed load, so that the check further down can show it is still
  // the open one.
  CurrentProject().ProjectFolder = project.Workspace();
  Run([](FakeDialogHost& d) {
    d.Choose(kDashRecentListId, 0);
    d.Click(kDashLoadRunId);
  });
  ASSERT_EQ(desktop.messages.size(), 1u);
  EXPECT_EQ(desktop.messages[0].title, "Load Failed");
  // A folder that is gone (deleted or moved) leaves the recent projects, and the message says so.
  EXPECT_EQ(desktop.messages[0].text, "Could not load project: " + expected + " The project folder " + missing +
                                          " is gone (deleted or moved): it left the recent projects.");
  EXPECT_EQ(desktop.messages[0].icon, MessageIcon::Error);
  EXPECT_EQ(CurrentProject().ProjectFolder.str(), project.Workspace());
  // The missing folder was the only entry, so dropping it leaves the list empty.
  EXPECT_EQ(CurrentSettings().RecentProjects, "");
}

// The project that was active last and whose folder was deleted leaves the recent projects when the dashboard
// opens, and the project box says what happened.
TEST_F(DashboardTest, ADeletedActiveProjectLeavesTheRecentProjectsWithAWord) {
  const std::string other = project.MakeProject("other", "Other Demo");
  // Only the path is made, not the folder, which to the dashboard looks the same as a project that
  // was deleted.
  const std::string gone = project.folder.File("deleted_project");
  // The recent list holds the project folder and the active entry the workspace inside it. Both
  // point to the missing project, yet only one notice is expected.
  WriteConfig("[App]\r\nRecentProjects=" + gone + "|" + ParentFolder(other) + "\r\nActiveProjectFolder=" + gone +
              "/.Velmaris\r\n");
  Run([&](FakeDialogHost& d) {
    EXPECT_EQ(d.Control(kDashRecentListId)->items, std::vector<std::string>{ParentFolder(other)});
    EXPECT_EQ(d.Text(kDashActiveProjectId), "No active target project. The project folder " + gone +
                                                " is gone (deleted or moved): it left the recent projects.");
  });
  // The shortened list is in the settings file as well, so the missing project does not come back
  // at the next start.
  EXPECT_EQ(IniRead(project.ConfigFile(), "App", "RecentProjects", ""), ParentFolder(other));
}

TEST_F(DashboardTest, LoadAndRunOpensTheRecentProject) {
  const std::string other = project.MakeProject("other", "Other Demo");
  // Here the recent entry is the workspace path itself and not the folder above it; loading
  // accepts that form too.
  WriteConfig("[App]\r\nRecentProjects=" + other + "\r\n");
  Run([&](FakeDialogHost& d) {
    d.Choose(kDashRecentListId, 0);
    d.Click(kDashLoadRunId);
    EXPECT_EQ(d.Text(kDashActiveProjectId), "Project: Other Demo\r\nFolder: " + other);
  });
  // A load that works is silent: the project box is the only sign of it.
  EXPECT_TRUE(desktop.messages.empty());
}

TEST_F(DashboardTest, RefreshWithoutADashboardDoesNothing) {
  EXPECT_EQ(RefreshProjectSnapshot(), 0);
  // The colours may be applied without a window: a null dialog has to be accepted and ignored.
  ApplyDashboardColors(nullptr);
}

}  // namespace
}  // namespace velmaris
