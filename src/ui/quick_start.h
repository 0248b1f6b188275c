#pragma once
// "Velmaris - Quick Start": the three-step wizard from a chosen task to an open project with a stored goal
// (provider and model, project folder, goal), and the aids of its goal step: AI Refine and the AI suggestion,
// each run by a child of this program watched through its run manifest, and dictation (Whisper through the
// dictation recorder, or 5 s recorded locally and handed to pocketsphinx).

#include <string>
#include <string_view>

#include "platform/dialog_host.h"
#include "platform/process.h"

namespace velmaris {

/// How to get a C project, which the windows cannot make (they make PowerBASIC projects, which build nothing on
/// Linux): the command that makes one, then opening it in the GUI.
inline constexpr std::string_view kCProjectWay =
    "\r\nFor a C (MinGW) project, make it on the terminal: velmaris --run project:create --test-project \"My Tool\" "
    "--primary-language MinGW64 (or MinGW32); it becomes the active project, and the Dashboard (or Project Setup > "
    "Load Existing) opens it.";

// Control ids of the wizard.
inline constexpr int kQsHeaderId = 2210;
inline constexpr int kQsTitleId = 2216;
inline constexpr int kQsMarker1Id = 2212;
inline constexpr int kQsMarker1LabelId = 2219;
inline constexpr int kQsMarker2Id = 2213;
inline constexpr int kQsMarker2LabelId = 2220;
inline constexpr int kQsMarker3Id = 2214;
inline constexpr int kQsMarker3LabelId = 2221;
inline constexpr int kQsBodyId = 2217;
inline constexpr int kQsProviderListId = 2251;
inline constexpr int kQsModelComboId = 2252;
inline constexpr int kQsRefreshId = 2253;
inline constexpr int kQsSaveModelId = 2254;
inline constexpr int kQsProviderStatusId = 2265;
inline constexpr int kQsProviderNoteId = 2264;
inline constexpr int kQsFolderId = 2205;
inline constexpr int kQsNewFolderId = 2255;
inline constexpr int kQsBrowseId = 2206;
inline constexpr int kQsFolderStatusId = 2268;
inline constexpr int kQsUndoId = 2276;
inline constexpr int kQsRefineId = 2275;
inline constexpr int kQsTranscribeId = 2249;
inline constexpr int kQsGoalId = 2202;
inline constexpr int kQsAiStatusId = 2270;
inline constexpr int kQsFooterId = 2211;
inline constexpr int kQsHintId = 2209;
inline constexpr int kQsBackId = 2215;
inline constexpr int kQsNextId = 2207;
inline constexpr int kQsCancelId = 2208;
inline constexpr int kQsTimerId = 2;

/// The wizard's process-wide record, reset when it opens.
struct QuickStartState {
  int Step = 1;
  std::string ProjectFolder;
  std::string ProjectName;
  std::string TargetLanguage;  // no control fills it
  std::string ProposedFolder;  // the new folder the folder step proposed; made on Start, not asked about
};

/// The background child of the goal step (refinement or suggestion), reset when the wizard opens.
struct QuickStartWorker {
  int Running = 0;
  int Finished = 0;  // 0 while watched, -1 once its result was taken
  int Mode = 0;      // 1 suggestion, 2 refinement
  int UndoAvailable = 0;
  std::string UndoText;
  std::string StartText;
  std::string RunId;
  std::string ManifestPath;
  std::string ResultPath;
  std::string InputPath;
  std::string LastProgress;
  ChildProcess Child;  // started with stdin on /dev/null and its output in the run folder's gui_child_output.log
};

QuickStartState& CurrentQuickStart();
QuickStartWorker& CurrentQuickStartWorker();

/// What the wizard starts besides itself; tests replace them. Empty fields mean the built-in choice.
struct QuickStartSeams {
  std::string executable;        // the program run for refinement and suggestion; empty: this executable
  std::string local_recognizer;  // empty: "pocketsphinx_continuous"
  int local_record_ms = 5000;    // length of a local dictation
};
void SetQuickStartSeams(QuickStartSeams seams);

DialogSpec QuickStartDialogSpec();
/// Shows the wizard, refreshes the dashboard after a successful Start and logs the result.
void RunQuickStartWizard();
/// The modal wizard: 1 after a successful Start, 0 after Cancel or the close box.
int ShowQuickStartDialog();
void QS_DialogCallback(DialogHost& dialog, const DialogMessage& message);

void QS_ShowStep(DialogHost& dialog, int step);
/// What the folder step says of the folder typed: an existing project, an existing folder, the proposed new folder
/// or a folder that does not exist yet.
std::string QS_FolderStepStatus(std::string_view typed);
/// True when the current step may be left; else false with the message for the hint line.
bool QS_ValidateStep(DialogHost& dialog, std::string& message);
void QS_FillProviderList(DialogHost& dialog);
void QS_FillModelCombo(DialogHost& dialog);
void QS_RefreshModels(DialogHost& dialog);
void QS_SaveModel(DialogHost& dialog);
/// The key of the provider selected in the list; empty when none.
std::string QS_SelectedProviderKey(DialogHost& dialog);
/// The folder the folder step proposes: the active project when the wizard suggests its next improvement, else a
/// new folder that does not exist yet (`QS_NewProjectFolder`), never an existing project.
std::string QS_DefaultFolder();
/// The folder that holds new projects: the projects root (made when missing, never the desktop), else
/// TargetProjects/Testing of the application root, else the application root, else the executable's folder.
std::string QS_ProjectsBase();
/// The first free `NewProject_NNN` in `QS_ProjectsBase`; the base itself when all 999 are taken.
std::string QS_NewProjectFolder();
void QS_BrowseFolder(DialogHost& dialog);
void QS_NewFolder(DialogHost& dialog);
void QS_DoFinish(DialogHost& dialog);
void ApplyQuickStartColors(DialogHost& dialog);

/// A folder as typed: trailing separators dropped (never below "/"), relative ones taken from the application root.
std::string QS_FolderPath(std::string_view text);
/// The project name of a typed folder: its last path element, "NewProject" when it has no separator.
std::string QS_ProjectNameOf(std::string_view text);

// ---- the goal step's aids ----

/// The refinement prompt for a goal; empty with `message` set when the goal is blank.
std::string QS_BuildRefinePrompt(std::string_view text, std::string& message);
int QS_DoRefine(DialogHost& dialog);
void QS_UndoRefine(DialogHost& dialog);
bool QS_DoSuggest(DialogHost& dialog);
void QS_PollWorker(DialogHost& dialog);
/// Stops the timer and ends a running child's whole process group (TERM, then KILL after 1000 ms).
void QS_StopWorker(DialogHost* dialog);
void QS_UpdateTranscribeCaption(DialogHost& dialog);
void QS_DoTranscribe(DialogHost& dialog);
/// Runs the local recogniser on a 16 kHz mono WAV file (argv only); true with its standard output, else false
/// with its error text.
bool QS_RecognizeLocally(const std::string& wav, std::string& text, std::string& error);
/// Appends a redacted line to Logs/vl_qs_debug.log under the application root when internal logging is on.
void QS_DebugLog(std::string_view text);
/// "qs_refine_" or "qs_suggest_" + the time stamp, with "_2", "_3", ... when that run folder exists already.
std::string QS_NewRunId(std::string_view prefix);

}  // namespace velmaris
