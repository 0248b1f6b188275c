#include "foundation/exe_run_finding.h"

#include "foundation/text_helpers.h"

namespace velmaris {

std::string ExeRunFinding(bool started, const ExeRunResult& result, std::string_view error, int timeout_ms) {
  if (!started) {
    const std::string why = Trim(error);
    return why.empty() ? std::string("The program could not be started.") : why;
  }
  if (result.timedOut) return "The program did not end within " + std::to_string(timeout_ms / 1000) + " seconds.";
  return Trim(result.failure);
}

}  // namespace velmaris
