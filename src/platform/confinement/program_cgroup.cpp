#include "platform/confinement/program_cgroup.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/console.h"

namespace velmaris {
namespace {

constexpr std::string_view kGroupPrefix = "velmaris-";
// Removal: each pass ends what is listed in the group and tries to remove it; a killed process leaves the group
// once it has exited, a few milliseconds later.
constexpr int kRemovalPasses = 200;
constexpr long kRemovalPauseNs = 10'000'000;

/// A line of /proc/self/mountinfo: the mounted folder of the file system, where it is mounted, its type and its
/// options (a v1 hierarchy names its controllers there).
struct Mount {
  std::string root;
  std::string point;
  std::string type;
  std::string options;
};

/// A line of /proc/self/cgroup: "id:controllers:path" (v2: "0::path").
struct Membership {
  std::string id;
  std::string controllers;
  std::string path;
};

std::string ErrorText(int error) { return std::strerror(error); }

/// The whole of a small file of /proc or of a cgroup file system (their sizes say nothing); false with errno.
bool ReadSmallFile(const std::string& path, std::string& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out.clear();
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      const int error = errno;
      ::close(fd);
      errno = error;
      return got == 0;
    }
    out.append(buffer, static_cast<size_t>(got));
  }
}

/// Writes `value` to an existing cgroup file in one write, as the kernel wants it; 0 or the errno.
int WriteValue(const std::string& path, std::string_view value) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  const ssize_t wrote = ::write(fd, value.data(), value.size());
  const int error = wrote < 0 ? errno : (static_cast<size_t>(wrote) == value.size() ? 0 : EIO);
  ::close(fd);
  return error;
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = std::min(text.find(separator, start), text.size());
    if (end > start) parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

/// Whether `word` is one of the words of `list` (separated by `separator`, the list ending with a line end or not).
bool HasWord(std::string_view list, std::string_view word, char separator) {
  while (!list.empty() && list.back() == '\n') list.remove_suffix(1);
  for (const std::string_view part : Split(list, separator)) {
    if (part == word) return true;
  }
  return false;
}

/// A mountinfo path with its octal escapes (\040 for a space) undone.
std::string Unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '3') {
      out += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::vector<Mount> CgroupMounts() {
  std::string text;
  std::vector<Mount> mounts;
  if (!ReadSmallFile("/proc/self/mountinfo", text)) return mounts;
  for (const std::string_view line : Split(text, '\n')) {
    const std::vector<std::string_view> fields = Split(line, ' ');
    size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    if (dash + 3 >= fields.size()) continue;
    const std::string_view type = fields[dash + 1];
    if (type != "cgroup" && type != "cgroup2") continue;
    mounts.push_back({Unescape(fields[3]), Unescape(fields[4]), std::string(type), std::string(fields[dash + 3])});
  }
  return mounts;
}

std::vector<Membership> Memberships() {
  std::string text;
  std::vector<Membership> memberships;
  if (!ReadSmallFile("/proc/self/cgroup", text)) return memberships;
  for (const std::string_view line : Split(text, '\n')) {
    const size_t first = line.find(':');
    const size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    memberships.push_back({std::string(line.substr(0, first)), std::string(line.substr(first + 1, second - first - 1)),
                           std::string(line.substr(second + 1))});
  }
  return memberships;
}

/// The folder of the group `path` (as /proc/self/cgroup names it) under `mount`; empty when the mount does not
/// show it.
std::string GroupFolder(const Mount& mount, const std::string& path) {
  if (mount.root == "/") return path == "/" ? mount.point : mount.point + path;
  if (path == mount.root) return mount.point;
  if (path.size() > mount.root.size() && path.compare(0, mount.root.size(), mount.root) == 0 &&
      path[mount.root.size()] == '/') {
    return mount.point + path.substr(mount.root.size());
  }
  return {};
}

/// "velmaris-<pid>-<n>": unique among the runs of every process.
std::string NextGroupName() {
  static std::atomic<unsigned> counter{0};
  return std::string(kGroupPrefix) + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

/// Removes the empty groups beside ours that velmaris processes which no longer exist left (killed before they
/// could remove them). A group that still holds a process is not removed (rmdir refuses it).
void RemoveLeftGroups(const std::string& parent) {
  DIR* folder = ::opendir(parent.c_str());
  if (folder == nullptr) return;
  std::vector<std::string> left;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view name = entry->d_name;
    if (name.substr(0, kGroupPrefix.size()) != kGroupPrefix) continue;
    const std::string_view rest = name.substr(kGroupPrefix.size());
    const std::string pid(rest.substr(0, rest.find('-')));
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid.size() > 9) continue;
    const pid_t owner = static_cast<pid_t>(std::stol(pid));
    if (owner != ::getpid() && ::kill(owner, 0) != 0 && errno == ESRCH) left.push_back(parent + "/" + std::string(name));
  }
  ::closedir(folder);
  for (const std::string& group : left) ::rmdir(group.c_str());
}

/// SIGKILL to every process listed in the group (never this one).
void KillListed(const std::string& folder) {
  std::string text;
  if (!ReadSmallFile(folder + "/cgroup.procs", text)) return;
  for (const std::string_view line : Split(text, '\n')) {
    if (line.empty() || line.size() > 9 || line.find_first_not_of("0123456789") != std::string_view::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(std::string(line)));
    if (pid > 0 && pid != ::getpid()) ::kill(pid, SIGKILL);
  }
}

/// Ends what runs in the group (cgroup.kill where the kernel has it, else SIGKILL to each listed process, again
/// while one is left) and removes it; 0 or the errno of the last removal tried.
int EndAndRemove(const std::string& folder) {
  WriteValue(folder + "/cgroup.kill", "1");  // v2 since Linux 5.14; absent elsewhere
  int error = 0;
  for (int pass = 0; pass < kRemovalPasses; ++pass) {
    if (::rmdir(folder.c_str()) == 0 || errno == ENOENT) return 0;
    error = errno;
    if (error != EBUSY) return error;
    KillListed(folder);
    const timespec pause{0, kRemovalPauseNs};
    ::nanosleep(&pause, nullptr);
  }
  return error;
}

/// The count after `key` in a cgroup's "key value" lines; 0 when the file or the key is missing.
long long EventCount(const std::string& path, std::string_view key) {
  std::string text;
  if (!ReadSmallFile(path, text)) return 0;
  for (const std::string_view line : Split(text, '\n')) {
    const std::vector<std::string_view> words = Split(line, ' ');
    if (words.size() == 2 && words[0] == key) {
      const std::string count(words[1]);
      return count.find_first_not_of("0123456789") == std::string::npos ? std::stoll(count) : 0;
    }
  }
  return 0;
}

std::string Bytes(unsigned megabytes) { return std::to_string(static_cast<unsigned long long>(megabytes) << 20); }

/// Writes the limit files of a new group in order; a missing optional file is skipped (swap not accounted).
bool WriteLimits(const std::string& folder, const std::vector<std::pair<std::string, std::string>>& values,
                 const std::vector<std::string>& optional, std::string& why) {
  for (const auto& [file, value] : values) {
    const int error = WriteValue(folder + "/" + file, value);
    if (error == ENOENT && std::find(optional.begin(), optional.end(), file) != optional.end()) continue;
    if (error != 0) {
      why = "cannot write " + value + " to " + folder + "/" + file + ": " + ErrorText(error);
      return false;
    }
  }
  return true;
}

/// Whether groups made below `folder` get its memory and pids controllers (given to them here when they are not
/// yet) and this process may move processes into them (write the cgroup.procs of the group above both); else why not.
bool CanHoldGroups(const std::string& folder, std::string& why) {
  std::string controllers;
  if (!ReadSmallFile(folder + "/cgroup.controllers", controllers)) {
    why = "cannot read " + folder + "/cgroup.controllers: " + ErrorText(errno);
    return false;
  }
  if (!HasWord(controllers, "memory", ' ') || !HasWord(controllers, "pids", ' ')) {
    why = folder + " has no memory and pids controllers";
    return false;
  }
  std::string enabled;
  ReadSmallFile(folder + "/cgroup.subtree_control", enabled);
  for (const char* controller : {"memory", "pids"}) {
    if (HasWord(enabled, controller, ' ')) continue;
    // Refused (EBUSY) while processes are in the group itself, unless it is the root: a v2 group holds processes
    // or gives controllers to groups below it, not both.
    const int error = WriteValue(folder + "/cgroup.subtree_control", std::string("+") + controller);
    if (error != 0) {
      why = "cannot give the " + std::string(controller) + " controller to groups below " + folder + ": " +
            ErrorText(error);
      return false;
    }
  }
  if (::access((folder + "/cgroup.procs").c_str(), W_OK) != 0) {
    why = "cannot move processes into groups below " + folder + ": " + ErrorText(errno);
    return false;
  }
  return true;
}

}  // namespace

ProgramCgroup::ProgramCgroup(const ProgramLimits& limits) : limits_(limits) {
  std::string v2Why;
  if (MakeV2(limits, v2Why) && Open(v2Why)) return;
  Remove();
  std::string v1Why;
  if (MakeV1(limits, v1Why) && Open(v1Why)) return;
  Remove();
  why_ = "No control group holds the program's memory and process limits (cgroup v2: " + v2Why + "; cgroup v1: " +
         v1Why + ").";
}

ProgramCgroup::~ProgramCgroup() { Remove(); }

bool ProgramCgroup::MakeV2(const ProgramLimits& limits, std::string& why) {
  const std::vector<Mount> mounts = CgroupMounts();
  const auto mount = std::find_if(mounts.begin(), mounts.end(), [](const Mount& m) { return m.type == "cgroup2"; });
  if (mount == mounts.end()) {
    why = "not mounted";
    return false;
  }
  const std::vector<Membership> memberships = Memberships();
  const auto own = std::find_if(memberships.begin(), memberships.end(),
                                [](const Membership& m) { return m.id == "0" && m.controllers.empty(); });
  std::string parent = own == memberships.end() ? std::string() : GroupFolder(*mount, own->path);
  if (parent.empty()) {
    why = "this process's group is not under " + mount->point;
    return false;
  }
  // This process's own group holds processes (this one at least), so it can give controllers to groups below it
  // only where it is the root; else the nearest group above that can (a systemd slice) holds the new group.
  std::string above;
  for (bool first = true; !CanHoldGroups(parent, first ? why : above); first = false) {
    if (parent.size() <= mount->point.size()) return false;
    parent.erase(parent.rfind('/'));
  }
  RemoveLeftGroups(parent);
  const std::string folder = parent + "/" + NextGroupName();
  if (::mkdir(folder.c_str(), 0755) != 0) {
    why = "cannot make " + folder + ": " + ErrorText(errno);
    return false;
  }
  folders_.push_back(folder);
  v2_ = true;
  memoryFolder_ = pidsFolder_ = folder;
  // memory.oom.group: the out-of-memory killer ends the whole program, not one of its processes.
  return WriteLimits(folder,
                     {{"memory.max", Bytes(limits.memoryMb)},
                      {"memory.swap.max", "0"},
                      {"memory.oom.group", "1"},
                      {"pids.max", std::to_string(limits.processes)}},
                     {"memory.swap.max", "memory.oom.group"}, why);
}

bool ProgramCgroup::MakeV1(const ProgramLimits& limits, std::string& why) {
  const std::vector<Mount> mounts = CgroupMounts();
  const std::vector<Membership> memberships = Memberships();
  const std::string name = NextGroupName();
  for (const char* controller : {"memory", "pids"}) {
    const auto mount = std::find_if(mounts.begin(), mounts.end(), [&](const Mount& m) {
      return m.type == "cgroup" && HasWord(m.options, controller, ',');
    });
    const auto own = std::find_if(memberships.begin(), memberships.end(),
                                  [&](const Membership& m) { return HasWord(m.controllers, controller, ','); });
    if (mount == mounts.end() || own == memberships.end()) {
      why = std::string("no ") + controller + " hierarchy";
      return false;
    }
    const std::string parent = GroupFolder(*mount, own->path);
    if (parent.empty()) {
      why = "this process's " + std::string(controller) + " group is not under " + mount->point;
      return false;
    }
    const std::string folder = parent + "/" + name;
    std::string& slot = std::string_view(controller) == "memory" ? memoryFolder_ : pidsFolder_;
    slot = folder;
    if (std::find(folders_.begin(), folders_.end(), folder) != folders_.end()) continue;  // one hierarchy holds both
    RemoveLeftGroups(parent);
    if (::mkdir(folder.c_str(), 0755) != 0) {
      why = "cannot make " + folder + ": " + ErrorText(errno);
      return false;
    }
    folders_.push_back(folder);
  }
  // The limit first: the limit of memory and swap together may not be below it.
  return WriteLimits(memoryFolder_,
                     {{"memory.limit_in_bytes", Bytes(limits.memoryMb)},
                      {"memory.memsw.limit_in_bytes", Bytes(limits.memoryMb)}},
                     {"memory.memsw.limit_in_bytes"}, why) &&
         WriteLimits(pidsFolder_, {{"pids.max", std::to_string(limits.processes)}}, {}, why);
}

bool ProgramCgroup::Open(std::string& why) {
  for (const std::string& folder : folders_) {
    const std::string path = folder + "/cgroup.procs";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
      why = "cannot open " + path + ": " + ErrorText(errno);
      return false;
    }
    procsFds_.push_back(fd);
  }
  return true;
}

void ProgramCgroup::Remove() {
  for (const int fd : procsFds_) ::close(fd);
  procsFds_.clear();
  for (const std::string& folder : folders_) {
    const int error = EndAndRemove(folder);
    if (error != 0) {
      WriteToStandardError("The program's control group " + folder + " could not be removed: " + ErrorText(error) +
                           "\n");
    }
  }
  folders_.clear();
  memoryFolder_.clear();
  pidsFolder_.clear();
  v2_ = false;
}

int ProgramCgroup::JoinFromChild(const int* fds, size_t count) noexcept {
  for (size_t i = 0; i < count; ++i) {
    const ssize_t wrote = ::write(fds[i], "0", 1);
    if (wrote != 1) return wrote < 0 ? errno : EIO;
  }
  return 0;
}

bool ProgramCgroup::Adopt(int pid) const {
  const std::string text = std::to_string(pid);
  bool moved = ok();
  for (const int fd : procsFds_) {
    moved = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && moved;
  }
  return moved;
}

bool ProgramCgroup::MetMemoryLimit() const {
  return ok() && EventCount(memoryFolder_ + (v2_ ? "/memory.events" : "/memory.oom_control"), "oom_kill") > 0;
}

std::string ProgramCgroup::Reason() const {
  if (!ok()) return {};
  const std::string memoryEvents = memoryFolder_ + (v2_ ? "/memory.events" : "/memory.oom_control");
  if (EventCount(memoryEvents, "oom_kill") > 0) {
    return "The program exceeded its memory limit of " + std::to_string(limits_.memoryMb) + " MB.";
  }
  if (EventCount(pidsFolder_ + "/pids.events", "max") > 0) {
    return "The program exceeded its process limit of " + std::to_string(limits_.processes) + " processes.";
  }
  return {};
}

}  // namespace velmaris
