#include "completion/native_probes.h"

#include "foundation/text_helpers.h"

namespace velmaris {

std::string LeafProbeCommand() { return {}; }
std::string Linker32ProbeCommand() { return {}; }
std::string CompilerX32ProbeCommand() { return {}; }
std::string MiniCompilerProbeCommand() { return {}; }
std::string FixtureAcceptanceTestCommand() { return {}; }

bool IsMissingOrHelpOnlyTestCommand(std::string_view command) {
  const std::string upper = UpperTrim(command);
  if (upper.empty()) return true;
  const bool asksHelp = upper.find(" -H") != std::string::npos || upper.find("--HELP") != std::string::npos ||
                        upper.find("/?") != std::string::npos;
  return asksHelp && upper.find("TEST") == std::string::npos;
}

}  // namespace velmaris
