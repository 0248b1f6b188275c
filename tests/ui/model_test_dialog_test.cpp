/*
 * Tests the model-test window together with the separate worker process it starts. The window
 * polls the worker's progress file on a timer, and when the process ends it shows the results file
 * and records the outcome in the provider's settings. Most tests use a shell script as the worker,
 * often held back by a "go" file so that the running state can be checked at leisure; the last one
 * runs the built program against a local HTTP server. The worker and its program path are shared
 * by the whole process, so each test ends by canceling the one and resetting the other.
 */
#include "ui/model_test_dialog.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <thread>

#include "foundation/app_settings.h"
#include "foundation/provider_table.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"
#include "providers/model_tests.h"
#include "support/fake_platform_services.h"
#include "support/model_test_endpoint.h"
#include "support/settings_sandbox.h"

namespace velmaris {
namespace {

// Relative to the sandbox folder. The tests use these paths directly, and the worker scripts put
// $D in front of them.
constexpr const char* kProgressFile = "Config/ModelTests/DEEPSEEK-ModelTests-Progress.cfg";
constexpr const char* kResultsFile = "Config/ModelTests/DEEPSEEK-ModelTests.psv";

// The order of the keys and the CRLF line ends matter: the cancel test compares the real file with
// this text, not just single values.
std::string ProgressText(const std::string& status, const std::string& model, int completed, int total,
                         const std::string& detail) {
  return "[ModelTest]\r\nStatus=" + status + "\r\nCurrentModel=" + model + "\r\nCompleted=" +
         std::to_string(completed) + "\r\nTotal=" + std::to_string(total) + "\r\nDetail=" + detail + "\r\n";
}

/// True while the process exists and has not ended (a zombie waiting for its new parent counts as ended).
bool Alive(int pid) {
  if (!IsProcessRunning(pid)) return false;
  // The state letter is the first field after the command name, which stands in parentheses and
  // may itself contain spaces or ')'. Hence the search for the last ')': in "123 (sh) Z 1" it is
  // at 7, and the letter at 9 is Z, a zombie.
  const std::string stat = ReadTextFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  // Text without a state letter counts as alive. If the process vanished between the two checks,
  // the next call of IsProcessRunning settles it.
  return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'Z';
}

/// True when the process is gone within a few seconds: a killed process ends a moment after the signal is sent.
bool EndsSoon(int pid) {
  // A steady clock, so a change of the system time can neither shorten nor extend the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (Alive(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Gives each test a sandboxed settings folder, a fake desktop and a stored DeepSeek key, plus
// helpers to install a scripted worker and to drive the window's timer by hand.
class ModelTestDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ProviderSettings& deepseek = Provider(kProviderDeepSeek);
    deepseek.ApiKey = "ds-stored-key";
  }
  void TearDown() override {
    // Done here, while the sandbox folder still exists, because a running worker writes its files
    // there.
    CancelModelTestWorker();
    // The override outlives the test object, and would otherwise go on naming a program in this
    // test's sandbox.
    detail::SetModelTestWorkerProgram("");
  }

  std::string Dir() const { return sandbox.folder.path(); }

  /// A stand-in worker: records its arguments, working folder and key variable, then runs `body` (sh).
  void UseWorker(const std::string& body) {
    // Quoted for the shell, since the folder's path may contain spaces or other special
    // characters.
    const std::string dir = ShellQuote(Dir());
    // argv.txt gets one argument per line, so it can be split again. "${DEEPSEEK_API_KEY-unset}",
    // without a colon, gives "unset" only when the variable does not exist; an empty value would
    // leave key.txt empty. All three records are written before `body` runs, so even a body of
    // "exit 0" leaves them behind, and `body` can use $D and $P.
    const std::string script = "#!/bin/sh\nD=" + dir +
                               "\nprintf '%s\\n' \"$@\" > \"$D/argv.txt\"\npwd > \"$D/cwd.txt\"\n"
                               "printf '%s' \"${DEEPSEEK_API_KEY-unset}\" > \"$D/key.txt\"\n"
                               "P=\"$D/" + std::string(kProgressFile) + "\"\n" + body + "\n";
    const std::string path = sandbox.folder.Write("worker.sh", script);
    ::chmod(path.c_str(), 0755);
    detail::SetModelTestWorkerProgram(path);
  }
  /// Shell text that replaces the progress file as the worker does.
  static std::string WriteProgress(const std::string& text) {
    // The text goes to a temporary file that is then renamed, so a poll cannot read a half-written
    // file. It stands in single quotes and so must not contain one itself.
    return "printf '%s' '" + text + "' > \"$P.tmp\" && mv \"$P.tmp\" \"$P\"";
  }

  /// Fires the poll timer until `done` holds (at most a minute: the worker is a whole program, slow to start on a
  /// busy machine).
  static bool PollUntil(FakeDialogHost& dialog, const std::function<bool()>& done) {
    // The fake timer does not tick by itself, so this loop is what makes the window poll. A false
    // result means the minute ran out, and callers assert on it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      // The window stops its timer when the run ends, so the timer is fired only while it is
      // running.
      if (dialog.TimerRunning(kModelTestTimerId)) dialog.FireTimer(kModelTestTimerId);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  SettingsSandbox sandbox;
  FakePlatformServices desktop;
};

// No dialog script is queued: the call must return 0 before it opens a window. Starting a worker
// for such an index directly is refused as well, with a message.
TEST_F(ModelTestDialogTest, ProvidersWithoutAModelListShowNothing) {
  for (int index : {kProviderCodex, kProviderKimi, kProviderOpenCode, kProviderKestrune, 0, 8}) {
    EXPECT_EQ(ShowModelTestDialog(index), 0) << index;
  }
  EXPECT_TRUE(desktop.dialogs.empty());
  std::string message;
  EXPECT_EQ(StartModelTestWorker(0, message), 0);
  EXPECT_EQ(message, "Invalid provider selected for model testing.");
}

TEST_F(ModelTestDialogTest, OpensWithTheSavedResults) {
  desktop.QueueDialog([](FakeDialogHost& dialog) {
    EXPECT_EQ(dialog.Spec().title, "Agnes AI Model Test");
    EXPECT_EQ(dialog.Spec().width, 900);
    EXPECT_EQ(dialog.Spec().height, 520);
    EXPECT_EQ(dialog.Control(kModelTestResultsId)->rect, (Rect{18, 58, 856, 350}));
    EXPECT_EQ(dialog.Control(kModelTestCloseId)->rect, (Rect{724, 432, 150, 28}));
    EXPECT_EQ(dialog.Text(kModelTestStatusId), "Saved results for Agnes AI");
    EXPECT_EQ(dialog.Control(kModelTestResultsId)->items, std::vector<std::string>{"No saved model-test results yet."});
    EXPECT_TRUE(dialog.IconSet());
    dialog.Click(kModelTestCloseId);
  });
  // The window returns 1 however it is closed; the run further down ends with the close box
  // instead of the button and gets the same value.
  EXPECT_EQ(ShowModelTestDialog(kProviderAgnes), 1);
  // Opening the window is enough to create the results folder; no run has taken place yet.
  EXPECT_TRUE(FolderExists(ModelTestsFolder()));

  // The list ends at the first empty line and leaves the header out.
  sandbox.folder.Write(kResultsFile, std::string(ModelTestsHeader) + "\r\nDEEPSEEK|a|97|yes|s|65|32|32768|ok\r\n\r\n"
                                                                     "DEEPSEEK|b|10|no|s|10|0|0|x\r\n");
  desktop.QueueDialog([](FakeDialogHost& dialog) {
    EXPECT_EQ(dialog.Control(kModelTestResultsId)->items,
              std::vector<std::string>{"a: score 97, usable yes, task score 65, context score 32, max context 32768 "
                                       "chars, last tested s. ok"});
    dialog.RequestClose();
  });
  EXPECT_EQ(ShowModelTestDialog(kProviderDeepSeek), 1);
}

TEST(ModelTestRowText, ARowIsShownInWords) {
  // A row has nine fields: provider, model, score, usable, time, task score, context score,
  // largest context and detail. An empty detail also drops the ". " in front of it. Only the first
  // eight separators split the row, so "timeout | retried" stays in one piece. A row with fewer
  // fields is shown as it is.
  const struct {
    const char* row;
    const char* text;
  } cases[] = {
      {"LMSTUDIO|m|80|yes|2026-01-02 03:04:05|70|90|65536|",
       "m: score 80, usable yes, task score 70, context score 90, max context 65536 chars, last tested "
       "2026-01-02 03:04:05"},
      {"LMSTUDIO|m|0|no|t|0|0|0|timeout | retried", "m: score 0, usable no, task score 0, context score 0, max context "
                                                    "0 chars, last tested t. timeout | retried"},
      {"an old row|with fewer fields", "an old row|with fewer fields"},
  };
  for (const auto& c : cases) EXPECT_EQ(ModelTestRowText(c.row), c.text);
}

TEST_F(ModelTestDialogTest, ARunIsWatchedToItsEnd) {
  // The script reports 1/3 and waits for the "go" file, which gives the test time to check the
  // running window. It writes the results only after the "Completed" progress, so the list has to
  // be loaded when the process ends, not when that status appears. The noise on both output
  // streams must not reach the status line.
  UseWorker(WriteProgress(ProgressText("Running", "alpha-coder", 1, 3, "Testing alpha-coder...")) +
            "\nwhile [ ! -f \"$D/go\" ]; do sleep 0.02; done\n" +
            WriteProgress(ProgressText("Completed", "", 3, 3, "Model tests completed; 1 usable model(s) found.")) +
            "\nprintf 'noise on stdout' ; printf 'noise on stderr' >&2\n"
            "printf '%s\\r\\n%s\\r\\n' '" + std::string(ModelTestsHeader) +
            "' 'DEEPSEEK|alpha-coder|97|yes|s|65|32|32768|ok' > \"$D/" + kResultsFile + "\"\nexit 0");
  // Left in place before the run to show that old progress is not taken for that of the new
  // worker.
  sandbox.folder.Write(kProgressFile, "stale progress of an earlier run");
  desktop.QueueDialog([&](FakeDialogHost& dialog) {
    dialog.Click(kModelTestRunId);
    EXPECT_TRUE(ModelTestWorkerRunning());
    EXPECT_FALSE(HasEnvironmentValue("DEEPSEEK_API_KEY"));  // the key never entered this process's environment
    EXPECT_FALSE(dialog.IsEnabled(kModelTestRunId));
    EXPECT_FALSE(dialog.IsEnabled(kModelTestAutoSelectId));
    EXPECT_EQ(dialog.Text(kModelTestRunId), "Running...");
    EXPECT_EQ(dialog.Text(kModelTestCloseId), "Cancel");
    EXPECT_EQ(dialog.Text(kModelTestStatusId), "Starting model-test worker...");
    EXPECT_EQ(dialog.TimerPeriod(kModelTestTimerId), 250);

    // A failed ASSERT inside a dialog script returns from the script only; the code after the
    // dialog call still runs.
    ASSERT_TRUE(PollUntil(dialog, [&] { return dialog.Text(kModelTestStatusId).find("1/3") != std::string::npos; }));
    EXPECT_EQ(dialog.Text(kModelTestStatusId), "Status: Running | 1/3 | alpha-coder | Testing alpha-coder...");
    // The button is disabled, so the command is delivered straight to the dialog to reach the
    // handler's own check.
    dialog.Deliver(DialogMessage{DialogEvent::Command, kModelTestRunId});  // a second start is refused
    EXPECT_EQ(dialog.Text(kModelTestStatusId), "A model-test run is already in progress.");
    dialog.Deliver(DialogMessage{DialogEvent::Command, kModelTestAutoSelectId});
    EXPECT_EQ(dialog.Text(kModelTestStatusId), "Wait for model tests to finish before auto-selecting.");

    // Releases the worker from its waiting loop.
    sandbox.folder.Write("go", "");
    ASSERT_TRUE(PollUntil(dialog, [] { return !ModelTestWorkerRunning(); }));
    EXPECT_EQ(dialog.Text(kModelTestStatusId), "Completed: Model tests completed; 1 usable model(s) found.");
    EXPECT_EQ(dialog.Control(kModelTestResultsId)->items,
              std::vector<std::string>{"alpha-coder: score 97, usable yes, task score 65, context score 32, max "
                                       "context 32768 chars, last tested s. ok"});
    EXPECT_TRUE(dialog.IsEnabled(kModelTestRunId));
    EXPECT_TRUE(dialog.IsEnabled(kModelTestAutoSelectId));
    EXPECT_EQ(dialog.Text(kModelTestRunId), "Test New Models");
    EXPECT_EQ(dialog.Text(kModelTestCloseId), "Close");
    // Without a worker there is nothing left to poll, and a timer left running would keep reading
    // the finished files.
    EXPECT_FALSE(dialog.TimerRunning(kModelTestTimerId));
    dialog.Click(kModelTestCloseId);
  });
  EXPECT_EQ(ShowModelTestDialog(kProviderDeepSeek), 1);

  const std::vector<std::string> argv = SplitLines(sandbox.folder.Read("argv.txt"));
  // Also guards the indexing below, which would read past the end if the worker had received fewer
  // arguments.
  ASSERT_EQ(argv.size(), 7u);  // six arguments and the empty text after the last line break
  EXPECT_EQ(argv[0], "--run");
  EXPECT_EQ(argv[1], "provider:model-test");
  EXPECT_EQ(argv[2], "--input-text");
  EXPECT_EQ(argv[3], "DEEPSEEK");
  EXPECT_EQ(argv[4], "--run-id");
  EXPECT_TRUE(argv[5].starts_with("modeltest_DEEPSEEK_")) << argv[5];
  // SafeIdentifier leaves the run id unchanged, so the id already consists only of what that
  // function lets through.
  EXPECT_EQ(argv[5], SafeIdentifier(argv[5]));
  // The key travels in the worker's environment; none of the six arguments checked above holds it.
  EXPECT_EQ(sandbox.folder.Read("key.txt"), "ds-stored-key");
  EXPECT_EQ(TrimLine(sandbox.folder.Read("cwd.txt")), AppRoot());
  EXPECT_EQ(LastModelTestWorkerExitCode(), 0);
  const ProviderSettings& record = Provider(kProviderDeepSeek);
  EXPECT_EQ(record.LastStatus, "Model Tests Complete");
  EXPECT_EQ(record.LastMessage, "Model tests completed; 1 usable model(s) found.");
  // The outcome must be in the settings file too, not just in the record in memory.
  EXPECT_EQ(IniRead(sandbox.ConfigFile(), "Provider.DEEPSEEK", "LastStatus", ""), "Model Tests Complete");
}

// A stored key wins over the variable of this process, but only in the child. A stored key of
// nothing but spaces counts as none, so the child then inherits whatever this process has.
TEST_F(ModelTestDialogTest, TheKeyReachesOnlyTheChildAndTheEnvironmentStaysAsItWas) {
  // `guiHasValue` tells whether this process has the variable itself, and `childSees` is the text
  // the worker script writes to key.txt.
  struct Case {
    const char* name;
    bool guiHasValue;
    const char* storedKey;
    const char* childSees;
  };
  const Case cases[] = {
      {"stored key over an unset variable", false, "ds-stored-key", "ds-stored-key"},
      {"stored key over the GUI's own value", true, "ds-stored-key", "ds-stored-key"},
      {"no stored key: the child inherits", true, "  ", "gui-value"},
      {"no stored key and nothing to inherit", false, "", "unset"},
  };
  UseWorker("exit 0");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Lives for one pass of the loop, so each case starts from the surrounding environment.
    ScopedEnvironment variable = c.guiHasValue ? ScopedEnvironment("DEEPSEEK_API_KEY", "gui-value")
                                               : ScopedEnvironment::Unset("DEEPSEEK_API_KEY");
    Provider(kProviderDeepSeek).ApiKey = c.storedKey;
    std::string message;
    ASSERT_EQ(StartModelTestWorker(kProviderDeepSeek, message), 1) << message;
    // Checked right after the start, when a key set in this process just for the launch would
    // still show.
    EXPECT_EQ(HasEnvironmentValue("DEEPSEEK_API_KEY"), c.guiHasValue);
    EXPECT_EQ(EnvironmentValue("DEEPSEEK_API_KEY"), c.guiHasValue ? "gui-value" : "");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // No window is open here to poll, so the test waits for the file itself. Each case expects
    // some text, "unset" included, so an empty read can only mean that the script has not got that
    // far.
    while (sandbox.folder.Read("key.txt").empty() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Ends the run before the next case starts one, since only one worker can run at a time.
    CancelModelTestWorker();
    EXPECT_EQ(sandbox.folder.Read("key.txt"), c.childSees);
    // The first two cases expect the same key, so a file left over from the first would hide a
    // failure in the second.
    DeleteFileIfAny(sandbox.folder.File("key.txt"));
  }
  // A start that fails leaves the environment as it was too.
  const ScopedEnvironment variable("DEEPSEEK_API_KEY", "gui-value");
  Provider(kProviderDeepSeek).ApiKey = "ds-stored-key";
  // Points to a file that does not exist, so the launch itself fails: the start returns 0 with a
  // message and leaves no worker running.
  detail::SetModelTestWorkerProgram(sandbox.folder.File("no-such-program"));
  std::string message;
  EXPECT_EQ(StartModelTestWorker(kProviderDeepSeek, message), 0);
  EXPECT_FALSE(message.empty());
  EXPECT_FALSE(ModelTestWorkerRunning());
  EXPECT_EQ(EnvironmentValue("DEEPSEEK_API_KEY"), "gui-value");
}

// Covers workers that stop without reporting "Completed". The status line takes the worker's own
// detail if there is one, and otherwise a text built around the exit code.
TEST_F(ModelTestDialogTest, AWorkerThatEndsWithoutCompletingIsReportedWithItsExitCode) {
  struct Case {
    const char* name;
    std::string worker;
    std::string status;
    std::string lastStatus;
  };
  const std::string longDetail(300, 'd');
  // The two scripts that report "Failed" themselves still exit with 0, so the reported status
  // decides and not just the exit code. The long detail is cut with its prefix: "Failed: " takes 8
  // of the 240 characters, leaving 232 of the 300. A worker killed by signal 9 is reported as 128
  // + 9 = 137.
  const Case cases[] = {
      {"no progress", "exit 7", "Failed: Model-test worker exited with code 7 without writing progress.",
       "Model Tests Failed"},
      {"progress without a detail", WriteProgress(ProgressText("Running", "m", 0, 2, "")) + "\nexit 3",
       "Failed: Model tests failed before completion. Worker exit code: 3.", "Model Tests Failed"},
      {"a failure the worker explained", WriteProgress(ProgressText("Failed", "", 0, 0, "No model list available.")),
       "Failed: No model list available.", "Model Tests Failed"},
      {"a long detail is cut", WriteProgress(ProgressText("Failed", "", 0, 0, longDetail)),
       ("Failed: " + longDetail).substr(0, 240), "Model Tests Failed"},
      {"killed by a signal", "kill -9 $$", "Failed: Model-test worker exited with code 137 without writing progress.",
       "Model Tests Failed"},
  };
  // The order of the cases matters: the last one expects "without writing progress" although the
  // case before it left a progress file, so each start has to clear the old one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseWorker(c.worker);
    desktop.QueueDialog([&](FakeDialogHost& dialog) {
      dialog.Click(kModelTestRunId);
      ASSERT_TRUE(PollUntil(dialog, [] { return !ModelTestWorkerRunning(); }));
      EXPECT_EQ(dialog.Text(kModelTestStatusId), c.status);
      EXPECT_TRUE(dialog.IsEnabled(kModelTestRunId));
      dialog.Click(kModelTestCloseId);
    });
    EXPECT_EQ(ShowModelTestDialog(kProviderDeepSeek), 1);
    EXPECT_EQ(Provider(kProviderDeepSeek).LastStatus, c.lastStatus);
  }
}

TEST_F(ModelTestDialogTest, SettingsThatCannotBeSavedAreReported) {
  UseWorker(WriteProgress(ProgressText("Completed", "", 1, 1, "Model tests completed; 1 usable model(s) found.")));
  // The inner folder keeps this one from being empty, so a plain delete of the path cannot make
  // room for the file.
  ASSERT_TRUE(MakeFolderTree(sandbox.folder.File("Config/Velmaris-App.cfg/occupied")));  // a folder where the file goes
  desktop.QueueDialog([&](FakeDialogHost& dialog) {
    dialog.Click(kModelTestRunId);
    ASSERT_TRUE(PollUntil(dialog, [] { return !ModelTestWorkerRunning(); }));
    // The failed save is put in front of the worker's result and does not replace it.
    EXPECT_EQ(dialog.Text(kModelTestStatusId),
              "Could not save the settings. Completed: Model tests completed; 1 usable model(s) found.");
    dialog.Click(kModelTestCloseId);
  });
  EXPECT_EQ(ShowModelTestDialog(kProviderDeepSeek), 1);
}

TEST_F(ModelTestDialogTest, TheStatusLineFollowsTheProgressFile) {
  // This worker writes no progress of its own, so the test is the only writer of the file while
  // the window polls it.
  UseWorker("while [ ! -f \"$D/go\" ]; do sleep 0.02; done");
  struct Case {
    std::string progress;
    std::string line;
  };
  const std::string longModel(250, 'm');
  // Deleting the file gives the waiting text. A total of 0 leaves out the count, and a blank model
  // or detail leaves out its part together with the separator. In the last case "Status: Running |
  // 0/1 | " takes 24 of the 240 characters, so 216 of the 250 letters remain and the detail is cut
  // off entirely.
  const Case cases[] = {
      {"", "Status: Starting | Waiting for the worker..."},
      {ProgressText("Checking", "", 0, 0, "Loading the provider model list..."),
       "Status: Checking | Loading the provider model list..."},
      {ProgressText("Running", "  ", 2, 5, " "), "Status: Running | 2/5"},
      {ProgressText("Running", longModel, 0, 1, "x"), ("Status: Running | 0/1 | " + longModel).substr(0, 240)},
  };
  desktop.QueueDialog([&](FakeDialogHost& dialog) {
    dialog.Click(kModelTestRunId);
    for (const Case& c : cases) {
      if (c.progress.empty()) {
        DeleteFileIfAny(sandbox.folder.File(kProgressFile));
      } else {
        EXPECT_TRUE(WriteTextFileAtomic(sandbox.folder.File(kProgressFile), c.progress));
      }
      // A single tick has to be enough, because the window reads the file anew on each one.
      dialog.FireTimer(kModelTestTimerId);
      EXPECT_EQ(dialog.Text(kModelTestStatusId), c.line);
      EXPECT_LE(dialog.Text(kModelTestStatusId).size(), kModelTestStatusMax);
    }
    sandbox.folder.Write("go", "");
    // Clicked without waiting for the worker, which may still be in its loop at this point.
    dialog.Click(kModelTestCloseId);
  });
  EXPECT_EQ(ShowModelTestDialog(kProviderDeepSeek), 1);
}

// The script's final "wait" keeps the shell alive as long as its helper sleeps, so both processes
// are running when the window closes. Killing just the shell would leave the helper behind.
TEST_F(ModelTestDialogTest, ClosingDuringARunEndsTheWholeWorkerAndMarksItCanceled) {
  // The worker starts a helper of its own; both must be gone after the close.
  UseWorker("sleep 60 &\necho $! > \"$D/helper.pid\"\n" +
            WriteProgress(ProgressText("Running", "alpha-coder", 0, 2, "Testing alpha-coder...")) + "\nwait");
  for (bool closeBox : {false, true}) {
    SCOPED_TRACE(closeBox ? "close box" : "Cancel button");
    desktop.QueueDialog([&](FakeDialogHost& dialog) {
      dialog.Click(kModelTestRunId);
      ASSERT_TRUE(PollUntil(dialog, [&] { return dialog.Text(kModelTestStatusId).find("0/2") != std::string::npos; }));
      // The helper's id must be on disk before the close, or the check at the end would have no
      // process to look for.
      ASSERT_TRUE(PollUntil(dialog, [&] { return !sandbox.folder.Read("helper.pid").empty(); }));
      if (closeBox) {
        dialog.RequestClose();
      } else {
        dialog.Click(kModelTestCloseId);  // reads "Cancel" while the worker runs
      }
      EXPECT_TRUE(dialog.Ended());
      EXPECT_FALSE(dialog.TimerRunning(kModelTestTimerId));
    });
    EXPECT_EQ(ShowModelTestDialog(kProviderDeepSeek), 1);
    EXPECT_FALSE(ModelTestWorkerRunning());
    // A canceled run reports exit code 1, not the 137 seen above for a worker killed from outside.
    EXPECT_EQ(LastModelTestWorkerExitCode(), 1);
    const std::string progress = sandbox.folder.Read(kProgressFile);
    // Only the text before the "Updated=" entry is compared. If that entry is absent, find returns
    // npos and the whole file is compared.
    EXPECT_EQ(progress.substr(0, progress.find("Updated=")),
              ProgressText("Canceled", "", 0, 0, "Model tests canceled by the user."));
    const int helper = std::stoi(TrimLine(sandbox.folder.Read("helper.pid")));
    // The helper is the worker's child, not this process's, so it cannot be waited for here and
    // its state is polled instead.
    EXPECT_TRUE(EndsSoon(helper));
    // Cleans up after a failed check, so that the sleeping helper does not linger. The test for
    // more than 1 matters because kill with 0 would signal this process's own group.
    if (helper > 1 && Alive(helper)) ::kill(helper, SIGKILL);
    // Otherwise the second pass would find the first helper's id and go on before its own helper
    // had started.
    DeleteFileIfAny(sandbox.folder.File("helper.pid"));
  }
}

// The results file is replaced while the window stays open, so each click on auto-select has to
// read it anew. The three clicks meet no results, one usable model among two, and a single
// unusable model with score 0.
TEST_F(ModelTestDialogTest, AutoSelectNeedsSavedResults) {
  desktop.QueueDialog([&](FakeDialogHost& dialog) {
    dialog.Click(kModelTestAutoSelectId);
    EXPECT_EQ(dialog.Text(kModelTestStatusId), "Run Test New Models first; no saved results are available.");
    sandbox.folder.Write(kResultsFile, std::string(ModelTestsHeader) + "\r\nDEEPSEEK|b|60|no|s|60|0|0|x\r\n"
                                                                       "DEEPSEEK|a|90|yes|s|65|25|24576|ok\r\n");
    dialog.Click(kModelTestAutoSelectId);
    EXPECT_EQ(dialog.Text(kModelTestStatusId), "Auto selected a with VL usability 90%.");
    // Auto-select also refreshes the list, which showed no rows when the window opened.
    EXPECT_EQ(dialog.Control(kModelTestResultsId)->items.size(), 2u);
    sandbox.folder.Write(kResultsFile, std::string(ModelTestsHeader) + "\r\nDEEPSEEK|z|0|no|s|0|0|0|x\r\n");
    dialog.Click(kModelTestAutoSelectId);
    EXPECT_EQ(dialog.Text(kModelTestStatusId), "No tested model is available for auto selection.");
    dialog.Click(kModelTestCloseId);
  });
  EXPECT_EQ(ShowModelTestDialog(kProviderDeepSeek), 1);
  // The last click found no candidate, and it must leave the earlier choice of "a" in place.
  EXPECT_EQ(Provider(kProviderDeepSeek).ModelName, "a");
}

TEST_F(ModelTestDialogTest, TheProgramItselfTestsAgainstTheLoopbackEndpoint) {
  // The real worker: the built program copied beside the (redirected) executable folder, so that it reads and
  // writes the same Config folder as this process.
  const std::string program = sandbox.folder.File("velmaris");
  // Needs VELMARIS_BUILD_DIR to name the folder with the built program; without it the copy fails
  // and the test stops here.
  ASSERT_TRUE(CopyFileBytes(EnvironmentValue("VELMARIS_BUILD_DIR") + "/velmaris", program));
  ::chmod(program.c_str(), 0755);
  detail::SetModelTestWorkerProgram(program);
  testing_support::LoopbackHttpServer server;
  // alpha-coder gets the default probe script, while beta-chat gets one that makes it fail the
  // patch task, so just one of the two models ends up usable.
  server.SetHandler(testing_support::ModelTestEndpoint(
      {{"alpha-coder", {}}, {"beta-chat", testing_support::ModelProbeScript{true, false, true, 2}}}));
  ProviderSettings& deepseek = Provider(kProviderDeepSeek);
  deepseek.PathOrUrl = server.Url("/v1");
  deepseek.ModelName = "beta-chat";
  // The worker is a separate process and cannot see the record changed above, so the address has
  // to be in the settings file before it starts.
  ASSERT_TRUE(SaveAppConfig());
  sandbox.folder.Write("Config/DeepSeek-Models.txt", "alpha-coder\r\nbeta-chat\r\n");

  desktop.QueueDialog([&](FakeDialogHost& dialog) {
    dialog.Click(kModelTestRunId);
    ASSERT_TRUE(PollUntil(dialog, [] { return !ModelTestWorkerRunning(); }));
    EXPECT_EQ(dialog.Text(kModelTestStatusId), "Completed: Model tests completed; 1 usable model(s) found.");
    // A reference to the control's own list. It is read before the auto-select click below, which
    // may refill that list.
    const std::vector<std::string>& rows = dialog.Control(kModelTestResultsId)->items;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0].starts_with("alpha-coder: score 97, usable yes, ")) << rows[0];
    // The score is the sum of its two parts: 40 + 16 = 56 here, as 65 + 32 = 97 in the scripted
    // rows above.
    EXPECT_TRUE(rows[1].starts_with("beta-chat: score 56, usable no, task score 40, context score 16, max context "
                                    "16384 chars, last tested "))
        << rows[1];
    EXPECT_TRUE(rows[1].ends_with(". patch failed;")) << rows[1];
    dialog.Click(kModelTestAutoSelectId);
    EXPECT_EQ(dialog.Text(kModelTestStatusId), "Auto selected alpha-coder with VL usability 97%.");
    dialog.Click(kModelTestCloseId);
  });
  EXPECT_EQ(ShowModelTestDialog(kProviderDeepSeek), 1);
  EXPECT_EQ(LastModelTestWorkerExitCode(), 0);
  // Shows the stored key making the whole way, from the settings through the worker to the request
  // header.
  EXPECT_EQ(server.Requests().front().Header("Authorization"), "Bearer ds-stored-key");
  EXPECT_FALSE(HasEnvironmentValue("DEEPSEEK_API_KEY"));
}

}  // namespace
}  // namespace velmaris
