#include "platform/confinement/program_writes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sched.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace velmaris {
namespace {

constexpr uint64_t kBlockBytes = 4096;
constexpr uint64_t kMb = 1024 * 1024;

// The room watch (see RoomWatch). A writer at page-cache speed writes 1-3 GB/s; 4 GB/s leaves room.
constexpr uint64_t kFastestWriteBytesPerMs = 4 * kMb;
constexpr auto kShortestLook = std::chrono::microseconds(250);  // 1 MB at kFastestWriteBytesPerMs
constexpr auto kLongestLook = std::chrono::microseconds(100'000);
constexpr uint64_t kStepBytes = 4 * kMb;        // the most room kept below the bound before a stop
constexpr uint64_t kLeastStepBytes = kMb;       // the least loss that stops the program
constexpr uint64_t kNearBytes = 64 * kMb;       // this close to a stop, the program's processes are held
constexpr auto kHoldAge = std::chrono::milliseconds(100);  // and held afresh this often
constexpr auto kHoldAgeWhileNone = std::chrono::milliseconds(5);
constexpr auto kStopWait = std::chrono::milliseconds(100);  // the longest wait for a stop to take hold

/// One file system object: its device and inode.
struct Identity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const Identity&) const = default;
};
struct IdentityHash {
  size_t operator()(const Identity& id) const { return std::hash<uint64_t>()(id.inode * 1000003u ^ id.device); }
};
using SeenObjects = std::unordered_set<Identity, IdentityHash>;

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using Folder = std::unique_ptr<DIR, DirCloser>;

bool NotBefore(const statx_timestamp& time, const timespec& start) {
  return time.tv_sec > start.tv_sec ||
         (time.tv_sec == start.tv_sec && static_cast<long>(time.tv_nsec) >= start.tv_nsec);
}

bool StatAt(int folder, const char* name, struct statx& st) {
  return ::statx(folder, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS | STATX_BTIME, &st) == 0;
}

/// Opens the folder `name` of `parent` without following a link. A folder the program made unreadable has the
/// program's owner, which is this process's user: it is made readable again first.
int OpenFolderAt(int parent, const char* name) {
  int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == EACCES && ::fchmodat(parent, name, 0700, 0) == 0) {
    fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  return fd;
}

/// The folder `fd` (taken over) as a listing; null (and `fd` closed) when it cannot be listed.
Folder ListingOf(int fd) {
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) ::close(fd);
  return Folder(dir);
}

/// The names in a folder, read whole before anything in it is removed (a removal while reading may skip names).
std::vector<std::string> NamesIn(DIR* dir) {
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.emplace_back(entry->d_name);
  }
  return names;
}

uint64_t Charge(const struct statx& st) {
  return std::max({static_cast<uint64_t>(st.stx_size), static_cast<uint64_t>(st.stx_blocks) * 512, kBlockBytes});
}

class Measurer {
 public:
  Measurer(const timespec& start, uint64_t stopAbove) : start_(start), stopAbove_(stopAbove) {}

  /// Adds what was written below the folder `fd` (taken over) of the measured folder `top`; false once the measure
  /// is done (above the stop, or unmeasurable). Messages name `top`, never a name the program chose below it.
  bool Folder(int fd, int depth, const std::string& top) {
    const velmaris::Folder dir = ListingOf(fd);
    if (!dir) return Unmeasurable(depth == 0 ? top + " cannot be read" : "a folder below " + top + " cannot be read");
    while (const dirent* entry = ::readdir(dir.get())) {
      const char* name = entry->d_name;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      struct statx st {};
      if (!StatAt(::dirfd(dir.get()), name, st)) continue;  // gone meanwhile
      const Identity id{(uint64_t{st.stx_dev_major} << 32) | st.stx_dev_minor, st.stx_ino};
      if (NotBefore(st.stx_ctime, start_) && seen_.insert(id).second) result.bytes += Charge(st);
      if (result.bytes > stopAbove_) return false;
      if (!S_ISDIR(st.stx_mode)) continue;
      if (depth >= kMaxWriteDepth) {
        return Unmeasurable("a folder below " + top + " lies more than " + std::to_string(kMaxWriteDepth) +
                            " folders deep");
      }
      const int childFd = OpenFolderAt(::dirfd(dir.get()), name);
      if (childFd < 0) {
        if (errno == ENOENT) continue;
        return Unmeasurable("a folder below " + top + " cannot be read");
      }
      if (!Folder(childFd, depth + 1, top)) return false;
    }
    return true;
  }

  /// Adds the files written in `folders` since the start that are removed but still held open by a process this
  /// one may look into (the program's are): what they hold stays on the disk until they are closed. They are found
  /// by their descriptors' paths, which a program sees at the paths of its folders. False once above the stop.
  bool RemovedButOpen(const std::vector<std::string>& folders) {
    constexpr std::string_view kRemoved = " (deleted)";
    const velmaris::Folder processes(::opendir("/proc"));
    if (!processes) return true;
    while (const dirent* process = ::readdir(processes.get())) {
      if (process->d_name[0] < '1' || process->d_name[0] > '9') continue;
      const std::string fdFolder = std::string("/proc/") + process->d_name + "/fd";
      const velmaris::Folder fds(::opendir(fdFolder.c_str()));
      if (!fds) continue;  // gone, or another user's
      while (const dirent* fd = ::readdir(fds.get())) {
        if (fd->d_name[0] == '.') continue;
        char target[4096];
        const ssize_t length = ::readlinkat(::dirfd(fds.get()), fd->d_name, target, sizeof target);
        if (length <= 0 || static_cast<size_t>(length) >= sizeof target) continue;
        const std::string_view path(target, static_cast<size_t>(length));
        if (!path.ends_with(kRemoved) || !WithinAny(path, folders)) continue;
        struct statx st {};
        if (::statx(::dirfd(fds.get()), fd->d_name, AT_NO_AUTOMOUNT, STATX_BASIC_STATS, &st) != 0) continue;
        if (!S_ISREG(st.stx_mode) || st.stx_nlink != 0 || !NotBefore(st.stx_ctime, start_)) continue;
        const Identity id{(uint64_t{st.stx_dev_major} << 32) | st.stx_dev_minor, st.stx_ino};
        if (seen_.insert(id).second) result.bytes += Charge(st);
        if (result.bytes > stopAbove_) return false;
      }
    }
    return true;
  }

  WrittenMeasure result;

 private:
  static bool WithinAny(std::string_view path, const std::vector<std::string>& folders) {
    return std::any_of(folders.begin(), folders.end(), [path](const std::string& folder) {
      return path.size() > folder.size() + 1 && path.starts_with(folder) && path[folder.size()] == '/';
    });
  }

  bool Unmeasurable(std::string why) {
    result.unmeasurable = true;
    result.why = std::move(why);
    return false;
  }

  timespec start_;
  uint64_t stopAbove_;
  SeenObjects seen_;
};

class Remover {
 public:
  Remover(const timespec& start, int topFd) : start_(start), topFd_(topFd) {}

  /// Removes below the folder `fd` (taken over) what was written since the start, everything when `whole`.
  void Folder(int fd, int depth, bool whole) {
    const velmaris::Folder dir = ListingOf(fd);
    if (!dir) return;
    const int at = ::dirfd(dir.get());
    for (const std::string& name : NamesIn(dir.get())) {
      struct statx st {};
      if (!StatAt(at, name.c_str(), st)) continue;
      if (!S_ISDIR(st.stx_mode)) {
        if (whole || NotBefore(st.stx_ctime, start_)) ::unlinkat(at, name.c_str(), 0);
        continue;
      }
      const bool knowsBirth = (st.stx_mask & STATX_BTIME) != 0;
      const bool made = whole || (knowsBirth && NotBefore(st.stx_btime, start_));
      if (depth >= kMaxWriteDepth) {
        // Too deep to hold a descriptor per level: a folder to remove goes to the top, where it is removed later.
        const std::string aside = ".velmaris-removed-" + std::to_string(aside_.size());
        if (made && ::renameat(at, name.c_str(), topFd_, aside.c_str()) == 0) aside_.push_back(aside);
        continue;
      }
      const int childFd = OpenFolderAt(at, name.c_str());
      if (childFd >= 0) Folder(childFd, depth + 1, made);
      if (made || (!knowsBirth && NotBefore(st.stx_ctime, start_))) ::unlinkat(at, name.c_str(), AT_REMOVEDIR);
    }
  }

  /// Removes the folders put aside at the top, and those put aside meanwhile.
  void RemoveAside() {
    for (size_t i = 0; i < aside_.size(); ++i) {
      const std::string name = aside_[i];
      const int fd = OpenFolderAt(topFd_, name.c_str());
      if (fd >= 0) Folder(fd, 1, true);
      ::unlinkat(topFd_, name.c_str(), AT_REMOVEDIR);
    }
  }

 private:
  timespec start_;
  int topFd_;
  std::vector<std::string> aside_;
};

int OpenTop(const std::string& folder) {
  return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}


}  // namespace

ProgramWrites::ProgramWrites(std::vector<std::string> folders) : folders_(std::move(folders)) {
  // The file systems stamp changes with the coarse clock; a start read from the fine one could lie after the stamp
  // of a write made just after it.
  ::clock_gettime(CLOCK_REALTIME_COARSE, &start_);
}

WrittenMeasure ProgramWrites::Measure(uint64_t stopAbove) const {
  Measurer measurer(start_, stopAbove);
  for (const std::string& folder : folders_) {
    const int fd = OpenTop(folder);
    if (fd < 0) continue;
    if (!measurer.Folder(fd, 0, folder)) return measurer.result;
  }
  // A descriptor's path has every link resolved.
  std::vector<std::string> paths = folders_;
  for (const std::string& folder : folders_) {
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(folder.c_str(), nullptr), &std::free);
    if (resolved) paths.emplace_back(resolved.get());
  }
  measurer.RemovedButOpen(paths);
  return measurer.result;
}

void ProgramWrites::RemoveWritten() const {
  for (const std::string& folder : folders_) {
    const int top = OpenTop(folder);
    if (top < 0) continue;
    Remover remover(start_, top);
    remover.Folder(::dup(top), 0, false);
    remover.RemoveAside();
    ::close(top);
  }
}

int64_t FreeBytesOf(const std::string& folder) {
  struct statvfs vfs {};
  if (::statvfs(folder.c_str(), &vfs) != 0) return -1;
  return static_cast<int64_t>(static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize);
}

WriteBound WriteBoundFor(unsigned writeMb, const std::string& folder) {
  WriteBound bound;
  bound.limitMb = writeMb;
  bound.bytes = static_cast<uint64_t>(writeMb) * kMb;
  const int64_t free = FreeBytesOf(folder);
  if (free < 0) return bound;
  const uint64_t freeBytes = static_cast<uint64_t>(free);
  const uint64_t reserve = std::min(kDiskReserveBytes, freeBytes / 2);
  bound.freeBytes = freeBytes;
  bound.floorBytes = reserve / 2;
  if (freeBytes - reserve < bound.bytes) {
    bound.bytes = freeBytes - reserve;
    bound.byRoom = true;
  }
  return bound;
}

unsigned FileMbWithin(const WriteBound& bound, unsigned fileMb) {
  const uint64_t withinMb = bound.bytes / kMb + 1;
  return withinMb < fileMb ? static_cast<unsigned>(withinMb) : fileMb;
}

bool FileLimitMetTheBound(unsigned startedFileMb, unsigned fileMb, int exitCode) {
  return exitCode == 128 + SIGXFSZ && startedFileMb < fileMb;
}

RoomWatch::RoomWatch(const ProgramWrites& writes, const std::string& folder, const WriteBound& bound,
                     ProcessTreeGuard& guard)
    : writes_(writes), folder_(folder), bound_(bound), guard_(guard) {
  watcher_ = std::thread([this] { Watch(); });
  holder_ = std::thread([this] { Hold(); });
}

RoomWatch::~RoomWatch() { Stop(); }

void RoomWatch::Stop() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (watcher_.joinable()) watcher_.join();
  if (holder_.joinable()) holder_.join();
}

WrittenMeasure RoomWatch::Found() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return found_;
}

void RoomWatch::Hold() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    if (near_) {
      lock.unlock();
      HeldProcesses fresh = guard_.HoldTree();
      lock.lock();
      if (!deciding_) held_ = std::move(fresh);
    }
    // While none is held (the program not started yet, or between two processes) it looks again soon.
    const bool wasNear = near_;
    const auto wait = !wasNear ? kLongestLook : held_.size() == 0 ? kHoldAgeWhileNone : kHoldAge;
    wake_.wait_for(lock, wait, [this, wasNear] { return stopping_ || near_ != wasNear; });
  }
}

void RoomWatch::Watch() {
  SetPolicyWithShortSlices(0, SCHED_OTHER);  // a woken watch takes the processor from a writer at once
  const int64_t start = FreeBytesOf(folder_);
  if (start < 0) return;  // the room cannot be read: the run's measures alone hold the bound
  uint64_t base = static_cast<uint64_t>(start);  // the room when what the program may still write was known
  uint64_t remaining = bound_.bytes;              // what it may still write
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    const int64_t room = FreeBytesOf(folder_);
    auto wait = kLongestLook;
    if (room >= 0) {
      const uint64_t free = static_cast<uint64_t>(room);
      const uint64_t lost = base > free ? base - free : 0;
      // The step is room kept below the bound for the time a stop takes; close to it, at least kLeastStepBytes is
      // lost before a look stops the program, so that others' writes alone do not stop it at every look.
      const uint64_t step = std::min(kStepBytes, remaining / 2);
      const uint64_t trigger = std::max(remaining - step, kLeastStepBytes);
      if (free < bound_.floorBytes || lost >= trigger) {
        deciding_ = true;
        HeldProcesses held = std::move(held_);
        lock.unlock();
        const bool ended = Decide(held, base, remaining);
        lock.lock();
        deciding_ = false;
        if (ended) return;
        held_ = std::move(held);
        continue;
      }
      const uint64_t ahead = trigger - lost;
      wait = std::clamp<std::chrono::microseconds>(std::chrono::microseconds(ahead * 1000 / kFastestWriteBytesPerMs),
                                                   kShortestLook, kLongestLook);
      if (ahead < kNearBytes && !near_) {
        near_ = true;
        wake_.notify_all();
      }
    }
    wake_.wait_for(lock, wait, [this] { return stopping_; });
  }
}

bool RoomWatch::Decide(HeldProcesses& held, uint64_t& base, uint64_t& remaining) {
  // The processes held already stop at once; a look at every process then finds those started since.
  held.Signal(SIGSTOP);
  HeldProcesses all = guard_.HoldTree();
  all.Signal(SIGSTOP);
  // A process stops when its system call returns: the write it was making is finished before the measure.
  all.WaitStopped(kStopWait);
  WrittenMeasure measure = writes_.Measure(bound_.bytes);
  const int64_t room = FreeBytesOf(folder_);
  measure.diskLow = room >= 0 && static_cast<uint64_t>(room) < bound_.floorBytes;
  if (ExceedsWriteBound(bound_, measure)) {
    guard_.EndTree();
    const std::lock_guard<std::mutex> lock(mutex_);
    found_ = std::move(measure);
    ended_ = true;
    return true;
  }
  all.Signal(SIGCONT);
  held.Signal(SIGCONT);
  held = std::move(all);
  if (room >= 0) base = static_cast<uint64_t>(room);
  remaining = bound_.bytes - measure.bytes;
  return false;
}

std::string WriteLimitReason(const WriteBound& bound, const WrittenMeasure& measure) {
  const std::string limit = "its limit of " + std::to_string(bound.limitMb) +
                            " MB written in total (WriteLimitMB in section [Sandbox] of the settings file)";
  std::string reason = "The program exceeded ";
  if (measure.diskLow) {
    return "The disk of the program's folders fell below " + std::to_string(bound.floorBytes / 1024) +
           " KB free while it ran (files it removed but holds open count too), short of " + limit +
           "; it was ended and what it wrote was removed.";
  }
  if (bound.byRoom) {
    reason += "the room left on its disk: " + std::to_string(bound.freeBytes / kMb) + " MB were free, of which " +
              std::to_string((bound.freeBytes - bound.bytes) / kMb) + " MB stay for velmaris's records, below " + limit;
  } else {
    reason += limit;
  }
  if (measure.unmeasurable) reason += ": " + measure.why + ", which cannot be measured";
  return reason + "; what it wrote was removed.";
}

bool ExceedsWriteBound(const WriteBound& bound, const WrittenMeasure& measure) {
  return measure.unmeasurable || measure.diskLow || measure.bytes > bound.bytes;
}

bool DiskFilledByOthers(const WriteBound& bound, const WrittenMeasure& measure) {
  return measure.diskLow && !measure.unmeasurable && measure.bytes <= bound.bytes;
}

bool SetPolicyWithShortSlices(int id, int policy) {
  struct Attributes {
    uint32_t size;
    uint32_t policy;
    uint64_t flags;
    int32_t nice;
    uint32_t priority;
    uint64_t runtime;
    uint64_t deadline;
    uint64_t period;
  } attributes{};
  attributes.size = sizeof attributes;
  attributes.policy = static_cast<uint32_t>(policy);
  attributes.runtime = 100'000;  // ns: the shortest slice a normal thread may ask for
  if (::syscall(SYS_sched_setattr, id, &attributes, 0) == 0) return true;
  attributes.runtime = 0;  // a kernel without slices of a thread's choice: the policy alone
  return ::syscall(SYS_sched_setattr, id, &attributes, 0) == 0;
}

}  // namespace velmaris
