#include "app/app_main.h"

#include <iterator>
#include <optional>
#include <string>

#include "app/cli_parser.h"
#include "app/gui_entry.h"
#include "app/project_resolution.h"
#include "definition/boards_library.h"
#include "definition/builtin_presets.h"
#include "definition/definition_services.h"
#include "definition/experts_library.h"
#include "foundation/app_settings.h"
#include "foundation/cli_run_records.h"
#include "foundation/command_line.h"
#include "foundation/internal_log.h"
#include "foundation/project_paths.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/confinement/exe_runner.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/confinement/program_user.h"
#include "platform/confinement/sandbox.h"
#include "platform/stop_signals.h"
#include "providers/provider_detection.h"
#include "readiness/fixture_acceptance_probe.h"
#include "readiness/readiness_services.h"
#include "stubs/acceptance_ledger.h"
#include "stubs/deterministic_patches.h"
#include "stubs/structural_gates.h"

namespace velmaris {
namespace {

/// Removes the temporary files of atomic writes that a killed process left in the folders this start uses
/// (Config with the expert and board libraries, the presets, the run records, the kept MinGW objects and the open
/// project), and the repeat-build folders a killed acceptance probe left in the open project's Build folder.
void RemoveLeftoversOfKilledWrites(const std::string& root) {
  RemoveLeftoverTemporaryFiles(JoinPath(root, "Config"));
  RemoveLeftoverTemporaryFiles(JoinPath(root, "Presets"));
  RemoveLeftoverTemporaryFiles(CliRunsFolder());
  // A linked object folder is refused by the builds, and what lies behind it is not this start's either.
  const std::string objects = JoinPath(root, "Build/MinGWObjects");
  if (GetPathKindNoFollow(objects) == PathKind::Folder) RemoveLeftoverTemporaryFiles(objects);
  if (!IsProjectOpen()) return;
  RemoveLeftoverTemporaryFiles(CurrentProject().ProjectFolder.str());
  RemoveLeftoverRepeatBuilds(ParentFolder(BuildFolder()));  // the repeat builds stand beside Build
}

/// Passes the sandbox setting to the exe runner and to the helper processes of the run; a run that allows unconfined
/// programs says so on the terminal (one line at its start) and in the log, whatever the logging setting.
void ApplySandboxSetting() {
  // A limit set in the settings replaces the platform's default; one left at 0 leaves the variable as it is.
  static_assert(std::size(kSandboxLimitFields) == std::size(kLimitVariables));
  for (size_t i = 0; i < std::size(kLimitVariables); ++i) {
    const int32_t value = CurrentSettings().*kSandboxLimitFields[i];
    if (value > 0) SetEnvironmentValue(kLimitVariables[i], std::to_string(value));
  }
  if (CurrentSettings().ProgramUserId > 0) {
    SetEnvironmentValue(kProgramUserVariable, std::to_string(CurrentSettings().ProgramUserId));
  }
  if (!AreUnconfinedRunsAllowed()) {
    UnsetEnvironmentValue(kUnconfinedRunsVariable);
    return;
  }
  SetEnvironmentValue(kUnconfinedRunsVariable, "1");
  WriteToStandardError("velmaris: " + UnconfinedRunsLogLine() + "\n");
  AppendLogLineAlways(AppLogPath(), UnconfinedRunsLogLine());
}

}  // namespace

int AppMain() {
  // One root for this process and its children (the GUI's stage steps and runs start in other folders).
  if (!AnchorAppRootVariable()) {
    WriteToStandardError("velmaris: the relative application root " + EnvironmentValue(kAppRootVariable) +
                         " cannot be made absolute: the current folder cannot be read. Set VELMARIS_APP_ROOT to "
                         "an absolute folder.\n");
    return kCliPrecondition;
  }
  // Help and the refusal of words nobody knows need no settings: a first start is not made for them (no first-run
  // notice, no provider detection, no settings file, no seeded libraries).
  if (const int code = CliAnswerBeforeStartUp(); code >= 0) return code;
  // Settings, logs, artefacts, libraries, presets and projects all live under the one application root.
  // A command-line run ends on SIGINT and SIGTERM with its last line from the start on; the run, once it has its
  // records, makes the stop its own.
  std::optional<StopSignalWatch> stop;
  if (!Trim(CommandLineText()).empty()) stop.emplace(CliStopAtStartUp);
  // The signals held back since the process started act now: through the watch, else (the GUI) as they would.
  if (!stop || !stop->ok()) ReleaseStopSignals();
  const std::string root = AppRoot();
  MakeFolderTree(JoinPath(root, "Config"));
  MakeFolderTree(JoinPath(root, "Logs"));
  MakeFolderTree(JoinPath(root, "Artifacts"));

  ShowFirstRunNoticeIfDue();

  InstallDefinitionServices();
  InstallProviderDetection();
  LoadAppConfig();
  ApplySandboxSetting();
  EnsureBuiltInExperts();
  EnsureBuiltInBoards();
  InstallStubGates();
  InstallRequirementRows();
  InstallReadinessServices();
  InstallDeterministicPatches();
  RestoreActiveProject();
  RemoveLeftoversOfKilledWrites(root);
  AppendLogLine(AppLogPath(), "Velmaris started.");

  const int parsed = CliParseAndRun(stop ? &*stop : nullptr);
  stop.reset();
  const int code = parsed >= 0 ? parsed : StartGuiMode();
  // The programs of a run share one Wine server per prefix; it ends with the run that started tool chains.
  if (ChildProcessSeconds() > 0) EndExeRunnerServers(ExeRunnerPrefixFolder());
  return code;
}

}  // namespace velmaris
