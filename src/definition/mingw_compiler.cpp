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

/// Compiles every source to its object with one gcc each, all started before the first is waited for. The
/// messages follow in the order of the sources; the result is the first failing compiler's exit code, else 0.
int CompileObjects(const std::string& gcc, const std::vector<std::string>& sources,
                   const std::vector<std::string>& objects, std::string& out, std::string& err) {
  const std::vector<std::string> environment = CompilerEnvironment(gcc);
  std::vector<ChildProcess> children(sources.size());
  std::vector<bool> started(sources.size(), false);
  for (size_t i = 0; i < sources.size(); ++i) {
    std::string error;
    started[i] = children[i].Start({gcc, "-c", sources[i], "-o", objects[i]}, "", error, &environment);
    if (started[i]) children[i].CloseStdin();
    else err += "Could not start " + gcc + ": " + error + "\n";
  }
  int code = 0;
  for (size_t i = 0; i < sources.size(); ++i) {
    int childCode = 1;
    if (started[i]) {
      DrainResult drained = children[i].Drain(kCompileTimeoutMs, 100, {});
      out += drained.out;
      err += drained.err;
      if (drained.end != DrainEnd::Exited) err += "The compiler did not finish in time.\n";
      childCode = drained.exitCode;
    }
    if (code == 0 && childCode != 0) code = childCode;
  }
  return code;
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
  // Each file compiles to an object of its own, all at once; the objects then link in the sorted order, the same
  // program as one gcc call over all files would make.
  const std::string objects = outputPath + ".objects-" + std::to_string(ProcessId());
  RemoveFolderRecursive(objects);
  if (!CreateFolder(objects)) {
    err += "Could not create " + objects + ".\n";
    return 1;
  }
  std::vector<std::string> args;
  for (size_t i = 0; i < files.size(); ++i) args.push_back(JoinPath(objects, std::to_string(i) + ".o"));
  int code = CompileObjects(gcc, files, args, out, err);
  if (code == 0) {
    if (noInsertTimestamp) args.push_back("-Wl,--no-insert-timestamp");
    args.push_back("-o");
    args.push_back(outputPath);
    code = RunMinGWGcc(gcc, args, out, err);
  }
  RemoveFolderRecursive(objects);
  return code;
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
