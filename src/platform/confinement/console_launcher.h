#pragma once
// The console launcher: a small Windows program that starts a program as a user's shell does at a console. It is
// started with the program's Unix path and arguments; it starts the program with its file name as argv[0] (the
// arguments quoted as the C run-time reads them back), in its own working folder, with its own console (its code
// pages set to UTF-8, as a console set to UTF-8 has them) and standard handles, and with its Windows environment without the runner's own variables (every one whose name begins with
// WINE or VELMARIS_, and TMPDIR); it waits for the program and ends with its exit code. The program's Unix process
// keeps the run's mark, so the run's guard still finds it. Built once per user and architecture with MinGW, as the
// session watch is (session_watch.h).

#include <string>

namespace velmaris {

/// How the launcher's command name starts ("vlaunch-<key>.exe").
inline constexpr const char* kConsoleLauncherCommand = "vlaunch-";
/// The console title the launcher sets once the program has ended: Wine's console passes it on to the terminal as a
/// title sequence after everything the program wrote, so the terminal's bytes before it are the program's output,
/// however late the console writes them on a busy machine.
inline constexpr const char* kConsoleLauncherEndTitle = "vlaunch: the program ended";

/// The launcher built by the MinGW compiler `compiler` into `folder` (once per content of its source, made beside and
/// renamed into place); its path, or empty with `error`.
std::string ConsoleLauncherProgram(const std::string& compiler, const std::string& folder, std::string& error);

}  // namespace velmaris
