#include "platform/process_tree_guard.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>

#include "platform/files.h"
#include "platform/process.h"

namespace velmaris {
namespace {

// Everything from here to GuardMain runs in the forked guard as well, so it makes system calls only: no
// allocation, no locks, no stdio.

// A killed process keeps its mark until it is gone; the rounds end once a pass finds none (at most about 2 s).
constexpr int kEndRounds = 200;
constexpr long kRoundPauseNs = 10'000'000;
constexpr int kGuardPipe = 3;
constexpr int kGuardLock = 4;
constexpr int kHighFd = 10;

struct LinuxDirent64 {
  uint64_t ino;
  int64_t off;
  unsigned short reclen;
  unsigned char type;
  char name[1];
};

/// True when the NUL-separated environment read from `fd` holds the entry `mark` of `length` bytes.
bool HoldsEntry(int fd, const char* mark, size_t length) {
  char buffer[4096];
  long matched = 0;  // bytes of the current entry that match so far; -1 once it cannot match
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return matched == static_cast<long>(length);
    for (ssize_t i = 0; i < got; ++i) {
      if (buffer[i] == '\0') {
        if (matched == static_cast<long>(length)) return true;
        matched = 0;
      } else if (matched >= 0) {
        matched = static_cast<size_t>(matched) < length && mark[matched] == buffer[i] ? matched + 1 : -1;
      }
    }
  }
}

/// True when the environment at `path` below the descriptor `proc` of /proc holds the entry `mark`.
bool HoldsEntryAt(int proc, const char* path, const char* mark, size_t length) {
  const int fd = ::openat(proc, path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool marked = HoldsEntry(fd, mark, length);
  ::close(fd);
  return marked;
}

/// The process id a /proc entry names, or 0 for an entry that is not a process.
pid_t ProcessOfEntry(const char* name) {
  pid_t pid = 0;
  for (const char* c = name; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9' || pid > 100'000'000) return 0;
    pid = pid * 10 + (*c - '0');
  }
  return pid;
}

/// The path of a process's file below /proc ("<pid><suffix>"), made without allocating: a forked child may use it.
struct ProcPath {
  ProcPath(const char* pidName, const char* suffix) {
    size_t used = 0;
    for (const char* c = pidName; *c != '\0' && used < 20; ++c) text[used++] = *c;
    for (const char* c = suffix; *c != '\0' && used < sizeof text - 1; ++c) text[used++] = *c;
    text[used] = '\0';
  }
  char text[48];
};

/// When the process `pid` started, in clock ticks since boot (its /proc stat's 22nd field); 0 when unknown.
unsigned long long StartTicksOf(int proc, const char* pidName) {
  const ProcPath path(pidName, "/stat");
  const int fd = ::openat(proc, path.text, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char stat[1024];
  const ssize_t got = ::read(fd, stat, sizeof stat - 1);
  ::close(fd);
  if (got <= 0) return 0;
  stat[got] = '\0';
  // The fields after the command's closing parenthesis (a command may hold one): state is the first, the start
  // time the twentieth.
  const char* at = nullptr;
  for (const char* c = stat; *c != '\0'; ++c) {
    if (*c == ')') at = c + 1;
  }
  if (at == nullptr) return 0;
  for (int field = 0; field < 20 && *at != '\0'; ++field) {
    while (*at == ' ') ++at;
    if (field < 19) {
      while (*at != ' ' && *at != '\0') ++at;
    }
  }
  unsigned long long ticks = 0;
  for (; *at >= '0' && *at <= '9'; ++at) ticks = ticks * 10 + static_cast<unsigned long long>(*at - '0');
  return ticks;
}

/// Calls `visit(proc, pid, path)` for every process but `self` whose environment holds the mark (`path` is its
/// environment's path below the descriptor `proc` of /proc), skipping those that started before `sinceTicks` (0:
/// none skipped) without reading their environment; how many visits answered true.
template <typename Visit>
int MarkedOnce(const char* mark, size_t length, pid_t self, Visit visit, unsigned long long sinceTicks = 0) {
  const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc < 0) return 0;
  int counted = 0;
  alignas(8) char entries[8192];
  for (;;) {
    const long got = ::syscall(SYS_getdents64, proc, entries, sizeof entries);
    if (got <= 0) break;
    for (long at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const LinuxDirent64*>(entries + at);
      at += entry->reclen;
      const pid_t pid = ProcessOfEntry(entry->name);
      if (pid <= 0 || pid == self) continue;
      if (sinceTicks > 0 && StartTicksOf(proc, entry->name) < sinceTicks) continue;
      const ProcPath path(entry->name, "/environ");
      if (HoldsEntryAt(proc, path.text, mark, length) && visit(proc, pid, path.text)) ++counted;
    }
  }
  ::close(proc);
  return counted;
}

/// The guard: out of its owner's process group and deaf to the signals that end a run, it waits for its owner.
[[noreturn]] void GuardMain(int channel, int lockFd, const char* mark, size_t length, char* const* argv,
                            char* const* envp) {
  ::setpgid(0, 0);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) ::sigaction(sig, &ignore, nullptr);
  const int in = ::fcntl(channel, F_DUPFD, kHighFd);
  const int lock = lockFd >= 0 ? ::fcntl(lockFd, F_DUPFD, kHighFd) : -1;
  ::dup2(in, kGuardPipe);
  if (lock >= 0) ::dup2(lock, kGuardLock);
  const int null = ::open("/dev/null", O_RDWR);
  for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
  // Nothing else the owner had open stays open here: a copy of another pipe would keep its reader waiting.
  ::close_range(kGuardLock + 1, ~0U, 0);
  if (lock < 0) ::close(kGuardLock);

  char byte = 0;
  ssize_t got;
  do {
    got = ::read(kGuardPipe, &byte, 1);
  } while (got < 0 && errno == EINTR);
  if (got == 1) ::_exit(0);  // the owner ended the run itself

  EndProcessesWithEntry(mark, length, ::getpid());
  if (lock >= 0 && argv != nullptr && ::flock(kGuardLock, LOCK_EX | LOCK_NB) == 0) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(kGuardPipe);
      ::execve(argv[0], argv, envp);
      ::_exit(127);
    }
    int status = 0;
    while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  ::_exit(0);
}

std::vector<char*> Pointers(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (const std::string& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

void EndAdoptedChildren(pid_t spared) {
  for (bool found = true; found;) {
    found = false;
    const int fd = ::open("/proc/thread-self/children", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char text[512];
    ssize_t got;
    while ((got = ::read(fd, text, sizeof text - 1)) < 0 && errno == EINTR) {
    }
    ::close(fd);
    // Each id ends with a blank: one cut off at the end of a full buffer is taken in the next round.
    pid_t pid = 0;
    for (ssize_t at = 0; at < got; ++at) {
      if (text[at] >= '0' && text[at] <= '9') {
        pid = pid * 10 + (text[at] - '0');
        continue;
      }
      if (pid > 0 && pid != spared) {
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        found = true;
      }
      pid = 0;
    }
  }
}

void EndProcessesWithEntry(const char* entry, size_t length, pid_t self) {
  const auto kill = [](int, pid_t pid, const char*) { return ::kill(pid, SIGKILL) == 0; };
  for (int round = 0; round < kEndRounds && MarkedOnce(entry, length, self, kill) > 0; ++round) {
    const timespec pause{0, kRoundPauseNs};
    ::nanosleep(&pause, nullptr);
  }
}

int CountProcessesWithEntry(const char* entry, size_t length, pid_t self) {
  return MarkedOnce(entry, length, self, [](int, pid_t, const char*) { return true; });
}

HeldProcesses::HeldProcesses(HeldProcesses&& other) noexcept
    : fds_(std::move(other.fds_)), pids_(std::move(other.pids_)) {
  other.fds_.clear();
  other.pids_.clear();
}

HeldProcesses& HeldProcesses::operator=(HeldProcesses&& other) noexcept {
  if (this != &other) {
    Close();
    fds_ = std::move(other.fds_);
    pids_ = std::move(other.pids_);
    other.fds_.clear();
    other.pids_.clear();
  }
  return *this;
}

void HeldProcesses::Close() {
  for (const int fd : fds_) ::close(fd);
  fds_.clear();
  pids_.clear();
}

bool HeldProcesses::WaitStopped(std::chrono::milliseconds longest) const {
  const auto until = std::chrono::steady_clock::now() + longest;
  for (size_t i = 0; i < pids_.size();) {
    // The state after the command's closing parenthesis; a process held by its descriptor keeps its id until it is
    // reaped, and one that is gone stops nothing.
    std::string stat;
    const size_t close = ReadFileBytes("/proc/" + std::to_string(pids_[i]) + "/stat", stat) ? stat.rfind(')') : std::string::npos;
    const char state = close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : 'X';
    if (state == 'T' || state == 't' || state == 'Z' || state == 'X' ||
        ::syscall(SYS_pidfd_send_signal, fds_[i], 0, nullptr, 0) != 0) {
      ++i;
      continue;
    }
    if (std::chrono::steady_clock::now() >= until) return false;
    const timespec pause{0, 100'000};
    ::nanosleep(&pause, nullptr);
  }
  return true;
}

void HeldProcesses::Signal(int signal) const {
  for (const int fd : fds_) ::syscall(SYS_pidfd_send_signal, fd, signal, nullptr, 0);
}

std::vector<pid_t> HeldProcesses::Living() const {
  std::vector<pid_t> living;
  for (size_t i = 0; i < fds_.size(); ++i) {
    pollfd ended{fds_[i], POLLIN, 0};  // a process's descriptor is readable once it has ended
    if (::poll(&ended, 1, 0) == 0) living.push_back(pids_[i]);
  }
  return living;
}

HeldProcesses HoldProcessesWithEntry(const std::string& entry, pid_t self, unsigned long long sinceTicks) {
  HeldProcesses held;
  MarkedOnce(entry.c_str(), entry.size(), self, [&](int proc, pid_t pid, const char* path) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return false;
    // The descriptor names the process that had the id when it was opened: the mark read after it was opened,
    // while that process still lives, is that process's.
    if (!HoldsEntryAt(proc, path, entry.c_str(), entry.size()) ||
        ::syscall(SYS_pidfd_send_signal, fd, 0, nullptr, 0) != 0) {
      ::close(fd);
      return false;
    }
    held.fds_.push_back(fd);
    held.pids_.push_back(pid);
    return true;
  }, sinceTicks);
  return held;
}

ProcessTreeGuard::ProcessTreeGuard(GuardLastCommand lastCommand) {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  mark_ = std::string(kRunMarkName) + std::to_string(::getpid()) + "-" +
          std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
  int channel[2];
  // A socket pair rather than a pipe: the owner's last write to a guard that is gone fails without a SIGPIPE.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) {
    error_ = "Could not create the process guard's channel (error " + std::to_string(errno) + ").";
    return;
  }
  const bool hasLast = !lastCommand.lockPath.empty() && !lastCommand.argv.empty();
  const int lockFd = hasLast ? OpenRegularFile(lastCommand.lockPath, O_RDWR | O_CREAT, 0666) : -1;
  const std::vector<char*> argv = Pointers(lastCommand.argv);
  const std::vector<char*> envp = Pointers(lastCommand.environment);
  const pid_t pid = ::fork();
  if (pid == 0) {
    GuardMain(channel[1], lockFd, mark_.c_str(), mark_.size(), lockFd >= 0 ? argv.data() : nullptr, envp.data());
  }
  const int forkError = errno;
  ::close(channel[1]);
  if (lockFd >= 0) ::close(lockFd);
  if (pid < 0) {
    ::close(channel[0]);
    error_ = "Could not start the process guard (fork failed with error " + std::to_string(forkError) + ").";
    return;
  }
  guardPid_ = pid;
  channel_ = channel[0];
  // Every process of the run starts after the guard: HoldTree reads no older process's environment.
  const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc >= 0) {
    startTicks_ = StartTicksOf(proc, std::to_string(pid).c_str());
    ::close(proc);
  }
}

ProcessTreeGuard::~ProcessTreeGuard() {
  if (guardPid_ <= 0) return;
  if (!ended_) EndTree();
  const char done = 'd';
  while (::send(channel_, &done, 1, MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
  ::close(channel_);
  WaitForChild(guardPid_);
}

HeldProcesses ProcessTreeGuard::HoldTree() const { return HoldProcessesWithEntry(mark_, ::getpid(), startTicks_); }

void ProcessTreeGuard::EndTree() {
  EndProcessesWithEntry(mark_.c_str(), mark_.size(), ::getpid());
  ended_ = true;
}

}  // namespace velmaris
