// The goal step's aids: AI Refine and the AI suggestion (children of this program watched through their run
// manifest and result file), Undo, and dictation.

#include <chrono>
#include <cstdio>
#include <memory>
#include <cstdint>
#include <thread>
#include <vector>

#include "foundation/app_settings.h"
#include "foundation/cli_run_records.h"
#include "foundation/fixed_text.h"
#include "foundation/internal_log.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "foundation/window_helpers.h"
#include "lib/containers/numeric_text.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/platform_services.h"
#include "platform/private_folder.h"
#include "ui/quick_start.h"
#include "ui/run_child.h"
#include "ui/speech_recorder.h"
#include "ui/speech_settings.h"
#include "ui/task_chooser.h"

namespace velmaris {
namespace {

// PrepareRun stores one of these in the worker, and TakeResult tests only for the refine value;
// whatever else it finds there is handled as a suggestion.
constexpr int kModeSuggest = 1;
constexpr int kModeRefine = 2;
// In milliseconds, so the recognizer gets 120 seconds before QS_RecognizeLocally reports that it
// did not finish in time.
constexpr int kRecognizerTimeoutMs = 120000;
constexpr int kLocalSampleRate = 16000;

// One instance for the whole program. An empty executable or local_recognizer here means the
// built-in default is used, so callers need no separate "not set" flag.
QuickStartSeams& Seams() {
  static QuickStartSeams seams;
  return seams;
}

std::string ChildExecutable() {
  return Seams().executable.empty() ? ExecutablePath() : Seams().executable;
}

/// Controls a running refinement locks.
constexpr int kLockedWhileRefining[] = {kQsRefineId, kQsUndoId, kQsTranscribeId, kQsGoalId, kQsNextId, kQsBackId};

/// Starts the child with its output in the run folder; false with the reason.
bool StartWorkerChild(const std::vector<std::string>& arguments, std::string& error) {
  // Needs PrepareRun to have run first: the child's output goes to the folder of worker.RunId, and
  // the callers pass that same id on in the arguments.
  QuickStartWorker& worker = CurrentQuickStartWorker();
  std::vector<std::string> argv{ChildExecutable()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return StartRunChild(worker.Child, argv, worker.RunId, error);
}

// Call this only once the child has started. Running 1 with Finished 0 is exactly the state
// QS_PollWorker requires before it does anything. Clearing LastProgress lets the first status of
// this run appear even when it equals the last one of the run before.
void BeginWatching(DialogHost& dialog) {
  QuickStartWorker& worker = CurrentQuickStartWorker();
  worker.Running = 1;
  worker.Finished = 0;
  worker.LastProgress.clear();
  dialog.StartTimer(kQsTimerId, 250);
}

// Settles the run id first, because the manifest and result paths derive from it and the child is
// given the same id on its command line. InputPath is cleared here, so a caller that needs an
// input file must set it after this call, as QS_DoRefine does.
void PrepareRun(std::string_view prefix, int mode, std::string_view resultFile) {
  QuickStartWorker& worker = CurrentQuickStartWorker();
  worker.RunId = QS_NewRunId(prefix);
  worker.Mode = mode;
  worker.ManifestPath = RunManifestPath(worker.RunId);
  worker.ResultPath = JoinPath(RunFolderPath(worker.RunId), resultFile);
  worker.InputPath.clear();
}

void ShowProgress(DialogHost& dialog) {
  QuickStartWorker& worker = CurrentQuickStartWorker();
  // The first timer ticks can come before the child has written its manifest; the status line then
  // keeps the text set at the start.
  if (!FileExists(worker.ManifestPath)) return;
  const IniSnapshot manifest(worker.ManifestPath);
  const std::string item = manifest.Read("Run", "LastItem", "");
  std::string status = manifest.Read("Run", "LastStatus", "");
  if (status.empty()) status = "Waiting for provider response.";
  // Item and status are compared as one string, so the label is rewritten only when either of them
  // changes and not on each 250 ms tick. Item "A" without a status gives "A|Waiting for provider
  // response." here and "A: Waiting for provider response." on screen.
  const std::string pair = item + "|" + status;
  if (pair == worker.LastProgress) return;
  worker.LastProgress = pair;
  dialog.SetText(kQsAiStatusId, CutUtf8(item + ": " + status, 100));
}

// Runs after the child has been reaped. It fills the dialog for success or failure, then unlocks
// the controls in both cases and ends the watching.
void TakeResult(DialogHost& dialog, int processCode) {
  QuickStartWorker& worker = CurrentQuickStartWorker();
  const IniSnapshot manifest(worker.ManifestPath);
  const std::string rcText = manifest.Read("Run", "LastExitCode", "");
  // The exit code recorded in the manifest wins over the process's own. A process code of 0 with
  // LastExitCode "3" counts as 3 and so as a failure; the process code decides only when the
  // manifest holds no value.
  const int rc = Trim(rcText).empty() ? processCode : RoundedNumber(rcText);
  // A missing file reads as an empty result, and an empty result is a failure below even when the
  // exit code is 0.
  const std::string result = FileExists(worker.ResultPath) ? Trim(StripTrailingNewlines(ReadTextFile(worker.ResultPath)))
                                                           : std::string();
  const bool refine = worker.Mode == kModeRefine;
  if (rc != 0 || result.empty()) {
    std::string status = manifest.Read("Run", "LastStatus", "");
    if (status.empty()) status = "AI operation failed.";
    // Only a failed suggestion writes into the goal box. A failed refinement leaves the box alone,
    // since it still holds the user's text.
    if (!refine) dialog.SetText(kQsGoalId, "AI suggestion failed. Enter your improvement goal manually.");
    dialog.SetText(kQsAiStatusId, CutUtf8(status, 100));
    dialog.SetText(kQsHintId, refine ? "AI refinement failed. Your original text was kept."
                                     : "AI failed. Enter prompt manually or check Settings.");
    // Undo was locked when the refinement began. It comes back only if an earlier refinement can
    // still be undone, because a failure leaves UndoText and UndoAvailable as they were.
    if (refine) dialog.Enable(kQsUndoId, worker.UndoAvailable != 0);
  } else {
    dialog.SetText(kQsGoalId, result);
    if (refine) {
      // StartText is the box's content as read when this run began. A second refinement overwrites
      // UndoText, so Undo goes back one refinement and no further.
      worker.UndoText = worker.StartText;
      worker.UndoAvailable = 1;
      dialog.Enable(kQsUndoId, true);
      dialog.SetText(kQsAiStatusId, "AI refinement ready - review it, then click Start.");
      dialog.SetText(kQsHintId, "Refined prompt ready. Review it, then click Start.");
    } else {
      dialog.SetText(kQsAiStatusId, "AI suggestion ready - adjust as needed then click Start.");
      dialog.SetText(kQsHintId, "Suggestion ready. Edit if needed, then click Start.");
    }
  }
  dialog.StopTimer(kQsTimerId);
  // Undo is not in this list although QS_DoRefine locks it too: whether it may be used was decided
  // in the branches above.
  for (int id : {kQsRefineId, kQsTranscribeId, kQsGoalId, kQsNextId, kQsBackId}) dialog.Enable(id, true);
  dialog.SetText(kQsRefineId, "&AI Refine");
  // Running stays 1, so it is this non-zero value that makes later QS_PollWorker calls return at
  // once and keeps the result from being taken twice.
  worker.Finished = -1;
}

/// The transcript without surrounding blanks and line breaks.
std::string CleanTranscript(std::string_view transcript) { return Trim(StripTrailingNewlines(Trim(transcript))); }

/// Goal box text + (CR LF CR LF when it holds something) + the cleaned transcript.
void AppendTranscript(DialogHost& dialog, std::string_view transcript) {
  // Dictation is added to the goal and never replaces it: "Build a parser" plus "for CSV" gives
  // the two texts with one empty line between them. A box holding only blanks gets no separator,
  // but its blanks stay in front.
  std::string current = dialog.Text(kQsGoalId);
  if (!Trim(current).empty()) current += "\r\n\r\n";
  dialog.SetText(kQsGoalId, current + CleanTranscript(transcript));
}

void TranscribeWithWhisper(DialogHost& dialog) {
  SetControlTextNow(&dialog, kQsAiStatusId, "Recording (Whisper)...");
  QS_DebugLog("QS_DoTranscribe: calling ShowSpeechRecordDialog");
  std::string wav;
  std::string message;
  // Only 1 means an accepted recording. Any other value returns before the cleanup at the end, so
  // the wav path is neither read nor deleted here.
  if (ShowSpeechRecordDialog(&dialog, wav, message) != 1) {
    QS_DebugLog("QS_DoTranscribe: record canceled");
    dialog.SetText(kQsAiStatusId, "Recording canceled.");
    return;
  }
  QS_DebugLog("QS_DoTranscribe: record accepted, file=" + wav);
  SetControlTextNow(&dialog, kQsAiStatusId, "Transcribing via Whisper...");
  if (!FileExists(wav)) {
    dialog.SetText(kQsAiStatusId, "No recording file found.");
    QS_DebugLog("QS_DoTranscribe: file missing: " + wav);
  } else if (!HasSpeechApiKey()) {
    dialog.SetText(kQsAiStatusId, "No speech API key configured.");
    QS_DebugLog("QS_DoTranscribe: no API key");
  } else {
    QS_DebugLog("QS_DoTranscribe: calling SpeechTranscribeAudioFile");
    std::string transcript;
    std::string error;
    if (!SpeechTranscribeAudioFile(wav, transcript, error)) {
      QS_DebugLog("QS_DoTranscribe: transcribe FAILED: " + error);
      dialog.SetText(kQsAiStatusId, "Whisper failed: " + error);
    } else {
      QS_DebugLog("QS_DoTranscribe: transcribe OK, len=" + std::to_string(transcript.size()));
      AppendTranscript(dialog, transcript);
      dialog.SetText(kQsAiStatusId, "Whisper: " + std::string(CutUtf8(CleanTranscript(transcript), 60)));
    }
  }
  // Reached after success and after each failure that follows an accepted recording, so the audio
  // does not stay on disk. A new early return above would have to delete it as well.
  DeleteFileIfAny(wav);
}

/// Records `ms` of audio from the dictation recorder into `wav`; false with the device's error.
bool RecordFromDevice(const std::string& wav, int ms, std::string& error) {
  PlatformServices* services = CurrentPlatformServices();
  if (services == nullptr) {
    error = "No audio device in this mode.";
    return false;
  }
  std::unique_ptr<AudioRecorder> recorder = services->NewAudioRecorder();
  if (!recorder) {
    error = "No audio device.";
    return false;
  }
  // The chain stops at the first step that fails, so error holds the reason of that step and later
  // steps do not touch the device.
  bool ok = recorder->Open(error) && recorder->SetFormat(kLocalSampleRate, error) && recorder->Record(ms, error);
  if (ok) {
    // Record is followed by a wait of the same length before Stop, so this call blocks its thread
    // for at least ms milliseconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    ok = recorder->Stop(error) && recorder->Save(wav, error);
  }
  // Runs whatever step failed, including Open, so a recorder must accept Close without having been
  // opened.
  recorder->Close();
  return ok;
}

/// RecordFromDevice; a failure says that the recording failed and why.
bool RecordLocally(const std::string& wav, int ms, std::string& error) {
  if (RecordFromDevice(wav, ms, error)) return true;
  error = "Recording failed: " + error;
  return false;
}

}  // namespace

// Hands the wav file to an external recognizer and takes its standard output as the transcript,
// unchanged; TranscribeLocally does the trimming. On failure text is left as it was and error
// holds the reason.
bool QS_RecognizeLocally(const std::string& wav, std::string& text, std::string& error) {
  const std::string program =
      Seams().local_recognizer.empty() ? std::string("pocketsphinx_continuous") : Seams().local_recognizer;
  ChildProcess child;
  // The arguments go over as a list, so a blank in the wav path needs no quoting. The recognizer's
  // log is sent to /dev/null.
  if (!child.Start({program, "-infile", wav, "-logfn", "/dev/null"}, "", error)) {
    error = program + ": " + error;
    return false;
  }
  // The audio comes from the file, so standard input is closed and the program cannot sit waiting
  // for it.
  child.CloseStdin();
  const DrainResult drained = child.Drain(kRecognizerTimeoutMs, 50, {});
  // Success needs both: the program ended by itself and its exit code was 0. Text printed before a
  // failure or a timeout is dropped.
  if (drained.end != DrainEnd::Exited || drained.exitCode != 0) {
    const std::string reason = Trim(StripTrailingNewlines(drained.err));
    error = reason.empty() ? program + " ended with exit code " + std::to_string(drained.exitCode) + "." : reason;
    // Comes last on purpose: for a timeout this replaces whatever was picked from the error output
    // or the exit code.
    if (drained.end == DrainEnd::TimedOut) error = program + " did not finish in time.";
    return false;
  }
  text = drained.out;
  return true;
}

namespace {

void TranscribeLocally(DialogHost& dialog) {
  QS_DebugLog("QS_DoTranscribe: local mode");
  SetControlTextNow(&dialog, kQsAiStatusId, "Recording (Local)...");
  // The recording lives in a private folder of its own, so a fixed file name is enough and
  // removing the folder takes the audio with it.
  ScopedPrivateFolder folder;
  std::string error;
  std::string text;
  bool ok = folder.Create("vl_trans", error);
  if (ok) {
    const std::string wav = JoinPath(folder.Path(), "dictation.wav");
    // Recording comes first, and a failure there skips the recognizer. Both write the same error
    // string, which the status line shows below.
    ok = RecordLocally(wav, Seams().local_record_ms, error) && QS_RecognizeLocally(wav, text, error);
  }
  // Done before any result is reported; the transcript is already in text and needs the folder no
  // longer.
  folder.Remove();
  if (!ok) {
    dialog.SetText(kQsAiStatusId, "Local transcribe failed: " + error);
    QS_DebugLog("QS_DoTranscribe: local failed: " + error);
    return;
  }
  const std::string transcript = CleanTranscript(text);
  // Recognized silence is not an error: the goal box stays untouched, without even a separator
  // added.
  if (transcript.empty()) {
    dialog.SetText(kQsAiStatusId, "No audio captured.");
  } else {
    AppendTranscript(dialog, transcript);
    dialog.SetText(kQsAiStatusId, "Local: " + std::string(CutUtf8(transcript, 60)));
  }
  QS_DebugLog("QS_DoTranscribe: completed OK");
}

}  // namespace

// Replaces the whole set at once. To change a single field, the caller must fill in the others
// too, or they fall back to their defaults.
void SetQuickStartSeams(QuickStartSeams seams) { Seams() = std::move(seams); }

std::string QS_NewRunId(std::string_view prefix) { return NewRunId(prefix); }

// Returns an empty string only for a blank goal, so callers can use that as the failure test. The
// message is set in both cases, but QS_DoRefine shows it only on failure.
std::string QS_BuildRefinePrompt(std::string_view text, std::string& message) {
  const std::string goal = Trim(text);
  if (goal.empty()) {
    message = "Enter a prompt before refining it.";
    return {};
  }
  std::string task = Trim(CurrentTaskChoice().TaskKey);
  if (task.empty()) task = "GENERAL_PROJECT";
  std::string language = Trim(CurrentQuickStart().TargetLanguage);
  if (language.empty()) language = "PowerBASIC (Quick Start default)";
  message = "Task-specific refinement prompt prepared.";
  // The fixed instructions come first and the trimmed goal comes last under its own heading, so a
  // brief of several lines needs no end marker.
  return JoinCrLf({"You are the requirements editor for Velmaris Quick Start.", "Selected task: " + task,
                   "Target language: " + language, "",
                   "Improve the user's project brief so it is more detailed, concrete, and actionable for the "
                   "selected task.",
                   "Preserve the user's intent and scope. Add useful detail about expected behavior, boundaries, "
                   "constraints, and acceptance criteria when they are implied by the request.",
                   "Do not invent unrelated features, technologies, credentials, or requirements.",
                   "Return only the refined project brief. Do not include a preamble, explanation, markdown "
                   "fences, or editorial notes.",
                   "", "USER PROJECT BRIEF:", goal});
}

// Returns 1 once the child is running and being watched, and 0 with the reason in the status line
// otherwise. No control is locked before the start has succeeded, so each early return leaves the
// step usable.
int QS_DoRefine(DialogHost& dialog) {
  const std::string text = dialog.Text(kQsGoalId);
  // Surrounding blanks do not count and the length is in bytes: "  fix " counts as 3 and is
  // refused, "parse" as 5 and is accepted.
  if (Trim(text).size() < 5) {
    dialog.SetText(kQsAiStatusId, "Enter at least 5 characters before using AI Refine.");
    return 0;
  }
  const std::string key = QS_SelectedProviderKey(dialog);
  if (key.empty()) {
    dialog.SetText(kQsAiStatusId, "Select an AI provider on Step 1 before using AI Refine.");
    return 0;
  }
  // The child is a separate process and its command line names no provider, so the choice made on
  // Step 1 is put into the settings and saved before the child starts.
  CurrentSettings().RouteDefinition = key;
  CurrentSettings().PreferredProviderKey = key;
  SaveAppConfig();
  std::string message;
  const std::string prompt = QS_BuildRefinePrompt(text, message);
  if (prompt.empty()) {
    dialog.SetText(kQsAiStatusId, message);
    return 0;
  }
  QuickStartWorker& worker = CurrentQuickStartWorker();
  PrepareRun("qs_refine_", kModeRefine, "refined_prompt.txt");
  // Must follow PrepareRun, which makes the run id used here and clears InputPath.
  worker.InputPath = JoinPath(RunFolderPath(worker.RunId), "refine_prompt_input.txt");
  std::string error;
  if (!WriteTextFileAtomic(worker.InputPath, prompt + "\r\n")) {
    dialog.SetText(kQsAiStatusId, "Could not write " + worker.InputPath + ".");
    return 0;
  }
  if (!StartWorkerChild({"--run", "provider:refine-prompt", "--input-file", worker.InputPath, "--run-id",
                         worker.RunId},
                        error)) {
    dialog.SetText(kQsAiStatusId, error);
    return 0;
  }
  // Keeps the untrimmed text so that Undo can restore exactly what was in the box. It becomes
  // UndoText only when the refinement succeeds.
  worker.StartText = text;
  // The goal box is locked as well because TakeResult overwrites it; anything typed meanwhile
  // would be lost.
  for (int id : kLockedWhileRefining) dialog.Enable(id, false);
  dialog.SetText(kQsRefineId, "Refining...");
  dialog.SetText(kQsAiStatusId, "AI refinement running in background...");
  dialog.SetText(kQsHintId, "Contacting the selected AI provider...");
  BeginWatching(dialog);
  return 1;
}

// Puts back the text from before the last successful refinement. Edits made to the box since then
// are replaced too, and a second call finds nothing to undo.
void QS_UndoRefine(DialogHost& dialog) {
  QuickStartWorker& worker = CurrentQuickStartWorker();
  if (worker.UndoAvailable == 0) {
    dialog.SetText(kQsAiStatusId, "There is no completed AI refinement to undo.");
    return;
  }
  dialog.SetText(kQsGoalId, worker.UndoText);
  worker.UndoAvailable = 0;
  worker.UndoText.clear();
  worker.StartText.clear();
  dialog.Enable(kQsUndoId, false);
  dialog.SetText(kQsAiStatusId, "AI refinement undone - original text restored.");
  dialog.SetText(kQsHintId, "Original prompt restored.");
}

bool QS_DoSuggest(DialogHost& dialog) {
  QuickStartState& state = CurrentQuickStart();
  // The current project's folder fills an empty Quick Start folder and stays in the state for
  // later steps, not just for this run.
  if (Trim(state.ProjectFolder).empty()) state.ProjectFolder = CurrentProject().ProjectFolder.str();
  if (Trim(state.ProjectFolder).empty()) {
    dialog.SetText(kQsAiStatusId, "No project folder found. Enter the goal manually.");
    return false;
  }
  QuickStartWorker& worker = CurrentQuickStartWorker();
  PrepareRun("qs_suggest_", kModeSuggest, "suggestion.txt");
  std::string error;
  // Unlike a refinement, this run needs no input file: the child gets the project folder and works
  // from there.
  if (!StartWorkerChild({"--run", "provider:suggest-improvement", "--project-folder", state.ProjectFolder,
                         "--run-id", worker.RunId},
                        error)) {
    dialog.SetText(kQsAiStatusId, error);
    return false;
  }
  dialog.SetText(kQsAiStatusId, "AI suggestion running in background...");
  dialog.SetText(kQsHintId, "Contacting AI provider...");
  BeginWatching(dialog);
  return true;
}

// The timer's work: show progress, then try to reap the child without waiting. The order matters,
// since TakeResult must have the last word on the status line.
void QS_PollWorker(DialogHost& dialog) {
  QuickStartWorker& worker = CurrentQuickStartWorker();
  if (worker.Running != 1 || worker.Finished != 0) return;
  ShowProgress(dialog);
  int code = 259;
  if (worker.Child.Pid() > 0 && worker.Child.TryReap(code)) TakeResult(dialog, code);
}

// May be called with no dialog or with one already closed; IsLiveDialog is asked before the
// pointer is used. The whole process group is ended, so helpers started by the child go too, and
// the slot is then emptied for the next run.
void QS_StopWorker(DialogHost* dialog) {
  if (dialog != nullptr && IsLiveDialog(dialog)) dialog->StopTimer(kQsTimerId);
  QuickStartWorker& worker = CurrentQuickStartWorker();
  if (worker.Child.Running()) worker.Child.TerminateGroup(kRunChildGraceMs);
  worker.Child = ChildProcess{};
}

void QS_UpdateTranscribeCaption(DialogHost& dialog) {
  // The same test as in QS_DoTranscribe. Change both together, or the button will name a different
  // recognizer from the one that runs.
  const bool whisper = IsOpenAiSpeechKey() && IsSpeechEnabled();
  dialog.SetText(kQsTranscribeId, whisper ? "&Transcribe (Whisper)" : "&Transcribe (Local)");
}

void QS_DoTranscribe(DialogHost& dialog) {
  QS_DebugLog("QS_DoTranscribe: ENTER");
  if (IsOpenAiSpeechKey() && IsSpeechEnabled()) {
    TranscribeWithWhisper(dialog);
    QS_DebugLog("QS_DoTranscribe: completed OK");
    return;
  }
  TranscribeLocally(dialog);
}

void QS_DebugLog(std::string_view text) {
  // Checked first, so with logging off no folder or file is created.
  if (!InternalLoggingEnabled()) return;
  const LocalDateTime now = LocalNow();
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%02d-%02d-%04d %02d:%02d:%02d", now.month, now.day, now.year, now.hour,
                now.minute, now.second);
  const std::string path = JoinPath(AppRoot(), "Logs/vl_qs_debug.log");
  MakeFolderTree(ParentFolder(path));
  // Callers pass error texts and paths straight in, so the text goes through RedactSecrets here,
  // at the single place where it is written.
  AppendText(path, std::string(stamp) + " | " + RedactSecrets(text));
}

}  // namespace velmaris
