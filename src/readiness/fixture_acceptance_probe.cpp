#include "readiness/fixture_acceptance_probe.h"

#include <chrono>
#include <cstdint>
#include <future>
#include <string_view>
#include <system_error>
#include <utility>

#include "definition/builtin_presets.h"
#include "definition/mingw_compiler.h"
#include "definition/mingw_object_cache.h"
#include "foundation/exe_run_finding.h"
#include "foundation/text_digest.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/confinement/exe_runner.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/environment.h"
#include "platform/process.h"

namespace velmaris {
namespace {

constexpr int kUsageExitCode = 64;
constexpr int kRunTimeoutMs = 120000;
constexpr std::string_view kRepeatBuildPrefix = ".main32_repeat.exe.build-";
constexpr std::string_view kRepeatExe = "main32_repeat.exe";
// How long before the repeat build's start the build's object of a source must have been made for the repeat
// build's object of it to count as compared: a source that takes the time of its compile (__TIME__) then gives
// another object, whatever the time of day.
constexpr std::int64_t kComparedApartNs = 1'100'000'000;

/// The repeat build's folder of this process for `exe`: beside the executable's folder, named with the process id.
std::string RepeatBuildFolder(const std::string& exe) {
  return JoinPath(ParentFolder(ParentFolder(exe)), std::string(kRepeatBuildPrefix) + std::to_string(ProcessId()));
}

/// The process id a repeat-build folder's name ends with; 0 for any other name.
int RepeatBuildOwner(std::string_view name) {
  if (name.substr(0, kRepeatBuildPrefix.size()) != kRepeatBuildPrefix) return 0;
  const std::string_view pid = name.substr(kRepeatBuildPrefix.size());
  if (pid.empty() || pid.size() > 9 || pid.find_first_not_of("0123456789") != std::string_view::npos) return 0;
  return std::stoi(std::string(pid));
}

struct ProgramRun {
  int exitCode = 1;
  std::string output;   // standard output and error, joined
  std::string finding;  // why the run did not reach an ordinary end (the runner's words); empty when it did
};

ProgramRun RunProgram(ExeRunner& runner, const std::string& exe, const std::string& argument) {
  ProgramRun run;
  ExeRunResult result;
  std::string error;
  const bool started = runner.Run(exe, {argument}, ParentFolder(exe), kRunTimeoutMs, result, error);
  run.finding = ExeRunFinding(started, result, error, kRunTimeoutMs);
  if (!started) return run;
  run.exitCode = result.timedOut ? 1 : result.exitCode;
  run.output = JoinStreams(result.out, result.err);
  return run;
}

/// `work` started on a thread of its own; where no thread can be had, it runs when its result is asked for.
template <typename Work>
auto Started(Work work) -> std::future<decltype(work())> {
  try {
    return std::async(std::launch::async, work);
  } catch (const std::system_error&) {
    return std::async(std::launch::deferred, work);
  }
}

bool HasCSource(const std::string& folder) {
  for (const FolderEntry& entry : ListFolder(folder)) {
    if (entry.kind == PathKind::File && MatchesPattern(entry.name, "*.c")) return true;
  }
  return false;
}

/// Compiles `source` with -c into `object`; the compiler's messages are appended to `log`.
int CompileObject(const std::string& gcc, const std::string& source, const std::string& object,
                  const std::string& log) {
  std::string out;
  std::string err;
  const int code = RunMinGWGcc(gcc, {"-c", source, "-o", object}, out, err);
  AppendFileBytes(log, out + err);
  return code;
}

/// The wall clock in the nanoseconds of file times.
std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

/// The repeat build, started at once in a folder of its own, so that it compiles while the program runs; its result
/// counts only where the checks reach it, and it is placed as `main32_repeat.exe` only then. Without C sources it is
/// not started. Its folder is a sibling of the executable's folder (the project's workspace beside Build), never
/// inside it: the program runs meanwhile with the executable's folder as its working folder, and could put a link
/// where the folder should be, so that the compile would write wherever it points.
/// Its objects are kept between probes in an object folder of its own (never the build's): a source whose text,
/// included files and compiler are as a repeat build compiled them is not compiled again. So every object of the
/// program is still made twice, once by the build and once by a repeat build, each compile of its own, and the
/// program is linked afresh from the repeat build's objects every time. An object is kept only when it was
/// compiled at least kComparedApartNs after the build's object of the same source: one made closer to it (or whose
/// build's object is unknown) is dropped as soon as the program is linked, and the next repeat build compiles it
/// again, later, so a source that takes the time of its compile still gives a program of other bytes.
class RepeatBuild {
 public:
  RepeatBuild(std::string gcc, const std::string& sources, const std::string& exe)
      : gcc_(std::move(gcc)),
        sources_(sources),
        exe_(exe),
        work_(RepeatBuildFolder(exe)),
        objects_(MinGWObjectCacheFolder(JoinPath(ParentFolder(exe), kRepeatExe))) {
    hasSources_ = HasCSource(sources_);
    if (!hasSources_) return;
    RemoveFolderRecursive(work_);
    if (!CreateFolderExclusive(work_)) {
      err_ = "Could not create the repeat build's folder " + work_ + ".\n";
      return;
    }
    made_ = true;
    try {
      build_ = std::async(std::launch::async, [this] { return Build(); });
    } catch (const std::system_error&) {
      // No thread for it: the build runs when its result is wanted.
    }
  }
  ~RepeatBuild() {
    if (build_.valid()) build_.wait();
    if (made_) RemoveFolderRecursive(work_);
  }
  RepeatBuild(const RepeatBuild&) = delete;
  RepeatBuild& operator=(const RepeatBuild&) = delete;

  bool HasSources() const { return hasSources_; }

  /// Waits for the build; its exit code with its messages in `err`, and on success the program moved to `target`.
  int Finish(const std::string& target, std::string& err) {
    if (!made_) {
      err += err_;
      return 1;
    }
    const int code = build_.valid() ? build_.get() : Build();
    err += err_;
    if (code == 0 && !RenamePath(JoinPath(work_, kRepeatExe), target)) return 1;
    return code;
  }

 private:
  int Build() {
    std::string out;
    const std::int64_t started = NowNs();
    const int code = RunMinGWCompile(gcc_, sources_, JoinPath(work_, kRepeatExe), true, out, err_, objects_);
    ForgetUncompared(started);
    return code;
  }

  /// Drops the objects this build, started at `started`, compiled that were not made far enough apart from the
  /// build's own (see above).
  void ForgetUncompared(std::int64_t started) const {
    const FileLock lock(objects_ + ".lock");
    MinGWObjectCache repeated(objects_, gcc_);
    const MinGWObjectCache built(MinGWObjectCacheFolder(exe_), gcc_);
    for (const FolderEntry& entry : ListFolder(sources_)) {
      if (entry.kind == PathKind::Folder || !MatchesPattern(entry.name, "*.c")) continue;
      const std::string source = JoinPath(sources_, entry.name);
      FileStamp ours, theirs;
      if (!GetFileStamp(repeated.ObjectOf(source), ours) || ours.modified_ns < started) continue;  // none, or older
      if (GetFileStamp(built.ObjectOf(source), theirs) && started - theirs.modified_ns >= kComparedApartNs) continue;
      repeated.Forget(source);
    }
  }

  std::string gcc_;
  std::string sources_;
  std::string exe_;
  std::string work_;
  std::string objects_;
  bool hasSources_ = false;
  bool made_ = false;  // this build made its folder (and removes it)
  std::string err_;
  std::future<int> build_;
};

class AcceptanceRun {
 public:
  AcceptanceRun(std::string exe, std::string gcc, std::string& err)
      : exe_(std::move(exe)), gcc_(std::move(gcc)), folder_(ParentFolder(exe_)), err_(err),
        runner_(ExeRunnerPrefixFolder()) {}

  /// The first failing check's exit code, 0 when every check passed. After the self-test, the runs with wrong
  /// arguments and the repair build go on at the same time (and beside the repeat build): none of them changes what
  /// another reads. Their results are judged in the order of the checks, so the first failing one still wins.
  int Checks() {
    if (!FileExists(exe_)) return Failed(40, "Executable is missing: " + exe_);
    RepeatBuild repeat(gcc_, JoinPath(ParentFolder(folder_), "40_Source"), exe_);
    if (const int code = SelfTest(); code != 0) return code;
    std::future<ProgramRun> invalid = Started([this] { return RunProgram(runner_, exe_, "--invalid"); });
    std::future<ProgramRun> unresolved = Started([this] { return RunProgram(runner_, exe_, "--unresolved"); });
    std::string repairFailure;
    std::future<int> repair = Started([this, &repairFailure] { return BuildRepair(repairFailure); });
    // A run that never reached the program's own end (a full disk, a crash, a lost server) is no refusal of a
    // bad argument, however it exited.
    if (const int code = ExpectRefusal("--invalid", invalid.get(), 44); code != 0) return code;
    if (const int code = ExpectRefusal("--unresolved", unresolved.get(), 45); code != 0) return code;
    if (FileExists(In("invalid.obj"))) return Failed(46, "A failed build left invalid.obj behind.");
    if (FileExists(In("invalid.exe"))) return Failed(47, "A failed build left invalid.exe behind.");
    if (const int code = repair.get(); code != 0) return Failed(code, repairFailure);
    if (const int code = CompareRepeat(repeat); code != 0) return code;
    const ProgramRun again = RunProgram(runner_, exe_, "--self-test");
    if (!again.finding.empty()) return Failed(60, "The self-test after the repeat build did not run: " + again.finding);
    if (again.exitCode != 0) return Failed(60, "Self-test failed after the repeat build.");
    return 0;
  }

 private:
  std::string In(std::string_view name) const { return JoinPath(folder_, name); }

  int Failed(int code, const std::string& text) {
    err_ += text + "\n";
    return code;
  }

  int ExpectRefusal(const std::string& argument, const ProgramRun& run, int code) {
    if (!run.finding.empty()) return Failed(code, "The run with " + argument + " did not run: " + run.finding);
    if (run.exitCode == 0) return Failed(code, argument + " exited with 0.");
    return 0;
  }

  int SelfTest() {
    const ProgramRun run = RunProgram(runner_, exe_, "--self-test");
    if (!run.finding.empty()) return Failed(41, "The self-test did not run: " + run.finding);
    if (run.exitCode != 0) return Failed(41, "Self-test exited with " + std::to_string(run.exitCode) + ".");
    if (run.output.find("ISO_MODULA2_SELF_TEST=PASS") == std::string::npos) {
      return Failed(42, "Self-test output lacks ISO_MODULA2_SELF_TEST=PASS.");
    }
    if (run.output.find("ISO_STANDARD_MODULES=PASS") == std::string::npos) {
      return Failed(43, "Self-test output lacks ISO_STANDARD_MODULES=PASS.");
    }
    return 0;
  }

  /// The deliberate build failure and its repair: 0, else the check's exit code with its message in `failure`.
  int BuildRepair(std::string& failure) const {
    const auto failed = [&failure](int code, const std::string& text) {
      failure = text;
      return code;
    };
    if (!FileExists(gcc_)) return failed(50, "Compiler is missing: " + gcc_);
    const std::string source = In("repair_probe.c");
    const std::string object = In("repair_probe.obj");
    const std::string log = In("repair_failure.stderr.txt");
    DeleteFileIfAny(object);
    WriteFileBytes(log, "");
    if (!WriteTextFileAtomic(source, "int broken( {")) return failed(51, "Could not write " + source);
    if (CompileObject(gcc_, source, object, log) == 0) return failed(51, "The broken repair probe compiled.");
    if (FileExists(object)) return failed(52, "The failed compile left repair_probe.obj behind.");
    if (!WriteTextFileAtomic(source, "int repaired(void) { return 0; }")) return failed(53, "Could not write " + source);
    if (CompileObject(gcc_, source, object, log) != 0) return failed(53, "The repaired probe did not compile.");
    if (!FileExists(object)) return failed(54, "The repaired compile made no repair_probe.obj.");
    DeleteFileIfAny(source);
    DeleteFileIfAny(object);
    return 0;
  }

  int CompareRepeat(RepeatBuild& build) {
    const std::string sources = JoinPath(ParentFolder(folder_), "40_Source");
    if (!build.HasSources()) return Failed(57, "No C source files in " + sources);
    const std::string repeat = In(kRepeatExe);
    if (build.Finish(repeat, err_) != 0) return Failed(58, "The repeat build failed.");
    std::string built;
    std::string repeated;
    if (!ReadFileBytes(exe_, built) || !ReadFileBytes(repeat, repeated)) {
      return Failed(59, "The repeat build is not byte-identical to " + exe_);
    }
    const std::string builtDigest = Sha256Hex(built);
    if (builtDigest.empty()) return Failed(59, "The SHA-256 digest of " + exe_ + " could not be computed.");
    if (!SameDigest(builtDigest, Sha256Hex(repeated))) {
      return Failed(59, "The repeat build is not byte-identical to " + exe_);
    }
    DeleteFileIfAny(repeat);
    return 0;
  }

  std::string exe_;
  std::string gcc_;
  std::string folder_;
  std::string& err_;
  ExeRunner runner_;  // the four runs of the program share one ready Wine session
};

}  // namespace

int RunFixtureAcceptanceProbe(const std::vector<std::string>& args, std::string& out, std::string& err) {
  if (args.size() != 4 || args[3] != "--self-test") {
    err += "Usage: velmaris-probe fixture-acceptance <main32.exe> <gcc> --self-test\n";
    return kUsageExitCode;
  }
  AcceptanceRun run(args[1], args[2], err);
  const int code = run.Checks();
  if (code != 0) return code;
  out += "OFFLINE_BUILD_REPAIR=PASS\nISO_MODULA2_X86_ACCEPTANCE=PASS\n";
  return 0;
}

int RemoveLeftoverRepeatBuilds(const std::string& folder) {
  int removed = 0;
  for (const FolderEntry& entry : ListFolder(folder)) {
    // A link is never followed: only a folder a probe made is removed, and only once its probe has ended.
    const int owner = RepeatBuildOwner(entry.name);
    if (entry.kind != PathKind::Folder || owner <= 0 || owner == ProcessId() || IsProcessRunning(owner)) continue;
    const std::string path = JoinPath(folder, entry.name);
    if (GetPathKindNoFollow(path) == PathKind::Folder && RemoveFolderRecursive(path)) ++removed;
  }
  return removed;
}

}  // namespace velmaris
