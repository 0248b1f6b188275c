#pragma once

// Programs started inside a sandbox that is already running (a Wine session's): instead of a bwrap of their own,
// which builds a sandbox afresh for every program, they join every namespace of the sandbox's first process and
// so see exactly its files, processes and network. A process of this one, forked for the program, enters the
// namespaces, starts the program and waits for it outside the sandbox; the program gets a new session, its limits,
// no capability, no new privileges, a Landlock domain of its own (no other process of the sandbox is within its
// reach as a tracer) and the system call filter before its first instruction.

#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/confinement/program_cgroup.h"
#include "platform/confinement/sandbox.h"
#include "platform/confinement/seccomp_filter.h"

namespace velmaris {

/// An open descriptor of the user namespace that the sandbox of `init` made directly below this process's own: the
/// one that owns the sandbox's other namespaces. Unprivileged bwrap nests a second user namespace inside it (where
/// the first process runs), and only from the outer one can the others be joined. -1 when the process is gone.
int OutermostUserNamespace(int init);

/// What a program that joins a running sandbox gets.
struct SandboxJoin {
  int init = 0;                          // the sandbox's first process, as this process sees it
  std::string folder;                    // its working folder (a path inside the sandbox)
  std::vector<std::string> environment;  // NAME=value entries beside the base ones (see SandboxEnvironment)
  bool wholeEnvironment = false;         // `environment` is the whole of it, without the base ones
  const ProgramLimits* limits = nullptr; // the limits set on it; none when null
  // The control group that holds its memory and process limits (then those two are no rlimits); none when null.
  const ProgramCgroup* group = nullptr;
  // A shared memory of its own: /dev/shm a file system in memory of this many bytes (and kSharedMemoryFiles files),
  // and IPC (System V segments, semaphores and queues, POSIX message queues) in a namespace of its own, both gone
  // with the program's last process. 0: the sandbox's own.
  unsigned long long sharedMemoryBytes = 0;
  // Folders (paths inside the sandbox) the program sees read-only in its own mount namespace (only with
  // `sharedMemoryBytes`, which gives it one), with what is mounted below them as it is: a Wine session's prefix,
  // whose drive links, registry files and boot program are the session's own setup, which no program may change for
  // the programs after it (the profile and Windows temporary folders mounted below stay writable).
  std::vector<std::string> readOnly;
  // Instead of `limits`: the limits of a compile (CompileRlimits). The process that waits for it then ends with
  // the thread that started it, which waits for the compile.
  const ProgramLimits* compileLimits = nullptr;
  // The programs of the sandbox, for its system call filter: a 32-bit Wine session's are Bits32.
  SeccompPrograms programs = SeccompPrograms::Bits64;
};

/// A resource limit (setrlimit) of a started process: the resource, its soft and its hard limit.
struct ResourceLimit {
  int resource = 0;
  unsigned long long soft = 0;
  unsigned long long hard = 0;
};

/// The rlimits of a compile of generated code, which every process of the compiler inherits (the driver starts
/// the compiler proper, the assembler and the linker): each may map `compileMemoryMb` of address space and write no
/// file past `compileOutputMb` (SIGXFSZ ends the tool that tries), and a processor time a little past
/// `compileSeconds` ends what the wall-clock limit of the compile left running.
std::vector<ResourceLimit> CompileRlimits(const ProgramLimits& limits);

/// Starts `argv` (argv[0] searched on this process's PATH when it holds no "/") as `child` with `environment` as its
/// whole environment, `limits` set on it (so on every process it starts) and the descriptors `kept`, as
/// ChildProcess::Start does otherwise. It is killed when the thread that started it ends (velmaris killed
/// included), also when that happened before the start was through. The child's process is one of this one that
/// stays the program's parent and ends as the program did: when the program ends, or that thread, it ends every
/// process the program left (a bubblewrap that ended while it made its sandbox leaves the sandbox's first process
/// waiting for it for ever).
bool StartBounded(ChildProcess& child, const std::vector<std::string>& argv,
                  const std::vector<std::string>& environment, const std::vector<ResourceLimit>& limits,
                  const std::vector<int>& kept, std::string& error);

/// Starts `argv` (argv[0] searched on this process's PATH when it holds no "/") in the sandbox of `join.init` as
/// `child`, whose process is the one that waits for the program outside the sandbox: its exit code is the
/// program's (128 + the signal that ended it), and its end (a time-out ending its group) ends the program. False
/// with `error` when the sandbox is gone or the start fails here; a failure inside (a namespace that cannot be
/// joined, a program that cannot start) ends the child with code 127 and a line on its error output.
bool StartInSandbox(ChildProcess& child, const SandboxJoin& join, const std::vector<std::string>& argv,
                    std::string& error);

/// Puts a process of the sandbox that the program made another process start (a Windows service the session's
/// service manager started for it) under the program's limits: into its control group where `group` holds them,
/// else its rlimits (memory, processes, file size, processor time) set on that process.
void LimitStartedProcess(int pid, const ProgramLimits& limits, const ProgramCgroup* group);

/// Reads bwrap's information about a started sandbox from `fd` (its --info-fd) and gives its first process's id;
/// 0 when it did not come within `ms`. The id comes before the sandbox is made: wait for a sign from inside before
/// a program joins it.
int ReadSandboxInit(int fd, int ms);

/// A sandbox with the view of a compile (CompileSandboxArgv), kept for the compiles and the link of one build: made
/// once, then joined by each compiler run, instead of a sandbox made afresh for each. Its first process waits for
/// its input to close: the sandbox ends with the object, and with this process.
class CompileSandbox {
 public:
  /// Starts the sandbox of `spec` (its processes with the compile limits of `limits`, ending with the thread that
  /// made it); ok() once it stands, else error() says why.
  CompileSandbox(const CompileSandboxSpec& spec, const ProgramLimits& limits);
  ~CompileSandbox();
  CompileSandbox(const CompileSandbox&) = delete;
  CompileSandbox& operator=(const CompileSandbox&) = delete;

  bool ok() const { return init_ > 0; }
  const std::string& error() const { return error_; }
  /// Starts `argv` in the sandbox as `child` (see StartInSandbox) in its root folder, with the compile environment
  /// as its whole environment and the compile limits, in `group` when one is given (it then holds the memory of
  /// every process of the run together). Its process that waits ends with the thread that calls this.
  bool Start(ChildProcess& child, const std::vector<std::string>& argv, std::string& error,
             const ProgramCgroup* group = nullptr) const;

 private:
  ChildProcess holder_;
  int init_ = 0;
  std::vector<std::string> environment_;
  ProgramLimits limits_;
  std::string error_;
};

}  // namespace velmaris
