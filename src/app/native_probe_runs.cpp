#include "app/native_probe_runs.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "definition/builtin_presets.h"
#include "definition/mingw_compiler.h"
#include "definition/mingw_object_cache.h"
#include "foundation/exe_run_finding.h"
#include "foundation/pe_image.h"
#include "foundation/text_helpers.h"
#include "platform/clock.h"
#include "platform/confinement/exe_runner.h"
#include "platform/files.h"
#include "stubs/c_stub_renderer.h"

namespace velmaris {
namespace {

constexpr int kUsageExitCode = 64;
constexpr int kProgramTimeoutMs = 300000;
constexpr int kLinkedTimeoutMs = 5000;

bool Usage(const std::vector<std::string>& args, size_t count, std::string_view usage, std::string& err) {
  if (args.size() == count) return true;
  err += "Usage: velmaris-probe " + std::string(usage) + "\n";
  return false;
}

bool ReadBytes(const std::string& path, std::string& bytes) { return ReadFileBytes(path, bytes); }

/// Runs a Windows program under the exe runner; false with `error` when it cannot start.
bool RunProgram(const std::string& exe, const std::vector<std::string>& args, const std::string& folder,
                int timeoutMs, ExeRunResult& result, std::string& error) {
  return RunExe(ExeRunnerPrefixFolder(), exe, args, folder, timeoutMs, result, error);
}

/// Waits on the clock for a file to appear: up to `tries` checks `stepMs` apart.
bool WaitForFile(const std::string& path, int tries, int stepMs) {
  for (int i = 0; i < tries; ++i) {
    if (GetPathKind(path) == PathKind::File) return true;
    const uint64_t until = MonotonicMilliseconds() + static_cast<uint64_t>(stepMs);
    while (MonotonicMilliseconds() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return GetPathKind(path) == PathKind::File;
}

bool MatchesPlaceholder(const std::string& text) {
  const std::string upper = UpperText(text);
  return upper.find("NO IMPLEMENTATION") != std::string::npos || upper.find("STUB-ONLY") != std::string::npos ||
         upper.find("PLACEHOLDER") != std::string::npos;
}

struct ProbeProgram {
  std::string main;  // the probe's main source
  std::string exe;   // the program built from it
};

/// Writes `<prefix><target>.c` into the build folder: `globals`, then a main that calls `procedure`.
ProbeProgram WriteProbeMain(const std::string& folder, std::string_view prefix, const std::string& target,
                            std::string_view globals, const std::string& procedure) {
  const std::string stem = JoinPath(folder, std::string(prefix) + SafeIdentifier(target));
  CreateFolder(folder);
  WriteFileBytes(stem + ".c", std::string(globals) + "extern void " + procedure + "(void); int main(void){" +
                                  procedure + "();return 0;}\n");
  return {stem + ".c", stem + ".exe"};
}

/// Builds a probe program from `sources` (the project's files of `sourceFolder`, then the probe's main) with the
/// source folder on the include path; the objects are kept between probes, so a file the last probe compiled
/// unchanged is not compiled again. The compilers' exit code; their messages go to `err`.
int BuildProbeProgram(const std::string& gcc, const std::string& sourceFolder, const std::vector<std::string>& sources,
                      const std::string& exe, std::string& err) {
  MinGWBuild build;
  build.sources = sources;
  build.compileFlags = {"-I", sourceFolder};
  build.output = exe;
  build.objectFolder = MinGWFlagsObjectFolder(sourceFolder, build.compileFlags);
  std::string out;
  return RunMinGWBuild(gcc, build, out, err);
}

/// Why a probe program's run was refused, in one line: its time-out, the runner's failure text, or its exit code.
std::string RefusedRunReason(const ExeRunResult& result, int timeoutMs) {
  if (result.timedOut) return "The probe program did not end within " + std::to_string(timeoutMs / 1000) + " seconds.";
  const std::string code = "exit code " + std::to_string(result.exitCode);
  if (!result.failure.empty()) return "The probe program failed (" + code + "): " + result.failure;
  return "The probe program ended with " + code + ".";
}

/// What the project's expected runs allow a procedure below the root to print: given when the project has expected
/// runs (a procedure is then never asked to print), with the run that fixes each stream whole, if any.
struct StreamRules {
  bool given = false;
  std::string outRun;  // Expected run 2 ("the usage line"); empty when no run fixes standard output
  std::string errRun;
};

/// "Expected run <n> (\"<title>\")" of the runs' file, by its RUN line; "Expected run <n>" when the file has none.
std::string RunLabel(const std::string& runsFile, int number) {
  const std::string label = "Expected run " + std::to_string(number);
  std::string text;
  if (!ReadBytes(runsFile, text)) return label;
  const std::string header = "RUN " + std::to_string(number) + ":";
  for (const std::string& line : SplitLines(text)) {
    if (line.rfind(header, 0) == 0) return label + " (\"" + EscapeControlBytes(Trim(line.substr(header.size()))) + "\")";
  }
  return label;
}

/// The probe's optional last values: the expected runs' file and the numbers of the runs that fix standard output
/// and standard error (0 for none). False with the usage fault on `err` when a number is not one.
bool ReadStreamRules(const std::vector<std::string>& args, size_t first, StreamRules& rules, std::string& err) {
  if (args.size() <= first) return true;
  rules.given = true;
  const std::string& runsFile = args[first];
  for (size_t i = 1; i <= 2; ++i) {
    const std::string& value = args[first + i];
    if (value.empty() || value.size() > 3 || value.find_first_not_of("0123456789") != std::string::npos) {
      err += "The run number \"" + EscapeControlBytes(value) + "\" is no number.\n";
      return false;
    }
    const int number = std::stoi(value);
    if (number > 0) (i == 1 ? rules.outRun : rules.errRun) = RunLabel(runsFile, number);
  }
  return true;
}

/// The first line of a stream's output, control bytes escaped and cut, for a refusal.
std::string FirstLineOf(std::string_view output) {
  std::string line(output.substr(0, output.find_first_of("\r\n")));
  if (line.size() > 120) line = line.substr(0, 120) + "...";
  return EscapeControlBytes(line);
}

/// A procedure below the root that prints on a stream an expected run fixes whole: the refusal naming the run, or
/// empty.
std::string FixedStreamRefusal(const ExeRunResult& result, const StreamRules& rules) {
  const struct {
    const std::string& output;
    const std::string& run;
    const char* name;
  } streams[] = {{result.out, rules.outRun, "standard output"}, {result.err, rules.errRun, "standard error"}};
  for (const auto& stream : streams) {
    if (stream.run.empty() || stream.output.empty()) continue;
    return "The procedure prints on " + std::string(stream.name) + ", which " + stream.run +
           " fixes whole: only the root's output code prints there, so a line of this procedure would be a line the "
           "runs do not allow. It printed \"" + FirstLineOf(stream.output) + "\". Keep or return the values and "
           "print nothing on " + stream.name + ".";
  }
  return {};
}

/// Runs a probe program and judges it: 61 when it cannot run or ends non-zero (with the reason on `err`), 62 when it
/// prints nothing (only where the project has no expected runs), 63 when it prints placeholder text, 65 when it prints
/// on a stream an expected run fixes whole (naming the run); otherwise 0 with `passLine` after its output.
int JudgeProbeProgram(const std::string& exe, const std::string& folder, std::string_view passLine,
                      const StreamRules& rules, std::string& out, std::string& err) {
  ExeRunResult result;
  std::string error;
  if (!RunProgram(exe, {}, folder, kProgramTimeoutMs, result, error)) {
    err += error + "\n";
    return 61;
  }
  const std::string output = JoinStreams(result.out, result.err);
  out += output;
  if (result.exitCode != 0 || result.timedOut) {
    err += RefusedRunReason(result, kProgramTimeoutMs) + "\n";
    return 61;
  }
  if (const std::string refusal = FixedStreamRefusal(result, rules); !refusal.empty()) {
    err += refusal + "\n";
    return 65;
  }
  // A procedure below the root keeps its values where the runs fix the program's output: it is not asked to print.
  if (!rules.given && Trim(ReplaceAll(ReplaceAll(ReplaceAll(output, "\r", " "), "\n", " "), "\t", " ")).empty()) {
    // Entered is not done: a procedure's own test shows the value or output its contract names.
    err += "The probe program printed nothing: the procedure ran but showed no value or output of its own.\n";
    return 62;
  }
  if (MatchesPlaceholder(output)) {
    err += "The probe program printed placeholder text.\n";
    return 63;
  }
  out += std::string(passLine) + "\n";
  return 0;
}

/// The linker probe's failure: the text goes to the failure file and the error stream.
struct LinkerProbe {
  std::string gcc;
  std::string linker;
  std::string folder;
  std::string failureFile;
  std::string& err;

  int Fail(int code, const std::string& text) const {
    WriteFileBytes(failureFile, text);
    err += text + "\n";
    return code;
  }

  int RunLinked(const std::string& exe, int expected, int failCode, const std::string& label) const {
    ExeRunResult result;
    std::string error;
    if (!RunProgram(exe, {}, folder, kLinkedTimeoutMs, result, error)) {
      return Fail(failCode, label + " is not runnable: " + ExeRunFinding(false, result, error, kLinkedTimeoutMs));
    }
    if (result.timedOut) return Fail(failCode, label + " did not exit within 5 seconds");
    if (!result.failure.empty()) return Fail(failCode, label + " did not run to its end: " + result.failure);
    if (result.exitCode != expected) {
      return Fail(failCode, label + " returned " + std::to_string(result.exitCode) + ", expected " +
                                std::to_string(expected));
    }
    return 0;
  }

  /// Compiles a probe object returning `value`, links it with the linker under test; 0 with the output path.
  int Link(int value, bool first, std::string& output, std::string& out) const {
    const std::string stem = first ? "vl_linker32_probe" : "vl_linker32_probe2";
    const std::string source = JoinPath(folder, stem + ".c");
    const std::string object = JoinPath(folder, stem + ".obj");
    output = JoinPath(folder, stem + "_linked.exe");
    WriteFileBytes(source, "int main(void){return " + std::to_string(value) + ";}\n");
    std::string gccOut;
    std::string gccErr;
    const int compiled = RunMinGWGcc(gcc, {"-c", source, "-o", object}, gccOut, gccErr);
    if (compiled != 0) {
      return Fail(first ? 11 : 36, std::string(first ? "Probe" : "Second probe") +
                                       " object compile failed with exit code " + std::to_string(compiled));
    }
    RemoveFile(output);
    if (GetPathKind(linker) != PathKind::File) return Fail(12, "Generated linker executable is missing: " + linker);
    WriteFileBytes(JoinPath(ParentFolder(linker), "vl_linker32_args.txt"),
                   WineVisiblePath(object) + "|" + WineVisiblePath(output));
    ExeRunResult result;
    std::string error;
    const bool started = RunProgram(linker, {WineVisiblePath(object), "-o", WineVisiblePath(output)}, folder,
                                    kProgramTimeoutMs, result, error);
    out += result.out;
    const int code = started ? result.exitCode : 1;
    if (code != 0) {
      const std::string finding = ExeRunFinding(started, result, error, kProgramTimeoutMs);
      return Fail(first ? 13 : 36, std::string(first ? "Generated linker command" : "Generated linker second probe") +
                                       " failed with exit code " + std::to_string(code) +
                                       (finding.empty() ? std::string() : ": " + finding));
    }
    if (!WaitForFile(output, 50, 100)) {
      return Fail(first ? 20 : 36, first ? "PE32 output file was not created" : "Second PE32 output file was not created");
    }
    return 0;
  }
};

}  // namespace

std::string WineVisiblePath(const std::string& path) { return "Z:" + ReplaceAll(path, "/", "\\"); }

int RunLeafProbe(const std::vector<std::string>& args, std::string& out, std::string& err) {
  constexpr std::string_view kLeafUsage =
      "leaf-probe <gcc> <owner.c> <procedure> <build folder> <target id> [<expected runs> <stdout run> <stderr run>]";
  StreamRules rules;
  if (!Usage(args, args.size() == 9 ? 9 : 6, kLeafUsage, err) || !ReadStreamRules(args, 6, rules, err)) {
    return kUsageExitCode;
  }
  const std::string& gcc = args[1];
  const std::string& source = args[2];
  const std::string& folder = args[4];
  const ProbeProgram probe = WriteProbeMain(folder, "vl_leaf_probe_", args[5], "", args[3]);
  const std::string& probeMain = probe.main;
  const std::string& exe = probe.exe;
  // An owner file that outgrew the size limit was split into <base>_01.c, <base>_02.c, ...: the parts are the leaf's
  // source then.
  const std::vector<std::string> sources = CSourceFileOrParts(source);
  if (sources.empty()) {
    err += "The leaf's source file is missing, and no split parts of it exist: " + source + "\n";
    return 60;
  }
  std::vector<std::string> programSources = sources;
  programSources.push_back(probeMain);
  if (BuildProbeProgram(gcc, ParentFolder(source), programSources, exe, err) != 0) return 60;
  return JudgeProbeProgram(exe, folder, "VELMARIS_LEAF_PROBE=PASS", rules, out, err);
}

int RunCoordinatorProbe(const std::vector<std::string>& args, std::string& out, std::string& err) {
  constexpr std::string_view kCoordinatorUsage =
      "coordinator-probe <gcc> <source folder> <procedure> <build folder> <target id> [<expected runs> <stdout run> "
      "<stderr run>]";
  StreamRules rules;
  if (!Usage(args, args.size() == 9 ? 9 : 6, kCoordinatorUsage, err) || !ReadStreamRules(args, 6, rules, err)) {
    return kUsageExitCode;
  }
  const std::string& gcc = args[1];
  const std::string& sourceFolder = args[2];
  const std::string& folder = args[4];
  // The coordinator calls children that live in other files of the program, so every source but main.c is
  // built with it; the probe main stands in for main.c, command-line globals included.
  const ProbeProgram probe =
      WriteProbeMain(folder, "vl_coordinator_probe_", args[5], "int g_vl_argc = 0; char **g_vl_argv = 0; ", args[3]);
  const std::string& probeMain = probe.main;
  const std::string& exe = probe.exe;
  std::vector<std::string> sources;
  for (const FolderEntry& entry : ListFolder(sourceFolder)) {
    if (entry.kind == PathKind::File && MatchesPattern(entry.name, "*.c") && LowerText(entry.name) != "main.c") {
      sources.push_back(JoinPath(sourceFolder, entry.name));
    }
  }
  std::sort(sources.begin(), sources.end());
  sources.push_back(probeMain);
  if (BuildProbeProgram(gcc, sourceFolder, sources, exe, err) != 0) return 60;
  return JudgeProbeProgram(exe, folder, "VELMARIS_COORDINATOR_PROBE=PASS", rules, out, err);
}

int RunLinker32Probe(const std::vector<std::string>& args, std::string& out, std::string& err) {
  if (!Usage(args, 4, "linker32-probe <gcc> <linker.exe> <build folder>", err)) return kUsageExitCode;
  const LinkerProbe probe{args[1], args[2], args[3], JoinPath(args[3], "vl_linker32_probe_failure.txt"), err};
  RemoveFile(probe.failureFile);
  CreateFolder(probe.folder);
  std::string output;
  if (const int code = probe.Link(7, true, output, out); code != 0) return code;
  std::string bytes;
  ReadBytes(output, bytes);
  if (const PeCheck check = CheckPe32Image(bytes); check.code != 0) return probe.Fail(check.code, check.text);
  if (const int code = probe.RunLinked(output, 7, 27, "Linked PE32 output"); code != 0) return code;
  if (const int code = probe.Link(13, false, output, out); code != 0) return code;
  ReadBytes(output, bytes);
  if (!HasMzImageSize(bytes)) return probe.Fail(36, "Second PE32 output is structurally invalid");
  if (const int code = probe.RunLinked(output, 13, 37, "Second linked PE32 output"); code != 0) return code;
  out += "VELMARIS_LINKER_PE32_TEST=PASS\n";
  return 0;
}

int RunCompilerX32Probe(const std::vector<std::string>& args, std::string& out, std::string& err) {
  if (!Usage(args, 4, "compilerx32-probe <main32.exe> <build folder> <result required 0|1>", err)) {
    return kUsageExitCode;
  }
  const std::string& exe = args[1];
  const std::string& folder = args[2];
  const bool resultRequired = args[3] == "1";
  const std::string outputFile = JoinPath(folder, "vl_compiler_behavior_stdout.txt");
  const std::string resultFile = JoinPath(folder, "result.txt");
  RemoveFile(outputFile);
  RemoveFile(resultFile);
  if (GetPathKind(exe) == PathKind::File) {
    ExeRunResult result;
    std::string error;
    if (RunProgram(exe, {"2+3*4"}, folder, kProgramTimeoutMs, result, error)) WriteFileBytes(outputFile, result.out);
    else err += error + "\n";
  }
  std::string output;
  if (!ReadBytes(outputFile, output)) return 30;
  std::string result;
  const bool hasResult = ReadBytes(resultFile, result);
  if (resultRequired) {
    if (!hasResult) return 34;
    const std::string upperResult = UpperText(result);
    if (upperResult.find("VELMARIS_MINICOMPILER_OK") == std::string::npos ||
        upperResult.find("VALUE=14") == std::string::npos) {
      return 35;
    }
  }
  const std::string text = UpperText(output + "\n" + result);
  out += output;
  if (text.find("GENERATED CLI SKELETON") != std::string::npos) return 31;
  if (text.find("PLACEHOLDER") != std::string::npos || text.find("TODO") != std::string::npos) return 32;
  const bool compiler = text.find("LEXER") != std::string::npos && text.find("PARSER") != std::string::npos &&
                        (text.find("CODE GENERATOR") != std::string::npos || text.find("CODEGEN") != std::string::npos ||
                         text.find("IR") != std::string::npos) &&
                        text.find("14") != std::string::npos;
  return compiler ? 0 : 33;
}

namespace {

/// The compiler's run under test failed: `code`, with the runner's finding (or the exit code) on `err`.
int CompilerRunFailed(int code, const std::string& what, bool started, const ExeRunResult& result,
                      const std::string& error, std::string& err) {
  const std::string finding = ExeRunFinding(started, result, error, kProgramTimeoutMs);
  err += "The compiler run (" + what + ") " +
         (finding.empty() ? "ended with exit code " + std::to_string(result.exitCode) + "." : "failed: " + finding) +
         "\n";
  return code;
}

}  // namespace

int RunMiniCompilerProbe(const std::vector<std::string>& args, std::string& out, std::string& err) {
  if (!Usage(args, 3, "minicompiler-probe <main64.exe> <build folder>", err)) return kUsageExitCode;
  const std::string& compiler = args[1];
  const std::string work = JoinPath(args[2], "vl10_cert");
  if (GetPathKind(compiler) != PathKind::File) return 40;
  ExeRunResult result;
  std::string error;
  const bool helped = RunProgram(compiler, {"--help"}, args[2], kProgramTimeoutMs, result, error);
  if (!helped || result.exitCode != 0) return CompilerRunFailed(46, "--help", helped, result, error, err);
  CreateFolder(work);
  struct Case {
    const char* name;
    int expected;
    const char* program;
  };
  const Case cases[] = {
      {"arith", 42, "PUSH 40\nPUSH 2\nADD\nRET\n"},
      {"stack", 5, "PUSH 10\nDUP\nADD\nPUSH 4\nDIV\nRET\n"},
      {"control", 11, "PUSH 0\nJZ 4\nPUSH 99\nRET\nPUSH 11\nRET\n"},
      {"pop_jump", 21, "PUSH 55\nPOP\nPUSH 21\nJMP 5\nPUSH 99\nRET\n"},
      {"sub_mul", 9, "PUSH 12\nPUSH 3\nSUB\nRET\n"},
  };
  for (const Case& c : cases) {
    const std::string source = JoinPath(work, std::string(c.name) + ".vl10");
    const std::string exe = JoinPath(work, std::string(c.name) + ".exe");
    WriteFileBytes(source, c.program);
    RemoveFile(exe);
    const bool compiled = RunProgram(compiler, {WineVisiblePath(source), "-o", WineVisiblePath(exe)}, work,
                                     kProgramTimeoutMs, result, error);
    if (!compiled || result.exitCode != 0) return CompilerRunFailed(41, c.name, compiled, result, error, err);
    std::string bytes;
    if (!ReadBytes(exe, bytes)) return 42;
    if (!HasMzImageSize(bytes)) return 43;
    PeHeaders headers;
    if (!ReadPeHeaders(bytes, headers) || headers.machine != 0x8664 || headers.magic != 0x20B) return 44;
    const bool ran = RunProgram(exe, {}, work, kProgramTimeoutMs, result, error);
    if (const std::string finding = ExeRunFinding(ran, result, error, kProgramTimeoutMs); !finding.empty()) {
      err += std::string(c.name) + " did not run to its end: " + finding + "\n";
      return 45;
    }
    if (result.exitCode != c.expected) {
      err += std::string(c.name) + " returned " + std::to_string(result.exitCode) + ", expected " +
             std::to_string(c.expected) + "\n";
      return 45;
    }
  }
  out += "VELMARIS_MINICOMPILER_PROBE=PASS\n";
  return 0;
}

}  // namespace velmaris
