#pragma once
// What the board review of the Todos stage needs of the completion stage: the completion folder with its active
// package and status file, the scheduler preview and one implementation attempt. The completion stage itself
// is not built yet: the preview reports only whether every target is finished, and an attempt is refused.

#include <string>
#include <string_view>

namespace velmaris {

/// The open project's 35_Completion folder; empty when no project is open. Creates nothing.
std::string CompletionFolder();
/// CompletionFolder() + "/35_00_Active_Completion_Package.md".
std::string ActiveCompletionPackagePath();
/// CompletionFolder() + "/35_01_Completion_Status.txt".
std::string CompletionStatusPath();
/// A preview of the completion scheduler for the open project.
std::string SchedulerPreviewText();
/// Runs one implementation attempt of the active completion target; false with the reason in `message`.
bool RunCompletionAttempt(std::string_view guidance, std::string& message);

}  // namespace velmaris
