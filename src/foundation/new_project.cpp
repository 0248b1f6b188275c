/*
 * Creates a project folder in stages that can be told apart after a crash. CreateNewProject
 * searches for a free numbered folder while CreateNewProjectAt takes the one it is given; both
 * claim it under a lock shared between processes and mark it with the process id. CreateProjectIn
 * then writes the scaffold, replaces the global current project, saves its state and finally
 * deletes the mark. Until that deletion the folder counts as unfinished, and a later claim may
 * remove it once its creator has gone. The scaffold can also be run over an existing workspace,
 * where files with content are kept except those the arguments decide.
 */
#include "foundation/new_project.h"

#include <chrono>
#include <cstdio>

#include "foundation/app_settings.h"
#include "foundation/internal_log.h"
#include "foundation/ledger_headers.h"
#include "foundation/number_text.h"
#include "foundation/project_paths.h"
#include "foundation/project_profile.h"
#include "foundation/project_services.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/environment.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/process.h"

namespace velmaris {
namespace {

constexpr std::string_view kWorkspaceFolders[] = {
    "05_Experts",     "10_Definition",   "15_Checkpoints", "20_Structure",   "25_CodeContext",
    "30_Stubs",       "31_StubRegistry", "32_StubDossiers", "33_Coverage",   "34_UpstreamTodo",
    "35_Completion",  "40_Source",       "50_Rules",       "90_Logs",        "99_Archive"};

struct RuleFile {
  std::string_view file, heading, bullet;
};

constexpr RuleFile kRuleFiles[] = {
    {"50_Rules/50_00_Global_Do.md", "# Global Do", "- Keep outputs intentional."},
    {"50_Rules/50_10_Global_DoNot.md", "# Global Do Not Do", "- Do not leave loose logs in the project root."},
    {"50_Rules/50_20_Definition_Do.md", "# Definition Do", "- Describe the project target clearly."},
    {"50_Rules/50_21_Definition_DoNot.md", "# Definition Do Not Do", "- Do not add implementation code in this stage."},
    {"50_Rules/50_30_Structure_Do.md", "# Structure Do", "- Break the project into concrete features and flows."},
    {"50_Rules/50_31_Structure_DoNot.md", "# Structure Do Not Do", "- Do not skip language declaration."},
    {"50_Rules/50_40_Stub_Do.md", "# Stub Do", "- Keep stubs small and themed."},
    {"50_Rules/50_41_Stub_DoNot.md", "# Stub Do Not Do", "- Do not add implementation bodies before structural approval."},
};

/// Lines, each followed by CR LF.
std::string Lines(std::initializer_list<std::string_view> lines) {
  // An empty entry gives a blank line: a heading, "" and a bullet come out as the heading, an
  // empty line and the bullet, with CR LF after the bullet as well.
  std::string text;
  for (std::string_view line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

/// Writes a scaffold file unless it already holds something; false only when a needed write failed.
bool WriteIfMissing(std::string_view workspace, std::string_view relative, const std::string& text) {
  const std::string path = JoinPath(workspace, relative);
  const PathKind kind = GetPathKind(path);
  std::string bytes;
  // Writing goes ahead when the path is missing or is a file that reads as zero bytes, such as one
  // left by an interrupted write. A folder at that path, or a file that cannot be read, counts as
  // present, so unknown content is not overwritten.
  if (kind != PathKind::Missing && !(kind == PathKind::File && ReadFileBytes(path, bytes) && bytes.empty())) {
    return true;
  }
  return WriteTextFile(path, text);
}

/// `<root>/<SafeIdentifier(name)>_NNN`.
std::string ProjectFolderCandidate(std::string_view root, std::string_view projectName, int number) {
  // Callers pass 1 to 999, so the suffix takes four characters and a terminator: 7 gives "_007".
  // Larger numbers would widen it, and snprintf cuts off what does not fit.
  char suffix[8];
  std::snprintf(suffix, sizeof suffix, "_%03d", number);
  return JoinPath(root, SafeIdentifier(projectName)) + suffix;
}

/// The mark a creation leaves in the folder it claimed until the project is complete; it holds the process id.
constexpr std::string_view kCreationMark = ".velmaris-creating";

/// Serialises claiming project folders between processes, so that a folder is claimed and marked in one step.
std::string CreationLockPath() {
  const std::string config = JoinPath(AppRoot(), "Config");
  // The lock file lives in this folder, so the folder has to exist before a FileLock is opened
  // there.
  MakeFolderTree(config);
  return JoinPath(config, ".project-create.lock");
}

/// A folder a creation left half made: still marked by a process that no longer runs (or by this one, whose
/// earlier creation failed). Asked while the creation lock is held, so no other creation is between its claim and
/// its mark.
bool IsAbandonedCreation(std::string_view visible) {
  if (GetPathKindNoFollow(visible) != PathKind::Folder) return false;
  const std::string mark = JoinPath(visible, kCreationMark);
  // A folder without a mark is a finished project or something unrelated, and must not be reported
  // as abandoned, because ClaimFolder deletes what this function accepts.
  if (!FileExists(mark)) return false;
  const int pid = RoundedNumber(ReadTextFile(mark));
  // A mark with no usable number reads as 0 or less and names no living owner. For a mark of 4242,
  // the folder is left alone while process 4242 runs, unless that is this process, and becomes
  // removable once it has ended.
  return pid <= 0 || pid == ProcessId() || !IsProcessRunning(pid);
}

/// Claims `visible` with an exclusive create, first removing a half-made folder of a killed creation, and marks it
/// as being created by this process.
bool ClaimFolder(const std::string& visible) {
  // Removal has to precede the exclusive create, which refuses a name that exists. If part of the
  // old folder could not be removed, that create fails and the claim is reported as lost.
  if (IsAbandonedCreation(visible)) {
    AppendLogLine(AppLogPath(), "Removing the half-made project folder of an earlier creation: " + visible);
    RemoveFolderRecursive(visible);
  }
  if (!CreateFolderExclusive(visible)) return false;
  // An unmarked folder could never be told from a finished project: the claim is given up.
  if (!WriteTextFileAtomic(JoinPath(visible, kCreationMark), std::to_string(ProcessId()))) {
    RemoveFolderRecursive(visible);
    return false;
  }
  return true;
}

/// Claims the first free project folder with an exclusive create, so two processes creating the same name never
/// share one folder: a number another process took in the meantime is passed over. Empty when none was claimed.
std::string ClaimProjectFolder(std::string_view projectName) {
  // Held until a folder is claimed and marked, then released on return. The slower scaffold work
  // runs without it, and from then on the mark protects the folder from other processes.
  const FileLock lock(CreationLockPath(), std::chrono::seconds(30));
  for (int number = 1; number <= 999; ++number) {
    // Suppose _001 is a finished project and _002 was left marked by a dead process: _001 is
    // refused by the exclusive create, _002 is removed and created afresh, and _002 is returned.
    const std::string candidate = ProjectFolderCandidate(ProjectsRootFolder(), projectName, number);
    if (ClaimFolder(candidate)) return candidate;
    // A refused name that exists is simply taken, and the next number is tried. A refused name
    // with nothing there means the create or the mark failed, and the remaining numbers would most
    // likely fail alike.
    if (GetPathKindNoFollow(candidate) == PathKind::Missing) return {};  // the projects root refuses new folders
  }
  return {};
}

void Report(const ProjectProgress& progress, std::string_view text) {
  if (progress) progress(text);
}

}  // namespace

// Because a mark with this process's own id counts as abandoned, the answer is also true for a
// folder this process is still filling.
bool IsHalfMadeProjectFolder(std::string_view visibleFolder) { return IsAbandonedCreation(visibleFolder); }

std::string UniqueProjectFolder(std::string_view projectName) {
  return UniqueProjectFolderIn(ProjectsRootFolder(), projectName);
}

// This looks but claims nothing, so the name can be taken before the caller uses it. The result is
// empty when all 999 numbers exist.
std::string UniqueProjectFolderIn(std::string_view root, std::string_view projectName) {
  for (int number = 1; number <= 999; ++number) {
    const std::string candidate = ProjectFolderCandidate(root, projectName, number);
    if (GetPathKind(candidate) == PathKind::Missing) return candidate;
  }
  return {};
}

bool WriteDefaultRules(std::string_view workspace) {
  bool ok = true;
  for (const RuleFile& rule : kRuleFiles) {
    // The &= operator does not short-circuit: after one failed write the remaining rule files are
    // still attempted, and the failure stays in the result. CreateProjectScaffold gathers its
    // results in the same way.
    ok &= WriteIfMissing(workspace, rule.file, Lines({rule.heading, "", rule.bullet}));
  }
  return ok;
}

bool CreateProjectScaffold(std::string_view workspace, std::string_view projectName, std::string_view language,
                           std::string_view presetKey, std::string_view templateKey) {
  // The language is settled before the preset, because a blank preset is derived from it. A blank
  // language with a blank preset therefore gives the preset belonging to PowerBASIC.
  const std::string lang = Trim(language).empty() ? std::string("PowerBASIC") : std::string(language);
  const std::string preset = Trim(presetKey).empty() ? PresetKeyOfLanguage(lang) : std::string(presetKey);
  bool ok = true;
  // Folders come first, since the files below are written into them.
  for (std::string_view folder : kWorkspaceFolders) ok &= MakeFolderTree(JoinPath(workspace, folder));

  // The description and structure files start empty, and a second run writes emptiness over
  // emptiness until someone fills them. The CSV ledgers start with their header line alone, so
  // they hold columns but no rows.
  const std::pair<std::string_view, std::string> files[] = {
      {"10_Definition/10_User_Description.txt", ""},
      {"10_Definition/11_AI_Refined_Description.txt", ""},
      {"10_Definition/12_Approved_Description.txt", ""},
      {"20_Structure/20_Feature_List.txt", ""},
      {"20_Structure/21_Process_Flow.txt", ""},
      {"20_Structure/22_Subsystems.txt", ""},
      {"20_Structure/23_Commands.txt", ""},
      {"31_StubRegistry/31_00_Stub_Registry.csv", Lines({kStubRegistryHeader})},
      {"33_Coverage/33_00_Target_Coverage.csv", Lines({kTargetCoverageHeader})},
      {"34_UpstreamTodo/34_00_Upstream_Todo.csv", Lines({kUpstreamTodoHeader})},
      {"35_Completion/35_00_Active_Completion_Package.md",
       Lines({"# Active Completion Package", "", "No active completion package has been prepared yet."})},
      {"35_Completion/35_01_Completion_Status.txt", Lines({"No completion target selected."})},
  };
  for (const auto& [relative, text] : files) ok &= WriteIfMissing(workspace, relative, text);
  ok &= WriteDefaultRules(workspace);
  const std::pair<std::string_view, std::string> notes[] = {
      {"90_Logs/README.txt", Lines({"Project logs belong here."})},
      {"40_Source/README.txt", Lines({"Generated target-project source stubs belong here."})},
      {"34_UpstreamTodo/README.txt", Lines({"Deferred upstream interface and coordination changes belong here."})},
      {"35_Completion/README.txt",
       Lines({"Prepared completion packages and completion-stage status artifacts belong here."})},
  };
  for (const auto& [relative, text] : notes) ok &= WriteIfMissing(workspace, relative, text);

  // What the arguments decide follows them, also in a folder that already holds a project.
  ok &= WriteTextFile(JoinPath(workspace, "00_Project_Name.txt"), Lines({projectName}));
  ok &= WriteTextFile(JoinPath(workspace, "20_Structure/24_Languages.txt"), Lines({CanonicalLanguageName(lang)}));
  ok &= WriteProjectProfile(workspace, lang, preset, templateKey);
  // The template guidance is an optional callback: when none is registered the step is skipped and
  // does not count as a failure.
  if (ProjectServices().writeTemplateGuidance) ok &= ProjectServices().writeTemplateGuidance(workspace, templateKey);
  return ok;
}

namespace {

/// Steps from the scaffold on, in the visible folder already claimed.
bool CreateProjectIn(const std::string& visible, const std::string& name, std::string& message,
                     const ProjectProgress& progress, std::string_view language, std::string_view presetKey,
                     std::string_view templateKey) {
  // The same defaults as in CreateProjectScaffold, so a project gets equal values whether the
  // scaffold is called directly or from here.
  const std::string lang = Trim(language).empty() ? std::string("PowerBASIC") : std::string(language);
  const std::string preset = Trim(presetKey).empty() ? PresetKeyOfLanguage(lang) : std::string(presetKey);
  const std::string workspace = JoinPath(visible, ".Velmaris");
  // The result is not tested here: without this folder the scaffold's own folder and file writes
  // fail, and that is reported below.
  MakeFolderTree(workspace);

  Report(progress, "Creating project scaffold in " + workspace + " ...");
  // On failure the mark stays in the visible folder. A later claim of the same name, by this
  // process or after it has ended, then removes the remains and starts again.
  if (!CreateProjectScaffold(workspace, name, lang, preset, templateKey)) {
    message = "Could not create the project scaffold in " + workspace + ".";
    AppendLogLine(AppLogPath(), message);
    return false;
  }
  HideFolder(workspace);

  Report(progress, "Writing initial project state...");
  ProjectStateRecord& project = CurrentProject();
  // The current project is replaced only after the scaffold succeeded, so an earlier failure
  // leaves the previous one in memory. It must be set before the next two calls, which take no
  // arguments and so depend on shared state.
  project = ProjectStateRecord{};
  project.ProjectName = name;
  // ProjectFolder holds the hidden workspace inside the visible folder, not the visible folder
  // itself.
  project.ProjectFolder = workspace;
  project.SplitThresholdOverride = CurrentSettings().DefaultSplitThreshold;

  Report(progress, "Preparing code context templates...");
  if (ProjectServices().ensureProjectCodeContext) ProjectServices().ensureProjectCodeContext();

  Report(progress, "Saving project configuration...");
  if (!SaveProjectState()) {
    message = "Could not save the project state in " + workspace + ".";
    AppendLogLine(AppLogPath(), message);
    return false;
  }
  // Deleting the mark is what completes the project, so it comes after the state is saved. Deleted
  // earlier, a crash in between would leave a half-made folder that looks finished.
  DeleteFileIfAny(JoinPath(visible, kCreationMark));
  message = "Created project at " + visible;
  Report(progress, message);
  AppendLogLine(AppLogPath(), message);
  return true;
}

}  // namespace

bool CheckProjectFolderCharacters(std::string_view folder, std::string& message) {
  constexpr std::string_view kUnusable = ";\"|<>";
  std::string found;
  // Walks the list of forbidden characters, not the path, so each is named once and in list order:
  // a path with "|" before ";" and a second ";" still reports ";" and then "|".
  for (const char c : kUnusable) {
    if (folder.find(c) == std::string_view::npos) continue;
    if (!found.empty()) found.push_back(' ');
    const char quote = c == '"' ? '\'' : '"';  // a double quote is named between single ones
    found.push_back(quote);
    found.push_back(c);
    found.push_back(quote);
  }
  if (found.empty()) return true;
  message = "The folder " + std::string(folder) + " holds " + found +
            " in its path: a project folder's path may not hold any of ; \" | < > (the build's artifact list is "
            "split at \";\" and Wine cannot open the others). Use a folder whose path has none of them.";
  return false;
}

bool CreateNewProject(std::string_view projectName, std::string& message, const ProjectProgress& progress,
                      std::string_view language, std::string_view presetKey, std::string_view templateKey) {
  const std::string name = Trim(projectName);
  if (name.empty()) {
    message = "Please enter a project name.";
    return false;
  }
  // Checked before anything is created, so a refusal leaves no folder behind. Only the root is
  // examined, because the last part of the path is built from SafeIdentifier and a number.
  if (!CheckProjectFolderCharacters(ProjectsRootFolder(), message)) {
    AppendLogLine(AppLogPath(), message);
    return false;
  }
  Report(progress, "Preparing projects root...");
  MakeFolderTree(ProjectsRootFolder());
  Report(progress, "Selecting a new project folder...");
  const std::string visible = ClaimProjectFolder(name);
  if (visible.empty()) {
    message = "Could not create a unique project folder.";
    return false;
  }
  return CreateProjectIn(visible, name, message, progress, language, presetKey, templateKey);
}

bool CreateNewProjectAt(std::string_view visibleFolder, std::string_view projectName, std::string& message,
                        const ProjectProgress& progress, std::string_view language, std::string_view presetKey,
                        std::string_view templateKey) {
  const std::string name = Trim(projectName);
  if (name.empty()) {
    message = "Please enter a project name.";
    return false;
  }
  const std::string visible(visibleFolder);
  // Here the caller chose the whole path, so all of it is checked, including the last part.
  if (!CheckProjectFolderCharacters(visible, message)) {
    AppendLogLine(AppLogPath(), message);
    return false;
  }
  // Only the parent is made. Creating the folder itself here would make the exclusive create in
  // ClaimFolder fail.
  MakeFolderTree(ParentFolder(visible));
  bool claimed = false;
  {
    // The inner block releases the lock before the long scaffold work. There is no search for
    // another number: an existing folder that is not an abandoned creation is refused, and the
    // caller has to choose a different one.
    const FileLock lock(CreationLockPath(), std::chrono::seconds(30));
    claimed = ClaimFolder(visible);
  }
  if (!claimed) {
    message = "Could not create the project folder " + visible + ".";
    return false;
  }
  return CreateProjectIn(visible, name, message, progress, language, presetKey, templateKey);
}

}  // namespace velmaris
