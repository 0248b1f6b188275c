#include "definition/stage_approvals.h"

#include <functional>

#include "definition/code_context.h"
#include "definition/pe32_template.h"
#include "definition/preset_store.h"
#include "definition/structure_checks.h"
#include "foundation/checkpoints.h"
#include "foundation/project_paths.h"
#include "foundation/project_profile.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"

namespace velmaris {
namespace {

/// Makes the action's change of the project state on what is on disk now (see UpdateProjectState); says so in
/// `message` when it cannot be saved.
bool UpdateStateOrSay(const std::function<void(ProjectStateRecord&)>& change, std::string& message) {
  if (UpdateProjectState(change)) return true;
  message = "Could not save the project state.";
  return false;
}

}  // namespace

bool ReplaceRawDescription(std::string_view text, std::string& message) {
  if (!WriteTextFileAtomic(UserDescriptionPath(), std::string(text) + "\r\n")) {
    message = "Could not write the raw description.";
    return false;
  }
  DeleteFileIfAny(RefinedDescriptionPath());
  DeleteFileIfAny(ApprovedDescriptionPath());
  return UpdateStateOrSay(
      [](ProjectStateRecord& project) {
        project.DescriptionApproved = 0;
        project.StructureApproved = 0;
        project.CodeContextReady = 0;
        project.StubStructureApproved = 0;
        project.StubForceApproved = 0;
      },
      message);
}

bool ApproveDefinition(std::string& message, std::string_view note) {
  const std::string refinedPath = RefinedDescriptionPath();
  const std::string refined = ReadTextFile(refinedPath);
  if (!FileExists(refinedPath)) {
    message = "Run definition refinement first.";
    return false;
  }
  if (refined.find_first_not_of(" \t\r\n") == std::string::npos) {
    message = "Run definition refinement first. The refined description is still empty.";
    return false;
  }
  if (!WriteTextFile(ApprovedDescriptionPath(), refined + "\r\n")) {
    message = "Could not write the approved description.";
    return false;
  }
  if (!UpdateStateOrSay([](ProjectStateRecord& project) { project.DescriptionApproved = 1; }, message)) return false;
  SaveCheckpoint("DefinitionApproved", "Definition", "Milestone", 0, note, message);
  message = "Approved description saved.";
  return true;
}

bool StructureFilesExist() {
  for (const std::string& path :
       {FeatureListPath(), ProcessFlowPath(), SubsystemsListPath(), CommandsListPath(), LanguagesListPath()}) {
    if (!FileExists(path)) return false;
  }
  return true;
}

bool ApproveStructure(std::string& message, std::string_view note) {
  if (!StructureFilesExist()) {
    message = "Complete the structure files first.";
    return false;
  }
  if (!CheckStructureFiles(message)) return false;
  if (!CheckTemplateStructure(message)) return false;
  if (!UpdateStateOrSay([](ProjectStateRecord& project) { project.StructureApproved = 1; }, message)) return false;
  EnsureProjectCodeContext();
  SaveCheckpoint("StructureApproved", "Structure", "Milestone", 0, note, message);
  message = "Structure approved and code-context templates refreshed.";
  return true;
}

bool MarkCodeContextReady(std::string& message) {
  if (!UpdateStateOrSay([](ProjectStateRecord& project) { project.CodeContextReady = 1; }, message)) return false;
  std::string checkpointMessage;  // the checkpoint's outcome does not change the approval's
  SaveCheckpoint("CodeContextReady", "CodeContext", "Milestone", 0, "Code context marked ready.", checkpointMessage);
  message = "Code context marked ready.";
  return true;
}

std::string PrimaryLanguageOrDefault() {
  const std::string language = Trim(ProjectPrimaryLanguage());
  return language.empty() ? "PowerBASIC" : language;
}

std::string LocalLanguageNotesPath() { return PresetLocalNotesPath(PrimaryLanguageOrDefault(), 1); }

std::string ReferenceSamplesPath() {
  const std::string language = PrimaryLanguageOrDefault();
  const std::string path = JoinPath(PresetSnapshotFolder(language, 1), "70_Samples.md");
  if (FileExists(path)) return path;
  return JoinPath(PresetFolder(ResolvePresetKey(language)), "70_Samples.md");
}

}  // namespace velmaris
