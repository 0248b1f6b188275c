#pragma once
// A hermetic home for the open-project and run records: a settings sandbox (application root, executable
// folder and settings in one temporary folder), no open project, no command-line run and no installed
// project-load services and no parsed target-scope manifest; all of them are reset again when the sandbox goes
// away.

#include <string>
#include <string_view>

#include "definition/target_scope.h"
#include "foundation/cli_run_records.h"
#include "foundation/project_services.h"
#include "foundation/project_state.h"
#include "support/settings_sandbox.h"

namespace velmaris {

class WorkspaceSandbox : public SettingsSandbox {
 public:
  WorkspaceSandbox() { Reset(); }
  ~WorkspaceSandbox() { Reset(); }

  /// Creates <name>/.Velmaris with the folders a project needs to open and a state file naming `projectName`
  /// and the workspace itself. Returns the workspace path.
  std::string MakeProject(std::string_view name, std::string_view projectName = "Demo") const {
    const std::string workspace = std::string(name) + "/.Velmaris";
    for (const char* sub : {"10_Definition", "20_Structure", "25_CodeContext", "31_StubRegistry", "33_Coverage"}) {
      folder.Write(workspace + "/" + sub + "/.keep", "");
    }
    folder.Write(workspace + "/00_Project_State.cfg",
                 "[Project]\r\nProjectName=" + std::string(projectName) + "\r\nProjectFolder=" +
                     folder.File(workspace) + "\r\n");
    return folder.File(workspace);
  }

 private:
  static void Reset() {
    CurrentProject() = ProjectStateRecord{};
    CurrentCliRun() = CliRunContext{};
    ProjectServices() = ProjectLoadServices{};
    detail::ForgetTargetScopeManifest();
  }
};

}  // namespace velmaris
