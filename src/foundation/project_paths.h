#pragma once
// Fixed relative paths of a project's workspace and the builders through which every other part reaches them.
// Builders without a folder argument work on the open project and give an empty text when none is open; they
// create nothing and test nothing.

#include <string>
#include <string_view>

namespace velmaris {

/// The open project's workspace, "/" and the relative path ("\" read as "/"). Empty when no project is open or
/// when the relative path has a ".." part (no built path leaves the workspace).
std::string ProjectPath(std::string_view relative);

std::string UserDescriptionPath();
std::string RefinedDescriptionPath();
std::string ApprovedDescriptionPath();
std::string FeatureListPath();
std::string ProcessFlowPath();
std::string SubsystemsListPath();
std::string CommandsListPath();
/// 20_Structure/26_Expected_Runs.txt: the program's expected runs.
std::string ExpectedRunsPath();
std::string HeldBackRunsPath();
std::string LanguagesListPath();
std::string ProjectCodeContextPath();
std::string StubRegistryPath();
std::string TargetCoveragePath();
std::string UpstreamTodoFolder();
std::string UpstreamTodoPath();
std::string ProjectLogsFolder();
std::string CheckpointsFolder();
std::string SourceFolder();
std::string BuildFolder();
std::string MainBuildLogPath();
std::string RootSourcePath();

// Twin names used by the profile readers, the structure checks and the project templates.
std::string FeatureListFile();
std::string ProcessFlowFile();
std::string SubsystemsListFile();
std::string CommandsListFile();
std::string LanguagesListFile();
std::string StubRegistryFile();

/// The open project's 40_Source/<file>; empty without a project, for a blank name, or for a name with a ".."
/// part.
std::string SourceFilePath(std::string_view file);
/// folder + "/20_Structure/25_Project_Profile.cfg", the folder used unchanged; empty for a blank folder.
std::string ProjectProfilePathOf(std::string_view folder);
/// ProjectWorkspace(folder) + "/15_Checkpoints".
std::string CheckpointsFolderOf(std::string_view folder);
std::string ExecutionRuntimePath();
/// Workspace path of the target-scope manifest's project copy; empty without an open project.
std::string TargetScopeManifestPath();
/// The project names a target spec (TargetSpecPath not blank) and its project copy exists.
bool IsTargetScopedProject();
std::string UpstreamTodoHeader();

std::string ActivePrimaryLanguage();
std::string ActivePresetKey();

/// Rewrites the file through ReadTextFile and an atomic write: CR LF line ends, no trailing line break. A blank
/// path or a missing file is left alone. False only when the rewrite failed (the file is then as it was).
[[nodiscard]] bool NormalizeLineEndingsInPlace(std::string_view path);
bool MakeBuildFolder();

}  // namespace velmaris
