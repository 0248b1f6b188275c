#include "app/probe_commands.h"

#include "app/native_probe_runs.h"
#include "definition/builtin_presets.h"
#include "definition/mingw_compiler.h"
#include "definition/mingw_object_cache.h"
#include "foundation/text_helpers.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/confinement/exe_runner.h"
#include "platform/files.h"
#include "platform/process.h"
#include "readiness/fixture_acceptance_probe.h"

namespace velmaris {
namespace {

constexpr int kUsageExitCode = 64;
/// One run of a built program (run-exe): the time limit of each case of the native C oracle, so a program that
/// hangs costs one limit per case.
constexpr int kRunTimeoutMs = 60000;

constexpr std::string_view kUsage =
    "Usage: velmaris-probe mingw-build <gcc> <srcdir> <out> [--no-insert-timestamp]\n"
    "       velmaris-probe run-exe <exe> <args...>\n"
    "       velmaris-probe leaf-probe <gcc> <owner.c> <procedure> <build folder> <target id>\n"
    "                                 [<expected runs> <stdout run> <stderr run>]\n"
    "       velmaris-probe coordinator-probe <gcc> <source folder> <procedure> <build folder> <target id>\n"
    "                                 [<expected runs> <stdout run> <stderr run>]\n"
    "       velmaris-probe linker32-probe <gcc> <linker.exe> <build folder>\n"
    "       velmaris-probe compilerx32-probe <main32.exe> <build folder> <result required 0|1>\n"
    "       velmaris-probe minicompiler-probe <main64.exe> <build folder>\n"
    "       velmaris-probe fixture-acceptance <main32.exe> <gcc> --self-test\n";

int MinGWBuildCommand(const std::vector<std::string>& args, std::string& out, std::string& err) {
  if (args.size() < 4 || args.size() > 5 || (args.size() == 5 && args[4] != "--no-insert-timestamp")) {
    err += kUsage;
    return kUsageExitCode;
  }
  // A project is built again after every change of its sources: unchanged sources keep their objects.
  return RunMinGWCompile(args[1], args[2], args[3], args.size() == 5, out, err, MinGWObjectCacheFolder(args[3]));
}

int RunExeCommand(const std::vector<std::string>& args, std::string& /*out: the program's output is streamed*/,
                  std::string& err) {
  if (args.size() < 2) {
    err += kUsage;
    return kUsageExitCode;
  }
  // A relative path is taken from the current folder, confined or not: the runner runs the program in its own
  // folder.
  const std::string exe = args[1].empty() || args[1].front() == '/' ? args[1] : JoinPath(CurrentFolder(), args[1]);
  if (GetPathKind(exe) != PathKind::File) {
    err += "Executable is missing: " + exe + "\n";
    return 1;
  }
  ExeRunResult result;
  std::string error;
  const std::vector<std::string> programArgs(args.begin() + 2, args.end());
  // The program's output is passed on as it comes (within the runner's bound), so whoever ends this helper early
  // still has what the program printed until then.
  ExeRunOutput output;
  output.onOut = [](std::string_view bytes) { WriteToStandardOutput(bytes); };
  output.onErr = [](std::string_view bytes) { WriteToStandardError(bytes); };
  if (!RunExe(ExeRunnerPrefixFolder(), exe, programArgs, ParentFolder(exe), kRunTimeoutMs, result, error, output)) {
    err += error + "\n";
    return 1;
  }
  if (result.timedOut) err += "Program timed out: " + exe + "\n";
  // A limit the program met is already the line of its error output that the runner added: it is said once.
  const bool said = result.err.starts_with(result.failure + "\n") ||
                    result.err.find("\n" + result.failure + "\n") != std::string::npos;
  if (!result.failure.empty() && !said) err += result.failure + "\n";
  return result.exitCode;
}

}  // namespace

int RunProbeCommand(const std::vector<std::string>& args, std::string& out, std::string& err) {
  if (!args.empty() && args[0] == "mingw-build") return MinGWBuildCommand(args, out, err);
  if (!args.empty() && args[0] == "run-exe") return RunExeCommand(args, out, err);
  if (!args.empty() && args[0] == "leaf-probe") return RunLeafProbe(args, out, err);
  if (!args.empty() && args[0] == "coordinator-probe") return RunCoordinatorProbe(args, out, err);
  if (!args.empty() && args[0] == "linker32-probe") return RunLinker32Probe(args, out, err);
  if (!args.empty() && args[0] == "compilerx32-probe") return RunCompilerX32Probe(args, out, err);
  if (!args.empty() && args[0] == "minicompiler-probe") return RunMiniCompilerProbe(args, out, err);
  if (!args.empty() && args[0] == "fixture-acceptance") return RunFixtureAcceptanceProbe(args, out, err);
  err += kUsage;
  return kUsageExitCode;
}

}  // namespace velmaris
