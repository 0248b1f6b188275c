/*
 * Starts children whose output goes to a log in their run folder, lets them run on unwatched, and
 * words who holds a project. Starting and detaching both work on a ChildProcess: the caller keeps
 * it after a start and gives it up to a waiting thread on detach. The texts are built from a
 * holder's run id and action, with the action looked up in two small tables.
 */
#include "ui/run_child.h"

#include <memory>
#include <thread>
#include <utility>

#include "foundation/cli_run_records.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"

namespace velmaris {

bool StartRunChild(ChildProcess& child, const std::vector<std::string>& argv, const std::string& run_id,
                   std::string& error) {
  const std::string folder = RunFolderPath(run_id);
  // The folder must exist before the start, because the child's output log is opened inside it.
  if (!MakeFolderTree(folder)) {
    error = "Could not create the run folder " + folder + ".";
    return false;
  }
  std::vector<std::string> full = argv;
  if (CurrentCliRun().UseTestProviders != 0) full.emplace_back("--use-test-providers");
  return child.StartToFile(full, AppRoot(), JoinPath(folder, "gui_child_output.log"), error);
}

void DetachRunChild(ChildProcess child) {
  if (!child.Running()) return;
  // The waiting thread owns the child; at this program's exit the thread simply stops, so the child's group is
  // never signalled (the owner's destructor, which would end it, does not run then).
  auto owned = std::make_unique<ChildProcess>(std::move(child));
  std::thread([owned = std::move(owned)] {
    int code = 0;
    // Waits in slices of 60 seconds until the child has ended, however long that takes.
    while (!owned->WaitFor(60000, code)) {
    }
  }).detach();
}

WindowStep WindowStepOf(std::string_view action) {
  struct Row {
    std::string_view action, window, button;
  };
  static constexpr Row kSteps[] = {
      {"definition:refine", "Definition", "Run AI"},
      {"structure:generate", "Structure", "Run AI"},
      {"stubs:create", "Stub System", "Create First Stubs"},
      {"stubs:run-round", "Stub System", "Run Current Round"},
      {"todos:implement", "Todo / Interfaces", "Mark Active Complete"},
  };
  static constexpr Row kStageWindows[] = {
      {"definition", "Definition", ""},
      {"structure", "Structure", ""},
      {"stubs", "Stub System", ""},
      {"todos", "Todo / Interfaces", ""},
  };
  for (const Row& row : kSteps) {
    if (row.action == action) return {std::string(row.window), std::string(row.button)};
  }
  const std::string_view stage = action.substr(0, action.find(':'));
  const std::string_view verb = action.find(':') == std::string_view::npos ? std::string_view()
                                                                            : action.substr(action.find(':') + 1);
  WindowStep step{"a stage", std::string(action)};
  for (const Row& row : kStageWindows) {
    if (row.action == stage) step.window = std::string(row.window);
  }
  if (verb == "board-review") step.button = "Approve";
  if (verb == "board-review-once") step.button = "Retry Once More";
  return step;
}

std::string ProjectHolderText(const ProjectRunHolder& holder) {
  if (!holder.run_id.starts_with(kWindowStepRunPrefix)) return RunGoingOnText(holder);
  const WindowStep step = WindowStepOf(holder.action);
  std::string text = "The " + step.window + " window's " + step.button;
  // For an action no button names, the button text is already the action; this keeps it from
  // appearing twice.
  const bool named = !holder.action.empty() && holder.action != step.button;
  text += " (" + (named ? holder.action + ", " : std::string()) + "run " + holder.run_id + ")";
  text += " holds this project";
  if (!holder.started.empty()) text += " since " + holder.started;
  return text + ": it belongs to that window, which shows and stops it.";
}

}  // namespace velmaris
