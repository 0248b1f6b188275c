/*
 * Settles which project is open before a run goes ahead. An explicit folder wins over a project
 * that is already open, which is used only when no folder was given. The functions work on the
 * shared project record and settings, and the two resolvers return false with the reason in
 * `message`.
 */
#include "app/project_resolution.h"

#include "foundation/app_settings.h"
#include "foundation/new_project.h"
#include "foundation/project_state.h"
#include "foundation/text_helpers.h"

namespace velmaris {
namespace {

/// Opens the named folder unless it is already the open project (compared trimmed and upper-cased).
bool OpenNamedFolder(const std::string& project_folder, std::string& message) {
  // Skipping the load keeps the open record as it stands in memory.
  if (IsProjectOpen() && UpperTrim(CurrentProject().ProjectFolder) == UpperTrim(project_folder)) return true;
  if (!LoadProjectState(project_folder)) {
    message = "Could not load project folder: " + project_folder;
    return false;
  }
  // The path comes from the loaded record, not from the argument; RestoreActiveProject later reads
  // it from this setting.
  CurrentSettings().ActiveProjectFolder = CurrentProject().ProjectFolder;
  return true;
}

/// The open project may run only in a folder whose path the build and Wine can take.
bool UsableOpenProject(std::string& message) {
  return CheckProjectFolderCharacters(CurrentProject().ProjectFolder.str(), message);
}

}  // namespace

bool ResolveRunProject(const std::string& stage, const std::string& action, const std::string& /*test_project*/,
                       const std::string& project_folder, std::string& message) {
  // Creation makes its own project, so it needs neither an open one nor a folder.
  if (UpperTrim(stage) == "PROJECT" && UpperTrim(action) == "CREATE") return true;
  if (!Trim(project_folder).empty()) return OpenNamedFolder(project_folder, message) && UsableOpenProject(message);
  if (IsProjectOpen()) return UsableOpenProject(message);
  message = "--project-folder is required for this action.";
  return false;
}

bool ResolveUntilProject(const std::string& test_project, const std::string& project_folder,
                         std::string& message) {
  if (!Trim(project_folder).empty()) return OpenNamedFolder(project_folder, message) && UsableOpenProject(message);
  if (IsProjectOpen()) return UsableOpenProject(message);
  if (Trim(test_project).empty()) {
    message = "Use --project-folder or --test-project with --until.";
    return false;
  }
  // Reached only without a folder and without an open project. The empty language, preset and
  // template leave the choice to CreateNewProject.
  return CreateNewProject(test_project, message, nullptr, "", "", "");
}

bool RestoreActiveProject() {
  const std::string folder = Trim(CurrentSettings().ActiveProjectFolder);
  if (!folder.empty() && LoadProjectState(folder)) return true;
  // Reached when no folder is set or its state does not load. The approvals below are dropped with
  // the name and folder, and the split threshold returns to the default of the settings.
  ProjectStateRecord& project = CurrentProject();
  project.ProjectName = "";
  project.ProjectFolder = "";
  project.DescriptionApproved = 0;
  project.StructureApproved = 0;
  project.CodeContextReady = 0;
  project.StubStructureApproved = 0;
  project.SplitThresholdOverride = CurrentSettings().DefaultSplitThreshold;
  return true;
}

}  // namespace velmaris
