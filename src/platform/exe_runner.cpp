#include "platform/exe_runner.h"

#include <thread>
#include <chrono>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/process.h"

extern char** environ;

namespace velmaris {
namespace {

constexpr std::string_view kWineServer = "/usr/lib/wine/wineserver";
// Seconds the Wine server stays after its last program, so that runs close together share it.
constexpr std::string_view kServerPersistSeconds = "30";

std::vector<std::string> EnvironmentArgv(const std::string& prefixFolder) {
  return {"/usr/bin/env", "WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml=", "WINEPREFIX=" + prefixFolder};
}

bool MakeFolders(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    CreateFolder(path.substr(0, slash));
  }
  return CreateFolder(path);
}

/// Runs argv with standard handles on /dev/null and waits for it; the exit code, or -1 when it could not start.
int RunQuiet(const std::vector<std::string>& argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  return WaitForChild(pid);
}

std::vector<std::string> WithEnvironment(const std::string& prefixFolder, std::initializer_list<std::string> tail) {
  std::vector<std::string> argv = EnvironmentArgv(prefixFolder);
  argv.insert(argv.end(), tail);
  return argv;
}

}  // namespace

std::vector<std::string> ExeRunnerArgv(const std::string& prefixFolder, const std::string& exePath,
                                       const std::vector<std::string>& args) {
  std::vector<std::string> argv = WithEnvironment(prefixFolder, {std::string(kWineLoader), exePath});
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

std::string ExeRunnerShellPrefix(const std::string& prefixFolder) {
  std::string text;
  for (const std::string& word : WithEnvironment(prefixFolder, {std::string(kWineLoader)})) {
    if (!text.empty()) text += ' ';
    text += ShellQuote(word);
  }
  return text;
}

bool PrepareExeRunner(const std::string& prefixFolder, std::string& error) {
  if (access(std::string(kWineLoader).c_str(), X_OK) != 0) {
    error = "Wine 64-bit is not installed (" + std::string(kWineLoader) + " is missing).";
    return false;
  }
  if (prefixFolder.empty() || prefixFolder.front() != '/') {
    error = "The Wine prefix folder must be an absolute path.";
    return false;
  }
  if (!MakeFolders(prefixFolder)) {
    error = "Could not create the Wine prefix folder " + prefixFolder + ".";
    return false;
  }
  // A server started here keeps /dev/null as its handles; one started by a program would hold that program's
  // output pipes open until it ends. A second start while one runs simply returns.
  // The server keeps the registry in memory while it runs, so the system folder marks an initialised prefix.
  // Under load a first wineboot can fail at once while its server is still starting; it is tried once more.
  const std::string systemFolder = prefixFolder + "/drive_c/windows/system32";
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    RunQuiet(WithEnvironment(prefixFolder, {std::string(kWineServer), "-p" + std::string(kServerPersistSeconds)}));
    if (GetPathKind(systemFolder) == PathKind::Folder) return true;
    const int code = RunQuiet(WithEnvironment(prefixFolder, {std::string(kWineLoader), "wineboot", "-i"}));
    if (code == 0 && GetPathKind(systemFolder) == PathKind::Folder) return true;
  }
  error = "Could not initialise the Wine prefix " + prefixFolder + ".";
  return false;
}

bool ExeRunnerRuns32Bit(std::string& reason) {
  const std::string loader(kWine32Loader);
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

bool RunExe(const std::string& prefixFolder, const std::string& exePath, const std::vector<std::string>& args,
            const std::string& workingFolder, int timeoutMs, ExeRunResult& result, std::string& error) {
  result = ExeRunResult{};
  if (!PrepareExeRunner(prefixFolder, error)) return false;
  ChildProcess child;
  if (!child.Start(ExeRunnerArgv(prefixFolder, exePath, args), workingFolder, error)) return false;
  child.CloseStdin();
  DrainResult drained = child.Drain(timeoutMs, 100, {});
  result.exitCode = drained.exitCode;
  result.timedOut = drained.end == DrainEnd::TimedOut || drained.end == DrainEnd::KillRefused;
  result.out = std::move(drained.out);
  result.err = std::move(drained.err);
  return true;
}

}  // namespace velmaris
