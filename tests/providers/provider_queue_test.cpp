/*
 * Tests running a list of provider tasks through a queue, and the smoke check built on it. A task
 * is one line of file paths, an id and a number; the queue sends the prompt file's text to the
 * provider and leaves the answer, error, status and merge files beside it, while manifest and
 * error log go to the queue's own folder. The fixture scripts the provider and fixes the clock, so
 * folder names and timestamps can be compared as text. Settings and provider records are shared
 * state, changed before a run because the width is taken from them.
 */
#include "providers/provider_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/app_settings.h"
#include "foundation/internal_log.h"
#include "foundation/provider_table.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "providers/provider_dispatch.h"
#include "support/fixed_clock.h"
#include "support/stage_project.h"

namespace velmaris {
namespace {

constexpr const char* kSecret = "sk-queue-secret-123456";

/// An open project in test-provider mode whose provider answers are scripted per prompt: a prompt holding "FAIL"
/// fails with exit code 7, any other is echoed back with the secret key appended.
class ProviderQueueTest : public ::testing::Test {
 protected:
  ProviderQueueTest() {
    // The one known secret is the text the script puts into its answers and errors, so a file that
    // receives it unredacted fails the comparisons.
    SetSecretListSource([] { return std::vector<std::string>{kSecret}; });
    detail::SetScriptedProvider([this](int, std::string_view prompt, std::string_view tag, std::string& result,
                                       std::string& error) {
      tags_.emplace_back(tag);
      if (prompt.find("FAIL") != std::string_view::npos) {
        error = "request failed with " + std::string(kSecret);
        return 7;
      }
      // The raw result file keeps this line break and the normalized file drops it, which lets the
      // tests tell the two apart.
      result = "echo " + std::string(prompt) + " " + kSecret + "\r\n";
      return 0;
    });
  }
  // The script captures this, so it has to be removed before the fixture's members are destroyed.
  // An empty function brings the ordinary test provider back.
  ~ProviderQueueTest() override {
    detail::SetScriptedProvider({});
    SetSecretListSource({});
  }

  /// Writes a prompt and returns its task line (files task_<n>_*.txt in the queue's work folder).
  std::string Task(int n, const std::string& prompt) {
    const std::string base = project_.Workspace() + "/work/task_" + std::to_string(n);
    // The prompt is the one file written here; the other three paths are filled by the queue, so
    // what stands there after a run is its output.
    WriteTextFile(base + "_prompt.txt", prompt);
    return QueueTaskLine(base + "_prompt.txt", base + "_result.txt", base + "_error.txt", base + "_status.txt",
                         "t" + std::to_string(n), n);
  }
  std::string Work(const std::string& name) const { return project_.Read("work/" + name); }

  // Members are built in this order and destroyed in reverse, so the clock exists before project_
  // is created and outlives it.
  FixedClock clock_{2026, 7, 3, 14, 5, 9};
  StageProject project_;
  std::vector<std::string> tags_;
  std::string message_;
};

TEST(ProviderQueueWidths, ClampAndStageWords) {
  SettingsSandbox sandbox;
  const std::pair<int32_t, int32_t> clamps[] = {{-3, 1}, {0, 1}, {1, 1}, {3, 3}, {4, 4}, {9, 4}};
  for (const auto& [in, out] : clamps) EXPECT_EQ(ClampParallelWidth(in), out) << in;

  AppSettings& settings = CurrentSettings();
  settings.StageParallelDefinition = 2;
  settings.StageParallelStubRefinement = 3;
  settings.StageParallelForceDialog = 0;
  settings.StageParallelCompletion = 4;
  settings.StageParallelBoardReviews = 7;
  // Words match in any case and with blanks around them, and the setting is clamped as well: force
  // has 0 and gives 1, Boards has 7 and gives 4. An unknown or empty word gives 1.
  const std::pair<const char*, int32_t> words[] = {
      {"definition", 2}, {" STUBS ", 3}, {"StubRefinementProvider", 3}, {"force", 1}, {"TODOS", 4},
      {"coding", 4},     {"inspector", 4}, {"Boards", 4},               {"review", 1}, {"", 1}};
  for (const auto& [word, width] : words) EXPECT_EQ(StageParallelWidth(word), width) << word;

  // With the task limit at 0 the review limit 3 decides; a task limit of 6 is then cut to 4.
  Provider(kProviderAgnes).MaxParallelTasks = 0;
  Provider(kProviderAgnes).MaxParallelReviews = 3;
  EXPECT_EQ(ProviderParallelWidth(kProviderAgnes), 3);
  Provider(kProviderAgnes).MaxParallelTasks = 6;
  EXPECT_EQ(ProviderParallelWidth(kProviderAgnes), 4);
  Provider(kProviderCodex).MaxParallelTasks = 4;
  EXPECT_EQ(ProviderParallelWidth(kProviderCodex), 1);  // a command-line agent
  EXPECT_EQ(ProviderParallelWidth(0), 1);
  settings.ParallelEnabled = 0;
  EXPECT_EQ(ProviderParallelWidth(kProviderAgnes), 1);
  EXPECT_EQ(ParallelMergeMode(), "StableOrder");
  settings.ParallelMergeMode = "  ";
  EXPECT_EQ(ParallelMergeMode(), "StableOrder");
  EXPECT_EQ(QueueTaskLine("p", "r", "e", "s", "id", 3), "p|r|e|s|id|3");
  // Lines that are empty or hold just blanks are not tasks, so these four lines count as two.
  EXPECT_EQ(CountQueueTasks("a\r\n  \r\n\r\nb"), 2);
}

TEST_F(ProviderQueueTest, RefusesAnEmptyListAndABadIndexWithoutAFolder) {
  const std::string folder = project_.Workspace() + "/queue";
  // A refusal returns 0 and leaves its reason in message_. It comes before the queue folder is
  // created and before a provider is called.
  EXPECT_EQ(RunParallelQueue(kProviderAgnes, "BoardReviews", folder, " \r\n\r\n", 2, message_), 0);
  EXPECT_EQ(message_, "Parallel queue has no tasks.");
  EXPECT_EQ(RunParallelQueue(8, "BoardReviews", folder, Task(1, "x"), 2, message_), 0);
  EXPECT_EQ(message_, "Provider index is invalid.");
  EXPECT_FALSE(FolderExists(folder));
  EXPECT_TRUE(tags_.empty());
}

TEST_F(ProviderQueueTest, RunsEveryTaskInLineOrderAndMergesTheCompletedOnes) {
  // Eight lines, the fourth blank: seven tasks at width 3 (batches 3, 3, 1), the sixth line failing.
  const std::vector<std::string> lines = {Task(1, "one"), Task(2, "two"), Task(3, "three"), "  ",
                                          Task(5, "five"), Task(6, "FAIL six"), Task(7, "seven"), Task(8, "eight")};
  std::string list;
  for (size_t i = 0; i < lines.size(); ++i) list += (i ? "\r\n" : "") + lines[i];
  const std::string folder = project_.Workspace() + "/queue";

  // The result is the exit code of the last request, which succeeded: callers read 0 as a failed queue.
  EXPECT_EQ(RunParallelQueue(kProviderAgnes, "BoardReviews", folder, list, 3, message_), 0);
  EXPECT_EQ(message_, "Parallel queue completed with failures. Completed=6 Failed=1.");
  // The blank line is not sent, so queue_4 is missing, and the failure of task 6 does not stop
  // tasks 7 and 8.
  EXPECT_EQ(tags_, (std::vector<std::string>{"queue_1", "queue_2", "queue_3", "queue_5", "queue_6", "queue_7",
                                             "queue_8"}));

  EXPECT_EQ(project_.Read("queue/queue_tasks.tsv"), list + "\r\n");
  // The manifest has two parts: a start block with the width and the queued count, then the totals
  // added at the finish. Completed and Failed add up to Queued: 6 + 1 = 7.
  EXPECT_EQ(project_.Read("queue/queue_manifest.cfg"),
            "[Queue]\r\nStage=BoardReviews\r\nProvider=AGNES\r\nParallelWidth=3\r\nQueued=7\r\nRunning=0\r\n"
            "MergeMode=StableOrder\r\nNextSafeCommand=wait-for-queue-merge\r\nStartedAt=07-03-2026 14:05:09\r\n"
            "Completed=6\r\nFailed=1\r\nMergePending=0\r\nNextSafeCommand=merge-results-in-stable-order\r\n"
            "FinishedAt=07-03-2026 14:05:09\r\n");
  // NextSafeCommand stands in the file twice and IniRead returns the first, so a reader by key
  // gets the start value even after the finish.
  EXPECT_EQ(IniRead(folder + "/queue_manifest.cfg", "Queue", "NextSafeCommand", ""), "wait-for-queue-merge");

  // A merged task; the answer's key is redacted in every file.
  EXPECT_EQ(Work("task_1_status.txt"), "Completed");
  EXPECT_EQ(Work("task_1_result.txt"), "echo one [REDACTED_SECRET]\r\n");
  EXPECT_EQ(Work("task_1_result.txt.normalized.txt"), "echo one [REDACTED_SECRET]");
  EXPECT_EQ(Work("task_1_result.txt.deterministic_qa.txt"), "ResultPresent=1\r\nDeterministicStatus=PASSED");
  EXPECT_EQ(Work("task_1_result.txt.merge_status.txt"), "MergePending");
  EXPECT_FALSE(project_.Exists("work/task_1_error.txt"));
  // The failed task.
  EXPECT_EQ(Work("task_6_status.txt"), "Failed");
  EXPECT_EQ(Work("task_6_error.txt"), "request failed with [REDACTED_SECRET]");
  EXPECT_FALSE(project_.Exists("work/task_6_result.txt.normalized.txt"));
  // A failed task still gets its QA and merge files, so the block on merging is stated and need
  // not be inferred from a missing file.
  EXPECT_EQ(Work("task_6_result.txt.deterministic_qa.txt"), "ResultPresent=0\r\nDeterministicStatus=FAILED");
  EXPECT_EQ(Work("task_6_result.txt.merge_status.txt"), "Blocked");
  EXPECT_EQ(project_.Read("queue/queue_errors.log"),
            "07-03-2026 14:05:09 | Task 6 failed | request failed with [REDACTED_SECRET]\r\n");
  EXPECT_EQ(Work("task_8_status.txt"), "Completed");
}

TEST_F(ProviderQueueTest, AllMergedReportsTheWidthAndWithoutParallelWorkTheManifestSaysOne) {
  const std::string list = Task(1, "one") + "\r\n" + Task(2, "two");
  // The requested width 9 is clamped to 4 and reported as 4 although just two tasks are queued. A
  // return of 1 means that the whole list completed.
  EXPECT_EQ(RunParallelQueue(kProviderAgnes, "BoardReviews", project_.Workspace() + "/q1", list, 9, message_), 1);
  EXPECT_EQ(message_, "Parallel queue completed. Width=4 Tasks=2.");
  EXPECT_EQ(IniRead(project_.Workspace() + "/q1/queue_manifest.cfg", "Queue", "ParallelWidth", ""), "4");

  CurrentSettings().ParallelEnabled = 0;
  EXPECT_EQ(RunParallelQueue(kProviderAgnes, "BoardReviews", project_.Workspace() + "/q2", list, 3, message_), 1);
  EXPECT_EQ(message_, "Parallel queue completed. Width=1 Tasks=2.");
  CurrentSettings().ParallelEnabled = 1;
  EXPECT_EQ(RunParallelQueue(kProviderCodex, "BoardReviews", project_.Workspace() + "/q3", list, 3, message_), 1);
  EXPECT_EQ(IniRead(project_.Workspace() + "/q3/queue_manifest.cfg", "Queue", "ParallelWidth", ""), "1");

  // A failing last request gives its own exit code.
  EXPECT_EQ(RunParallelQueue(kProviderAgnes, "BoardReviews", project_.Workspace() + "/q4", list + "\r\n" +
                             Task(3, "FAIL"), 2, message_), 7);
  EXPECT_EQ(message_, "Parallel queue completed with failures. Completed=2 Failed=1.");
}

TEST_F(ProviderQueueTest, WithoutAFolderTheQueueGoesUnderTheProjectLogs) {
  // With an empty folder argument the queue names its own from the stage and the start time,
  // joined by "_" and passed through SafeIdentifier.
  EXPECT_EQ(RunParallelQueue(kProviderAgnes, "Board Reviews", "", Task(1, "one"), 1, message_), 1);
  EXPECT_EQ(ParallelQueueRoot(), project_.Workspace() + "/90_Logs/ParallelQueue");
  EXPECT_TRUE(FileExists(ParallelQueueRoot() + "/" + SafeIdentifier("Board Reviews_07-03-2026 14:05:09") +
                         "/queue_manifest.cfg"));
}

TEST_F(ProviderQueueTest, SmokeChecksTheEchoedMarkers) {
  Provider(kProviderAgnes).MaxParallelTasks = 3;
  std::string report;
  ASSERT_TRUE(ProviderQueueSmoke(message_, report)) << message_;
  EXPECT_EQ(message_, "Provider queue smoke passed.");
  const std::string folder = project_.AppRootFolder() + "/Tests/ParallelQueue/" +
                             SafeIdentifier("provider_queue_smoke_07-03-2026 14:05:09");
  EXPECT_EQ(report, "- ParallelWidth: 3\r\n- Queued: 4\r\n- Completed: 4\r\n- Failed: 0\r\n- MergeMode: StableOrder\r\n"
                    "- QueueFolder: " + folder + "\r\n- NextSafeCommand: inspect queue_manifest.cfg and task result files");
  // The script echoes the prompt, so the marker in its last line comes back in the answer and the
  // smoke check finds it.
  EXPECT_EQ(ReadTextFile(folder + "/task_2_prompt.txt"),
            "This is a provider queue smoke test.\r\nCopy exactly this plain diagnostic line and nothing else:\r\n"
            "VELMARIS_QUEUE_OK_2");
  EXPECT_EQ(tags_.size(), 4u);
}

TEST_F(ProviderQueueTest, ASmokeRunInTheSameSecondReadsOnlyItsOwnResults) {
  std::string report;
  ASSERT_TRUE(ProviderQueueSmoke(message_, report)) << message_;
  // The clock stands still: the second run starts in the same second, and every one of its tasks fails.
  detail::SetScriptedProvider([](int, std::string_view, std::string_view, std::string&, std::string& error) {
    error = "refused";
    return 7;
  });
  // Cleared so that the check below sees what the failed run leaves, not the first run's report.
  report.clear();
  EXPECT_FALSE(ProviderQueueSmoke(message_, report));
  EXPECT_EQ(message_, "Provider queue smoke mismatch for task 1. Expected VELMARIS_QUEUE_OK_1.");
  EXPECT_TRUE(report.empty());
  const std::string first = project_.AppRootFolder() + "/Tests/ParallelQueue/" +
                            SafeIdentifier("provider_queue_smoke_07-03-2026 14:05:09");
  EXPECT_EQ(ReadTextFile(first + "/task_1_status.txt"), "Completed");
  // A folder name already in use gets "_2". In a shared folder the second run could read the first
  // run's finished results and pass.
  EXPECT_EQ(ReadTextFile(first + "_2/task_1_status.txt"), "Failed");
}

TEST_F(ProviderQueueTest, SmokeFailsOnTheTestProvidersAnswersAndOnAMissingOrDisabledProvider) {
  // Without the script the general test answer comes back. It lacks the marker, so the run ends in
  // a mismatch although the request itself succeeded.
  detail::SetScriptedProvider({});
  std::string report;
  EXPECT_FALSE(ProviderQueueSmoke(message_, report));
  EXPECT_EQ(message_, "Provider queue smoke mismatch for task 1. Expected VELMARIS_QUEUE_OK_1.");
  EXPECT_TRUE(report.empty());

  Provider(kProviderAgnes).Enabled = 0;
  EXPECT_FALSE(ProviderQueueSmoke(message_, report));
  EXPECT_EQ(message_, "Provider queue smoke provider is disabled: AGNES.");
  // The smoke run takes its provider from the StubRefinement stage, and a key that matches no
  // provider is named in the message.
  SetStageProviderKey("StubRefinement", "NOPE");
  EXPECT_FALSE(ProviderQueueSmoke(message_, report));
  EXPECT_EQ(message_, "Provider queue smoke provider is missing: NOPE.");
}

}  // namespace
}  // namespace velmaris
