#include "ui/dashboard.h"

#include <vector>

#include "definition/board_routing.h"
#include "definition/prompt_tiers.h"
#include "definition/runs_contract.h"
#include "foundation/cli_run_records.h"
#include "foundation/app_settings.h"
#include "foundation/project_run_lock.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "foundation/window_helpers.h"
#include "platform/files.h"
#include "platform/platform_services.h"
#include "readiness/readiness_files.h"
#include "stubs/structural_gates.h"
#include "ui/dialog_controls.h"
#include "ui/pending_dialogs.h"
#include "ui/pipeline_monitor.h"
#include "ui/project_setup.h"
#include "ui/run_child.h"
#include "ui/settings_dialog.h"
#include "ui/speech_settings.h"
#include "ui/stage_board_block.h"
#include "ui/stage_dialogs.h"
#include "ui/task_chooser.h"
#include "ui/board_of_experts_dialog.h"
#include "ui/todo_dialog.h"

namespace velmaris {
namespace {

constexpr int kDefaultWidth = 1040;
constexpr int kDefaultHeight = 730;

std::vector<int> IdRange(int first, int last) {
  std::vector<int> ids;
  for (int id = first; id <= last; ++id) ids.push_back(id);
  return ids;
}

const std::vector<ColorRow>& DashboardColors() {
  static const std::vector<ColorRow> rows = [] {
    std::vector<int> stage_band = IdRange(1017, 1033);
    stage_band.insert(stage_band.begin(), 1013);
    std::vector<int> snapshot_band = IdRange(1034, 1037);
    snapshot_band.insert(snapshot_band.begin(), 1014);
    std::vector<int> stage_buttons = IdRange(1001, 1008);
    stage_buttons.push_back(1038);
    return std::vector<ColorRow>{
        {{{24, 54, 86}, {214, 230, 246}}, {1012, 1015, 1016}},
        {{{92, 70, 16}, {247, 238, 204}}, stage_band},
        {{{24, 88, 58}, {219, 240, 228}}, snapshot_band},
        {{{36, 66, 48}, {236, 248, 241}}, {1009, 1010, 1011}},
        {{{92, 70, 16}, {241, 230, 184}}, stage_buttons},
        {{{24, 54, 86}, {214, 230, 246}}, {1041, 1042, 1043}},
    };
  }();
  return rows;
}

// The dashboard while it is open (the main window), and the rectangle its next opening starts with.
DialogHost*& DashboardHandle() {
  static DialogHost* handle = nullptr;
  return handle;
}

Rect& OpeningRect() {
  static Rect rect;
  return rect;
}

DialogHost* OpenDashboard() {
  DialogHost* handle = DashboardHandle();
  return IsLiveDialog(handle) && !handle->Ended() ? handle : nullptr;
}

/// Recent projects whose folder was found gone (deleted or moved) and taken off the list, for the project box.
std::string& GoneProjectsNote() {
  static std::string note;
  return note;
}

/// Takes a project folder that is gone (deleted or moved) off the recent projects and saves that; the note says
/// what happened.
void ForgetGoneProject(const std::string& folder) {
  std::string& recent = CurrentSettings().RecentProjects;
  std::string kept;
  for (const std::string& field : SplitFields(recent, '|')) {
    if (field.empty()) break;
    if (field != folder) kept += (kept.empty() ? "" : "|") + field;
  }
  recent = kept;
  if (VisibleProjectFolder(CurrentSettings().ActiveProjectFolder.str()) == folder) {
    CurrentSettings().ActiveProjectFolder = "";
  }
  SaveAppConfig();
  GoneProjectsNote() = "The project folder " + folder + " is gone (deleted or moved): it left the recent projects.";
}

/// The project that was active last, when its folder is gone: it leaves the recent projects with a word.
void ForgetGoneActiveProject() {
  const std::string active = Trim(CurrentSettings().ActiveProjectFolder.str());
  if (IsProjectOpen() || active.empty()) return;
  if (FolderExists(active)) {
    // There, but no project any more (its state file deleted, or a half-made folder): it stays listed, with why.
    std::string why;
    if (!ValidateProjectFolder(active, why)) {
      GoneProjectsNote() = "The last project, " + VisibleProjectFolder(active) + ", could not be opened: " + why;
    }
    return;
  }
  const std::string visible = VisibleProjectFolder(active);
  ForgetGoneProject(FolderExists(visible) ? active : visible);
}

/// The recent projects, with the open project's entry selected so that the box shows which project is active.
void FillRecentProjects(DialogHost& dialog) {
  dialog.ClearItems(kDashRecentListId);
  const std::string& recent = CurrentSettings().RecentProjects;
  const std::string active = IsProjectOpen() ? VisibleProjectFolder(CurrentProject().ProjectFolder.str()) : "";
  int selected = -1;
  size_t start = 0;
  while (!recent.empty() && start <= recent.size()) {
    const size_t bar = recent.find('|', start);
    const std::string field = recent.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    if (field.empty()) break;
    if (!active.empty() && field == active) selected = dialog.ItemCount(kDashRecentListId);
    dialog.AddItem(kDashRecentListId, field);
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  dialog.SetSelectedIndex(kDashRecentListId, selected);
}

/// No project is open here, while another process (`project:create` on the terminal, a second window) made one the
/// active project in the settings file meanwhile: it is opened, and the dashboard's recent projects show it. Only
/// these two settings are read again; the others are this window's.
void OpenProjectMadeElsewhere() {
  const std::string path = AppConfigPath();
  const std::string active = Trim(IniRead(path, "App", "ActiveProjectFolder", ""));
  std::string why;
  if (active.empty() || !ValidateProjectFolder(active, why)) return;
  CurrentSettings().RecentProjects = IniRead(path, "App", "RecentProjects", CurrentSettings().RecentProjects);
  std::string message;
  if (!OpenProjectFolder(active, message)) return;
  GoneProjectsNote().clear();
  if (DialogHost* dialog = OpenDashboard()) FillRecentProjects(*dialog);
  RefreshProjectSnapshot();
}

void Tell(DialogHost& dialog, std::string_view text) {
  if (PlatformServices* services = CurrentPlatformServices()) {
    services->ShowMessage(&dialog, "Velmaris", text, MessageIcon::Information);
  }
}

void RememberAndSave(DialogHost& dialog) {
  RememberMainWindowRect(&dialog);
  SaveAppConfig();
}

/// Closing the dashboard while a run holds the open project: the user says whether the run stops or goes on
/// without a window (a later window's START watches it and can cancel it). A program being ended answers No.
void AskAboutRunGoingOn(DialogHost& dialog) {
  if (!IsProjectOpen()) return;
  const std::string folder = CurrentProject().ProjectFolder.str();
  const ProjectRunHolder run = ProjectRunHolderOf(folder);
  PlatformServices* services = CurrentPlatformServices();
  // A stage window's action or step child belongs to its window (here or in another program), which stops it: it
  // is no run to stop from here.
  if (!run.running || IsWindowAction(run) || services == nullptr) return;
  const std::string question =
      RunGoingOnText(run) +
      "\r\n\r\nStop the run now?\r\n\r\nYes stops it. No lets it run on without a window: START in a later "
      "window watches it and can cancel it, and the dashboard shows how it ended.";
  if (!services->AskYesNo(&dialog, "Velmaris", question)) return;
  if (!StopProjectRun(folder, run)) {
    services->ShowMessage(&dialog, "Velmaris", "The run could not be stopped: it ended meanwhile or is not this "
                          "user's.", MessageIcon::Warning);
  }
}

void OnOpened(DialogHost& dialog) {
  DashboardHandle() = &dialog;
  SetMainWindow(&dialog);
  dialog.MoveWindow(OpeningRect());
  SetDialogIcons(&dialog);
  LoadAppConfig();
  KeepWindowOnMonitor(&dialog);
  RememberMainWindowRect(&dialog);
  GoneProjectsNote().clear();
  ForgetGoneActiveProject();
  FillRecentProjects(dialog);
  ApplyDashboardColors(&dialog);
  RefreshProjectSnapshot();
}

void LoadAndRun(DialogHost& dialog) {
  const std::string folder = Trim(ComboSelectedText(&dialog, kDashRecentListId));
  if (folder.empty()) {
    Tell(dialog, dialog.ItemCount(kDashRecentListId) == 0
                     ? "No recent project yet. Use Start New Project to make one."
                     : "Choose a project in the list of recent projects first, then click Load & Run.");
    return;
  }
  std::string message;
  if (OpenProjectFolder(folder, message)) {
    FillRecentProjects(dialog);  // the loaded project moves to the top and stays shown
    RefreshProjectSnapshot();
    return;
  }
  if (!FolderExists(folder)) {
    ForgetGoneProject(folder);
    FillRecentProjects(dialog);
    RefreshProjectSnapshot();
    message += " " + GoneProjectsNote();
  }
  if (PlatformServices* services = CurrentPlatformServices()) {
    services->ShowMessage(&dialog, "Load Failed", "Could not load project: " + message, MessageIcon::Error);
  }
}

/// The open project's folder found gone (deleted or moved) when a window is asked for: the user is told, nothing is
/// written into it (it would come back as a skeleton), and the project is closed and leaves the recent projects.
bool ForgetOpenProjectWhenGone(DialogHost& dialog) {
  const std::string folder = CurrentProject().ProjectFolder.str();
  const std::string gone = ProjectFolderGoneText(folder);
  if (gone.empty()) return false;
  Tell(dialog, gone);
  CurrentProject() = ProjectStateRecord{};
  ForgetGoneProject(VisibleProjectFolder(folder));
  FillRecentProjects(dialog);
  RefreshProjectSnapshot();
  return true;
}

/// Runs the stage window of a dashboard button (they all need an open project); false for any other button.
bool ShowStageDialog(int id) {
  switch (id) {
    case kDashStartId: ShowPipelineWindow(); return true;
    case kDashDefinitionId: ShowDefinitionDialog(); return true;
    case kDashStructureId: ShowStructureDialog(); return true;
    case kDashCodeContextId: ShowCodeContextDialog(); return true;
    case kDashStubSystemId: ShowStubSystemDialog(); return true;
    case kDashTodoId: ShowTodoInterfacesDialog(); return true;
    case kDashLogsId: ShowLogsStatusDialog(); return true;
    default: return false;
  }
}

void OnCommand(DialogHost& dialog, int id) {
  switch (id) {
    case kDashNewProjectId:
      // A new project: the wizard proposes a new folder, not the open project's next improvement.
      CurrentTaskChoice().SuggestNextImprovement = 0;
      RunQuickStartPipeline();
      FillRecentProjects(dialog);  // a project made there is listed at once
      break;
    case kDashLoadRunId:
      LoadAndRun(dialog);
      return;
    case kDashProjectSetupId:
      ShowProjectSetupDialog();
      FillRecentProjects(dialog);
      break;
    case kDashSettingsId:
      ShowSettingsDialog();
      break;
    case kDashExpertsBoardId:
      ShowBoardOfExpertsDialog();
      break;
    default:
      if (!IsProjectOpen() && (id == kDashStartId || id == kDashLogsId)) {
        Tell(dialog, "No project is open. Use Start New Project, or choose a recent project and click Load & Run.");
        return;
      }
      if (!IsProjectOpen() || ForgetOpenProjectWhenGone(dialog) || !ShowStageDialog(id)) return;
      // The window's actions and the runs it started or watched wrote the project: shown as it is on disk now.
      ReloadOpenProject();
      break;
  }
  RefreshProjectSnapshot();
}

std::string ActiveProjectText() {
  if (!IsProjectOpen()) {
    return GoneProjectsNote().empty() ? "No active target project."
                                      : "No active target project. " + GoneProjectsNote();
  }
  const ProjectStateRecord& project = CurrentProject();
  const std::string text = "Project: " + project.ProjectName.str() + "\r\nFolder: " + project.ProjectFolder.str();
  return FolderExists(project.ProjectFolder.str()) ? text : text + "\r\nThis folder is gone (deleted or moved).";
}

std::string RoutesText() {
  const AppSettings& settings = CurrentSettings();
  // With --use-test-providers the routes stay as set, but the deterministic test provider answers every stage.
  const bool test = CurrentCliRun().UseTestProviders != 0;
  const std::string answered_by = test ? "Test providers answer every stage (--use-test-providers); a brief of "
                                         "your own ends at the force split.\r\n"
                                       : "";
  const auto route = [test](const std::string& key) { return test ? "test (route " + key + ")" : key; };
  return answered_by + JoinCrLf({
      "Definition: " + route(settings.RouteDefinition.str()),
      "Structure: " + route(settings.RouteStructure.str()),
      "Coding: " + route(settings.RouteCoding.str()) + " | Inspector: " + route(settings.RouteInspector.str()),
      "Preset Assist: " + route(settings.RoutePresetAssist.str()),
      "Speech: " + (IsSpeechEnabled() ? ConfiguredSpeechModel() : std::string("disabled")),
  });
}

/// How the project's last run ended, as its run records tell it.
std::string LastRunEndText(const std::string& run_id) {
  const std::string path = RunManifestPath(run_id);
  if (!FileExists(path)) return "Last run " + run_id + ": its records are not under this application root.";
  const IniSnapshot manifest(path);
  const std::string code = Trim(manifest.Read("Run", "LastExitCode", ""));
  const std::string status = Trim(manifest.Read("Run", "LastStatus", ""));
  std::string text = "Last run " + run_id + ": ";
  const std::string state = Trim(manifest.Read("Run", "WorkflowState", ""));
  if (state == "Canceled") return text + (status.empty() ? std::string("canceled from its window.") : status);
  if (state == "Running") {
    text += "ended without writing its end (stopped or killed)";
  } else if (code == "0") {
    text += "ended with exit code 0";
  } else {
    text += "stopped with exit code " + code;
  }
  return status.empty() ? text + "." : text + ": " + WindowStopAdvice(status);
}

/// The gate lets completion go on; once a readiness check has run, the line does not say "ready" beside a report
/// that says the project is not, nor beside one that judged the program by expected runs or a description that
/// have changed since.
std::string CompletionReadinessLine() {
  const std::string runtime = ReadinessRuntimePath();
  if (!FileExists(runtime)) return "Completion readiness: ready";
  const std::string ready = Trim(IniRead(runtime, "Readiness", "Ready", ""));
  const std::string contract = Trim(IniRead(runtime, "Readiness", "Contract", ""));
  if (!contract.empty() && contract != RunsContractDigest()) {
    return "Completion readiness: to be judged again; the readiness report (" + ReadinessReportPath() +
           ") judged the program by expected runs or a description that changed since";
  }
  if (UpperTrim(ready) == "YES") return "Completion readiness: ready (the readiness report says Ready: Yes)";
  return "Completion readiness: completion may go on; the readiness report says Ready: " +
         (ready.empty() ? std::string("No") : ready) + " (" + ReadinessReportPath() + ")";
}

std::string BmadText() {
  return IsBmadEnabled() ? "BMAD: " + BmadTierCaption(EffectiveBmadTier()) : std::string("BMAD off");
}

void UpdateEnabledStates(DialogHost* dialog) {
  const ProjectStateRecord& project = CurrentProject();
  const int open = IsProjectOpen() ? 1 : 0;
  EnableDlgControl(dialog, kDashDefinitionId, open);
  EnableDlgControl(dialog, kDashExpertsBoardId, open);
  EnableDlgControl(dialog, kDashStructureId, project.DescriptionApproved != 0);
  EnableDlgControl(dialog, kDashCodeContextId, project.StructureApproved != 0);
  EnableDlgControl(dialog, kDashStubSystemId, project.StructureApproved != 0 && project.CodeContextReady != 0);
  EnableDlgControl(dialog, kDashTodoId, project.StubStructureApproved != 0);
}

}  // namespace

Rect DashboardGeometry(const Rect& screen) {
  const AppSettings& settings = CurrentSettings();
  // The stored rectangle is the window's frame, the size asked of a new window its client area: taking the stored
  // size as the client's would grow the window by its frame at every start. The layout's size stays; the stored
  // place is taken back.
  Rect rect;
  rect.width = kDefaultWidth;
  rect.height = kDefaultHeight;
  if (settings.MainWidth > 0 && settings.MainHeight > 0) {
    rect.x = settings.MainLeft;
    rect.y = settings.MainTop;
  } else {
    rect.x = (screen.width - rect.width) / 2;
    rect.y = (screen.height - rect.height) / 2;
  }
  return rect;
}

DialogSpec DashboardDialogSpec(int width, int height) {
  const unsigned text_box = kStyleReadOnly | kStyleVerticalScrollBar | kStyleBorder;
  const unsigned button = kStyleTabStop;
  DialogSpec spec;
  spec.title = "Velmaris Dashboard";
  spec.escape_closes = false;  // Escape must not end the program
  spec.width = width;
  spec.height = height;
  spec.Add(1012, ControlKind::Label, " ", {12, 12, 1016, 96})
      .Add(1013, ControlKind::Label, " ", {12, 120, 1016, 298})
      .Add(1014, ControlKind::Label, " ", {12, 458, 1016, 260})
      .Add(1015, ControlKind::Label, "Velmaris Workflow", {24, 30, 160, 18})
      .Add(1016, ControlKind::Label,
           "Use the buttons on the left in order. Each stage stores its work inside the active target project folder.",
           {196, 30, 810, 18})
      .Add(kDashRecentListId, ControlKind::DropDownList, "", {24, 72, 460, 200}, kStyleTabStop | kStyleVerticalScrollBar)
      .Add(kDashNewProjectId, ControlKind::Button, "Start &New Project", {502, 70, 130, 24}, button)
      .Add(kDashLoadRunId, ControlKind::Button, "&Load && Run", {640, 70, 130, 24}, button)
      .Add(kDashExpertsBoardId, ControlKind::Button, "E&xperts Board", {858, 56, 140, 24}, button)
      .Add(kDashBmadLabelId, ControlKind::Label, "BMAD off", {858, 84, 140, 18})
      .Add(1017, ControlKind::Label, "Workflow Stages", {24, 106, 120, 14});
  struct Stage {
    int button_id;
    const char* caption;
    int purpose_id;
    const char* purpose;
    const char* sample;
  };
  static constexpr Stage kStages[] = {
      {1001, "&Project Setup", 1018, "Create or activate a target project folder.",
       "Sample: MyCompiler -> MyCompiler_001"},
      {1002, "&Settings", 1020, "Configure providers, routes, thresholds, and paths.",
       "Sample: Definition=Codex | Coding=Kestrune | Inspector=Kimi"},
      {1003, "&Definition", 1022, "Write the raw project brief and refine it with AI.",
       "Sample: BASIC compiler with lexer, parser, IR, and linker"},
      {1004, "St&ructure", 1024, "Approve features, commands, flow, subsystems, and languages.",
       "Sample: Commands = LET, IF, FOR, PRINT"},
      {1005, "&Code Context", 1026, "Define language rules, compiler hints, and forbidden patterns.",
       "Sample: PowerBASIC = no forward declares, COMMON for SLL exports"},
      {1006, "Stu&b System", 1028, "Generate and refine stubs until the structure is final.",
       "Sample: Parser -> ParseIf, ParseFor, ParseWhile"},
      {1007, "&Todo / Interfaces", 1030, "Run the caller-first completion stage with upstream context.",
       "Sample: unresolved callers temporarily move ahead of leaf work"},
      {1008, "Lo&gs / Status", 1032, "Review app logs, project logs, and stage outcomes.",
       "Sample: LM Studio test passed | Round 2 created 14 child stubs"},
  };
  int top = 128;
  for (const Stage& stage : kStages) {
    spec.Add(stage.button_id, ControlKind::Button, stage.caption, {24, top, 140, 30}, button)
        .Add(stage.purpose_id, ControlKind::Label, stage.purpose, {186, top + 2, 820, 14})
        .Add(stage.purpose_id + 1, ControlKind::Label, stage.sample, {186, top + 18, 820, 14});
    top += 36;
  }
  // The snapshot's boxes show their whole texts (two lines, the six route lines, the status lines with a wrapped
  // gate reason and a run going on) within the 730 pixels that fit a 1024 x 768 screen: the stage rows stand 36
  // pixels apart to make room for them.
  spec.Add(kDashStartId, ControlKind::Button, "ST&ART  >", {360, 424, 320, 28}, button)
      .Add(1034, ControlKind::Label, "Project Snapshot", {24, 464, 120, 14})
      .Add(1035, ControlKind::Label, "Active Project", {24, 480, 120, 14})
      .Add(kDashActiveProjectId, ControlKind::EditBox, "", {24, 496, 980, 40}, text_box)
      .Add(1036, ControlKind::Label, "Selected Routes", {24, 544, 120, 14})
      .Add(kDashRoutesId, ControlKind::EditBox, "", {24, 560, 478, 152}, text_box)
      .Add(1037, ControlKind::Label, "Stage Status", {526, 544, 100, 14})
      .Add(kDashStageStatusId, ControlKind::EditBox, "", {526, 560, 478, 152}, text_box);
  return spec;
}

void ShowDashboard() {
  PlatformServices* services = CurrentPlatformServices();
  if (services == nullptr) return;
  Rect screen;
  if (!services->PrimaryScreen(screen)) screen = Rect{};
  OpeningRect() = DashboardGeometry(screen);
  services->RunModal(DashboardDialogSpec(OpeningRect().width, OpeningRect().height), DashboardCallback, nullptr);
  if (DashboardHandle() != nullptr) {
    SetMainWindow(nullptr);
    DashboardHandle() = nullptr;
  }
}

void DashboardCallback(DialogHost& dialog, const DialogMessage& message) {
  switch (message.event) {
    case DialogEvent::Opened:
      OnOpened(dialog);
      break;
    case DialogEvent::Moved:
      KeepWindowOnMonitor(&dialog);
      RememberMainWindowRect(&dialog);
      break;
    case DialogEvent::CloseRequest:
      AskAboutRunGoingOn(dialog);
      RememberAndSave(dialog);
      dialog.EndDialog(0);
      break;
    case DialogEvent::Destroyed:
      RememberAndSave(dialog);
      if (DashboardHandle() == &dialog) {
        SetMainWindow(nullptr);
        DashboardHandle() = nullptr;
      }
      break;
    case DialogEvent::Command:
      OnCommand(dialog, message.id);
      break;
    case DialogEvent::Activated:
      ShowProjectChangedElsewhere();
      break;
    default:
      break;
  }
}

void ShowProjectChangedElsewhere() {
  if (!IsProjectOpen()) {
    OpenProjectMadeElsewhere();
    return;
  }
  // Another process (a run on the terminal, another window's run, a second GUI) changed the project meanwhile.
  if (!ProjectStateChangedOnDisk()) return;
  ReloadOpenProject();
  RefreshProjectSnapshot();
}

int RefreshProjectSnapshot() {
  DialogHost* dialog = OpenDashboard();
  if (dialog == nullptr) return 0;
  dialog->SetText(kDashActiveProjectId, ActiveProjectText());
  dialog->SetText(kDashRoutesId, RoutesText());
  dialog->SetText(kDashBmadLabelId, BmadText());
  dialog->SetText(kDashStageStatusId, MainStatusSummary());
  UpdateEnabledStates(dialog);
  return 1;
}

void ApplyDashboardColors(DialogHost* dialog) {
  ApplyColorRows(dialog, DashboardColors());
}

std::string MainStatusSummary() {
  const ProjectStateRecord& project = CurrentProject();
  std::vector<std::string> lines = {
      "Description approved: " + YesNoText(project.DescriptionApproved != 0),
      "Structure approved: " + YesNoText(project.StructureApproved != 0),
      "Code context ready: " + YesNoText(project.CodeContextReady != 0),
      "Stub structure approved: " + YesNoText(project.StubStructureApproved != 0),
  };
  if (!Trim(project.ProjectFolder.str()).empty()) {
    // A run started by another window, or left running when its window was closed or its program was killed.
    const ProjectRunHolder run = ProjectRunHolderOf(project.ProjectFolder.str());
    if (run.running && IsWindowAction(run)) {
      lines.insert(lines.begin(), ProjectHolderText(run));
    } else if (run.running) {
      lines.insert(lines.begin(), "Workflow run going on: " + (run.run_id.empty() ? std::string("yes") : run.run_id) +
                                      (run.started.empty() ? "" : " (started " + run.started + ")"));
    } else if (const ProjectRunHolder last = LastProjectRunOf(project.ProjectFolder.str()); !last.run_id.empty()) {
      lines.insert(lines.begin(), LastRunEndText(last.run_id));
    }
    std::string reason;
    if (project.StubStructureApproved == 0) {
      lines.push_back("Structural gate: pending stub structure approval");
      lines.push_back("Completion readiness: blocked by stub approval");
    } else if (StubStructureGate(reason)) {
      lines.push_back("Structural gate: ready");
      lines.push_back(CompletionReadinessLine());
    } else {
      lines.push_back("Structural gate: " + reason);
      lines.push_back("Completion readiness: blocked by structural gate");
    }
    if (const std::string runs = ExpectedRunsStandingText(); !runs.empty()) lines.push_back(runs);
    lines.push_back(BoardsStatusLine());
  }
  const char* speech = !IsSpeechEnabled() ? "disabled" : HasSpeechApiKey() ? "ready" : "API key missing";
  lines.push_back(std::string("Speech dictation: ") + speech);
  return JoinCrLf(lines);
}

}  // namespace velmaris
