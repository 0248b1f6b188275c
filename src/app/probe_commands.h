#pragma once
// The subcommands of velmaris-probe, the helper program that the tool-chain commands call in one line:
//   mingw-build <gcc> <srcdir> <out> [--no-insert-timestamp]   compiles every *.c of srcdir (sorted) into out,
//                                                              keeping the objects of unchanged sources
//   run-exe <exe> <args...>                                    runs a Windows program through the exe runner
//   leaf-probe, linker32-probe, compilerx32-probe, minicompiler-probe: the native acceptance probes
//   (app/native_probe_runs.h); fixture-acceptance, the offline fixture's test (readiness/fixture_acceptance_probe.h)
// Output goes to the two streams given; the result is the process's exit code.

#include <string>
#include <vector>

namespace velmaris {

/// Exit codes: a mingw-build without any .c file 2; a usage error 64; otherwise the compiler's or program's code
/// (1 when the program is missing or cannot start).
int RunProbeCommand(const std::vector<std::string>& args, std::string& out, std::string& err);

}  // namespace velmaris
