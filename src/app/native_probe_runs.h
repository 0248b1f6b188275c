#pragma once
// The native acceptance probes run by velmaris-probe; each answers with the exit code of its table (0 accepted)
// and writes its messages to the two streams:
//   leaf-probe <gcc> <owner.c> <procedure> <build folder> <target id> [<runs> <stdout run> <stderr run>]   60-63, 65
//   coordinator-probe <gcc> <source folder> <procedure> <build folder> <target id> [<runs> ...]            60-63, 65
//   linker32-probe <gcc> <linker.exe> <build folder>                         11-37 (failure file in the folder)
//   compilerx32-probe <main32.exe> <build folder> <result required 0|1>      30-35
//   minicompiler-probe <main64.exe> <build folder>                           40-46

#include <string>
#include <vector>

namespace velmaris {

int RunLeafProbe(const std::vector<std::string>& args, std::string& out, std::string& err);
/// A coordinator below the root of a C program: every source but main.c built with a probe main that calls it.
int RunCoordinatorProbe(const std::vector<std::string>& args, std::string& out, std::string& err);
int RunLinker32Probe(const std::vector<std::string>& args, std::string& out, std::string& err);
int RunCompilerX32Probe(const std::vector<std::string>& args, std::string& out, std::string& err);
int RunMiniCompilerProbe(const std::vector<std::string>& args, std::string& out, std::string& err);

/// A Linux path as a Windows program under the exe runner opens it: "Z:" and the path with backslashes.
std::string WineVisiblePath(const std::string& path);

}  // namespace velmaris
