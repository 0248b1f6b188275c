/*
 * Runs the open project's workflow as a background child process and shows its course in a modal
 * window. One process-wide run record is shared by the functions here and reset when the window
 * opens. The first timer tick starts the child, or takes up a run that already holds the project;
 * later ticks read the run manifest and turn it into caption, progress text and log lines. The end
 * of the run or a cancel sets Finished to -1, after which ticks do nothing and the Cancel button
 * closes the window. The close box instead lets go of the child without stopping it.
 */
#include "ui/pipeline_monitor.h"

#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/cli_run_records.h"
#include "foundation/fixed_text.h"
#include "foundation/project_run_lock.h"
#include "foundation/project_state.h"
#include "foundation/run_cancel.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "foundation/window_helpers.h"
#include "lib/containers/numeric_text.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/platform_services.h"
#include "ui/dashboard.h"
#include "ui/dialog_controls.h"
#include "ui/run_child.h"

namespace velmaris {
namespace {

constexpr std::size_t kLogLineLimit = 240;
constexpr std::size_t kProgressLimit = 480;
constexpr int kStillActive = 259;

// Set by SetPipelineExecutable; while it is empty, the child is the running program itself.
std::string& ExecutableSeam() {
  static std::string path;
  return path;
}

std::string ChildExecutable() { return ExecutableSeam().empty() ? ExecutablePath() : ExecutableSeam(); }

bool HasText(std::string_view text) { return !Trim(text).empty(); }

/// The run manifest as the child last wrote it: one read for all the keys a tick shows.
IniSnapshot RunManifest() { return IniSnapshot(CurrentPipelineRun().ManifestPath); }

// Builds the line from the keys that have a value: total 12, round 2, processed 5 and last stub
// "S3" named "Login" give "Split progress: total 12 | round 2 | processed 5 | last S3 Login". The
// result is empty when none of them is there, and callers then leave the part out.
std::string SplitProgressText(const IniSnapshot& manifest) {
  auto value = [&](std::string_view key) { return Trim(manifest.Read("Run", key, "")); };
  const std::string round = value("CurrentRound");
  const std::string frontier = value("CurrentFrontier");
  const std::string processed = value("ProcessedStubs");
  const std::string last_id = value("LastStubId");
  const std::string last_name = value("LastStubName");
  // The total has no key of its own: it is cut out of the Detail text behind its label.
  const std::string total = TextAfterLabel(manifest.Read("Run", "Detail", ""), "- Total stubs:");
  if (!HasText(round + frontier + processed + last_id + last_name + total)) return "";
  std::string text = "Split progress:";
  if (!total.empty()) text += " total " + total;
  if (!round.empty()) text += " | round " + round;
  if (!frontier.empty()) text += " | frontier " + frontier;
  if (!processed.empty()) text += " | processed " + processed;
  // The name is shown only together with an id.
  if (!last_id.empty()) text += " | last " + last_id + " " + last_name;
  return text;
}

std::string OpenProjectFolder() { return Trim(CurrentProject().ProjectFolder.str()); }

// Changes the caption only. What a click does depends on Finished in OnCommand, so whoever calls
// this must have set Finished as well.
void ShowCloseButton(DialogHost& dialog) {
  dialog.Enable(kPipeCancelId, true);
  dialog.SetText(kPipeCancelId, "&Close");
}

void ShowProgress(DialogHost& dialog) {
  PipelineRunState& run = CurrentPipelineRun();
  // A single snapshot for the whole tick, so the values shown together come from the same state of
  // the file.
  const IniSnapshot manifest = RunManifest();
  const std::string item = manifest.Read("Run", "LastItem", "");
  // Advice meant for the command line is said as what to do in the windows, here as in the status line.
  std::string status = WindowStopAdvice(manifest.Read("Run", "LastStatus", ""));
  const std::string detail = WindowStopAdvice(manifest.Read("Run", "Detail", ""));
  const std::string split = SplitProgressText(manifest);
  const std::string code_text = manifest.Read("Run", "LastExitCode", "");
  // With no exit code in the manifest the value 1 stands in, and the item is then shown with
  // "Target: " in front.
  const int code = HasText(code_text) ? RoundedNumber(code_text) : 1;
  if (!HasText(status)) status = "Waiting for first progress update.";

  std::string caption = PipelineStageCaption(item, status, detail);
  if (HasText(split)) caption += " | " + split;
  dialog.SetText(kPipeStageId, caption);

  std::string line = (code == 1 ? "Target: " : "") + item + " | " + status;
  if (HasText(detail)) line += " | " + detail;
  if (HasText(split)) line += "\r\n" + split;
  // The timer fires four times a second; comparing with the last line keeps an unchanged state
  // from filling the log.
  if (line != run.LastLogLine) {
    run.LastLogLine = line;
    // The split figures get a log line of their own: cut behind a long detail they would disagree with the caption.
    std::string head = (code == 1 ? "Target: " : "") + item + " | " + status;
    if (HasText(detail)) head += " | " + detail;
    AddPipelineLogLine(&dialog, CutUtf8(head, kLogLineLimit));
    if (HasText(split)) AddPipelineLogLine(&dialog, CutUtf8("  " + split, kLogLineLimit));
  }
  // Unlike the log, the box is set on each tick. It takes the split line too, after a line break,
  // and the whole is cut to 480 bytes.
  dialog.SetText(kPipeProgressId, CutUtf8(line, kProgressLimit));
  dialog.Enable(kPipeOpenRunId, true);
}

/// The run's last failure as the manifest has it: its last status, else its detail, else the exit code.
std::string LastFailure(const IniSnapshot& manifest, int rc) {
  // The order matters: the status is preferred, and the detail serves only when the status is
  // blank.
  for (const char* key : {"LastStatus", "Detail"}) {
    const std::string text = Trim(manifest.Read("Run", key, ""));
    if (!text.empty()) return text;
  }
  return "the run ended with exit code " + std::to_string(rc) + ".";
}

// Reached from PollBackgroundRun for an ended child, with its exit code, and for a watched run
// that let the project go, with 1, because this window is not given that run's exit code.
void TakeEnd(DialogHost& dialog, int process_code) {
  PipelineRunState& run = CurrentPipelineRun();
  // The run may have written its last progress after the last tick read it: the box shows where it ended.
  ShowProgress(dialog);
  const IniSnapshot manifest = RunManifest();
  const std::string code_text = manifest.Read("Run", "LastExitCode", "");
  // The manifest's code wins over the one passed in. A watched run arrives with 1, but a
  // LastExitCode of 0 in its manifest still makes it a completed run.
  const int rc = HasText(code_text) ? RoundedNumber(code_text) : process_code;
  // A run that wrote its end has changed this state, so "Running" after the end means that it was
  // cut off. It only matters for a code other than 0.
  const bool unfinished = Trim(manifest.Read("Run", "WorkflowState", "")) == "Running";
  if (rc != 0) {
    dialog.SetText(kPipeTitleId, "Velmaris Pipeline stopped");
    dialog.SetText(kPipeStatusId, unfinished ? "Run ended without writing its end (stopped or killed) during: " +
                                                   LastFailure(manifest, rc)
                                             : "Run stopped: " + WindowStopAdvice(LastFailure(manifest, rc)));
    AddPipelineLogLine(&dialog, "Stopped with exit code " + std::to_string(rc));
  } else {
    dialog.SetText(kPipeTitleId, "Velmaris Pipeline finished");
    dialog.SetText(kPipeStatusId, "Run completed. Review the dashboard and generated artifacts.");
    AddPipelineLogLine(&dialog, "Completed: " + run.RunId);
  }
  ClosePipelineHandles();
  // Stops further polling: without it the next tick would go on with a run that is over.
  run.Finished = -1;
  ReloadOpenProject();  // the run wrote the project: the windows go on from what is on disk
  ShowCloseButton(dialog);
  dialog.Enable(kPipeOpenFolderId, true);
  dialog.Enable(kPipeOpenRunId, true);
}

constexpr std::string_view kCanceledHere = "Canceled from the Velmaris Pipeline window (Cancel).";

/// Waits, the window answering, until the watched run has let the project go (it writes its stop first), at most
/// a few grace periods.
void AwaitWatchedRunEnd(DialogHost& dialog, const ProjectRunHolder& watched) {
  // Unsigned subtraction keeps the waiting time right even when the tick counter wraps to 0 during
  // the wait.
  const uint32_t started = TickCount32();
  while (TickCount32() - started < 5u * kRunChildGraceMs) {
    const ProjectRunHolder now = ProjectRunHolderOf(OpenProjectFolder());
    // Another run id on the project counts as the end too, as the watched run must have let go
    // before.
    if (!now.running || now.run_id != watched.run_id) return;
    // This loop holds up the event handler it was called from, so the window has to be served from
    // here, about every 50 ms.
    dialog.KeepResponsive();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Handles both kinds of run: an own child is ended directly by its process group, a watched run is
// asked to end through the project it holds. Either way the window then stays open with a Close
// button, so the log can still be read.
void CancelRun(DialogHost& dialog) {
  PipelineRunState& run = CurrentPipelineRun();
  // Raised before the run is stopped and cleared again when the window next opens.
  SetRunCancelRequested(-1);
  if (run.Child.Running()) {
    // The child is stopped first and the cancel recorded after it, so that a last write of the
    // child does not replace the record.
    run.Child.TerminateGroup(kRunChildGraceMs);
    RecordRunCanceled(run.RunId, kCanceledHere);
  }
  if (run.Watched.running) {
    if (!StopProjectRun(OpenProjectFolder(), run.Watched)) {
      AddPipelineLogLine(&dialog, "The watched run could not be asked to end (it ended already or is not ours).");
    } else {
      // The run records its stop by the signal: once it has ended, its record says which window stopped it.
      AwaitWatchedRunEnd(dialog, run.Watched);
      RecordRunCanceled(run.RunId, kCanceledHere);
    }
  }
  ClosePipelineHandles();
  run.Finished = -1;
  dialog.SetText(kPipeTitleId, "Velmaris Pipeline canceled");
  dialog.SetText(kPipeProgressId, "Background run canceled.");
  dialog.SetText(kPipeStatusId, "Canceled. Review the run report for partial progress.");
  ShowCloseButton(dialog);
}

// The run record outlives the window, so each field of the last run is cleared here; a leftover
// Finished of -1 would keep the timer from starting anything.
void OnOpened(DialogHost& dialog) {
  PipelineRunState& run = CurrentPipelineRun();
  SetRunCancelRequested(0);
  run.Finished = 0;
  // 0 makes the first timer tick start the run. The window thus opens before the start, and
  // messages of a failed start have a place to appear.
  run.Running = 0;
  run.RunId.clear();
  run.ManifestPath.clear();
  run.LastLogLine.clear();
  run.Watched = {};
  ClosePipelineHandles();
  // Elapsed time counts from the opening of the window, also for a watched run that began earlier.
  run.StartTick = TickCount32();
  SetDialogIcons(&dialog);
  ApplyPipelineColors(&dialog);
  AlignToMainWindow(&dialog);
  dialog.SetText(kPipeElapsedId, "Elapsed: 00:00");
  dialog.Enable(kPipeOpenFolderId, false);
  dialog.Enable(kPipeOpenRunId, false);
  dialog.Enable(kPipeCancelId, true);
  dialog.StartTimer(kPipeTimerId, 250);
}

void OnCommand(DialogHost& dialog, int id) {
  PipelineRunState& run = CurrentPipelineRun();
  switch (id) {
    case kPipeCancelId:
      // The same button cancels while the run goes on and closes the window afterwards.
      if (run.Finished == 0) {
        CancelRun(dialog);
      } else {
        ClosePipelineWindow(&dialog);
      }
      break;
    case kPipeOpenFolderId:
      // Started, not waited for: the ticks go on meanwhile.
      if (!OpenProjectFolder().empty()) OpenFolderWithStatus(dialog, kPipeStatusId, OpenProjectFolder());
      break;
    case kPipeOpenRunId: {
      // The path is set when the run starts, but the file appears only once the run writes it, so
      // both are tested.
      const std::string opened = HasText(run.ManifestPath) && FileExists(run.ManifestPath)
                                     ? DesktopOpenStatus(OpenExistingInNotepad(run.ManifestPath), run.ManifestPath)
                                     : "No run manifest has been written yet.";
      // The reason of a run's end stays in view; what Open Run did goes to the run log then.
      if (run.Finished == 0) {
        dialog.SetText(kPipeStatusId, opened);
      } else {
        AddPipelineLogLine(&dialog, opened);
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace

PipelineRunState& CurrentPipelineRun() {
  static PipelineRunState run;
  return run;
}

void SetPipelineExecutable(std::string path) { ExecutableSeam() = std::move(path); }

// The background label spans the whole 540 by 450 window. The status panel runs from 12 to 528
// across and from 296 to 382 down, which leaves a margin of 4 on each side of the status box.
DialogSpec PipelineDialogSpec() {
  DialogSpec spec{"Velmaris Pipeline", 540, 450, {}};
  const unsigned scrolled = kStyleVerticalScrollBar | kStyleReadOnly | kStyleBorder;
  spec.Add(kPipeBackgroundId, ControlKind::Label, "", {0, 0, 540, 450})
      .Add(kPipeStatusPanelId, ControlKind::Label, "", {12, 296, 516, 86})
      .Add(kPipeTitleId, ControlKind::Label, "Running Velmaris Pipeline...", {16, 12, 390, 18})
      .Add(kPipeElapsedId, ControlKind::Label, "Elapsed: 00:00", {420, 12, 110, 18})
      .Add(kPipeProgressId, ControlKind::EditBox, "Starting...", {16, 36, 500, 78}, scrolled)
      .Add(kPipeStageId, ControlKind::Label, "Stage: Starting...", {16, 122, 500, 32})
      // The cause of a stop is read whole: the status has room for six lines and scrolls to the rest.
      .Add(kPipeLogId, ControlKind::ListBox, "", {16, 164, 508, 124}, kStyleVerticalScrollBar | kStyleBorder)
      .Add(kPipeStatusId, ControlKind::EditBox, "", {16, 300, 508, 78}, kStyleVerticalScrollBar | kStyleReadOnly)
      .Add(kPipeCancelId, ControlKind::Button, "&Cancel", {330, 390, 90, 24}, kStyleTabStop)
      .Add(kPipeOpenFolderId, ControlKind::Button, "Open &Folder", {200, 390, 120, 24}, kStyleTabStop)
      .Add(kPipeOpenRunId, ControlKind::Button, "Open &Run", {16, 390, 120, 24}, kStyleTabStop);
  return spec;
}

void ShowPipelineWindow() {
  PlatformServices* services = CurrentPlatformServices();
  if (services == nullptr) return;
  // The dashboard is hidden as long as RunModal lasts; RestoreDashboardWindow brings it back
  // afterwards.
  if (DialogHost* main = MainWindowHandle()) main->HideWindow();
  services->RunModal(PipelineDialogSpec(), PipelineWindowCallback, nullptr);
  RestoreDashboardWindow();
}

void PipelineWindowCallback(DialogHost& dialog, const DialogMessage& message) {
  switch (message.event) {
    case DialogEvent::Opened:
      OnOpened(dialog);
      break;
    case DialogEvent::Timer:
      if (message.id != kPipeTimerId) break;
      // Elapsed counts only while the run goes on.
      if (CurrentPipelineRun().Finished != 0) break;
      UpdatePipelineElapsed(dialog);
      PollBackgroundRun(dialog);
      break;
    case DialogEvent::Command:
      // Other notices, such as a selection in the log list, are no commands here.
      if (message.notice == ControlNotice::Clicked) OnCommand(dialog, message.id);
      break;
    case DialogEvent::CloseRequest:
      // The close box lets a running child go on unwatched.
      if (CurrentPipelineRun().Finished == 0) ClosePipelineHandles();
      ClosePipelineWindow(&dialog);
      break;
    case DialogEvent::Destroyed:
      // Covers a window that goes away without a close request. After a finished or canceled run
      // the handles have been closed already.
      if (CurrentPipelineRun().Finished == 0) ClosePipelineHandles();
      break;
    default:
      break;
  }
}

// True means there is a run to poll, either a new child or one taken up for watching. On false the
// reason stands in the status box, and the caller ends the polling.
bool StartBackgroundRun(DialogHost& dialog) {
  PipelineRunState& run = CurrentPipelineRun();
  const std::string folder = OpenProjectFolder();
  if (folder.empty()) {
    dialog.SetText(kPipeStatusId, "No active project. Use Quick Start or Load Project first.");
    return false;
  }
  // One run per project: a run of another window, or one this window's close box left running, is not doubled;
  // this window watches it instead and can cancel it.
  if (const ProjectRunHolder holder = ProjectRunHolderOf(folder); holder.running) {
    AddPipelineLogLine(&dialog, ProjectHolderText(holder));
    // A window's action is no workflow run: nothing to watch, and nothing this window may stop.
    if (holder.run_id.empty() || IsWindowAction(holder)) {
      dialog.SetText(kPipeTitleId, "Velmaris Pipeline not started");
      dialog.SetText(kPipeProgressId, "No background run was started.");
      dialog.SetText(kPipeStageId, "Stage: not started");
      dialog.SetText(kPipeStatusId, ProjectHolderText(holder) +
                                        (IsWindowAction(holder) ? " Press START again once it has ended." : ""));
      return false;
    }
    // Only the watched holder is set and no child, so PollBackgroundRun judges the end by the
    // project being let go. Id and manifest path are those of the other run, which lets the
    // progress display work unchanged.
    run.Watched = holder;
    run.RunId = holder.run_id;
    run.ManifestPath = RunManifestPath(holder.run_id);
    run.Running = 1;
    dialog.SetText(kPipeTitleId, "Watching the run going on");
    dialog.SetText(kPipeProgressId, "Watching run " + holder.run_id + ".");
    dialog.SetText(kPipeStatusId, RunGoingOnText(holder) +
                                      " No second run was started: this window watches that one, and Cancel stops it.");
    dialog.Enable(kPipeCancelId, true);
    dialog.Enable(kPipeOpenFolderId, true);
    dialog.SetText(kPipeCancelId, "&Cancel");
    return true;
  }
  // The id is chosen here and handed to the child, so the manifest path is known before the child
  // has written anything.
  run.RunId = NewRunId("gui_");
  run.ManifestPath = RunManifestPath(run.RunId);
  const std::vector<std::string> argv{ChildExecutable(), "--until",   "workflow:project-completed",
                                      "--project-folder",  folder,      "--run-id",
                                      run.RunId,           "--max-iterations", "200"};
  // Logged before the start is tried, so the id and folder are on view even when the start fails
  // and the status box gives the error.
  AddPipelineLogLine(&dialog, "Started background run: " + run.RunId);
  AddPipelineLogLine(&dialog, "Project: " + folder);
  std::string error;
  if (!StartRunChild(run.Child, argv, run.RunId, error)) {
    dialog.SetText(kPipeStatusId, error);
    return false;
  }
  run.Running = 1;
  dialog.SetText(kPipeProgressId, "Background run active.");
  dialog.SetText(kPipeStageId, "Stage: Starting...");
  dialog.SetText(kPipeStatusId, "Velmaris is running in the background. This window remains responsive.");
  dialog.Enable(kPipeCancelId, true);
  dialog.Enable(kPipeOpenFolderId, true);
  dialog.SetText(kPipeCancelId, "&Cancel");
  return true;
}

// The first tick only starts the run and returns; progress is read from the next tick on. A failed
// start is not tried again, because Finished is set.
void PollBackgroundRun(DialogHost& dialog) {
  PipelineRunState& run = CurrentPipelineRun();
  if (run.Running == 0) {
    if (!StartBackgroundRun(dialog)) {
      run.Finished = -1;
      ShowCloseButton(dialog);
    }
    return;
  }
  // Between the start and the child's first write there is no manifest, and the box says so
  // instead of showing blank values.
  if (FileExists(run.ManifestPath)) {
    ShowProgress(dialog);
  } else {
    dialog.SetText(kPipeProgressId, "Starting background run...");
  }
  int code = kStillActive;
  // The process id is tested first because a watched run has no child here to collect.
  if (run.Child.Pid() > 0 && run.Child.TryReap(code)) TakeEnd(dialog, code);
  // A watched run has ended once it no longer holds the project.
  if (run.Watched.running && !ProjectRunHolderOf(OpenProjectFolder()).running) TakeEnd(dialog, 1);
}

// Swaps a known piece of command-line advice for its window wording and keeps the text around it.
// Each entry is replaced at its first occurrence only; a text without any of them comes back
// unchanged.
std::string WindowStopAdvice(std::string_view reason) {
  struct Advice {
    std::string_view command_line;
    std::string_view window;
  };
  static constexpr Advice kAdvice[] = {
      {"Use definition:seed first.",
       "Write the brief in Definition > Edit Raw (or make the project with Start New Project), then press START "
       "again."},
  };
  std::string text(reason);
  for (const Advice& advice : kAdvice) {
    if (const std::size_t at = text.find(advice.command_line); at != std::string::npos) {
      text.replace(at, advice.command_line.size(), advice.window);
    }
  }
  return text;
}

// Minutes do not roll over into hours: 3725 seconds show as "Elapsed: 62:05".
std::string PipelineElapsedText(std::uint32_t seconds) {
  char text[40];
  std::snprintf(text, sizeof text, "Elapsed: %02u:%02u", static_cast<unsigned>(seconds / 60),
                static_cast<unsigned>(seconds % 60));
  return text;
}

void UpdatePipelineElapsed(DialogHost& dialog) {
  // The unsigned difference survives a wrap of the counter: a start at 4294967000 and a reading of
  // 704 give 296 + 704 = 1000 ms, so one second.
  const std::uint32_t elapsed_ms = TickCount32() - CurrentPipelineRun().StartTick;
  dialog.SetText(kPipeElapsedId, PipelineElapsedText(elapsed_ms / 1000));
}

// Searches item, status and detail together, without regard to case, and takes the first rule with
// a matching word. The order carries meaning: "stubs:run" hits "STUBS:RUN" and gives Stage 2
// before the general "STUBS:" could make it Stage 1. A word in the detail counts as much as one in
// the item, so "split" there also leads to Stage 2.
std::string PipelineStageCaption(std::string_view item, std::string_view status, std::string_view detail) {
  struct Rule {
    std::vector<std::string_view> words;
    const char* caption;
  };
  static const std::vector<Rule> rules = {
      {{"TODOS:IMPLEMENT", "IMPLEMENTATION", "ACTIVE TARGET"}, "Stage 3: Implementation"},
      {{"STUBS:RUN", "STUBS:FORCE", "SPLIT", "FRONTIER"}, "Stage 2: Splitting"},
      {{"TODOS:"}, "Stage 3: Implementation"},
      {{"COMPLETION", "READINESS"}, "Stage 3: Implementation"},
      {{"STUBS:", "DEFINITION:", "STRUCTURE:", "CODECONTEXT:"}, "Stage 1: Stubbing"},
      {{"WORKFLOW:PROJECT-COMPLETED", "WORKFLOW:PROJECT-READY"}, "Stage: Detecting..."},
  };
  const std::string text =
      UpperTrim(std::string(item) + " " + std::string(status) + " " + std::string(detail));
  for (const Rule& rule : rules) {
    for (std::string_view word : rule.words) {
      if (text.find(word) != std::string::npos) return rule.caption;
    }
  }
  return "Stage: Starting...";
}

// Takes what lies between the label and the next '|', or the end of the text: "- Total stubs: 12 |
// next" with the label "- Total stubs:" gives "12". The label must match exactly, case included.
std::string TextAfterLabel(std::string_view text, std::string_view label) {
  const std::size_t at = text.find(label);
  if (at == std::string_view::npos) return "";
  std::string_view rest = text.substr(at + label.size());
  rest = rest.substr(0, rest.find('|'));
  return Trim(rest);
}

std::string PipelineSplitProgressText(const std::string& manifest_path) {
  if (!FileExists(manifest_path)) return "";
  return SplitProgressText(IniSnapshot(manifest_path));
}

void AddPipelineLogLine(DialogHost* dialog, std::string_view text) {
  if (dialog == nullptr) return;
  dialog->AddItem(kPipeLogId, text);
  dialog->ShowLastItem(kPipeLogId);  // the newest line stays in view as lines arrive
}

// Gives the child away without ending it; a caller that wants the run stopped has to terminate it
// first, as CancelRun does. The fresh ChildProcess replaces the moved-from one, so later tests of
// its state see no run.
void ClosePipelineHandles() {
  PipelineRunState& run = CurrentPipelineRun();
  DetachRunChild(std::move(run.Child));
  run.Child = ChildProcess{};
}

void ClosePipelineWindow(DialogHost* dialog) {
  if (dialog == nullptr) return;
  // Stopped before the dialog ends, so no tick polls the run for a window that is closing.
  dialog->StopTimer(kPipeTimerId);
  dialog->EndDialog(0);
}

void RestoreDashboardWindow() {
  // A dashboard ended meanwhile (the program is being stopped) stays hidden.
  if (DialogHost* main = MainWindowHandle(); main != nullptr && !main->Ended()) {
    main->ShowWindow();
    // The run may have changed the project while the dashboard was hidden, so its figures are read
    // anew.
    RefreshProjectSnapshot();
  }
}

// Two groups of colors: the status box shares amber with the panel around it and so stands out
// from the green rest of the window.
void ApplyPipelineColors(DialogHost* dialog) {
  const ControlColors green{{24, 88, 58}, {219, 240, 228}};
  const ControlColors amber{{92, 70, 16}, {241, 230, 184}};
  ApplyColorRows(dialog, {{green, {kPipeBackgroundId, kPipeTitleId, kPipeElapsedId, kPipeProgressId, kPipeStageId}},
                          {amber, {kPipeStatusPanelId, kPipeStatusId}}});
}

}  // namespace velmaris
