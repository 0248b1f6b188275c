#include "platform/confinement/server_keeper.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/process_tree_guard.h"

extern char** environ;

namespace velmaris {
namespace {

// Everything from here to KeeperMain runs in the forked keeper as well, so it makes system calls only: no
// allocation, no locks, no stdio.

constexpr int kKeeperService = 3;
constexpr int kKeeperLock = 4;
constexpr int kKeeperOwnLock = 7;
constexpr int kKeeperSweeper = 8;  // the writing end of the sweeper's pipe, which the keeper never writes
constexpr int kHighFd = 10;
constexpr int kGraceMs = 10000;

long long NowSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec;
}

/// True when the service process (behind its pidfd) ends within `ms`.
bool EndsWithin(int ms) {
  pollfd watch{kKeeperService, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&watch, 1, ms);
  } while (ready < 0 && errno == EINTR);
  return ready != 0;  // an error counts as ended: there is nothing left to watch
}

void EndService() {
  ::syscall(SYS_pidfd_send_signal, kKeeperService, SIGINT, nullptr, 0);
  if (EndsWithin(kGraceMs)) return;
  ::syscall(SYS_pidfd_send_signal, kKeeperService, SIGKILL, nullptr, 0);
  EndsWithin(kGraceMs);
}

/// True when the folder is gone or another folder stands at its path.
bool FolderReplaced(const char* folder, dev_t device, ino_t inode) {
  struct stat st {};
  return ::stat(folder, &st) != 0 || st.st_dev != device || st.st_ino != inode;
}

/// True when a process holds a lock on the file `name` in the folder behind `dir`.
bool LockedByAProcess(int dir, const char* name) {
  const int fd = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock query {};
  query.l_type = F_WRLCK;
  query.l_whence = SEEK_SET;
  const bool locked = ::fcntl(fd, F_GETLK, &query) == 0 && query.l_type != F_UNLCK;
  ::close(fd);
  return locked;
}

/// Removes the files of a flat folder, then the folder (a sub-folder in it stays, and so does the folder). A folder
/// whose `lock` file a process holds locked is in use by a successor that started without the service lock (a
/// service started by hand the moment the old one ended): it stays as it is.
void RemoveFlatFolder(const char* folder) {
  if (folder[0] == '\0') return;
  const int dir = ::open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return;
  if (LockedByAProcess(dir, "lock")) {
    ::close(dir);
    return;
  }
  alignas(dirent64) char buffer[4096];
  for (ssize_t got; (got = ::getdents64(dir, buffer, sizeof buffer)) > 0;) {
    for (ssize_t at = 0; at < got;) {
      unsigned short length = 0;
      std::memcpy(&length, buffer + at + offsetof(dirent64, d_reclen), sizeof length);
      const char* name = buffer + at + offsetof(dirent64, d_name);
      if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) ::unlinkat(dir, name, 0);
      if (length == 0) break;
      at += length;
    }
  }
  ::close(dir);
  ::rmdir(folder);
}

struct Leftovers {
  const char* folder;
  const char* parent;
};

/// What the keeper starts and runs itself (argv vectors made before the fork; null when none).
struct KeeperCommands {
  char* const* service;
  int serviceInfo;
  char* const* afterEnd;
  int serviceFilter = -1;
  const char* sweepEntry = nullptr;  // null for none
  size_t sweepLength = 0;
  int ownLock = -1;
  const char* sweepRecord = nullptr;  // null or empty for none
};

constexpr int kServiceInfoFd = 3;
constexpr int kServiceFilterFd = 4;

/// Starts the service as the keeper's child, which ends with the keeper; its pidfd at `at`, or -1.
int StartService(const KeeperCommands& commands, int at) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() == 1) ::_exit(127);
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) ::sigaction(sig, &fallback, nullptr);
    if (commands.serviceInfo >= 0) {
      ::dup2(commands.serviceInfo, kServiceInfoFd);
    } else {
      ::close(kServiceInfoFd);
    }
    if (commands.serviceFilter >= 0) {
      ::dup2(commands.serviceFilter, kServiceFilterFd);
    } else {
      ::close(kServiceFilterFd);
    }
    ::close_range(kServiceFilterFd + 1, ~0U, 0);
    ::execve(commands.service[0], commands.service, environ);
    ::_exit(127);
  }
  if (pid < 0) return -1;
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return -1;
  ::dup2(fd, at);
  ::close(fd);
  return at;
}

/// Starts the sweeper: a child that waits until the keeper has ended (its pipe reaches end-of-file), then removes
/// the service's record and ends every process whose environment holds the entry. It keeps the keeper's own lock and
/// nothing else. Its process id, or 0 when it could not be started.
pid_t StartSweeper(const KeeperCommands& commands) {
  int alive[2];
  if (::pipe(alive) != 0) return 0;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(alive[1]);
    const int in = ::fcntl(alive[0], F_DUPFD, kHighFd);
    ::dup2(in, kKeeperService);
    ::close_range(kKeeperService + 1, kKeeperOwnLock - 1, 0);
    ::close_range(kKeeperOwnLock + 1, ~0U, 0);
    char byte = 0;
    while (::read(kKeeperService, &byte, 1) < 0 && errno == EINTR) {
    }
    if (commands.sweepRecord != nullptr && commands.sweepRecord[0] != '\0') ::unlink(commands.sweepRecord);
    EndProcessesWithEntry(commands.sweepEntry, commands.sweepLength, ::getpid());
    ::_exit(0);
  }
  ::close(alive[0]);
  if (pid > 0 && alive[1] != kKeeperSweeper) ::dup2(alive[1], kKeeperSweeper);
  if (pid <= 0 || alive[1] != kKeeperSweeper) ::close(alive[1]);
  if (pid > 0) ::fcntl(kKeeperSweeper, F_SETFD, FD_CLOEXEC);
  return pid > 0 ? pid : 0;
}

[[noreturn]] void KeeperMain(int service, int lock, const char* folder, dev_t device, ino_t inode, int idleSeconds,
                             Leftovers leftovers, KeeperCommands commands) {
  ::setsid();
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) ::sigaction(sig, &ignore, nullptr);
  // Detached from the starter: it goes on without waiting for the keeper, which is then nobody's child to reap.
  if (::fork() != 0) ::_exit(0);
  // What the service leaves when it ends comes to the keeper, which ends it too: a sandbox's launcher (bubblewrap)
  // that ends while it makes the sandbox (killed, or its information pipe without a reader once its starter has
  // gone) leaves the sandbox's first process waiting for it for ever, as that process ends with its launcher only
  // once the sandbox is made.
  if (commands.service != nullptr) ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  const int serviceCopy = service >= 0 ? ::fcntl(service, F_DUPFD, kHighFd) : -1;
  const int lockCopy = ::fcntl(lock, F_DUPFD, kHighFd);
  const int infoCopy = commands.serviceInfo >= 0 ? ::fcntl(commands.serviceInfo, F_DUPFD, kHighFd + 1) : -1;
  const int filterCopy = commands.serviceFilter >= 0 ? ::fcntl(commands.serviceFilter, F_DUPFD, kHighFd + 2) : -1;
  const int ownCopy = commands.ownLock >= 0 ? ::fcntl(commands.ownLock, F_DUPFD, kHighFd + 3) : -1;
  if (serviceCopy >= 0) ::dup2(serviceCopy, kKeeperService);
  ::dup2(lockCopy, kKeeperLock);
  const int null = ::open("/dev/null", O_RDWR);
  for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
  // The service's descriptors above the keeper's own, until the service has them.
  commands.serviceInfo = infoCopy >= 0 ? ::dup2(infoCopy, kKeeperLock + 1) : -1;
  commands.serviceFilter = filterCopy >= 0 ? ::dup2(filterCopy, kKeeperLock + 2) : -1;
  if (commands.serviceInfo < 0) ::close(kKeeperLock + 1);
  if (commands.serviceFilter < 0) ::close(kKeeperLock + 2);
  if (ownCopy >= 0) {
    ::dup2(ownCopy, kKeeperOwnLock);
    ::fcntl(kKeeperOwnLock, F_SETFD, FD_CLOEXEC);
  } else {
    ::close(kKeeperOwnLock);
  }
  ::close_range(kKeeperOwnLock + 1, ~0U, 0);
  if (commands.service != nullptr) {
    const int started = StartService(commands, kKeeperService);
    if (commands.serviceInfo >= 0) ::close(commands.serviceInfo);
    if (commands.serviceFilter >= 0) ::close(commands.serviceFilter);
    if (started < 0) ::_exit(1);
  }
  const pid_t sweeper = commands.sweepEntry != nullptr ? StartSweeper(commands) : 0;
  if (::chdir("/") != 0) {
  }

  const int pollMs = std::clamp(idleSeconds * 250, 50, 1000);
  long long lastUse = NowSeconds();
  for (;;) {
    if (EndsWithin(pollMs)) {
      while (::waitpid(-1, nullptr, WNOHANG) > 0) {
      }
      if (commands.service != nullptr) EndAdoptedChildren(sweeper);
      ::_exit(0);
    }
    if (FolderReplaced(folder, device, inode)) {
      // The folder is no longer the service's: another one may stand at its path already (a session started
      // afresh), which is not the keeper's to remove.
      commands.afterEnd = nullptr;
      break;
    }
    if (::flock(kKeeperLock, LOCK_EX | LOCK_NB) != 0) {
      lastUse = NowSeconds();
      continue;
    }
    struct stat st {};
    if (::fstat(kKeeperLock, &st) == 0) lastUse = std::max<long long>(lastUse, st.st_mtim.tv_sec);
    if (NowSeconds() - lastUse >= idleSeconds) break;
    ::flock(kKeeperLock, LOCK_UN);
  }
  EndService();
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  if (commands.service != nullptr) EndAdoptedChildren(sweeper);
  RemoveFlatFolder(leftovers.folder);
  if (leftovers.parent[0] != '\0') ::rmdir(leftovers.parent);
  if (commands.afterEnd != nullptr) ::execve(commands.afterEnd[0], commands.afterEnd, environ);
  ::_exit(0);
}

std::vector<char*> Pointers(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (const std::string& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

bool StartServiceKeeper(const KeeperSpec& spec, std::string& error) {
  struct stat st {};
  if (::stat(spec.folder.c_str(), &st) != 0) {
    error = "The folder " + spec.folder + " is missing.";
    return false;
  }
  const bool starts = !spec.serviceArgv.empty();
  const int service = starts ? -1 : static_cast<int>(::syscall(SYS_pidfd_open, spec.pid, 0));
  if (service < 0 && !starts) {
    error = "Could not watch process " + std::to_string(spec.pid) + " (error " + std::to_string(errno) + ").";
    return false;
  }
  const int lock = OpenRegularFile(spec.lockPath, O_RDWR | O_CREAT, 0666);
  if (lock < 0) {
    if (service >= 0) ::close(service);
    error = "Could not open the lock file " + spec.lockPath + ".";
    return false;
  }
  const std::vector<char*> serviceArgv = Pointers(spec.serviceArgv);
  const std::vector<char*> afterEnd = Pointers(spec.afterEnd);
  const KeeperCommands commands{starts ? serviceArgv.data() : nullptr,
                                starts ? spec.serviceInfoFd : -1,
                                spec.afterEnd.empty() ? nullptr : afterEnd.data(),
                                starts ? spec.serviceFilterFd : -1,
                                spec.sweepEntry.empty() ? nullptr : spec.sweepEntry.c_str(),
                                spec.sweepEntry.size(),
                                spec.ownLockFd,
                                spec.sweepRecord.c_str()};
  const pid_t pid = ::fork();
  if (pid == 0) {
    KeeperMain(service, lock, spec.folder.c_str(), st.st_dev, st.st_ino, std::max(spec.idleSeconds, 0),
               {spec.leftovers.c_str(), spec.leftoversParent.c_str()}, commands);
  }
  const int forkError = errno;
  if (service >= 0) ::close(service);
  ::close(lock);
  if (pid < 0) {
    error = "Could not start the keeper of process " + std::to_string(spec.pid) + " (fork failed with error " +
            std::to_string(forkError) + ").";
    return false;
  }
  WaitForChild(pid);  // the first child ends as soon as it has started the keeper
  return true;
}

void MarkLockUsed(int fd) {
  if (fd >= 0) ::futimens(fd, nullptr);
}

}  // namespace velmaris
