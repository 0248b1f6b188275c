/*
 * Builds the paths of a project's workspace and offers a few small operations on them. The
 * builders for the open project go through ProjectPath, which reads the folder from the current
 * project state, so their results change when another project is opened. The ones that take a
 * folder work without an open project. The root source path and the active language come from the
 * project profile code, which in turn uses the profile and languages list paths built here.
 */
#include "foundation/project_paths.h"

#include "foundation/ledger_headers.h"
#include "foundation/project_profile.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"

namespace velmaris {
namespace {

/// True when a "\" or "/" separated path has a ".." part.
bool HasParentPart(std::string_view path) {
  // The path is cut at each separator and only a whole part counts: "a\..\b" has the part ".." and
  // is refused, while "a..b" is one ordinary part.
  size_t start = 0;
  // The last part ends at path.size(), which sets start to size + 1 and ends the loop; "<=" also
  // lets an empty path or a trailing separator pass through harmlessly as an empty part.
  while (start <= path.size()) {
    size_t end = path.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::string ProjectPath(std::string_view relative) {
  // Callers get an empty text for both refusals, so they must test for empty before they join or
  // open anything.
  if (!IsProjectOpen() || HasParentPart(relative)) return {};
  const std::string& folder = CurrentProject().ProjectFolder.str();
  // An empty relative path means the workspace itself, given with a trailing "/".
  if (relative.empty()) return ToDiskPath(folder) + "/";
  return JoinPath(folder, relative);
}

// The fixed paths below hold no ".." part, so the only refusal of ProjectPath they can meet is
// that no project is open.
std::string UserDescriptionPath() { return ProjectPath("10_Definition/10_User_Description.txt"); }
std::string RefinedDescriptionPath() { return ProjectPath("10_Definition/11_AI_Refined_Description.txt"); }
std::string ApprovedDescriptionPath() { return ProjectPath("10_Definition/12_Approved_Description.txt"); }
std::string FeatureListPath() { return ProjectPath("20_Structure/20_Feature_List.txt"); }
std::string ProcessFlowPath() { return ProjectPath("20_Structure/21_Process_Flow.txt"); }
std::string SubsystemsListPath() { return ProjectPath("20_Structure/22_Subsystems.txt"); }
std::string CommandsListPath() { return ProjectPath("20_Structure/23_Commands.txt"); }
std::string ExpectedRunsPath() { return ProjectPath("20_Structure/26_Expected_Runs.txt"); }
std::string HeldBackRunsPath() { return ProjectPath("20_Structure/26_Held_Back_Runs.txt"); }
std::string LanguagesListPath() { return ProjectPath("20_Structure/24_Languages.txt"); }
std::string ProjectCodeContextPath() { return ProjectPath("25_CodeContext/25_00_Project_Code_Context.md"); }
std::string StubRegistryPath() { return ProjectPath("31_StubRegistry/31_00_Stub_Registry.csv"); }
std::string TargetCoveragePath() { return ProjectPath("33_Coverage/33_00_Target_Coverage.csv"); }
std::string UpstreamTodoFolder() { return ProjectPath("34_UpstreamTodo"); }
std::string UpstreamTodoPath() { return ProjectPath("34_UpstreamTodo/34_00_Upstream_Todo.csv"); }
std::string ProjectLogsFolder() { return ProjectPath("90_Logs"); }
std::string CheckpointsFolder() { return ProjectPath("15_Checkpoints"); }
std::string SourceFolder() { return ProjectPath("40_Source"); }
std::string BuildFolder() { return ProjectPath("Build"); }
std::string MainBuildLogPath() { return ProjectPath("Build/Main.log"); }
// The open test comes first because RootSourceRelPath consults the project profile to choose
// between the C and the PB root file, and it would give a default name without a project.
std::string RootSourcePath() { return IsProjectOpen() ? ProjectPath(RootSourceRelPath()) : std::string(); }

std::string FeatureListFile() { return FeatureListPath(); }
std::string ProcessFlowFile() { return ProcessFlowPath(); }
std::string SubsystemsListFile() { return SubsystemsListPath(); }
std::string CommandsListFile() { return CommandsListPath(); }
std::string LanguagesListFile() { return LanguagesListPath(); }
std::string StubRegistryFile() { return StubRegistryPath(); }

std::string SourceFilePath(std::string_view file) {
  if (TrimView(file).empty()) return {};
  // The name is joined before the check in ProjectPath, so "../x.inc" becomes "40_Source/../x.inc"
  // and is refused. Only the blank test trims; the name itself is used as given.
  return ProjectPath("40_Source/" + std::string(file));
}

std::string ProjectProfilePathOf(std::string_view folder) {
  if (TrimView(folder).empty()) return {};
  // This does not go through ProjectPath: it works for a workspace that is not open, and ".."
  // parts in the folder are not refused.
  return JoinPath(folder, "20_Structure/25_Project_Profile.cfg");
}

std::string CheckpointsFolderOf(std::string_view folder) {
  const std::string workspace = ProjectWorkspace(folder);
  // The empty case is kept apart so that a folder without a workspace does not turn into a path
  // made of the relative part alone.
  return workspace.empty() ? std::string() : JoinPath(workspace, "15_Checkpoints");
}

std::string ExecutionRuntimePath() { return ProjectPath("35_Completion/35_10_Execution_Runtime.cfg"); }

std::string UpstreamTodoHeader() { return std::string(kUpstreamTodoHeader); }

std::string ActivePrimaryLanguage() { return ProjectPrimaryLanguage(); }
std::string ActivePresetKey() { return ProjectPresetKey(); }

bool NormalizeLineEndingsInPlace(std::string_view path) {
  // Nothing to rewrite counts as success, so callers can pass optional files without testing for
  // them first.
  if (TrimView(path).empty() || !FileExists(path)) return true;
  // ReadTextFile makes every CR a CR LF; bare LF line ends become CR LF here.
  const std::string text = ReadTextFile(path);
  std::string normalized;
  normalized.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    // Only an LF without a CR before it gets one, so existing CR LF pairs are not doubled; the i
    // == 0 test keeps text[i - 1] inside the text. "a\nb\r\n" becomes "a\r\nb\r\n", and the final
    // strip leaves "a\r\nb".
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) normalized += '\r';
    normalized += text[i];
  }
  return WriteTextFileAtomic(path, StripTrailingNewlines(normalized));
}

bool MakeBuildFolder() {
  const std::string folder = BuildFolder();
  // BuildFolder is empty without an open project, and then no folder creation is tried.
  return !folder.empty() && MakeFolderTree(folder);
}

std::string TargetScopeManifestPath() { return ProjectPath("30_Requirements/TargetScope.manifest.cfg"); }

bool IsTargetScopedProject() {
  if (TrimView(CurrentProject().TargetSpecPath.str()).empty()) return false;
  const std::string copy = TargetScopeManifestPath();
  // The copy's path is empty when no project is open, so a target spec path left in the state is
  // not enough for true.
  return !copy.empty() && FileExists(copy);
}

}  // namespace velmaris
