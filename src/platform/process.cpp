/*
 * Starts child processes, each leading a process group of its own, collects their output and exit
 * status, and ends them together with their descendants in that group. The Start functions first
 * call Reset, which ends an earlier child, then launch the new one and record it through Started.
 * Drain polls the pipes and the pidfd until the child is done or out of time; TryReap and
 * TerminateGroup collect the status, and both finish in MarkReaped. The other functions split and
 * quote command text and watch or signal processes by pid.
 */
#include "platform/process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <string>
#include <string_view>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace velmaris {
namespace {

constexpr size_t kReadSize = 8192;
constexpr int kIdleSleepMs = 10;

/// The wall-clock time during which at least one child started through ChildProcess ran, this process's one
/// record of it: the children running now and since when, and the time of the spans that have ended.
class ChildTime {
 public:
  void Started(long long nowMs) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Overlapping children count once: one running from 0 to 100 ms and another from 50 to 150 ms
    // give a single span of 150 ms, opened by the first start and closed by the last end.
    if (running_++ == 0) since_ = nowMs;
  }
  void Ended(long long nowMs) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (running_ > 0 && --running_ == 0) endedMs_ += nowMs - since_;
  }
  long long Milliseconds(long long nowMs) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // A span still open is added up to now, so the figure grows while a child runs.
    return endedMs_ + (running_ > 0 ? nowMs - since_ : 0);
  }

 private:
  std::mutex mutex_;
  int running_ = 0;
  long long since_ = 0;
  long long endedMs_ = 0;
};

ChildTime& Children() {
  static ChildTime children;
  return children;
}

long long NowMs() {
  using namespace std::chrono;
  // The steady clock keeps deadlines and spans right when the system time is changed.
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void CloseFd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

// Folds a wait status into one number as shells do: exit code 3 stays 3, and death by SIGKILL (9)
// becomes 128 + 9 = 137. 259 stands for a status that is neither, the same value the class holds
// while a child has not been reaped.
int CodeOfStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 259;
}

/// Waits for the child to end, again when a signal interrupts the wait; false when it cannot be waited for.
bool WaitStatus(pid_t pid, int& status) {
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

/// A pidfd makes the child's end a poll(2) event; without one (old kernels) the loop falls back to
/// short idle sleeps.
int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(fd);
  }
#else
  (void)pid;
#endif
  return -1;
}

/// Both ends of a pipe, closed on scope exit unless released.
struct PipePair {
  int fd[2] = {-1, -1};
  // Close-on-exec keeps these ends out of other programs this process starts; the copies a child
  // needs are made by dup2, which clears the flag on the copy.
  bool Open() { return ::pipe2(fd, O_CLOEXEC) == 0; }
  ~PipePair() {
    CloseFd(fd[0]);
    CloseFd(fd[1]);
  }
};

/// This side's ends of a child's three pipes (the input's write end, the outputs' read ends), taken from the pairs.
void TakeOwnEnds(PipePair& in, PipePair& out, PipePair& err, int& inFd, int& outFd, int& errFd) {
  // Leaving -1 behind keeps the pair's destructor from closing the ends handed over. The child's
  // ends stay in the pairs and close with them, without which the outputs would never reach
  // end-of-file here.
  inFd = std::exchange(in.fd[1], -1);
  outFd = std::exchange(out.fd[0], -1);
  errFd = std::exchange(err.fd[0], -1);
}

}  // namespace

struct ChildProcess::SpawnActions {
  posix_spawn_file_actions_t actions;
  SpawnActions() { posix_spawn_file_actions_init(&actions); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};

namespace {
using SpawnActions = ChildProcess::SpawnActions;

struct SpawnAttr {
  posix_spawnattr_t attr;
  SpawnAttr() { posix_spawnattr_init(&attr); }
  ~SpawnAttr() { posix_spawnattr_destroy(&attr); }
};

/// Where one output stream's bytes go: the caller's sink, else the result's text.
struct StreamTarget {
  // Both members are references, so the result and the sinks must outlive the target; Drain keeps
  // all of them for its whole run.
  std::string& text;
  const std::function<void(std::string_view)>& sink;
  void Add(std::string_view bytes) const {
    if (sink) {
      sink(bytes);
    } else {
      text.append(bytes);
    }
  }
};

/// Reads once from `fd`. Returns false on a real read error; closes `fd` at end-of-file.
bool ReadOnce(int& fd, const StreamTarget& sink) {
  // One read per call lets Drain alternate between the two streams, so a child that floods one of
  // them cannot starve the other.
  char buffer[kReadSize];
  ssize_t got = ::read(fd, buffer, sizeof buffer);
  if (got > 0) {
    sink.Add(std::string_view(buffer, static_cast<size_t>(got)));
    return true;
  }
  if (got == 0) {
    CloseFd(fd);
    return true;
  }
  // Nothing was read but the pipe is still good; the caller's next poll tries again.
  if (errno == EINTR || errno == EAGAIN) return true;
  if (errno == EPIPE) {
    CloseFd(fd);
    return true;
  }
  return false;
}

/// Reads what already waits on a pipe, without waiting for more; false when a read fails.
bool ReadWaiting(int& fd, const StreamTarget& sink) {
  // ReadOnce sets fd to -1 at end-of-file, which ends this loop as well.
  while (fd >= 0) {
    pollfd waiting{fd, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return false;
    if (ready == 0 || waiting.revents == 0) return true;
    if (!ReadOnce(fd, sink)) return false;
  }
  return true;
}

}  // namespace

bool NeedsShell(std::string_view command) {
  return command.find_first_of(kShellCharacters) != std::string_view::npos;
}

void EndWithParent() {
  // The parent may end before the prctl takes effect, and then no death signal would come. A
  // parent id that has changed since the first call shows this, and the process signals itself
  // instead.
  const pid_t parent = ::getppid();
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != parent) ::raise(SIGTERM);
}

namespace {

/// True when the process has ended and waits to be reaped: state Z or X in /proc/<pid>/stat with at most one
/// thread counted (a leader whose other threads still run shows Z as well).
bool HasEnded(int pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[1024];
  const ssize_t got = ::read(fd, buffer, sizeof buffer - 1);
  ::close(fd);
  if (got <= 0) return false;
  const std::string_view stat(buffer, static_cast<size_t>(got));
  // The name in parentheses may hold spaces and parentheses itself, so fields are counted from the
  // last one: in "7 (a) b) S 1" the state is S.
  const size_t nameEnd = stat.rfind(')');
  if (nameEnd == std::string_view::npos || nameEnd + 2 >= stat.size()) return false;
  const char state = stat[nameEnd + 2];
  if (state != 'Z' && state != 'X') return false;
  // After the state: ppid pgrp session tty_nr tpgid flags minflt cminflt majflt cmajflt utime stime cutime cstime
  // priority nice num_threads.
  size_t at = nameEnd + 3;
  // Each round steps past one space: the first lands on ppid, the seventeenth on num_threads.
  for (int field = 0; field < 17 && at != std::string_view::npos; ++field) {
    at = stat.find(' ', at);
    if (at != std::string_view::npos) ++at;
  }
  if (at == std::string_view::npos) return true;
  long threads = 0;
  for (; at < stat.size() && stat[at] >= '0' && stat[at] <= '9'; ++at) threads = threads * 10 + (stat[at] - '0');
  return threads <= 1;
}

}  // namespace

bool IsProcessRunning(int pid) {
  // Signal 0 only tests for existence. EPERM means the process is there but belongs to someone
  // else, so it still counts as running.
  if (pid <= 0 || (::kill(pid, 0) != 0 && errno != EPERM)) return false;
  return !HasEnded(pid);
}

bool AskProcessToEnd(int pid) {
  // Negated, pid 1 would become -1, which addresses every process this one may signal. This
  // process itself is refused too.
  if (pid <= 1 || pid == ::getpid()) return false;
  // A group leader is asked together with its whole group, unless that is the group this process
  // is in, where the signal would come back here.
  if (::getpgid(pid) == pid && pid != ::getpgrp()) return ::kill(-pid, SIGTERM) == 0;
  return ::kill(pid, SIGTERM) == 0;
}

int WaitForChild(int pid) {
  int status = 0;
  return WaitStatus(pid, status) ? CodeOfStatus(status) : -1;
}

// Wraps the text in single quotes, inside which the shell takes everything literally. A single
// quote closes the quoting, is added escaped and opens it again: it's becomes 'it'\''s'. Empty
// text becomes '', which is still one argument.
std::string ShellQuote(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += '\'';
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

// Splits by the quoting rules of the shell but expands nothing: a "b c" 'd'e gives the three words
// a, b c and de. On failure, words holds those finished before the open quote.
bool SplitCommandWords(std::string_view command, std::vector<std::string>& words, std::string& error) {
  words.clear();
  std::string word;
  // Kept apart from word being empty, so that a quoted empty string still yields an argument.
  bool inWord = false;
  size_t i = 0;
  const size_t n = command.size();
  while (i < n) {
    char c = command[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (inWord) {
        words.push_back(std::move(word));
        word.clear();
        inWord = false;
      }
      ++i;
    } else if (c == '\'') {
      size_t close = command.find('\'', i + 1);
      if (close == std::string_view::npos) {
        error = "Unterminated quote in command.";
        return false;
      }
      word.append(command.substr(i + 1, close - i - 1));
      inWord = true;
      i = close + 1;
    } else if (c == '"') {
      ++i;
      bool closed = false;
      while (i < n) {
        char d = command[i];
        if (d == '"') {
          closed = true;
          ++i;
          break;
        }
        // Inside double quotes a backslash is dropped only before these four characters; "a\nb"
        // keeps its backslash and the n.
        if (d == '\\' && i + 1 < n &&
            (command[i + 1] == '"' || command[i + 1] == '\\' || command[i + 1] == '$' || command[i + 1] == '`')) {
          word += command[i + 1];
          i += 2;
          continue;
        }
        word += d;
        ++i;
      }
      if (!closed) {
        error = "Unterminated quote in command.";
        return false;
      }
      // Quotes do not end a word, so text that touches them joins it.
      inWord = true;
    } else if (c == '\\' && i + 1 < n) {
      word += command[i + 1];
      inWord = true;
      i += 2;
    } else {
      // A backslash that is the very last character also lands here and is kept as it is.
      word += c;
      inWord = true;
      ++i;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return true;
}

bool CommandArgv(std::string_view command, std::vector<std::string>& argv, std::string& error) {
  argv.clear();
  if (NeedsShell(command)) {
    // The shell gets the command whole and unsplit, as the one argument after -c.
    argv = {"/bin/sh", "-c", std::string(command)};
    return true;
  }
  if (!SplitCommandWords(command, argv, error)) return false;
  if (argv.empty()) {
    error = "Command text is empty.";
    return false;
  }
  return true;
}

ProcessWatch::ProcessWatch(int pid) {
  if (pid <= 0) return;
  pidfd_ = OpenPidFd(pid);
  // ESRCH means the process was already gone, which Ended then reports. After other failures
  // nothing is known, and Ended stays false.
  gone_ = pidfd_ < 0 && errno == ESRCH;
}

ProcessWatch::~ProcessWatch() { CloseFd(pidfd_); }

bool ProcessWatch::Ended() const {
  if (pidfd_ < 0) return gone_;
  pollfd ended{pidfd_, POLLIN, 0};
  // A pidfd becomes readable when its process ends, even before it is reaped, and the zero timeout
  // keeps this from blocking.
  return ::poll(&ended, 1, 0) > 0 && (ended.revents & POLLIN) != 0;
}

double ChildProcessSeconds() { return static_cast<double>(Children().Milliseconds(NowMs())) / 1000.0; }

ChildProcess::~ChildProcess() {
  // With no grace, SIGKILL follows SIGTERM at once, so the destructor does not wait for the child
  // to finish on its own.
  if (Running()) TerminateGroup(0);
  CloseAll();
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept { *this = std::move(other); }

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    if (Running()) TerminateGroup(0);
    CloseAll();
    pid_ = other.pid_;
    pidfd_ = other.pidfd_;
    in_ = other.in_;
    out_ = other.out_;
    err_ = other.err_;
    reaped_ = other.reaped_;
    code_ = other.code_;
    signal_ = other.signal_;
    // The source must give up its pid and descriptors, or its destructor would end the child and
    // close the descriptors that now belong here.
    other.pid_ = other.pidfd_ = other.in_ = other.out_ = other.err_ = -1;
    other.reaped_ = false;
    other.code_ = 259;
  }
  return *this;
}

void ChildProcess::CloseAll() {
  CloseFd(in_);
  CloseFd(out_);
  CloseFd(err_);
  CloseFd(pidfd_);
}

void ChildProcess::CloseStdin() { CloseFd(in_); }
void ChildProcess::CloseStdout() { CloseFd(out_); }
void ChildProcess::CloseStderr() { CloseFd(err_); }

bool ChildProcess::Start(const std::vector<std::string>& argv, const std::string& folder, std::string& error,
                         const std::vector<std::string>* environment, const std::vector<int>& inherited) {
  if (!Reset(argv, error)) return false;
  PipePair out, err, in;
  if (!out.Open()) {
    error = "Could not create stdout pipe.";
    return false;
  }
  if (!err.Open()) {
    error = "Could not create stderr pipe.";
    return false;
  }
  if (!in.Open()) {
    error = "Could not create stdin pipe.";
    return false;
  }

  SpawnActions fa;
  // Both redirections serve one start only: they are taken and reset here, so the next start uses
  // pipes again.
  const int input = std::exchange(inputFrom_, -1);
  const int output = std::exchange(outputTo_, -1);
  posix_spawn_file_actions_adddup2(&fa.actions, input >= 0 ? input : in.fd[0], STDIN_FILENO);
  // A redirected output takes stdout and stderr together. The pipes' write ends then have no
  // holder once the pairs close, so Drain meets end-of-file on both at once.
  posix_spawn_file_actions_adddup2(&fa.actions, output >= 0 ? output : out.fd[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&fa.actions, output >= 0 ? output : err.fd[1], STDERR_FILENO);
  // A descriptor duplicated onto itself loses its close-on-exec flag in the child only.
  for (const int fd : inherited) posix_spawn_file_actions_adddup2(&fa.actions, fd, fd);
  if (!SpawnInGroup(argv, folder, fa, environment, error)) return false;
  TakeOwnEnds(in, out, err, in_, out_, err_);
  return true;  // the child's ends close with the PipePairs
}

namespace {

/// The signals a child starts with at their default action (the parent may ignore or catch them).
constexpr int kDefaultSignals[] = {SIGPIPE, SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGCHLD};

/// Closes every descriptor from 3 up but those of `kept` (sorted). Async-signal-safe.
void CloseAllBut(const std::vector<int>& kept) {
  // Walks the gaps between kept descriptors: for 5 and 7 it closes 3 to 4, then 6, then everything
  // from 8 up. Numbers below from, such as 0 to 2 or a repeat, are skipped.
  unsigned from = 3;
  for (const int fd : kept) {
    if (fd < static_cast<int>(from)) continue;
    if (static_cast<unsigned>(fd) > from) ::syscall(SYS_close_range, from, static_cast<unsigned>(fd) - 1, 0);
    from = static_cast<unsigned>(fd) + 1;
  }
  ::syscall(SYS_close_range, from, ~0U, 0);
}

}  // namespace

// Runs body in a forked copy of this process instead of a new program; a body that returns ends
// the copy with code 127. Only the calling thread exists in the copy, so a lock held by another
// thread at the fork stays locked there, and body must not need one.
bool ChildProcess::StartForked(const std::function<void()>& body, const std::vector<int>& kept, std::string& error) {
  if (!Reset({"(forked)"}, error)) return false;
  PipePair out, err, in;
  if (!out.Open() || !err.Open() || !in.Open()) {
    error = "Could not create the pipes of a child process.";
    return false;
  }
  std::vector<int> keep = kept;
  // CloseAllBut needs ascending order to find the gaps.
  std::sort(keep.begin(), keep.end());
  const int input = std::exchange(inputFrom_, -1);
  const int output = std::exchange(outputTo_, -1);
  // No signal handler of this process may run in the copy before the copy has set them back.
  sigset_t all, old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (const int sig : kDefaultSignals) ::sigaction(sig, &defaults, nullptr);
    ::dup2(input >= 0 ? input : in.fd[0], STDIN_FILENO);
    ::dup2(output >= 0 ? output : out.fd[1], STDOUT_FILENO);
    ::dup2(output >= 0 ? output : err.fd[1], STDERR_FILENO);
    // Comes after the dup2 calls, because it closes the very pipe ends they copy from.
    CloseAllBut(keep);
    // The copy inherited the mask that blocks everything; without an empty one, SIGTERM would
    // never reach it.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    body();
    ::_exit(127);
  }
  // Saved at once, since the next call may change errno.
  const int forkError = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (pid < 0) {
    error = "CreateProcess failed with error " + std::to_string(forkError) + ".";
    return false;
  }
  Started(pid);
  TakeOwnEnds(in, out, err, in_, out_, err_);
  return true;
}

// Starts a child with no pipes to this process: input comes from /dev/null, and both outputs are
// appended to the file. Drain then has no streams to read and waits for the exit alone.
bool ChildProcess::StartToFile(const std::vector<std::string>& argv, const std::string& folder,
                               const std::string& outputFile, std::string& error) {
  if (!Reset(argv, error)) return false;
  SpawnActions fa;
  posix_spawn_file_actions_addopen(&fa.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa.actions, STDOUT_FILENO, outputFile.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0600);
  // File actions run in the order they were added, so stdout is already the file when stderr is
  // copied from it.
  posix_spawn_file_actions_adddup2(&fa.actions, STDOUT_FILENO, STDERR_FILENO);
  return SpawnInGroup(argv, folder, fa, nullptr, error);
}

bool ChildProcess::Reset(const std::vector<std::string>& argv, std::string& error) {
  error.clear();
  // An object holds one child at a time; a child still running from an earlier start is ended
  // before its pid is forgotten.
  if (Running()) TerminateGroup(0);
  CloseAll();
  pid_ = -1;
  reaped_ = false;
  code_ = 259;
  signal_ = 0;
  if (argv.empty()) {
    error = "Command text is empty.";
    return false;
  }
  return true;
}

bool ChildProcess::SpawnInGroup(const std::vector<std::string>& argv, const std::string& folder,
                                SpawnActions& fa, const std::vector<std::string>* environment, std::string& error) {
  // Added after the caller's actions, so a relative output file is opened from this process's
  // folder, before the child changes to its own.
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&fa.actions, folder.c_str());

  SpawnAttr sa;
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (const int sig : kDefaultSignals) sigaddset(&defaults, sig);
  posix_spawnattr_setflags(&sa.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // Group 0 gives the child a new group whose id is its own pid, which is what lets TerminateGroup
  // address all of it as -pid_.
  posix_spawnattr_setpgroup(&sa.attr, 0);
  posix_spawnattr_setsigmask(&sa.attr, &none);
  posix_spawnattr_setsigdefault(&sa.attr, &defaults);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // posix_spawnp takes pointers to non-const text but does not change it; the strings of argv must
  // stay alive until it returns.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  std::vector<char*> envp;
  if (environment != nullptr) {
    envp.reserve(environment->size() + 1);
    for (const std::string& entry : *environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
  }
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &fa.actions, &sa.attr, args.data(),
                        environment != nullptr ? envp.data() : environ);
  if (rc != 0) {
    error = "CreateProcess failed with error " + std::to_string(rc) + ".";
    return false;
  }
  Started(pid);
  return true;
}

void ChildProcess::Started(int pid) {
  pid_ = pid;
  pidfd_ = OpenPidFd(pid);
  // Pairs with Ended in MarkReaped; each start must be matched by one reaping, or the running
  // count never returns to zero.
  Children().Started(NowMs());
}

void ChildProcess::MarkReaped(int status) {
  reaped_ = true;
  code_ = CodeOfStatus(status);
  signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  // An ended process keeps its pidfd readable, so it is closed once it has nothing more to tell.
  CloseFd(pidfd_);
  Children().Ended(NowMs());
}

// Passes ownership of the write end to the caller, who must close it for the child to see the end
// of its input.
int ChildProcess::ReleaseStdin() {
  const int fd = in_;
  in_ = -1;
  return fd;
}

bool ChildProcess::TryReap(int& exitCode) {
  if (pid_ <= 0) return false;
  // A pid can be waited for only once, so later calls answer from the stored code.
  if (reaped_) {
    exitCode = code_;
    return true;
  }
  int status = 0;
  pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    MarkReaped(status);
    exitCode = code_;
    return true;
  }
  return false;
}

bool ChildProcess::WaitFor(int timeoutMs, int& exitCode) {
  const long long deadline = NowMs() + (timeoutMs < 0 ? 0 : timeoutMs);
  while (true) {
    if (TryReap(exitCode)) return true;
    long long left = deadline - NowMs();
    if (left <= 0) return false;
    // The pidfd wakes the wait as soon as the child ends. What poll returns does not matter, as
    // the next round tries to reap and checks the deadline again.
    if (pidfd_ >= 0) {
      pollfd p{pidfd_, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(left));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(left < 5 ? left : 5));
    }
  }
}

// Asks the whole group to end with SIGTERM, allows the leader up to graceMs, then sends SIGKILL to
// whatever is left. The grace ends early with the leader, so descendants that outlive it are
// killed at once. After the leader has been reaped, no grace is given. False means SIGTERM was
// refused for a reason other than the group being gone.
bool ChildProcess::TerminateGroup(int graceMs) {
  if (pid_ <= 0) return true;
  // The group outlives its leader while grandchildren remain, and its id is not reused meanwhile.
  if (::kill(-pid_, SIGTERM) != 0 && errno != ESRCH) return false;
  if (!reaped_) {
    const long long deadline = NowMs() + (graceMs < 0 ? 0 : graceMs);
    while (NowMs() < deadline) {
      siginfo_t info{};
      // WNOWAIT keeps the leader a zombie, so the group id stays ours until the SIGKILL below.
      if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  ::kill(-pid_, SIGKILL);
  if (!reaped_) {
    int status = 0;
    // Reaping comes only after the SIGKILL, because it frees the pid that names the group.
    WaitStatus(pid_, status);
    MarkReaped(status);
  }
  return true;
}

// Each round polls the open pipes and the pidfd, reads at most one buffer per stream, tries to
// reap the child, runs a due tick and checks the timeout. Without endAtExit it goes on after the
// child's end until both pipes close, which a descendant holding them can delay. With it, the
// bytes already waiting are read and the pipes are closed here.
DrainResult ChildProcess::Drain(int timeoutMs, int tickMs, const std::function<void()>& onTick, bool endAtExit,
                                const DrainSinks& sinks) {
  DrainResult result;
  const StreamTarget outTarget{result.out, sinks.out};
  const StreamTarget errTarget{result.err, sinks.err};
  const long long start = NowMs();
  long long lastTick = start;
  while (true) {
    bool anyData = false;
    pollfd fds[3];
    int count = 0;
    // Slots are filled only for what is still open, so each position has to be remembered; -1
    // means not polled this round.
    int outIndex = -1, errIndex = -1, pidIndex = -1;
    if (out_ >= 0) {
      outIndex = count;
      fds[count++] = pollfd{out_, POLLIN, 0};
    }
    if (err_ >= 0) {
      errIndex = count;
      fds[count++] = pollfd{err_, POLLIN, 0};
    }
    if (pidfd_ >= 0 && !reaped_) {
      pidIndex = count;
      fds[count++] = pollfd{pidfd_, POLLIN, 0};
    }

    long long now = NowMs();
    // The extra millisecond matches the strict comparison at the end of the loop: with a timeout
    // of 1000 the wait ends at 1001, the first moment that counts as late.
    long long wait = start + timeoutMs + 1 - now;
    if (!reaped_ && tickMs > 0) wait = std::min(wait, lastTick + tickMs - now);
    // With no pidfd nothing wakes the poll when the child ends, so the wait is cut short to try
    // reaping regularly.
    if (pidIndex < 0 && !reaped_) wait = std::min<long long>(wait, kIdleSleepMs);
    if (wait < 0) wait = 0;
    // Keeps the value within the int that poll takes.
    if (wait > 1000000000) wait = 1000000000;

    int ready = count > 0 ? ::poll(fds, static_cast<nfds_t>(count), static_cast<int>(wait)) : 0;
    // With nothing to poll, the sleep keeps the loop from spinning.
    if (count == 0 && wait > 0) std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    if (ready < 0 && errno != EINTR) {
      result.end = DrainEnd::WaitFailed;
      break;
    }
    if (ready > 0) {
      // Any event leads to a read, also a hang-up without data, since only the read finds
      // end-of-file and closes the descriptor.
      if (outIndex >= 0 && fds[outIndex].revents != 0) {
        anyData = true;
        if (!ReadOnce(out_, outTarget)) {
          result.end = DrainEnd::StdoutFailed;
          break;
        }
      }
      if (errIndex >= 0 && fds[errIndex].revents != 0) {
        anyData = true;
        if (!ReadOnce(err_, errTarget)) {
          result.end = DrainEnd::StderrFailed;
          break;
        }
      }
    }

    int code = 0;
    // While data keeps coming, reaping waits for a quiet round unless the pidfd reports the end.
    if (!anyData || (pidIndex >= 0 && fds[pidIndex].revents != 0)) TryReap(code);
    if (reaped_ && endAtExit) {
      // Everything the child wrote before it ended already waits in the pipes.
      if (!ReadWaiting(out_, outTarget)) result.end = DrainEnd::StdoutFailed;
      if (!ReadWaiting(err_, errTarget)) result.end = DrainEnd::StderrFailed;
      CloseStdout();
      CloseStderr();
      if (result.end != DrainEnd::Exited) break;
    }

    now = NowMs();
    if (!reaped_ && tickMs > 0 && now - lastTick >= tickMs) {
      if (onTick) onTick();
      // Counts from before the callback, so a slow callback does not push the next tick back by
      // its own length.
      lastTick = now;
    }
    if (reaped_ && out_ < 0 && err_ < 0) {
      result.end = DrainEnd::Exited;
      break;
    }
    // Applies after the child's end too: descendants that still hold the pipes are ended with the
    // group.
    if (now - start > timeoutMs) {
      result.end = TerminateGroup(1000) ? DrainEnd::TimedOut : DrainEnd::KillRefused;
      break;
    }
  }
  // A child that was not reaped, as after a failed read, has no code yet and reports 259.
  result.exitCode = reaped_ ? code_ : 259;
  result.signal = reaped_ ? signal_ : 0;
  return result;
}

}  // namespace velmaris
