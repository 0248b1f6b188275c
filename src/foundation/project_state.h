#pragma once
// The open project: its identity, folders and approval flags, loaded from and saved to 00_Project_State.cfg of
// the project's workspace (the hidden .Velmaris folder inside the visible project folder, or the folder itself
// in the older layout).

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "foundation/fixed_text.h"

namespace velmaris {

struct ProjectStateRecord {
  FixedText<128> ProjectName;
  PathText ProjectFolder;  // the workspace path; blank when no project is open
  PathText TargetSpecPath;
  FixedText<128> TargetSpecId;
  int32_t DescriptionApproved = 0;
  int32_t StructureApproved = 0;
  int32_t CodeContextReady = 0;
  int32_t StubStructureApproved = 0;
  int32_t StubForceApproved = 0;
  int32_t SplitThresholdOverride = 0;
};

/// The process-wide open-project record.
ProjectStateRecord& CurrentProject();

/// True while ProjectFolder is not blank.
bool IsProjectOpen();

std::string ProjectStateFile(std::string_view folder);
/// The workspace of a visible folder, of a workspace, or of a relative path.
std::string ProjectWorkspace(std::string_view folder);
std::string VisibleProjectFolder(std::string_view folder);
/// True when the folder exists (a folder whose name starts with "." is hidden already); false otherwise.
bool HideFolder(std::string_view folder);

/// Writes the state file of the open project atomically, then the settings. False when no project is open or
/// the state file could not be written.
bool SaveProjectState();
/// Makes the project of `folder` the open project; false (record unchanged) when its state file is missing.
bool LoadProjectState(std::string_view folder);
/// Reads the open project's state file again (another process may have changed it since); false when no project
/// is open or its state file is gone (the record is then unchanged).
bool ReloadOpenProject();
/// True when the open project's state file no longer holds what this process last read from it or wrote to it
/// (another process changed it meanwhile).
bool ProjectStateChangedOnDisk();
/// An action's change of the open project's state, made on what is on disk now rather than on the copy loaded
/// earlier: reads the state file again, applies `change` to that record, writes it atomically and makes it the open
/// project's record. Fields `change` leaves alone keep what another run wrote (a flag it withdrew stays withdrawn).
/// The caller holds the project's run lock. False when no project is open or the file could not be written; the
/// record then holds what is on disk, without the change.
bool UpdateProjectState(const std::function<void(ProjectStateRecord&)>& change);
/// Withdraws the stub approvals that the structural gates no longer support. Always true.
bool ClearStaleApprovals(bool save, std::string& message);
int32_t EffectiveSplitThreshold();
bool ValidateProjectFolder(std::string_view folder, std::string& message);
bool OpenProjectFolder(std::string_view folder, std::string& message);

}  // namespace velmaris
