#include "platform/program_user.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <memory>
#include <sys/stat.h>
#include <sys/syscall.h>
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
  // The thread takes the ids (the kernel asks for the user's and the group's) by the system calls themselves:
  // glibc's would give them to every thread.
  int result = 0;
  std::thread([&] {
    if (::syscall(SYS_setresgid, *id, *id, *id) != 0 || ::syscall(SYS_setresuid, *id, *id, *id) != 0) {
      result = errno;
      return;
    }
    result = ::prlimit(pid, which, set, old) == 0 ? 0 : errno;
  }).join();
  return result;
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

}  // namespace velmaris
