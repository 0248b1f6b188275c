#include "stubs/c_tree_build.h"

#include <utility>
#include <vector>

#include "definition/builtin_presets.h"
#include "definition/preset_store.h"
#include "foundation/process_runner.h"
#include "foundation/project_paths.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/exe_runner.h"
#include "platform/files.h"
#include "platform/process.h"

namespace velmaris {
namespace {

// Every *.c directly in 40_Source, each quoted for the shell, joined by blanks.
std::string QuotedCSources() {
  std::string list;
  const std::string folder = SourceFolder();
  for (const FolderEntry& entry : ListFolder(folder)) {
    const std::string lower = LowerText(entry.name);
    if (entry.kind != PathKind::File || lower.size() < 3 || lower.substr(lower.size() - 2) != ".c") continue;
    if (!list.empty()) list.push_back(' ');
    list += ShellQuote(JoinPath(folder, entry.name));
  }
  return list;
}

}  // namespace

std::string CSourceTreeBuildPresetKey() {
  std::string reason;
  return ExeRunnerRuns32Bit(reason) ? "MINGW32" : "MINGW64";
}

std::string CSourceTreeBuildCommand(std::string& exePath) {
  EnsureBuiltInLanguagePresets();
  const std::string key = CSourceTreeBuildPresetKey();
  const std::string buildFolder = BuildFolder();
  exePath = JoinPath(buildFolder, key == "MINGW32" ? "main32.exe" : "main64.exe");
  const std::string compilerToken = PresetValue(key, "CompilerExeToken", "");
  const std::string compiler = PresetValue(key, "CompilerExeFallback", "");
  const std::vector<std::pair<std::string, std::string>> tokens = {
      {compilerToken, ShellQuote(compiler)},
      {"%PROJECT_BUILD_DIR%", ShellQuote(buildFolder)},
      {"%PROJECT_C_SOURCES%", QuotedCSources()},
      {"%PROJECT_SOURCE_DIR%", ShellQuote(SourceFolder())},
      {"%PROJECT_DIR%", ShellQuote(CurrentProject().ProjectFolder)},
      {std::string(kExeRunnerToken), ExeRunnerCommand()},
  };
  std::string command = PresetValue(key, "CompileCommand", "");
  for (const auto& [token, value] : tokens) {
    if (!token.empty()) command = ReplaceAll(command, token, value);
  }
  return command;
}

bool BuildCSourceTree(std::string& exePath, std::string& message) {
  const std::string command = CSourceTreeBuildCommand(exePath);
  if (Trim(command).empty()) {
    message = "The " + CSourceTreeBuildPresetKey() + " preset has no compile command.";
    return false;
  }
  const std::string buildFolder = BuildFolder();
  if (buildFolder.empty() || !MakeFolderTree(buildFolder)) {
    message = "Could not create the build folder.";
    return false;
  }
  DeleteFileIfAny(exePath);
  int exitCode = -1;
  std::string error;
  const bool ran = RunCommandCapture(buildFolder, command, JoinPath(buildFolder, "c_tree_build_stdout.txt"),
                                     JoinPath(buildFolder, "c_tree_build_stderr.txt"),
                                     JoinPath(buildFolder, "c_tree_build_exitcode.txt"), exitCode, error);
  if (!ran || !FileExists(exePath)) {
    message = "C source tree build failed with exit code " + std::to_string(exitCode) + ". " + error +
              ReadTextFile(JoinPath(buildFolder, "c_tree_build_stderr.txt"));
    return false;
  }
  message = "Built " + exePath + " with the " + CSourceTreeBuildPresetKey() + " preset.";
  return true;
}

}  // namespace velmaris
