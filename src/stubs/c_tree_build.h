#pragma once
// Building the rendered C tree of 40_Source with a MinGW preset's compile command: the MINGW32 preset where this
// host runs 32-bit programs, else the MINGW64 one. Every token value is quoted for the shell.

#include <string>

namespace velmaris {

/// "MINGW32" when the exe runner can start 32-bit programs, else "MINGW64".
std::string CSourceTreeBuildPresetKey();
/// The preset's compile command with its tokens replaced (compiler, build folder, every *.c of 40_Source, project
/// and source folders, exe runner); `exePath` receives the program the command writes.
std::string CSourceTreeBuildCommand(std::string& exePath);
/// Runs the compile command in the project's Build folder (its output in Build/c_tree_build_*.txt). True when it
/// ended with exit code 0 and the program exists; else false with the reason and the compiler's errors.
bool BuildCSourceTree(std::string& exePath, std::string& message);

}  // namespace velmaris
