/*
 * Builds the paths of the completion folder and its package and status files under the project
 * path, and names the next target by walking the registry rows in order.
 */
#include "completion/completion_services.h"

#include "foundation/project_paths.h"
#include "foundation/text_helpers.h"
#include "stubs/completion_metadata.h"
#include "stubs/stub_registry.h"

namespace velmaris {
namespace {

// An empty folder gives an empty path, not a bare file name that would resolve against the working
// directory.
std::string CompletionFile(std::string_view name) {
  const std::string folder = CompletionFolder();
  return folder.empty() ? std::string() : JoinPath(folder, name);
}

}  // namespace

std::string CompletionFolder() { return ProjectPath("35_Completion"); }
std::string ActiveCompletionPackagePath() { return CompletionFile("35_00_Active_Completion_Package.md"); }
std::string CompletionStatusPath() { return CompletionFile("35_01_Completion_Status.txt"); }

std::string SchedulerPreviewText() {
  if (AllCompletionTargetsDone()) return "All completion targets are finished.";
  // Without the scheduler the master list is the registry order: its first unfinished row is the next target.
  for (const std::string& row : ReadStubRegistryDataRows()) {
    const StubRegistryRow parsed = ParseStubRegistryRow(row);
    // The first unfinished row ends the loop: with rows done, open, open, the second is named.
    if (!IsCompletionDone(parsed.CompletionState)) return "Selected master-list target: " + Trim(parsed.StubID);
  }
  return "Completion is blocked.";
}

bool RunCompletionAttempt(std::string_view guidance, std::string& message) {
  (void)guidance;
  message = "Completion attempts are not available yet.";
  return false;
}

}  // namespace velmaris
