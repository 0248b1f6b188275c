/*
 * A three-step wizard collects a provider, a project folder and a goal, then creates or opens the
 * project and stores the goal as its brief. QS_ShowStep switches the visible controls,
 * QS_ValidateStep guards each move forward, and QS_DoFinish does the lasting project work once
 * Start is pressed. The step, folders and project name live in one process-wide state and the AI
 * worker in another; both are reset whenever the dialog opens. The dialog's result is 1 after a
 * successful Start and 0 otherwise, and RunQuickStartWizard refreshes the project snapshot on 1.
 */
#include "ui/quick_start.h"

#include <cstdlib>
#include <memory>

#include "definition/boards_library.h"
#include "definition/stage_approvals.h"
#include "foundation/app_settings.h"
#include "foundation/cli_run_records.h"
#include "foundation/internal_log.h"
#include "foundation/new_project.h"
#include "foundation/project_paths.h"
#include "foundation/project_run_lock.h"
#include "foundation/project_state.h"
#include "foundation/provider_table.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "foundation/window_helpers.h"
#include "platform/environment.h"
#include "platform/platform_services.h"
#include "providers/endpoint_models.h"
#include "ui/dashboard.h"
#include "ui/dialog_controls.h"
#include "ui/run_child.h"
#include "ui/stage_board_block.h"
#include "ui/task_chooser.h"
#include "ui/text_input_box.h"

namespace velmaris {
namespace {

constexpr std::string_view kTitle = "Quick Start";
// An id may stand in just one of the three step lists. QS_ShowStep runs through them in order, so
// an id in the lists of steps 1 and 3 would be shown by the first loop and hidden again by the
// last. Controls in none of them, such as Next and the hint, stay visible throughout.
constexpr int kStep1Ids[] = {2257, 2258, 2263, kQsProviderListId, 2266, kQsModelComboId,
                             kQsRefreshId, kQsSaveModelId, 2264, kQsProviderStatusId};
constexpr int kStep2Ids[] = {2259, 2260, 2267, kQsFolderId, kQsNewFolderId, kQsBrowseId, kQsFolderStatusId};
constexpr int kStep3Ids[] = {2261, 2262, 2269, kQsUndoId, kQsRefineId, kQsTranscribeId, kQsGoalId, 2256,
                             kQsAiStatusId};

// Changes the folder step: the folder must then exist already, the active project is offered
// instead of a new folder, and entering step 3 starts a suggestion.
bool SuggestFlag() { return CurrentTaskChoice().SuggestNextImprovement != 0; }

// Keeps the last remaining character, so "/" stays a root path while "/work/game//" becomes
// "/work/game".
std::string WithoutTrailingSeparators(std::string text) {
  while (text.size() > 1 && (text.back() == '/' || text.back() == '\\')) text.pop_back();
  return text;
}

// Empty when HOME is not set, which QS_ProjectsBase takes as no desktop to avoid.
std::string DesktopFolder() {
  const char* home = std::getenv("HOME");
  return home == nullptr ? std::string() : JoinPath(home, "Desktop");
}

/// The folder box's text when it names an existing folder, else the folder that holds new projects.
std::string ExistingFolderOrBase(DialogHost& dialog) {
  const std::string typed = QS_FolderPath(dialog.Text(kQsFolderId));
  return !typed.empty() && FolderExists(typed) ? typed : QS_ProjectsBase();
}

void EnableNextAndCancel(DialogHost& dialog, bool enabled) {
  dialog.Enable(kQsNextId, enabled);
  dialog.Enable(kQsCancelId, enabled);
}

std::string CurrentModelOf(int index) { return Trim(Provider(index).ModelName.str()); }

/// The model list file's lines for the combo, the stored model in front of it when the list lacks it (not for
/// DeepSeek, whose list is the server's word).
std::string ModelListText(int index, const std::string& current) {
  // The file may not contain the stored model. Putting it in front keeps it selectable: with "b"
  // stored and the lines "a" and "c" on file, the combo gets "b", "a", "c".
  std::string list = ReadTextFile(ProviderModelListPath(index));
  if (index != kProviderDeepSeek && !current.empty() && !TextInList(list, current)) list = current + "\r\n" + list;
  return list;
}

// Next on step 2. For a normal task it just moves on; for a suggestion it stores the selected
// provider first, so that the settings name it before QS_DoSuggest is called.
void NextFromFolderStep(DialogHost& dialog) {
  if (!SuggestFlag()) {
    QS_ShowStep(dialog, 3);
    return;
  }
  const std::string key = QS_SelectedProviderKey(dialog);
  if (!key.empty()) {
    CurrentSettings().RouteDefinition = key;
    CurrentSettings().PreferredProviderKey = key;
    SaveAppConfig();
  }
  dialog.SetText(kQsHintId, "Analyzing project for improvement suggestions...");
  dialog.SetText(kQsAiStatusId, "AI analyzing...");
  // Cleared before the suggestion starts, so text from an earlier visit to this step does not
  // stand there as if it were the new result.
  dialog.SetText(kQsGoalId, "");
  QS_ShowStep(dialog, 3);
  QS_DoSuggest(dialog);
}

// A step that fails validation leaves the wizard where it is, with the reason in the hint line.
// The default case is step 2.
void OnNext(DialogHost& dialog) {
  std::string message;
  if (!QS_ValidateStep(dialog, message)) {
    dialog.SetText(kQsHintId, message);
    return;
  }
  switch (CurrentQuickStart().Step) {
    case 3:
      QS_DoFinish(dialog);
      break;
    case 1:
      QS_ShowStep(dialog, 2);
      break;
    default:
      NextFromFolderStep(dialog);
      break;
  }
}

/// The close box and Cancel. A goal typed on the last step is not dropped unasked: Save starts the project with it
/// (as Start does), Discard closes without it, Cancel stays. A program being ended closes as it stands.
void CloseQuickStart(DialogHost& dialog) {
  PlatformServices* services = CurrentPlatformServices();
  // Asked on step 3 only. A goal typed there is not asked about when the user went back a step
  // before closing, and without platform services the dialog closes directly.
  if (CurrentQuickStart().Step == 3 && !Trim(dialog.Text(kQsGoalId)).empty() && services != nullptr) {
    const Answer answer = services->AskSaveDiscardCancel(
        &dialog, kTitle,
        "The goal typed here is lost when Quick Start closes.\r\n\r\nSave starts the project with it (as Start "
        "does), Discard closes without it, Cancel goes back to the wizard.");
    if (answer == Answer::Cancel) return;
    if (answer == Answer::Yes) {
      // Save goes through the same validation as Start, so a goal of fewer than five characters
      // keeps the wizard open with a hint. When Start succeeds, QS_DoFinish ends the dialog
      // itself.
      OnNext(dialog);
      return;
    }
  }
  QS_StopWorker(&dialog);
  dialog.EndDialog(0);
}

// Running stays nonzero after the end as far as this test is concerned, so both fields are needed:
// Finished at -1 means there is nothing left to wait for.
bool WorkerWatched() {
  const QuickStartWorker& worker = CurrentQuickStartWorker();
  return worker.Running != 0 && worker.Finished != -1;
}

void OnCommand(DialogHost& dialog, const DialogMessage& message) {
  switch (message.id) {
    case kQsProviderListId:
      // Other notices of the list are ignored; refilling the combo on each of them would throw
      // away a model picked but not yet saved.
      if (message.notice != ControlNotice::SelectionChanged) return;
      dialog.SetText(kQsProviderStatusId, "Selected: " + ComboSelectedText(&dialog, kQsProviderListId));
      QS_FillModelCombo(dialog);
      break;
    case kQsRefreshId:
      QS_RefreshModels(dialog);
      break;
    case kQsSaveModelId:
      QS_SaveModel(dialog);
      break;
    case kQsBrowseId:
      QS_BrowseFolder(dialog);
      break;
    case kQsNewFolderId:
      QS_NewFolder(dialog);
      break;
    case kQsRefineId:
      // The worker state has room for one run, so a second refinement is refused while the first
      // is still watched.
      if (WorkerWatched()) {
        dialog.SetText(kQsAiStatusId, "AI refinement is already running...");
      } else {
        QS_DoRefine(dialog);
      }
      break;
    case kQsUndoId:
      QS_UndoRefine(dialog);
      break;
    case kQsTranscribeId:
      QS_DoTranscribe(dialog);
      break;
    case kQsBackId:
      if (CurrentQuickStart().Step > 1) QS_ShowStep(dialog, CurrentQuickStart().Step - 1);
      break;
    case kQsNextId:
      OnNext(dialog);
      break;
    case kQsCancelId:  // as the close box: a typed goal is not dropped unasked
      CloseQuickStart(dialog);
      break;
    case kQsFolderId:
      // The step check matters because the box is also filled by code while step 1 is showing. In
      // suggestion mode the status line keeps naming the current project.
      if (message.notice == ControlNotice::TextChanged && CurrentQuickStart().Step == 2 && !SuggestFlag()) {
        dialog.SetText(kQsFolderStatusId, QS_FolderStepStatus(dialog.Text(kQsFolderId)));
      }
      break;
    default:
      break;
  }
}

void OnOpened(DialogHost& dialog) {
  // The state outlives the dialog, so a step or proposed folder from an earlier opening has to go
  // before QS_ShowStep reads it.
  CurrentQuickStart() = QuickStartState{};
  // Stop the worker before its fields are cleared below, while they still describe the run to be
  // stopped.
  QS_StopWorker(nullptr);
  QuickStartWorker& worker = CurrentQuickStartWorker();
  worker.Running = worker.Finished = worker.Mode = worker.UndoAvailable = 0;
  worker.UndoText.clear();
  worker.StartText.clear();
  worker.InputPath.clear();
  worker.LastProgress.clear();
  // The provider list comes first: QS_FillModelCombo reads the provider selected in it.
  QS_FillProviderList(dialog);
  QS_FillModelCombo(dialog);
  QS_ShowStep(dialog, 1);
  QS_UpdateTranscribeCaption(dialog);
  dialog.Enable(kQsUndoId, false);
  ApplyQuickStartColors(dialog);
  dialog.SetText(kQsFolderId, QS_DefaultFolder());
  if (CurrentCliRun().UseTestProviders != 0) {
    // The list holds the real providers: the one chosen becomes the stage route, the test provider still answers.
    dialog.SetText(kQsProviderNoteId,
                   "Test providers answer every stage (--use-test-providers); the provider chosen is stored for later "
                   "runs. A brief of your own ends at the force split: they know the offline fixture only.");
  }
}

/// Creates the workspace of a new project in `folder` and makes it the open project.
void CreateQuickStartProject(DialogHost& dialog, const std::string& folder, const std::string& typed) {
  // Not enabled again here, because QS_DoFinish ends the dialog after this path.
  EnableNextAndCancel(dialog, false);
  SetControlTextNow(&dialog, kQsHintId, "Creating project...");
  if (!FolderExists(folder)) MakeFolderTree(folder);
  // The name comes from the typed path and the location from the resolved one. Typing "/work/Game"
  // gives a project named "Game" with its workspace in "/work/Game/.Velmaris".
  const std::string name = QS_ProjectNameOf(typed);
  const std::string workspace = JoinPath(folder, ".Velmaris");
  MakeFolderTree(workspace);
  CreateProjectScaffold(workspace, name, "PowerBASIC", "", "");
  HideFolder(workspace);
  ProjectStateRecord& project = CurrentProject();
  // Starting from a blank record keeps values of the previously open project out of the new one.
  project = ProjectStateRecord{};
  project.ProjectName = name;
  // The project record and the settings point to the workspace inside the folder, while the
  // wizard's own ProjectFolder is the folder the user picked.
  project.ProjectFolder = workspace;
  project.SplitThresholdOverride = CurrentSettings().DefaultSplitThreshold;
  CurrentQuickStart().ProjectName = name;
  SaveProjectState();
  CurrentSettings().ActiveProjectFolder = workspace;
  SaveAppConfig();
}

/// A brief as the user reads it: without the blank lines and blanks around it, with CR LF and LF line ends alike.
std::string BriefText(std::string_view text) {
  // Both sides of a comparison must pass through here: an edit control may hand back CR LF where
  // the file has LF. "\r\n Make a clock\r\nwith alarm \n" becomes "Make a clock\nwith alarm".
  std::string plain;
  for (char c : text) {
    if (c != '\r') plain += c;
  }
  // Text of nothing but blanks has no first position and returns early; the length computed below
  // needs both ends to exist.
  const std::size_t first = plain.find_first_not_of(" \t\n");
  if (first == std::string::npos) return {};
  return plain.substr(first, plain.find_last_not_of(" \t\n") - first + 1);
}

/// The raw brief already stored in the project of `folder` (open or not); empty when there is none.
std::string StoredBriefOf(const std::string& folder) {
  if (!FolderExists(folder)) return {};
  // The raw brief's place in a workspace, as UserDescriptionPath gives it for the open project.
  return BriefText(ReadTextFile(JoinPath(ProjectWorkspace(folder), "10_Definition/10_User_Description.txt")));
}

/// Asks before the goal replaces the brief a project in `folder` holds already; true when Start may go on.
bool MayReplaceStoredBrief(DialogHost& dialog, const std::string& folder) {
  // No question is asked when there is no brief to lose or when the goal is the same text apart
  // from line ends and surrounding blanks.
  const std::string stored = StoredBriefOf(folder);
  if (stored.empty() || stored == BriefText(dialog.Text(kQsGoalId))) return true;
  PlatformServices* services = CurrentPlatformServices();
  // Keeps the message box to a readable size: a brief of 1000 characters is cut to its first 300
  // plus dots, one of exactly 300 is shown whole.
  const std::string shown = stored.size() > 300 ? stored.substr(0, 300) + "..." : stored;
  // Without platform services the answer counts as No, so an existing brief is not replaced
  // unasked.
  if (services != nullptr &&
      services->AskYesNo(&dialog, kTitle,
                         "The folder " + VisibleProjectFolder(folder) + " holds a project with this brief:\r\n\r\n" +
                             shown +
                             "\r\n\r\nReplace it with the new goal? The project's approvals are withdrawn and "
                             "its definition starts again from the new goal.")) {
    return true;
  }
  dialog.SetText(kQsHintId, "The project's brief was kept. Choose another folder with < Back.");
  return false;
}

void ApplyBoardsAndGoal(DialogHost& dialog) {
  std::string message;
  // A failure here is logged and the goal is stored all the same; board defaults are not worth
  // stopping Start for.
  if (!ApplyTaskBoardDefaults(CurrentTaskChoice().TaskKey, message)) {
    if (!message.empty()) AppendLogLine(AppLogPath(), "Quick Start: task board default skipped | " + message);
  } else if (!message.empty()) {
    AppendLogLine(AppLogPath(), "Quick Start: " + message);
  }
  const std::string goal = Trim(dialog.Text(kQsGoalId));
  // An unchanged brief must not reach ReplaceRawDescription, since that would withdraw the
  // project's approvals for nothing.
  if (goal.empty() || BriefText(goal) == BriefText(ReadTextFile(UserDescriptionPath()))) return;
  // A new brief withdraws what was approved on the old one, as the definition stage's seed does.
  if (!ReplaceRawDescription(goal, message)) {
    AppendLogLine(AppLogPath(), "Quick Start: could not store the goal | " + message);
    // The project exists by now, so a failure to store the goal warns the user and Start still
    // completes.
    if (PlatformServices* services = CurrentPlatformServices()) {
      services->ShowMessage(&dialog, kTitle, "The goal was not stored as the project's brief: " + message,
                            MessageIcon::Warning);
    }
  }
}

/// Start on a folder that does not exist yet, other than the wizard's own proposal, asks before it is made; true
/// when Start may go on. Asked once the goal is typed and Start pressed, the question takes no key meant for the
/// goal; No keeps the wizard on the goal step with its text.
bool MayMakeMissingFolder(DialogHost& dialog, const std::string& folder) {
  const std::string& proposed = CurrentQuickStart().ProposedFolder;
  // The proposal is resolved the same way as the folder before comparing, otherwise a relative
  // path would not match its own resolved form. The proposed folder is not made here; QS_DoFinish
  // does that.
  if (FolderExists(folder) || (!proposed.empty() && folder == QS_FolderPath(proposed))) return true;
  PlatformServices* services = CurrentPlatformServices();
  if (services == nullptr || !services->AskYesNo(&dialog, kTitle, "Folder does not exist.\r\n\r\nCreate it now?")) {
    dialog.SetText(kQsHintId, "The selected folder does not exist.");
    return false;
  }
  // Made right after the Yes, so the later steps of QS_DoFinish find an existing, empty folder and
  // create the project in it.
  if (!MakeFolderTree(folder)) {
    dialog.SetText(kQsHintId, "Could not create the folder.");
    return false;
  }
  dialog.SetText(kQsFolderStatusId, "Created: " + folder);
  return true;
}

/// True when `folder` holds a project or the workspace of one (a scaffold Start would write over).
bool HoldsProject(const std::string& folder) {
  std::string why;
  // The second test catches a workspace that does not pass validation, for instance one left half
  // made. Start would write a scaffold over it, so it needs the run lock too.
  return FolderExists(folder) && (ValidateProjectFolder(folder, why) || FolderExists(JoinPath(folder, ".Velmaris")));
}

// Becomes part of the request for the lock in QS_DoFinish. It can promise that nothing was changed
// because the lock is asked for before anything is written to that project.
constexpr std::string_view kStartWaits =
    "Start changed nothing there: choose another folder with < Back, or start once that run has ended.";

// The wizard stays open on the goal step with its text, so the user can go back and choose another
// folder.
void RefuseHeldProject(DialogHost& dialog, const std::string& refusal) {
  if (PlatformServices* services = CurrentPlatformServices()) {
    services->ShowMessage(&dialog, kTitle, refusal, MessageIcon::Warning);
  }
  dialog.SetText(kQsHintId, "A run holds that project: Start changed nothing.");
}

// Leaves the wizard open and makes Next and Cancel usable again, so Start can be tried once more.
// The caller must return right after it.
void FinishFailed(DialogHost& dialog, const std::string& reason) {
  AppendLogLine(AppLogPath(), "Quick Start: ERROR " + reason + " in QS_DoFinish");
  if (PlatformServices* services = CurrentPlatformServices()) {
    services->ShowMessage(&dialog, kTitle, "Error creating project: " + reason, MessageIcon::Error);
  }
  EnableNextAndCancel(dialog, true);
  dialog.SetText(kQsHintId, "Error - please try again.");
}

}  // namespace

// Shared by the dialog callback and the QS_ methods, since RunModal is given no context pointer.
// OnOpened resets it, and it can still be read after the dialog has closed.
QuickStartState& CurrentQuickStart() {
  static QuickStartState state;
  return state;
}

// Kept apart from the wizard state because OnOpened has to stop the worker and clear it field by
// field instead of replacing the whole object.
QuickStartWorker& CurrentQuickStartWorker() {
  static QuickStartWorker worker;
  return worker;
}

// The controls of all three steps are laid over the same body area, so the dialog makes sense only
// after QS_ShowStep has hidden two of the sets. The bare numbers are labels that the step lists
// and the colour rows refer to by the same ids; change them together.
DialogSpec QuickStartDialogSpec() {
  constexpr unsigned kTab = kStyleTabStop;
  DialogSpec spec;
  spec.title = "Velmaris - Quick Start";
  spec.escape_closes = false;  // Escape must not drop the text typed here
  spec.width = 720;
  spec.height = 520;
  spec.Add(kQsHeaderId, ControlKind::Label, "", {0, 0, 720, 48})
      .Add(kQsTitleId, ControlKind::Label, "Quick Start", {24, 14, 160, 20})
      .Add(kQsMarker1Id, ControlKind::Label, "1", {446, 14, 22, 22})
      .Add(kQsMarker1LabelId, ControlKind::Label, "Provider", {470, 16, 50, 16})
      .Add(kQsMarker2Id, ControlKind::Label, "2", {530, 14, 22, 22})
      .Add(kQsMarker2LabelId, ControlKind::Label, "Folder", {554, 16, 40, 16})
      .Add(kQsMarker3Id, ControlKind::Label, "3", {602, 14, 22, 22})
      .Add(kQsMarker3LabelId, ControlKind::Label, "Prompt", {626, 16, 40, 16})
      .Add(kQsBodyId, ControlKind::Label, "", {12, 56, 696, 380})
      .Add(2257, ControlKind::Label, "Step 1: Choose Provider", {24, 72, 400, 20})
      .Add(2258, ControlKind::Label, "Select the AI provider that will analyze and build your project.",
           {24, 94, 660, 16})
      .Add(2263, ControlKind::Label, "Available Providers:", {24, 118, 200, 16})
      .Add(kQsProviderListId, ControlKind::ListBox, "", {24, 138, 320, 200}, kTab | kStyleVerticalScrollBar)
      .Add(2266, ControlKind::Label, "Model:", {364, 118, 100, 16})
      .Add(kQsModelComboId, ControlKind::DropDownList, "", {364, 138, 220, 200}, kTab | kStyleVerticalScrollBar)
      .Add(kQsRefreshId, ControlKind::Button, "&Refresh", {364, 254, 100, 24}, kTab)
      .Add(kQsSaveModelId, ControlKind::Button, "Save &Model", {474, 254, 110, 24}, kTab)
      .Add(kQsProviderNoteId, ControlKind::Label, "LM Studio is recommended for local work.", {24, 352, 660, 28})
      .Add(kQsProviderStatusId, ControlKind::Label, "", {24, 382, 660, 16})
      .Add(2259, ControlKind::Label, "Step 2: Select Project Folder", {24, 72, 400, 20})
      .Add(2260, ControlKind::Label, "Point Velmaris at an existing project folder, or create a new one.",
           {24, 94, 660, 16})
      .Add(2267, ControlKind::Label, "Project Folder:", {24, 118, 200, 16})
      .Add(kQsFolderId, ControlKind::TextBox, "", {24, 138, 400, 22}, kTab | kStyleBorder)
      .Add(kQsNewFolderId, ControlKind::Button, "New &Folder", {434, 136, 100, 26}, kTab)
      .Add(kQsBrowseId, ControlKind::Button, "Br&owse...", {544, 136, 100, 26}, kTab)
      .Add(kQsFolderStatusId, ControlKind::EditBox, "", {24, 178, 660, 72},
           kStyleReadOnly | kStyleVerticalScrollBar | kStyleBorder)
      .Add(2261, ControlKind::Label, "Step 3: Describe Your Goal", {24, 72, 400, 20})
      .Add(2262, ControlKind::Label, "Briefly describe what you want to achieve.", {24, 94, 660, 16})
      .Add(2269, ControlKind::Label, "Your Goal / Prompt:", {24, 118, 200, 16})
      .Add(kQsUndoId, ControlKind::Button, "&Undo", {296, 116, 120, 20}, kTab)
      .Add(kQsRefineId, ControlKind::Button, "&AI Refine", {424, 116, 120, 20}, kTab)
      .Add(kQsTranscribeId, ControlKind::Button, "&Transcribe", {552, 116, 128, 20}, kTab)
      .Add(kQsGoalId, ControlKind::EditBox, "", {24, 140, 660, 190}, kTab | kStyleVerticalScrollBar | kStyleBorder)
      .Add(2256, ControlKind::Label, "Tip: AI Refine adds task-specific detail; review the result before Start.",
           {24, 340, 660, 16})
      .Add(kQsAiStatusId, ControlKind::Label, "", {24, 370, 660, 16})
      .Add(kQsFooterId, ControlKind::Label, "", {12, 444, 696, 68})
      .Add(kQsHintId, ControlKind::Label, "", {24, 450, 400, 16})
      .Add(kQsBackId, ControlKind::Button, "< &Back", {444, 472, 70, 28}, kTab)
      .Add(kQsNextId, ControlKind::Button, "&Next >", {534, 472, 80, 28}, kTab | kStyleDefaultButton)
      .Add(kQsCancelId, ControlKind::Button, "&Cancel", {634, 472, 70, 28}, kTab);
  return spec;
}

// The snapshot is refreshed only when Start succeeded; after a cancel the wizard has not opened
// another project.
void RunQuickStartWizard() {
  const int result = ShowQuickStartDialog();
  if (result == 1) RefreshProjectSnapshot();
  AppendLogLine(AppLogPath(), "RunQuickStartPipeline: QS returned " + std::to_string(result));
}

int ShowQuickStartDialog() {
  PlatformServices* services = CurrentPlatformServices();
  if (services == nullptr) return 0;
  AppendLogLine(AppLogPath(), "QS: dialog created formIndex=1");
  // Whatever else RunModal may return counts as cancelled; QS_DoFinish is the one place here that
  // ends the dialog with 1.
  return services->RunModal(QuickStartDialogSpec(), QS_DialogCallback, nullptr) == 1 ? 1 : 0;
}

void QS_DialogCallback(DialogHost& dialog, const DialogMessage& message) {
  HandleDialogFrame(dialog, message);
  switch (message.event) {
    case DialogEvent::Opened:
      OnOpened(dialog);
      break;
    case DialogEvent::Timer:
      // Worker results arrive by polling on this timer, so they are taken in the dialog's own
      // callback like any other event.
      if (message.id == kQsTimerId) QS_PollWorker(dialog);
      break;
    case DialogEvent::Command:
      OnCommand(dialog, message);
      break;
    case DialogEvent::CloseRequest:
      CloseQuickStart(dialog);
      break;
    case DialogEvent::Destroyed:
      // Catches closings that did not pass through CloseQuickStart or QS_DoFinish. No dialog is
      // handed over, since it is going away.
      QS_StopWorker(nullptr);
      break;
    default:
      break;
  }
}

// Shows one step and fills in its texts without checking anything; moving forward relies on OnNext
// having validated first, while Back comes here directly.
void QS_ShowStep(DialogHost& dialog, int step) {
  for (int id : kStep1Ids) ShowDlgControl(&dialog, id, step == 1);
  for (int id : kStep2Ids) ShowDlgControl(&dialog, id, step == 2);
  for (int id : kStep3Ids) ShowDlgControl(&dialog, id, step == 3);
  ShowDlgControl(&dialog, kQsBackId, step >= 2);
  // The same button is Next and Start, and OnNext tells them apart by the stored step, so caption
  // and step must be changed together.
  dialog.SetText(kQsNextId, step == 3 ? "&Start" : "&Next >");
  CurrentQuickStart().Step = step;
  const AppSettings& settings = CurrentSettings();
  if (step == 1) {
    dialog.SetText(kQsHintId, "Choose a provider and optionally select a model.");
  } else if (step == 2 && SuggestFlag()) {
    // The active project is preferred and the projects root is the second choice. This runs on
    // each visit to the step, so a path typed earlier is replaced in suggestion mode.
    if (!Trim(settings.ActiveProjectFolder.str()).empty()) {
      dialog.SetText(kQsFolderId, settings.ActiveProjectFolder.str());
      dialog.SetText(kQsFolderStatusId, "Current project: " + settings.ActiveProjectFolder.str());
    } else if (!Trim(settings.ProjectsRoot.str()).empty()) {
      dialog.SetText(kQsFolderId, settings.ProjectsRoot.str());
    }
    dialog.SetText(kQsHintId, "Select the existing project folder, then click Next.");
  } else if (step == 2) {
    // A new folder, never the open project: Start must not write a new goal over a project the user did not pick.
    // Proposed once: a folder typed here is kept when the user goes back and comes here again.
    if (CurrentQuickStart().ProposedFolder.empty()) {
      CurrentQuickStart().ProposedFolder = QS_DefaultFolder();
      dialog.SetText(kQsFolderId, CurrentQuickStart().ProposedFolder);
    }
    dialog.SetText(kQsFolderStatusId, QS_FolderStepStatus(dialog.Text(kQsFolderId)));
    dialog.SetText(kQsHintId, "Select or create the target project folder.");
  } else {
    dialog.SetText(kQsHintId, "Describe the goal, optionally use AI Refine, then click Start.");
  }
  // The step's first input takes the keys, also when Enter on the step before brought it here.
  if (step == 2) dialog.SetFocus(kQsFolderId);
  if (step == 3) dialog.SetFocus(kQsGoalId);
}

// Tells in advance what Start will do with the folder, and has to agree with the decisions in
// QS_DoFinish. It only looks: no folder is made and no lock is taken.
std::string QS_FolderStepStatus(std::string_view typed) {
  const std::string folder = QS_FolderPath(Trim(typed));
  if (folder.empty()) return "";
  if (FolderExists(folder)) {
    std::string message;
    if (ValidateProjectFolder(folder, message)) {
      // This is information for the moment of typing. A run may begin or end before Start is
      // pressed, which is why QS_DoFinish asks for the lock itself.
      if (const ProjectRunHolder run = ProjectRunHolderOf(folder); run.running) {
        return "Existing project: " + ProjectHolderText(run) + " Start changes nothing there until that run has ended.";
      }
      return "Existing project: Start opens it and gives it the goal (it asks before replacing a brief).";
    }
    return "Existing folder: Start makes the project in it, as a PowerBASIC project." + std::string(kCProjectWay);
  }
  // The wizard's own proposal is made without a question, a missing folder typed by the user is
  // asked about; the same comparison decides it in MayMakeMissingFolder.
  if (folder == QS_FolderPath(CurrentQuickStart().ProposedFolder)) {
    return "New project folder: Start makes it, as a PowerBASIC project (Quick Start makes every new project in "
           "PowerBASIC)." + std::string(kCProjectWay);
  }
  return "This folder does not exist yet: Start asks before it makes it.";
}

// Returns false with a message for the hint line. Passing the folder step also stores the resolved
// folder in the wizard state.
bool QS_ValidateStep(DialogHost& dialog, std::string& message) {
  message.clear();
  const int step = CurrentQuickStart().Step;
  if (step == 1) {
    if (dialog.SelectedIndex(kQsProviderListId) >= 0) return true;
    message = "Please select a provider.";
    return false;
  }
  if (step == 3) {
    // Counted after trimming and in bytes: "Game" is refused with 4, "Clock" passes with 5, and
    // blanks around a short word do not help.
    if (Trim(dialog.Text(kQsGoalId)).size() >= 5) return true;
    message = "Please enter a description (at least 5 characters).";
    return false;
  }
  const std::string typed = Trim(dialog.Text(kQsFolderId));
  if (typed.empty()) {
    message = "Please enter or browse to a project folder.";
    return false;
  }
  // A folder that does not exist yet is asked about on Start, not here: the keys typed right after Next belong to
  // the goal box, and a question coming up now would take them (its space pressing Yes, the rest lost).
  const std::string folder = QS_FolderPath(typed);
  if (SuggestFlag() && !FolderExists(folder)) {  // the improvement suggested is one of a project there
    message = "The selected folder does not exist.";
    return false;
  }
  CurrentQuickStart().ProjectFolder = folder;
  return true;
}

// Fills the list with the enabled providers and selects the preferred one. If that one is disabled
// or unknown, the first entry is selected; with no provider enabled nothing is, and step 1 cannot
// be left.
void QS_FillProviderList(DialogHost& dialog) {
  dialog.ClearItems(kQsProviderListId);
  const std::string preferred = UpperTrim(CurrentSettings().PreferredProviderKey.str());
  int selected = -1;
  // Provider numbers start at 1, because 0 is what a failed name lookup gives.
  for (int index = 1; index <= kProviderCount; ++index) {
    const ProviderSettings& provider = Provider(index);
    if (provider.Enabled == 0) continue;
    // The count before adding is the position the entry is about to get. With provider 1 enabled,
    // 2 disabled and 3 preferred, the count is 1 when 3 is reached, so row 1 is selected and not
    // row 3.
    if (selected < 0 && UpperTrim(provider.Key.str()) == preferred) selected = dialog.ItemCount(kQsProviderListId);
    dialog.AddItem(kQsProviderListId, provider.DisplayName.str());
  }
  if (selected < 0 && dialog.ItemCount(kQsProviderListId) > 0) selected = 0;
  if (selected >= 0) dialog.SetSelectedIndex(kQsProviderListId, selected);
}

// Rebuilds the combo for the selected provider, from the model list file where the provider has
// one. It must run again after each change of provider or of that file.
void QS_FillModelCombo(DialogHost& dialog) {
  const int index = ProviderIndexByName(ComboSelectedText(&dialog, kQsProviderListId));
  dialog.ClearItems(kQsModelComboId);
  if (index == 0) {
    dialog.Enable(kQsModelComboId, false);
    return;
  }
  const std::string current = CurrentModelOf(index);
  // Without a list there is nothing to choose, so the combo is disabled and shows the stored model
  // or a default label as its single entry.
  if (!ProviderHasModelList(index)) {
    dialog.Enable(kQsModelComboId, false);
    dialog.AddItem(kQsModelComboId, current.empty() ? DefaultModelLabel(index) : current);
    dialog.SetSelectedIndex(kQsModelComboId, 0);
    return;
  }
  dialog.Enable(kQsModelComboId, true);
  const std::string list = Trim(ModelListText(index, current));
  if (list.empty()) {
    // The leading parenthesis marks this as a placeholder; QS_SaveModel refuses entries that begin
    // with one.
    dialog.AddItem(kQsModelComboId, "(no models)");
    dialog.SetSelectedIndex(kQsModelComboId, 0);
    return;
  }
  int selected = -1;
  for (const std::string& line : SplitLines(list)) {
    const std::string model = Trim(line);
    if (model.empty()) continue;
    if (selected < 0 && SameTextIgnoringCase(model, current)) selected = dialog.ItemCount(kQsModelComboId);
    dialog.AddItem(kQsModelComboId, model);
  }
  // A stored model missing from the list leaves the first entry selected. The setting itself does
  // not change until Save Model is pressed.
  dialog.SetSelectedIndex(kQsModelComboId, selected < 0 ? 0 : selected);
}

void QS_RefreshModels(DialogHost& dialog) {
  const int index = ProviderIndexByName(ComboSelectedText(&dialog, kQsProviderListId));
  if (index == 0) return;
  // Shown at once because the refresh below keeps this handler busy until it returns, and a text
  // set the ordinary way might not be seen before that.
  SetControlTextNow(&dialog, kQsProviderStatusId, "Refreshing models...");
  std::string message;
  const bool ok = RefreshProviderModels(index, message);
  dialog.SetText(kQsProviderStatusId, ok ? std::string("Models refreshed.") : message);
  // Refilled after a failure too, so the combo again matches the stored model and whatever list is
  // on file.
  QS_FillModelCombo(dialog);
}

// Stores the model with its provider and saves the settings. Going on with Next does not do this:
// a model chosen but not saved is not used by Start.
void QS_SaveModel(DialogHost& dialog) {
  const int index = ProviderIndexByName(ComboSelectedText(&dialog, kQsProviderListId));
  if (index == 0 || ComboHasItems(&dialog, kQsModelComboId) == 0) return;
  const std::string model = Trim(ComboSelectedText(&dialog, kQsModelComboId));
  if (model.empty() || model.front() == '(') return;
  Provider(index).ModelName = model;
  SaveAppConfig();
  dialog.SetText(kQsProviderStatusId, "Model saved: " + model);
}

// Looked up through the display name shown in the list. An empty key means no known provider is
// selected, and callers then leave the stored routes alone.
std::string QS_SelectedProviderKey(DialogHost& dialog) {
  const int index = ProviderIndexByName(ComboSelectedText(&dialog, kQsProviderListId));
  return index == 0 ? std::string() : Provider(index).Key.str();
}

// The common form for comparing and using folders: trimmed, without separators at the end and
// resolved by ResolveAppPath. Empty input stays empty and is not resolved to some default place.
std::string QS_FolderPath(std::string_view text) {
  const std::string trimmed = WithoutTrailingSeparators(Trim(text));
  return trimmed.empty() ? std::string() : ResolveAppPath(trimmed);
}

// The last part of the path is the name: "/work/Game/" gives "Game". Text without any separator,
// such as "Game", and the bare root "/" both give "NewProject".
std::string QS_ProjectNameOf(std::string_view text) {
  const std::string trimmed = WithoutTrailingSeparators(Trim(text));
  const std::size_t slash = trimmed.find_last_of("/\\");
  if (slash == std::string::npos) return "NewProject";
  const std::string name = trimmed.substr(slash + 1);
  return name.empty() ? std::string("NewProject") : name;
}

std::string QS_DefaultFolder() {
  const std::string candidate = Trim(CurrentSettings().ActiveProjectFolder.str());
  // Only a suggestion works on the active project, and only while its folder still exists; a
  // normal task gets a new folder so that the open project is not the target by default.
  if (SuggestFlag() && !candidate.empty() && FolderExists(QS_FolderPath(candidate))) return candidate;
  return QS_NewProjectFolder();
}

// Picks the folder under which new projects are proposed, taking the first that works: the
// configured projects root, the testing folder under the application root, the application root,
// then the program's folder. It may create either of the first two.
std::string QS_ProjectsBase() {
  const std::string root = QS_FolderPath(CurrentSettings().ProjectsRoot.str());
  const std::string desktop = DesktopFolder();
  // Compared without regard to case, and only the desktop itself is passed over: a root of
  // "Desktop/Projects" is still accepted.
  const bool onDesktop = !desktop.empty() && UpperText(root) == UpperText(desktop);
  // The projects root is made when it is missing yet: a new user's first project must not land in the
  // application root beside Config and Logs.
  if (!root.empty() && !onDesktop && (FolderExists(root) || MakeFolderTree(root))) return root;
  const std::string testing = JoinPath(AppRoot(), "TargetProjects/Testing");
  if (FolderExists(testing) || MakeFolderTree(testing)) return testing;
  if (FolderExists(AppRoot())) return AppRoot();
  return ExecutableFolder();
}

std::string QS_NewProjectFolder() {
  const std::string base = QS_ProjectsBase();
  const std::string folder = UniqueProjectFolderIn(base, "NewProject");
  // When no free name could be found, the base folder itself is offered, so the folder box is not
  // left empty.
  return folder.empty() ? base : folder;
}

void QS_BrowseFolder(DialogHost& dialog) {
  // Both the starting place for the picker and the variable it writes the choice to; on a cancel
  // the box keeps its text.
  std::string folder = ExistingFolderOrBase(dialog);
  if (!PickFolder(folder, &dialog)) return;
  dialog.SetText(kQsFolderId, folder);
  dialog.SetText(kQsFolderStatusId, "Selected: " + folder);
}

// Unlike a path typed into the box, a folder named here is created at once. If the name is taken,
// only the status line changes and the box keeps its previous folder.
void QS_NewFolder(DialogHost& dialog) {
  const std::string base = ExistingFolderOrBase(dialog);
  std::string answer;
  if (ShowTextInputDialog("New Folder", "Enter name for new project folder under:\r\n" + base, "", false, answer) !=
          1 ||
      Trim(answer).empty()) {
    return;
  }
  // The answer passes through SafeIdentifier before it is joined to the base, so the folder made
  // can be named differently from what was typed; the box then shows the real path.
  const std::string target = JoinPath(WithoutTrailingSeparators(base), SafeIdentifier(Trim(answer)));
  if (FolderExists(target)) {
    dialog.SetText(kQsFolderStatusId, "Folder already exists: " + target);
  } else if (MakeFolderTree(target)) {
    dialog.SetText(kQsFolderId, target);
    dialog.SetText(kQsFolderStatusId, "Created: " + target);
  }
}

// Carries out Start. The order matters: questions and the run lock come first, then the provider
// settings, then the project, its boards and its goal, so a No or a held project leaves settings
// and project untouched.
void QS_DoFinish(DialogHost& dialog) {
  const std::string typed = Trim(dialog.Text(kQsFolderId));
  const std::string folder = QS_FolderPath(typed);
  if (!MayMakeMissingFolder(dialog, folder)) return;
  // Start writes into a project already in the folder (its brief, routes and boards, or a scaffold over it): it
  // holds the project's run lock until it is done, as a stage window's action does, and is refused while a run
  // holds the project.
  std::unique_ptr<ProjectRunLock> hold;
  if (HoldsProject(folder)) {
    std::string refusal;
    // The holder is declared outside this block so that the lock lasts until the method returns,
    // on every path, including the questions below.
    hold = HoldProjectFolder(folder, kStartWaits, refusal);
    if (!hold) {
      RefuseHeldProject(dialog, refusal);
      return;
    }
  }
  // Asked with the lock already held, so a run that respects the lock cannot begin on the project
  // while the user is still deciding.
  if (!MayReplaceStoredBrief(dialog, folder)) return;
  QuickStartState& state = CurrentQuickStart();
  state.ProjectFolder = folder;
  const std::string key = QS_SelectedProviderKey(dialog);
  if (!key.empty()) {
    // Each stage route slot names a settings field, and all of them get the same provider: Quick
    // Start uses one provider for the whole project.
    for (const detail::StageRouteSlot& slot : detail::kStageRouteSlots) CurrentSettings().*slot.field = key;
    CurrentSettings().PreferredProviderKey = key;
    SaveAppConfig();
  }
  std::string message;
  // A folder that is missing or is no valid project gets a new scaffold; a valid project is opened
  // instead. The missing case is the wizard's proposal, which MayMakeMissingFolder let through
  // without making it.
  if (!FolderExists(folder) || !ValidateProjectFolder(folder, message)) {
    if (!FolderExists(folder) && !MakeFolderTree(folder)) {
      FinishFailed(dialog, "could not create " + folder);
      return;
    }
    CreateQuickStartProject(dialog, folder, typed);
  } else {
    if (!OpenProjectFolder(folder, message)) {
      if (PlatformServices* services = CurrentPlatformServices()) {
        // Next and Cancel were not disabled on this path, so returning is enough to let the user
        // choose another folder.
        services->ShowMessage(&dialog, kTitle, "Could not load project: " + message, MessageIcon::Warning);
      }
      return;
    }
    state.ProjectName = CurrentProject().ProjectName.str();
  }
  // Needs the project open, as both branches above have left it: the brief it compares and
  // replaces is that of the current project.
  ApplyBoardsAndGoal(dialog);
  state.ProjectFolder = folder;
  AppendLogLine(AppLogPath(), "Quick Start: project ready | name=" + state.ProjectName + " | folder=" + folder);
  // The worker is stopped before the dialog ends, so that a refinement still under way has no
  // closed window to report to.
  QS_StopWorker(&dialog);
  dialog.EndDialog(1);
}

// Each row gives a pair of colours and the control ids they apply to. A label added to the spec
// needs its id in one of these rows to match the area it lies on.
void ApplyQuickStartColors(DialogHost& dialog) {
  ApplyColorRows(&dialog,
                 {{{{24, 54, 86}, {214, 230, 246}},
                   {kQsHeaderId, kQsTitleId, kQsMarker1Id, kQsMarker1LabelId, kQsMarker2Id, kQsMarker2LabelId,
                    kQsMarker3Id, kQsMarker3LabelId}},
                  {{{34, 42, 54}, {240, 243, 247}},
                   {kQsBodyId, 2257, 2258, 2259, 2260, 2261, 2262, 2263, 2264, kQsProviderStatusId, 2266, 2267,
                    kQsFolderStatusId, 2269, kQsAiStatusId}},
                  {{{34, 42, 54}, {219, 240, 228}}, {2256}},
                  {{{34, 42, 54}, {241, 230, 184}}, {kQsFooterId, kQsHintId}}});
}

}  // namespace velmaris
