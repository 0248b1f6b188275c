/*
 * Drives a provider's model tests from a modal dialog while the tests themselves run in a child
 * process. One process-wide worker record holds the provider index, the child and the path of its
 * progress file, and the dialog callback and the functions open to other code work on that same
 * record. The run button starts the child and a timer; each tick discards the child's output,
 * shows the progress file as one line and checks whether the child has ended. At the end the
 * outcome goes into the provider's settings, the result list is read again and the buttons return
 * to idle. Closing the dialog during a run cancels it.
 */
#include "ui/model_test_dialog.h"

#include <memory>
#include <utility>
#include <vector>

#include "foundation/app_settings.h"
#include "foundation/fixed_text.h"
#include "foundation/number_text.h"
#include "foundation/provider_table.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "foundation/window_helpers.h"
#include "lib/containers/run_error.h"
#include "platform/environment.h"
#include "platform/pipe_reader.h"
#include "platform/platform_services.h"
#include "platform/process.h"
#include "providers/agent_process.h"
#include "providers/model_tests.h"
#include "ui/dialog_controls.h"

namespace velmaris {
namespace {

// With a tick every 250 ms this drops up to 16384 bytes a second from each pipe.
constexpr std::size_t kDrainChunk = 4096;
constexpr int kCancelGraceMs = 1000;
constexpr int kCanceledExitCode = 1;
// Counts lines of the result table, the header included, so a table with one header shows at most
// 9999 rows.
constexpr int kMaxResultLines = 10000;

/// The one model-test worker of the process and the dialog that watches it.
struct ModelTestWorkerState {
  // Must be set before the dialog opens, because the callback learns from here alone which
  // provider it serves.
  int index = 0;
  std::unique_ptr<ChildProcess> child;
  std::string runId;
  std::string progressPath;
  // The progress text of the last tick; the label is set again only when a new tick gives a
  // different text.
  std::string lastStatusLine;
  // Guards against a second start and tells a late timer tick that there is nothing left to poll.
  bool running = false;
  // Kept when the child is let go, so the code can still be asked for after the run.
  int lastExitCode = 0;
};

ModelTestWorkerState& Worker() {
  static ModelTestWorkerState worker;
  return worker;
}

std::string& WorkerProgram() {
  static std::string program;
  return program;
}

/// The environment variable through which a provider's key reaches the worker; empty when it has none.
std::string KeyVariable(int index) {
  // A provider without a variable here gets no key handed over, even if one is stored in its
  // settings.
  switch (index) {
    case kProviderAgnes:
      return "AGNES_API_KEY";
    case kProviderDeepSeek:
      return "DEEPSEEK_API_KEY";
    case kProviderLmStudio:
      return "LM_API_TOKEN";
    default:
      return "";
  }
}

// Leaves the index, progress path and last exit code as they are; they are still needed after the
// child has gone.
void CloseWorkerHandles() {
  Worker().child.reset();
  Worker().running = false;
}

void SetStatus(DialogHost& dialog, std::string_view text) { SetControlTextNow(&dialog, kModelTestStatusId, text); }

/// Buttons as they are while no worker runs.
void ShowIdle(DialogHost& dialog) {
  dialog.Enable(kModelTestRunId, true);
  dialog.Enable(kModelTestAutoSelectId, true);
  dialog.SetText(kModelTestRunId, "Test New Models");
  dialog.SetText(kModelTestCloseId, "Close");
}

// The Close button keeps its id and changes only its caption: a click goes to CloseDialog in both
// states, which cancels a running worker and then ends the dialog.
void ShowRunning(DialogHost& dialog) {
  dialog.Enable(kModelTestRunId, false);
  dialog.Enable(kModelTestAutoSelectId, false);
  dialog.SetText(kModelTestRunId, "Running...");
  dialog.SetText(kModelTestCloseId, "Cancel");
}

// Joins the parts that have a value. Status "Running", 3 of 12 and model "m1" with detail "ok"
// give "Status: Running | 3/12 | m1 | ok". Before the child has written any key, the defaults give
// "Status: Starting | Waiting for the worker...", since a total of 0 hides the counter.
std::string ProgressLine(const IniSnapshot& progress) {
  const std::string status = progress.Read("ModelTest", "Status", "Starting");
  const std::string model = progress.Read("ModelTest", "CurrentModel", "");
  const std::string completed = progress.Read("ModelTest", "Completed", "0");
  const std::string total = progress.Read("ModelTest", "Total", "0");
  const std::string detail = progress.Read("ModelTest", "Detail", "Waiting for the worker...");
  std::string line = "Status: " + status;
  if (NumberValue(total) > 0) line += " | " + completed + "/" + total;
  if (!Trim(model).empty()) line += " | " + model;
  if (!Trim(detail).empty()) line += " | " + detail;
  return std::string(CutUtf8(line, kModelTestStatusMax));
}

/// Records the outcome of a worker that has ended in the provider's status fields; returns the status line.
std::string RecordOutcome(int exitCode) {
  // The status word in the progress file decides the outcome, not the exit code: a child that
  // wrote "Completed" counts as complete whatever it returned. A missing or unknown word counts as
  // failed, and the exit code then appears only if the file gives no detail.
  ModelTestWorkerState& worker = Worker();
  const IniSnapshot progress(worker.progressPath);
  const std::string status = UpperTrim(progress.Read("ModelTest", "Status", "Failed"));
  std::string detail = progress.Read("ModelTest", "Detail", "");
  ProviderSettings& record = Provider(worker.index);
  std::string line;
  if (status == "COMPLETED") {
    if (Trim(detail).empty()) detail = "Model tests completed.";
    record.LastStatus = "Model Tests Complete";
    line = "Completed: " + detail;
  } else if (status == "CANCELED") {
    if (Trim(detail).empty()) detail = "Model tests canceled.";
    record.LastStatus = "Model Tests Canceled";
    line = detail;
  } else {
    if (Trim(detail).empty()) {
      detail = FileExists(worker.progressPath)
                   ? "Model tests failed before completion. Worker exit code: " + std::to_string(exitCode) + "."
                   : "Model-test worker exited with code " + std::to_string(exitCode) + " without writing progress.";
    }
    record.LastStatus = "Model Tests Failed";
    line = "Failed: " + detail;
  }
  // The message keeps the full detail, while the returned status line is cut to 240 bytes. Nothing
  // is saved here; PollStep does that.
  record.LastMessage = detail;
  return std::string(CutUtf8(line, kModelTestStatusMax));
}

void PollStep(DialogHost& dialog) {
  ModelTestWorkerState& worker = Worker();
  // Drained before anything else: a child blocked on a full pipe could neither write progress nor
  // end.
  DrainModelTestPipes();
  const std::string line = ProgressLine(IniSnapshot(worker.progressPath));
  if (line != worker.lastStatusLine) {
    worker.lastStatusLine = line;
    SetStatus(dialog, line);
  }
  int exitCode = 0;
  // While the child still runs, the tick ends here and the next one tries again.
  if (worker.child == nullptr || !worker.child->TryReap(exitCode)) return;

  DrainModelTestPipes();
  worker.lastExitCode = exitCode;
  const std::string outcome = RecordOutcome(exitCode);
  // The save failure goes in front so that the cut cannot remove it: its 29 bytes leave room for
  // 211 bytes of the outcome.
  SetStatus(dialog, SaveAppConfig() ? outcome
                                    : std::string(CutUtf8("Could not save the settings. " + outcome,
                                                          kModelTestStatusMax)));
  LoadSavedModelTestResults(dialog, worker.index);
  // The running flag stays set until this point, so an exception in the steps above still reaches
  // PollModelTestWorker with a run to cancel.
  CloseWorkerHandles();
  dialog.StopTimer(kModelTestTimerId);
  ShowIdle(dialog);
}

void StartRun(DialogHost& dialog) {
  ModelTestWorkerState& worker = Worker();
  if (worker.running) {
    SetStatus(dialog, "A model-test run is already in progress.");
    return;
  }
  std::string message;
  // The buttons change only after a successful start; on failure they stay idle and the user can
  // try again.
  if (StartModelTestWorker(worker.index, message) == 0) {
    SetStatus(dialog, message);
    return;
  }
  ShowRunning(dialog);
  SetStatus(dialog, "Starting model-test worker...");
  dialog.StartTimer(kModelTestTimerId, kModelTestPollMs);
}

void AutoSelect(DialogHost& dialog) {
  const int index = Worker().index;
  if (Worker().running) {
    SetStatus(dialog, "Wait for model tests to finish before auto-selecting.");
    return;
  }
  // The choice rests on saved results, so without a result file the settings are left alone.
  if (!FileExists(ModelTestsResultPath(index))) {
    SetStatus(dialog, "Run Test New Models first; no saved results are available.");
    return;
  }
  SetStatus(dialog, "Selecting best tested model...");
  std::string text;
  // The condition is evaluated first, so LastMessage is read after the selection has run. On
  // failure the reason comes from the local text instead.
  SetStatus(dialog, AutoSelectModel(index, text) ? Provider(index).LastMessage.str() : text);
  LoadSavedModelTestResults(dialog, index);
}

// Shared by the Close button and the window's close request, so both ways out cancel a running
// worker before the dialog ends.
void CloseDialog(DialogHost& dialog) {
  if (Worker().running) {
    CancelModelTestWorker();
    dialog.StopTimer(kModelTestTimerId);
  }
  dialog.EndDialog(0);
}

}  // namespace

DialogSpec ModelTestDialogSpec(int index) {
  DialogSpec spec;
  spec.title = ProviderDisplayName(index) + " Model Test";
  spec.width = 900;
  spec.height = 520;
  spec.Add(kModelTestStatusId, ControlKind::Label, "", {18, 16, 856, 34})
      .Add(kModelTestResultsId, ControlKind::ListBox, "", {18, 58, 856, 350},
           kStyleVerticalScrollBar | kStyleTabStop | kStyleBorder)
      .Add(kModelTestRunId, ControlKind::Button, "Test New Models", {18, 432, 150, 28}, kStyleTabStop)
      .Add(kModelTestAutoSelectId, ControlKind::Button, "Auto Select Model", {184, 432, 150, 28}, kStyleTabStop)
      .Add(kModelTestCloseId, ControlKind::Button, "Close", {724, 432, 150, 28}, kStyleTabStop);
  return spec;
}

// The sentence does not follow the order of the fields: the test time is the fifth field but comes
// last before the notes. "P|m1|97|yes|T|90|95|8000|a|b" becomes "m1: score 97, usable yes, task
// score 90, context score 95, max context 8000 chars, last tested T. a|b".
std::string ModelTestRowText(std::string_view row) {
  const std::vector<std::string> f = SplitFields(row, '|');
  if (f.size() < 9) return std::string(row);
  std::string text = f[1] + ": score " + f[2] + ", usable " + f[3] + ", task score " + f[5] + ", context score " +
                     f[6] + ", max context " + f[7] + " chars, last tested " + f[4];
  // The notes may hold a '|' of their own: they are the rest of the row.
  std::string notes = f[8];
  for (std::size_t i = 9; i < f.size(); ++i) notes += "|" + f[i];
  if (!Trim(notes).empty()) text += ". " + Trim(notes);
  return text;
}

void LoadSavedModelTestResults(DialogHost& dialog, int index) {
  // Emptied first, because the list is filled again after each run and each auto-selection.
  dialog.ClearItems(kModelTestResultsId);
  const std::string table = ReadTextFile(ModelTestsResultPath(index));
  if (TrimLine(table).empty()) {
    dialog.AddItem(kModelTestResultsId, "No saved model-test results yet.");
    return;
  }
  int walked = 0;
  for (const std::string& line : SplitLines(table)) {
    // The first empty line ends the table; rows behind it are not shown.
    if (walked++ >= kMaxResultLines || line.empty()) break;
    if (!line.starts_with("Provider|")) dialog.AddItem(kModelTestResultsId, ModelTestRowText(line));
  }
}

// Does not test for a running worker itself: StartRun refuses a second run before it calls this.
int StartModelTestWorker(int index, std::string& message) {
  message.clear();
  if (!IsProviderIndex(index)) {
    message = "Invalid provider selected for model testing.";
    return 0;
  }
  ModelTestWorkerState& worker = Worker();
  try {
    CloseWorkerHandles();
    worker.index = index;
    worker.runId = "modeltest_" + SafeIdentifier(ProviderKeyOf(index)) + "_" + SafeIdentifier(TimeStampText());
    worker.progressPath = ModelTestsProgressPath(index);
    worker.lastStatusLine.clear();
    // Without this, the "Completed" of an earlier run could be shown as progress of this one, or
    // be taken as its outcome if the child ended without writing.
    DeleteFileIfAny(worker.progressPath);

    const std::string program = WorkerProgram().empty() ? ExecutablePath() : WorkerProgram();
    // The command line names the provider and the run but does not carry the stored API key, which
    // travels by the environment.
    const std::vector<std::string> argv{program, "--run", "provider:model-test", "--input-text", ProviderKeyOf(index),
                                        "--run-id", worker.runId};
    // The key goes into the child's environment alone; this process's environment is never changed.
    const std::string variable = KeyVariable(index);
    const std::string key = Trim(Provider(index).ApiKey);
    std::vector<std::string> environment;
    const bool handsKey = !variable.empty() && !key.empty();
    if (handsKey) environment = AgentEnvironment({variable + "=" + key});

    auto child = std::make_unique<ChildProcess>();
    std::string error;
    if (!child->Start(argv, AppRoot(), error, handsKey ? &environment : nullptr)) {
      message = Trim(error).empty() ? "Could not start the model-test worker." : error;
      CloseWorkerHandles();
      return 0;
    }
    child->CloseStdin();  // the worker reads nothing: its input is at its end from the start
    // The record takes over the child only after a successful start, so a failed start leaves no
    // child behind for the timer or a cancel to find.
    worker.child = std::move(child);
    worker.running = true;
    return 1;
  } catch (...) {
    message = "Could not start the model-test worker (runtime error " + std::to_string(CurrentRunErrorNumber()) + ").";
    CloseWorkerHandles();
    return 0;
  }
}

void DrainModelTestPipes() {
  const ModelTestWorkerState& worker = Worker();
  if (worker.child == nullptr) return;
  DiscardWaitingBytes(worker.child->StdoutFd(), kDrainChunk);
  DiscardWaitingBytes(worker.child->StderrFd(), kDrainChunk);
}

void PollModelTestWorker(DialogHost& dialog) {
  ModelTestWorkerState& worker = Worker();
  // A tick that arrives after the run was collected or canceled changes nothing.
  if (!worker.running) return;
  try {
    PollStep(dialog);
  } catch (...) {
    const std::string text = "Model-test progress update failed with runtime error " +
                             std::to_string(CurrentRunErrorNumber()) + ".";
    // The child is stopped before the failure is recorded, so no worker goes on without a timer to
    // watch it.
    CancelModelTestWorker();
    dialog.StopTimer(kModelTestTimerId);
    if (IsProviderIndex(worker.index)) {
      Provider(worker.index).LastStatus = "Model Tests Failed";
      Provider(worker.index).LastMessage = text;
      SaveAppConfig();
    }
    SetStatus(dialog, text);
    ShowIdle(dialog);
  }
}

void CancelModelTestWorker() {
  ModelTestWorkerState& worker = Worker();
  // Read before CloseWorkerHandles clears the flag; it decides below whether a canceled run is
  // written down.
  const bool wasRunning = worker.running;
  if (worker.child != nullptr) {
    int exitCode = 0;
    // A child that has already ended keeps its own exit code; only one that has to be stopped gets
    // the code for canceled.
    if (worker.child->TryReap(exitCode)) {
      worker.lastExitCode = exitCode;
    } else {
      worker.child->TerminateGroup(kCancelGraceMs);
      worker.lastExitCode = kCanceledExitCode;
    }
  }
  CloseWorkerHandles();
  // Written after the child has been stopped, so that the child's own last progress cannot replace
  // the "Canceled" entry.
  if (wasRunning && worker.index > 0) {
    WriteModelTestProgress(worker.index, "Canceled", "", 0, 0, "Model tests canceled by the user.");
  }
}

bool ModelTestWorkerRunning() { return Worker().running; }
int LastModelTestWorkerExitCode() { return Worker().lastExitCode; }

void detail::SetModelTestWorkerProgram(std::string program) { WorkerProgram() = std::move(program); }

void ModelTestDialogCallback(DialogHost& dialog, const DialogMessage& message) {
  ModelTestWorkerState& worker = Worker();
  HandleDialogFrame(dialog, message);
  switch (message.event) {
    case DialogEvent::Opened:
      CloseWorkerHandles();
      worker.progressPath = ModelTestsProgressPath(worker.index);
      SetStatus(dialog, "Saved results for " + ProviderDisplayName(worker.index));
      LoadSavedModelTestResults(dialog, worker.index);
      break;
    case DialogEvent::Command:
      if (message.id == kModelTestRunId) {
        StartRun(dialog);
      } else if (message.id == kModelTestAutoSelectId) {
        AutoSelect(dialog);
      } else if (message.id == kModelTestCloseId) {
        CloseDialog(dialog);
      }
      break;
    case DialogEvent::CloseRequest:
      CloseDialog(dialog);
      break;
    case DialogEvent::Timer:
      if (message.id == kModelTestTimerId) PollModelTestWorker(dialog);
      break;
    default:
      break;
  }
}

int ShowModelTestDialog(int index) {
  if (!ProviderHasModelList(index)) return 0;
  PlatformServices* services = CurrentPlatformServices();
  if (services == nullptr) return 0;
  ModelTestWorkerState& worker = Worker();
  // The Opened event inside RunModal already reads the index for its title line and result list,
  // so it has to be in place first.
  worker.index = index;
  worker.progressPath = ModelTestsProgressPath(index);
  MakeFolderTree(ModelTestsFolder());
  services->RunModal(ModelTestDialogSpec(index), ModelTestDialogCallback, nullptr);
  // Catches a dialog that ended by a way other than CloseDialog.
  if (worker.running) CancelModelTestWorker();
  return 1;
}

}  // namespace velmaris
