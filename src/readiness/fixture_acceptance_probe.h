#pragma once
// The offline target fixture's acceptance test, run as `velmaris-probe fixture-acceptance <main32.exe> <gcc>
// --self-test`: the built tool chain's self-test and its negative cases, a deliberate build failure and its
// repair with the gcc the build used, and a repeat build that must give the same executable byte for byte.
// Every file it makes lies in the executable's folder (the project's Build folder), but for the repeat build's kept
// objects (in the object folder of main32_repeat.exe under the application's Build folder, apart from the build's).
// The repeat build compiles in a folder of its own there while the program's runs and the repair go on; after the
// self-test, the runs with wrong arguments and the repair run at the same time. The checks still count in their order.

#include <string>
#include <vector>

namespace velmaris {

/// Exit codes, first failing check wins: 40 no executable; 41 self-test exit code not 0; 42/43 its output lacks
/// ISO_MODULA2_SELF_TEST=PASS / ISO_STANDARD_MODULES=PASS; 44/45 --invalid / --unresolved exit 0; 46/47
/// invalid.obj / invalid.exe left in the folder; 50 no gcc; 51 the broken repair_probe.c compiles; 52 it left
/// repair_probe.obj; 53 the repaired source fails; 54 it made no object; 57 no *.c in 40_Source beside the
/// folder; 58 the repeat build main32_repeat.exe fails; 59 its SHA-256 differs from the executable's; 60 the
/// self-test fails afterwards. 0 with "OFFLINE_BUILD_REPAIR=PASS" and "ISO_MODULA2_X86_ACCEPTANCE=PASS" on
/// standard output; 64 for a usage error.
int RunFixtureAcceptanceProbe(const std::vector<std::string>& args, std::string& out, std::string& err);

/// Removes from `folder` (the workspace that holds Build) the repeat-build folders (`.main32_repeat.exe.build-<pid>`)
/// of probes that no longer run,
/// as a killed probe leaves them. Returns how many were removed.
int RemoveLeftoverRepeatBuilds(const std::string& folder);

}  // namespace velmaris
