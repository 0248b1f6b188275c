#include "completion/native_probes.h"

namespace velmaris {

std::string LeafProbeCommand() { return {}; }
std::string Linker32ProbeCommand() { return {}; }
std::string CompilerX32ProbeCommand() { return {}; }
std::string MiniCompilerProbeCommand() { return {}; }
std::string FixtureAcceptanceTestCommand() { return {}; }

}  // namespace velmaris
