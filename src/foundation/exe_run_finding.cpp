/*
 * Words a failed run or a changed executable as message text, where an empty string means nothing
 * to report.
 */
#include "foundation/exe_run_finding.h"

#include "foundation/text_digest.h"

#include "foundation/text_helpers.h"

namespace velmaris {

std::string ExeRunFinding(bool started, const ExeRunResult& result, std::string_view error, int timeout_ms) {
  if (!started) {
    // A blank error still needs a text, since an empty result would read as an ordinary end.
    const std::string why = Trim(error);
    return why.empty() ? std::string("The program could not be started.") : why;
  }
  // Whole seconds, rounded down: 1500 ms reads as 1.
  if (result.timedOut) return "The program did not end within " + std::to_string(timeout_ms / 1000) + " seconds.";
  return Trim(result.failure);
}

std::string ChangedExecutableMessage(std::string_view executable) {
  return "The program changed its own executable. " + std::string(executable) +
         " is no longer the file the build made and the tests ran.";
}

std::string CheckBuiltExecutable(std::string_view executable, std::string_view builtDigest) {
  // Without a recorded digest the file is not hashed at all.
  if (builtDigest.empty() || Sha256FileHex(executable) == builtDigest) return {};
  return ChangedExecutableMessage(executable);
}

}  // namespace velmaris
