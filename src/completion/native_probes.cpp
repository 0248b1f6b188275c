#include "completion/native_probes.h"

#include "completion/completion_workspace.h"
#include "completion/expected_runs_prompt.h"
#include "completion/toolchain_commands.h"
#include "definition/mingw_compiler.h"
#include "definition/preset_store.h"
#include "foundation/project_paths.h"
#include "foundation/project_profile.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/process.h"
#include "stubs/stub_procedure_names.h"
#include "stubs/stub_registry.h"

namespace velmaris {
namespace {

/// "<probe> <subcommand> <values...>", every value quoted for the shell.
std::string ProbeLine(std::string_view subcommand, std::initializer_list<std::string> values) {
  std::string line = ShellQuote(ProbeExecutablePath());
  line += ' ';
  line += subcommand;
  for (const std::string& value : values) {
    line += ' ';
    line += ShellQuote(value);
  }
  return line;
}

/// The MinGW compiler of a probe, from the one MinGW helper: the project's own MinGW preset, else the 32-bit
/// one (the preset that %MINGW32_GCC% belongs to), which uses the 64-bit gcc where this host cannot run 32-bit
/// programs, so that the probe can run what it builds.
std::string ProbeCompiler() {
  return ProjectMinGWCompiler(IsMinGWPresetKey(ActivePresetKey()) ? ActivePresetKey() : "MINGW32").gcc;
}

/// The completion runtime's active target when it is a stub of a C project's registry below the root.
struct ProbeTarget {
  std::string id;
  std::string row;  // empty when there is no such target
  bool coordinator = false;
  std::string procedure;
};

ProbeTarget ActiveTargetBelowRoot() {
  ProbeTarget target;
  if (ActiveSourceFamily() != "C") return target;
  target.id = Trim(ExecutionRuntimeValue("ActiveTargetId"));
  if (target.id.empty() || UpperText(target.id) == "S000001") return target;
  target.row = FindStubRegistryRow(ReadTextFile(StubRegistryPath()), target.id);
  if (target.row.empty()) return target;
  target.coordinator = UpperTrim(StubRegistryField(target.row, kNodeRoleColumn)) == "COORDINATOR";
  target.procedure =
      StubProcedureName(StubRegistryField(target.row, kStubIdColumn), StubRegistryField(target.row, kStubNameColumn));
  return target;
}

/// The compiler of the Linker32 probe: a C project's own preset compiler (its MinGW preset's, else the preset's
/// CompilerExeFallback when it is set), else the 32-bit MinGW compiler.
std::string Linker32ProbeCompiler() {
  if (ActiveSourceFamily() != "C") return ProjectMinGWCompiler("MINGW32").gcc;
  if (IsMinGWPresetKey(ActivePresetKey())) return ProbeCompiler();
  const std::string fallback = Trim(ActivePresetSetting("CompilerExeFallback", ""));
  return fallback.empty() ? ProjectMinGWCompiler("MINGW32").gcc : fallback;
}

/// The probe's last values where the project has expected runs: the runs' file and the numbers of the runs that fix
/// standard output and standard error whole ("0" for a stream no run fixes). A procedure below the root is then
/// judged without being asked to print, and refused when it prints on a fixed stream. Only numbers and a path of
/// the project reach the command line, never a text of the runs.
std::vector<std::string> FixedStreamValues() {
  const std::string path = ExpectedRunsPath();
  if (path.empty() || !FileExists(path)) return {};
  std::string out = "0";
  std::string err = "0";
  for (const FixedStream& stream : FixedStreamsOfExpectedRuns()) {
    (stream.key == "stdout" ? out : err) = std::to_string(stream.run);
  }
  return {path, out, err};
}

std::string WithFixedStreams(std::string line) {
  for (const std::string& value : FixedStreamValues()) {
    line += ' ';
    line += ShellQuote(value);
  }
  return line;
}

}  // namespace

std::string LeafProbeCommand() {
  const ProbeTarget target = ActiveTargetBelowRoot();
  if (target.row.empty() || target.coordinator) return {};
  const std::string source = ProjectPath("40_Source\\" + StubRegistryField(target.row, kOwnerFileColumn));
  if (source.empty()) return {};
  return WithFixedStreams(ProbeLine("leaf-probe", {ProbeCompiler(), source, target.procedure, BuildFolder(), target.id}));
}

std::string CoordinatorProbeCommand() {
  const ProbeTarget target = ActiveTargetBelowRoot();
  if (target.row.empty() || !target.coordinator) return {};
  return WithFixedStreams(
      ProbeLine("coordinator-probe", {ProbeCompiler(), SourceFolder(), target.procedure, BuildFolder(), target.id}));
}

std::string Linker32ProbeCommand() {
  const bool c = ActiveSourceFamily() == "C";
  const std::string gcc = Linker32ProbeCompiler();
  const std::string linker = c ? JoinPath(BuildFolder(), "main32.exe") : JoinPath(SourceFolder(), "00_PBMAIN.EXE");
  return ProbeLine("linker32-probe", {gcc, linker, BuildFolder()});
}

std::string CompilerX32ProbeCommand() {
  const std::string description = UpperText(ReadTextFile(ApprovedDescriptionPath()));
  const bool resultRequired = description.find("RESULT.TXT") != std::string::npos ||
                              description.find("VELMARIS_MINICOMPILER_OK") != std::string::npos;
  return ProbeLine("compilerx32-probe",
                   {JoinPath(BuildFolder(), "main32.exe"), BuildFolder(), resultRequired ? "1" : "0"});
}

std::string MiniCompilerProbeCommand() {
  return ProbeLine("minicompiler-probe", {JoinPath(BuildFolder(), "main64.exe"), BuildFolder()});
}

std::string FixtureAcceptanceTestCommand() {
  // The compiler the build used, so that the repeat build can match the executable byte for byte.
  return ProbeLine("fixture-acceptance", {JoinPath(BuildFolder(), "main32.exe"), ProjectMinGWCompiler("MINGW32").gcc}) +
         " --self-test";
}

bool IsMissingOrHelpOnlyTestCommand(std::string_view command) {
  const std::string upper = UpperTrim(command);
  if (upper.empty()) return true;
  const bool asksHelp = upper.find(" -H") != std::string::npos || upper.find("--HELP") != std::string::npos ||
                        upper.find("/?") != std::string::npos;
  return asksHelp && upper.find("TEST") == std::string::npos;
}

}  // namespace velmaris
