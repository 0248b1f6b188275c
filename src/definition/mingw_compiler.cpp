#include "definition/mingw_compiler.h"

#include <vector>

#include "definition/preset_store.h"
#include "foundation/project_paths.h"
#include "foundation/text_helpers.h"
#include "platform/environment.h"
#include "platform/exe_runner.h"
#include "platform/files.h"
#include "platform/process.h"

extern char** environ;

namespace velmaris {
namespace {

constexpr std::string_view kGcc32 = "/usr/bin/i686-w64-mingw32-gcc";
constexpr std::string_view kGcc64 = "/usr/bin/x86_64-w64-mingw32-gcc";
constexpr int kCompileTimeoutMs = 300000;

std::string PresetCompiler(std::string_view key, std::string_view fallback) {
  std::string gcc;
  if (UpperTrim(ActivePresetKey()) == key) gcc = Trim(ActivePresetSetting("CompilerExeFallback", ""));
  if (gcc.empty()) gcc = Trim(PresetValue(key, "CompilerExeFallback", ""));
  return gcc.empty() ? std::string(fallback) : gcc;
}

/// The first line of a build: the compiler and what it makes; a 64-bit compiler writing main32.exe says why.
std::string BuildBanner(const std::string& gcc, size_t files, const std::string& output) {
  std::string line = "MinGW build with " + gcc + ": " + std::to_string(files) + " C files into " + output + ".";
  std::string reason;
  if (LowerText(FileNameOf(output)) == "main32.exe" && FileNameOf(gcc).find("i686") == std::string::npos &&
      !ExeRunnerRuns32Bit(reason)) {
    line += " " + reason + " The 32-bit build is made with the 64-bit compiler.";
  }
  return line + "\n";
}

/// This process's environment with the compiler's folder first on PATH.
std::vector<std::string> CompilerEnvironment(const std::string& gcc) {
  std::vector<std::string> environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string text(*entry);
    if (text.rfind("PATH=", 0) != 0) environment.push_back(text);
  }
  environment.push_back("PATH=" + ParentFolder(gcc) + ":" + EnvironmentValue("PATH"));
  return environment;
}

}  // namespace

bool IsMinGWPresetKey(std::string_view presetKey) {
  const std::string key = UpperTrim(presetKey);
  return key == "MINGW32" || key == "MINGW32_INLINE_ASM" || key == "MINGW64";
}

MinGWCompiler ProjectMinGWCompiler(std::string_view presetKey) {
  const std::string key = UpperTrim(presetKey);
  if (key == "MINGW64") return {PresetCompiler("MINGW64", kGcc64), ""};
  std::string reason;
  if (ExeRunnerRuns32Bit(reason)) return {PresetCompiler(key, kGcc32), ""};
  const std::string gcc = PresetCompiler("MINGW64", kGcc64);
  return {gcc, "MINGW32 builds with " + FileNameOf(gcc) + ": " + reason};
}

int RunMinGWCompile(const std::string& gcc, const std::string& sourceFolder, const std::string& outputPath,
                    bool noInsertTimestamp, std::string& out, std::string& err) {
  std::vector<std::string> files;
  for (const FolderEntry& entry : ListFolder(sourceFolder)) {
    if (entry.kind == PathKind::File && MatchesPattern(entry.name, "*.c")) {
      files.push_back(JoinPath(sourceFolder, entry.name));
    }
  }
  if (files.empty()) {
    err += "No C source files in " + sourceFolder + ".\n";
    return kMinGWNoSourcesExitCode;
  }
  out += BuildBanner(gcc, files.size(), outputPath);
  std::vector<std::string> args = files;
  if (noInsertTimestamp) args.push_back("-Wl,--no-insert-timestamp");
  args.push_back("-o");
  args.push_back(outputPath);
  return RunMinGWGcc(gcc, args, out, err);
}

int RunMinGWGcc(const std::string& gcc, const std::vector<std::string>& args, std::string& out, std::string& err) {
  std::vector<std::string> argv = {gcc};
  argv.insert(argv.end(), args.begin(), args.end());
  const std::vector<std::string> environment = CompilerEnvironment(gcc);
  ChildProcess child;
  std::string error;
  if (!child.Start(argv, "", error, &environment)) {
    err += "Could not start " + gcc + ": " + error + "\n";
    return 1;
  }
  child.CloseStdin();
  DrainResult drained = child.Drain(kCompileTimeoutMs, 100, {});
  out += drained.out;
  err += drained.err;
  if (drained.end != DrainEnd::Exited) err += "The compiler did not finish in time.\n";
  return drained.exitCode;
}

}  // namespace velmaris
