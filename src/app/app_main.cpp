#include "app/app_main.h"

#include "app/cli_parser.h"
#include "app/pending_operations.h"
#include "app/project_resolution.h"
#include "definition/boards_library.h"
#include "definition/experts_library.h"
#include "foundation/app_settings.h"
#include "foundation/internal_log.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/environment.h"
#include "providers/provider_detection.h"
#include "stubs/structural_gates.h"

namespace velmaris {

int AppMain() {
  const std::string exe_folder = ExecutableFolder();
  MakeFolderTree(JoinPath(exe_folder, "Config"));
  MakeFolderTree(JoinPath(exe_folder, "Logs"));
  MakeFolderTree(JoinPath(exe_folder, "Artifacts"));

  InstallProviderDetection();
  LoadAppConfig();
  EnsureBuiltInExperts();
  EnsureBuiltInBoards();
  InstallStubGates();
  RestoreActiveProject();
  AppendLogLine(AppLogPath(), "Velmaris started.");

  const int code = CliParseAndRun();
  if (code >= 0) return code;

  // The desktop dialogs are not part of this build yet: GUI mode refuses instead of pretending to run.
  AppendLogLine(AppLogPath(), PendingOperationMessage("GUI mode"));
  return kCliPrecondition;
}

}  // namespace velmaris
