#include "definition/mingw_compiler.h"

#include <vector>

#include "definition/mingw_object_cache.h"
#include "definition/preset_store.h"
#include "foundation/project_paths.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/environment.h"
#include "platform/exe_runner.h"
#include "platform/file_lock.h"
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

/// Runs one gcc per argument list, all started before the first is waited for. Each compile's messages go to its
/// own slot; the result is the first failing compiler's exit code, else 0.
int CompileAll(const std::string& gcc, const std::vector<std::vector<std::string>>& compiles,
               std::vector<std::string>& outs, std::vector<std::string>& errs) {
  const std::vector<std::string> environment = CompilerEnvironment(gcc);
  outs.assign(compiles.size(), {});
  errs.assign(compiles.size(), {});
  std::vector<ChildProcess> children(compiles.size());
  std::vector<bool> started(compiles.size(), false);
  for (size_t i = 0; i < compiles.size(); ++i) {
    std::vector<std::string> argv = {gcc};
    argv.insert(argv.end(), compiles[i].begin(), compiles[i].end());
    std::string error;
    started[i] = children[i].Start(argv, "", error, &environment);
    if (started[i]) children[i].CloseStdin();
    else errs[i] += "Could not start " + gcc + ": " + error + "\n";
  }
  int code = 0;
  for (size_t i = 0; i < compiles.size(); ++i) {
    int childCode = 1;
    if (started[i]) {
      DrainResult drained = children[i].Drain(kCompileTimeoutMs, 100, {});
      outs[i] = std::move(drained.out);
      errs[i] += drained.err;
      if (drained.end != DrainEnd::Exited) errs[i] += "The compiler did not finish in time.\n";
      childCode = drained.exitCode;
    }
    if (code == 0 && childCode != 0) code = childCode;
  }
  return code;
}

/// Compiles every source to its object, all at once; the messages follow in the order of the sources.
int CompileObjects(const std::string& gcc, const std::vector<std::string>& sources,
                   const std::vector<std::string>& objects, std::string& out, std::string& err) {
  std::vector<std::vector<std::string>> compiles;
  for (size_t i = 0; i < sources.size(); ++i) compiles.push_back({"-c", sources[i], "-o", objects[i]});
  std::vector<std::string> outs, errs;
  const int code = CompileAll(gcc, compiles, outs, errs);
  for (size_t i = 0; i < sources.size(); ++i) {
    out += outs[i];
    err += errs[i];
  }
  return code;
}

/// CompileObjects through the object folder of the output: only sources whose entry is not current are compiled;
/// a reused one's messages are shown again, so the build prints what a full build prints. The object paths follow
/// in `objects`.
int CompileWithCache(const std::string& gcc, const std::vector<std::string>& sources, const std::string& folder,
                     std::vector<std::string>& objects, std::string& out, std::string& err) {
  MinGWObjectCache cache(folder, gcc);
  cache.KeepOnly(sources);
  std::vector<size_t> stale;
  std::vector<std::vector<std::string>> compiles;
  for (size_t i = 0; i < sources.size(); ++i) {
    objects.push_back(cache.ObjectOf(sources[i]));
    if (cache.Current(sources[i])) continue;
    cache.Forget(sources[i]);
    stale.push_back(i);
    compiles.push_back({"-c", sources[i], "-o", objects[i], "-MD", "-MT", "object", "-MF",
                        cache.DependenciesOf(sources[i])});
  }
  std::vector<std::string> outs, errs;
  const int code = CompileAll(gcc, compiles, outs, errs);
  // The messages in the order of the sources: a compiled one's own, a reused one's as recorded.
  for (size_t i = 0, k = 0; i < sources.size(); ++i) {
    if (k < stale.size() && stale[k] == i) {
      out += outs[k];
      err += errs[k];
      ++k;
    } else {
      cache.Messages(sources[i], out, err);
    }
  }
  // Entries are completed once every compile has ended; a failed build keeps none of its new objects.
  for (size_t k = 0; k < stale.size(); ++k) {
    if (code == 0) cache.Record(sources[stale[k]], outs[k], errs[k]);
    else cache.Forget(sources[stale[k]]);
  }
  return code;
}

/// Links the objects in their order into `outputPath`.
int Link(const std::string& gcc, std::vector<std::string> objects, const std::string& outputPath,
         bool noInsertTimestamp, std::string& out, std::string& err) {
  if (noInsertTimestamp) objects.push_back("-Wl,--no-insert-timestamp");
  objects.push_back("-o");
  objects.push_back(outputPath);
  return RunMinGWGcc(gcc, objects, out, err);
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
                    bool noInsertTimestamp, std::string& out, std::string& err, const std::string& objectFolder) {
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
  const bool reuse = !objectFolder.empty();
  const std::string objects = reuse ? objectFolder : outputPath + ".objects-" + std::to_string(ProcessId());
  if (!reuse) RemoveFolderRecursive(objects);
  if (!(reuse ? MakeFolderTree(objects) : CreateFolder(objects))) {
    err += "Could not create " + objects + ".\n";
    return 1;
  }
  std::vector<std::string> args;
  int code = 0;
  if (reuse) {
    FileLock lock(objects + ".lock");
    code = CompileWithCache(gcc, files, objects, args, out, err);
    if (code == 0) code = Link(gcc, args, outputPath, noInsertTimestamp, out, err);
    return code;
  }
  for (size_t i = 0; i < files.size(); ++i) args.push_back(JoinPath(objects, std::to_string(i) + ".o"));
  code = CompileObjects(gcc, files, args, out, err);
  if (code == 0) code = Link(gcc, args, outputPath, noInsertTimestamp, out, err);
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
