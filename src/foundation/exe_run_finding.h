#pragma once
// What went wrong in one run of a Windows program under the exe runner, in the runner's own words, for refusals
// that must tell a full disk, a crash or a lost Wine server from a program that merely failed its check.

#include <string>
#include <string_view>

#include "platform/confinement/exe_runner.h"

namespace velmaris {

/// Why the run did not reach an ordinary end: the runner's error when it could not start the program (`started`
/// false; a full disk while the Wine prefix was copied, a runner that is not usable), the time-out, or the runner's
/// failure text (a crash, a program Wine could not load, a server that ended under it). Empty for a program that
/// ran and ended by itself, whatever its exit code.
std::string ExeRunFinding(bool started, const ExeRunResult& result, std::string_view error, int timeout_ms);

/// "The program changed its own executable. " and the file: the executable no longer has the digest it had when
/// the build made it.
std::string ChangedExecutableMessage(std::string_view executable);

/// The digest the build left for `executable` (`builtDigest`) compared with the file now: empty when they agree
/// (or no digest was taken), else ChangedExecutableMessage.
std::string CheckBuiltExecutable(std::string_view executable, std::string_view builtDigest);

}  // namespace velmaris
