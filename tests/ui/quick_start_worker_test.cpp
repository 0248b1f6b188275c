// The Quick Start goal step's AI aids with scripted children standing in for this program: the refinement prompt,
// the child's argv and files, polling, Undo, the suggestion and the end of a child's whole process group.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "foundation/app_settings.h"
#include "foundation/cli_run_records.h"
#include "foundation/provider_table.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "support/fake_platform_services.h"
#include "support/fixed_clock.h"
#include "support/workspace_sandbox.h"
#include "ui/quick_start.h"
#include "ui/task_chooser.h"

namespace velmaris {
namespace {

/// True while the process exists and is not a zombie.
bool Alive(int pid) {
  // Linux keeps one stat entry for each process. If the file cannot be opened or read, the process
  // is gone and reaped, which counts as not alive.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The command name stands in parentheses and may itself hold spaces or ')', so the search starts
  // from the right. In "123 (sh) S 1" the last ')' is at index 7 and the state letter at 7 + 2 =
  // 9.
  const std::size_t close = line.rfind(')');
  // A killed process stays listed as 'Z' until its parent reaps it, and 'X' means dead. Without
  // this check the Cancel test could take a process that has already ended for a running one.
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z' && line[close + 2] != 'X';
}

// Each test gets a fresh sandbox and fake desktop, while the task choice, settings, run flags and
// seams are shared program state. The constructor and destructor therefore set and clear what the
// tests change there.
class QuickStartWorkerTest : public ::testing::Test {
 protected:
  QuickStartWorkerTest() {
    CurrentTaskChoice() = TaskChoice{};
    CurrentTaskChoice().TaskKey = "SCRATCH";
    // The dialog opens with this provider preselected, so ToGoalStep can pass the first step
    // without choosing one.
    CurrentSettings().PreferredProviderKey = ProviderKeyOf(kProviderKestrune);
    MakeFolderTree(sandbox.folder.File("work"));
  }
  // The body runs before the members are destroyed, so the seams stop naming the child script
  // while its sandbox folder still exists. Clearing UseTestProviders keeps the flag of one test
  // out of the argv that the next one compares.
  ~QuickStartWorkerTest() override {
    CurrentCliRun().UseTestProviders = 0;
    CurrentTaskChoice() = TaskChoice{};
    SetQuickStartSeams({});
  }

  /// Installs a shell script as the child program. It runs `body` with RUNS set to the run folders' parent and
  /// ID to the value after --run-id; it records its argv in args.txt of its run folder.
  void UseChild(const std::string& body) {
    // The loop remembers the previous argument, so for "--run-id qs_refine_x" it sees prev as
    // --run-id and takes qs_refine_x as ID. The script does not create its run folder: the folder
    // must exist when the child starts, or args.txt cannot be written. The arguments are recorded
    // before `body`, so they are there even when `body` fails or sleeps.
    const std::string script = sandbox.folder.Write(
        "child.sh", "#!/bin/sh\nRUNS='" + CliRunsFolder() +
                        "'\nID=''\nprev=''\nfor a in \"$@\"; do [ \"$prev\" = --run-id ] && ID=\"$a\"; prev=\"$a\"; "
                        "done\nDIR=\"$RUNS/$ID\"\nfor a in \"$@\"; do echo \"$a\"; done > \"$DIR/args.txt\"\n"
                        "echo child-output\n" +
                        body + "\n");
    // The script is started as a program in its own right, which needs the execute bit.
    chmod(script.c_str(), 0755);
    SetQuickStartSeams({script, "", 5000});
  }
  /// Fires the timer until the child's result was taken (at most 10 s).
  void PollUntilTaken(FakeDialogHost& d) {
    // The timer is fired by hand, so the wait does not depend on the dialog's own period. Finished
    // stays 0 while the child runs and turns -1 once the result was taken. The pause gives the
    // real child process time to work.
    for (int i = 0; i < 1000 && CurrentQuickStartWorker().Finished == 0; ++i) {
      d.FireTimer(kQsTimerId);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A fatal assertion in a helper returns from the helper alone. After a timeout the calling
    // script goes on, and its later expectations fail as well.
    ASSERT_EQ(CurrentQuickStartWorker().Finished, -1);
  }
  // The script must be queued before the dialog opens, because it is played while
  // ShowQuickStartDialog runs. The dialog's result is handed back to the caller.
  int Run(const std::function<void(FakeDialogHost&)>& script) {
    desktop.QueueDialog(script);
    return ShowQuickStartDialog();
  }
  // The first Next accepts the preselected provider and the second the typed folder, which the
  // constructor created. The check on step 3 shows a refused Next here rather than as a puzzling
  // failure later.
  void ToGoalStep(FakeDialogHost& d) {
    d.Click(kQsNextId);
    d.Type(kQsFolderId, sandbox.folder.File("work"));
    d.Click(kQsNextId);
    ASSERT_EQ(CurrentQuickStart().Step, 3);
  }
  /// The file of the current run folder as it is on disk.
  std::string RunFile(const std::string& name) const {
    // A file that is not there yet reads as an empty string, which the Cancel test uses to wait
    // for the child's pid. Binary mode keeps "\r\n" as it is on disk.
    std::ifstream in(JoinPath(RunFolderPath(CurrentQuickStartWorker().RunId), name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Builds what the script's echo loop writes: one argument per line with a newline after the last
  // one too, so {"a", "b"} becomes "a\nb\n".
  static std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
  }

  // Declared before the desktop, so it is constructed first and destroyed last. The folders
  // therefore outlive the fake desktop.
  WorkspaceSandbox sandbox;
  FakePlatformServices desktop;
};

TEST_F(QuickStartWorkerTest, RefinePromptIsExact) {
  // The blanks around the key must not reach the prompt, which names the task as "ADD_FEATURE". In
  // the goal below, the leading blanks go too, but the blank before the line end stays.
  CurrentTaskChoice().TaskKey = " ADD_FEATURE ";
  std::string message;
  const std::string prompt = QS_BuildRefinePrompt("  Make a timer app \r\n", message);
  EXPECT_EQ(message, "Task-specific refinement prompt prepared.");
  EXPECT_EQ(prompt,
            "You are the requirements editor for Velmaris Quick Start.\r\n"
            "Selected task: ADD_FEATURE\r\n"
            "Target language: PowerBASIC (Quick Start default)\r\n"
            "\r\n"
            "Improve the user's project brief so it is more detailed, concrete, and actionable for the selected "
            "task.\r\n"
            "Preserve the user's intent and scope. Add useful detail about expected behavior, boundaries, "
            "constraints, and acceptance criteria when they are implied by the request.\r\n"
            "Do not invent unrelated features, technologies, credentials, or requirements.\r\n"
            "Return only the refined project brief. Do not include a preamble, explanation, markdown fences, or "
            "editorial notes.\r\n"
            "\r\n"
            "USER PROJECT BRIEF:\r\n"
            "Make a timer app \r\n");
  // An empty task key falls back to GENERAL_PROJECT, and a set target language replaces the
  // PowerBASIC default after its blanks are cut.
  CurrentTaskChoice().TaskKey = "";
  CurrentQuickStart().TargetLanguage = " C ";
  const std::string general = QS_BuildRefinePrompt("x", message);
  EXPECT_NE(general.find("Selected task: GENERAL_PROJECT\r\nTarget language: C\r\n"), std::string::npos);
  CurrentQuickStart().TargetLanguage = "";
  // A goal of blanks alone counts as empty: the prompt comes back empty and the reason is in
  // `message`, which the earlier calls had filled with other text.
  EXPECT_EQ(QS_BuildRefinePrompt("   ", message), "");
  EXPECT_EQ(message, "Enter a prompt before refining it.");
}

TEST_F(QuickStartWorkerTest, RunIdsOfOneSecondDoNotCollide) {
  // With the clock held still, the three ids share one time stamp. The test itself creates no run
  // folder between the calls, so the function has to tell the ids apart by its suffix: none, then
  // _2, then _3.
  FixedClock clock(2026, 12, 13, 17, 45, 46);
  const std::string first = QS_NewRunId("qs_refine_");
  const std::string second = QS_NewRunId("qs_refine_");
  EXPECT_EQ(first, "qs_refine_12-13-2026_17_45_46");
  EXPECT_EQ(second, first + "_2");
  EXPECT_EQ(QS_NewRunId("qs_refine_"), first + "_3");
}

TEST_F(QuickStartWorkerTest, RefineRunsTheChildAndUndoRestoresTheText) {
  // The script first writes a manifest in progress, then the answer, then the final manifest. The
  // answer is thus on disk before the status says OK. The first manifest is replaced at once, so a
  // poll may miss it; ProgressIsCutAtOneHundredCharacters tests the progress text with a child
  // that stays running.
  UseChild(
      "printf '[Run]\\r\\nLastItem=%s\\r\\nLastStatus=Asking\\r\\nLastExitCode=1\\r\\n' "
      "\"$(printf 'x%.0s' $(seq 1 120))\" > \"$DIR/run_manifest.cfg\"\n"
      "printf 'A refined brief\\r\\n' > \"$DIR/refined_prompt.txt\"\n"
      "printf '[Run]\\r\\nLastItem=done\\r\\nLastStatus=OK\\r\\nLastExitCode=0\\r\\n' > \"$DIR/run_manifest.cfg\"");
  Run([&](FakeDialogHost& d) {
    ToGoalStep(d);
    d.Type(kQsGoalId, "My own goal");
    d.Click(kQsRefineId);
    EXPECT_EQ(d.Text(kQsRefineId), "Refining...");
    // While a refinement runs, the goal text and the ways to leave the step are locked, so the
    // text that is about to be replaced cannot change underneath. The same controls must come back
    // after the result.
    for (int id : {kQsRefineId, kQsUndoId, kQsTranscribeId, kQsGoalId, kQsNextId, kQsBackId}) {
      EXPECT_FALSE(d.IsEnabled(id)) << id;
    }
    EXPECT_EQ(d.Text(kQsAiStatusId), "AI refinement running in background...");
    EXPECT_EQ(d.Text(kQsHintId), "Contacting the selected AI provider...");
    EXPECT_EQ(d.TimerPeriod(kQsTimerId), 250);
    PollUntilTaken(d);
    EXPECT_EQ(d.Text(kQsGoalId), "A refined brief");
    EXPECT_EQ(d.Text(kQsAiStatusId), "AI refinement ready - review it, then click Start.");
    EXPECT_EQ(d.Text(kQsHintId), "Refined prompt ready. Review it, then click Start.");
    EXPECT_EQ(d.Text(kQsRefineId), "&AI Refine");
    EXPECT_FALSE(d.TimerRunning(kQsTimerId));
    for (int id : {kQsRefineId, kQsUndoId, kQsTranscribeId, kQsGoalId, kQsNextId, kQsBackId}) {
      EXPECT_TRUE(d.IsEnabled(id)) << id;
    }
    const QuickStartWorker& worker = CurrentQuickStartWorker();
    EXPECT_EQ(worker.RunId.rfind("qs_refine_", 0), 0u);
    // The worker record keeps its run id and input path after the run has ended, so the argv can
    // be compared with them. The prompt travels in a file, not on the command line.
    EXPECT_EQ(RunFile("args.txt"), Lines({"--run", "provider:refine-prompt", "--input-file", worker.InputPath, "--run-id",
                                          worker.RunId}));
    std::string message;
    EXPECT_EQ(RunFile("refine_prompt_input.txt"), QS_BuildRefinePrompt("My own goal", message) + "\r\n");
    EXPECT_EQ(RunFile("gui_child_output.log"), "child-output\n");
    // The argv names no provider. The choice stands in the settings file instead, as the route of
    // the Definition stage.
    EXPECT_EQ(IniRead(sandbox.ConfigFile(), "StageRouting", "Definition", ""), ProviderKeyOf(kProviderKestrune));

    d.Click(kQsUndoId);
    EXPECT_EQ(d.Text(kQsGoalId), "My own goal");
    EXPECT_EQ(d.Text(kQsAiStatusId), "AI refinement undone - original text restored.");
    EXPECT_EQ(d.Text(kQsHintId), "Original prompt restored.");
    EXPECT_FALSE(d.IsEnabled(kQsUndoId));
    // The button is disabled after one undo, so a second undo is asked for directly. It must find
    // nothing left to restore.
    QS_UndoRefine(d);
    EXPECT_EQ(d.Text(kQsAiStatusId), "There is no completed AI refinement to undo.");
  });
}

TEST_F(QuickStartWorkerTest, ProgressIsCutAtOneHundredCharacters) {
  // printf repeats its format for each of the 120 numbers and prints them with width zero, which
  // gives 120 x. The sleep keeps the child running, so the progress text is not replaced by a
  // final status.
  UseChild(
      "printf '[Run]\\r\\nLastItem=%s\\r\\nLastStatus=Asking provider\\r\\n' \"$(printf 'x%.0s' $(seq 1 120))\" > "
      "\"$DIR/run_manifest.cfg\"\nsleep 30");
  Run([&](FakeDialogHost& d) {
    ToGoalStep(d);
    d.Type(kQsGoalId, "Another goal");
    d.Click(kQsRefineId);
    // Waits up to 500 x 10 ms = 5 s for the child to write its manifest and for a timer tick to
    // show it.
    for (int i = 0; i < 500 && d.Text(kQsAiStatusId).rfind("xxx", 0) != 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      d.FireTimer(kQsTimerId);
    }
    EXPECT_EQ(d.Text(kQsAiStatusId), std::string(100, 'x'));
    d.Click(kQsCancelId);
  });
}

TEST_F(QuickStartWorkerTest, FailedRefinementsKeepTheText) {
  struct Case {
    std::string body;
    std::string status;
  };
  // The first child ends with code 0 but leaves an empty answer, which still counts as a failure
  // and shows the manifest's status. The second leaves a text but exits with 4 and writes no
  // manifest, so the general message appears and the text is not used.
  const std::vector<Case> cases = {
      {"printf '' > \"$DIR/refined_prompt.txt\"\n"
       "printf '[Run]\\r\\nLastStatus=Empty answer.\\r\\nLastExitCode=0\\r\\n' > \"$DIR/run_manifest.cfg\"",
       "Empty answer."},
      {"printf 'text\\r\\n' > \"$DIR/refined_prompt.txt\"\nexit 4", "AI operation failed."},
  };
  for (const Case& c : cases) {
    UseChild(c.body);
    Run([&](FakeDialogHost& d) {
      ToGoalStep(d);
      d.Type(kQsGoalId, "Keep this text");
      d.Click(kQsRefineId);
      PollUntilTaken(d);
      EXPECT_EQ(d.Text(kQsGoalId), "Keep this text");
      EXPECT_EQ(d.Text(kQsAiStatusId), c.status);
      EXPECT_EQ(d.Text(kQsHintId), "AI refinement failed. Your original text was kept.");
      EXPECT_FALSE(d.IsEnabled(kQsUndoId));
      EXPECT_TRUE(d.IsEnabled(kQsRefineId));
    });
  }
}

TEST_F(QuickStartWorkerTest, RefineRefusesShortGoalsAndAMissingProvider) {
  UseChild("exit 0");
  Run([&](FakeDialogHost& d) {
    ToGoalStep(d);
    // Four characters are one short of the limit. The later "abcde" has exactly five, so it passes
    // the length check and reaches the check for a provider.
    d.Type(kQsGoalId, "abcd");
    d.Click(kQsRefineId);
    EXPECT_EQ(d.Text(kQsAiStatusId), "Enter at least 5 characters before using AI Refine.");
    // The selection is cleared after the goal step was reached, so the refusal comes from Refine
    // itself and not from the first step.
    d.SetSelectedIndex(kQsProviderListId, -1);
    d.Type(kQsGoalId, "abcde");
    d.Click(kQsRefineId);
    EXPECT_EQ(d.Text(kQsAiStatusId), "Select an AI provider on Step 1 before using AI Refine.");
    EXPECT_EQ(CurrentQuickStartWorker().Running, 0);
  });
}

TEST_F(QuickStartWorkerTest, SuggestionRunsForTheProjectAndAFailureFillsTheHint) {
  const std::string workspace = sandbox.MakeProject("proj", "Proj");
  CurrentSettings().ActiveProjectFolder = workspace;
  CurrentTaskChoice().TaskKey = "CONTINUE";
  CurrentTaskChoice().SuggestNextImprovement = 1;
  // The short sleep keeps the suggestion running while the script types and clicks Refine below.
  // Without it the child could be finished before the second start is tried.
  UseChild("sleep 0.3\nprintf '[Run]\\r\\nLastStatus=Provider failed.\\r\\nLastExitCode=4\\r\\n' > "
           "\"$DIR/run_manifest.cfg\"\nexit 4");
  Run([&](FakeDialogHost& d) {
    // ToGoalStep is not used here, because the folder box must already hold the active project and
    // is not to be typed over.
    d.Click(kQsNextId);
    EXPECT_EQ(d.Text(kQsFolderId), workspace);
    EXPECT_EQ(d.Text(kQsFolderStatusId), "Current project: " + workspace);
    EXPECT_EQ(d.Text(kQsHintId), "Select the existing project folder, then click Next.");
    d.Click(kQsNextId);
    EXPECT_EQ(CurrentQuickStart().Step, 3);
    EXPECT_EQ(d.Text(kQsAiStatusId), "AI suggestion running in background...");
    EXPECT_EQ(d.Text(kQsHintId), "Contacting AI provider...");
    // Unlike a refinement, a running suggestion leaves the goal box open for typing. A second
    // start is turned away until the first child has ended.
    EXPECT_TRUE(d.IsEnabled(kQsGoalId));
    d.Type(kQsGoalId, "typed meanwhile");
    d.Click(kQsRefineId);
    EXPECT_EQ(d.Text(kQsAiStatusId), "AI refinement is already running...");
    PollUntilTaken(d);
    // A failed suggestion puts its notice in the goal box, even over "typed meanwhile". A failed
    // refinement, by contrast, leaves the typed text alone.
    EXPECT_EQ(d.Text(kQsGoalId), "AI suggestion failed. Enter your improvement goal manually.");
    EXPECT_EQ(d.Text(kQsAiStatusId), "Provider failed.");
    EXPECT_EQ(d.Text(kQsHintId), "AI failed. Enter prompt manually or check Settings.");
    EXPECT_EQ(RunFile("args.txt"), Lines({"--run", "provider:suggest-improvement", "--project-folder", workspace,
                                          "--run-id", CurrentQuickStartWorker().RunId}));
  });
  EXPECT_EQ(CurrentSettings().RouteDefinition.str(), ProviderKeyOf(kProviderKestrune));
}

// A program started with the test providers gives its refinement child the same mode, so the child's status
// ("Contacting ...") names the test provider that answers and no real provider is asked.
TEST_F(QuickStartWorkerTest, TheChildOfAProgramWithTestProvidersRunsWithThem) {
  UseChild("printf 'A refined brief\\r\\n' > \"$DIR/refined_prompt.txt\"\n"
           "printf '[Run]\\r\\nLastExitCode=0\\r\\n' > \"$DIR/run_manifest.cfg\"");
  // Set before the dialog opens, because the flag decides the child's argv at its start. It adds
  // --use-test-providers as the last argument.
  CurrentCliRun().UseTestProviders = 1;
  Run([&](FakeDialogHost& d) {
    ToGoalStep(d);
    d.Type(kQsGoalId, "My own goal");
    d.Click(kQsRefineId);
    PollUntilTaken(d);
    EXPECT_EQ(d.Text(kQsGoalId), "A refined brief");
    const QuickStartWorker& worker = CurrentQuickStartWorker();
    EXPECT_EQ(RunFile("args.txt"), Lines({"--run", "provider:refine-prompt", "--input-file", worker.InputPath,
                                          "--run-id", worker.RunId, "--use-test-providers"}));
  });
}

TEST_F(QuickStartWorkerTest, CancelEndsTheChildAndItsGrandchild) {
  // The background sleep is the grandchild. Its pid is written before the child's own, so a filled
  // child.pid means that grandchild.pid is there as well. The wait keeps the shell alive until it
  // is ended from outside.
  UseChild("sleep 60 &\necho $! > \"$DIR/grandchild.pid\"\necho $$ > \"$DIR/child.pid\"\nwait");
  int child = 0;
  int grandchild = 0;
  Run([&](FakeDialogHost& d) {
    ToGoalStep(d);
    d.Type(kQsGoalId, "Long running goal");
    // Called directly rather than by a click, so that its return value can show that the child was
    // started.
    ASSERT_EQ(QS_DoRefine(d), 1);
    for (int i = 0; i < 500 && Trim(RunFile("child.pid")).empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    child = std::stoi(Trim(RunFile("child.pid")));
    grandchild = std::stoi(Trim(RunFile("grandchild.pid")));
    EXPECT_TRUE(Alive(child));
    EXPECT_TRUE(Alive(grandchild));
    desktop.QueueChoice(Answer::No);  // Cancel asks about the typed goal: Discard
    d.Click(kQsCancelId);
    EXPECT_FALSE(d.TimerRunning(kQsTimerId));
  });
  // The end of the grandchild may show a little later than the dialog's, so the test allows up to
  // 200 x 10 ms = 2 s. Ending just the shell would leave the sleep alive for a minute and fail
  // here.
  for (int i = 0; i < 200 && Alive(grandchild); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(Alive(child));
  EXPECT_FALSE(Alive(grandchild));
}

}  // namespace
}  // namespace velmaris
