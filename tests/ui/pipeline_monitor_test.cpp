// The pipeline window on the fake host with manual ticks and a fixed clock; its child is a shell script that
// starts a grandchild, waits for the test to say how it ends, writes the final manifest and exits with that code.

#include "ui/pipeline_monitor.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <limits>
#include <cstdint>
#include <string>
#include <thread>

#include "foundation/cli_run_records.h"
#include "foundation/run_cancel.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "lib/containers/numeric_text.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"
#include "support/fake_platform_services.h"
#include "support/foreign_run_lock.h"
#include "support/fixed_clock.h"
#include "support/workspace_sandbox.h"

namespace velmaris {
namespace {

// argv lands in child_argv.txt; the child and its grandchild write their pids into the run folder; the file "go"
// there holds the exit code to end with ("none": no manifest is written).
constexpr const char* kChildScript = R"(#!/bin/sh
printf '%s\n' "$@" > child_argv.txt
prev=
for a in "$@"; do [ "$prev" = --run-id ] && id=$a; prev=$a; done
dir=Build/Tests/CliRuns/$id
echo $$ > "$dir/child.pid"
sleep 600 &
echo $! > "$dir/grandchild.pid"
while [ ! -f "$dir/go" ]; do sleep 0.02; done
rc=$(cat "$dir/go")
kill $! 2>/dev/null
printf '[Run]\r\nLastItem=workflow:project-completed\r\nLastStatus=Final status %s\r\nLastExitCode=%s\r\n' "$rc" "$rc" \
  > "$dir/run_manifest.tmp" && mv "$dir/run_manifest.tmp" "$dir/run_manifest.cfg"
exit "$rc"
)";

/// True once no process of that id exists any more, not even as a zombie (waits up to five seconds).
bool GoneWithoutZombie(int pid) {
  for (int i = 0; i < 500; ++i) {
    struct stat info {};
    if (::stat(("/proc/" + std::to_string(pid)).c_str(), &info) != 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::vector<std::string> LogItems(const FakeDialogHost& d) {
  std::vector<std::string> items;
  for (int i = 0; i < d.ItemCount(kPipeLogId); ++i) items.push_back(d.ItemText(kPipeLogId, i));
  return items;
}

class PipelineMonitorTest : public ::testing::Test {
 protected:
  PipelineMonitorTest() {
    const std::string script = sandbox.folder.Write("child.sh", kChildScript);
    ::chmod(script.c_str(), 0755);
    SetPipelineExecutable(script);
    CurrentCliRun().UseTestProviders = 0;  // a program started without --use-test-providers
  }
  ~PipelineMonitorTest() override {
    ClosePipelineHandles();
    SetPipelineExecutable("");
  }

  void OpenProject() { CurrentProject().ProjectFolder = sandbox.MakeProject("proj"); }
  std::string RunFile(const std::string& name) const {
    return JoinPath(RunFolderPath(CurrentPipelineRun().RunId), name);
  }
  /// Waits until the child wrote its pids, then the number in that file.
  /// Never 0 or negative: a signal sent to such a "pid" would reach the whole process group (ctest included).
  int PidIn(const std::string& name) const {
    for (int i = 0; i < 3000 && Trim(ReadTextFile(RunFile(name))).empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const int pid = RoundedNumber(Trim(ReadTextFile(RunFile(name))));
    EXPECT_GT(pid, 1) << name << " holds no pid";
    return pid > 1 ? pid : std::numeric_limits<int>::max();
  }
  void WriteManifest(const std::string& body) {
    ASSERT_TRUE(WriteTextFileAtomic(CurrentPipelineRun().ManifestPath, "[Run]\r\n" + body));
  }
  /// Ticks until the run is finished (at most five seconds).
  void TickUntilFinished(FakeDialogHost& d) {
    for (int i = 0; i < 500 && CurrentPipelineRun().Finished == 0; ++i) {
      d.FireTimer(kPipeTimerId);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(CurrentPipelineRun().Finished, -1) << d.Text(kPipeStatusId);
  }

  WorkspaceSandbox sandbox;
  FakePlatformServices desktop;
  FixedClock clock{2026, 12, 14, 10, 0, 0};
};

TEST_F(PipelineMonitorTest, WithoutAProjectTheFirstTickSaysSoAndOffersOnlyClose) {
  desktop.QueueDialog([&](FakeDialogHost& d) {
    EXPECT_EQ(d.Text(kPipeCancelId), "&Cancel");
    EXPECT_FALSE(d.IsEnabled(kPipeOpenRunId));
    EXPECT_EQ(d.TimerPeriod(kPipeTimerId), 250);
    d.FireTimer(kPipeTimerId);
    EXPECT_EQ(d.Text(kPipeStatusId), "No active project. Use Quick Start or Load Project first.");
    EXPECT_EQ(d.Text(kPipeCancelId), "&Close");
    EXPECT_EQ(CurrentPipelineRun().Finished, -1);
    d.Click(kPipeCancelId);
    EXPECT_TRUE(d.Ended());
  });
  ShowPipelineWindow();
  ASSERT_EQ(desktop.dialogs.size(), 1u);
  EXPECT_EQ(desktop.dialogs[0]->Spec().title, "Velmaris Pipeline");
  EXPECT_FALSE(FileExists(sandbox.folder.File("child_argv.txt")));
}

// While another process's run holds the project (another window's START, or a run left going by a closed or killed
// window), START starts no second run: the window watches that run's progress and its Cancel stops it; a watched
// run that ends on its own is taken as ended, with what its records say.
TEST_F(PipelineMonitorTest, ARunThatHoldsTheProjectIsWatchedAndCanBeCanceled) {
  OpenProject();
  const std::string manifest = RunManifestPath("gui_other_window");
  ASSERT_TRUE(MakeFolderTree(ParentFolder(manifest)));
  for (const bool cancel : {true, false}) {
    SCOPED_TRACE(cancel ? "Cancel" : "the run ends");
    WriteTextFile(manifest, "[Run]\r\nLastItem=stubs:run-round\r\nLastStatus=Round 2 running\r\nLastExitCode=1\r\n"
                            "WorkflowState=Running\r\n");
    ForeignRunLock other(CurrentProject().ProjectFolder.str(), "gui_other_window");
    ASSERT_TRUE(other.held());
    desktop.QueueDialog([&](FakeDialogHost& d) {
      d.FireTimer(kPipeTimerId);
      const std::string text = d.Text(kPipeStatusId);
      EXPECT_EQ(text.rfind("A run is already going on for this project (run gui_other_window, started ", 0), 0u)
          << text;
      EXPECT_NE(text.find("No second run was started"), std::string::npos) << text;
      EXPECT_EQ(d.Text(kPipeTitleId), "Watching the run going on");
      EXPECT_EQ(d.Text(kPipeCancelId), "&Cancel");
      d.FireTimer(kPipeTimerId);
      EXPECT_EQ(d.Text(kPipeStageId), "Stage 2: Splitting");
      EXPECT_EQ(d.Text(kPipeProgressId), "Target: stubs:run-round | Round 2 running");
      if (cancel) {
        d.Click(kPipeCancelId);
        EXPECT_EQ(d.Text(kPipeStatusId), "Canceled. Review the run report for partial progress.");
        for (int i = 0; i < 200 && IsProcessRunning(other.pid()); ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_FALSE(IsProcessRunning(other.pid())) << "Cancel did not stop the watched run";
        // The run's record says which window canceled it, not only the signal it got.
        EXPECT_EQ(IniRead(manifest, "Run", "WorkflowState", ""), "Canceled");
        EXPECT_EQ(IniRead(manifest, "Run", "LastStatus", ""), "Canceled from the Velmaris Pipeline window (Cancel).");
      } else {
        other.Kill();
        d.FireTimer(kPipeTimerId);
        EXPECT_EQ(d.Text(kPipeStatusId),
                  "Run ended without writing its end (stopped or killed) during: Round 2 running");
      }
      EXPECT_EQ(d.Text(kPipeCancelId), "&Close");
      d.Click(kPipeCancelId);
    });
    ShowPipelineWindow();
  }
  EXPECT_FALSE(FileExists(sandbox.folder.File("child_argv.txt")));
}

// A stage window's step child (another window's Run AI, here or in another program) is no workflow run: START
// neither watches it nor offers to cancel it, and names the window, the button and since when.
TEST_F(PipelineMonitorTest, AnotherWindowsStepIsNamedAndNeitherWatchedNorCanceled) {
  OpenProject();
  ForeignRunLock other(CurrentProject().ProjectFolder.str(), "gui_step_definition_refine_1", "definition:refine");
  ASSERT_TRUE(other.held());
  desktop.QueueDialog([&](FakeDialogHost& d) {
    d.FireTimer(kPipeTimerId);
    const std::string text = d.Text(kPipeStatusId);
    EXPECT_EQ(text.rfind("The Definition window's Run AI (definition:refine, run gui_step_definition_refine_1) holds "
                         "this project since ",
                         0),
              0u)
        << text;
    EXPECT_TRUE(text.ends_with("Press START again once it has ended.")) << text;
    EXPECT_EQ(d.Text(kPipeTitleId), "Velmaris Pipeline not started");
    EXPECT_EQ(d.Text(kPipeCancelId), "&Close");
    d.Click(kPipeCancelId);
  });
  ShowPipelineWindow();
  EXPECT_TRUE(IsProcessRunning(other.pid())) << "START stopped another window's step";
  EXPECT_FALSE(FileExists(sandbox.folder.File("child_argv.txt")));
}

TEST_F(PipelineMonitorTest, StageCaptionFirstMatchingRuleWins) {
  struct Case {
    const char* item;
    const char* status;
    const char* detail;
    const char* caption;
  };
  for (const Case& c : {Case{"todos:implement", "", "", "Stage 3: Implementation"},
                        Case{"stubs:force-round", "ACTIVE TARGET", "", "Stage 3: Implementation"},
                        Case{"stubs:run-round", "", "", "Stage 2: Splitting"},
                        Case{"x", "frontier 4", "", "Stage 2: Splitting"},
                        Case{"todos:status", "", "", "Stage 3: Implementation"},
                        Case{"", "readiness check", "", "Stage 3: Implementation"},
                        Case{"stubs:create", "", "", "Stage 1: Stubbing"},
                        Case{"definition:refine", "", "", "Stage 1: Stubbing"},
                        Case{" workflow:project-ready ", "", "", "Stage: Detecting..."},
                        Case{"", "", "", "Stage: Starting..."},
                        Case{"provider:test", "ok", "", "Stage: Starting..."}}) {
    SCOPED_TRACE(std::string(c.item) + "|" + c.status);
    EXPECT_EQ(PipelineStageCaption(c.item, c.status, c.detail), c.caption);
  }
}

TEST_F(PipelineMonitorTest, SplitProgressTextFromTheManifest) {
  const std::string manifest = sandbox.folder.File("m.cfg");
  EXPECT_EQ(PipelineSplitProgressText(manifest), "");
  WriteTextFile(manifest, "[Run]\r\nLastItem=x\r\n");
  EXPECT_EQ(PipelineSplitProgressText(manifest), "");
  WriteTextFile(manifest, "[Run]\r\nDetail=- Total stubs: 42 | more\r\nCurrentRound=3\r\n");
  EXPECT_EQ(PipelineSplitProgressText(manifest), "Split progress: total 42 | round 3");
  WriteTextFile(manifest,
                "[Run]\r\nCurrentFrontier=5\r\nProcessedStubs=7\r\nLastStubId=S000009\r\nLastStubName=Parse\r\n");
  EXPECT_EQ(PipelineSplitProgressText(manifest), "Split progress: | frontier 5 | processed 7 | last S000009 Parse");
  EXPECT_EQ(TextAfterLabel("a - Total stubs:  12", "- Total stubs:"), "12");
  EXPECT_EQ(TextAfterLabel("no label", "- Total stubs:"), "");
}

TEST_F(PipelineMonitorTest, ElapsedTimeIncludingAWrappedTickCounter) {
  EXPECT_EQ(PipelineElapsedText(425), "Elapsed: 07:05");
  EXPECT_EQ(PipelineElapsedText(6000), "Elapsed: 100:00");
  // The 32-bit tick count wraps two seconds after the window opens.
  clock.Advance((std::uint64_t{1} << 32) - 1'000'000 - 2000);
  desktop.QueueDialog([&](FakeDialogHost& d) {
    EXPECT_EQ(d.Text(kPipeElapsedId), "Elapsed: 00:00");
    clock.Advance(425'000);
    UpdatePipelineElapsed(d);
    EXPECT_EQ(d.Text(kPipeElapsedId), "Elapsed: 07:05");
    clock.Advance(6000'000 - 425'000);
    UpdatePipelineElapsed(d);
    EXPECT_EQ(d.Text(kPipeElapsedId), "Elapsed: 100:00");
    d.RequestClose();
  });
  ShowPipelineWindow();
}

TEST_F(PipelineMonitorTest, ProgressLinesTargetsRepeatsAndLengthsThenACompletedRun) {
  OpenProject();
  desktop.QueueDialog([&](FakeDialogHost& d) {
    d.FireTimer(kPipeTimerId);
    ASSERT_EQ(CurrentPipelineRun().Running, 1) << d.Text(kPipeStatusId);
    EXPECT_EQ(CurrentPipelineRun().RunId.rfind("gui_", 0), 0u);
    EXPECT_EQ(d.Text(kPipeStatusId), "Velmaris is running in the background. This window remains responsive.");
    d.FireTimer(kPipeTimerId);
    EXPECT_EQ(d.Text(kPipeProgressId), "Starting background run...");

    WriteManifest("LastItem=stubs:force-round\r\nLastStatus=ACTIVE TARGET\r\nDetail=- Total stubs: 42 | more\r\n"
                  "CurrentRound=3\r\nLastExitCode=1\r\n");
    d.FireTimer(kPipeTimerId);
    d.FireTimer(kPipeTimerId);  // unchanged: nothing added
    const std::string line =
        "Target: stubs:force-round | ACTIVE TARGET | - Total stubs: 42 | more\r\nSplit progress: total 42 | round 3";
    EXPECT_EQ(d.Text(kPipeStageId), "Stage 3: Implementation | Split progress: total 42 | round 3");
    EXPECT_EQ(d.Text(kPipeProgressId), line);
    EXPECT_TRUE(d.IsEnabled(kPipeOpenRunId));

    const std::string long_status(300, 's');
    WriteManifest("LastItem=todos:implement\r\nLastStatus=" + long_status + "\r\nLastExitCode=0\r\n");
    d.FireTimer(kPipeTimerId);
    EXPECT_EQ(d.Text(kPipeProgressId), "todos:implement | " + long_status);
    const std::string longer(600, 'l');
    WriteManifest("LastItem=x\r\nLastStatus=" + longer + "\r\n");
    d.FireTimer(kPipeTimerId);
    EXPECT_EQ(d.Text(kPipeProgressId), ("Target: x | " + longer).substr(0, 480));

    // The split figures have a log line of their own, the figures the stage caption shows.
    std::vector<std::string> log = LogItems(d);
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[2], "Target: stubs:force-round | ACTIVE TARGET | - Total stubs: 42 | more");
    EXPECT_EQ(log[3], "  Split progress: total 42 | round 3");
    EXPECT_EQ(log[4], ("todos:implement | " + long_status).substr(0, 240));
    EXPECT_EQ(log[5].size(), 240u);
    EXPECT_TRUE(d.Control(kPipeLogId)->last_item_shown) << "the newest line is scrolled into view";

    EXPECT_TRUE(WriteTextFile(RunFile("go"), "0"));
    TickUntilFinished(d);
    EXPECT_EQ(d.Text(kPipeStatusId), "Run completed. Review the dashboard and generated artifacts.");
    EXPECT_EQ(LogItems(d).back(), "Completed: " + CurrentPipelineRun().RunId);
    EXPECT_TRUE(d.Control(kPipeLogId)->last_item_shown);
    EXPECT_EQ(d.Text(kPipeCancelId), "&Close");
    EXPECT_TRUE(d.IsEnabled(kPipeOpenFolderId));
    d.Click(kPipeOpenFolderId);
    d.Click(kPipeOpenRunId);
    d.Click(kPipeCancelId);
  });
  ShowPipelineWindow();
  const std::string id = CurrentPipelineRun().RunId;
  EXPECT_EQ(ReadTextFile(sandbox.folder.File("child_argv.txt")),
            "--until\nworkflow:project-completed\n--project-folder\n" + CurrentProject().ProjectFolder.str() +
                "\n--run-id\n" + id + "\n--max-iterations\n200");
  EXPECT_TRUE(FileExists(JoinPath(RunFolderPath(id), "gui_child_output.log")));
  EXPECT_EQ(desktop.opened_paths.size(), 2u);
}

TEST_F(PipelineMonitorTest, EndsStoppedByCodeOrByTheChildsOwnCodeInRunsOfTheSameSecond) {
  OpenProject();
  std::vector<std::string> ids;
  struct Case {
    const char* go;  // nullptr: killed from outside
    std::string status;
    std::string last;
  };
  for (const Case& c : {Case{"3", "Run stopped: Final status 3", "Stopped with exit code 3"},
                        Case{nullptr, "Run stopped: the run ended with exit code 137.", "Stopped with exit code 137"}}) {
    SCOPED_TRACE(c.last);
    desktop.QueueDialog([&](FakeDialogHost& d) {
      d.FireTimer(kPipeTimerId);
      const int child = PidIn("child.pid");
      // Read before the child can be killed: a child killed first may never start its grandchild.
      const int grandchild = PidIn("grandchild.pid");
      if (c.go != nullptr) {
        WriteTextFile(RunFile("go"), c.go);
      } else {
        ::kill(child, SIGKILL);
      }
      TickUntilFinished(d);
      EXPECT_EQ(d.Text(kPipeStatusId), c.status);
      EXPECT_EQ(LogItems(d).back(), c.last);
      ::kill(grandchild, SIGKILL);
      d.Click(kPipeCancelId);
    });
    ShowPipelineWindow();
    ids.push_back(CurrentPipelineRun().RunId);
  }
  EXPECT_EQ(ids[1], ids[0] + "_2");
}

// A program started with the test providers starts its pipeline child with them; once the run has stopped the
// title says so, Elapsed stands still and the run's last failure is shown.
TEST_F(PipelineMonitorTest, TheChildGetsTheTestProvidersAndAStoppedRunStopsTitleAndElapsed) {
  OpenProject();
  CurrentCliRun().UseTestProviders = 1;
  desktop.QueueDialog([&](FakeDialogHost& d) {
    EXPECT_EQ(d.Text(kPipeTitleId), "Running Velmaris Pipeline...");
    d.FireTimer(kPipeTimerId);
    const int grandchild = PidIn("grandchild.pid");
    WriteTextFile(RunFile("go"), "4");
    TickUntilFinished(d);
    ::kill(grandchild, SIGKILL);
    EXPECT_EQ(d.Text(kPipeTitleId), "Velmaris Pipeline stopped");
    EXPECT_EQ(d.Text(kPipeStatusId), "Run stopped: Final status 4");
    const std::string elapsed = d.Text(kPipeElapsedId);
    clock.Advance(90'000);
    d.FireTimer(kPipeTimerId);
    EXPECT_EQ(d.Text(kPipeElapsedId), elapsed);
    d.Click(kPipeCancelId);
  });
  ShowPipelineWindow();
  const std::string argv = sandbox.folder.Read("child_argv.txt");
  EXPECT_NE(argv.find("--use-test-providers\n"), std::string::npos) << argv;
}

TEST_F(PipelineMonitorTest, CancelEndsTheChildsWholeGroupAndKeepsTheFlagUntilTheNextOpening) {
  OpenProject();
  int child = 0;
  int grandchild = 0;
  desktop.QueueDialog([&](FakeDialogHost& d) {
    d.FireTimer(kPipeTimerId);
    child = PidIn("child.pid");
    grandchild = PidIn("grandchild.pid");
    WriteManifest("WorkflowState=Running\r\nLastStatus=Round 2 running\r\n");
    d.Click(kPipeCancelId);
    // The run could not write its end: its records say it was canceled here, not stopped or killed from outside.
    EXPECT_EQ(IniRead(CurrentPipelineRun().ManifestPath, "Run", "WorkflowState", ""), "Canceled");
    EXPECT_EQ(IniRead(CurrentPipelineRun().ManifestPath, "Run", "LastStatus", ""),
              "Canceled from the Velmaris Pipeline window (Cancel).");
    EXPECT_EQ(d.Text(kPipeProgressId), "Background run canceled.");
    EXPECT_EQ(d.Text(kPipeStatusId), "Canceled. Review the run report for partial progress.");
    EXPECT_EQ(d.Text(kPipeCancelId), "&Close");
    EXPECT_FALSE(d.Ended());
    d.Click(kPipeCancelId);
  });
  ShowPipelineWindow();
  EXPECT_EQ(RunCancelRequested(), -1);
  EXPECT_TRUE(GoneWithoutZombie(child));
  EXPECT_TRUE(GoneWithoutZombie(grandchild));
  desktop.QueueDialog([&](FakeDialogHost& d) { d.RequestClose(); });
  ShowPipelineWindow();
  EXPECT_EQ(RunCancelRequested(), 0);
}

TEST_F(PipelineMonitorTest, TheCloseBoxLetsTheChildRunOnAndItIsReapedWhenItEnds) {
  OpenProject();
  int child = 0;
  std::string go;
  desktop.QueueDialog([&](FakeDialogHost& d) {
    d.FireTimer(kPipeTimerId);
    child = PidIn("child.pid");
    go = RunFile("go");
    d.RequestClose();
    EXPECT_TRUE(d.Ended());
  });
  ShowPipelineWindow();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(IsProcessRunning(child));
  EXPECT_EQ(CurrentPipelineRun().Child.Pid(), -1);
  WriteTextFile(go, "0");
  EXPECT_TRUE(GoneWithoutZombie(child));
}

TEST_F(PipelineMonitorTest, TheRealProgramStopsAtAnUnseededDefinition) {
  const std::string build = EnvironmentValue("VELMARIS_BUILD_DIR");
  const std::string program = (build.empty() ? std::string(".") : build) + "/velmaris";
  if (!FileExists(program)) GTEST_SKIP() << "the built program is not there";
  SetPipelineExecutable(program);
  OpenProject();
  desktop.QueueDialog([&](FakeDialogHost& d) {
    for (int i = 0; i < 3000 && CurrentPipelineRun().Finished == 0; ++i) {
      d.FireTimer(kPipeTimerId);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(d.Text(kPipeStatusId),
              "Run stopped: Definition is not seeded yet. Write the brief in Definition > Edit Raw (or make the project "
              "with Start New Project), then press START again.");
    EXPECT_EQ(LogItems(d).back(), "Stopped with exit code 3");
    // The progress box says it the windows' way too, never with the command line's action.
    EXPECT_EQ(d.Text(kPipeProgressId).find("definition:seed"), std::string::npos) << d.Text(kPipeProgressId);
    EXPECT_NE(d.Text(kPipeProgressId).find("Definition > Edit Raw"), std::string::npos) << d.Text(kPipeProgressId);
    // Open Run leaves the stop's reason in view: what it did goes to the run log.
    const std::string reason = d.Text(kPipeStatusId);
    d.Click(kPipeOpenRunId);
    EXPECT_EQ(d.Text(kPipeStatusId), reason);
    EXPECT_EQ(LogItems(d).back(), "Asked the desktop to open " + CurrentPipelineRun().ManifestPath + ".");
    d.Click(kPipeCancelId);
  });
  ShowPipelineWindow();
  const std::string command = IniRead(CurrentPipelineRun().ManifestPath, "Run", "Command", "");
  EXPECT_TRUE(command.ends_with("--run-id " + CurrentPipelineRun().RunId + " --max-iterations 200")) << command;
}

}  // namespace
}  // namespace velmaris
