#pragma once
// Building the rendered C tree of 40_Source with the one MinGW compile helper (definition/mingw_compiler.h): the
// MINGW32 compiler where this host runs 32-bit programs, else the MINGW64 one.

#include <string>

namespace velmaris {

/// "MINGW32" when the exe runner can start 32-bit programs, else "MINGW64".
std::string CSourceTreeBuildPresetKey();
/// The compile as one readable line (compiler, source folder, output); `exePath` receives the program it writes.
std::string CSourceTreeBuildCommand(std::string& exePath);
/// Compiles every *.c of 40_Source into Build/main32.exe or Build/main64.exe (output in Build/c_tree_build_*.txt).
/// True when the compiler ended with exit code 0 and the program exists; else false with the reason and the
/// compiler's errors.
bool BuildCSourceTree(std::string& exePath, std::string& message);

}  // namespace velmaris
