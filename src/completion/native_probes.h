#pragma once
// The command lines of the native acceptance probes (velmaris-probe leaf-probe, coordinator-probe, linker32-probe, compilerx32-probe,
// minicompiler-probe; app/native_probe_runs.h) and of the offline fixture's acceptance test (velmaris-probe
// fixture-acceptance; readiness/fixture_acceptance_probe.h), which the test-command choice hands out, and the help-only test rule.

#include <string>
#include <string_view>

namespace velmaris {

/// Empty unless a C project's runtime target is a non-root, non-coordinator stub of the registry. Where the project
/// has expected runs, the line ends with their file and the numbers of the runs that fix standard output and
/// standard error whole (0 for none): the probe then refuses a procedure that prints on a fixed stream, naming that
/// run, and never one that prints nothing.
std::string LeafProbeCommand();
/// Empty unless a C project's runtime target is a coordinator below the root: the coordinator run with the rest of
/// the program (every source but main.c) through a probe main, before the root exists to run it; judged as the leaf
/// probe is, with the same last values.
std::string CoordinatorProbeCommand();
std::string Linker32ProbeCommand();
std::string CompilerX32ProbeCommand();
std::string MiniCompilerProbeCommand();
std::string FixtureAcceptanceTestCommand();
/// True for a blank command, or one that asks only for help (" -h", "--help", "/?") and names no test.
bool IsMissingOrHelpOnlyTestCommand(std::string_view command);

}  // namespace velmaris
