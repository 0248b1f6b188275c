#include "definition/mingw_compiler.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "definition/mingw_object_cache.h"
#include "definition/preset_store.h"
#include "foundation/project_paths.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/bounded_output.h"
#include "platform/environment.h"
#include "platform/confinement/exe_runner.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/path_kind_words.h"
#include "platform/process.h"
#include "platform/confinement/program_cgroup.h"
#include "platform/confinement/sandbox.h"
#include "platform/confinement/sandbox_join.h"
#include "platform/work_counts.h"

extern char** environ;

namespace velmaris {
namespace {

constexpr std::string_view kGcc32 = "/usr/bin/i686-w64-mingw32-gcc";
constexpr std::string_view kGcc64 = "/usr/bin/x86_64-w64-mingw32-gcc";

std::string PresetCompiler(std::string_view key, std::string_view fallback) {
  std::string gcc;
  if (UpperTrim(ActivePresetKey()) == key) gcc = Trim(ActivePresetSetting("CompilerExeFallback", ""));
  if (gcc.empty()) gcc = Trim(PresetValue(key, "CompilerExeFallback", ""));
  return gcc.empty() ? std::string(fallback) : gcc;
}

/// True for a compiler of 32-bit programs (an i686 gcc).
bool Makes32Bit(const std::string& gcc) { return FileNameOf(gcc).find("i686") != std::string::npos; }

/// The first line of a build: the compiler and what it makes; a 64-bit compiler writing main32.exe says why.
std::string BuildBanner(const std::string& gcc, size_t files, const std::string& output) {
  std::string line = "MinGW build with " + gcc + ": " + std::to_string(files) + " C files into " + output + ".";
  std::string reason;
  if (LowerText(FileNameOf(output)) == "main32.exe" && !Makes32Bit(gcc) &&
      !ExeRunnerRuns32Bit(reason)) {
    line += " " + reason + " The 32-bit build is made with the 64-bit compiler.";
  }
  return line + "\n";
}

/// The whole environment of a compiler run: the compiler's folder first on PATH, the language, time zone and
/// temporary folder settings; nothing else of this process's (no provider key or token reaches a compiler).
std::vector<std::string> CompilerEnvironment(const std::string& gcc, bool confined) {
  std::vector<std::string> environment = {"PATH=" + ParentFolder(gcc) + ":/usr/bin:/bin"};
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const bool kept = text.rfind("LANG=", 0) == 0 || text.rfind("LC_", 0) == 0 || text.rfind("TZ=", 0) == 0 ||
                      (!confined && text.rfind("TMPDIR=", 0) == 0);
    if (kept) environment.push_back(text);
  }
  if (confined) environment.push_back("TMPDIR=/tmp");
  return environment;
}

/// The folders a compile's arguments name: what it reads (the folders of its sources, objects and include folders,
/// and the compiler's own installation) and where it writes (the folders of -o and -MF).
CompileSandboxSpec CompileFolders(const std::vector<std::string>& argv) {
  CompileSandboxSpec spec;
  for (const std::string& gcc : {argv.front(), CanonicalPath(argv.front())}) {
    if (!gcc.empty()) spec.readable.push_back(ParentFolder(ParentFolder(gcc)));
  }
  for (size_t i = 1; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    if ((arg == "-o" || arg == "-MF") && i + 1 < argv.size()) {
      spec.writable.push_back(ParentFolder(argv[++i]));
      continue;
    }
    const std::string path = arg.rfind("-I/", 0) == 0 ? arg.substr(2) : arg;
    if (path.empty() || path.front() != '/') continue;
    const PathKind kind = GetPathKind(path);
    if (kind == PathKind::Folder) spec.readable.push_back(path);
    else if (kind == PathKind::File) spec.readable.push_back(ParentFolder(path));
  }
  return spec;
}

/// The argv and environment of a compiler run of generated code: confined to the folders its arguments name (an
/// `#include` of anything else fails as not found, since the compiler's messages go back to a model), with the
/// environment of CompilerEnvironment. Where unconfined runs are allowed, `argv` as it is; empty (with the reason in
/// `err`) when bwrap is missing.
std::vector<std::string> CompilerArgv(const std::vector<std::string>& argv, std::vector<std::string>& environment,
                                      std::string& err) {
  const bool confined = !UnconfinedRunsAllowed();
  environment = CompilerEnvironment(argv.front(), confined);
  if (!confined) return argv;
  if (GetPathKind(SandboxProgram()) != PathKind::File) {
    err += SandboxProblem() + "\n";
    return {};
  }
  CompileSandboxSpec spec = CompileFolders(argv);
  spec.environment = environment;
  return CompileSandboxArgv(spec, argv);
}

/// What a compiler run works on, for the reason of a limit it met: "compiling <file>" for the first C source of its
/// arguments, else "linking <output>".
std::string CompileSubject(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (MatchesPattern(arg, "*.c")) return "compiling " + FileNameOf(arg);
  }
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "-o") return "linking " + FileNameOf(args[i + 1]);
  }
  return "running";
}

/// True when a line of the compiler's messages says one of its processes ran out of memory: "virtual memory
/// exhausted", "<program>: out of memory allocating ..." or the linker's "...: memory exhausted". Only the tools
/// write such a line: a message about the source starts with its file and line, and a quoted source line with a
/// blank.
bool RanOutOfMemory(std::string_view messages) {
  for (size_t start = 0; start < messages.size();) {
    const size_t end = std::min(messages.find('\n', start), messages.size());
    const std::string_view line = messages.substr(start, end - start);
    start = end + 1;
    const size_t colon = line.find(": ");
    const bool tool = colon != std::string_view::npos && colon > 0 &&
                      line.substr(0, colon).find_first_of(" \t") == std::string_view::npos;
    if (line.rfind("virtual memory exhausted", 0) == 0) return true;
    if (!tool) continue;
    const std::string_view said = line.substr(colon + 2);
    if (said.rfind("out of memory allocating ", 0) == 0) return true;
    if (said.size() >= 17 && said.substr(said.size() - 17) == "memory exhausted") return true;
  }
  return false;
}

/// True when a line of the compiler's messages says one of its tools was ended at the file size limit (SIGXFSZ):
/// the driver's "<gcc>: internal compiler error: File size limit exceeded signal terminated program as" or the
/// linker's "collect2: fatal error: ld terminated with signal 25 [File size limit exceeded]". As for memory, only
/// the tools write such a line: a message about the source starts with its file and line and says "error: ".
bool MetOutputLimit(std::string_view messages) {
  for (size_t start = 0; start < messages.size();) {
    const size_t end = std::min(messages.find('\n', start), messages.size());
    const std::string_view line = messages.substr(start, end - start);
    start = end + 1;
    const size_t colon = line.find(": ");
    if (colon == std::string_view::npos || colon == 0 ||
        line.substr(0, colon).find_first_of(" \t") != std::string_view::npos) {
      continue;
    }
    const std::string_view said = line.substr(colon + 2);
    if (said.rfind("internal compiler error: File size limit exceeded signal terminated program ", 0) == 0) return true;
    if (said.rfind("fatal error: ", 0) == 0 && said.ends_with(" [File size limit exceeded]")) return true;
  }
  return false;
}

/// What one compiler run may say on each stream that is kept: its first and last halves, with what was cut between
/// them said. A source that makes the compiler print without end (an include of itself, an error per token) costs
/// the build no more.
constexpr size_t kCompilerMessageLimit = 1024 * 1024;

/// The sandbox of a build's compiler runs (each an argument list for `gcc`): one view of every folder they name,
/// made once for all of them; none where runs are unconfined or it cannot be made (each run then goes through
/// CompilerArgv, which says why).
std::unique_ptr<CompileSandbox> BuildSandbox(const std::string& gcc, const std::vector<std::vector<std::string>>& runs,
                                             const std::vector<std::string>& readable = {}) {
  // A single run takes a sandbox of its own: a kept one would cost it a second start.
  if (runs.size() < 2 || UnconfinedRunsAllowed() || GetPathKind(SandboxProgram()) != PathKind::File) return nullptr;
  std::set<std::string> read(readable.begin(), readable.end()), written;
  for (const std::vector<std::string>& args : runs) {
    std::vector<std::string> argv = {gcc};
    argv.insert(argv.end(), args.begin(), args.end());
    const CompileSandboxSpec spec = CompileFolders(argv);
    read.insert(spec.readable.begin(), spec.readable.end());
    written.insert(spec.writable.begin(), spec.writable.end());
  }
  CompileSandboxSpec spec;
  spec.readable.assign(read.begin(), read.end());
  spec.writable.assign(written.begin(), written.end());
  spec.environment = CompilerEnvironment(gcc, true);
  auto sandbox = std::make_unique<CompileSandbox>(spec, CurrentProgramLimits());
  return sandbox->ok() ? std::move(sandbox) : nullptr;
}

/// One confined gcc run with `args` (in `sandbox` when there is one) within the compile limits: its exit code, 1
/// when it cannot start. A run that meets a limit fails with the limit's reason as the last line of `err`.
int RunGcc(const std::string& gcc, const std::vector<std::string>& args, std::string& out, std::string& err,
           const CompileSandbox* sandbox = nullptr) {
  std::vector<std::string> argv = {gcc};
  argv.insert(argv.end(), args.begin(), args.end());
  const ProgramLimits limits = CurrentProgramLimits();
  ChildProcess child;
  std::string error;
  bool started = false;
  CountWork("gcc-run");
  // Where a control group can be had, it holds the compile as a whole (the driver, the compiler proper, the
  // assembler and the linker together) within the memory limit, not only each of its processes.
  std::optional<ProgramCgroup> group;
  if (sandbox != nullptr) {
    ProgramLimits whole = limits;
    whole.memoryMb = limits.compileMemoryMb;
    group.emplace(whole);
    started = sandbox->Start(child, argv, error, group->ok() ? &*group : nullptr);
  } else {
    std::vector<std::string> environment;
    argv = CompilerArgv(argv, environment, err);
    if (argv.empty()) return 1;
    started = StartBounded(child, argv, environment, CompileRlimits(limits), {}, error);
  }
  if (!started) {
    err += "Could not start " + gcc + ": " + error + "\n";
    return 1;
  }
  child.CloseStdin();
  BoundedOutput kept[2] = {BoundedOutput(kCompilerMessageLimit), BoundedOutput(kCompilerMessageLimit)};
  // Milliseconds that fit an int: a time limit of over three weeks is as good as none.
  const DrainResult drained =
      child.Drain(static_cast<int>(std::min(limits.compileSeconds, 2000000U) * 1000), 100, {}, false,
                  {[&kept](std::string_view bytes) { kept[0].Add(bytes); },
                   [&kept](std::string_view bytes) { kept[1].Add(bytes); }});
  const uint64_t cut[2] = {kept[0].CutBytes(), kept[1].CutBytes()};
  const std::string messages = kept[1].Finish();
  out += kept[0].Finish();
  err += messages;
  for (int stream = 0; stream < 2; ++stream) {
    if (cut[stream] == 0) continue;
    err += std::string(stream == 0 ? "The compiler's output " : "The compiler's messages ") + CompileSubject(args) +
           (stream == 0 ? " was cut at its bound of " : " were cut at their bound of ") +
           std::to_string(kCompilerMessageLimit / 1024) + " KB: " + std::to_string(cut[stream]) +
           " bytes were left out.\n";
  }
  if (drained.end != DrainEnd::Exited) {
    err += "The compiler exceeded its time limit of " + std::to_string(limits.compileSeconds) + " seconds " +
           CompileSubject(args) + ".\n";
    return drained.exitCode == 0 ? 1 : drained.exitCode;
  }
  if (drained.exitCode != 0 && (RanOutOfMemory(messages) || (group && group->MetMemoryLimit()))) {
    err += "The compiler exceeded its memory limit of " + std::to_string(limits.compileMemoryMb) + " MB " +
           CompileSubject(args) + ".\n";
  } else if (drained.exitCode != 0 && MetOutputLimit(messages)) {
    err += "The compiler exceeded its output size limit of " + std::to_string(limits.compileOutputMb) +
           " MB (CompileOutputLimitMB in section [Sandbox] of the settings file) " + CompileSubject(args) + ".\n";
    // The file cut at the limit is no object and no program: it goes.
    for (size_t i = 0; i + 1 < args.size(); ++i) {
      if (args[i] == "-o") RemoveFile(args[i + 1]);
    }
  }
  return drained.exitCode;
}

/// How many compiles run at once: the machine's cores.
size_t CompileWorkers(size_t compiles) {
  const size_t cores = std::max<size_t>(1, std::thread::hardware_concurrency());
  return std::min(cores, compiles);
}

/// Runs one gcc per argument list, as many at once as the machine has cores. Each compile's messages go to its own
/// slot; the result is the first failing compile's exit code (in the order of the lists), else 0.
int CompileAll(const std::string& gcc, const std::vector<std::vector<std::string>>& compiles,
               std::vector<std::string>& outs, std::vector<std::string>& errs, const CompileSandbox* sandbox) {
  outs.assign(compiles.size(), {});
  errs.assign(compiles.size(), {});
  std::vector<int> codes(compiles.size(), 1);
  std::atomic<size_t> next{0};
  const auto work = [&] {
    for (size_t i = next++; i < compiles.size(); i = next++) {
      codes[i] = RunGcc(gcc, compiles[i], outs[i], errs[i], sandbox);
    }
  };
  {
    std::vector<std::jthread> workers;
    for (size_t w = 1; w < CompileWorkers(compiles.size()); ++w) workers.emplace_back(work);
    work();
  }
  CountWork("compile", static_cast<int>(compiles.size()));
  for (const int code : codes) {
    if (code != 0) return code;
  }
  return 0;
}

/// Compiles every source with `flags` to its object, all at once; the messages follow in the order of the sources.
int CompileObjects(const std::string& gcc, const std::vector<std::vector<std::string>>& compiles, std::string& out,
                   std::string& err, const CompileSandbox* sandbox) {
  std::vector<std::string> outs, errs;
  const int code = CompileAll(gcc, compiles, outs, errs, sandbox);
  for (size_t i = 0; i < compiles.size(); ++i) {
    out += outs[i];
    err += errs[i];
  }
  return code;
}

/// The compiler's argument lists that compile each source with `flags` to its object.
std::vector<std::vector<std::string>> ObjectCompiles(const std::vector<std::string>& sources,
                                                     const std::vector<std::string>& flags,
                                                     const std::vector<std::string>& objects) {
  std::vector<std::vector<std::string>> compiles;
  for (size_t i = 0; i < sources.size(); ++i) {
    std::vector<std::string> args = flags;
    args.insert(args.end(), {"-c", sources[i], "-o", objects[i]});
    compiles.push_back(std::move(args));
  }
  return compiles;
}

/// The arguments that link the objects in their order, then the link flags, into `outputPath`.
std::vector<std::string> LinkArgs(std::vector<std::string> objects, const std::vector<std::string>& linkFlags,
                                  const std::string& outputPath) {
  objects.insert(objects.end(), linkFlags.begin(), linkFlags.end());
  objects.push_back("-o");
  objects.push_back(outputPath);
  return objects;
}

/// A folder of this build's own for its objects: the first of `candidates` that can be made afresh (whatever stood
/// there is removed first, without following links), removed with everything in it at the end.
class ScratchFolder {
 public:
  explicit ScratchFolder(std::initializer_list<std::string> candidates) {
    for (const std::string& path : candidates) {
      if (RemoveFolderRecursive(path) && CreateFolderExclusive(path)) {
        path_ = path;
        return;
      }
    }
  }
  ~ScratchFolder() {
    if (!path_.empty()) RemoveFolderRecursive(path_);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  /// Empty when no candidate could be made.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

/// A file change time that every change made from now on reaches and no change made before does, or nothing when
/// the folder's file cannot be written. Change times come from a coarse clock, so a file in `folder` is written
/// again until its change time moves on from the first one.
std::optional<std::int64_t> FreshChangeTime(const std::string& folder) {
  const std::string marker = JoinPath(folder, "started");
  FileStamp first, now;
  if (!WriteFileBytes(marker, "0") || !GetFileStamp(marker, first)) return std::nullopt;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!WriteFileBytes(marker, "1") || !GetFileStamp(marker, now)) return std::nullopt;
    if (now.changed_ns > first.changed_ns) return now.changed_ns;
  }
  return std::nullopt;
}

/// True when two of the sources share a file name.
bool FileNamesRepeat(const std::vector<std::string>& sources) {
  std::set<std::string> names;
  for (const std::string& source : sources) {
    if (!names.insert(FileNameOf(source)).second) return true;
  }
  return false;
}

/// The folder beside the output where a build without kept objects compiles.
std::string PrivateObjectFolder(const std::string& outputPath) {
  return outputPath + ".objects-" + std::to_string(ProcessId());
}

/// A build through the object folder of the output: only sources whose entry is not current are compiled, into a
/// folder of this build's own, and kept after a good compile; a reused entry's messages are shown again, so the
/// build prints what a full build prints.
int BuildWithCache(const std::string& gcc, const MinGWBuild& build, std::string& out, std::string& err) {
  const std::vector<std::string>& sources = build.sources;
  const std::string& folder = build.objectFolder;
  const std::string& outputPath = build.output;
  MinGWObjectCache cache(folder, gcc, build.compileFlags);
  if (build.wholeFolder) cache.KeepOnly(sources);
  // Beside the entries (the lock of the folder is held), else where the build's output goes.
  const std::string beside = folder + ".compiling";
  const ScratchFolder scratch({beside, PrivateObjectFolder(outputPath)});
  if (scratch.path().empty()) {
    err += "Could not create " + beside + ".\n";
    return 1;
  }
  std::vector<std::string> objects;
  std::vector<size_t> stale;
  std::vector<std::vector<std::string>> compiles;
  for (size_t i = 0; i < sources.size(); ++i) {
    objects.push_back(cache.ObjectOf(sources[i]));
    if (cache.Current(sources[i])) continue;
    stale.push_back(i);
    const std::string base = JoinPath(scratch.path(), FileNameOf(sources[i]));
    objects[i] = base + ".o";
    std::vector<std::string> args = build.compileFlags;
    args.insert(args.end(), {"-c", sources[i], "-o", objects[i], "-MD", "-MT", "object", "-MF", base + ".d"});
    compiles.push_back(std::move(args));
  }
  CountWork("cache-hit", static_cast<int>(sources.size() - stale.size()));
  // One sandbox for the compiles and the link, which reads kept objects from the whole entry folder.
  std::vector<std::vector<std::string>> runs = compiles;
  runs.push_back(LinkArgs(objects, build.linkFlags, outputPath));
  const std::unique_ptr<CompileSandbox> sandbox = BuildSandbox(gcc, runs, {folder});
  // A file the compiles read that changed at or after this time may have been read in another state than the one
  // on disk afterwards, so its objects are not kept. Taken once the sandbox is made: making it gives its folders to
  // the programs' user, which changes their files' status but not what the compiles read.
  const std::optional<std::int64_t> started = compiles.empty() ? std::nullopt : FreshChangeTime(scratch.path());
  if (!compiles.empty() && !started) err += "Could not take the file clock in " + scratch.path() + ".\n";
  std::vector<std::string> outs, errs;
  int code = CompileAll(gcc, compiles, outs, errs, sandbox.get());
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
  // Entries are made once every compile has ended, and only from compiles whose files did not change since they
  // started; a failed build keeps none.
  for (size_t k = 0; k < stale.size(); ++k) {
    const size_t i = stale[k];
    if (code != 0) {
      cache.Forget(sources[i]);
    } else if (started) {
      const std::string dependencies = JoinPath(scratch.path(), FileNameOf(sources[i]) + ".d");
      objects[i] = cache.Keep(sources[i], objects[i], dependencies, outs[k], errs[k], *started);
    }
  }
  if (code == 0) {
    code = RunGcc(gcc, LinkArgs(objects, build.linkFlags, outputPath), out, err, sandbox.get());
    // A program that does not link keeps none of the entries it used, so no damaged one fails every later build.
    if (code != 0) {
      for (const std::string& source : sources) cache.Forget(source);
    }
  }
  err += cache.Notes();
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
                    bool noInsertTimestamp, std::string& out, std::string& err, const std::string& objectFolder) {
  std::vector<std::string> files;
  for (const FolderEntry& entry : ListFolder(sourceFolder)) {
    if (entry.kind == PathKind::Folder || !MatchesPattern(entry.name, "*.c")) continue;
    // A pipe would hold the compile up and a link may lead out of the folder: the build stops and names the file
    // rather than leave it out and fail on what is missing.
    const std::string path = JoinPath(sourceFolder, entry.name);
    const std::string kind = PathKindWords(path);
    if (kind != "a regular file") {
      err += "Source file " + path + " is " + kind + ", not a regular file.\n";
      return 1;
    }
    files.push_back(path);
  }
  if (files.empty()) {
    err += "No C source files in " + sourceFolder + ".\n";
    return kMinGWNoSourcesExitCode;
  }
  out += BuildBanner(gcc, files.size(), outputPath);
  MinGWBuild build;
  build.sources = std::move(files);
  if (noInsertTimestamp) build.linkFlags.push_back("-Wl,--no-insert-timestamp");
  build.output = outputPath;
  build.objectFolder = objectFolder;
  build.wholeFolder = true;
  return RunMinGWBuild(gcc, build, out, err);
}

namespace {

/// Lets this process remove the folders of a tree its owner made unwritable or unreadable (its own files, as a
/// program left them): each folder of it, not following links, is made the owner's to list and change.
void OpenFoldersOf(const std::filesystem::path& folder) {
  std::error_code ec;
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(folder, ec))) return;
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) OpenFoldersOf(entry.path());
}

}  // namespace

bool ClearLeftOutput(const std::string& outputPath, std::string& err) {
  const PathKind kind = GetPathKindNoFollow(outputPath);
  if (kind == PathKind::Missing || kind == PathKind::File) return true;
  const std::string words = PathKindWords(outputPath);
  OpenFoldersOf(outputPath);
  if (RemoveFolderRecursive(outputPath)) return true;
  err += "The build's output " + outputPath + " is " + words +
         " that an earlier program left there, and it could not be removed: the build did not run, and the code is "
         "not at fault. Remove it, then build again.\n";
  return false;
}

int RunMinGWBuild(const std::string& gcc, const MinGWBuild& build, std::string& out, std::string& err) {
  if (!ClearLeftOutput(build.output, err)) return kMinGWOutputLeftoverExitCode;
  // Each file compiles to an object of its own, as many at once as there are cores; the objects then link in the
  // order of the sources, the same program as one gcc call over all files would make.
  const std::string& objectFolder = build.objectFolder;
  // Entries are named by the source's file name: two sources of one name compile without kept objects.
  if (!objectFolder.empty() && !FileNamesRepeat(build.sources)) {
    // The folder of all entries holds the lock beside each entry folder: a link there would take both elsewhere.
    std::string refusal;
    if (PrepareMinGWObjectFolder(ParentFolder(objectFolder), refusal)) {
      const FileLock lock(objectFolder + ".lock");
      if (PrepareMinGWObjectFolder(objectFolder, refusal)) return BuildWithCache(gcc, build, out, err);
    }
    err += refusal + "\n";
  }
  const ScratchFolder scratch({PrivateObjectFolder(build.output)});
  if (scratch.path().empty()) {
    err += "Could not create " + PrivateObjectFolder(build.output) + ".\n";
    return 1;
  }
  std::vector<std::string> objects;
  for (size_t i = 0; i < build.sources.size(); ++i) {
    objects.push_back(JoinPath(scratch.path(), std::to_string(i) + ".o"));
  }
  const std::vector<std::vector<std::string>> compiles = ObjectCompiles(build.sources, build.compileFlags, objects);
  std::vector<std::vector<std::string>> runs = compiles;
  runs.push_back(LinkArgs(objects, build.linkFlags, build.output));
  const std::unique_ptr<CompileSandbox> sandbox = BuildSandbox(gcc, runs);
  int code = CompileObjects(gcc, compiles, out, err, sandbox.get());
  if (code == 0) code = RunGcc(gcc, LinkArgs(objects, build.linkFlags, build.output), out, err, sandbox.get());
  return code;
}

int RunMinGWGcc(const std::string& gcc, const std::vector<std::string>& args, std::string& out, std::string& err) {
  // A compile of C sources counts once per source.
  int sources = 0;
  for (const std::string& arg : args) sources += MatchesPattern(arg, "*.c") ? 1 : 0;
  CountWork("compile", sources);
  return RunGcc(gcc, args, out, err);
}

std::future<void> WarmUpProgramRunner(const std::string& runnerFolder, const std::string& programFolder,
                                      const std::string& gcc) {
  const ExeArch arch = Makes32Bit(gcc) ? ExeArch::Win32 : ExeArch::Win64;
  try {
    return std::async(std::launch::async, [runnerFolder, programFolder, arch] {
      std::string error;
      if (programFolder.empty()) {
        PrepareExeRunner(runnerFolder, error, arch);
      } else {
        StartExeRunnerSession(runnerFolder, programFolder, arch, error);
      }
    });
  } catch (const std::system_error&) {
    return {};  // no thread for it: the first program makes the runner ready
  }
}

}  // namespace velmaris
