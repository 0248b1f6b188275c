#pragma once

// The control group of one program run: the memory and process limits of `ProgramLimits` held by the kernel, so a
// program that meets one is ended (memory: the group's out-of-memory killer) or refused (processes: fork fails) and
// the group's event counters tell afterwards which limit it met. rlimits cannot tell that: an allocation past
// RLIMIT_DATA just fails and the program goes on.
//
// The group is made in cgroup v2 where its memory and pids controllers can be given to a child group: below this
// process's own group, or, since a v2 group that holds processes gives no controllers to groups below it, below the
// nearest group above it that can (the slice of a systemd scope); else below this process's own groups of the v1
// memory and pids hierarchies. Where the host gives neither (a user without a
// delegated group), ok() is false with the reason and the caller keeps the rlimits.

#include <cstddef>
#include <string>
#include <vector>

#include "platform/confinement/sandbox.h"

namespace velmaris {

/// A control group made for one program run, below this process's own (or above it in v2), holding the run's memory and process limits.
class ProgramCgroup {
 public:
  /// Makes the group (one per hierarchy) with `limits.memoryMb` and `limits.processes`; ok() is false (with why())
  /// where the host gives none, and then nothing is left behind. Also removes the empty groups that runs of
  /// velmaris processes which no longer exist left beside it.
  explicit ProgramCgroup(const ProgramLimits& limits);
  /// Ends (SIGKILL) whatever still runs in the group and removes it.
  ~ProgramCgroup();
  ProgramCgroup(const ProgramCgroup&) = delete;
  ProgramCgroup& operator=(const ProgramCgroup&) = delete;

  bool ok() const { return !procsFds_.empty(); }
  const std::string& why() const { return why_; }
  /// The group's folders: one in cgroup v2, the memory and the pids group in v1.
  const std::vector<std::string>& folders() const { return folders_; }
  /// Open descriptors (close-on-exec) of the groups' cgroup.procs files, into which a process moves itself by
  /// writing "0". For a forked child, before it execs: see JoinFromChild.
  const std::vector<int>& procsFds() const { return procsFds_; }

  /// Moves the calling process into the group of `fds` (procsFds()). Async-signal-safe (write(2) only), for the
  /// time between fork and exec. 0, or the errno of the first move that failed.
  static int JoinFromChild(const int* fds, size_t count) noexcept;

  /// Moves the process `pid` (one the program made another process start) into the group; false when it could not.
  bool Adopt(int pid) const;

  /// After the run: "The program exceeded its memory limit of N MB." when the group's out-of-memory killer ended a
  /// process in it, "The program exceeded its process limit of N processes." when a process could not start
  /// because the group held its limit; empty otherwise.
  std::string Reason() const;
  /// True when the group's out-of-memory killer ended a process in it.
  bool MetMemoryLimit() const;

 private:
  bool MakeV2(const ProgramLimits& limits, std::string& why);
  bool MakeV1(const ProgramLimits& limits, std::string& why);
  bool Open(std::string& why);
  void Remove();

  ProgramLimits limits_;
  bool v2_ = false;
  std::string memoryFolder_;
  std::string pidsFolder_;
  std::vector<std::string> folders_;
  std::vector<int> procsFds_;
  std::string why_;
};

}  // namespace velmaris
