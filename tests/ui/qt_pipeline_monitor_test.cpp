// Offscreen Qt: every `--stage` key's dialog opened alone, and the pipeline window while its scripted child runs
// and after it finished (PNGs in <build>/ui-shots/).

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "definition/boards_library.h"
#include "definition/experts_library.h"
#include "foundation/cli_run_records.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/qt/qt_dialog_host.h"
#include "qt_test_support.h"
#include "support/stage_project.h"
#include "ui/pipeline_monitor.h"
#include "ui/stage_launch_dialogs.h"

namespace velmaris {
namespace {

// Opens eight stage dialogs by their keys, then follows one run through the pipeline window with a
// shell script in place of the real program. Two files in the run folder link the sides: the child
// reports through run_manifest.cfg, which polling turns into window text, and the test releases
// the child by creating go.
class QtPipelineMonitorTest : public QtScriptedDialogsTest {
 protected:
  void SetUp() override {
    QtScriptedDialogsTest::SetUp();
    EnsureBuiltInExperts();
    EnsureBuiltInBoards();
  }
  void TearDown() override {
    QtScriptedDialogsTest::TearDown();
    // The executable set by a test outlives it, so it is cleared here before another test can
    // start that script.
    SetPipelineExecutable("");
  }

  StageProject project;
};

TEST_F(QtPipelineMonitorTest, EveryStageKeyOpensItsDialogAlone) {
  std::vector<std::string> titles;
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"SETTINGS", "Velmaris Settings"}, {"PROJECT", "Project Setup"},  {"DEFINITION", "Definition"},
      {"STRUCTURE", "Structure"},        {"CODECONTEXT", "Code Context"}, {"STUBS", "Stub System"},
      {"TODOS", "Todo / Interfaces"},    {"LOGS", "Logs / Status"}};
  for (const auto& [key, title] : cases) {
    // The script only records the title; the shown hook closes the window afterwards, which lets
    // ShowCliStageDialog return.
    scripts[title] = [&titles](QtDialogHost& host) { titles.push_back(host.Window().windowTitle().toStdString()); };
  }
  for (const auto& [key, title] : cases) {
    SCOPED_TRACE(key);
    // Emptied for each key, so front() is the first window this key opened.
    titles.clear();
    EXPECT_TRUE(ShowCliStageDialog(key));
    ASSERT_FALSE(titles.empty());
    EXPECT_EQ(titles.front(), title);
  }
  titles.clear();
  EXPECT_FALSE(ShowCliStageDialog("GRAPH"));
  EXPECT_FALSE(HasCliStageDialog("GRAPH"));
  EXPECT_TRUE(titles.empty());
}

TEST_F(QtPipelineMonitorTest, PipelineWindowRunningThenFinished) {
  // The child waits for the file "go" in its run folder, then writes its manifest and ends with code 0.
  const std::string script = project.folder.Write("child.sh", R"(#!/bin/sh
prev=
for a in "$@"; do [ "$prev" = --run-id ] && id=$a; prev=$a; done
dir=Build/Tests/CliRuns/$id
printf '[Run]\r\nLastItem=stubs:run-round\r\nLastStatus=Splitting\r\nDetail=- Total stubs: 12\r\nCurrentRound=2\r\n' \
  > "$dir/m.tmp" && mv "$dir/m.tmp" "$dir/run_manifest.cfg"
while [ ! -f "$dir/go" ]; do sleep 0.02; done
printf '[Run]\r\nLastItem=workflow:project-completed\r\nLastStatus=Project completed.\r\nLastExitCode=0\r\n' \
  > "$dir/m.tmp" && mv "$dir/m.tmp" "$dir/run_manifest.cfg"
)");
  ::chmod(script.c_str(), 0755);
  SetPipelineExecutable(script);
  bool shown = false;
  scripts["Velmaris Pipeline"] = [&](QtDialogHost& host) {
    shown = true;
    // Polls by hand for at most 500 passes with a 10 ms sleep, roughly 5 seconds. Running out of
    // passes reports nothing itself; the EXPECT after the call fails instead.
    const auto tick_until = [&](auto done) {
      for (int i = 0; i < 500 && !done(); ++i) {
        PollBackgroundRun(host);
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    };
    tick_until([&] { return host.Text(kPipeStageId).find("Split progress") != std::string::npos; });
    // Taken from the first manifest: "Total stubs: 12" gives total 12 and CurrentRound=2 gives
    // round 2.
    EXPECT_EQ(host.Text(kPipeStageId), "Stage 2: Splitting | Split progress: total 12 | round 2");
    Shot(host, "pipeline_monitor_running");
    // The child tests only that the file exists, so its content is irrelevant. Writing it after
    // the picture keeps the run unfinished until then.
    WriteTextFile(JoinPath(RunFolderPath(CurrentPipelineRun().RunId), "go"), "0");
    tick_until([&] { return CurrentPipelineRun().Finished != 0; });
    EXPECT_EQ(host.Text(kPipeStatusId), "Run completed. Review the dashboard and generated artifacts.");
    QApplication::processEvents();
    Shot(host, "pipeline_monitor_finished");
    Click(host, kPipeCancelId);
  };
  ShowPipelineWindow();
  // Without this a window that never opened would pass, since the checks in its script would not
  // have run.
  EXPECT_TRUE(shown);
}

}  // namespace
}  // namespace velmaris
