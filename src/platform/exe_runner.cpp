#include "platform/exe_runner.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <thread>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include "platform/environment.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/process.h"

extern char** environ;

namespace velmaris {
namespace {

constexpr std::string_view kDefaultWineFolder = "/usr/lib/wine";
// Seconds a Wine server stays after its last program: a run's programs share one server, and EndExeRunnerServers
// ends it when the run is over; a run that is cut off leaves it for no longer than this.
constexpr std::string_view kServerPersistSeconds = "120";
// Written into a prefix once it is complete, so a half-made one (a killed start) is made again.
constexpr std::string_view kReadyMark = ".velmaris-prefix-ready";
constexpr int kPollIntervalMs = 100;
// How long a Wine server asked to end may take (it ends its session's processes and saves the registry).
constexpr int kServerEndTimeoutMs = 10000;

std::string ArchName(ExeArch arch) { return arch == ExeArch::Win32 ? "win32" : "win64"; }

std::string WineServer() { return WineFolder() + "/wineserver"; }

/// The Wine settings of a prefix, as NAME=value entries.
std::vector<std::string> WineSettings(const std::string& prefix) {
  return {"WINEDEBUG=-all,err+module", "WINEDLLOVERRIDES=mscoree,mshtml=;winedbg.exe=d", "WINEPREFIX=" + prefix};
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

bool MakeFolders(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    CreateFolder(path.substr(0, slash));
  }
  return CreateFolder(path);
}

/// Runs argv with standard handles on /dev/null and waits for it; the exit code, or -1 when it could not start.
/// The environment is this process's, or `environment` when given.
int RunQuiet(const std::vector<std::string>& argv, const std::vector<std::string>* environment = nullptr) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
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

/// RunQuiet with the Wine settings of a prefix.
int RunInPrefix(const std::string& prefix, const std::vector<std::string>& argv) {
  const std::vector<std::string> environment = WineEnvironment(prefix);
  return RunQuiet(argv, &environment);
}

bool IsReady(const std::string& prefix) { return GetPathKind(prefix + "/" + std::string(kReadyMark)) == PathKind::File; }

std::string TempSibling(const std::string& folder) { return folder + ".tmp-" + std::to_string(ProcessId()); }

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
bool InitialisePrefix(const std::string& prefix, ExeArch arch) {
  if (!MakeFolders(prefix)) return false;
  const std::string systemFolder = prefix + "/drive_c/windows/system32";
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const int code = RunInPrefix(prefix, {WineLoader(arch), "wineboot", "-i"});
    RunInPrefix(prefix, {WineServer(), "-w"});
    if (code == 0 && GetPathKind(systemFolder) == PathKind::Folder) return true;
  }
  return false;
}

/// Copies a prefix: the Windows folder's files are hard links (they are only read), everything else (the registry,
/// the user folders) is copied, symbolic links stay links.
bool CopyPrefix(const std::string& from, const std::string& to) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(to, ec);
  if (ec) return false;
  const fs::path windows = fs::path("drive_c") / "windows";
  for (auto it = fs::recursive_directory_iterator(from, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::path relative = it->path().lexically_relative(from);
    const fs::path target = fs::path(to) / relative;
    const fs::file_status status = it->symlink_status(ec);
    if (ec) return false;
    if (fs::is_symlink(status)) {
      fs::copy_symlink(it->path(), target, ec);
    } else if (fs::is_directory(status)) {
      fs::create_directory(target, ec);
    } else if (fs::is_regular_file(status)) {
      const bool shared = relative.native().rfind(windows.native() + "/", 0) == 0;
      if (!shared || (fs::create_hard_link(it->path(), target, ec), ec)) {
        ec.clear();
        fs::copy_file(it->path(), target, ec);
      }
    }
    if (ec) return false;
  }
  return !ec;
}

/// The initialised per-user prefix of an architecture, made once under a lock; false when there is no cache
/// folder or it cannot be made.
bool EnsureUserPrefix(ExeArch arch, std::string& folder) {
  const std::string parent = UserPrefixesFolder();
  if (parent.empty()) return false;
  folder = parent + "/" + ArchName(arch);
  if (IsReady(folder)) return true;
  if (!MakeFolders(parent)) return false;
  FileLock lock(parent + "/" + ArchName(arch) + ".lock");
  if (IsReady(folder)) return true;
  const std::string temp = TempSibling(folder);
  RemoveFolderRecursive(temp);
  if (!InitialisePrefix(temp, arch) || !WriteFileBytes(temp + "/" + std::string(kReadyMark), "")) {
    RemoveFolderRecursive(temp);
    return false;
  }
  RemoveFolderRecursive(folder);
  return RenamePath(temp, folder);
}

/// The runner folder's prefix of an architecture: a copy of the per-user prefix, else initialised in place.
bool EnsureRunPrefix(const std::string& prefix, ExeArch arch, std::string& error) {
  if (IsReady(prefix)) return true;
  std::string user;
  if (EnsureUserPrefix(arch, user)) {
    const std::string temp = TempSibling(prefix);
    RemoveFolderRecursive(temp);
    if (CopyPrefix(user, temp)) {
      if (GetPathKind(prefix) != PathKind::Missing && !IsReady(prefix)) RemoveFolderRecursive(prefix);
      RenamePath(temp, prefix);  // a process that placed its copy first wins; this one's copy is dropped
    }
    RemoveFolderRecursive(temp);
    if (IsReady(prefix)) return true;
  }
  if (InitialisePrefix(prefix, arch) && WriteFileBytes(prefix + "/" + std::string(kReadyMark), "")) return true;
  error = "Could not initialise the Wine prefix " + prefix + ".";
  return false;
}

/// Starts the prefix's Wine server when none runs and boots the new session at once with quiet standard handles.
/// Otherwise the session's first program would start wineboot, and the system processes it starts (services,
/// device and plug-and-play managers) would keep that program's output pipes open until the server ends.
/// The first Wine program of a session boots it (`wineboot --init`) before it runs itself, so the program that
/// boots here only prints wineboot's help; `wineboot -i` would run the whole initialisation a second time.
void StartSession(const std::string& prefix, ExeArch arch) {
  const int started = RunInPrefix(prefix, {WineServer(), "-p" + std::string(kServerPersistSeconds)});
  if (started != 0) return;  // 2: a server already runs for this prefix
  RunInPrefix(prefix, {WineLoader(arch), "wineboot", "--help"});
}

/// Ends the prefix's Wine server, if one runs, and waits until it has ended. `wineserver -k` would look for the
/// end in growing pauses (50 ms, 100 ms, ...) and come back up to a quarter of a second after it; so the server is
/// sent what -k sends it first (SIGINT, `-k2`) and `wineserver -w` waits on the server's lock. A server that has
/// not ended in time gets `-k`, which kills it in the end.
void EndServer(const std::string& prefix) {
  if (RunInPrefix(prefix, {WineServer(), "-k2"}) != 0) return;  // 1: no server runs for this prefix
  const std::vector<std::string> environment = WineEnvironment(prefix);
  ChildProcess waiter;
  std::string error;
  if (waiter.Start({WineServer(), "-w"}, "", error, &environment)) {
    waiter.CloseStdin();
    if (waiter.Drain(kServerEndTimeoutMs, 0, {}).end == DrainEnd::Exited) return;
  }
  RunInPrefix(prefix, {WineServer(), "-k"});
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

}  // namespace

std::string WineFolder() {
  const std::string folder = EnvironmentValue("VELMARIS_WINE_DIR");
  return folder.empty() ? std::string(kDefaultWineFolder) : folder;
}

ExeArch ExeArchOf(const std::string& exePath) {
  std::ifstream file(exePath, std::ios::binary);
  std::string head(64, '\0');
  if (!file.read(head.data(), 64) || head.compare(0, 2, "MZ") != 0) return ExeArch::Win64;
  const uint32_t offset = Little(head, 60, 4);
  std::string pe(6, '\0');
  if (!file.seekg(offset) || !file.read(pe.data(), 6) || pe.compare(0, 4, std::string("PE\0\0", 4)) != 0) {
    return ExeArch::Win64;
  }
  return Little(pe, 4, 2) == 0x14C ? ExeArch::Win32 : ExeArch::Win64;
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
  StartSession(prefix, arch);
  return true;
}

bool ExeRunnerRuns32Bit(std::string& reason) {
  const std::string loader = WineLoader(ExeArch::Win32);
  if (access(loader.c_str(), X_OK) != 0) {
    reason = "Wine 32-bit is not installed (" + loader + " is missing).";
    return false;
  }
  if (RunQuiet({loader, "--version"}) != 0) {
    reason = "This host cannot start 32-bit programs (" + loader + " does not run).";
    return false;
  }
  reason.clear();
  return true;
}

std::string ExeRunFailureText(std::string_view errorOutput) {
  std::string_view crashed, unloaded, wine;
  size_t start = 0;
  while (start < errorOutput.size()) {
    size_t end = errorOutput.find('\n', start);
    if (end == std::string_view::npos) end = errorOutput.size();
    std::string_view line = WithoutSuffix(errorOutput.substr(start, end - start), "\r");
    start = end + 1;
    const size_t import = line.find(":err:module:import_dll ");
    if (line.rfind("wine: Unhandled ", 0) == 0 && crashed.empty()) {
      crashed = WithoutSuffix(line.substr(6), ", starting debugger...");
    } else if (import != std::string_view::npos && unloaded.empty()) {
      unloaded = line.substr(import + 23);
    } else if (line.rfind("wine: ", 0) == 0 && wine.empty()) {
      wine = line.substr(6);
    }
  }
  if (!crashed.empty()) return "The program crashed: " + std::string(crashed);
  if (!unloaded.empty()) return "The program could not be loaded: " + std::string(unloaded);
  if (!wine.empty()) return "Wine could not start the program: " + std::string(wine);
  return {};
}

bool ExeRunner::Ready(ExeArch arch, const std::string& exePath, std::string& error) {
  const size_t index = arch == ExeArch::Win32 ? 1 : 0;
  if (ready_[index]) return true;
  std::string reason;
  if (arch == ExeArch::Win32 && !ExeRunnerRuns32Bit(reason)) {
    error = "The 32-bit program " + exePath + " cannot run here: " + reason;
    return false;
  }
  ready_[index] = PrepareExeRunner(folder_, error, arch);
  return ready_[index];
}

bool ExeRunner::Run(const std::string& exePath, const std::vector<std::string>& args,
                    const std::string& workingFolder, int timeoutMs, ExeRunResult& result, std::string& error) {
  result = ExeRunResult{};
  const ExeArch arch = ExeArchOf(exePath);
  if (!Ready(arch, exePath, error)) return false;
  ChildProcess child;
  const std::vector<std::string> environment = WineEnvironment(ExeRunnerArchPrefix(folder_, arch));
  if (!child.Start(ExeRunnerArgv(exePath, args), workingFolder, error, &environment)) return false;
  child.CloseStdin();
  DrainResult drained = child.Drain(timeoutMs, kPollIntervalMs, {}, true);
  result.exitCode = drained.exitCode;
  result.timedOut = drained.end == DrainEnd::TimedOut || drained.end == DrainEnd::KillRefused;
  result.out = std::move(drained.out);
  result.err = std::move(drained.err);
  result.failure = ExeRunFailureText(result.err);
  if (!result.failure.empty() && result.exitCode == 0) result.exitCode = 1;
  return true;
}

bool RunExe(const std::string& runnerFolder, const std::string& exePath, const std::vector<std::string>& args,
            const std::string& workingFolder, int timeoutMs, ExeRunResult& result, std::string& error) {
  return ExeRunner(runnerFolder).Run(exePath, args, workingFolder, timeoutMs, result, error);
}

void EndExeRunnerServers(const std::string& runnerFolder) {
  for (const ExeArch arch : {ExeArch::Win64, ExeArch::Win32}) {
    const std::string prefix = ExeRunnerArchPrefix(runnerFolder, arch);
    if (IsReady(prefix)) EndServer(prefix);
  }
}

}  // namespace velmaris
