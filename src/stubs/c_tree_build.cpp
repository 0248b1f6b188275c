/*
 * Compiles the C files of the source folder into one program with the project's MinGW compiler.
 * The preset key picks both compiler and program name, so the readable command and the real
 * compile agree on the output path. A build clears the old program, runs the compiler, stores its
 * output and exit code as reports, and only then judges the result.
 */
#include "stubs/c_tree_build.h"

#include "definition/mingw_compiler.h"
#include "foundation/internal_log.h"
#include "foundation/project_paths.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/confinement/exe_runner.h"
#include "platform/process.h"

namespace velmaris {

std::string CSourceTreeBuildPresetKey() {
  std::string reason;
  return ExeRunnerRuns32Bit(reason) ? "MINGW32" : "MINGW64";
}

std::string CSourceTreeBuildCommand(std::string& exePath) {
  const std::string key = CSourceTreeBuildPresetKey();
  exePath = JoinPath(BuildFolder(), key == "MINGW32" ? "main32.exe" : "main64.exe");
  return ShellQuote(ProjectMinGWCompiler(key).gcc) + " " + ShellQuote(JoinPath(SourceFolder(), "*.c")) + " -o " +
         ShellQuote(exePath);
}

bool BuildCSourceTree(std::string& exePath, std::string& message) {
  // Called only for the path it puts in `exePath`; the command line it returns is dropped.
  CSourceTreeBuildCommand(exePath);
  const std::string buildFolder = BuildFolder();
  if (buildFolder.empty() || !MakeFolderTree(buildFolder)) {
    message = "Could not create the build folder.";
    return false;
  }
  // With the old program gone, the existence test below can't take an earlier build's result for
  // this one.
  DeleteFileIfAny(exePath);
  const std::string key = CSourceTreeBuildPresetKey();
  std::string out;
  std::string err;
  const int exitCode = RunMinGWCompile(ProjectMinGWCompiler(key).gcc, SourceFolder(), exePath, false, out, err);
  // Written before the exit code is judged, so a failed compile leaves its reports too.
  WriteReportFile(JoinPath(buildFolder, "c_tree_build_stdout.txt"), out);
  WriteReportFile(JoinPath(buildFolder, "c_tree_build_stderr.txt"), err);
  WriteReportFile(JoinPath(buildFolder, "c_tree_build_exitcode.txt"), std::to_string(exitCode));
  if (exitCode != 0 || !FileExists(exePath)) {
    message = "C source tree build failed with exit code " + std::to_string(exitCode) + ". " + err;
    return false;
  }
  message = "Built " + exePath + " with the " + key + " compiler.";
  return true;
}

}  // namespace velmaris
