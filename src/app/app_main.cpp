#include "app/app_main.h"

#include "app/cli_parser.h"
#include "app/pending_operations.h"
#include "app/project_resolution.h"
#include "definition/boards_library.h"
#include "definition/definition_services.h"
#include "definition/experts_library.h"
#include "foundation/app_settings.h"
#include "foundation/cli_run_records.h"
#include "foundation/internal_log.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/environment.h"
#include "providers/provider_detection.h"
#include "stubs/structural_gates.h"

namespace velmaris {
namespace {

/// Removes the temporary files of atomic writes that a killed process left in the folders this start uses.
void RemoveLeftoversOfKilledWrites(const std::string& exe_folder) {
  RemoveLeftoverTemporaryFiles(JoinPath(exe_folder, "Config"));
  RemoveLeftoverTemporaryFiles(CliRunsFolder());
  if (IsProjectOpen()) RemoveLeftoverTemporaryFiles(CurrentProject().ProjectFolder.str());
}

}  // namespace

int AppMain() {
  const std::string exe_folder = ExecutableFolder();
  MakeFolderTree(JoinPath(exe_folder, "Config"));
  MakeFolderTree(JoinPath(exe_folder, "Logs"));
  MakeFolderTree(JoinPath(exe_folder, "Artifacts"));

  InstallDefinitionServices();
  InstallProviderDetection();
  LoadAppConfig();
  EnsureBuiltInExperts();
  EnsureBuiltInBoards();
  InstallStubGates();
  RestoreActiveProject();
  RemoveLeftoversOfKilledWrites(exe_folder);
  AppendLogLine(AppLogPath(), "Velmaris started.");

  const int code = CliParseAndRun();
  if (code >= 0) return code;

  // The desktop dialogs are not part of this build yet: GUI mode refuses instead of pretending to run.
  AppendLogLine(AppLogPath(), PendingOperationMessage("GUI mode"));
  return kCliPrecondition;
}

}  // namespace velmaris
