#pragma once

// The watch of a Wine session's registry: a small Windows program, the session's first, that arms a change
// notification on the whole machine and user registry and then waits on them for the session's life. A program can
// leave something in its session without a process running for it: a service registered with the manager, a Run or
// RunOnce entry, a scheduled task, an environment entry every later program starts with. All of these are registry
// writes the Wine server keeps in memory (its files are written half a minute later at the soonest); each one wakes
// the watch, and the run's guard sees that wake as a thread of the session's own processes that ran (see
// SessionLeftovers), so the session is ended and made afresh. A program that ends the watch or puts code into it is
// seen the same way.

#include <string>

namespace velmaris {

/// How the watch's command name starts (its program's name, "vwatch-<key>.exe", cut to 15 bytes by Linux).
inline constexpr const char* kSessionWatchCommand = "vwatch-";

/// The watch program built by the MinGW compiler `compiler` into `folder` (once per content of its source, made beside
/// and renamed into place, so concurrent callers each get a whole program); its path, or empty with `error`.
std::string SessionWatchProgram(const std::string& compiler, const std::string& folder, std::string& error);

}  // namespace velmaris
