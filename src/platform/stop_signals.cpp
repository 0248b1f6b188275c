/*
 * Carries a stop signal from handler to thread as one byte on a pipe, because a handler may do
 * very little itself. The handler reaches the pipe through file-level atomics, so only one watch
 * can be active at a time. The usual order is HoldStopSignals, then the watch, whose constructor
 * installs the handler and unblocks the signals, then its destructor, which restores the default
 * actions and ends the thread. AskDescendantsToEnd works apart from this, on a snapshot of /proc.
 */
#include "platform/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/files.h"

namespace velmaris {
namespace {

// What the handler reads: plain atomics, set before the handler is installed.
std::atomic<int> gWriteEnd{-1};
// Counts both signals together: a SIGTERM after a SIGINT is already the second.
std::atomic<int> gSignalsSeen{0};
// The process that made the watch. A forked copy inherits the handler and the pipe's write end, so
// without this its signal would start the parent's stop.
std::atomic<pid_t> gOwner{0};

constexpr int kStopSignals[] = {SIGINT, SIGTERM};
constexpr unsigned char kWatchEnds = 0;  // the byte the destructor sends: no signal has this number

void OnStopSignal(int sig) {
  // The interrupted code may be about to read errno, and write can change it.
  const int saved = errno;
  // A copy forked without an exec, or the second signal: the default action (the signal is blocked while this
  // handler runs, so it takes effect when the handler returns).
  if (::getpid() != gOwner.load() || gSignalsSeen.fetch_add(1) > 0) {
    ::signal(sig, SIG_DFL);
    ::raise(sig);
    errno = saved;
    return;
  }
  const unsigned char byte = static_cast<unsigned char>(sig);
  while (::write(gWriteEnd.load(), &byte, 1) < 0 && errno == EINTR) {
  }
  errno = saved;
}

void SetHandlers(void (*handler)(int)) {
  // The flags stay zero, without SA_RESTART, so a blocking call that a signal interrupts can fail
  // with EINTR.
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (const int sig : kStopSignals) ::sigaction(sig, &action, nullptr);
}

/// The parent process id in a /proc/<pid>/stat text; 0 when it cannot be read.
pid_t ParentInStat(const std::string& stat) {
  // The command name may itself hold spaces and parentheses, so the last ')' marks its end: in "12
  // (a) b) S 7" the parent read is 7.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 4 >= stat.size()) return 0;
  return static_cast<pid_t>(std::atoi(stat.c_str() + close + 4));  // ") S <ppid>"
}

/// True when the process ignores SIGTERM (its SigIgn mask in /proc/<pid>/status has the bit).
bool IgnoresTerm(pid_t pid) {
  std::string status;
  if (!ReadFileBytes("/proc/" + std::to_string(pid) + "/status", status)) return false;
  const size_t at = status.find("\nSigIgn:\t");
  if (at == std::string::npos) return false;
  // The 9 skips "\nSigIgn:\t". Signal n has bit n - 1 of the hex mask, so SIGTERM (15) is 0x4000.
  const unsigned long long mask = std::strtoull(status.c_str() + at + 9, nullptr, 16);
  return (mask >> (SIGTERM - 1)) & 1ULL;
}

}  // namespace

StopSignalWatch::StopSignalWatch(std::function<void(int signal)> onStop) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return;
  gOwner = ::getpid();
  gSignalsSeen = 0;
  gWriteEnd = ends[1];
  procedure_->onStop = std::move(onStop);
  // The thread holds its own reference to the procedure and does not touch the watch object.
  thread_ = std::thread([readEnd = ends[0], procedure = procedure_] {
    unsigned char byte = kWatchEnds;
    while (::read(readEnd, &byte, 1) < 0 && errno == EINTR) {
    }
    if (byte == kWatchEnds) {
      ::close(readEnd);
      return;
    }
    std::function<void(int)> onStop;
    {
      // The procedure is copied under the lock but run without it, so a Replace meanwhile neither
      // blocks nor changes the running stop.
      const std::lock_guard<std::mutex> lock(procedure->mutex);
      onStop = procedure->onStop;
    }
    if (onStop) onStop(byte);
    ::_exit(128 + byte);
  });
  // The handler must be in place before the release: a signal held back until now is delivered
  // there and would otherwise take the default action.
  SetHandlers(OnStopSignal);
  ReleaseStopSignals();
}

void StopSignalWatch::Replace(std::function<void(int signal)> onStop) {
  const std::lock_guard<std::mutex> lock(procedure_->mutex);
  procedure_->onStop = std::move(onStop);
}

StopSignalWatch::~StopSignalWatch() {
  if (!thread_.joinable()) return;
  SetHandlers(SIG_DFL);
  const int writeEnd = gWriteEnd.exchange(-1);
  const unsigned char byte = kWatchEnds;
  while (::write(writeEnd, &byte, 1) < 0 && errno == EINTR) {
  }
  // If a stop byte was read first, the thread ends the process and this join does not return.
  thread_.join();
  ::close(writeEnd);
}

void HoldStopSignals() {
  sigset_t stops;
  sigemptyset(&stops);
  for (const int sig : kStopSignals) sigaddset(&stops, sig);
  ::pthread_sigmask(SIG_BLOCK, &stops, nullptr);
}

void ReleaseStopSignals() {
  sigset_t stops;
  sigemptyset(&stops);
  for (const int sig : kStopSignals) sigaddset(&stops, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
}

std::string SignalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    case SIGKILL:
      return "SIGKILL";
    default:
      return "signal " + std::to_string(signal);
  }
}

int AskDescendantsToEnd() {
  std::unordered_map<pid_t, std::vector<pid_t>> children;
  for (const FolderEntry& entry : ListFolder("/proc")) {
    if (entry.name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat;
    if (!ReadFileBytes("/proc/" + entry.name + "/stat", stat)) continue;
    const pid_t parent = ParentInStat(stat);
    if (parent > 0) children[parent].push_back(static_cast<pid_t>(std::atoi(entry.name.c_str())));
  }
  int signalled = 0;
  std::vector<pid_t> pending = {::getpid()};
  while (!pending.empty()) {
    const pid_t at = pending.back();
    pending.pop_back();
    const auto found = children.find(at);
    if (found == children.end()) continue;
    for (const pid_t child : found->second) {
      pending.push_back(child);
      // Its children are already queued, so the walk still goes on below a process that ignores
      // SIGTERM.
      if (IgnoresTerm(child)) continue;
      // The group also reaches members whose own parent has ended and which the walk cannot find;
      // they are not counted.
      if (::getpgid(child) == child) ::kill(-child, SIGTERM);
      if (::kill(child, SIGTERM) == 0) ++signalled;
    }
  }
  return signalled;
}

}  // namespace velmaris
