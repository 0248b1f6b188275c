#pragma once

// The exe runner: every Windows `.exe` (the generated projects' programs) runs through here, under Wine 64-bit with
// WINEDEBUG=-all, WINEDLLOVERRIDES=mscoree,mshtml= and a prefix of its own, started from an argv vector.

#include <string>
#include <string_view>
#include <vector>

namespace velmaris {

/// The Wine 64-bit loader (Debian package wine64).
inline constexpr std::string_view kWineLoader = "/usr/lib/wine/wine64";

/// The Wine 32-bit loader (Debian package wine32:i386), needed for PE32 programs.
inline constexpr std::string_view kWine32Loader = "/usr/lib/wine/wine";

/// The argv that starts a program under the exe runner: the environment settings, the loader, then the program and
/// its arguments.
std::vector<std::string> ExeRunnerArgv(const std::string& prefixFolder, const std::string& exePath,
                                       const std::vector<std::string>& args);

/// The exe runner's argv prefix (without the program) quoted for /bin/sh, for command templates.
std::string ExeRunnerShellPrefix(const std::string& prefixFolder);

/// Makes the runner usable: the loader exists, the prefix is initialised (once; about 5 s) and a Wine server with
/// quiet standard handles runs, so a program's pipes close when the program ends. False with `error` when Wine is
/// missing or the prefix cannot be created.
bool PrepareExeRunner(const std::string& prefixFolder, std::string& error);

/// True when this host can run 32-bit (PE32) programs: the 32-bit loader is installed and the kernel starts it.
/// Many build machines refuse 32-bit executables; the 32-bit MinGW builds then produce 64-bit programs.
bool ExeRunnerRuns32Bit(std::string& reason);

struct ExeRunResult {
  int exitCode = 259;
  bool timedOut = false;
  std::string out;
  std::string err;
};

/// Runs `exePath` with `args` in `workingFolder` under the runner and waits at most `timeoutMs`. False with `error`
/// when the runner is not usable or the program could not be started; otherwise true with its exit code and output.
bool RunExe(const std::string& prefixFolder, const std::string& exePath, const std::vector<std::string>& args,
            const std::string& workingFolder, int timeoutMs, ExeRunResult& result, std::string& error);

}  // namespace velmaris
