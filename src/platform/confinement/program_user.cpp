#include "platform/confinement/program_user.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <memory>
#include <algorithm>
#include <cstdint>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include "platform/environment.h"

namespace velmaris {
namespace {

constexpr unsigned kHighestId = 2147483647;
// Deeper folders are not walked (a working folder holds a few levels).
constexpr int kMaxDepth = 128;

/// What a hand-over stays out of: a folder of another file system than the one it started on (mounted below: not the
/// run's own; files are not judged by device, which an overlay file system reports for them from its layers) and
/// the folders it keeps, by device and inode.
struct GiveBounds {
  dev_t device = 0;
  std::vector<std::pair<dev_t, ino_t>> kept;

  bool Stops(const struct stat& st) const {
    if (S_ISDIR(st.st_mode) && st.st_dev != device) return true;
    for (const auto& [keptDevice, keptInode] : kept) {
      if (st.st_dev == keptDevice && st.st_ino == keptInode) return true;
    }
    return false;
  }
};

/// Gives the entry `name` of the folder `at` (that folder itself when `name` is empty, where `bounds` do not stop)
/// and, for a folder, what lies below it up to `bounds`; false with `failed` (the entry and why) when one cannot be
/// given.
bool GiveBelow(int at, const char* name, unsigned id, int depth, const GiveBounds& bounds, std::string& failed) {
  const auto fail = [&failed, name](int error) {
    failed = std::string(*name != '\0' ? name : ".") + ": " + std::strerror(error);
    return false;
  };
  struct stat st {};
  if (::fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW | AT_EMPTY_PATH) != 0) return errno == ENOENT || fail(errno);
  if (depth > 0 && bounds.Stops(st)) return true;
  if ((st.st_uid != id || st.st_gid != id) && ::fchownat(at, name, id, id, AT_SYMLINK_NOFOLLOW | AT_EMPTY_PATH) != 0) {
    return fail(errno);
  }
  if (!S_ISDIR(st.st_mode) || depth >= kMaxDepth) return true;
  const int fd = ::openat(at, *name == '\0' ? "." : name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT || fail(errno);
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(fd), &::closedir);
  if (!listing) {
    const int error = errno;
    ::close(fd);
    return fail(error);
  }
  for (const dirent* entry; (entry = ::readdir(listing.get())) != nullptr;) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    if (!GiveBelow(::dirfd(listing.get()), entry->d_name, id, depth + 1, bounds, failed)) return false;
  }
  return true;
}

/// Runs `call` (an errno-style result: 0 or the error) in a thread of its own that has taken the ids `id` (user and
/// group) by the system calls themselves: glibc's would give them to every thread. Its result, else the error of the
/// id change.
template <typename Call>
int AsProgramUser(unsigned id, const Call& call) {
  int result = 0;
  std::thread([&] {
    if (::syscall(SYS_setresgid, id, id, id) != 0 || ::syscall(SYS_setresuid, id, id, id) != 0) {
      result = errno;
      return;
    }
    result = call();
  }).join();
  return result;
}

/// One entry of a POSIX access ACL as the kernel stores it in "system.posix_acl_access" (after a 4-byte version 2),
/// little-endian as this host is.
struct AclEntry {
  uint16_t tag;
  uint16_t perm;
  uint32_t id;
};
constexpr uint32_t kAclVersion = 2;
constexpr uint16_t kAclUserObj = 0x01, kAclUser = 0x02, kAclGroupObj = 0x04, kAclMask = 0x10, kAclOther = 0x20;
constexpr uint32_t kAclNoId = 0xffffffffU;
constexpr uint16_t kReadEnter = 5;  // r-x

/// The access ACL of the open file `fd`: its stored entries, else the three its mode stands for; 0, else the error.
int ReadAcl(int fd, mode_t mode, std::vector<AclEntry>& entries) {
  char stored[4096];
  const ssize_t size = ::fgetxattr(fd, "system.posix_acl_access", stored, sizeof stored);
  if (size < 0) {
    if (errno != ENODATA) return errno;
    entries = {{kAclUserObj, static_cast<uint16_t>((mode >> 6) & 7), kAclNoId},
               {kAclGroupObj, static_cast<uint16_t>((mode >> 3) & 7), kAclNoId},
               {kAclOther, static_cast<uint16_t>(mode & 7), kAclNoId}};
    return 0;
  }
  uint32_t version = 0;
  const size_t bytes = static_cast<size_t>(size);
  if (bytes < sizeof version || (bytes - sizeof version) % sizeof(AclEntry) != 0) return EINVAL;
  std::memcpy(&version, stored, sizeof version);
  if (version != kAclVersion) return EINVAL;
  entries.resize((bytes - sizeof version) / sizeof(AclEntry));
  std::memcpy(entries.data(), stored + sizeof version, entries.size() * sizeof(AclEntry));
  return 0;
}

/// Adds read and enter for the user `id` to the access ACL of the open folder `fd`, with the mask widened by just
/// them: 0, else the error.
int AddReadEntry(int fd, unsigned id) {
  struct stat st {};
  std::vector<AclEntry> entries;
  if (::fstat(fd, &st) != 0) return errno;
  if (const int error = ReadAcl(fd, st.st_mode, entries); error != 0) return error;
  auto own = std::find_if(entries.begin(), entries.end(),
                          [id](const AclEntry& entry) { return entry.tag == kAclUser && entry.id == id; });
  if (own == entries.end()) entries.push_back({kAclUser, kReadEnter, id});
  else own->perm |= kReadEnter;
  // The mask bounds the named entries and the owning group. A new one lets the owning group keep what it has.
  auto mask = std::find_if(entries.begin(), entries.end(), [](const AclEntry& entry) { return entry.tag == kAclMask; });
  if (mask == entries.end()) {
    entries.push_back({kAclMask, static_cast<uint16_t>(((st.st_mode >> 3) & 7) | kReadEnter), kAclNoId});
  } else {
    mask->perm |= kReadEnter;
  }
  std::sort(entries.begin(), entries.end(),
            [](const AclEntry& a, const AclEntry& b) { return a.tag != b.tag ? a.tag < b.tag : a.id < b.id; });
  std::string stored(sizeof kAclVersion + entries.size() * sizeof(AclEntry), '\0');
  std::memcpy(stored.data(), &kAclVersion, sizeof kAclVersion);
  std::memcpy(stored.data() + sizeof kAclVersion, entries.data(), entries.size() * sizeof(AclEntry));
  return ::fsetxattr(fd, "system.posix_acl_access", stored.data(), stored.size(), 0) == 0 ? 0 : errno;
}

}  // namespace

std::optional<unsigned> ProgramUserId() {
  if (::geteuid() != 0) return std::nullopt;
  const std::string text = EnvironmentValue(kProgramUserVariable);
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) {
    return kDefaultProgramUserId;
  }
  const unsigned long value = std::stoul(text);
  return value >= 1 && value <= kHighestId ? static_cast<unsigned>(value) : kDefaultProgramUserId;
}

unsigned ProgramUid() { return ProgramUserId().value_or(::getuid()); }

unsigned ProgramGid() { return ProgramUserId().value_or(::getgid()); }

std::vector<std::string> SandboxNamespaceArgv() {
  if (!ProgramUserId()) return {"--unshare-all", "--cap-drop", "ALL"};
  return {"--unshare-pid", "--unshare-ipc", "--unshare-net",     "--unshare-uts", "--unshare-cgroup-try",
          "--cap-drop",    "ALL",           "--cap-add",         "CAP_SETUID",    "--cap-add",
          "CAP_SETGID",    "--cap-add",     "CAP_SETPCAP",   "--cap-add",     "CAP_DAC_READ_SEARCH"};
}

std::vector<std::string> ProgramUserCommand() {
  const std::optional<unsigned> id = ProgramUserId();
  if (!id) return {};
  const std::string number = std::to_string(*id);
  return {"/usr/bin/setpriv",     "--reuid=" + number, "--regid=" + number, "--clear-groups",
          "--bounding-set=-all", "--inh-caps=-all",   "--ambient-caps=-all", "--"};
}

int BecomeProgramUser(unsigned id) {
  if (::setgroups(0, nullptr) != 0 || ::setresgid(id, id, id) != 0 || ::setresuid(id, id, id) != 0) return errno;
  return 0;
}

int ProgramLimitOf(int pid, int resource, const rlimit* set, rlimit* old) {
  const auto which = static_cast<__rlimit_resource>(resource);
  if (::prlimit(pid, which, set, old) == 0) return 0;
  const int error = errno;
  const std::optional<unsigned> id = ProgramUserId();
  if (error != EPERM || !id) return error;
  // The kernel asks for the user's id and the group's.
  return AsProgramUser(*id, [&] { return ::prlimit(pid, which, set, old) == 0 ? 0 : errno; });
}

bool GiveToProgramUser(const std::string& folder, std::string& error, const std::vector<std::string>& kept) {
  const std::optional<unsigned> id = ProgramUserId();
  if (!id) return true;
  const int fd = ::open(folder.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) {
    error = "Could not open " + folder + " (" + std::strerror(errno) + ").";
    return false;
  }
  GiveBounds bounds;
  struct stat st {};
  if (::fstat(fd, &st) == 0) bounds.device = st.st_dev;
  for (const std::string& path : kept) {
    if (::stat(path.c_str(), &st) == 0) bounds.kept.emplace_back(st.st_dev, st.st_ino);
  }
  std::string failed;
  const bool given = GiveBelow(fd, "", *id, 0, bounds, failed);
  ::close(fd);
  if (!given) error = "Could not give " + folder + " to the programs' user " + std::to_string(*id) + " (" + failed + ").";
  return given;
}

bool LetProgramUserRead(const std::string& folder, std::string& error) {
  const std::optional<unsigned> id = ProgramUserId();
  if (!id) return true;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error = "Could not open " + folder + " (" + std::strerror(errno) + ").";
    return false;
  }
  // Asked of the folder itself: the folders above it are the sandbox's own, open to all.
  const auto mayRead = [fd] { return ::faccessat(fd, "", R_OK | X_OK, AT_EMPTY_PATH | AT_EACCESS) == 0 ? 0 : errno; };
  int result = AsProgramUser(*id, mayRead);
  if (result != 0) result = AddReadEntry(fd, *id);
  ::close(fd);
  if (result != 0) {
    error = "Could not let the programs' user " + std::to_string(*id) + " read " + folder + " (" +
            std::strerror(result) + ").";
  }
  return result == 0;
}

}  // namespace velmaris
