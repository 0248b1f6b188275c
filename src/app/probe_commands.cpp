#include "app/probe_commands.h"

#include "definition/builtin_presets.h"
#include "foundation/text_helpers.h"
#include "platform/environment.h"
#include "platform/exe_runner.h"
#include "platform/files.h"
#include "platform/process.h"

extern char** environ;

namespace velmaris {
namespace {

constexpr int kUsageExitCode = 64;
constexpr int kNoSourcesExitCode = 2;
constexpr int kRunTimeoutMs = 300000;

constexpr std::string_view kUsage =
    "Usage: velmaris-probe mingw-build <gcc> <srcdir> <out> [--no-insert-timestamp]\n"
    "       velmaris-probe run-exe <exe> <args...>\n";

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

int MinGWBuild(const std::vector<std::string>& args, std::string& out, std::string& err) {
  if (args.size() < 4 || args.size() > 5 || (args.size() == 5 && args[4] != "--no-insert-timestamp")) {
    err += kUsage;
    return kUsageExitCode;
  }
  const std::string& gcc = args[1];
  const std::string& sourceFolder = args[2];
  const std::string& output = args[3];
  std::vector<std::string> files;
  for (const FolderEntry& entry : ListFolder(sourceFolder)) {
    if (entry.kind == PathKind::File && MatchesPattern(entry.name, "*.c")) {
      files.push_back(JoinPath(sourceFolder, entry.name));
    }
  }
  if (files.empty()) {
    err += "No C source files in " + sourceFolder + ".\n";
    return kNoSourcesExitCode;
  }
  out += BuildBanner(gcc, files.size(), output);
  std::vector<std::string> argv = {gcc};
  argv.insert(argv.end(), files.begin(), files.end());
  if (args.size() == 5) argv.push_back("-Wl,--no-insert-timestamp");
  argv.push_back("-o");
  argv.push_back(output);
  // The compiler's own folder goes first on PATH so that it finds its companion programs.
  std::vector<std::string> environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string text(*entry);
    if (text.rfind("PATH=", 0) != 0) environment.push_back(text);
  }
  environment.push_back("PATH=" + ParentFolder(gcc) + ":" + EnvironmentValue("PATH"));
  ChildProcess child;
  std::string error;
  if (!child.Start(argv, "", error, &environment)) {
    err += "Could not start " + gcc + ": " + error + "\n";
    return 1;
  }
  child.CloseStdin();
  DrainResult drained = child.Drain(kRunTimeoutMs, 100, {});
  out += drained.out;
  err += drained.err;
  return drained.exitCode;
}

int RunExeCommand(const std::vector<std::string>& args, std::string& out, std::string& err) {
  if (args.size() < 2) {
    err += kUsage;
    return kUsageExitCode;
  }
  const std::string& exe = args[1];
  if (GetPathKind(exe) != PathKind::File) {
    err += "Executable is missing: " + exe + "\n";
    return 1;
  }
  ExeRunResult result;
  std::string error;
  const std::vector<std::string> programArgs(args.begin() + 2, args.end());
  if (!RunExe(ExeRunnerPrefixFolder(), exe, programArgs, ParentFolder(exe), kRunTimeoutMs, result, error)) {
    err += error + "\n";
    return 1;
  }
  out += result.out;
  err += result.err;
  if (result.timedOut) err += "Program timed out: " + exe + "\n";
  return result.exitCode;
}

}  // namespace

int RunProbeCommand(const std::vector<std::string>& args, std::string& out, std::string& err) {
  if (!args.empty() && args[0] == "mingw-build") return MinGWBuild(args, out, err);
  if (!args.empty() && args[0] == "run-exe") return RunExeCommand(args, out, err);
  err += kUsage;
  return kUsageExitCode;
}

}  // namespace velmaris
