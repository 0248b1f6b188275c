#pragma once

// The whole process tree of one program run, ended when the run ends, also when whoever ran it dies.
//
// A program's processes are found by a mark in their environment: the program is started with the mark, and every
// process it starts inherits it, also those that leave its process group or session (Wine starts a Windows
// program's children detached). A guard process, forked when the guard is made and kept out of its owner's
// process group, waits on a pipe whose writing end only the owner holds: when the owner ends the run it ends the
// marked processes itself and lets the guard go; when the owner dies (killed, crashed), the pipe reaches
// end-of-file and the guard ends them, then runs the owner's last command when nobody holds a given lock file.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace velmaris {

/// How the entry of a run's mark begins: "VELMARIS_RUN_MARK=<owner>-<time>".
inline constexpr std::string_view kRunMarkName = "VELMARIS_RUN_MARK=";

/// Ends (SIGKILL) every process but `self` whose environment holds the exact entry `entry` (`length` bytes,
/// NAME=value), again until a pass finds none (at most about 2 s). System calls only: it may run in a forked child.
void EndProcessesWithEntry(const char* entry, size_t length, pid_t self);
/// How many processes but `self` hold the exact entry `entry` in their environment (a process whose environment
/// cannot be read does not count).
int CountProcessesWithEntry(const char* entry, size_t length, pid_t self);

/// A command for the guard to run after its owner died, unless another process holds `lockPath` (shared or
/// exclusive): for a service that the dead owner shared with others and that only the last user may end.
struct GuardLastCommand {
  std::string lockPath;
  std::vector<std::string> argv;         // argv[0] is an absolute path
  std::vector<std::string> environment;  // NAME=value entries
};

class ProcessTreeGuard {
 public:
  /// Makes a fresh mark and starts the guard; ok() is false (with `error`) when the guard could not start.
  explicit ProcessTreeGuard(GuardLastCommand lastCommand = {});
  ~ProcessTreeGuard();
  ProcessTreeGuard(const ProcessTreeGuard&) = delete;
  ProcessTreeGuard& operator=(const ProcessTreeGuard&) = delete;

  bool ok() const { return guardPid_ > 0; }
  const std::string& error() const { return error_; }
  /// The NAME=value entry to put into the environment of the run's first process.
  const std::string& MarkEntry() const { return mark_; }
  /// Ends every process that carries the mark (SIGKILL), again until none is left. The guard's end does it too,
  /// unless it was done already.
  void EndTree();

 private:
  std::string mark_;
  std::string error_;
  int guardPid_ = -1;
  int channel_ = -1;
  bool ended_ = false;
};

}  // namespace velmaris
