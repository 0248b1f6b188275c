/*
 * Runs a list of prompt files against one provider, with files as the only link between the steps.
 * RunParallelQueue writes the task list and a manifest, sends each task through RunQueueTask, then
 * reads the status and result files back to decide which tasks can be merged. Tasks run one after
 * another on the calling thread. The width functions turn settings into a number from 1 to 4.
 * ProviderQueueSmoke drives the whole path with four marker prompts and checks the answers.
 */
#include "providers/provider_queue.h"

#include <array>
#include <vector>

#include "foundation/app_settings.h"
#include "foundation/cli_run_records.h"
#include "foundation/internal_log.h"
#include "foundation/project_paths.h"
#include "foundation/project_state.h"
#include "foundation/provider_table.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "providers/provider_dispatch.h"

namespace velmaris {
namespace {

constexpr std::string_view kCrLf = "\r\n";

// Ties up to four spellings of a stage to one settings field through a member pointer. Unused
// places in the array are empty views, which a lookup has to skip.
struct StageWidthWords {
  std::array<std::string_view, 4> words;
  int32_t AppSettings::*width;
};

/// The stage words of StageParallelWidth and the [StageParallel] width each one reads.
constexpr std::array<StageWidthWords, 6> kStageWidthWords = {{
    {{"DEFINITION"}, &AppSettings::StageParallelDefinition},
    {{"STRUCTURE"}, &AppSettings::StageParallelStructure},
    {{"STUBS", "STUBREFINEMENT", "STUBREFINEMENTPROVIDER"}, &AppSettings::StageParallelStubRefinement},
    {{"FORCEDIALOG", "STUBSFORCE", "FORCE"}, &AppSettings::StageParallelForceDialog},
    {{"COMPLETION", "TODOS", "CODING"}, &AppSettings::StageParallelCompletion},
    {{"BOARD", "BOARDS", "BOARDREVIEWS", "INSPECTOR"}, &AppSettings::StageParallelBoardReviews},
}};

bool ProviderIsCliAgent(int index) { return IsProviderIndex(index) && Provider(index).IsCliAgent != 0; }

/// The four files a task line names.
struct QueueTask {
  int lineNumber = 0;
  std::string promptFile, resultFile, errorFile, statusFile;
};

// Blank lines are dropped but still counted, so a task keeps the number of its line: with a blank
// second line, the next task is number 3. Fields that are absent become empty strings, and those
// after the fourth, the task id and ordinal, are not read.
std::vector<QueueTask> ParseTasks(const std::vector<std::string>& lines) {
  std::vector<QueueTask> tasks;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (TrimLine(lines[i]).empty()) continue;
    const std::vector<std::string> fields = SplitFields(TrimLine(lines[i]), '|');
    auto field = [&](size_t n) { return n < fields.size() ? Trim(fields[n]) : std::string(); };
    tasks.push_back({static_cast<int>(i + 1), field(0), field(1), field(2), field(3)});
  }
  return tasks;
}

/// Every queue file passes the redacting writer, which replaces files atomically: other processes poll them.
bool WriteQueueFile(std::string_view path, std::string_view text) { return WriteRedactedResultFile(path, text); }

/// Runs one task and returns the request's exit code.
int RunQueueTask(int index, const QueueTask& task) {
  // The status is set before the prompt is read, so a status left by an earlier run cannot pass
  // for this one's while the request is under way.
  WriteQueueFile(task.statusFile, "Running");
  const std::string prompt = ReadTextFile(task.promptFile);
  const std::string tag = "queue_" + std::to_string(task.lineNumber);
  std::string answer;
  std::string error;
  // Endpoints are reached through the dispatcher as well: it is the one place here that speaks to them.
  const int code = RunProviderRequest(index, Provider(index).WorkingDir.str(), prompt, tag, answer, error);
  if (code == 0) {
    // The answer is written before the status, so a process that sees Completed finds the result
    // in place. The failure branch keeps the same order with the error file.
    WriteQueueFile(task.resultFile, answer);
    WriteQueueFile(task.statusFile, "Completed");
  } else {
    WriteQueueFile(task.errorFile, error);
    WriteQueueFile(task.statusFile, "Failed");
  }
  return code;
}

/// Claims a queue folder of its own for one run with an exclusive create: a run in the same second as an earlier
/// one (or another process's) gets the base name with "_2", "_3", ... and never reads the results left there.
/// Empty when none could be created.
std::string ClaimRunFolder(const std::string& base) {
  MakeFolderTree(ParentFolder(base));
  for (int number = 1; number <= 999; ++number) {
    const std::string candidate = number == 1 ? base : base + "_" + std::to_string(number);
    if (CreateFolderExclusive(candidate)) return candidate;
    // If the create failed and nothing has that name, the cause was not a collision, and higher
    // numbers would most likely fail the same way. The search goes on only when the name is taken:
    // with "run" and "run_2" present, the third try claims "run_3".
    if (GetPathKindNoFollow(candidate) == PathKind::Missing) return {};
  }
  return {};
}

// Judges a task by its files and not by its exit code. A request that returned 0 with a blank
// answer has the status Completed but is still not mergeable.
bool IsMergeable(const QueueTask& task) {
  return !Trim(ReadTextFile(task.resultFile)).empty() && UpperTrim(ReadTextFile(task.statusFile)) == "COMPLETED";
}

}  // namespace

// Zero and negative widths mean one task, and four is the ceiling: 0 gives 1, 3 stays 3, 9 gives
// 4.
int32_t ClampParallelWidth(int32_t n) { return n <= 0 ? 1 : (n > 4 ? 4 : n); }

bool IsParallelEnabled() { return CurrentSettings().ParallelEnabled != 0; }

std::string ParallelMergeMode() {
  const std::string mode = Trim(CurrentSettings().ParallelMergeMode.str());
  return mode.empty() ? "StableOrder" : mode;
}

// Agents get 1 whatever their record says, as does every provider while parallel work is switched
// off.
int32_t ProviderParallelWidth(int index) {
  if (!IsProviderIndex(index) || !IsParallelEnabled() || ProviderIsCliAgent(index)) return 1;
  const ProviderSettings& provider = Provider(index);
  // The reviews limit is used only when no positive tasks limit is set: tasks 0 and reviews 6 give
  // 6, clamped to 4.
  return ClampParallelWidth(provider.MaxParallelTasks > 0 ? provider.MaxParallelTasks : provider.MaxParallelReviews);
}

// Unlike ProviderParallelWidth, this does not look at the parallel switch; RunParallelQueue
// applies the switch when it works out the effective width. An unknown stage gets 1.
int32_t StageParallelWidth(std::string_view stage) {
  const std::string word = UpperTrim(stage);
  for (const StageWidthWords& entry : kStageWidthWords) {
    for (std::string_view candidate : entry.words) {
      // Without the test for an empty candidate, a blank stage name would match an unused place in
      // the first entry and get the definition width.
      if (!candidate.empty() && candidate == word) return ClampParallelWidth(CurrentSettings().*entry.width);
    }
  }
  return 1;
}

// Queue folders belong to the open project's logs; without a project they go below the application
// root.
std::string ParallelQueueRoot() {
  if (IsProjectOpen()) return JoinPath(ProjectLogsFolder(), "ParallelQueue");
  return JoinPath(AppRoot(), "Tests/ParallelQueue");
}

// Builds the line that ParseTasks splits, for example "p|r|e|s|id|3". Nothing is escaped, so a "|"
// inside a path would shift the fields after it.
std::string QueueTaskLine(std::string_view promptFile, std::string_view resultFile, std::string_view errorFile,
                          std::string_view statusFile, std::string_view taskId, int32_t ordinal) {
  std::string line;
  for (std::string_view field : {promptFile, resultFile, errorFile, statusFile, taskId}) {
    line.append(field);
    line.push_back('|');
  }
  return line + std::to_string(ordinal);
}

// Uses the same blank-line test as ParseTasks, so the Queued number in the manifest equals the
// number of tasks that are run.
int32_t CountQueueTasks(std::string_view taskList) {
  int32_t count = 0;
  for (const std::string& line : SplitLines(taskList)) {
    if (!TrimLine(line).empty()) ++count;
  }
  return count;
}

// Returns 1 when every task could be merged and 0 when the run was refused or a queue file could
// not be written. With failed tasks it returns the code kept from the dispatch loop, so callers
// need the message or the manifest for the counts.
int RunParallelQueue(int index, std::string_view stage, std::string_view queueFolder, std::string_view taskList,
                     int32_t width, std::string& message) {
  message.clear();
  const int32_t taskCount = CountQueueTasks(taskList);
  if (taskCount == 0) {
    message = "Parallel queue has no tasks.";
    return 0;
  }
  if (!IsProviderIndex(index)) {
    message = "Provider index is invalid.";
    return 0;
  }
  const bool cliAgent = ProviderIsCliAgent(index);
  // The caller's width is only a request: 9 becomes 4 for an endpoint with parallel work on, and 1
  // for an agent or with parallel work off.
  const int32_t effectiveWidth = (cliAgent || !IsParallelEnabled()) ? 1 : ClampParallelWidth(width);

  std::string folder(queueFolder);
  // A blank folder name gets a folder built from stage and time, made without an exclusive claim.
  // A caller that must not meet older files has to pass a folder of its own, as the smoke test
  // does.
  if (Trim(folder).empty()) {
    folder = JoinPath(ParallelQueueRoot(), SafeIdentifier(std::string(stage) + "_" + TimeStampText()));
  }
  MakeFolderTree(folder);
  const std::string manifestPath = JoinPath(folder, "queue_manifest.cfg");
  std::string manifest;
  for (const std::string& line :
       {std::string("[Queue]"), "Stage=" + std::string(stage), "Provider=" + ProviderKeyOf(index),
        "ParallelWidth=" + std::to_string(effectiveWidth), "Queued=" + std::to_string(taskCount),
        std::string("Running=0"), "MergeMode=" + ParallelMergeMode(),
        std::string("NextSafeCommand=wait-for-queue-merge"), "StartedAt=" + TimeStampText()}) {
    manifest += line;
    manifest += kCrLf;
  }
  // Both files must be on disk before the first prompt is sent; if either write fails, no request
  // is made.
  if (!WriteQueueFile(JoinPath(folder, "queue_tasks.tsv"), std::string(taskList) + std::string(kCrLf)) ||
      !WriteQueueFile(manifestPath, manifest)) {
    message = "Could not write the queue files in " + folder + ".";
    return 0;
  }

  const std::vector<QueueTask> tasks = ParseTasks(SplitLines(taskList));
  // The batches of the effective width follow one another and so do the tasks inside a batch, so the tasks run
  // in line order; the width is what the manifest records.
  const bool viaDispatcher = cliAgent || CurrentCliRun().UseTestProviders != 0;
  // Each dispatched task overwrites this, so after the loop it holds the code of the last task in
  // line order, whether or not an earlier one failed.
  int lastDispatchedCode = 0;
  for (const QueueTask& task : tasks) {
    const int code = RunQueueTask(index, task);
    // Only requests of agents and of test-provider mode count as dispatched; the endpoint path reports 0.
    if (viaDispatcher) lastDispatchedCode = code;
  }

  int32_t merged = 0;
  int32_t failed = 0;
  const std::string errorLog = JoinPath(folder, "queue_errors.log");
  // Sorting the outcomes starts only after all tasks have ended, and follows line order again.
  // Each task gets its check and merge-status files beside its result file, so two tasks must not
  // name the same result file.
  for (const QueueTask& task : tasks) {
    if (IsMergeable(task)) {
      ++merged;
      // The normalized text is a copy without trailing line ends; the result file itself stays as
      // the provider's answer was written.
      WriteQueueFile(task.resultFile + ".normalized.txt", StripTrailingNewlines(ReadTextFile(task.resultFile)));
      WriteQueueFile(task.resultFile + ".deterministic_qa.txt", "ResultPresent=1\r\nDeterministicStatus=PASSED");
      WriteQueueFile(task.resultFile + ".merge_status.txt", "MergePending");
    } else {
      ++failed;
      WriteQueueFile(task.resultFile + ".deterministic_qa.txt", "ResultPresent=0\r\nDeterministicStatus=FAILED");
      WriteQueueFile(task.resultFile + ".merge_status.txt", "Blocked");
      // RunQueueTask writes the error file only for a non-zero code, so a task that failed because
      // of a blank answer adds no new explanation to it.
      AppendLogLine(errorLog, "Task " + std::to_string(task.lineNumber) + " failed | " + ReadTextFile(task.errorFile));
    }
  }

  // The closing lines follow the start lines; the manifest is replaced whole, so a reader never sees half a line.
  for (const std::string& line :
       {"Completed=" + std::to_string(merged), "Failed=" + std::to_string(failed), std::string("MergePending=0"),
        std::string("NextSafeCommand=merge-results-in-stable-order"), "FinishedAt=" + TimeStampText()}) {
    manifest += line;
    manifest += kCrLf;
  }
  // A failure here returns 0 although the tasks have run; their result and status files remain in
  // the folder.
  if (!WriteQueueFile(manifestPath, manifest)) {
    message = "Could not write " + manifestPath + ".";
    return 0;
  }

  if (failed == 0) {
    message = "Parallel queue completed. Width=" + std::to_string(effectiveWidth) +
              " Tasks=" + std::to_string(taskCount) + ".";
    return 1;
  }
  message = "Parallel queue completed with failures. Completed=" + std::to_string(merged) +
            " Failed=" + std::to_string(failed) + ".";
  return lastDispatchedCode;
}

// Passes only if all four answers hold their own marker. The report is filled on success alone;
// after a failure it is empty and the message gives the reason.
bool ProviderQueueSmoke(std::string& message, std::string& report) {
  message.clear();
  report.clear();
  // The provider comes from the stub refinement stage, then from the preferred key, then falls
  // back to LM Studio. A key that is set but unknown is reported and not replaced by the next
  // choice.
  std::string key = Trim(StageProviderKey("StubRefinement"));
  if (key.empty()) key = Trim(CurrentSettings().PreferredProviderKey.str());
  if (key.empty()) key = "LMSTUDIO";
  const int index = ProviderIndexByKey(key);
  if (index == 0) {
    message = "Provider queue smoke provider is missing: " + key + ".";
    return false;
  }
  if (Provider(index).Enabled == 0) {
    message = "Provider queue smoke provider is disabled: " + key + ".";
    return false;
  }

  const std::string base = JoinPath(
      AppRoot(), "Tests/ParallelQueue/" + SafeIdentifier("provider_queue_smoke_" + TimeStampText()));
  // Claiming the folder first ensures that the answers checked below come from this run and not
  // from files of an earlier one.
  const std::string folder = ClaimRunFolder(base);
  if (folder.empty()) {
    message = "Could not write the queue files in " + base + ".";
    return false;
  }
  std::string taskList;
  std::vector<std::string> resultFiles;
  for (int i = 1; i <= 4; ++i) {
    const std::string base = JoinPath(folder, "task_" + std::to_string(i));
    const std::string marker = "VELMARIS_QUEUE_OK_" + std::to_string(i);
    WriteRedactedPromptFile(base + "_prompt.txt",
                            "This is a provider queue smoke test.\r\nCopy exactly this plain diagnostic line and "
                            "nothing else:\r\n" + marker);
    if (i > 1) taskList += kCrLf;
    taskList += QueueTaskLine(base + "_prompt.txt", base + "_result.txt", base + "_error.txt", base + "_status.txt",
                              "queue-smoke-" + std::to_string(i), i);
    resultFiles.push_back(base + "_result.txt");
  }

  const int32_t width = ProviderParallelWidth(index);
  // Only 0 ends the test here. A failed agent task can give a non-zero code, so any other value
  // still has to pass the marker check.
  if (RunParallelQueue(index, "ProviderQueueSmoke", folder, taskList, width, message) == 0) return false;

  for (int i = 1; i <= 4; ++i) {
    std::string answer = StripTrailingNewlines(ReadTextFile(resultFiles[i - 1]));
    // Line breaks, letter case and surrounding text are forgiven: "Sure: velmaris_queue_ok_2"
    // passes for task 2, while the marker of another task does not.
    answer = UpperText(Trim(ReplaceAll(ReplaceAll(answer, "\r", ""), "\n", "")));
    const std::string marker = "VELMARIS_QUEUE_OK_" + std::to_string(i);
    if (answer.find(marker) == std::string::npos) {
      message = "Provider queue smoke mismatch for task " + std::to_string(i) + ". Expected " + marker + ".";
      return false;
    }
  }
  // The counts can be fixed text because this point is reached only after all four markers were
  // found.
  const std::vector<std::string> lines = {"- ParallelWidth: " + std::to_string(ClampParallelWidth(width)),
                                          "- Queued: 4",
                                          "- Completed: 4",
                                          "- Failed: 0",
                                          "- MergeMode: " + ParallelMergeMode(),
                                          "- QueueFolder: " + folder,
                                          "- NextSafeCommand: inspect queue_manifest.cfg and task result files"};
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) report += kCrLf;
    report += lines[i];
  }
  message = "Provider queue smoke passed.";
  return true;
}

}  // namespace velmaris
