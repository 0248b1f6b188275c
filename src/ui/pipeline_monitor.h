#pragma once
// "Velmaris Pipeline": runs the rest of the open project's workflow unattended in a child of this program
// (`--until workflow:project-completed`), watches the child's run manifest every 250 ms (stage caption, progress
// line, run log, elapsed time) and offers Cancel. The dashboard is hidden while the window is open.

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/project_run_lock.h"
#include "platform/dialog_host.h"
#include "platform/process.h"

namespace velmaris {

inline constexpr int kPipeTitleId = 2301;
inline constexpr int kPipeProgressId = 2302;
inline constexpr int kPipeLogId = 2303;
inline constexpr int kPipeCancelId = 2304;
inline constexpr int kPipeStatusId = 2305;
inline constexpr int kPipeElapsedId = 2306;
inline constexpr int kPipeBackgroundId = 2307;
inline constexpr int kPipeStatusPanelId = 2308;
inline constexpr int kPipeStageId = 2309;
inline constexpr int kPipeOpenFolderId = 3350;
inline constexpr int kPipeOpenRunId = 3351;
inline constexpr int kPipeTimerId = 1;

/// The window's run, process-wide: one background run per opening.
struct PipelineRunState {
  int Running = 0;              // 1 once the child was started
  int Finished = 0;             // -1 once the run ended, failed to start or was cancelled
  std::uint32_t StartTick = 0;  // tick count (ms) when the window opened
  std::string RunId;
  std::string ManifestPath;
  std::string LastLogLine;
  ChildProcess Child;
  ProjectRunHolder Watched;  // a run found going on (another window's or program's) that this window watches
};

PipelineRunState& CurrentPipelineRun();

/// The program the window starts; empty restores this program itself (tests start a script instead).
void SetPipelineExecutable(std::string path);

DialogSpec PipelineDialogSpec();
/// Runs the window modally; the dashboard (when open) is hidden meanwhile, then shown and refreshed.
void ShowPipelineWindow();
void PipelineWindowCallback(DialogHost& dialog, const DialogMessage& message);

/// Starts the child, or watches the run already going on for the project (another window's or program's: no second
/// run is started); false (with the reason in the status message) when there is no open project or it failed.
bool StartBackgroundRun(DialogHost& dialog);
/// One tick's poll: starts the child on the first tick, then shows its progress and takes its end.
void PollBackgroundRun(DialogHost& dialog);
void UpdatePipelineElapsed(DialogHost& dialog);
/// "Elapsed: MM:SS" for whole seconds (minutes with at least two digits).
std::string PipelineElapsedText(std::uint32_t seconds);

/// A stop's reason as the window says it: advice meant for the command line becomes what to do in the windows.
std::string WindowStopAdvice(std::string_view reason);

std::string PipelineStageCaption(std::string_view item, std::string_view status, std::string_view detail);
/// "Split progress: total .. | round .. | frontier .. | processed .. | last .." from the manifest; "" for nothing.
std::string PipelineSplitProgressText(const std::string& manifest_path);
/// The trimmed text after the first `label` up to the next "|" or the end; "" when the label is missing.
std::string TextAfterLabel(std::string_view text, std::string_view label);

void AddPipelineLogLine(DialogHost* dialog, std::string_view text);
/// Lets a running child go on unwatched and forgets it.
void ClosePipelineHandles();
void ClosePipelineWindow(DialogHost* dialog);
void RestoreDashboardWindow();
void ApplyPipelineColors(DialogHost* dialog);

}  // namespace velmaris
