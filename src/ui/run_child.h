#pragma once
// Children of this program that the dialogs watch through their run folder: started from argv in the application
// root with standard input on /dev/null and their output appended to the run folder's "gui_child_output.log"
// (nobody reads a pipe of theirs), ended as a whole process group, or let run on unwatched.

#include <string>
#include <vector>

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

}  // namespace velmaris
