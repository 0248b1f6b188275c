#pragma once

// Child processes: start from an argv vector in the child's own process group with three pipes,
// drain both output pipes with poll(2), end the whole group on time-out (SIGTERM, then SIGKILL).

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velmaris {

/// Characters that make a command text need the shell; everything else is started from argv.
inline constexpr std::string_view kShellCharacters = "&|><^";

/// True when the command holds one of the shell characters.
bool NeedsShell(std::string_view command);

/// True while a process with this id exists (also when it belongs to another user). A process that has ended and
/// only waits to be reaped (a zombie whose threads have all ended) does not run: its parent, the system's first
/// process for a daemon, may take a while to reap it.
bool IsProcessRunning(int pid);

/// Asks a process that need not be a child of this one to end: SIGTERM to its process group when it leads one (a
/// run started as a group of its own ends with its helpers), else to the process alone. Never this process or its
/// group. False when the signal could not be sent.
bool AskProcessToEnd(int pid);

/// Waits for a child of this process to end (again when a signal interrupts the wait): its exit code, 128 +
/// the signal for a signal death, -1 when it cannot be waited for.
int WaitForChild(int pid);

/// Asks the kernel to send this process SIGTERM when its parent ends (killed or not), so a helper that a run
/// started never outlives that run; raises it at once when the parent ended before the request was in place.
void EndWithParent();

/// The text quoted for /bin/sh: '...' with every ' written as '\''.
std::string ShellQuote(std::string_view text);

/// Splits a command text into words as /bin/sh would without expansions: blanks separate words,
/// '...' is literal, "..." keeps blanks (a backslash escapes " \ $ ` there), a backslash outside
/// quotes escapes the next character. Sets `error` and returns false on an unterminated quote.
bool SplitCommandWords(std::string_view command, std::vector<std::string>& words, std::string& error);

/// The argv that runs a command text: {"/bin/sh", "-c", command} when it holds shell characters,
/// else its words. Returns false with `error` set when it cannot be split or is empty.
bool CommandArgv(std::string_view command, std::vector<std::string>& argv, std::string& error);

/// Watches a process that need not be a child of this one (through a pidfd, so a reused id is never mistaken
/// for it). A process already gone when the watch begins has ended; a watch of no process (an id of 0 or less, or
/// a kernel without pidfds) never ends.
class ProcessWatch {
 public:
  explicit ProcessWatch(int pid);
  ~ProcessWatch();
  ProcessWatch(const ProcessWatch&) = delete;
  ProcessWatch& operator=(const ProcessWatch&) = delete;

  /// True once the watched process has ended.
  bool Ended() const;

 private:
  int pidfd_ = -1;
  bool gone_ = false;
};

/// Seconds of wall-clock time during which at least one child started through ChildProcess ran (from its start
/// until it was reaped), over the life of this process: children that run beside each other count once, so the
/// figure never exceeds the time this process has run.
double ChildProcessSeconds();

/// How a drained child came to its end.
enum class DrainEnd {
  Exited,          // the child ended and both pipes reached end-of-file
  TimedOut,        // the time-out struck and the process group was ended
  KillRefused,     // the time-out struck but the group could not be signalled
  StdoutFailed,    // reading standard output failed
  StderrFailed,    // reading standard error failed
  WaitFailed,      // asking for the child's state failed
};

/// Where Drain passes what the child writes, as it arrives, instead of keeping it in the result: a function per
/// stream (an empty one keeps that stream in the result).
struct DrainSinks {
  std::function<void(std::string_view)> out;
  std::function<void(std::string_view)> err;
};

struct DrainResult {
  std::string out;  // empty for a stream that went to a sink
  std::string err;
  DrainEnd end = DrainEnd::Exited;
  int exitCode = 259;  // 259 while the child still runs; 128 + signal for a signal death
  int signal = 0;      // the signal that ended the child; 0 when it exited or still runs
};

/// A started child process. Owns the child's pid (reaped on destruction, after ending its group when
/// still running) and this side's ends of the three pipes.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  /// Starts argv[0] (searched on PATH when it has no "/") in `folder` (the current folder when
  /// empty) with the inherited environment and stdin, stdout and stderr on pipes. On failure
  /// returns false with `error` set ("Could not create stdout pipe.", "CreateProcess failed with
  /// error " + errno + ".") and nothing left open.
  /// `environment`, when given, is the child's whole environment ("NAME=value" entries) instead of this
  /// process's; PATH is still searched with this process's PATH.
  /// `inherited` names descriptors of this process the child keeps at the same numbers (all others close).
  bool Start(const std::vector<std::string>& argv, const std::string& folder, std::string& error,
             const std::vector<std::string>* environment = nullptr, const std::vector<int>& inherited = {});

  /// Starts a child that runs `body` (for starts posix_spawn cannot make, such as joining another process's
  /// namespaces): a copy of this process in a process group of its own, with the three pipes as its standard
  /// handles, the signals a child starts with set back to their defaults, and every other descriptor closed but
  /// `kept`. `body` runs in the copy of a process that may have other threads, so it calls only async-signal-safe
  /// functions (system calls) and never returns (a return ends the child with code 127). Errors as Start.
  bool StartForked(const std::function<void()>& body, const std::vector<int>& kept, std::string& error);

  /// Starts argv like Start but without pipes: standard input reads /dev/null, standard output and error are
  /// appended to `outputFile` (created with mode 0600 when missing). For children whose output nobody reads.
  bool StartToFile(const std::vector<std::string>& argv, const std::string& folder, const std::string& outputFile,
                   std::string& error);

  bool Running() const { return pid_ > 0 && !reaped_; }
  int Pid() const { return pid_; }
  int StdinFd() const { return in_; }
  int StdoutFd() const { return out_; }
  int StderrFd() const { return err_; }
  void CloseStdin();
  /// The next Start or StartForked gives the child `fd` as its standard input instead of the input pipe's reading
  /// end (a pseudo-terminal's terminal side, PseudoTerminal); the caller keeps `fd` open until the start returned.
  void InputFrom(int fd) { inputFrom_ = fd; }
  /// The next Start or StartForked gives the child `fd` as its standard output and error instead of the output
  /// pipes (a pseudo-terminal's terminal side, a console whose output is read there); the pipes then reach their end
  /// at once. The caller keeps `fd` open until the start returned.
  void OutputTo(int fd) { outputTo_ = fd; }
  /// Hands this side's end of the input pipe to the caller, who closes it; -1 when there is none.
  int ReleaseStdin();
  void CloseStdout();
  void CloseStderr();

  /// Non-blocking check: true once the child has ended; `exitCode` is its code or 128 + signal.
  bool TryReap(int& exitCode);

  /// Waits at most `timeoutMs` for the child to end; true with its code when it did.
  bool WaitFor(int timeoutMs, int& exitCode);

  /// Ends the child's process group: SIGTERM, up to `graceMs` for the child to end, then SIGKILL
  /// to the group, then reaps the child. False when the group could not be signalled.
  bool TerminateGroup(int graceMs);

  /// Reads both output pipes until the child has ended and both reached end-of-file, or until
  /// `timeoutMs` has passed (the group is then ended). `onTick` runs every `tickMs` while waiting.
  /// With `endAtExit` the reading ends once the child itself has ended and what it wrote is read, even when
  /// processes it left behind still hold the pipes open. With `sinks`, output goes to them as it arrives.
  DrainResult Drain(int timeoutMs, int tickMs, const std::function<void()>& onTick, bool endAtExit = false,
                    const DrainSinks& sinks = {});

 struct SpawnActions;

 private:
  void CloseAll();
  bool Reset(const std::vector<std::string>& argv, std::string& error);
  void Started(int pid);
  bool SpawnInGroup(const std::vector<std::string>& argv, const std::string& folder, SpawnActions& fa,
                    const std::vector<std::string>* environment, std::string& error);
  int pid_ = -1;
  int pidfd_ = -1;
  int in_ = -1;
  int inputFrom_ = -1;  // InputFrom: the next start's standard input instead of the pipe's
  int outputTo_ = -1;   // OutputTo: the next start's standard output and error instead of the pipes
  int out_ = -1;
  int err_ = -1;
  bool reaped_ = false;
  int code_ = 259;
  int signal_ = 0;
  void MarkReaped(int status);
};

}  // namespace velmaris
