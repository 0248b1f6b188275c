#pragma once
// The provider queue: a batch of independent prompts for one provider, given as task lines of file paths, run one
// after another on the caller's thread in batches of the queue width, each task's state recorded in its files, and
// a merge pass that marks which results can be merged. Every file of a queue goes through the redacting writer.

#include <cstdint>
#include <string>
#include <string_view>

namespace velmaris {

/// 1 for 0 or less, n for 1 to 4, 4 above.
int32_t ClampParallelWidth(int32_t n);
bool IsParallelEnabled();
/// The trimmed Parallel.MergeMode setting, "StableOrder" when blank.
std::string ParallelMergeMode();
/// 1 for an index outside 1 to 7, with parallel work off or for a command-line agent; else the provider's task
/// width (its review width when the task width is 0 or less), clamped.
int32_t ProviderParallelWidth(int index);
/// The clamped [StageParallel] width of a stage word (DEFINITION, STUBS, BOARDREVIEWS, INSPECTOR, ...); 1 for
/// any other word.
int32_t StageParallelWidth(std::string_view stage);
/// The open project's 90_Logs/ParallelQueue, or the application root + Tests/ParallelQueue without a project.
std::string ParallelQueueRoot();
/// The six fields joined by "|": prompt, result, error and status file, task id, ordinal.
std::string QueueTaskLine(std::string_view promptFile, std::string_view resultFile, std::string_view errorFile,
                          std::string_view statusFile, std::string_view taskId, int32_t ordinal);
/// The lines of a task list that are not empty after TrimLine.
int32_t CountQueueTasks(std::string_view taskList);
/// Runs the task list against provider `index` in `queueFolder` (a new folder under ParallelQueueRoot() when
/// blank). 1 when every task was merged; otherwise 0 with the reason, or, when the queue ran with failures, the
/// exit code of its last dispatched request with the counts in `message`.
int RunParallelQueue(int index, std::string_view stage, std::string_view queueFolder, std::string_view taskList,
                     int32_t width, std::string& message);
/// Self-test of the queue with four probe prompts against the stub refinement route's provider.
bool ProviderQueueSmoke(std::string& message, std::string& report);

}  // namespace velmaris
