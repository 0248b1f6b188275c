#pragma once
// The build and test command lines of a generated project, composed from its language preset, the target-scope
// manifest and built-in defaults, as /bin/sh text with every value quoted for the shell. The MinGW builds and the
// self-test and help runs are one-line calls of velmaris-probe. Nothing here runs a command or writes a file.

#include <string>
#include <string_view>

#include "definition/target_acceptance.h"

namespace velmaris {

/// velmaris-probe beside the running executable.
std::string ProbeExecutablePath();
/// "<probe> mingw-build <gcc> <srcdir> <out> [--no-insert-timestamp]", every value quoted.
std::string MinGWBuildCommand(std::string_view gcc, std::string_view sourceFolder, std::string_view outputPath,
                              bool noInsertTimestamp);
/// "<probe> run-exe <exe> <argument>": fails with "Executable is missing: <exe>" when the program is missing.
std::string ExeRunCommand(std::string_view exePath, std::string_view argument);

/// Replaces the tool-chain tokens; every value is quoted for the shell. Empty for a blank command.
std::string ExpandToolchainTokens(std::string_view command);
/// The same tokens replaced unquoted, for paths and file patterns that no shell reads.
std::string ExpandToolchainPathTokens(std::string_view text);
std::string ResolveWorkingDirectory();
std::string BuildCommandForPreset();
/// Build/main32.exe for the MINGW32 preset, Build/main64.exe for MINGW64; empty for any other preset.
std::string MinGWProgramPath();
/// True when the project has expected runs (each holds a run of "--self-test"), or the approved definition or the
/// command list asks for a self-test ("self-test" or "selftest").
bool DescriptionAsksSelfTest();
/// The native test command; empty means there is no test to run.
std::string SelectTestCommand();
std::string ToolchainCapabilitySummary();
/// Every *.c directly in 40_Source (listing order), each quoted, joined by blanks; the quoted root source when
/// there is none and it exists; empty without 40_Source.
std::string ProjectCSourceList();
bool RequiresSemanticRuntimeTest();

/// Raised for the duration of a readiness run; read by the test-command choice.
bool ReadinessRunActive();
void SetReadinessRunActive(bool active);

}  // namespace velmaris
