#pragma once
// The command lines of the native acceptance probes and of the offline fixture's acceptance test, which the
// test-command choice hands out. The probes themselves are not built yet: each gives an empty command, which the
// callers read as "no test".

#include <string>
#include <string_view>

namespace velmaris {

std::string LeafProbeCommand();
std::string Linker32ProbeCommand();
std::string CompilerX32ProbeCommand();
std::string MiniCompilerProbeCommand();
std::string FixtureAcceptanceTestCommand();
/// True for a blank command, or one that asks only for help (" -h", "--help", "/?") and names no test.
bool IsMissingOrHelpOnlyTestCommand(std::string_view command);

}  // namespace velmaris
