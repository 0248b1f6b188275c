#pragma once
// Children of this program that the dialogs watch through their run folder: started from argv in the application
// root with standard input on /dev/null and their output appended to the run folder's "gui_child_output.log"
// (nobody reads a pipe of theirs), ended as a whole process group, or let run on unwatched.

#include <string>
#include <vector>

#include "foundation/project_run_lock.h"
#include "platform/process.h"

namespace velmaris {

/// How long an ended group gets between SIGTERM and SIGKILL.
inline constexpr int kRunChildGraceMs = 1000;

/// Creates the run folder of `run_id` and starts argv there as described above; false with the reason. A program
/// started with the test providers passes --use-test-providers on, so its children ask no real provider either.
bool StartRunChild(ChildProcess& child, const std::vector<std::string>& argv, const std::string& run_id,
                   std::string& error);

/// Lets a still running child go on unwatched: it is reaped by a waiting thread when it ends and never ended by
/// this program, also not when this program exits first.
void DetachRunChild(ChildProcess child);

/// The window and button whose step child runs the command-line action `action` ("Definition", "Run AI" for
/// "definition:refine"); the window of the action's stage and the action itself for an action no button names.
struct WindowStep {
  std::string window;
  std::string button;
};
WindowStep WindowStepOf(std::string_view action);

/// Who holds the project, in one sentence: a stage window's step child by its window, button and start ("The
/// Definition window's Run AI (definition:refine, run ...) holds this project since ..."), another window's
/// action as such, a workflow run as `RunGoingOnText` says it.
std::string ProjectHolderText(const ProjectRunHolder& holder);

}  // namespace velmaris
