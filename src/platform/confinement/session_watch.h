#pragma once

// The watch of a Wine session's registry: a small Windows program, the session's first, that arms a change
// notification on the whole machine and user registry and then waits on them for the session's life. A program can
// leave something in its session without a process running for it: a service registered with the manager, a Run or
// RunOnce entry, a scheduled task, an environment entry every later program starts with. All of these are registry
// writes the Wine server keeps in memory (its files are written half a minute later at the soonest); each one wakes
// the watch, and the run's guard sees that wake as a thread of the session's own processes that ran (see
// SessionLeftovers), so the session is ended and made afresh. A program that ends the watch or puts code into it is
// seen the same way. Asked through a pipe, the watch also lists what the session's processes hold (their handles,
// the named objects), for what a program gave them without any of them running (see session_holdings.h).

#include <string>

namespace velmaris {

/// How the watch's command name starts (its program's name, "vwatch-<key>.exe", cut to 15 bytes by Linux).
inline constexpr const char* kSessionWatchCommand = "vwatch-";

/// The names of the watch's ask and answer pipes, beside its program in the session's prefix: an ask (one line) is
/// answered with "ask <line>", what the session's processes hold (see session_holdings.h) and "end", or "failed".
inline constexpr const char* kSessionWatchAsk = "watch-ask";
inline constexpr const char* kSessionWatchAnswer = "watch-answer";

/// Makes the watch's pipes in `folder`, where its program lies, before the watch starts; false with `error`.
bool MakeSessionWatchPipes(const std::string& folder, std::string& error);

/// What the session's processes hold, asked of the watch of `folder` (its pipes'): the lines after the "ask" line, or
/// empty with `error` when the watch is not there, does not answer within `timeoutMs` or answers another ask.
std::string AskSessionWatch(const std::string& folder, int timeoutMs, std::string& error);

/// The watch program built by the MinGW compiler `compiler` into `folder` (once per content of its source, made beside
/// and renamed into place, so concurrent callers each get a whole program); its path, or empty with `error`.
std::string SessionWatchProgram(const std::string& compiler, const std::string& folder, std::string& error);

}  // namespace velmaris
