#pragma once

// The whole process tree of one program run, ended when the run ends, also when whoever ran it dies.
//
// A program's processes are found by a mark in their environment: the program is started with the mark, and every
// process it starts inherits it, also those that leave its process group or session (Wine starts a Windows
// program's children detached). A guard process, forked when the guard is made and kept out of its owner's
// process group, waits on a pipe whose writing end only the owner holds: when the owner ends the run it ends the
// marked processes itself and lets the guard go; when the owner dies (killed, crashed), the pipe reaches
// end-of-file and the guard ends them, then runs the owner's last command when nobody holds a given lock file.

#include <atomic>
#include <chrono>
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
/// Ends (SIGKILL) every child of the calling thread but `spared` and reaps it, again until none is left: what a
/// child subreaper (PR_SET_CHILD_SUBREAPER) adopted, as the children it started left them, and those children
/// themselves. System calls only: it may run in a forked child.
void EndAdoptedChildren(pid_t spared);
/// How many processes but `self` hold the exact entry `entry` in their environment (a process whose environment
/// cannot be read does not count).
int CountProcessesWithEntry(const char* entry, size_t length, pid_t self);

/// Processes held by descriptors (pidfds), so that a signal sent later never reaches a process that took the id of
/// one that ended meanwhile.
class HeldProcesses {
 public:
  HeldProcesses() = default;
  ~HeldProcesses() { Close(); }
  HeldProcesses(HeldProcesses&& other) noexcept;
  HeldProcesses& operator=(HeldProcesses&& other) noexcept;
  HeldProcesses(const HeldProcesses&) = delete;
  HeldProcesses& operator=(const HeldProcesses&) = delete;

  /// Sends `signal` to every held process that still lives.
  void Signal(int signal) const;
  /// Waits until every held process is stopped (or has ended), at most `longest`; false when one still runs.
  bool WaitStopped(std::chrono::milliseconds longest) const;
  size_t size() const { return fds_.size(); }
  /// The ids of the held processes that have not ended yet.
  std::vector<pid_t> Living() const;

 private:
  friend HeldProcesses HoldProcessesWithEntry(const std::string& entry, pid_t self, unsigned long long sinceTicks);
  void Close();
  std::vector<int> fds_;
  std::vector<pid_t> pids_;  // each process's id, as its descriptor was opened
};

/// Holds every process but `self` whose environment holds the exact entry `entry`, of those that started at
/// `sinceTicks` (clock ticks since boot, as /proc gives them) or later (0: of all; reading an environment is the slow
/// part of a look at every process).
HeldProcesses HoldProcessesWithEntry(const std::string& entry, pid_t self, unsigned long long sinceTicks = 0);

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
  /// Every process that carries the mark now, held (to stop them for a while: SIGSTOP, then SIGCONT). Only the
  /// processes started since the guard was made are looked into: the run's all are.
  HeldProcesses HoldTree() const;
  /// Ends every process that carries the mark (SIGKILL), again until none is left. The guard's end does it too,
  /// unless it was done already. Safe from another thread than the owner's.
  void EndTree();

 private:
  std::string mark_;
  std::string error_;
  int guardPid_ = -1;
  unsigned long long startTicks_ = 0;  // when the guard started, in clock ticks since boot
  int channel_ = -1;
  std::atomic<bool> ended_ = false;
};

}  // namespace velmaris
