/*
 * Keeps one process-wide record of the open project in step with its state file on disk. Any
 * folder is first turned into a workspace path; loading fills the record from the file there, sets
 * ProjectFolder and then tests the stub approvals against the installed gates. Saving writes the
 * whole record and afterwards the settings. The text last read or written is remembered, so a
 * change by another process shows as a difference. Code that alters flags while other runs may
 * write goes through UpdateProjectState, which starts from the disk copy.
 */
#include "foundation/project_state.h"

#include <array>

#include "foundation/app_settings.h"
#include "foundation/config_text.h"
#include "foundation/internal_log.h"
#include "foundation/number_text.h"
#include "foundation/project_paths.h"
#include "foundation/project_run_lock.h"
#include "foundation/project_services.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/files.h"
#include "platform/environment.h"

namespace velmaris {
namespace {

constexpr std::string_view kStateFileName = "00_Project_State.cfg";
constexpr std::string_view kWorkspaceName = ".Velmaris";
// ValidateProjectFolder tries these in order and names the first one missing.
constexpr std::array<std::string_view, 5> kRequiredFolders = {"10_Definition", "20_Structure", "25_CodeContext",
                                                              "31_StubRegistry", "33_Coverage"};

/// The path without trailing separators ("/" itself stays).
std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  return path;
}

// Separators are stripped last, so "Demo/.Velmaris/" ends in the folder name that ProjectWorkspace
// and VisibleProjectFolder compare.
std::string AbsoluteFolder(std::string_view folder) { return WithoutTrailingSeparators(ResolveAppPath(folder)); }

bool IsFolder(std::string_view path) { return GetPathKind(path) == PathKind::Folder; }

/// The state file's text as this process last read or wrote it, to tell a change made by another process.
std::string& StateTextSeen() {
  static std::string text;
  return text;
}

/// The fields of a state file into `p` (ProjectFolder aside); missing flags read 0, a missing split threshold the
/// settings' default.
void ReadStateFields(const IniSnapshot& state, ProjectStateRecord& p) {
  // Reads go through the snapshot the caller took, so the fields all come from one reading of the
  // file.
  auto value = [&](std::string_view key, std::string_view def) { return state.Read("Project", key, def); };
  auto flag = [&](std::string_view key) { return RoundedNumber(value(key, "0")); };
  p.ProjectName = value("ProjectName", "");
  p.TargetSpecPath = value("TargetSpecPath", "");
  p.TargetSpecId = value("TargetSpecId", "");
  p.DescriptionApproved = flag("DescriptionApproved");
  p.StructureApproved = flag("StructureApproved");
  p.CodeContextReady = flag("CodeContextReady");
  p.StubStructureApproved = flag("StubStructureApproved");
  p.StubForceApproved = flag("StubForceApproved");
  p.SplitThresholdOverride =
      RoundedNumber(value("SplitThresholdOverride", std::to_string(CurrentSettings().DefaultSplitThreshold)));
}

/// True when a process other than this one holds the project's run lock.
bool HeldByAnotherProcess(std::string_view workspace) {
  // The process id is compared as text, since the holder record keeps it that way. A running
  // holder with a blank id counts as another process, which keeps loading on the read-only side.
  const ProjectRunHolder holder = ProjectRunHolderOf(workspace);
  return holder.running && holder.process_id != std::to_string(ProcessId());
}

// Writes the withdrawal twice: to the application log with the project path, and to the project's
// own workflow.log. ProjectFolder must already be set, because the first line quotes it.
void LogWithdrawal(std::string_view gateWords, std::string_view projectLine, const std::string& reason) {
  const ProjectStateRecord& p = CurrentProject();
  AppendLogLine(AppLogPath(), "Workflow gate | " + std::string(gateWords) + " | project=" + p.ProjectFolder.str() +
                                  " | reason=" + reason);
  AppendLogLine(JoinPath(ProjectLogsFolder(), "workflow.log"), std::string(projectLine) + reason);
}

}  // namespace

ProjectStateRecord& CurrentProject() {
  static ProjectStateRecord record;
  return record;
}

bool IsProjectOpen() { return !TrimView(CurrentProject().ProjectFolder.str()).empty(); }

std::string ProjectStateFile(std::string_view folder) { return JoinPath(ProjectWorkspace(folder), kStateFileName); }

// Gives the same answer when handed its own result, so callers may pass either form: "/work/Demo"
// becomes "/work/Demo/.Velmaris" when that folder exists, and "/work/Demo/.Velmaris" comes back as
// it is. Without such a subfolder the folder itself is the workspace.
std::string ProjectWorkspace(std::string_view folder) {
  const std::string absolute = AbsoluteFolder(folder);
  if (absolute.empty()) return {};
  // Both sides are upper case, so the workspace name is recognised in any spelling of its letters.
  if (UpperText(FileNameOf(absolute)) == ".VELMARIS") return absolute;
  const std::string sub = JoinPath(absolute, kWorkspaceName);
  if (IsFolder(sub) || FileExists(JoinPath(sub, kStateFileName))) return sub;
  return absolute;
}

std::string VisibleProjectFolder(std::string_view folder) {
  const std::string absolute = AbsoluteFolder(folder);
  if (UpperText(FileNameOf(absolute)) == ".VELMARIS") return ParentFolder(absolute);
  return absolute;
}

bool HideFolder(std::string_view folder) { return IsFolder(AbsoluteFolder(folder)); }

// Writes every field, so values in the record overwrite whatever another process put in the file.
// UpdateProjectState refreshes the record first for that reason.
bool SaveProjectState() {
  const ProjectStateRecord& p = CurrentProject();
  if (!IsProjectOpen()) return false;
  std::string text;
  AddTextLine(text, "[Project]");
  AddConfigLine(text, "ProjectName", p.ProjectName.str());
  AddConfigLine(text, "ProjectFolder", p.ProjectFolder.str());
  AddConfigLine(text, "PublicProjectFolder", VisibleProjectFolder(p.ProjectFolder.str()));
  AddConfigLine(text, "TargetSpecPath", p.TargetSpecPath.str());
  AddConfigLine(text, "TargetSpecId", p.TargetSpecId.str());
  AddConfigLine(text, "DescriptionApproved", std::to_string(p.DescriptionApproved));
  AddConfigLine(text, "StructureApproved", std::to_string(p.StructureApproved));
  AddConfigLine(text, "CodeContextReady", std::to_string(p.CodeContextReady));
  AddConfigLine(text, "StubStructureApproved", std::to_string(p.StubStructureApproved));
  AddConfigLine(text, "StubForceApproved", std::to_string(p.StubForceApproved));
  AddConfigLine(text, "SplitThresholdOverride", std::to_string(p.SplitThresholdOverride));
  const bool written = WriteTextFileAtomic(ProjectStateFile(p.ProjectFolder.str()), text);
  // The text is read back instead of kept from memory, so that ProjectStateChangedOnDisk compares
  // two results of the same reader.
  if (written) StateTextSeen() = ReadTextFile(ProjectStateFile(p.ProjectFolder.str()));

  // The settings are updated and saved even when the state file could not be written; the return
  // value speaks for the state file alone.
  CurrentSettings().ActiveProjectFolder = p.ProjectFolder.str();
  PutRecentProjectFirst(VisibleProjectFolder(p.ProjectFolder.str()));
  SaveAppConfig();
  return written;
}

// The checks that can fail come before the first assignment, so a false result leaves the open
// project as it was.
bool LoadProjectState(std::string_view folder) {
  const std::string workspace = ProjectWorkspace(folder);
  if (workspace.empty()) return false;
  const std::string file = JoinPath(workspace, kStateFileName);
  if (!FileExists(file)) return false;

  // This text is taken before the fields are parsed. If another process writes between the two
  // reads, the remembered text is the older one and ProjectStateChangedOnDisk reports a change
  // instead of missing it.
  StateTextSeen() = ReadTextFile(file);
  const IniSnapshot state(file);
  const std::string stored = state.Read("Project", "ProjectFolder", "");
  ProjectStateRecord& p = CurrentProject();
  ReadStateFields(state, p);
  // The folder found now wins over the stored one. It must be set before ClearStaleApprovals,
  // which does nothing while no project is open.
  p.ProjectFolder = workspace;
  // Only a stored folder that was really read can show a move: a rewrite after a failed read would store defaults.
  const bool moved = state.HasKey("Project", "ProjectFolder") && UpperTrim(stored) != UpperTrim(workspace);

  // A project another process's run holds is that run's to write: loading it (a window that watches the run) only
  // reads it. This process's own hold (a window's action reading the project again) is no other run.
  const bool held_elsewhere = HeldByAnotherProcess(workspace);
  std::string message;
  // When another process holds the run, a stale approval is dropped from the record in memory but
  // the state file is not rewritten.
  ClearStaleApprovals(!held_elsewhere, message);
  if (ProjectServices().importLegacyBoard && !held_elsewhere) ProjectServices().importLegacyBoard();

  // A project moved from "/a/Demo" to "/b/Demo" gets its new path stored here. A difference in
  // letter case alone is no move, as both sides were upper-cased.
  if (moved && !held_elsewhere) {
    SaveProjectState();
    AppendLogLine(AppLogPath(), "Project folder corrected on load | " + workspace);
  }
  return true;
}

bool ReloadOpenProject() {
  if (!IsProjectOpen()) return false;
  return LoadProjectState(CurrentProject().ProjectFolder.str());
}

bool ProjectStateChangedOnDisk() {
  if (!IsProjectOpen()) return false;
  return ReadTextFile(ProjectStateFile(CurrentProject().ProjectFolder.str())) != StateTextSeen();
}

// Example: this process loaded StubForceApproved=1 and another run has since written 0. A change
// that sets CodeContextReady starts from the disk copy, so the file ends with CodeContextReady=1
// and StubForceApproved still 0.
bool UpdateProjectState(const std::function<void(ProjectStateRecord&)>& change) {
  if (!IsProjectOpen()) return false;
  ProjectStateRecord& p = CurrentProject();
  const std::string file = ProjectStateFile(p.ProjectFolder.str());
  ProjectStateRecord on_disk = p;  // a project whose state was never written starts from the open record
  if (FileExists(file)) {
    StateTextSeen() = ReadTextFile(file);
    // ProjectFolder is not among the fields read, so it keeps the value copied from the open
    // record.
    ReadStateFields(IniSnapshot(file), on_disk);
  }
  p = on_disk;
  change(p);
  if (SaveProjectState()) return true;
  p = on_disk;  // nothing is changed unless the change is on disk
  return false;
}

// The two approvals are tested independently, and either can be withdrawn without the other. The
// message begins with the result for the stub approval; a withdrawn force approval is added after
// " | ". An approval that is already 0 does not call its gate.
bool ClearStaleApprovals(bool save, std::string& message) {
  message.clear();
  if (!IsProjectOpen()) return true;
  ProjectStateRecord& p = CurrentProject();
  const ProjectLoadServices& services = ProjectServices();

  if (p.StubStructureApproved == 0) {
    message = "Stub approval is not yet granted.";
  } else {
    std::string reason;
    // A gate that is not installed counts as passed, so an approval is not lost merely because
    // start-up has yet to fill the services.
    if (!services.stubStructureGate || services.stubStructureGate(reason)) {
      message = "Stub approval matches the current structural gate.";
    } else {
      // The flag is cleared before saving, so the file written next already holds the withdrawal.
      p.StubStructureApproved = 0;
      if (save) SaveProjectState();
      message = "Cleared stale stub approval because " + reason;
      LogWithdrawal("stale approval auto-cleared", "Stale stub approval auto-cleared | ", reason);
    }
  }

  if (p.StubForceApproved != 0) {
    std::string reason;
    if (services.forceApprovalReadiness && !services.forceApprovalReadiness(reason)) {
      p.StubForceApproved = 0;
      if (save) SaveProjectState();
      if (!message.empty()) message += " | ";
      message += "Cleared stale force approval because " + reason;
      LogWithdrawal("stale force approval auto-cleared", "Stale force approval auto-cleared | ", reason);
    }
  }
  return true;
}

// An override of 0 or less means none: with a default of 12, an override of 0 gives 12 and an
// override of 7 gives 7.
int32_t EffectiveSplitThreshold() {
  const int32_t own = CurrentProject().SplitThresholdOverride;
  return own > 0 ? own : CurrentSettings().DefaultSplitThreshold;
}

// Stops at the first failure, so the message names one problem. Length is tested first to give an
// overlong path its own message rather than "does not exist".
bool ValidateProjectFolder(std::string_view folder, std::string& message) {
  const std::string absolute = AbsoluteFolder(folder);
  if (IsPathTooLong(absolute)) {
    message = "Selected folder path is too long for the file system.";
    return false;
  }
  if (absolute.empty() || !IsFolder(absolute)) {
    message = "Selected folder does not exist.";
    return false;
  }
  const std::string workspace = ProjectWorkspace(absolute);
  if (!FileExists(JoinPath(workspace, kStateFileName))) {
    message = "This folder is missing 00_Project_State.cfg.";
    return false;
  }
  for (std::string_view name : kRequiredFolders) {
    if (!IsFolder(JoinPath(workspace, name))) {
      message = "This folder is missing " + std::string(name) + ".";
      return false;
    }
  }
  return true;
}

// Validation runs before loading, so a refused folder leaves the current project open. The
// settings are saved here because loading saves them only when it rewrites the state.
bool OpenProjectFolder(std::string_view folder, std::string& message) {
  const std::string absolute = AbsoluteFolder(folder);
  if (!ValidateProjectFolder(absolute, message)) return false;
  if (!LoadProjectState(absolute)) {
    message = "Could not load 00_Project_State.cfg.";
    return false;
  }
  CurrentSettings().ActiveProjectFolder = CurrentProject().ProjectFolder.str();
  PutRecentProjectFirst(VisibleProjectFolder(CurrentProject().ProjectFolder.str()));
  SaveAppConfig();
  message = "Loaded project: " + CurrentProject().ProjectName.str();
  return true;
}

// The record is created on first use, so start-up code can install services in any order. Members
// not yet installed are empty functions, which callers test before calling.
ProjectLoadServices& ProjectServices() {
  static ProjectLoadServices services;
  return services;
}

}  // namespace velmaris
