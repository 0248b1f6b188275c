#pragma once

// The sandbox of generated programs and of the compiler runs of generated code: bubblewrap (`bwrap`, Debian package
// bubblewrap). A generated program sees only the system's read-only folders, a private /dev, /proc and /tmp and the
// folders it is given, in namespaces of its own (or of its Wine session), with no capability, no network and an
// environment built from an allow-list; it ends with its parent. A compiler run sees what CompileSandboxArgv lists.
// Its processes are never the host's root: a velmaris run as root gives them the program user's id
// (program_user.h), as the kernel lets the host's root write its settings in /proc/sys (core_pattern, whose pipe runs
// a program as root on the host at the next crash; poweroff_cmd, panic, vm.*, ...) and every root-owned file whose
// owner may write it, without any capability. The /proc of every sandbox is read-only besides: another process's
// files there (a Wine server's oom_score_adj) take writes from any process of its user; /sys is not mounted at all.
// Where the host cannot make the sandbox the command is refused with the cause and how to allow it; a user who
// accepts the risk can allow unconfined runs (`RunUnconfined=1` in section [Sandbox] of the settings file, passed to
// this layer and to helper processes as VELMARIS_RUN_UNCONFINED=1).

#include <string>
#include <vector>

namespace velmaris {

/// The environment entry that allows unconfined runs for this process and its children.
inline constexpr const char* kUnconfinedRunsVariable = "VELMARIS_RUN_UNCONFINED";

/// A host path mounted into the sandbox at `target` (its own path when empty).
struct SandboxBind {
  std::string source;
  std::string target;
  bool writable = false;
};

/// What a confined program sees beyond the read-only system view (SandboxSystemFolders): absolute folders bound at
/// their paths, other mounts and its environment.
struct SandboxSpec {
  std::vector<std::string> writable;
  std::vector<std::string> readable;
  std::string folder;                    // the working folder inside the sandbox; empty: none is set
  std::vector<SandboxBind> binds;        // further mounts (a view of one folder at another path)
  std::vector<std::string> environment;  // NAME=value entries beside the base ones (PATH, HOME, LANG, LC_*, TZ)
  int infoFd = -1;                       // where bwrap writes the sandbox's process id and namespaces; -1: nowhere
  // The system call filter bwrap installs (an inherited descriptor of SeccompFilterFile, read once); -1: none.
  int seccompFd = -1;
  unsigned long long tmpBytes = 0;       // the size of the private /tmp; 0: the system's default
  // Folders below the writable ones that stay this process's own (GiveToProgramUser's `kept`).
  std::vector<std::string> kept;
};

/// The environment entry through which the helper processes of a run take its sandbox probe's good answer.
inline constexpr const char* kSandboxProbedVariable = "VELMARIS_SANDBOX_PROBED";

/// The read-only system view of every sandbox: the program and library folders and the few files of /etc that
/// programs (the C run-time, Wine, the compilers) read. Paths that are links on the host (/bin, /lib on a merged
/// /usr) are given by SandboxSystemArgv as links.
std::vector<std::string> SandboxSystemFolders();

/// The bwrap words that mount SandboxSystemFolders read-only (missing ones skipped) and make the host's top-level
/// links (/bin -> usr/bin, ...).
std::vector<std::string> SandboxSystemArgv();

/// The bwrap program: `VELMARIS_BWRAP` when set (a test seam), else /usr/bin/bwrap.
std::string SandboxProgram();

/// Why this host cannot make the sandbox, naming how to allow it (install bubblewrap, allow user namespaces, or
/// allow unconfined runs); empty when it can.
std::string SandboxProblem();

/// Probes the sandbox and, where the host makes it, lets the processes this one starts from now on take that answer
/// instead of probing again (for the same bwrap program, unchanged). Call it while no other thread runs.
void PassSandboxProbeToChildren();

/// True when the user allowed unconfined runs.
bool UnconfinedRunsAllowed();

/// The line every unconfined program run adds to its error output (and so to the report that shows it).
std::string UnconfinedRunNotice();

/// The log line of a run of velmaris that allows unconfined programs.
std::string UnconfinedRunsLogLine();

/// The whole environment of a confined program: PATH=/usr/bin:/bin, HOME=/tmp, TMPDIR=/tmp and this process's
/// LANG, LANGUAGE, TZ and LC_* entries, then `entries` (NAME=value), each replacing a base entry of its name.
std::vector<std::string> SandboxEnvironment(const std::vector<std::string>& entries);

/// `argv` run inside the program sandbox of `spec`: every namespace of its own (user where the host allows it and
/// this process is not root, pid with a fresh /proc, mount, ipc, uts, net, cgroup), the program user's id
/// (program_user.h; the writable folders are given to it first, the readable ones opened to it), a new session, no capabilities, no new privileges,
/// the environment cleared and rebuilt, nothing of the host but the system view, a private /dev and /tmp and the
/// folders of `spec`.
std::vector<std::string> SandboxedArgv(const SandboxSpec& spec, const std::vector<std::string>& argv);

/// The resource limits of a generated program (and the processes it starts), each with its default, replaced by
/// the settings of section [Sandbox] (passed to this layer as VELMARIS_LIMIT_MEMORY_MB, VELMARIS_LIMIT_FILE_MB,
/// VELMARIS_LIMIT_PROCESSES, VELMARIS_LIMIT_CPU_SECONDS, VELMARIS_LIMIT_WRITE_MB, VELMARIS_LIMIT_COMPILE_MEMORY_MB,
/// VELMARIS_LIMIT_COMPILE_SECONDS and VELMARIS_LIMIT_COMPILE_OUTPUT_MB; 0 or a value that is not a number keeps the
/// default).
struct ProgramLimits {
  // Memory the program writes (RLIMIT_DATA: its heap and private writable mappings). Not the address space: Wine
  // reserves gigabytes of it at start without using them and aborts under an address-space limit of 4096 MB or
  // less, while it starts a console program with under 16 MB of data.
  unsigned memoryMb = 4096;
  unsigned fileMb = 1024;      // the size of any one file it writes (RLIMIT_FSIZE), and of its private /tmp
  unsigned processes = 512;    // processes and threads of its user in its session (RLIMIT_NPROC)
  unsigned cpuSeconds = 600;   // processor time (RLIMIT_CPU)
  // What it writes in total in the folders it may write (program_writes.h). As much as one file may hold: a program
  // may write one file of the largest size, or many smaller ones, but never the disk full file by file.
  unsigned writeMb = 1024;
  // Each compile of generated code: the address space of each of its processes (RLIMIT_AS; the compiler proper of
  // a normal source stays under 300 MB), and the time it may take, wall clock.
  unsigned compileMemoryMb = 2048;
  unsigned compileSeconds = 300;
  // Each compile of generated code: the size of any one file it writes (RLIMIT_FSIZE): an object, the program, the
  // compiler's own temporary files. A normal program's stay under a few MB; a constant array of hundreds of MB would
  // otherwise be written, kept among the objects and copied at every later step.
  unsigned compileOutputMb = 256;
};
inline constexpr const char* kLimitVariables[] = {
    "VELMARIS_LIMIT_MEMORY_MB",          "VELMARIS_LIMIT_FILE_MB",       "VELMARIS_LIMIT_PROCESSES",
    "VELMARIS_LIMIT_CPU_SECONDS",        "VELMARIS_LIMIT_WRITE_MB",      "VELMARIS_LIMIT_COMPILE_MEMORY_MB",
    "VELMARIS_LIMIT_COMPILE_SECONDS",    "VELMARIS_LIMIT_COMPILE_OUTPUT_MB"};

/// The size of a program's own /dev/shm (the only file system in memory it may write: its /dev and /tmp are read-only),
/// a tenth of its memory limit and at most 64 MB. What it keeps there counts in its memory where a control group holds
/// that (the group is charged for it); it goes with the program's last process.
unsigned SharedMemoryMb(const ProgramLimits& limits);
/// How many files (and folders) a program's own /dev/shm holds at most: each takes kernel memory its size omits.
inline constexpr unsigned kSharedMemoryFiles = 4096;

/// The reason a program whose /dev/shm was full met that bound: "The program exceeded its shared memory limit of N MB
/// (/dev/shm, a tenth of MemoryLimitMB in section [Sandbox] of the settings file, at most 64 MB)." or, for its
/// files, "... its shared memory limit of N files (/dev/shm).".
std::string SharedMemoryReason(const ProgramLimits& limits, bool byFiles);

/// The limits of this process's programs (the defaults, replaced by the variables that are set).
ProgramLimits CurrentProgramLimits();

/// The reason a program that ended with `exitCode` (bwrap's: 128 plus the signal that ended it) met a limit:
/// "The program exceeded its CPU time limit of N seconds." or "... its file size limit of N MB."; empty otherwise.
std::string LimitReason(const ProgramLimits& limits, int exitCode);

/// "The program was ended by signal 9 (SIGKILL).": the text of a program that a signal ended.
std::string SignalEndText(int signal);

/// What a compiler run of generated code reaches besides the system folders (absolute folders, bound at their paths).
struct CompileSandboxSpec {
  std::vector<std::string> readable;     // the source and include folders, the tool chain, the objects to link
  std::vector<std::string> writable;     // where the objects and the program go
  std::vector<std::string> environment;  // NAME=value: the whole environment of the compiler
  int infoFd = -1;                       // where bwrap writes the sandbox's process id; -1: nowhere
};

/// `argv` (a compiler run of generated code, whose messages go back to a model) run confined: every namespace
/// unshared (the network too; as root every one but the user's), the program user's id (program_user.h; the
/// writable folders are given to it first, the readable ones opened to it), a new session, no capabilities (also when this process runs as root), the
/// environment cleared and rebuilt from `spec.environment`, and only the system folders the compiler needs, the
/// readable folders read-only and the writable ones writable, a private /tmp, /dev and /proc. Nothing else of the
/// host is there, so an `#include` of any other file is "not found".
std::vector<std::string> CompileSandboxArgv(const CompileSandboxSpec& spec, const std::vector<std::string>& argv);

}  // namespace velmaris
