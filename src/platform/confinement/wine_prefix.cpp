// The exe runner's prefixes: the Wine settings and environment of a run, the per-user prefixes and the runner
// folder's copies of them (made, copied, placed, made again), and the Wine loaders a run can use.

#include <cctype>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <fcntl.h>
#include <linux/fs.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/statvfs.h>

#include "platform/confinement/exe_runner_internal.h"
#include "platform/disk_room.h"
#include "platform/environment.h"
#include "platform/file_lock.h"

extern char** environ;

namespace velmaris {

using namespace exe_runner_detail;

namespace {

constexpr std::string_view kDefaultWineFolder = "/usr/lib/wine";

// Written into a prefix once it is complete, so a half-made one (a killed start) is made again.
constexpr std::string_view kReadyMark = ".velmaris-prefix-ready";
// Written into a root prefix copied since programs stopped writing it, so one that earlier programs wrote is made
// again.
constexpr std::string_view kPristineMark = ".velmaris-root-pristine";

// A prefix's system file whose link count tells a prefix that still shares its files with others (earlier
// versions hard-linked the Windows folder of the per-user prefix).
constexpr std::string_view kSharedProbeFile = "drive_c/windows/system32/kernel32.dll";

// About what an initialised prefix takes on disk, for the message of one that could not be made on a full disk
// while no prefix is there to measure.
constexpr unsigned long long kPrefixBytes = 700ULL * 1024 * 1024;

std::string ArchName(ExeArch arch) { return arch == ExeArch::Win32 ? "win32" : "win64"; }

}  // namespace

namespace exe_runner_detail {

std::string WineServer() { return WineFolder() + "/wineserver"; }

std::string WineTempFolder(const std::string& prefix) {
  return std::filesystem::path(prefix).parent_path().string() + "/tmp";
}

std::vector<std::string> WineSettings(const std::string& prefix) {
  return {"WINEDEBUG=-all,err+module,err+virtual", "WINEDLLOVERRIDES=mscoree,mshtml=;winedbg.exe=d", "WINEPREFIX=" + prefix,
          "TMPDIR=" + WineTempFolder(prefix)};
}

bool IsCheckSetting(const std::string& entry) {
  return entry.rfind("WINEDEBUG=", 0) == 0 || entry.rfind("WINEDLLOVERRIDES=", 0) == 0;
}

}  // namespace exe_runner_detail

bool ExeRunnerOwnsVariable(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper.rfind("WINE", 0) == 0 || upper.rfind("LD_", 0) == 0) return true;
  for (const std::string_view owned : {"PATH", "HOME", "TMPDIR", "USER", "LOGNAME"}) {
    if (upper == owned) return true;
  }
  return upper + "=" == kRunMarkName;
}

namespace exe_runner_detail {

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

}  // namespace exe_runner_detail

namespace {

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

}  // namespace

namespace exe_runner_detail {

int RunInPrefix(const std::string& prefix, const std::vector<std::string>& argv, const std::string& extra) {
  CreateFolder(WineTempFolder(prefix));
  std::vector<std::string> environment = WineEnvironment(prefix);
  if (!extra.empty()) environment.push_back(extra);
  return RunQuiet(argv, &environment);
}

bool IsReady(const std::string& prefix) { return GetPathKind(prefix + "/" + std::string(kReadyMark)) == PathKind::File; }

}  // namespace exe_runner_detail

namespace {

std::string TempSibling(const std::string& folder) { return folder + ".tmp-" + std::to_string(ProcessId()); }

std::string OldSibling(const std::string& folder) { return folder + ".old-" + std::to_string(ProcessId()); }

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

}  // namespace

namespace exe_runner_detail {

std::string UserPrefixesFolder() {
  std::string cache = EnvironmentValue("XDG_CACHE_HOME");
  if (cache.empty() || cache.front() != '/') {
    const std::string home = HomeFolder();
    if (home.empty() || home.front() != '/') return {};
    cache = home + "/.cache";
  }
  return cache + "/velmaris/wine";
}

}  // namespace exe_runner_detail

namespace {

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

}  // namespace

namespace exe_runner_detail {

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

}  // namespace exe_runner_detail

namespace {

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

}  // namespace

namespace exe_runner_detail {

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

}  // namespace exe_runner_detail

namespace {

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

}  // namespace

namespace exe_runner_detail {

std::string FreeSpaceNote(const std::string& prefix, const std::string& model) {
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

bool EnsureUserPrefix(ExeArch arch, std::string& folder, bool remake) {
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

bool EnsureRunPrefix(const std::string& prefix, ExeArch arch, std::string& error, bool remake) {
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

}  // namespace exe_runner_detail

namespace {

uint32_t Little(const std::string& bytes, size_t at, size_t width) {
  uint32_t value = 0;
  for (size_t i = 0; i < width; ++i) value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return value;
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

}  // namespace velmaris
