/*
 * Composes the shell command lines, paths and summary text with which a project is built and
 * tested, from the active preset, the target scope and the source family. BuildCommandForPreset
 * and SelectTestCommand make the two main choices. For the MinGW presets both take the program's
 * path from MinGWProgramPath, so a test that runs the program names the file the build writes.
 * Other presets mostly supply their own command strings, which ExpandTokens fills in. The one
 * piece of state kept here is the readiness flag, which affects the test choice for linker
 * targets.
 */
#include "completion/toolchain_commands.h"

#include <atomic>
#include <utility>
#include <vector>

#include "completion/completion_workspace.h"
#include "completion/native_probes.h"
#include "definition/builtin_presets.h"
#include "definition/mingw_compiler.h"
#include "definition/preset_store.h"
#include "definition/target_scope.h"
#include "foundation/project_paths.h"
#include "foundation/project_profile.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/environment.h"
#include "platform/confinement/exe_runner.h"
#include "platform/files.h"
#include "platform/process.h"
#include "providers/provider_dispatch.h"
#include "stubs/acceptance_ledger.h"
#include "stubs/target_derivation.h"

namespace velmaris {
namespace {

// Shared by the whole process and atomic, so it can be set and read on different threads without a
// lock.
std::atomic<bool> g_readinessRunActive{false};

std::string Workspace() { return CurrentProject().ProjectFolder.str(); }

std::string Preset(std::string_view name) { return ActivePresetSetting(name, ""); }

std::string PresetKey() { return UpperTrim(ActivePresetKey()); }

/// The tokens in their order of replacement with their values, quoted for the shell or as plain paths.
std::string ExpandTokens(std::string_view command, bool quote) {
  if (TrimView(command).empty()) return {};
  // Each value is quoted as a whole, so a command template must write its tokens without quotes of
  // its own.
  auto value = [quote](std::string_view text) { return quote ? ShellQuote(text) : std::string(text); };
  const std::string root = RootSourcePath();
  std::string text(command);
  text = ReplaceAll(text, "%PROJECT_DIR%", value(Workspace()));
  text = ReplaceAll(text, "%VELMARIS_ROOT%", value(AppRoot()));
  text = ReplaceAll(text, "%PROJECT_SOURCE_DIR%", value(SourceFolder()));
  text = ReplaceAll(text, "%PROJECT_BUILD_DIR%", value(BuildFolder()));
  text = ReplaceAll(text, "%PROJECT_MAIN%", value(root));
  // The list arrives with each path already quoted, in both modes; quoting it again would turn
  // several files into one argument.
  text = ReplaceAll(text, "%PROJECT_C_SOURCES%", ProjectCSourceList());
  const std::string compilerToken = Preset("CompilerExeToken");
  const std::string compiler = Preset("CompilerExeFallback");
  if (!compilerToken.empty() && !compiler.empty()) {
    // The root token inside the compiler path is expanded here because the pass for it above ran
    // before this text was inserted. It goes in unquoted, since the finished path is quoted as a
    // whole.
    text = ReplaceAll(text, compilerToken, value(ReplaceAll(compiler, "%VELMARIS_ROOT%", AppRoot())));
  }
  const std::string workToken = Preset("WorkingDirToken");
  if (!workToken.empty()) text = ReplaceAll(text, workToken, value(Workspace()));
  // Bare main file names are swapped for the real root source only if that file exists. The names
  // include a leading space, so "gcc Main.c" changes but "src/Main.c" does not, and the
  // replacement puts that space back.
  if (!root.empty() && FileExists(root)) {
    std::string quotedRoot(1, ' ');
    quotedRoot += value(root);
    for (std::string_view name : {" Main.bas", " main.bas", " Main.c", " main.c"}) {
      text = ReplaceAll(text, name, quotedRoot);
    }
  }
  const std::string workFallback = Preset("WorkingDirFallback");
  if (!workFallback.empty()) text = ReplaceAll(text, "%PRESET_WORKDIR%", value(workFallback));
  // The runner token stands for a command, not a path, so the plain mode leaves it in the text.
  if (quote) text = ReplaceAll(text, kExeRunnerToken, ExeRunnerCommand());
  return text;
}

// The id comes back in upper case, so it can be compared directly with "S000001"; it is empty when
// there is no runtime file path or no active target.
std::string ActiveTargetOfRuntime() {
  const std::string path = ExecutionRuntimePath();
  return path.empty() ? std::string() : UpperTrim(IniRead(path, "Execution", "ActiveTargetId", ""));
}

std::string PowerBasicBuildCommand() {
  const std::string compiler = Trim(Preset("CompilerExeFallback"));
  if (compiler.empty()) {
    // Without a compiler the result is still a command: it prints the reason to standard error and
    // exits with 1, so the build fails with an explanation instead of running nothing.
    return "echo " +
           ShellQuote("The PowerBASIC compiler path is not set: set CompilerExeFallback of the project's preset.") +
           " >&2; exit 1";
  }
  // The include folder is found from the compiler's place: for /pb/bin/pb.exe the two parent steps
  // give /pb, hence /pb/WINAPI_III. The list is quoted below as one argument, otherwise the shell
  // would take its ";" as the end of the command.
  const std::string includes = SourceFolder() + ";" + ParentFolder(ParentFolder(compiler)) + "/WINAPI_III";
  // The compiler is the user's own tool, not generated code: it runs under Wine outside the sandbox.
  return ExeRunnerShellPrefix(ExeRunnerPrefixFolder()) + " " + ShellQuote(compiler) + " /L /Q /I" +
         ShellQuote(includes) + " " + ShellQuote(RootSourcePath());
}

// "ready" means only that the preset setting is not blank; the command behind it is not tried.
std::string CapabilityFlag(std::string_view key) { return TrimView(Preset(key)).empty() ? "missing" : "ready"; }

}  // namespace

bool DescriptionAsksSelfTest() {
  // Expected runs always hold a run of the test argument, whatever the definition calls it.
  if (FileExists(ExpectedRunsPath())) return true;
  // The line break between the two texts keeps a word from forming across the end of one file and
  // the start of the next.
  const std::string text = UpperText(ReadTextFile(ApprovedDescriptionPath()) + "\r\n" +
                                     ReadTextFile(CommandsListPath()));
  return text.find("SELF-TEST") != std::string::npos || text.find("SELFTEST") != std::string::npos;
}

// Empty for presets other than the two MinGW ones, so callers check the preset first.
std::string MinGWProgramPath() {
  const std::string key = PresetKey();
  if (key != "MINGW32" && key != "MINGW64") return {};
  return JoinPath(BuildFolder(), key == "MINGW32" ? "main32.exe" : "main64.exe");
}

std::string ProbeExecutablePath() { return JoinPath(ExecutableFolder(), "velmaris-probe"); }

std::string MinGWBuildCommand(std::string_view gcc, std::string_view sourceFolder, std::string_view outputPath,
                              bool noInsertTimestamp) {
  std::string command = ShellQuote(ProbeExecutablePath()) + " mingw-build " + ShellQuote(gcc) + " " +
                        ShellQuote(sourceFolder) + " " + ShellQuote(outputPath);
  if (noInsertTimestamp) command += " --no-insert-timestamp";
  return command;
}

// The argument is quoted as one word: "--a b" reaches the program as a single argument, not two.
std::string ExeRunCommand(std::string_view exePath, std::string_view argument) {
  return ShellQuote(ProbeExecutablePath()) + " run-exe " + ShellQuote(exePath) + " " + ShellQuote(argument);
}

std::string ExpandToolchainTokens(std::string_view command) { return ExpandTokens(command, true); }

std::string ExpandToolchainPathTokens(std::string_view text) { return ExpandTokens(text, false); }

std::string ResolveWorkingDirectory() {
  if (IsTargetScopedProject()) return Workspace();
  // ExpandTokens replaces the WorkingDirToken text by the project folder, so a preset whose token
  // is, say, %WORK% resolves to that folder here. The fallback is used only when this comes out
  // blank.
  std::string folder = ExpandTokens(Preset("WorkingDirToken"), false);
  if (TrimView(folder).empty()) folder = ExpandTokens(Preset("WorkingDirFallback"), false);
  const std::string key = PresetKey();
  const bool powerBasic = key == "POWERBASIC" || key == "POWERBASIC_INLINE_ASM" || ActiveSourceFamily() == "PB";
  // For PowerBASIC an existing source folder overrides whatever the preset settings gave.
  if (powerBasic && FolderExists(SourceFolder())) folder = SourceFolder();
  return TrimView(folder).empty() ? Workspace() : folder;
}

std::string BuildCommandForPreset() {
  if (IsTargetScopedProject() && !IsOfflineTargetFixture()) return TargetCommandLine("RequiredBuildCommand");
  const std::string key = PresetKey();
  if (key == "MINGW32" || key == "MINGW64") {
    return MinGWBuildCommand(ProjectMinGWCompiler(key).gcc, SourceFolder(), MinGWProgramPath(),
                             IsTargetScopedProject());
  }
  if (key == "POWERBASIC" || key == "POWERBASIC_INLINE_ASM") return PowerBasicBuildCommand();
  // The rebuild command is preferred and the compile command is used when it is blank. If both are
  // blank the result is empty.
  const std::string rebuild = Preset("RebuildCommand");
  return ExpandToolchainTokens(TrimView(rebuild).empty() ? Preset("CompileCommand") : rebuild);
}

// The first matching case wins: fixture, target scope, linker target, MinGW preset, then the
// preset's own test command. An empty result means that no suitable test is known, so callers must
// handle it.
std::string SelectTestCommand() {
  // Asked before the target scope, because a fixture that is also target-scoped would otherwise
  // get the RequiredTestCommand.
  if (IsOfflineTargetFixture()) return FixtureAcceptanceTestCommand();
  if (IsTargetScopedProject()) return TargetCommandLine("RequiredTestCommand");
  const std::string target = ActiveTargetOfRuntime();
  // True for every active stub except S000001, including stubs that have children; no active
  // target counts as the root.
  const bool leafTarget = !target.empty() && target != "S000001";
  const bool cFamily = ActiveSourceFamily() == "C";
  if (IsLinker32Target()) {
    if (cFamily && leafTarget) return LeafProbeCommand();
    if (ReadinessRunActive()) return Linker32ProbeCommand();
    if (UpperText(ReadTextFile(CompletionStatusPath())).find("ACTIVE TARGET: S000001") != std::string::npos) {
      return Linker32ProbeCommand();
    }
    if (!leafTarget) return Linker32ProbeCommand();
    // Reached only by a stub below the root in a project outside the C family, with no readiness
    // run active and no status text naming S000001 as the active target.
    return {};
  }
  const std::string key = PresetKey();
  if (key == "MINGW32" || key == "MINGW64") {
    const std::string exe = MinGWProgramPath();
    const std::string selfTest = ExeRunCommand(exe, "--self-test");
    const bool productive = IsMiniBasicTarget() || IsFormsLibraryTarget();
    if (RequiresSemanticRuntimeTest()) {
      // A stub below the root is proved on its own: a leaf by itself, a coordinator with the rest of the
      // program, since the root that would run it through the program's self-test comes after it.
      if (cFamily && leafTarget) {
        if (std::string probe = LeafProbeCommand(); !probe.empty()) return probe;
        if (std::string probe = CoordinatorProbeCommand(); !probe.empty()) return probe;
      }
      if (DescriptionAsksSelfTest()) return selfTest;
      if (key == "MINGW32") {
        if (productive) return selfTest;
        if (IsCompilerX32Target()) return CompilerX32ProbeCommand();
      } else if (IsMiniCompilerTarget()) {
        return MiniCompilerProbeCommand();
      }
      // When the project's texts ask for real behaviour but no fitting probe exists, the result
      // stays empty. Falling through to "--help" would accept a program that merely starts.
      return {};
    }
    if (key == "MINGW32") {
      if (productive) return selfTest;
      if (IsCompilerX32Target()) return CompilerX32ProbeCommand();
    } else if (IsMiniCompilerTarget()) {
      return MiniCompilerProbeCommand();
    }
    return ExeRunCommand(exe, "--help");
  }
  return ExpandToolchainTokens(Preset("TestCommand"));
}

std::string ToolchainCapabilitySummary() {
  const std::string key = ActivePresetKey();
  const std::string display = Preset("DisplayName").empty() ? GetPresetDisplayName(key) : Preset("DisplayName");
  const std::string family = ActiveSourceFamily();
  std::string text = "- Primary language: " + ActivePrimaryLanguage() + "\r\n- Preset: " + display + " [" + key +
                     "]\r\n- Root family: " + family + "\r\n- Main source: " + RootSourcePath() + "\r\n- Build: " +
                     CapabilityFlag("CompileCommand") + "\r\n- Rebuild: " + CapabilityFlag("RebuildCommand") +
                     "\r\n- Clean: " + CapabilityFlag("CleanCommand") + "\r\n- Test: " + CapabilityFlag("TestCommand") +
                     "\r\n- Output detection: " + CapabilityFlag("OutputPattern") + "\r\n- Working dir: " +
                     ResolveWorkingDirectory();
  if (family == "C") {
    text += "\r\n- C runtime contract: generated stubs may read command-line input from extern int g_vl_argc and "
            "extern char **g_vl_argv declared in project_stubs.h.";
    if (IsLinker32Target()) {
      text += "\r\n- PE32 linker acceptance: parse a real COFF object argument, honor -o output path, write a valid "
              "MZ/PE output image, and fail closed on invalid input. Simulated status text is not sufficient.";
    }
  } else if (family == "PB" && IsLinker32Target()) {
    text += "\r\n- PE32 linker acceptance: parse COMMAND$ for a real COFF object argument and -o output path, write "
            "a valid MZ/PE output image, and fail closed on invalid input. Simulated status text is not sufficient.";
  }
  return text;
}

std::string ProjectCSourceList() {
  const std::string folder = SourceFolder();
  if (folder.empty() || !FolderExists(folder)) return {};
  std::string list;
  for (const FolderEntry& entry : ListFolder(folder)) {
    if (entry.kind != PathKind::File || !MatchesPattern(entry.name, "*.c")) continue;
    if (!list.empty()) list += ' ';
    list += ShellQuote(JoinPath(folder, entry.name));
  }
  const std::string root = RootSourcePath();
  // The root source stands in only when the folder has no .c file; it is not added to a list that
  // already has entries.
  if (list.empty() && !root.empty() && FileExists(root)) list = ShellQuote(root);
  return list;
}

bool RequiresSemanticRuntimeTest() {
  const std::string text =
      UpperText(ReadTextFile(ApprovedDescriptionPath()) + "\r\n" + ReadTextFile(FeatureListPath()) + "\r\n" +
                ReadTextFile(ProcessFlowPath()) + "\r\n" + ReadTextFile(SubsystemsListPath()) + "\r\n" +
                ReadTextFile(CommandsListPath()));
  // One of these words anywhere in the five texts is enough, so a feature described as
  // "deterministic output" already demands a semantic test.
  for (std::string_view word : {"SELF-TEST", "SELFTEST", "PASSES BOTH TESTS", "END-TO-END", "DETERMINISTIC"}) {
    if (text.find(word) != std::string::npos) return true;
  }
  const std::string ledger = AcceptanceLedgerPath();
  // Without one of those words, a ledger that contains "REQ-" in any letter case has the same
  // effect; a missing ledger counts as no demand.
  return !ledger.empty() && FileExists(ledger) && UpperText(ReadTextFile(ledger)).find("REQ-") != std::string::npos;
}

bool ReadinessRunActive() { return g_readinessRunActive.load(); }
// The flag stays as set until the next call, so whoever turns it on must turn it off on every way
// out of the run, or later linker tests keep choosing the whole-program probe.
void SetReadinessRunActive(bool active) { g_readinessRunActive.store(active); }

}  // namespace velmaris
