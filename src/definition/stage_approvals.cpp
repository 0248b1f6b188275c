#include "definition/stage_approvals.h"

#include <functional>

#include "definition/code_context.h"
#include "definition/pe32_template.h"
#include "definition/preset_store.h"
#include "definition/structure_brief.h"
#include "definition/structure_checks.h"
#include "foundation/checkpoints.h"
#include "foundation/project_paths.h"
#include "foundation/project_profile.h"
#include "foundation/project_services.h"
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

/// The evidence bound to the approved brief goes with it (see ProjectLoadServices::briefReplaced).
void LetGoOfEarlierBrief() {
  if (const auto& briefReplaced = ProjectServices().briefReplaced) briefReplaced();
}

/// Withdraws the approvals built on the approved description.
void WithdrawLaterApprovals(ProjectStateRecord& project) {
  project.StructureApproved = 0;
  project.CodeContextReady = 0;
  project.StubStructureApproved = 0;
  project.StubForceApproved = 0;
}

/// Why the structure cannot be approved for the approved brief as it stands, with the way on; empty when it can.
std::string StructureStandingRefusal() {
  const StructureStanding standing = JudgeStructureStanding();
  switch (standing.need) {
    case StructureStanding::Need::kNone: return {};
    case StructureStanding::Need::kLists:
      return standing.reason + " Write them for it with the Structure window's Run AI or `velmaris --run "
             "structure:generate --project-folder \"" + VisibleProjectFolder(CurrentProject().ProjectFolder.str()) +
             "\"`.";
    case StructureStanding::Need::kRuns:
    case StructureStanding::Need::kRunsUnusable:
      return "The structure is not approved without its expected runs. " + standing.reason + " " + standing.wayOn;
  }
  return {};
}

}  // namespace

bool ReplaceRawDescription(std::string_view text, std::string& message) {
  if (!WriteTextFileAtomic(UserDescriptionPath(), std::string(text) + "\r\n")) {
    message = "Could not write the raw description.";
    return false;
  }
  // The structure and runs of the old brief stay on disk, recorded as written for it, so no run takes them for
  // the new one.
  PinStructureToCurrentBrief();
  DeleteFileIfAny(RefinedDescriptionPath());
  if (!Trim(ReadTextFile(ApprovedDescriptionPath())).empty()) LetGoOfEarlierBrief();
  DeleteFileIfAny(ApprovedDescriptionPath());
  return UpdateStateOrSay(
      [](ProjectStateRecord& project) {
        project.DescriptionApproved = 0;
        WithdrawLaterApprovals(project);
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
  PinStructureToCurrentBrief();
  const std::string before = ApprovedBriefDigest();
  const bool hadBrief = !Trim(ReadTextFile(ApprovedDescriptionPath())).empty();
  if (!WriteTextFile(ApprovedDescriptionPath(), refined + "\r\n")) {
    message = "Could not write the approved description.";
    return false;
  }
  // A new brief withdraws what was approved on the old one, as a new raw description does.
  const bool newBrief = hadBrief && ApprovedBriefDigest() != before;
  if (!UpdateStateOrSay(
          [newBrief](ProjectStateRecord& project) {
            project.DescriptionApproved = 1;
            if (newBrief) WithdrawLaterApprovals(project);
          },
          message)) {
    return false;
  }
  if (newBrief) LetGoOfEarlierBrief();
  SaveCheckpoint("DefinitionApproved", "Definition", "Milestone", 0, note, message);
  message = "Approved description saved.";
  return true;
}

bool CheckStructureStanding(std::string& message) {
  const std::string refusal = StructureStandingRefusal();
  if (refusal.empty()) return true;
  message = refusal;
  return false;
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
  if (!CheckStructureStanding(message)) return false;
  if (!UpdateStateOrSay([](ProjectStateRecord& project) { project.StructureApproved = 1; }, message)) return false;
  NoteStructureApproved();
  EnsureProjectCodeContext();
  SaveCheckpoint("StructureApproved", "Structure", "Milestone", 0, note, message);
  message = "Structure approved and code-context templates refreshed.";
  return true;
}

bool MarkCodeContextReady(std::string& message) {
  // No coding starts on a structure whose lists or runs are stale, not whole or unreadable.
  if (const std::string refusal = StructureStandingRefusal(); !refusal.empty()) {
    message = "The code context is not marked ready. " + refusal;
    return false;
  }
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
