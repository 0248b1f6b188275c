#include "platform/confinement/exe_runner.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <csignal>
#include <linux/fs.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/confinement/console_launcher.h"
#include "platform/disk_room.h"
#include "platform/environment.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/process_tree_guard.h"
#include "platform/confinement/program_cgroup.h"
#include "platform/confinement/program_writes.h"
#include "platform/pseudo_terminal.h"
#include "platform/confinement/sandbox.h"
#include "platform/confinement/sandbox_join.h"
#include "platform/work_counts.h"
#include "platform/confinement/seccomp_filter.h"
#include "platform/confinement/server_memory.h"
#include "platform/confinement/session_processes.h"
#include "platform/confinement/session_holdings.h"
#include "platform/confinement/session_watch.h"
#include "platform/confinement/server_keeper.h"
#include "platform/stdin_feeder.h"
#include "platform/unique_fd.h"

extern char** environ;

namespace velmaris {
namespace {

constexpr std::string_view kDefaultWineFolder = "/usr/lib/wine";
// Seconds a Wine server stays unused before its keeper ends it: a run's programs share one server, and
// EndExeRunnerServers ends it when the run is over; a run that is cut off leaves it for no longer than this.
// `VELMARIS_WINE_SERVER_IDLE_SECONDS` replaces it for tests.
constexpr int kServerIdleSeconds = 120;
// Written into a prefix once it is complete, so a half-made one (a killed start) is made again.
constexpr std::string_view kReadyMark = ".velmaris-prefix-ready";
// Written into a root prefix copied since programs stopped writing it, so one that earlier programs wrote is made
// again.
constexpr std::string_view kPristineMark = ".velmaris-root-pristine";
constexpr int kPollIntervalMs = 100;
constexpr int kWriteMeasureMs = 250;  // the shortest time between two measures of what a program wrote
// A program's exit code from 128 on: the process that waits for it outside the sandbox ends with 128 + the signal
// that killed it.
constexpr int kKilledBySignal = 128;
// How long the end of a session that killed its program may take to show, and how often it is looked for.
constexpr int kSessionEndWaitMs = 5000;
constexpr int kSessionEndPollMs = 20;
// How long a program waits for the programs of other folders to end before its prefix's server is started for it.
constexpr int kServerChangeWaitMs = 600000;
// How long a program beyond its write bound waits for the other programs of its session before that session's folder
// is removed (when they do not end, their session stays until it ends).
constexpr int kSessionRemovalWaitMs = 2000;
// How long a Wine server asked to end may take (it ends its session's processes and saves the registry).
constexpr int kServerEndTimeoutMs = 10000;
// How long each step of a session's start may take: its sandbox, its server's first connection, its first program
// (the session watch, whose start boots Wine's own processes) and the watch's first answers. On a busy machine a boot
// takes many times its quiet few seconds; a step that fails ends the start, so each is given room.
constexpr int kSessionStartStepMs = 60000;
// How long a booted session is given to come to rest, and the pause between two looks at it (WaitForSessionRest).
constexpr int kSessionSettleMs = 1000;
constexpr int kSessionSettleLookMs = 20;
// The pause between two looks at the session watch once it answered an ask (SessionHoldingsListing).
constexpr int kWatchSettleLookMs = 2;
// How long a new server waits for the keeper of the one before to end (it ends that server within two grace times
// of 10 s, then its sweeper ends the server's processes).
constexpr int kKeeperEndWaitMs = 30000;
// How Wine's own lines begin when it could not start a program at all (a damaged prefix is one cause).
constexpr std::string_view kStartFailure = "Wine could not start the program: ";
// Said by a run whose Wine session could not start the program while one made afresh could.
constexpr std::string_view kSessionChangedNotice =
    "The program's Wine session was changed by an earlier program and could not start it; it ran in a session made "
    "afresh.";
// Said by a run whose Wine session (its server, keeper or sandbox) ended under the program and that ran again in one
// made afresh: a program cannot end them (no signal of its reaches a process of its session outside its own
// processes), so the loss is the host's, never the program's verdict. A second loss stands as the run's failure, as
// does a loss after the caller was given some of the program's output (it would be given twice).
constexpr std::string_view kSessionLostNotice =
    "The program's Wine session ended while it ran, not by the program; it ran again in a session made afresh.";
// A prefix's system file whose link count tells a prefix that still shares its files with others (earlier
// versions hard-linked the Windows folder of the per-user prefix).
constexpr std::string_view kSharedProbeFile = "drive_c/windows/system32/kernel32.dll";
// The file in which Debian's Wine names a prefix's server base folder under $TMPDIR.
constexpr std::string_view kServerBaseFile = "wineserver";
// About what an initialised prefix takes on disk, for the message of one that could not be made on a full disk
// while no prefix is there to measure.
constexpr unsigned long long kPrefixBytes = 700ULL * 1024 * 1024;

std::string ArchName(ExeArch arch) { return arch == ExeArch::Win32 ? "win32" : "win64"; }

std::string WineServer() { return WineFolder() + "/wineserver"; }

/// The folder Wine keeps its servers' sockets in for the prefixes beside `prefix` (its TMPDIR): a folder of the runner
/// folder, which the sandboxes of its server and programs share, and which goes with the runner folder.
std::string WineTempFolder(const std::string& prefix) {
  return std::filesystem::path(prefix).parent_path().string() + "/tmp";
}

/// The Wine settings of a prefix, as NAME=value entries.
std::vector<std::string> WineSettings(const std::string& prefix) {
  return {"WINEDEBUG=-all,err+module,err+virtual", "WINEDLLOVERRIDES=mscoree,mshtml=;winedbg.exe=d", "WINEPREFIX=" + prefix,
          "TMPDIR=" + WineTempFolder(prefix)};
}

/// A Wine setting of the runner that a user's run of the program lacks: it keeps Wine quiet and a crash from
/// waiting on the debugger, and only the checks' runs have it.
bool IsCheckSetting(const std::string& entry) {
  return entry.rfind("WINEDEBUG=", 0) == 0 || entry.rfind("WINEDLLOVERRIDES=", 0) == 0;
}

}  // namespace

bool ExeRunnerOwnsVariable(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper.rfind("WINE", 0) == 0 || upper.rfind("LD_", 0) == 0) return true;
  for (const std::string_view owned : {"PATH", "HOME", "TMPDIR", "USER", "LOGNAME"}) {
    if (upper == owned) return true;
  }
  return upper + "=" == kRunMarkName;
}

namespace {

/// Why `entries` (a run's own NAME=value settings) cannot be set: a name that is not a plain one (a letter or
/// underscore, then letters, digits and underscores) or that the runner sets itself; empty when they can.
std::string RunEnvironmentRefusal(const std::vector<std::string>& entries) {
  for (const std::string& entry : entries) {
    const size_t equals = entry.find('=');
    const std::string_view name = std::string_view(entry).substr(0, equals);
    const bool plain = equals != std::string::npos && !name.empty() &&
                       std::isdigit(static_cast<unsigned char>(name.front())) == 0 &&
                       std::all_of(name.begin(), name.end(), [](char c) {
                         return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
                       });
    if (!plain || entry.find('\0') != std::string::npos) {
      return "The run's environment cannot set \"" + entry.substr(0, 80) + "\": not a NAME=value setting.";
    }
    if (ExeRunnerOwnsVariable(name)) {
      return "The run's environment cannot set " + std::string(name) + ": the exe runner sets it itself.";
    }
  }
  return {};
}

/// `environment` with each of `entries` in place of the entry of the same name, or added after it.
void SetEntries(std::vector<std::string>& environment, const std::vector<std::string>& entries) {
  for (const std::string& entry : entries) {
    const std::string_view name(entry.data(), entry.find('=') + 1);
    const auto same = std::find_if(environment.begin(), environment.end(),
                                   [name](const std::string& known) { return known.rfind(name, 0) == 0; });
    if (same != environment.end()) {
      *same = entry;
    } else {
      environment.push_back(entry);
    }
  }
}

/// This process's environment with the Wine settings of a prefix in place of any it has.
std::vector<std::string> WineEnvironment(const std::string& prefix) {
  std::vector<std::string> environment;
  const std::vector<std::string> settings = WineSettings(prefix);
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('=') + 1);
    bool replaced = false;
    for (const std::string& setting : settings) replaced = replaced || setting.rfind(name, 0) == 0;
    if (!replaced) environment.emplace_back(text);
  }
  environment.insert(environment.end(), settings.begin(), settings.end());
  return environment;
}

bool Within(const std::string& path, const std::string& folder) {
  return path == folder ||
         (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/');
}

bool MakeFolders(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    CreateFolder(path.substr(0, slash));
  }
  return CreateFolder(path);
}

/// Runs argv with standard handles on /dev/null and waits for it; the exit code, or -1 when it could not start.
/// The environment is this process's, or `environment` when given.
int RunQuiet(const std::vector<std::string>& argv, const std::vector<std::string>* environment = nullptr,
             const std::vector<int>& inherited = {}) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  for (const int fd : inherited) posix_spawn_file_actions_adddup2(&actions, fd, fd);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  if (environment != nullptr) {
    for (const std::string& entry : *environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
  }
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environment ? envp.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  return WaitForChild(pid);
}

/// RunQuiet with the Wine settings of a prefix (and `extra`, NAME=value, when given).
int RunInPrefix(const std::string& prefix, const std::vector<std::string>& argv, const std::string& extra = {}) {
  CreateFolder(WineTempFolder(prefix));
  std::vector<std::string> environment = WineEnvironment(prefix);
  if (!extra.empty()) environment.push_back(extra);
  return RunQuiet(argv, &environment);
}

bool IsReady(const std::string& prefix) { return GetPathKind(prefix + "/" + std::string(kReadyMark)) == PathKind::File; }

std::string TempSibling(const std::string& folder) { return folder + ".tmp-" + std::to_string(ProcessId()); }

std::string OldSibling(const std::string& folder) { return folder + ".old-" + std::to_string(ProcessId()); }

/// The lock file that every runner of a prefix holds shared while it may use the prefix's server.
std::string InUseLockPath(const std::string& prefix) { return prefix + ".in-use"; }

/// The file that names the process id of the Wine server that a runner of this root started for the prefix.
std::string ServerRecordPath(const std::string& prefix) { return prefix + ".server"; }

/// The lock file that the keeper of the prefix's server (and its sweeper) holds exclusively while it lives.
std::string KeeperLockPath(const std::string& prefix) { return prefix + ".keeper"; }

/// The entry in the environment of every Wine process of the prefix (the server, its session, the programs).
std::string PrefixEntry(const std::string& prefix) { return "WINEPREFIX=" + prefix; }

/// True while the keeper of the prefix's server, or its sweeper, lives: a process holds the keeper lock.
bool KeeperLives(const std::string& prefix) {
  const int fd = OpenRegularFile(KeeperLockPath(prefix), O_RDONLY, 0);
  if (fd < 0) return false;
  int taken;
  while ((taken = ::flock(fd, LOCK_SH | LOCK_NB)) != 0 && errno == EINTR) {
  }
  ::close(fd);
  return taken != 0;
}

int ServerIdleSeconds() {
  const std::string seam = EnvironmentValue("VELMARIS_WINE_SERVER_IDLE_SECONDS");
  if (seam.empty() || seam.size() > 6 || seam.find_first_not_of("0123456789") != std::string::npos) {
    return kServerIdleSeconds;
  }
  return std::stoi(seam);
}

/// Where a prefix's Wine server keeps its lock and socket: `<base>/server-<device>-<inode>` (device and inode of the
/// prefix in hexadecimal), where the base is the prefix's Wine temporary folder joined with the folder named in the
/// prefix's `wineserver` file (Debian's Wine makes one per prefix), else with `.wine-<uid>`. Empty when the prefix is gone.
struct ServerFolderOf {
  std::string base;
  std::string folder;
  bool baseOfItsOwn = false;  // the base is the prefix's own (named in its file), not every prefix's
};

ServerFolderOf ServerFolder(const std::string& prefix) {
  ServerFolderOf where;
  struct stat st {};
  if (::stat(prefix.c_str(), &st) != 0) return where;
  const std::string tmp = WineTempFolder(prefix);
  std::string named;
  ReadFileBytes(prefix + "/" + std::string(kServerBaseFile), named);
  while (!named.empty() && (named.back() == '\n' || named.back() == '\0')) named.pop_back();
  where.baseOfItsOwn = !named.empty() && named.find('/') == std::string::npos && named != "." && named != "..";
  char folder[64];
  std::snprintf(folder, sizeof folder, "/server-%llx-%llx", static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  where.base = tmp + "/" + (where.baseOfItsOwn ? named : ".wine-" + std::to_string(::getuid()));
  where.folder = where.base + folder;
  return where;
}

/// Removes what an ended server left in the temporary folder: its own folder, and the prefix's base folder once
/// it is empty (only this prefix's servers use it: a copied prefix names none, so its first server makes its own).
void RemoveServerFolder(const ServerFolderOf& where) {
  if (where.folder.empty()) return;
  RemoveFolderRecursive(where.folder);
  if (where.baseOfItsOwn) ::rmdir(where.base.c_str());
}

/// The process id at the end of a temporary sibling's name (`<name>.tmp-<pid>`, `<name>.old-<pid>`); 0 for any
/// other name.
int TemporaryOwner(std::string_view entry, std::string_view name) {
  for (const std::string_view kind : {".tmp-", ".old-"}) {
    if (entry.size() <= name.size() + kind.size() || entry.substr(0, name.size()) != name ||
        entry.substr(name.size(), kind.size()) != kind) {
      continue;
    }
    int pid = 0;
    for (const char c : entry.substr(name.size() + kind.size())) {
      if (c < '0' || c > '9' || pid > 100'000'000) return 0;
      pid = pid * 10 + (c - '0');
    }
    return pid;
  }
  return 0;
}

/// Removes the half-made prefixes that processes which have died left beside `name` in `folder` (a killed first
/// start, a killed copy): the Wine server that may still be initialising one is ended first.
void RemoveDeadTemporaries(const std::string& folder, std::string_view name) {
  for (const FolderEntry& entry : ListFolder(folder)) {
    const int owner = TemporaryOwner(entry.name, name);
    if (owner <= 0 || owner == ProcessId() || IsProcessRunning(owner) || entry.kind != PathKind::Folder) continue;
    const std::string path = folder + "/" + entry.name;
    RunInPrefix(path, {WineServer(), "-k"});
    RemoveFolderRecursive(path);
  }
}

/// The folder of the per-user prefixes; empty when the user has no absolute cache or home folder.
std::string UserPrefixesFolder() {
  std::string cache = EnvironmentValue("XDG_CACHE_HOME");
  if (cache.empty() || cache.front() != '/') {
    const std::string home = HomeFolder();
    if (home.empty() || home.front() != '/') return {};
    cache = home + "/.cache";
  }
  return cache + "/velmaris/wine";
}

/// Initialises a prefix with wineboot and waits until its server has ended, so the registry is on disk.
/// Under load a first wineboot can fail at once while its server is still starting; it is tried once more.
/// The caller holds `lockPath` while it makes the prefix. Every process of the initialisation (wineboot, the server
/// it starts, the services the server starts) carries the mark of a tree guard: a process that is stopped or dies
/// meanwhile leaves none of them running, and its guard then removes the half-made prefix whole (unless another
/// process has taken the lock meanwhile: that one removes the dead process's half-made prefixes itself).
bool InitialisePrefix(const std::string& prefix, ExeArch arch, const std::string& lockPath) {
  if (!MakeFolders(prefix)) return false;
  ProcessTreeGuard guard(GuardLastCommand{lockPath, {"/bin/rm", "-rf", "--", prefix}, {}});
  if (!guard.ok()) return false;
  const std::string systemFolder = prefix + "/drive_c/windows/system32";
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const int code = RunInPrefix(prefix, {WineLoader(arch), "wineboot", "-i"}, guard.MarkEntry());
    RunInPrefix(prefix, {WineServer(), "-w"});
    RemoveServerFolder(ServerFolder(prefix));
    if (code == 0 && GetPathKind(systemFolder) == PathKind::Folder) return true;
  }
  return false;
}

/// Copies the bytes of `source` into `target` from their starts, in the kernel where it can (copy_file_range),
/// else through a buffer; false with `reason` (the system's word for it, "No space left on device" on a full disk)
/// when a read or a write fails.
bool CopyBytes(int source, int target, std::string& reason) {
  for (;;) {
    const ssize_t copied = ::copy_file_range(source, nullptr, target, nullptr, 1 << 30, 0);
    if (copied == 0) return true;
    if (copied > 0 || errno == EINTR) continue;
    // Where the kernel cannot copy between these files, the buffer goes on from where it stopped.
    if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EBADF) break;
    reason = std::strerror(errno);
    return false;
  }
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(source, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    if (got == 0) return true;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(target, buffer + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        reason = std::strerror(put < 0 ? errno : ENOSPC);
        return false;
      }
      done += put;
    }
  }
  reason = std::strerror(errno);
  return false;
}

/// Copies one file as a reflink where the file system offers one (the copy shares blocks until either side is
/// written), else byte for byte; the copy never shares its inode with the source. On failure `reason` says why.
bool CloneFile(const std::filesystem::path& from, const std::filesystem::path& to, std::string& reason) {
  const int source = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0) {
    reason = std::strerror(errno);
    return false;
  }
  struct stat st {};
  const int target =
      ::fstat(source, &st) == 0 ? ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777) : -1;
  if (target < 0) reason = std::strerror(errno);
  const bool copied = target >= 0 && (::ioctl(target, FICLONE, source) == 0 || CopyBytes(source, target, reason));
  // A copy that found no room names the disk (disk_room.h), as every other write does.
  if (!copied) NoteWriteFailure(to.string(), errno);
  ::close(source);
  if (target >= 0 && ::close(target) != 0 && copied) {
    reason = std::strerror(errno);
    NoteWriteFailure(to.string(), errno);
    return false;
  }
  return copied;
}

// How many files a prefix copy writes at once: a prefix is some 800 files of 700 MB, which one writer copies in
// about four times the time of four.
constexpr size_t kCopyWriters = 4;

/// Copies the files `files` (source, copy) with up to kCopyWriters at once; false with `reason` (the first failing
/// file in the list, and why) when one could not be copied, the others then left as they are.
bool CopyFiles(const std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& files, std::string& reason) {
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::vector<std::string> reasons(files.size());
  const auto work = [&] {
    for (size_t i = next++; i < files.size() && !failed; i = next++) {
      if (!CloneFile(files[i].first, files[i].second, reasons[i])) {
        reasons[i] = files[i].second.string() + ": " + reasons[i];
        failed = true;
      }
    }
  };
  {
    std::vector<std::jthread> writers;
    try {
      for (size_t w = 1; w < std::min(kCopyWriters, files.size()); ++w) writers.emplace_back(work);
    } catch (const std::system_error&) {
      // Fewer writers: the ones there (and this thread) copy every file.
    }
    work();
  }
  if (!failed) return true;
  for (size_t i = 0; i < files.size(); ++i) {
    if (!reasons[i].empty()) {
      reason = reasons[i];
      break;
    }
  }
  return false;
}

/// Copies a prefix: every file is a copy of its own (a program may write any of them), symbolic links stay links.
/// On failure `reason` names the file that could not be copied and why.
bool CopyPrefix(const std::string& from, const std::string& to, std::string& reason) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(to, ec);
  fs::path at = to;
  // The folders and links in the walk's order, so each file's folder is there before the files are copied.
  std::vector<std::pair<fs::path, fs::path>> files;
  for (auto it = fs::recursive_directory_iterator(from, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // The copy's first server makes a base folder of its own instead of sharing the source's.
    if (it.depth() == 0 && it->path().filename() == kServerBaseFile) continue;
    at = fs::path(to) / it->path().lexically_relative(from);
    const fs::file_status status = it->symlink_status(ec);
    if (ec) break;
    if (fs::is_symlink(status)) {
      fs::copy_symlink(it->path(), at, ec);
    } else if (fs::is_directory(status)) {
      fs::create_directory(at, ec);
    } else if (fs::is_regular_file(status)) {
      files.emplace_back(it->path(), at);
    }
    if (ec) break;
  }
  if (ec) {
    reason = at.string() + ": " + ec.message();
    return false;
  }
  return CopyFiles(files, reason);
}

/// True when the prefix's system files are hard links shared with another prefix.
bool SharesFiles(const std::string& prefix) {
  struct stat st {};
  return ::stat((prefix + "/" + std::string(kSharedProbeFile)).c_str(), &st) == 0 && st.st_nlink > 1;
}

/// Puts a fresh copy of `from` in the place of `prefix` (which may be in use: its server and programs go on with
/// the folder they have, which is then removed). False with `reason` when the copy could not be made or placed;
/// nothing of a failed copy is left behind.
bool PlaceCopy(const std::string& from, const std::string& prefix, std::string& reason) {
  const std::string temp = TempSibling(prefix);
  const std::string old = OldSibling(prefix);
  RemoveFolderRecursive(temp);
  bool placed = CopyPrefix(from, temp, reason);
  if (placed && GetPathKind(prefix) != PathKind::Missing && !RenamePath(prefix, old)) {
    placed = false;
    reason = "could not move the old prefix aside";
  }
  if (placed && !RenamePath(temp, prefix)) {
    placed = false;
    reason = "could not put the copy in its place";
  }
  RemoveFolderRecursive(temp);
  RemoveFolderRecursive(old);
  return placed;
}

/// The bytes the files of a prefix take on disk (links not followed); 0 when it cannot be walked.
unsigned long long PrefixDiskBytes(const std::string& prefix) {
  namespace fs = std::filesystem;
  unsigned long long total = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(prefix, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) == 0) total += static_cast<unsigned long long>(st.st_blocks) * 512;
  }
  return ec ? 0 : total;
}

/// What to add to a message about a prefix that could not be made: the full disk named where a write found no
/// room, and when the disk that holds it has less room than `model` (the prefix it copies; none: one being
/// initialised) takes, how much it has.
std::string FreeSpaceNote(const std::string& prefix, const std::string& model = {}) {
  std::string note;
  if (const std::optional<NoRoomWrite> full = FirstNoRoomWrite()) note = " " + NoRoomText(*full);
  struct statvfs fs {};
  const std::string folder = std::filesystem::path(prefix).parent_path().string();
  if (::statvfs(folder.c_str(), &fs) != 0) return note;
  const unsigned long long freeBytes = static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize;
  const unsigned long long measured = model.empty() ? 0 : PrefixDiskBytes(model);
  const unsigned long long needed = measured > 0 ? measured : kPrefixBytes;
  if (freeBytes >= needed) return note;
  return note + " Only " + std::to_string(freeBytes / (1024 * 1024)) + " MB are free on the disk that holds " +
         folder + "; " + (measured > 0 ? "the Wine prefix " + model + " takes " : "a Wine prefix needs about ") +
         std::to_string(needed / (1024 * 1024)) + " MB.";
}

/// The initialised per-user prefix of an architecture, made once under a lock (again with `remake`, when copies
/// of it cannot start programs); false when there is no cache folder or it cannot be made.
bool EnsureUserPrefix(ExeArch arch, std::string& folder, bool remake = false) {
  const std::string parent = UserPrefixesFolder();
  if (parent.empty()) return false;
  folder = parent + "/" + ArchName(arch);
  if (IsReady(folder) && !remake) return true;
  if (!MakeFolders(parent)) return false;
  FileLock lock(parent + "/" + ArchName(arch) + ".lock");
  RemoveDeadTemporaries(parent, ArchName(arch));
  if (IsReady(folder) && !remake) return true;
  const std::string temp = TempSibling(folder);
  RemoveFolderRecursive(temp);
  if (!InitialisePrefix(temp, arch, parent + "/" + ArchName(arch) + ".lock") ||
      !WriteFileBytes(temp + "/" + std::string(kReadyMark), "")) {
    RemoveFolderRecursive(temp);
    return false;
  }
  const std::string old = OldSibling(folder);
  const bool placed = (GetPathKind(folder) == PathKind::Missing || RenamePath(folder, old)) && RenamePath(temp, folder);
  RemoveFolderRecursive(old);
  RemoveFolderRecursive(temp);
  return placed;
}

/// The runner folder's prefix of an architecture: a copy of the per-user prefix, else (no per-user prefix can be
/// had) initialised in place. A prefix that still shares its files with the per-user prefix is copied again. With
/// `remake`, the prefix is made again whatever its state. A copy that fails (a full disk) is not followed by an
/// initialisation in place, which would need the same room; a failed one leaves no half-made prefix behind.
bool EnsureRunPrefix(const std::string& prefix, ExeArch arch, std::string& error, bool remake = false) {
  const auto usable = [&prefix] {
    return IsReady(prefix) && GetPathKind(prefix + "/" + std::string(kPristineMark)) == PathKind::File &&
           !SharesFiles(prefix);
  };
  if (!remake && usable()) return true;
  FileLock lock(prefix + ".lock");
  RemoveDeadTemporaries(std::filesystem::path(prefix).parent_path().string(), ArchName(arch));
  if (!remake && usable()) return true;  // another process made it meanwhile
  std::string user;
  if (EnsureUserPrefix(arch, user)) {
    std::string reason;
    if (PlaceCopy(user, prefix, reason) && IsReady(prefix) &&
        WriteFileBytes(prefix + "/" + std::string(kPristineMark), "")) {
      return true;
    }
    if (reason.empty()) reason = "the copy is not complete";
    error = "Could not copy the Wine prefix " + user + " to " + prefix + ": " + reason + "." +
            FreeSpaceNote(prefix, user);
    return false;
  }
  const std::string old = OldSibling(prefix);
  if (GetPathKind(prefix) != PathKind::Missing && !RenamePath(prefix, old)) RemoveFolderRecursive(prefix);
  RemoveFolderRecursive(old);
  if (InitialisePrefix(prefix, arch, prefix + ".lock") && WriteFileBytes(prefix + "/" + std::string(kReadyMark), "") &&
      WriteFileBytes(prefix + "/" + std::string(kPristineMark), "")) {
    return true;
  }
  RemoveFolderRecursive(prefix);
  error = "Could not initialise the Wine prefix " + prefix + "." + FreeSpaceNote(prefix);
  return false;
}

/// Waits until the prefix's server, asked to end, has ended (`wineserver -w` waits on its lock); false when it has
/// not ended in time.
bool WaitForServerEnd(const std::string& prefix) {
  const std::vector<std::string> environment = WineEnvironment(prefix);
  ChildProcess waiter;
  std::string error;
  if (!waiter.Start({WineServer(), "-w"}, "", error, &environment)) return false;
  waiter.CloseStdin();
  return waiter.Drain(kServerEndTimeoutMs, 0, {}).end == DrainEnd::Exited;
}

/// Ends the prefix's Wine server, if one runs, and waits until it has ended. `wineserver -k` would look for the
/// end in growing pauses (50 ms, 100 ms, ...) and come back up to a quarter of a second after it; so the server is
/// sent what -k sends it first (SIGINT, `-k2`) and `wineserver -w` waits on the server's lock. A server that has
/// not ended in time gets `-k`, which kills it in the end.
void EndServer(const std::string& prefix) {
  const ServerFolderOf where = ServerFolder(prefix);
  if (RunInPrefix(prefix, {WineServer(), "-k2"}) == 0 && !WaitForServerEnd(prefix)) {
    RunInPrefix(prefix, {WineServer(), "-k"});
  }
  RemoveServerFolder(where);
}

/// The Wine server that runs for a prefix: its process id (0 when none runs) and its master socket, which refuses
/// connections from the moment the server begins to end (before it ends its programs).
struct WineServerOf {
  int pid = 0;
  std::string socket;
};

/// A server holds a write lock on `lock` in its folder (ServerFolder) beside its socket.
WineServerOf FindServer(const std::string& prefix) {
  WineServerOf server;
  const ServerFolderOf where = ServerFolder(prefix);
  if (where.folder.empty()) return server;
  const std::string& serverFolder = where.folder;
  const int fd = ::open((serverFolder + "/lock").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return server;
  struct flock query {};
  query.l_type = F_WRLCK;
  query.l_whence = SEEK_SET;
  const bool asked = ::fcntl(fd, F_GETLK, &query) == 0;
  ::close(fd);
  if (asked && query.l_type != F_UNLCK) server = {static_cast<int>(query.l_pid), serverFolder + "/socket"};
  return server;
}

/// False once nothing accepts connections on the Unix socket (closed, or its file gone).
bool Accepts(const std::string& socketPath) {
  // A socket path longer than a socket address holds (a deep TMPDIR) is reached through its folder's descriptor, as
  // Wine's own programs reach it from inside that folder.
  const size_t slash = socketPath.rfind('/');
  const std::string folderPath = slash == std::string::npos ? "." : socketPath.substr(0, slash + 1);
  const int folder = ::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return errno != ENOENT;
  const std::string shortPath = "/proc/self/fd/" + std::to_string(folder) + "/" + socketPath.substr(slash + 1);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const bool fits = shortPath.size() < sizeof address.sun_path;
  if (fits) shortPath.copy(address.sun_path, shortPath.size());
  const int fd = fits ? ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0) : -1;
  if (fd < 0) {
    ::close(folder);
    return true;  // cannot tell
  }
  const int connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int reason = errno;
  ::close(fd);
  ::close(folder);
  return connected == 0 || (reason != ECONNREFUSED && reason != ENOENT);
}

/// Whether the program's Wine server, or its session's first process, ended while the program ran. A program whose
/// server went away ends as if it had returned 0 (Wine ends a client that loses its server with status 0). A server
/// that ends on its own closes its socket first, then ends its programs, then itself, so a server that is gone or no
/// longer accepts connections when the program has ended tells the two apart. A server told to end
/// (`wineserver -k`) ends every process of its session at once and keeps its socket two seconds more; a program
/// that the end of its session killed (that, the session's pid namespace torn down, or the sweep of an unconfined
/// prefix's processes after its keeper ended) ends with 128 + the signal, possibly a moment before the end of the
/// server or of the session's first process shows. For such an exit code, and for 0 when no process of the session
/// (`sessionEntry`, its WINEPREFIX) but the server is left (a live session keeps its system processes), that end is
/// awaited a short while, so the program is never judged by its own code.
bool SessionEndedUnder(const ProcessWatch& watch, const WineServerOf& server, int exitCode,
                       const std::string& sessionEntry) {
  const auto ended = [&] { return watch.Ended() || !Accepts(server.socket); };
  if (ended()) return true;
  const bool alone = exitCode == 0 &&
                     CountProcessesWithEntry(sessionEntry.c_str(), sessionEntry.size(), ::getpid()) <= 1;
  if (exitCode < kKilledBySignal && !alone) return false;
  for (int waited = 0; waited < kSessionEndWaitMs; waited += kSessionEndPollMs) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kSessionEndPollMs));
    if (ended()) return true;
  }
  return false;
}

/// The server's record: its process id, then what its programs may write and read (or that they run unconfined).
std::string ServerRecord(int pid, const std::string& use) { return std::to_string(pid) + "\n" + use; }

/// Starts the prefix's Wine server for programs of one kind (`use`, ExeRunner::UseOf) and boots the new session at
/// once with quiet standard handles; a server that runs for the prefix is ended first. Otherwise the session's first
/// program would start wineboot, and the system processes it starts (services, device and plug-and-play managers)
/// would keep that program's output pipes open until the server ends. The first Wine program of a session boots it
/// (`wineboot --init`) before it runs itself, so the program that boots here only prints wineboot's help;
/// `wineboot -i` would run the whole initialisation a second time.
/// The server stays until its keeper ends it (unused for ServerIdleSeconds, or its prefix folder gone) or the run
/// ends it; it has no deadline of its own. A confined server runs in the sandbox of its programs: it opens, creates
/// and removes files on their behalf. The caller holds the prefix's in-use lock exclusively. False with `error`
/// when the server was started but its keeper could not be (the server is ended again).
bool StartSession(const std::string& prefix, ExeArch arch, const std::string& use, std::string& error) {
  // The keeper of the server before, and its sweeper, let go of the keeper lock once that server's processes have
  // ended; taken here, it passes to the new keeper.
  const std::string keeperLockPath = KeeperLockPath(prefix);
  const int keeperLock = OpenRegularFile(keeperLockPath, O_RDWR | O_CREAT, 0666);
  if (keeperLock < 0) {
    error = "Could not open the lock file " + keeperLockPath + ".";
    return false;
  }
  for (int waited = 0; ::flock(keeperLock, LOCK_EX | LOCK_NB) != 0; waited += kPollIntervalMs) {
    if (waited >= kKeeperEndWaitMs) {
      ::close(keeperLock);
      error = "The keeper of the Wine server of " + prefix + " did not end.";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollIntervalMs));
  }
  if (FindServer(prefix).pid > 0) EndServer(prefix);
  // What a server without a keeper left (its keeper killed with its sweeper, or a server Wine started by itself).
  const std::string entry = PrefixEntry(prefix);
  EndProcessesWithEntry(entry.c_str(), entry.size(), ::getpid());
  if (RunInPrefix(prefix, {WineServer(), "-p"}) != 0) {  // 2: a server already runs for it
    ::close(keeperLock);
    return true;
  }
  const WineServerOf server = FindServer(prefix);
  if (server.pid > 0) {
    const ServerFolderOf where = ServerFolder(prefix);
    KeeperSpec keeper;
    keeper.pid = server.pid;
    keeper.lockPath = InUseLockPath(prefix);
    keeper.folder = prefix;
    keeper.idleSeconds = ServerIdleSeconds();
    keeper.leftovers = where.folder;
    keeper.leftoversParent = where.baseOfItsOwn ? where.base : std::string();
    keeper.sweepEntry = entry;
    // A server whose keeper has ended is about to be swept: its record goes first, so no runner joins it.
    keeper.sweepRecord = ServerRecordPath(prefix);
    keeper.ownLockFd = keeperLock;
    const bool started = StartServiceKeeper(keeper, error);
    ::close(keeperLock);
    if (!started) {
      EndServer(prefix);
      EndProcessesWithEntry(entry.c_str(), entry.size(), ::getpid());
      error = "Could not start the Wine server of " + prefix + ": " + error;
      return false;
    }
    WriteFileBytes(ServerRecordPath(prefix), ServerRecord(server.pid, use));
  } else {
    ::close(keeperLock);
  }
  RunInPrefix(prefix, {WineLoader(arch), "wineboot", "--help"});
  return true;
}

/// True when the server that runs for the prefix is the one a runner of this root started for programs of `use`
/// and its keeper lives (a server whose keeper was killed is ended and started again with a keeper).
bool ServerServes(const std::string& prefix, const std::string& use) {
  const int pid = FindServer(prefix).pid;
  std::string record;
  return pid > 0 && ReadFileBytes(ServerRecordPath(prefix), record) && record == ServerRecord(pid, use) &&
         KeeperLives(prefix);
}

/// Session starts against a stop of this process: each start holds `starting` shared; once `closed`, nothing starts.
struct StartGate {
  std::shared_timed_mutex starting;
  std::atomic<bool> closed{false};
};

StartGate& Gate() {
  static StartGate gate;
  return gate;
}

/// True, with the reason in `error`, once this process is being stopped.
bool StartsClosed(std::string& error) {
  if (!Gate().closed) return false;
  error = "This run is stopping: no Wine program or session is started any more.";
  return true;
}

/// The prefix's in-use lock, held shared while a program runs and exclusively while its server is changed.
class InUseLock {
 public:
  explicit InUseLock(const std::string& prefix) : fd_(OpenRegularFile(InUseLockPath(prefix), O_RDWR | O_CREAT, 0666)) {}
  ~InUseLock() {
    MarkLockUsed(fd_);  // the server's keeper counts its idle time from here
    if (fd_ >= 0) ::close(fd_);
  }
  InUseLock(const InUseLock&) = delete;
  InUseLock& operator=(const InUseLock&) = delete;

  void Shared() { Take(LOCK_SH); }
  /// Waits at most `ms` for the other users to let go; false when they did not.
  bool Exclusive(int ms) {
    for (int waited = 0; fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0; waited += kPollIntervalMs) {
      if (waited >= ms) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(kPollIntervalMs));
    }
    return true;
  }
  void Release() { Take(LOCK_UN); }

 private:
  void Take(int operation) {
    while (fd_ >= 0 && ::flock(fd_, operation) != 0 && errno == EINTR) {
    }
  }
  int fd_;
};

/// Takes the lock alone to start the session, waiting at most kServerChangeWaitMs for its other users; a run beside
/// this one that started the session meanwhile (`live` gives its first process) ends the wait with the lock held
/// shared and that process in `init`. False when neither came.
bool TakeToStart(InUseLock& inUse, const std::function<int()>& live, int& init) {
  for (int waited = 0; waited <= kServerChangeWaitMs; waited += kPollIntervalMs) {
    if (inUse.Exclusive(0)) return true;
    inUse.Shared();  // waits for a start going on
    init = live();
    if (init != 0) return true;
    inUse.Release();
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollIntervalMs));
  }
  return false;
}

/// A Wine session of confined programs: one sandbox (user, PID, mount, IPC, UTS, network and cgroup namespaces of its
/// own) whose first process is the Wine server; the session's system processes and every program it serves join its
/// user and PID namespaces (the server signals and inspects its clients by their process ids), each program in a
/// mount namespace of its own with the same view of the files. The session's prefix is made afresh from the root's
/// prefix when the session starts: the registry, `dosdevices` and the users' folders are copies of the session's
/// own, the rest of drive C: is the root's prefix, read-only; so nothing a program writes into the prefix reaches
/// another session. A session serves the programs of one working and program folder (`use`); the root's prefix
/// is never written by a confined program. When the session's first process ends (its server killed, its keeper
/// gone, the keeper ending it), the kernel ends every process of the session.
struct WineSession {
  std::string folder;  // <runner>/s/<arch><key>: p (the prefix), u (users), w (Windows temp), tmp (TMPDIR)
  std::string prefix() const { return folder + "/p"; }
  std::string tmp() const { return WineTempFolder(prefix()); }
  std::string lockPath() const { return folder + ".in-use"; }
  std::string recordPath() const { return folder + ".session"; }
};

/// What the confined programs of a session share: their working folder and their own folder.
std::string ConfinedUse(const std::string& workingFolder, const std::string& exeFolder) {
  return "confined\n" + workingFolder + "\n" + exeFolder;
}

/// The folder of the read-only copies of the programs that run in `workingFolder` (see RunnableCopy): one per
/// working folder, so the programs of a folder keep sharing one session whatever their builds.
std::string ProgramCopiesFolder(const std::string& runnerFolder, const std::string& workingFolder) {
  uint32_t hash = 2166136261u;
  for (const char c : workingFolder) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  char key[16];
  std::snprintf(key, sizeof key, "%08x", hash);
  return runnerFolder + "/x/" + key;
}

/// Starts the confined session of the programs of `programFolder` that run from `copies` (see
/// StartExeRunnerSession).
bool StartSessionOf(const std::string& runnerFolder, ExeArch arch, const std::string& programFolder,
                    const std::string& copies, std::string& error);

/// The folder a confined program of `exePath` run in `workingFolder` runs from: its own, or the folder of its
/// read-only copies when it lies in the working folder (RunnableCopy).
std::string RunFolderOf(const std::string& runnerFolder, const std::string& exePath, const std::string& workingFolder) {
  const std::string exeFolder = std::filesystem::path(exePath).parent_path().lexically_normal().string();
  std::string working = std::filesystem::path(workingFolder).lexically_normal().string();
  while (working.size() > 1 && working.back() == '/') working.pop_back();
  return Within(exeFolder, working) ? ProgramCopiesFolder(runnerFolder, workingFolder) : exeFolder;
}

/// The key of a program's bytes for its copy's folder: FNV-1a over the bytes, and their count. No digest library is
/// needed; two contents of one key would only make a later run take the earlier copy of the same size.
std::string ContentKey(std::string_view bytes) {
  uint64_t hash = 14695981039346656037ull;
  for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  char key[48];
  std::snprintf(key, sizeof key, "%016llx-%zu", static_cast<unsigned long long>(hash), bytes.size());
  return key;
}

/// A program that lies in its own writable working folder could rewrite the file it was started from: it runs from
/// a copy instead, `<copies>/<content key>/<name>`, in a folder the sandbox shows read-only. The copy is made once per
/// content (a later run of the same bytes takes it as it is); the copies of earlier contents of the same name are
/// removed. `runPath` gets the copy's path; false with `error` when the program cannot be read (a link, a pipe) or
/// copied.
bool RunnableCopy(const std::string& copies, const std::string& exePath, std::string& runPath, std::string& error) {
  std::string bytes;
  if (!ReadFileBytes(exePath, bytes)) {
    const std::string link = LinkTarget(exePath);
    error = "Could not read the program " + exePath +
            (link.empty() ? std::string(".") : ": it is a symbolic link to " + link + ".");
    return false;
  }
  const std::string name = std::filesystem::path(exePath).filename().string();
  const std::string own = ContentKey(bytes);
  const std::string folder = copies + "/" + own;
  runPath = folder + "/" + name;
  if (ReadableFileSize(runPath) == static_cast<int64_t>(bytes.size())) return true;
  std::string why;
  if (!MakeFolders(folder) || !WriteFileAtomic(runPath, bytes, &why, 0555)) {
    error = "Could not copy the program " + exePath + " to " + runPath + (why.empty() ? "" : ": " + why) + "." +
            FreeSpaceNote(copies);
    return false;
  }
  for (const FolderEntry& entry : ListFolder(copies)) {
    if (entry.kind == PathKind::Folder && entry.name != own &&
        GetPathKindNoFollow(copies + "/" + entry.name + "/" + name) == PathKind::File) {
      RemoveFolderRecursive(copies + "/" + entry.name);
    }
  }
  return true;
}

/// The session of the programs of `use` on the root prefix of `arch`.
WineSession SessionOf(const std::string& rootPrefix, ExeArch arch, const std::string& use) {
  uint32_t hash = 2166136261u;  // FNV-1a: a short, stable folder name
  for (const char c : use) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  char key[16];
  std::snprintf(key, sizeof key, "%s%08x", arch == ExeArch::Win32 ? "32-" : "64-", hash);
  return {std::filesystem::path(rootPrefix).parent_path().string() + "/s/" + key};
}

/// The inode of a process's PID namespace; 0 when it cannot be read.
unsigned long long PidNamespaceOf(int pid) {
  struct stat st {};
  if (pid <= 0 || ::stat(("/proc/" + std::to_string(pid) + "/ns/pid").c_str(), &st) != 0) return 0;
  return st.st_ino;
}

/// The inode of the root prefix's drive C:, which a session's view is made of.
unsigned long long DriveOf(const std::string& rootPrefix) {
  struct stat st {};
  return ::stat((rootPrefix + "/drive_c").c_str(), &st) == 0 ? st.st_ino : 0;
}

/// The session's record: the process id of its first process, its PID namespace, the root prefix's drive it shows,
/// then the use it serves.
std::string SessionRecord(int init, const std::string& rootPrefix, const std::string& use) {
  return std::to_string(init) + " " + std::to_string(PidNamespaceOf(init)) + " " +
         std::to_string(DriveOf(rootPrefix)) + "\n" + use;
}

/// The first process of the session when it runs, serves `use` with the root prefix's drive of now and its server
/// accepts programs; else 0.
int LiveSession(const WineSession& session, const std::string& rootPrefix, const std::string& use) {
  std::string record;
  if (!ReadFileBytes(session.recordPath(), record)) return 0;
  const int init = std::atoi(record.c_str());
  if (init <= 0 || record != SessionRecord(init, rootPrefix, use)) return 0;
  // A server that has begun to end (asked to, or killed) refuses connections first: a program that joined its
  // session now would end with it.
  const WineServerOf server = FindServer(session.prefix());
  return server.pid > 0 && Accepts(server.socket) ? init : 0;
}

/// Ends the session's processes (its first process, whose end ends the rest) and waits for their end.
void EndSessionProcesses(const WineSession& session) {
  std::string record;
  if (!ReadFileBytes(session.recordPath(), record)) return;
  const int init = std::atoi(record.c_str());
  const size_t space = record.find(' ');
  if (init <= 0 || space == std::string::npos ||
      std::to_string(PidNamespaceOf(init)) != record.substr(space + 1, record.find(' ', space + 1) - space - 1)) {
    return;
  }
  const ProcessWatch watch(init);
  ::kill(init, SIGKILL);
  for (int waited = 0; !watch.Ended() && waited < kServerEndTimeoutMs; waited += 10) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

/// Ends the session and removes its folder and record.
void RemoveSession(const WineSession& session) {
  EndSessionProcesses(session);
  RemoveFile(session.recordPath());
  RemoveFolderRecursive(session.folder);
}

/// The user name inside the sandbox: the one Wine named the prefix's profile folder after.
std::string SandboxUserName(const std::string& rootPrefix) {
  const std::string own = EnvironmentValue("USER");
  std::string name;
  for (const FolderEntry& entry : ListFolder(rootPrefix + "/drive_c/users")) {
    if (entry.kind == PathKind::Folder && entry.name != "Public") name = entry.name;
    if (entry.name == own) return own;
  }
  return name.empty() ? std::string("user") : name;
}

/// Makes the session's own parts of the prefix afresh from the root prefix; false with `error` when it cannot.
bool MakeSessionFolder(const WineSession& session, const std::string& rootPrefix, std::string& error) {
  RemoveFolderRecursive(session.folder);
  std::string reason;
  bool made = MakeFolders(session.prefix() + "/drive_c") && CreateFolder(session.folder + "/w") &&
              CreateFolder(session.tmp());
  for (const FolderEntry& entry : made ? ListFolder(rootPrefix) : std::vector<FolderEntry>{}) {
    const std::string from = rootPrefix + "/" + entry.name;
    const std::string to = session.prefix() + "/" + entry.name;
    if (entry.name == kServerBaseFile || entry.name == "drive_c") continue;
    if (entry.kind == PathKind::File) made = made && CloneFile(from, to, reason);
    if (entry.name == "dosdevices") made = made && CopyPrefix(from, to, reason);
  }
  made = made && CopyPrefix(rootPrefix + "/drive_c/users", session.folder + "/u", reason);
  const std::string user = SandboxUserName(rootPrefix);
  const std::string uid = std::to_string(::getuid()), gid = std::to_string(::getgid());
  made = made && WriteFileBytes(session.folder + "/passwd", user + ":x:" + uid + ":" + gid + "::/tmp:/bin/sh\n") &&
         WriteFileBytes(session.folder + "/group", user + ":x:" + gid + ":\n");
  if (made) return true;
  error = "Could not make the Wine session folder " + session.folder + (reason.empty() ? "" : ": " + reason) + "." +
          FreeSpaceNote(rootPrefix);
  RemoveFolderRecursive(session.folder);
  return false;
}

/// The folder of the session watch programs (see session_watch.h): beside the per-user prefixes, so that it is built
/// once for the user, else beside the root prefix.
std::string SessionWatchFolder(const std::string& rootPrefix) {
  const std::string user = UserPrefixesFolder();
  return (user.empty() ? std::filesystem::path(rootPrefix).parent_path().string() : user) + "/watch";
}

/// The MinGW compiler of the programs of `arch`.
std::string MingwCompilerOf(ExeArch arch) {
  return arch == ExeArch::Win32 ? "/usr/bin/i686-w64-mingw32-gcc" : "/usr/bin/x86_64-w64-mingw32-gcc";
}

/// The helper program `built` copied into the session's prefix, which its sandbox shows (read-only to programs);
/// its path there, or empty with `error`.
std::string PlacedInSession(const WineSession& session, const std::string& built, std::string& error) {
  if (built.empty()) return {};
  const std::string own = session.prefix() + "/" + std::filesystem::path(built).filename().string();
  std::string reason;
  if (GetPathKind(own) != PathKind::File && !CloneFile(built, own, reason)) {
    error = "Could not copy " + built + " to " + own + (reason.empty() ? "" : ": " + reason) + ".";
    return {};
  }
  return own;
}

/// The session's first program, which boots it: with the session's guards on, the session watch (built now when it
/// is not there yet, and copied into the session's prefix), else wineboot, which only prints its help. Empty with
/// `error` when the watch cannot be built or copied.
std::vector<std::string> SessionBootArgv(const WineSession& session, const std::string& rootPrefix, ExeArch arch,
                                         std::string& error) {
  if (EnvironmentValue(kSessionGuardsVariable) == "off") return {WineLoader(arch), "wineboot", "--help"};
  const std::string own =
      PlacedInSession(session, SessionWatchProgram(MingwCompilerOf(arch), SessionWatchFolder(rootPrefix), error), error);
  if (own.empty()) return {};
  return {WineLoader(arch), own};
}

/// Waits until the booted session of `init` has settled: its processes and their threads stay as they are over one
/// look and the next (its services may still be starting, or ending the threads that started them), at most
/// kSessionSettleMs, `lookMs` apart. The first program's run is judged against a session at rest.
void WaitForSessionRest(int init, int serverId, int lookMs = kSessionSettleLookMs) {
  std::vector<SessionProcess> was = SessionProcessesOf(init);
  for (int waited = 0; waited < kSessionSettleMs; waited += lookMs) {
    std::this_thread::sleep_for(std::chrono::milliseconds(lookMs));
    std::vector<SessionProcess> now = SessionProcessesOf(init);
    if (SessionLeftovers(was, now, {serverId}, kSessionWatchCommand).empty()) return;
    was = std::move(now);
  }
}

/// The sandbox of the session's processes: the session's prefix view, its TMPDIR, the program's working folder
/// (writable) and folder (read-only), Wine's folder, and the Wine settings.
SandboxSpec SessionSandbox(const WineSession& session, const std::string& rootPrefix, const std::string& workingFolder,
                           const std::string& exeFolder) {
  SandboxSpec spec;
  spec.writable = {session.tmp(), workingFolder};
  spec.readable = {exeFolder};
  if (!Within(WineFolder(), "/usr")) spec.readable.push_back(WineFolder());
  spec.folder = workingFolder;
  spec.binds = {{session.prefix(), "", true},
                {rootPrefix + "/drive_c", session.prefix() + "/drive_c", false},
                {session.folder + "/u", session.prefix() + "/drive_c/users", true},
                {session.folder + "/passwd", "/etc/passwd", false},
                {session.folder + "/group", "/etc/group", false}};
  if (GetPathKind(rootPrefix + "/drive_c/windows/temp") == PathKind::Folder) {
    spec.binds.push_back({session.folder + "/w", session.prefix() + "/drive_c/windows/temp", true});
  }
  spec.environment = WineSettings(session.prefix());
  spec.environment.back() = "TMPDIR=" + session.tmp();
  const std::string user = SandboxUserName(rootPrefix);
  spec.environment.push_back("USER=" + user);
  spec.environment.push_back("LOGNAME=" + user);
  return spec;
}

/// The programs of a session of `arch`, for its system call filter. A 64-bit session refuses the i386 socketcall that
/// makes sockets, so a 32-bit program that one of its programs starts cannot reach the Wine server there.
SeccompPrograms SessionPrograms(ExeArch arch) {
  return arch == ExeArch::Win32 ? SeccompPrograms::Bits32 : SeccompPrograms::Bits64;
}

/// The failure of a run after which the session's Wine server had a thread it did not have before: code the program
/// put into the server, which would serve (and could change) every later program of the session. The session is
/// ended with the run.
std::string ServerChangedReason(const std::string& threads) {
  return "The program changed its Wine session's server (" + threads + "); the session was ended.";
}

/// True when an entry of the folder behind `fd` (closed here), or of a folder below it, changed at `start` or later
/// (its change time, which a program cannot set back: written, made, renamed, or a folder whose entries changed), or
/// when one cannot be read or lies deeper than kMaxWriteDepth. Links are never followed.
bool ChangedSince(int fd, const timespec& start, int depth) {
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(fd), &::closedir);
  if (!listing) {
    ::close(fd);
    return true;
  }
  DIR* const dir = listing.get();
  bool changed = depth > kMaxWriteDepth;
  while (!changed) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      changed = errno != 0;
      break;
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      changed = true;
    } else if (st.st_ctim.tv_sec > start.tv_sec ||
               (st.st_ctim.tv_sec == start.tv_sec && st.st_ctim.tv_nsec >= start.tv_nsec)) {
      changed = true;
    } else if (S_ISDIR(st.st_mode)) {
      const int child = ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      changed = child < 0 || ChangedSince(child, start, depth + 1);
    }
  }
  return changed;
}

/// The session's profile and Windows temporary folders, with the time from which a change in them counts.
struct ProfileFolders {
  std::vector<std::string> folders;
  timespec start{};
  explicit ProfileFolders(std::vector<std::string> of) : folders(std::move(of)) {
    // The file systems stamp changes with the coarse clock; a start read from the fine one could lie after the stamp
    // of a change made just after it.
    ::clock_gettime(CLOCK_REALTIME_COARSE, &start);
  }
};

/// True when the program wrote, removed or renamed anything in the session's profile or Windows temporary folders
/// since its start, or they cannot be read (a folder that is not there has nothing of it).
bool ProfileChanged(const ProfileFolders& profile) {
  for (const std::string& folder : profile.folders) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) continue;
    if (fd < 0 || ChangedSince(fd, profile.start, 0)) return true;
  }
  return false;
}

/// The prefix a sandbox's Wine settings name (its WINEPREFIX); empty when they name none.
std::string WinePrefixOf(const SandboxSpec& sandbox) {
  constexpr std::string_view kEntry = "WINEPREFIX=";
  for (const std::string& entry : sandbox.environment) {
    if (entry.rfind(kEntry, 0) == 0) return entry.substr(kEntry.size());
  }
  return {};
}

/// The session's program `argv` started in the session's sandbox (a session of `arch`) as `child`, with
/// `environment` beside the session's. With `limits`, the program gets them, its memory and process limits in
/// `group` where that one was made, and a /dev/shm and IPC namespace of its own (SandboxJoin::sharedMemoryBytes)
/// with `ownSharedMemory`.
bool StartInSession(ChildProcess& child, int init, const SandboxSpec& sandbox, ExeArch arch,
                    const std::vector<std::string>& argv, const ProgramLimits* limits, const ProgramCgroup* group,
                    const std::vector<std::string>& environment, bool ownSharedMemory, std::string& error) {
  SandboxJoin join;
  join.init = init;
  join.programs = SessionPrograms(arch);
  join.folder = sandbox.folder;
  join.environment = sandbox.environment;
  join.environment.insert(join.environment.end(), environment.begin(), environment.end());
  join.limits = limits;
  join.group = group != nullptr && group->ok() ? group : nullptr;
  if (limits != nullptr && ownSharedMemory) {
    join.sharedMemoryBytes = static_cast<unsigned long long>(SharedMemoryMb(*limits)) << 20;
    // The session's setup (its drive links, registry files, boot program) is the same for every program after it.
    const std::string prefix = WinePrefixOf(sandbox);
    if (!prefix.empty()) join.readOnly = {prefix};
  }
  return StartInSandbox(child, join, argv, error);
}

/// Where the session's holdings at rest are kept: in its folder, outside every sandbox's view.
std::string HoldingsAtRestPath(const WineSession& session) { return session.folder + "/holdings"; }

/// What the session's processes hold now, asked of its watch (see session_holdings.h), once the watch has come to
/// rest again (its answering thread ran: the next program's run is judged against a session at rest); empty with
/// `error` when the watch does not answer.
std::string SessionHoldingsListing(const WineSession& session, int init, std::string& error,
                                   int answerMs = kServerEndTimeoutMs) {
  const std::string listing = AskSessionWatch(session.prefix(), answerMs, error);
  WaitForSessionRest(init, SessionIdOf(FindServer(session.prefix()).pid), kWatchSettleLookMs);
  return listing;
}

/// What the session's processes hold beyond what they held at rest, once a program's run has ended (see
/// HoldingsGrown); empty when nothing.
std::string SessionHoldingsGrown(const WineSession& session, int init) {
  std::string atRest, error;
  ReadFileBytes(HoldingsAtRestPath(session), atRest);
  return HoldingsGrown(ParseSessionHoldings(atRest), ParseSessionHoldings(SessionHoldingsListing(session, init, error)));
}

/// Starts the session of `use`: its folder made afresh, its Wine server as the first process of its sandbox, kept
/// by a keeper whose end ends it, then booted by a first program with quiet handles (see StartSession), the session
/// watch (SessionBootArgv), and given the time to come to rest (WaitForSessionRest). The
/// caller holds the session's lock exclusively. The session's first process id, or 0 with `error`.
int StartConfinedSession(const WineSession& session, const std::string& rootPrefix, ExeArch arch,
                         const std::string& use, const SandboxSpec& sandbox, std::string& error) {
  EndSessionProcesses(session);
  RemoveFile(session.recordPath());
  if (!MakeSessionFolder(session, rootPrefix, error)) return 0;
  const std::vector<std::string> bootArgv = SessionBootArgv(session, rootPrefix, arch, error);
  if (bootArgv.empty() || (bootArgv[1] != "wineboot" && !MakeSessionWatchPipes(session.prefix(), error))) {
    RemoveFolderRecursive(session.folder);
    return 0;
  }
  int info[2];
  if (::pipe2(info, O_CLOEXEC) != 0) {
    error = "Could not start the Wine session of " + session.folder + " (no pipe).";
    return 0;
  }
  const SeccompFilterFile filter(SessionPrograms(arch), SeccompTracing::Server);
  if (!filter.error().empty()) {
    ::close(info[0]);
    ::close(info[1]);
    error = filter.error();
    return 0;
  }
  SandboxSpec serverSpec = sandbox;
  serverSpec.infoFd = 3;  // the keeper gives the service the pipe as descriptor 3
  serverSpec.seccompFd = filter.fd() >= 0 ? 4 : -1;  // and the filter as descriptor 4
  serverSpec.tmpBytes = static_cast<unsigned long long>(CurrentProgramLimits().fileMb) * 1024 * 1024;
  KeeperSpec keeper;
  keeper.lockPath = session.lockPath();
  keeper.folder = session.folder;
  keeper.idleSeconds = ServerIdleSeconds();
  keeper.serviceArgv = SandboxedArgv(serverSpec, {WineServer(), "-f", "-p"});
  keeper.serviceInfoFd = info[1];
  keeper.serviceFilterFd = filter.fd();
  keeper.afterEnd = {"/bin/rm", "-rf", "--", session.folder, session.recordPath()};
  const bool started = StartServiceKeeper(keeper, error);
  ::close(info[1]);
  const int init = started ? ReadSandboxInit(info[0], kSessionStartStepMs) : 0;
  ::close(info[0]);
  if (init <= 0) {
    if (error.empty()) error = "The sandbox of the Wine session " + session.folder + " did not start.";
    return 0;
  }
  // The server is ready once it accepts connections; a program that came earlier would start a server of its own.
  for (int waited = 0; waited < kSessionStartStepMs; waited += 10) {
    const WineServerOf server = FindServer(session.prefix());
    if (server.pid > 0 && Accepts(server.socket)) break;
    if (!IsProcessRunning(init)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (FindServer(session.prefix()).pid <= 0) {
    error = "The Wine server of the session " + session.folder + " did not start.";
    return 0;
  }
  WriteFileBytes(session.recordPath(), SessionRecord(init, rootPrefix, use));
  // The watch must run for the session's guards to see what a program registers: a boot that did not end with 0
  // (a Wine start that failed for that one process) is tried once more, and a session without it is not used.
  const bool watched = bootArgv[1] != "wineboot";
  int exitCode = 1;
  for (int attempt = 0; attempt < (watched ? 2 : 1) && exitCode != 0; ++attempt) {
    ChildProcess boot;
    if (StartInSession(boot, init, sandbox, arch, bootArgv, nullptr, nullptr, {}, false, error)) {
      boot.CloseStdin();
      exitCode = boot.Drain(kSessionStartStepMs, kPollIntervalMs, {}, true,
                            {[](std::string_view) {}, [](std::string_view) {}}).exitCode;
    }
  }
  if (exitCode != 0 && watched) {
    error = "The Wine session " + session.folder + " could not start its watch " + bootArgv[1] + " (" +
            (error.empty() ? "exit code " + std::to_string(exitCode) : error) + ").";
    RemoveSession(session);
    return 0;
  }
  error.clear();
  WaitForSessionRest(init, SessionIdOf(FindServer(session.prefix()).pid));
  if (watched) {
    // What the session's processes hold at rest, against which what a program gave them is seen (see
    // session_holdings.h): the watch's second answer (its first ask may open what it keeps); a session whose watch
    // does not answer is not used.
    SessionHoldingsListing(session, init, error, kSessionStartStepMs);
    const std::string atRest = SessionHoldingsListing(session, init, error, kSessionStartStepMs);
    if (!ParseSessionHoldings(atRest).whole || !WriteFileBytes(HoldingsAtRestPath(session), atRest)) {
      error = "The Wine session " + session.folder + " could not list what its processes hold" +
              (error.empty() ? "." : ": " + error);
      RemoveSession(session);
      return 0;
    }
  }
  return init;
}

/// True when the prefix starts a Wine program: the session's boot program runs and ends with exit code 0.
bool PrefixStarts(const std::string& prefix, ExeArch arch) {
  return RunInPrefix(prefix, {WineLoader(arch), "wineboot", "--help"}) == 0;
}

/// The guard's last command: end the prefix's Wine server when the runner died and no other runner uses it.
GuardLastCommand EndServerWhenUnused(const std::string& prefix) {
  return {InUseLockPath(prefix), {WineServer(), "-k"}, WineEnvironment(prefix)};
}

uint32_t Little(const std::string& bytes, size_t at, size_t width) {
  uint32_t value = 0;
  for (size_t i = 0; i < width; ++i) value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return value;
}

std::string_view WithoutSuffix(std::string_view text, std::string_view suffix) {
  if (text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix) {
    text.remove_suffix(suffix.size());
  }
  return text;
}

/// What Wine's own lines in a run's error output say went wrong, for a run that ended with `exitCode`. A program
/// shares its error output with Wine, so a line like Wine's may be the program's own: a run that ended with exit
/// code 0 ran to its own end, and Wine ends a start that fails before the program prints anything.
std::string WineFailureOf(const ExeRunResult& run, int exitCode) {
  if (exitCode == 0) return {};
  std::string failure = ExeRunFailureText(run.err);
  if (failure.rfind(kStartFailure, 0) == 0 && !run.out.empty()) failure.clear();
  return failure;
}

/// The output of a run's first attempt, which is made again when Wine could not start the program: standard output
/// goes to the caller at once, error output only from the program's first standard output or the attempt's end on,
/// so that Wine's line about a start that is then retried never reaches the caller before the retried run's output.
class FirstAttemptOutput {
 public:
  explicit FirstAttemptOutput(const ExeRunOutput& caller) : caller_(caller) {
    streamed_.limit = caller.limit;
    streamed_.inputHeldOpen = caller.inputHeldOpen;
    streamed_.input = caller.input;
    streamed_.consoleInput = caller.consoleInput;
    streamed_.plainEnvironment = caller.plainEnvironment;
    streamed_.environment = caller.environment;
    streamed_.userConsole = caller.userConsole;
    streamed_.leftProcessWaitMs = caller.leftProcessWaitMs;
    if (caller_.onOut) {
      streamed_.onOut = [this](std::string_view bytes) {
        Release();
        caller_.onOut(bytes);
      };
    }
    if (caller_.onErr) {
      streamed_.onErr = [this](std::string_view bytes) {
        if (released_) {
          caller_.onErr(bytes);
        } else {
          held_.append(bytes);
        }
      };
    }
  }
  FirstAttemptOutput(const FirstAttemptOutput&) = delete;
  FirstAttemptOutput& operator=(const FirstAttemptOutput&) = delete;

  const ExeRunOutput& streamed() const { return streamed_; }
  /// Passes on what was held; from here on everything goes to the caller at once.
  void Release() {
    if (released_) return;
    released_ = true;
    if (!held_.empty()) caller_.onErr(held_);
    held_.clear();
  }
  /// Forgets what was held: the attempt is made again.
  void Drop() {
    held_.clear();
    released_ = true;
  }

 private:
  const ExeRunOutput& caller_;
  ExeRunOutput streamed_;
  std::string held_;
  bool released_ = false;
};

/// The bound on what a running program writes in total: measured while it runs (at most every kWriteMeasureMs, and
/// no more than a tenth of the time, however many files it made) and once more after it ended; between measures the
/// room watch's thread holds a fast writer close to its bound (see RoomWatch), ending the tree itself.
class WriteWatch {
 public:
  WriteWatch(const ProgramWrites& writes, const std::string& workingFolder, const WriteBound& bound,
             ProcessTreeGuard& guard)
      : writes_(writes),
        workingFolder_(workingFolder),
        bound_(bound),
        room_(writes, workingFolder, bound, guard),
        next_(std::chrono::steady_clock::now()) {}

  /// True once the program is beyond its bound (the first time only: the caller ends it).
  bool Tick() {
    if (over_) return false;
    if (TakenByRoom()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now < next_) return false;
    Take();
    const auto took = std::chrono::steady_clock::now() - now;
    next_ = now + std::max<std::chrono::steady_clock::duration>(std::chrono::milliseconds(kWriteMeasureMs), took * 10);
    return over_;
  }
  /// After the program ended: true when it went beyond its bound.
  bool Final() {
    room_.Stop();
    if (!over_ && !TakenByRoom()) Take();
    return over_;
  }
  std::string Reason() const { return WriteLimitReason(bound_, measure_); }
  /// True when the program was ended for a disk that others filled (see DiskFilledByOthers).
  bool FilledByOthers() const { return over_ && DiskFilledByOthers(bound_, measure_); }

 private:
  /// True (with its measure taken over) when the room watch ended the program.
  bool TakenByRoom() {
    if (!room_.Ended()) return false;
    measure_ = room_.Found();
    over_ = true;
    return true;
  }
  void Take() {
    measure_ = writes_.Measure(bound_.bytes);
    const int64_t free = FreeBytesOf(workingFolder_);
    measure_.diskLow = free >= 0 && static_cast<uint64_t>(free) < bound_.floorBytes;
    over_ = ExceedsWriteBound(bound_, measure_);
  }

  const ProgramWrites& writes_;
  std::string workingFolder_;
  WriteBound bound_;
  RoomWatch room_;
  std::chrono::steady_clock::time_point next_;
  WrittenMeasure measure_;
  bool over_ = false;
};

/// True when a NUL-separated environment holds the mark of a run (of this program's or of another program of the
/// session that runs beside it: those have their own run's limits).
bool HoldsRunMark(const std::string& environment) {
  return environment.rfind(kRunMarkName, 0) == 0 ||
         environment.find(std::string(1, '\0') + std::string(kRunMarkName)) != std::string::npos;
}

/// Puts the processes of the session of `init` that were not there before the program started (`before`) and carry
/// no run's mark under its limits, each once (`limited` keeps the ones looked at, by their ids in the session).
void LimitStartedProcesses(int init, const std::vector<SessionProcess>& before, const ProgramLimits& limits,
                           const ProgramCgroup* group, std::vector<int>& limited) {
  for (const int id : NewSessionProcesses(before, SessionProcessesOf(init, false))) {
    if (std::find(limited.begin(), limited.end(), id) != limited.end()) continue;
    std::string environment;
    // A process whose environment cannot be read yet (it is being started) is looked at again on the next tick.
    if (!ReadFileBytes(SessionProcFolder(init) + "/" + std::to_string(id) + "/environ", environment)) continue;
    limited.push_back(id);
    if (HoldsRunMark(environment)) continue;
    if (const int pid = HostIdOf(init, id); pid > 0) LimitStartedProcess(pid, limits, group);
  }
}

/// A program's own /dev/shm (SandboxJoin::sharedMemoryBytes), seen from outside through the process that waits for
/// the program (`waiter`, in the program's mount namespace): held open from the first look that finds it mounted,
/// so that how full it is can still be read once the program has ended.
class SharedMemoryWatch {
 public:
  explicit SharedMemoryWatch(int waiter) : waiter_(waiter) {}
  ~SharedMemoryWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  SharedMemoryWatch(const SharedMemoryWatch&) = delete;
  SharedMemoryWatch& operator=(const SharedMemoryWatch&) = delete;

  /// True once it is full, of bytes or of files (the first time only: the caller ends the program).
  bool Tick() {
    if (full_) return false;
    Look();
    return full_;
  }
  /// After the program ended: true when it was full.
  bool Final() {
    if (!full_) Look();
    return full_;
  }
  bool byFiles() const { return byFiles_; }

 private:
  void Look() {
    if (fd_ < 0) Pin();
    struct statfs fs {};
    if (fd_ < 0 || ::fstatfs(fd_, &fs) != 0) return;
    byFiles_ = fs.f_ffree == 0;
    full_ = fs.f_bfree == 0 || byFiles_;
  }
  /// Opens the program's /dev/shm once the waiting process has mounted it: in a mount namespace of its own (not this
  /// process's nor the session's), a file system of its own below /dev.
  void Pin() {
    const std::string root = "/proc/" + std::to_string(waiter_) + "/root";
    struct stat dev {}, shm {}, own {}, its {};
    if (waiter_ <= 0 || ::stat("/proc/self/ns/mnt", &own) != 0 ||
        ::stat(("/proc/" + std::to_string(waiter_) + "/ns/mnt").c_str(), &its) != 0 || own.st_ino == its.st_ino ||
        ::stat((root + "/dev").c_str(), &dev) != 0 || ::stat((root + "/dev/shm").c_str(), &shm) != 0 ||
        dev.st_dev == shm.st_dev) {
      return;
    }
    const int fd = ::open((root + "/dev/shm").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat opened {};
    if (fd >= 0 && (::fstat(fd, &opened) != 0 || opened.st_dev != shm.st_dev)) {
      ::close(fd);
      return;
    }
    fd_ = fd;
  }

  int waiter_;
  int fd_ = -1;
  bool full_ = false;
  bool byFiles_ = false;
};

/// How long a run's console is still read once every process that held it has let it go or been ended.
constexpr int kConsoleFinishMs = 500;
/// How long the console must stay quiet once the program ended before what it shows is the program's output, where
/// the launcher's end title does not come (the launcher was ended, or the program's output met its bound).
constexpr int kConsoleQuietMs = 200;
/// How long the launcher's end title is waited for once the program ended: Wine's console may write a program's
/// output well after its end on a busy machine.
constexpr int kConsoleEndTitleMs = 15000;
/// A user's console written within this long is still being written; its run's time limit waits for it, up to this
/// many times the limit.
constexpr int kConsoleWritingMs = 2000;
constexpr int kConsoleWritingLimits = 4;


/// The console launcher of `arch` (built first when needed) placed in the root prefix's drive C:, which every session
/// of the prefix shows read-only, so that no program can change it; its path as the prefix `viewPrefix` (the one the
/// program's Wine sees) shows it, or empty with `error`.
std::string PlacedConsoleLauncher(const std::string& rootPrefix, const std::string& viewPrefix, ExeArch arch,
                                  std::string& error) {
  const std::string built = ConsoleLauncherProgram(
      arch == ExeArch::Win32 ? "/usr/bin/i686-w64-mingw32-gcc" : "/usr/bin/x86_64-w64-mingw32-gcc",
      SessionWatchFolder(rootPrefix), error);
  if (built.empty()) return {};
  const std::string name = std::filesystem::path(built).filename().string();
  const std::string folder = rootPrefix + "/drive_c/velmaris";
  const std::string placed = folder + "/" + name;
  if (GetPathKind(placed) != PathKind::File) {
    const std::string own = placed + ".tmp-" + std::to_string(ProcessId());
    std::string reason;
    if (!MakeFolders(folder) || !CloneFile(built, own, reason) || !RenamePath(own, placed)) {
      RemoveFile(own);
      error = "Could not place the console launcher in " + placed + (reason.empty() ? "" : ": " + reason) + ".";
      return {};
    }
  }
  return viewPrefix + "/drive_c/velmaris/" + name;
}

/// True when the host process `pid` is one of Wine's own that a console program makes Wine start, from
/// C:\windows\system32 (a folder no program can write): its console host, which ends with the last process of its
/// console, or the desktop's explorer, started for a console's window (a title set), which holds the session's
/// desktop. Neither prints anything of the program's.
bool IsWineOwnProcess(pid_t pid) {
  std::string command;
  ReadFileBytes("/proc/" + std::to_string(pid) + "/cmdline", command);
  const auto is = [&command](std::string_view own) {
    return command.size() >= own.size() && std::equal(own.begin(), own.end(), command.begin(), [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
  };
  using namespace std::string_view_literals;
  return is("C:\\windows\\system32\\conhost.exe"sv) || is("C:\\windows\\system32\\explorer.exe\0/desktop"sv);
}

/// The processes a program left running when it ended, and what they printed after.
struct LeftProcesses {
  std::vector<std::string> names;
  std::string output;
};

/// Reads what waits on `fd` into `into`, at most `limit` bytes in all; false at the pipe's end.
bool ReadAvailable(int fd, std::string& into, size_t limit) {
  char buffer[4096];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  if (got <= 0) return got < 0 && (errno == EINTR || errno == EAGAIN);
  into.append(buffer, std::min(static_cast<size_t>(got), limit - std::min(limit, into.size())));
  return true;
}

/// The processes of the run's tree (`guard`) that still run now that the program ended, Wine's console host aside:
/// each named, waited for at most `waitMs` while what they print on the run's output pipes (`outFd`, `errFd`, copies
/// the caller keeps) is read. The console's share is read by the caller.
LeftProcesses AwaitLeftProcesses(const ProcessTreeGuard& guard, int outFd, int errFd, int waitMs, size_t limit) {
  LeftProcesses left;
  const HeldProcesses held = guard.HoldTree();
  std::vector<pid_t> own;
  for (const pid_t pid : held.Living()) {
    if (IsWineOwnProcess(pid)) continue;
    std::string name;
    ReadFileBytes("/proc/" + std::to_string(pid) + "/comm", name);
    while (!name.empty() && (name.back() == '\n' || name.back() == '\0')) name.pop_back();
    own.push_back(pid);
    left.names.push_back(name.empty() ? "process " + std::to_string(pid) : name);
  }
  if (own.empty()) return left;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  bool outOpen = outFd >= 0, errOpen = errFd >= 0;
  const auto anyOwnLives = [&] {
    const std::vector<pid_t> living = held.Living();
    return std::any_of(own.begin(), own.end(), [&living](pid_t pid) {
      return std::find(living.begin(), living.end(), pid) != living.end();
    });
  };
  while (std::chrono::steady_clock::now() < until && (anyOwnLives() || outOpen || errOpen)) {
    pollfd fds[2] = {{outOpen ? outFd : -1, POLLIN, 0}, {errOpen ? errFd : -1, POLLIN, 0}};
    const int ready = ::poll(fds, 2, 50);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) {
      if (!anyOwnLives()) break;  // ended, and nothing more waits in the pipes
      continue;
    }
    if (outOpen && fds[0].revents != 0) outOpen = ReadAvailable(outFd, left.output, limit);
    if (errOpen && fds[1].revents != 0) errOpen = ReadAvailable(errFd, left.output, limit);
  }
  return left;
}

/// What identifies the loader a probe answered for: its path and the file's identity and times.
std::string LoaderIdentity(const std::string& loader) {
  FileStamp stamp;
  if (!GetFileStamp(loader, stamp)) return loader + " missing";
  return loader + " " + std::to_string(stamp.device) + ":" + std::to_string(stamp.inode) + " " +
         std::to_string(stamp.size) + " " + std::to_string(stamp.modified_ns) + " " +
         std::to_string(stamp.changed_ns);
}

/// True when `loader --version` runs here. Asked once per process and loader (unchanged): a run asks before
/// every build and program. The helper processes of a run take the answer of the run's process
/// (PassWine32ProbeToChildren).
bool LoaderStarts(const std::string& loader) {
  static std::mutex mutex;
  static std::map<std::string, bool> answers;
  const std::string identity = LoaderIdentity(loader);
  const std::string passed = EnvironmentValue(kWine32ProbedVariable);
  if (passed == "yes " + identity) return true;
  if (passed == "no " + identity) return false;
  const std::lock_guard<std::mutex> lock(mutex);
  const auto known = answers.find(identity);
  if (known != answers.end()) return known->second;
  const bool starts = RunQuiet({loader, "--version"}) == 0;
  answers.emplace(identity, starts);
  return starts;
}

}  // namespace

std::string WineFolder() {
  const std::string folder = EnvironmentValue("VELMARIS_WINE_DIR");
  return folder.empty() ? std::string(kDefaultWineFolder) : folder;
}

ExeArch ExeArchOf(const std::string& exePath) {
  // Read as a regular file only: a program may have left a link or a pipe where its executable was.
  const int fd = OpenRegularFile(exePath, O_RDONLY);
  if (fd < 0) return ExeArch::Win64;
  std::string head(64, '\0');
  std::string pe(6, '\0');
  const bool isPe = ::pread(fd, head.data(), 64, 0) == 64 && head.compare(0, 2, "MZ") == 0 &&
                    ::pread(fd, pe.data(), 6, static_cast<off_t>(Little(head, 60, 4))) == 6 &&
                    pe.compare(0, 4, std::string("PE\0\0", 4)) == 0;
  ::close(fd);
  return isPe && Little(pe, 4, 2) == 0x14C ? ExeArch::Win32 : ExeArch::Win64;
}

std::string WineLoader(ExeArch arch) { return WineFolder() + (arch == ExeArch::Win32 ? "/wine" : "/wine64"); }

std::string ExeRunnerArchPrefix(const std::string& runnerFolder, ExeArch arch) {
  return runnerFolder + "/" + ArchName(arch);
}

std::vector<std::string> ExeRunnerArgv(const std::string& exePath, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {WineLoader(ExeArchOf(exePath)), exePath};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

std::vector<std::string> ExeRunnerSettings(const std::string& runnerFolder, ExeArch arch) {
  return WineSettings(ExeRunnerArchPrefix(runnerFolder, arch));
}

std::string ExeRunnerShellPrefix(const std::string& runnerFolder) {
  std::vector<std::string> words = ExeRunnerSettings(runnerFolder, ExeArch::Win64);
  words.insert(words.begin(), "/usr/bin/env");
  words.push_back(WineLoader(ExeArch::Win64));
  std::string text;
  for (const std::string& word : words) {
    if (!text.empty()) text += ' ';
    text += ShellQuote(word);
  }
  return text;
}

bool PrepareExeRunner(const std::string& runnerFolder, std::string& error, ExeArch arch) {
  const std::string loader = WineLoader(arch);
  if (access(loader.c_str(), X_OK) != 0) {
    error = std::string(arch == ExeArch::Win32 ? "Wine 32-bit" : "Wine 64-bit") + " is not installed (" + loader +
            " is missing).";
    return false;
  }
  if (runnerFolder.empty() || runnerFolder.front() != '/') {
    error = "The Wine prefix folder must be an absolute path.";
    return false;
  }
  const std::string prefix = ExeRunnerArchPrefix(runnerFolder, arch);
  if (!MakeFolders(runnerFolder)) {
    error = "Could not create the Wine prefix folder " + runnerFolder + ".";
    return false;
  }
  if (!EnsureRunPrefix(prefix, arch, error)) return false;
  if (!MakeFolders(WineTempFolder(prefix))) {
    error = "Could not create the Wine prefix folder " + WineTempFolder(prefix) + ".";
    return false;
  }
  if (!UnconfinedRunsAllowed()) {
    error = SandboxProblem();
    if (!error.empty()) return false;
  }
  return true;
}

bool ExeRunnerRuns32Bit(std::string& reason) {
  const std::string loader = WineLoader(ExeArch::Win32);
  if (access(loader.c_str(), X_OK) != 0) {
    reason = "Wine 32-bit is not installed (" + loader + " is missing).";
    return false;
  }
  if (!LoaderStarts(loader)) {
    reason = "This host cannot start 32-bit programs (" + loader + " does not run).";
    return false;
  }
  reason.clear();
  return true;
}

void PassWine32ProbeToChildren() {
  const std::string loader = WineLoader(ExeArch::Win32);
  if (access(loader.c_str(), X_OK) != 0) return;
  const bool starts = LoaderStarts(loader);
  SetEnvironmentValue(kWine32ProbedVariable, std::string(starts ? "yes " : "no ") + LoaderIdentity(loader));
}

namespace {

/// Where the text of Wine's `message` ("err:module:import_dll ") ends in `line`, or npos. Wine puts the number of the
/// thread that writes it first ("0024:err:..."), but a process whose first thread could not be set up has none yet,
/// and its line starts with the message.
size_t WineMessageEnd(std::string_view line, std::string_view message) {
  const size_t at = line.find(message);
  if (at == std::string_view::npos) return at;
  const std::string_view numbers = line.substr(0, at);
  if (numbers.find_first_not_of("0123456789abcdefABCDEF:") != std::string_view::npos) return std::string_view::npos;
  if (!numbers.empty() && numbers.back() != ':') return std::string_view::npos;
  return at + message.size();
}

}  // namespace

std::string ExeRunFailureText(std::string_view errorOutput) {
  std::string_view crashed, unloaded, wine;
  size_t start = 0;
  while (start < errorOutput.size()) {
    size_t end = errorOutput.find('\n', start);
    if (end == std::string_view::npos) end = errorOutput.size();
    std::string_view line = WithoutSuffix(errorOutput.substr(start, end - start), "\r");
    start = end + 1;
    const size_t import = WineMessageEnd(line, "err:module:import_dll ");
    // A stack overflow Wine cannot hand to the program ends it with exit code 1 and only this line.
    const size_t overflow = WineMessageEnd(line, "err:virtual:virtual_setup_exception ");
    // Wine could not set up the process's first thread (its shared user data could not be placed where it must lie in
    // that process's address space): the program never ran.
    const size_t teb = WineMessageEnd(line, "err:virtual:virtual_alloc_first_teb ");
    if (line.rfind("wine: Unhandled ", 0) == 0 && crashed.empty()) {
      crashed = WithoutSuffix(line.substr(6), ", starting debugger...");
    } else if (overflow != std::string_view::npos && line.substr(overflow).rfind("stack overflow", 0) == 0 &&
               crashed.empty()) {
      crashed = line.substr(overflow);
    } else if (import != std::string_view::npos && unloaded.empty()) {
      unloaded = line.substr(import);
    } else if (line.rfind("wine: ", 0) == 0 && wine.empty()) {
      wine = line.substr(6);
    } else if (teb != std::string_view::npos && wine.empty()) {
      wine = line.substr(teb);
      if (wine.rfind("wine: ", 0) == 0) wine.remove_prefix(6);
    }
  }
  if (!crashed.empty()) return "The program crashed: " + std::string(crashed);
  if (!unloaded.empty()) return "The program could not be loaded: " + std::string(unloaded);
  if (!wine.empty()) return "Wine could not start the program: " + std::string(wine);
  return {};
}

/// What the session's runs that ended beside another run of it saw before they started: the earliest look.
struct UnjudgedRuns {
  int init = 0;  // the session's first process: a session made afresh since has none of them
  std::vector<SessionProcess> before;
  timespec start{};
};

struct ExeRunner::Shared {
  std::mutex readiness;
  bool ready[2] = {false, false};  // Win64, Win32
  std::mutex looking;
  std::function<void()> look;
  // Held shared while a run makes or removes a session's folders, and alone by the look: the look never meets a
  // session half made (its files half copied) or half removed by a run beside the one that calls it.
  std::shared_mutex changingSessions;
  std::mutex sessions;
  std::map<std::string, UnjudgedRuns> unjudged;  // by session folder

  /// Keeps what a run saw before it started, when it is the earliest of the session's runs not yet judged.
  void Keep(const std::string& session, UnjudgedRuns runs) {
    const std::lock_guard<std::mutex> lock(sessions);
    const auto kept = unjudged.find(session);
    if (kept == unjudged.end() || kept->second.init != runs.init || Earlier(runs.start, kept->second.start)) {
      unjudged[session] = std::move(runs);
    }
  }
  /// The earliest look of the session's runs not yet judged and of `own`, the run that judges them now.
  UnjudgedRuns Judged(const std::string& session, UnjudgedRuns own) {
    const std::lock_guard<std::mutex> lock(sessions);
    const auto kept = unjudged.find(session);
    if (kept == unjudged.end()) return own;
    UnjudgedRuns earliest = std::move(kept->second);
    unjudged.erase(kept);
    return earliest.init == own.init && Earlier(earliest.start, own.start) ? earliest : own;
  }
  /// The earliest look of the session's runs not yet judged, taken out; none when there is none of its session now.
  std::optional<UnjudgedRuns> Pending(const std::string& session, int init) {
    const std::lock_guard<std::mutex> lock(sessions);
    const auto kept = unjudged.find(session);
    if (kept == unjudged.end()) return std::nullopt;
    UnjudgedRuns runs = std::move(kept->second);
    unjudged.erase(kept);
    if (runs.init != init) return std::nullopt;
    return runs;
  }
  static bool Earlier(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
  }
};

ExeRunner::ExeRunner(std::string runnerFolder) : folder_(std::move(runnerFolder)), shared_(std::make_unique<Shared>()) {}

ExeRunner::~ExeRunner() = default;

void ExeRunner::LookBeforeSessionEnds(std::function<void()> look) {
  const std::lock_guard<std::mutex> lock(shared_->looking);
  shared_->look = std::move(look);
}

void ExeRunner::LookBeforeSessionEnd() {
  const std::lock_guard<std::mutex> lock(shared_->looking);
  if (!shared_->look) return;
  const std::unique_lock<std::shared_mutex> settled(shared_->changingSessions);
  shared_->look();
}

std::shared_lock<std::shared_mutex> ExeRunner::ChangingSessions() {
  return std::shared_lock<std::shared_mutex>(shared_->changingSessions);
}

void ExeRunner::EndSessionFor(const std::string& exePath, const std::string& workingFolder) {
  const auto changing = ChangingSessions();
  EndExeRunnerSessionFor(folder_, exePath, workingFolder);
}

bool ExeRunner::Ready(ExeArch arch, const std::string& exePath, std::string& error) {
  const size_t index = arch == ExeArch::Win32 ? 1 : 0;
  const std::lock_guard<std::mutex> lock(shared_->readiness);
  if (shared_->ready[index]) return true;
  std::string reason;
  if (arch == ExeArch::Win32 && !ExeRunnerRuns32Bit(reason)) {
    error = "The 32-bit program " + exePath + " cannot run here: " + reason;
    return false;
  }
  shared_->ready[index] = PrepareExeRunner(folder_, error, arch);
  return shared_->ready[index];
}

bool ExeRunner::RunOnce(ExeArch arch, const std::string& exePath, const std::vector<std::string>& args,
                        const std::string& workingFolder, int timeoutMs, const ExeRunOutput& output,
                        ExeRunResult& result, std::string& error) {
  result = ExeRunResult{};
  if (StartsClosed(error)) return false;
  error = RunEnvironmentRefusal(output.environment);
  if (!error.empty()) return false;
  const std::string prefix = ExeRunnerArchPrefix(folder_, arch);
  const bool unconfined = UnconfinedRunsAllowed();
  std::string exeFolder = std::filesystem::path(exePath).parent_path().lexically_normal().string();
  std::string runPath = exePath;
  if (!unconfined && RunFolderOf(folder_, exePath, workingFolder) != exeFolder) {
    exeFolder = RunFolderOf(folder_, exePath, workingFolder);
    if (!RunnableCopy(exeFolder, exePath, runPath, error)) return false;
  }
  const std::string use = unconfined ? std::string("unconfined") : ConfinedUse(workingFolder, exeFolder);
  const WineSession session = SessionOf(prefix, arch, use);
  const SandboxSpec sandbox = SessionSandbox(session, prefix, workingFolder, exeFolder);
  SandboxSpec programSandbox = sandbox;
  if (output.plainEnvironment) std::erase_if(programSandbox.environment, IsCheckSetting);
  // The server this program will talk to: the one started for programs like it, else one started (and its session
  // booted) now. Held shared, the lock keeps it from ending meanwhile.
  if (!unconfined && !MakeFolders(std::filesystem::path(session.folder).parent_path().string())) {
    error = "Could not create the Wine session folder " + session.folder + ".";
    return false;
  }
  InUseLock inUse(unconfined ? prefix : session.folder);
  inUse.Shared();
  int init = unconfined ? 0 : LiveSession(session, prefix, use);
  bool starts = unconfined ? !ServerServes(prefix, use) : init == 0;
  if (starts) {
    inUse.Release();
    const std::function<int()> live = [&] { return unconfined ? 0 : LiveSession(session, prefix, use); };
    if (!TakeToStart(inUse, live, init)) {
      error = "The Wine server of " + prefix + " stayed in use by programs of other folders.";
      return false;
    }
    starts = init == 0;  // else a run beside this one started the session meanwhile
  }
  if (starts) {
    const std::shared_lock<std::shared_timed_mutex> starting(Gate().starting);
    if (StartsClosed(error)) return false;
    if (unconfined) {
      if (!ServerServes(prefix, use) && !StartSession(prefix, arch, use, error)) return false;
    } else {
      init = LiveSession(session, prefix, use);
      // A session that ended since the last run (unused for its idle time, its server gone or refusing) is made
      // afresh with its folders: what programs wrote there is looked at first.
      if (init == 0 && GetPathKind(session.folder) == PathKind::Folder) LookBeforeSessionEnd();
      if (init == 0) {
        const auto changing = ChangingSessions();
        init = StartConfinedSession(session, prefix, arch, use, sandbox, error);
      }
      if (init == 0) return false;
    }
    inUse.Shared();
  }
  if (StartsClosed(error)) return false;  // stopped while the session started
  const WineServerOf server = FindServer(unconfined ? prefix : session.prefix());
  const ProcessWatch serverWatch(unconfined ? server.pid : init);
  ProcessTreeGuard guard(unconfined ? EndServerWhenUnused(prefix)
                                    : GuardLastCommand{session.lockPath(), {"/bin/kill", "-KILL", std::to_string(init)}, {}});
  if (!guard.ok()) {
    error = guard.error();
    return false;
  }
  ChildProcess child;
  std::vector<std::string> argv = ExeRunnerArgv(runPath, args);
  if (output.userConsole) {
    // At a console a shell starts it: the launcher, a Windows process, starts the program and waits for it.
    const std::string launcher = PlacedConsoleLauncher(prefix, unconfined ? prefix : session.prefix(), arch, error);
    if (launcher.empty()) return false;
    argv.insert(argv.begin() + 1, launcher);
  }
  const ProgramLimits limits = CurrentProgramLimits();
  const WriteBound writeBound = WriteBoundFor(limits.writeMb, workingFolder);
  // What the program starts with: no one file of it may pass the write bound by more than a MB.
  ProgramLimits startLimits = limits;
  startLimits.fileMb = FileMbWithin(writeBound, limits.fileMb);
  // The guards of the session (see below) are on unless a benchmark measures the run without them.
  const bool guarded = !unconfined && EnvironmentValue(kSessionGuardsVariable) != "off";
  std::optional<ProgramCgroup> group;
  if (!unconfined) group.emplace(limits);
  // Everything the program may write: its working folder and, confined, its session's part of the prefix (profile,
  // Windows temp, TMPDIR).
  const ProgramWrites writes(unconfined ? std::vector<std::string>{workingFolder}
                                        : std::vector<std::string>{workingFolder, session.folder});
  WriteWatch watch(writes, workingFolder, writeBound, guard);
  // What the program makes its session's server keep counts against its memory limit, bounded from before it starts.
  ServerMemoryBound serverMemory(guarded ? server.pid : 0, limits.memoryMb);
  // The session's profile and Windows temporary folders: what the program changes there would be there for the next
  // program of the session (its settings, a file it leaves for the next one to open), so a change ends the session.
  const ProfileFolders profileWrites(unconfined ? std::vector<std::string>{}
                                                : std::vector<std::string>{session.folder + "/u", session.folder + "/w"});
  // The session's processes before the program starts: those started later on its behalf (a service) are put under
  // its limits while it runs, and what it left in the session is judged by them when it has ended.
  std::vector<SessionProcess> sessionBefore;
  std::vector<int> limited;
  // A program whose input is a console reads the terminal side of a pseudo-terminal.
  std::optional<PseudoTerminal> console;
  if (output.consoleInput || output.userConsole) {
    console.emplace(output.userConsole ? output.limit : 0);
    if (!console->ok()) {
      error = console->error();
      return false;
    }
    child.InputFrom(console->TerminalFd());
    if (output.userConsole) child.OutputTo(console->TerminalFd());
  }
  if (unconfined) {
    std::vector<std::string> environment = WineEnvironment(prefix);
    if (output.plainEnvironment) std::erase_if(environment, IsCheckSetting);
    SetEntries(environment, output.environment);
    environment.push_back(guard.MarkEntry());
    if (!child.Start(argv, workingFolder, error, &environment)) return false;
  } else {
    CountWork("wine-run");
    if (guarded) sessionBefore = SessionProcessesOf(init);
    // The run's own settings on top of the session's (the sandbox's environment takes the later of two of a name).
    std::vector<std::string> ownEntries = output.environment;
    ownEntries.push_back(guard.MarkEntry());
    if (!StartInSession(child, init, programSandbox, arch, argv, &startLimits, &*group, ownEntries, guarded, error)) {
      error = "The program could not join the Wine session of " + session.folder + ": " + error;
      return false;
    }
  }
  BoundedOutput out(output.limit, output.onOut);
  BoundedOutput err(output.limit, output.onErr);
  // Input held open: at the time limit the program gets one line end (a pause, a getchar() then return) and a
  // short grace; one that ends within it waited for input.
  // Input given: it is written, then its end. A console: a line end is typed at the time limit.
  StdinFeeder lineEnd;
  bool lineEndGiven = false;
  const bool waitsForKeys = !output.input && (output.inputHeldOpen || console);
  if (output.input && !output.userConsole) {
    lineEnd.Start(child.ReleaseStdin(), *output.input);
  } else if (!output.inputHeldOpen || console) {
    child.CloseStdin();
  }
  // Copies of the output pipes, for what the processes the program leaves running print after it ended.
  const bool awaitsLeft = output.leftProcessWaitMs > 0;
  const UniqueFd outCopy(awaitsLeft && child.StdoutFd() >= 0 ? ::fcntl(child.StdoutFd(), F_DUPFD_CLOEXEC, 0) : -1);
  const UniqueFd errCopy(awaitsLeft && child.StderrFd() >= 0 ? ::fcntl(child.StderrFd(), F_DUPFD_CLOEXEC, 0) : -1);
  const auto start = std::chrono::steady_clock::now();
  SharedMemoryWatch sharedMemory(guarded ? child.Pid() : 0);
  // A user's console still being written at the time limit is read to its end: Wine's console writes a long output
  // slowly (each character on its own, more so on a busy machine), so the limit waits while the output keeps coming,
  // up to kConsoleWritingLimits times the limit; then, as for any program, a line end is typed, and a program that
  // has not ended within the grace after it is ended.
  const int runLimitMs = output.userConsole ? timeoutMs * kConsoleWritingLimits : timeoutMs;
  size_t consoleWritten = 0;
  auto consoleWrote = start;
  auto lineEndAt = start;
  bool endedAtLimit = false;
  const auto onTick = [&]() {
    if (watch.Tick() || sharedMemory.Tick() || serverMemory.Tick()) guard.EndTree();
    if (guarded) LimitStartedProcesses(init, sessionBefore, startLimits, &*group, limited);
    const auto now = std::chrono::steady_clock::now();
    if (output.userConsole && console->WrittenBytes() != consoleWritten) {
      consoleWritten = console->WrittenBytes();
      consoleWrote = now;
    }
    if (output.userConsole && lineEndGiven && !endedAtLimit && now - lineEndAt >= std::chrono::milliseconds(kInputGraceMs)) {
      endedAtLimit = true;
      guard.EndTree();
    }
    const bool writing = output.userConsole && now - consoleWrote < std::chrono::milliseconds(kConsoleWritingMs);
    if (!waitsForKeys || lineEndGiven || now - start < std::chrono::milliseconds(timeoutMs) ||
        (writing && now - start < std::chrono::milliseconds(runLimitMs))) {
      return;
    }
    lineEndGiven = true;
    lineEndAt = now;
    if (console) {
      // Wine's console does not end a read on the first Enter it is given: Enter twice.
      console->Type("\r\r");
    } else {
      lineEnd.Start(child.ReleaseStdin(), "\r\n");
    }
  };
  const DrainResult drained =
      child.Drain(waitsForKeys ? runLimitMs + kInputGraceMs : runLimitMs, kPollIntervalMs, onTick, true,
                  {[&out](std::string_view bytes) { out.Add(bytes); }, [&err](std::string_view bytes) { err.Add(bytes); }});
  lineEnd.Stop();
  child.CloseStdin();
  const bool endedByTimeOut =
      drained.end == DrainEnd::TimedOut || drained.end == DrainEnd::KillRefused || endedAtLimit;
  const bool serverEnded = !endedByTimeOut && (server.pid > 0 || init > 0) &&
                           SessionEndedUnder(serverWatch, server, drained.exitCode,
                                             PrefixEntry(unconfined ? prefix : session.prefix()));
  // What the console shows once the program ended is its output; what comes after, of the processes it left.
  size_t consoleEnd = 0;
  if (output.userConsole) {
    consoleEnd = endedByTimeOut || serverEnded ? std::string::npos
                                               : console->TitleSequenceAt(kConsoleLauncherEndTitle, kConsoleEndTitleMs);
    if (consoleEnd == std::string::npos) consoleEnd = console->SettledSize(kConsoleQuietMs);
  }
  LeftProcesses left;
  if (awaitsLeft && !endedByTimeOut) {
    left = AwaitLeftProcesses(guard, outCopy.get(), errCopy.get(), output.leftProcessWaitMs, output.limit);
  }
  guard.EndTree();
  std::string screen;
  if (output.userConsole) {
    const std::string shown = console->Finish(kConsoleFinishMs);
    screen = ConsoleTextAsWritten(ConsoleScreenText(std::string_view(shown).substr(0, std::min(consoleEnd, shown.size()))));
    if (!left.names.empty() && shown.size() > consoleEnd) {
      left.output += ConsoleTextAsWritten(ConsoleScreenText(std::string_view(shown).substr(consoleEnd)));
    }
    out.Add(screen);
  }
  // Nothing the program caused to start outlives its run: where no other program of the session runs, a session that
  // holds a process the program's run left (one started on its behalf, one that shed the run's mark), one of whose
  // own processes acted meanwhile (a thread of it ran or was started: a service registered, code of the program in
  // it, the session watch woken by a registry write such as a Run key) or ended (SessionLeftovers) is ended, every
  // process of it with it, before anything of the program's folder is read; its folder goes below, and the next
  // program gets a session made afresh.
  bool sessionLeft = false;
  bool alone = false;  // the session's lock held exclusively
  std::string serverChanged;  // a thread the session's server did not have before the run
  if (guarded) {
    inUse.Release();
    alone = inUse.Exclusive(0);
    if (alone) {
      // The runs that ended beside this one are judged with it, from the earliest look before them.
      const UnjudgedRuns judged = shared_->Judged(session.folder, {init, sessionBefore, profileWrites.start});
      ProfileFolders changes = profileWrites;
      changes.start = judged.start;
      const std::vector<SessionProcess> sessionAfter = SessionProcessesOf(init);
      const int serverId = SessionIdOf(server.pid);
      serverChanged = NewThreadsOf(judged.before, sessionAfter, serverId);
      const std::string leftovers = SessionLeftovers(judged.before, sessionAfter, {serverId}, kSessionWatchCommand);
      if (leftovers.find(kSessionWatchCommand) != std::string::npos) ++registryWrites_;
      sessionLeft = !leftovers.empty() || ProfileChanged(changes) || !SessionHoldingsGrown(session, init).empty();
      if (sessionLeft) EndSessionProcesses(session);
    } else {
      shared_->Keep(session.folder, {init, sessionBefore, profileWrites.start});
      inUse.Shared();
    }
  }
  const bool sharedMemoryFull = guarded && sharedMemory.Final();
  // A server grown by the program's requests keeps what it holds: its session is made afresh.
  const bool serverGrew = guarded && serverMemory.Final();
  // What the program wrote beyond its bound goes: from its working folder, and with its session's folder (a session
  // of the same programs is made afresh).
  // A file that reached the file size limit the write bound set went past the bound, even when the program removed it.
  const bool overWritten =
      watch.Final() || (!unconfined && FileLimitMetTheBound(startLimits.fileMb, limits.fileMb, drained.exitCode));
  if (overWritten) writes.RemoveWritten();
  // A disk others filled is the run's failure, not the program's: it is noted as a write that found no room, so the
  // caller (and the command that started this helper) stops naming the disk instead of judging the program.
  if (watch.FilledByOthers()) NoteWriteFailure(workingFolder, ENOSPC);
  if (!unconfined && (overWritten || sessionLeft || serverGrew)) {
    if (!alone) {
      inUse.Release();
      alone = inUse.Exclusive(kSessionRemovalWaitMs);
    }
    if (alone) {
      // The caller looks at the folders the program may write before they go (what it wrote there goes with them).
      LookBeforeSessionEnd();
      const auto changing = ChangingSessions();
      RemoveSession(session);
    }
  }
  std::string limitMet = overWritten ? watch.Reason() : std::string();
  if (limitMet.empty() && !serverChanged.empty()) limitMet = ServerChangedReason(serverChanged);
  if (limitMet.empty() && sharedMemoryFull) limitMet = SharedMemoryReason(limits, sharedMemory.byFiles());
  if (limitMet.empty() && serverGrew) limitMet = serverMemory.Reason();
  if (limitMet.empty() && !unconfined) limitMet = LimitReason(limits, drained.exitCode);
  if (limitMet.empty() && group && group->ok()) limitMet = group->Reason();
  if (!limitMet.empty()) err.Add(limitMet + "\n");
  // A stream cut at its bound says so where velmaris's findings go (the cut line alone stands among what the
  // program printed).
  const uint64_t outCut = out.CutBytes(), errCut = err.CutBytes();
  if (outCut > 0) err.Add(OutputCutNotice("standard output", output.limit, outCut) + "\n");
  if (errCut > 0) err.Add(OutputCutNotice("error output", output.limit, errCut) + "\n");
  if (unconfined) err.Add(UnconfinedRunNotice() + "\n");
  result.exitCode = drained.exitCode;
  result.timedOut = endedByTimeOut;
  result.waitedForInput = lineEndGiven && drained.end == DrainEnd::Exited && !endedAtLimit;
  // A program that ran past its limit without waiting for input (the grace given to it included) ran out of time.
  if (lineEndGiven && !result.waitedForInput) result.timedOut = true;
  result.out = out.Finish();
  result.err = err.Finish();
  result.leftRunning = std::move(left.names);
  result.lateOutput = std::move(left.output);
  if (limitMet.empty() && output.userConsole) {
    // Wine's own lines about the program (a crash, a failed start) are on the console.
    ExeRunResult seen = result;
    seen.err = screen;
    result.failure = WineFailureOf(seen, drained.exitCode);
  } else {
    result.failure = limitMet.empty() ? WineFailureOf(result, drained.exitCode) : limitMet;
  }
  if (result.failure.empty() && !endedByTimeOut && drained.signal > 0) result.failure = SignalEndText(drained.signal);
  if (output.plainEnvironment) result.err = WithoutWineDebugLines(result.err);
  // A session that ended under the program is the run's failure, whatever the program's exit code or Wine's words
  // about it; only a limit the program met comes first.
  if (limitMet.empty() && !result.timedOut && serverEnded) result.failure = kWineServerEndedFailure;
  if (!result.failure.empty() && result.exitCode == 0) result.exitCode = 1;
  // Runs that each ended while another still held the session left its judgement to the last to let it go.
  if (guarded && !alone) {
    inUse.Release();
    if (inUse.Exclusive(0)) {
      if (const std::optional<UnjudgedRuns> left = shared_->Pending(session.folder, init)) {
        ProfileFolders changes = profileWrites;
        changes.start = left->start;
        const std::vector<SessionProcess> after = SessionProcessesOf(init);
        const int serverId = SessionIdOf(server.pid);
        if (!SessionLeftovers(left->before, after, {serverId}, kSessionWatchCommand).empty() ||
            !NewThreadsOf(left->before, after, serverId).empty() || ProfileChanged(changes)) {
          LookBeforeSessionEnd();
          const auto changing = ChangingSessions();
          RemoveSession(session);
        }
      }
    }
  }
  return true;
}

bool ExeRunner::Run(const std::string& exePath, const std::vector<std::string>& args,
                    const std::string& workingFolder, int timeoutMs, ExeRunResult& result, std::string& error,
                    const ExeRunOutput& output) {
  result = ExeRunResult{};
  const ExeArch arch = ExeArchOf(exePath);
  if (!Ready(arch, exePath, error)) return false;
  FirstAttemptOutput first(output);
  if (!RunOnce(arch, exePath, args, workingFolder, timeoutMs, first.streamed(), result, error)) return false;
  const std::string prefix = ExeRunnerArchPrefix(folder_, arch);
  // A run whose session was lost runs again in a fresh one, unless its caller already got some of its output.
  if (result.failure == kWineServerEndedFailure && !UnconfinedRunsAllowed() && (!output.onOut || result.out.empty())) {
    first.Drop();
    LookBeforeSessionEnd();
    EndSessionFor(exePath, workingFolder);
    FirstAttemptOutput fresh(output);
    if (!RunOnce(arch, exePath, args, workingFolder, timeoutMs, fresh.streamed(), result, error)) return false;
    fresh.Release();
    if (output.onErr) output.onErr(std::string(kSessionLostNotice) + "\n");
    result.err = std::string(kSessionLostNotice) + "\n" + result.err;
    return true;
  }
  if (result.failure.rfind(kStartFailure, 0) != 0) {
    first.Release();
    return true;
  }
  first.Drop();
  if (!UnconfinedRunsAllowed()) {
    return RunAgainConfined(arch, exePath, args, workingFolder, timeoutMs, output, result, error);
  }
  // Wine could not start the program in a prefix that starts programs: a start can fail for that one process (its
  // address space had no room where Wine must place its shared data), so it is made once more before it counts.
  if (PrefixStarts(prefix, arch)) return RunOnce(arch, exePath, args, workingFolder, timeoutMs, output, result, error);
  // The prefix cannot start a program (a damaged system file): it is made again, once, from the per-user prefix,
  // and that one too when its copy cannot start programs either; then the program runs again. Its sessions go with
  // it: what programs wrote there is looked at first.
  LookBeforeSessionEnd();
  if (!EnsureRunPrefix(prefix, arch, error, true)) return false;
  if (!PrefixStarts(prefix, arch)) {
    std::string user;
    if (!EnsureUserPrefix(arch, user, true) || !EnsureRunPrefix(prefix, arch, error, true)) {
      if (error.empty()) error = "Could not initialise the Wine prefix " + prefix + ".";
      return false;
    }
  }
  return RunOnce(arch, exePath, args, workingFolder, timeoutMs, output, result, error);
}

bool ExeRunner::RunAgainConfined(ExeArch arch, const std::string& exePath, const std::vector<std::string>& args,
                                 const std::string& workingFolder, int timeoutMs, const ExeRunOutput& output,
                                 ExeRunResult& result, std::string& error) {
  const auto startFailed = [&result] { return result.failure.rfind(kStartFailure, 0) == 0; };
  // A start can fail for that one process (its address space had no room where Wine must place its shared data):
  // once more in the same session.
  {
    FirstAttemptOutput again(output);
    if (!RunOnce(arch, exePath, args, workingFolder, timeoutMs, again.streamed(), result, error)) return false;
    if (!startFailed()) {
      again.Release();
      return true;
    }
    again.Drop();
  }
  // The session cannot start programs: what an earlier program changed in it, or a damaged root prefix. Wine never
  // runs outside the sandbox to tell which (it would change the root prefix every session is made of): the session
  // is made afresh from the root prefix and the program runs there; what programs wrote in it is looked at first.
  LookBeforeSessionEnd();
  EndSessionFor(exePath, workingFolder);
  {
    FirstAttemptOutput fresh(output);
    if (!RunOnce(arch, exePath, args, workingFolder, timeoutMs, fresh.streamed(), result, error)) return false;
    if (!startFailed()) {
      fresh.Release();
      if (output.onErr) output.onErr(std::string(kSessionChangedNotice) + "\n");
      result.err = std::string(kSessionChangedNotice) + "\n" + result.err;
      return true;
    }
    fresh.Drop();
  }
  // A fresh session cannot start it either: the root prefix is made again, once, from the per-user prefix (and that
  // one too when needed), with its sessions, and the program runs again.
  LookBeforeSessionEnd();
  if (!EnsureRunPrefix(ExeRunnerArchPrefix(folder_, arch), arch, error, true)) return false;
  return RunOnce(arch, exePath, args, workingFolder, timeoutMs, output, result, error);
}

bool RunExe(const std::string& runnerFolder, const std::string& exePath, const std::vector<std::string>& args,
            const std::string& workingFolder, int timeoutMs, ExeRunResult& result, std::string& error,
            const ExeRunOutput& output) {
  return ExeRunner(runnerFolder).Run(exePath, args, workingFolder, timeoutMs, result, error, output);
}

bool StartExeRunnerSession(const std::string& runnerFolder, const std::string& programFolder, ExeArch arch,
                           std::string& error) {
  if (!PrepareExeRunner(runnerFolder, error, arch)) return false;
  if (UnconfinedRunsAllowed()) return true;
  // Its programs run from read-only copies of themselves (RunnableCopy).
  const std::string copies = ProgramCopiesFolder(runnerFolder, programFolder);
  if (!MakeFolders(copies)) {
    error = "Could not create the folder of program copies " + copies + ".";
    return false;
  }
  return StartSessionOf(runnerFolder, arch, programFolder, copies, error);
}

std::vector<std::string> ExeRunnerProgramFolders(const std::string& runnerFolder, const std::string& exePath,
                                                 const std::string& workingFolder) {
  const ExeArch arch = ExeArchOf(exePath);
  const std::string prefix = ExeRunnerArchPrefix(runnerFolder, arch);
  if (UnconfinedRunsAllowed()) {
    return {workingFolder, prefix + "/drive_c/users", prefix + "/drive_c/windows/temp"};
  }
  const WineSession session =
      SessionOf(prefix, arch, ConfinedUse(workingFolder, RunFolderOf(runnerFolder, exePath, workingFolder)));
  return {workingFolder, session.folder + "/u", session.folder + "/w", session.prefix(), session.tmp()};
}

namespace {

/// True when `text` is one or more lower-case hexadecimal digits (`count` of them where it is not 0).
bool IsHexDigits(std::string_view text, size_t count = 0) {
  return !text.empty() && (count == 0 || text.size() == count) &&
         text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

/// A file the Wine server makes and removes again in the folder it works in: the copy of its registry it writes
/// before renaming it over the registry file ("reg<pid><count>.tmp"), and the backing file of an anonymous mapping
/// ("tmpmap-<8 digits>"). A look at the folder at that moment sees it.
bool IsServerPassingFile(std::string_view name) {
  if (name.starts_with("tmpmap-")) return IsHexDigits(name.substr(7), 8);
  return name.starts_with("reg") && name.ends_with(".tmp") && IsHexDigits(name.substr(3, name.size() - 7));
}

}  // namespace

bool IsWineOwnFile(std::string_view inside) {
  // The registry, and the record of where the session's server keeps its socket.
  if (inside == "system.reg" || inside == "user.reg" || inside == "userdef.reg" || inside == kServerBaseFile) {
    return true;
  }
  // The server works in its socket folder, and in the prefix folder where that one allows no mapping of code.
  if (inside.find('/') == std::string_view::npos) return IsServerPassingFile(inside);
  // <TMPDIR>/wine-<drawn>/server-<device>-<inode>/lock (.wine-<uid> in older Wines), and the server's passing files
  const size_t first = inside.find('/');
  const size_t second = inside.find('/', first + 1);
  if (!(inside.starts_with("wine-") || inside.starts_with(".wine-")) || second == std::string_view::npos ||
      inside.substr(first + 1, 7) != "server-" || inside.find('/', second + 1) != std::string_view::npos) {
    return false;
  }
  const std::string_view name = inside.substr(second + 1);
  return name == "lock" || IsServerPassingFile(name);
}

std::string WithoutWineDebugLines(std::string_view errorOutput) {
  std::string kept;
  size_t start = 0;
  while (start < errorOutput.size()) {
    const size_t end = std::min(errorOutput.find('\n', start), errorOutput.size());
    const std::string_view line = errorOutput.substr(start, end + 1 - start);
    // "<thread id in hex>:<class>:<channel>:", the form of every line of Wine's debug channels.
    const size_t colon = line.find(':');
    bool debugLine = colon >= 4 && colon <= 8 && line.find_first_not_of("0123456789abcdef") == colon;
    if (debugLine) {
      const std::string_view rest = line.substr(colon + 1);
      debugLine = false;
      for (const std::string_view kind : {"fixme:", "err:", "warn:", "trace:"}) {
        debugLine = debugLine || rest.rfind(kind, 0) == 0;
      }
    }
    if (!debugLine) kept.append(line);
    start = end + 1;
  }
  return kept;
}

void EndExeRunnerSessionFor(const std::string& runnerFolder, const std::string& exePath,
                            const std::string& workingFolder) {
  if (UnconfinedRunsAllowed()) return;
  const ExeArch arch = ExeArchOf(exePath);
  const WineSession session = SessionOf(ExeRunnerArchPrefix(runnerFolder, arch), arch,
                                        ConfinedUse(workingFolder, RunFolderOf(runnerFolder, exePath, workingFolder)));
  InUseLock inUse(session.folder);
  if (inUse.Exclusive(kServerChangeWaitMs)) RemoveSession(session);
}

bool StartExeRunnerSessionFor(const std::string& runnerFolder, const std::string& exePath,
                              const std::string& workingFolder, std::string& error) {
  const ExeArch arch = ExeArchOf(exePath);
  if (!PrepareExeRunner(runnerFolder, error, arch)) return false;
  if (UnconfinedRunsAllowed()) return true;
  const std::string runFolder = RunFolderOf(runnerFolder, exePath, workingFolder);
  if (!MakeFolders(runFolder)) {
    error = "Could not create the folder " + runFolder + ".";
    return false;
  }
  return StartSessionOf(runnerFolder, arch, workingFolder, runFolder, error);
}

namespace {

bool StartSessionOf(const std::string& runnerFolder, ExeArch arch, const std::string& programFolder,
                    const std::string& copies, std::string& error) {
  const std::string prefix = ExeRunnerArchPrefix(runnerFolder, arch);
  const std::string use = ConfinedUse(programFolder, copies);
  const WineSession session = SessionOf(prefix, arch, use);
  if (!MakeFolders(std::filesystem::path(session.folder).parent_path().string())) {
    error = "Could not create the Wine session folder " + session.folder + ".";
    return false;
  }
  InUseLock inUse(session.folder);
  if (!inUse.Exclusive(kServerChangeWaitMs)) {
    error = "The Wine session " + session.folder + " stayed in use.";
    return false;
  }
  const std::shared_lock<std::shared_timed_mutex> starting(Gate().starting);
  if (StartsClosed(error)) return false;
  if (LiveSession(session, prefix, use) != 0) return true;
  const SandboxSpec sandbox = SessionSandbox(session, prefix, programFolder, copies);
  return StartConfinedSession(session, prefix, arch, use, sandbox, error) != 0;
}

}  // namespace

void CloseExeRunnerStarts() {
  Gate().closed = true;
  if (Gate().starting.try_lock_for(std::chrono::seconds(30))) Gate().starting.unlock();
}

void EndExeRunnerServers(const std::string& runnerFolder, std::chrono::milliseconds lockWait) {
  const std::string sessions = runnerFolder + "/s";
  for (const FolderEntry& entry : ListFolder(sessions)) {
    if (entry.kind != PathKind::Folder) continue;
    const WineSession session{sessions + "/" + entry.name};
    const FileLock unused(session.lockPath(), lockWait);
    if (unused.opened() && !unused.held()) continue;
    RemoveSession(session);
  }
  for (const ExeArch arch : {ExeArch::Win64, ExeArch::Win32}) {
    const std::string prefix = ExeRunnerArchPrefix(runnerFolder, arch);
    if (!IsReady(prefix)) continue;
    // Another runner, in this process or another, still uses the server: the last one to finish ends it.
    // The wait lets a keeper's look at the lock pass.
    const FileLock unused(InUseLockPath(prefix), lockWait);
    if (unused.opened() && !unused.held()) continue;
    EndServer(prefix);
  }
}

}  // namespace velmaris
