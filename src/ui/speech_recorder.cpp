/*
 * Runs the recording window in two modes: a modal one that hands a sound file to its caller, and a
 * modeless test that transcribes the phrase itself and reports into the settings dialog. Both
 * share one recorder state. SpeechRecordDialogCallback starts the device when the window opens and
 * passes the buttons on to it. The file path and the mode must be set before the window opens, and
 * a recording must be saved before its device is closed. Ending a test also restores the speech
 * setting that was changed for it.
 */
#include "ui/speech_recorder.h"

#include <cstdint>
#include <cstdio>
#include <memory>

#include "foundation/app_settings.h"
#include "foundation/internal_log.h"
#include "foundation/text_files.h"
#include "foundation/window_helpers.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "ui/dialog_controls.h"
#include "ui/speech_settings.h"

namespace velmaris {
namespace {

constexpr int kTitleId = 3201;
constexpr int kHintId = 3204;
// This id and the two below belong to the settings dialog, not to this window. The speech page
// defines 3009 and 3008 for the same controls, so they have to stay equal.
constexpr int kSettingsSpeechStatusId = 3009;
constexpr int kSettingsStatusLineId = 1111;
constexpr int kSettingsTestSpeechButtonId = 3008;
// Two minutes. StartRecording tries again with 0 if the device refuses this limit.
constexpr int kRecordLimitMs = 120000;
constexpr ControlColors kPanelColors{{34, 42, 54}, {247, 238, 204}};
constexpr ControlColors kStopColors{{255, 226, 210}, {132, 32, 32}};
constexpr std::string_view kNoRecordingHint =
    "Nothing is being recorded. Restart tries the microphone again; Cancel closes this window.";

// The one recording of the process.
struct RecorderState {
  // Chosen once per window by PrepareRecording; Restart records to the same path again.
  std::string path;
  // Set only after Stop has saved the file. It decides what ShowSpeechRecordDialog returns, and it
  // keeps a later close request from being handled as a cancel.
  bool accepted = false;
  bool recording = false;    // the device is capturing (or paused): Elapsed counts only then
  std::string device_error;  // why the device could not start, given again by Pause and Stop
  bool paused = false;
  std::uint32_t start_tick = 0;
  std::uint32_t pause_start = 0;
  // Covers finished pauses only; RefreshElapsed subtracts a pause that is still running
  // separately.
  std::uint32_t paused_total = 0;
  bool test_mode = false;
  // Set only for a test and not owned here. ResetTestMode clears it, so reports to the settings
  // dialog must come before that call.
  DialogHost* test_owner = nullptr;
  DialogHost* test_window = nullptr;
  // The value SpeechEnabled had before the test switched it on; ResetTestMode writes it back.
  int saved_speech_flag = 0;
  std::unique_ptr<AudioRecorder> device;
};

RecorderState& Recorder() {
  static RecorderState state;
  return state;
}

void Log(std::string_view text) { AppendLogLine(AppLogPath(), text); }

// A start later than the present tick gives 0 instead of a wrapped unsigned difference: 100 since
// 300 is 0, not 4294967096.
std::uint32_t SpanSince(std::uint32_t now, std::uint32_t since) { return now >= since ? now - since : 0; }

// Start recording (dialog opened, Restart); the device steps mirror the recording's life.
bool StartRecording(std::string& message) {
  message.clear();
  RecorderState& state = Recorder();
  // The previous device is closed before a new one is requested, so that the two do not compete
  // for the microphone.
  if (state.device) state.device->Close();
  state.recording = false;
  state.paused = false;
  PlatformServices* services = CurrentPlatformServices();
  state.device = services != nullptr ? services->NewAudioRecorder() : nullptr;
  // A reference into the state, so the reason for a failed start outlives this call and can be
  // repeated by Pause and Stop.
  std::string& error = state.device_error;
  error.clear();
  if (!state.device) {
    error = "No capture device is available.";
    message = "Could not access microphone. " + error;
    return false;
  }
  AudioRecorder& device = *state.device;
  if (!device.Open(error)) {
    message = "Could not access microphone. " + error;
    return false;
  }
  // 16000 is preferred and 44100 is tried only when it is refused. From here on the device is
  // open, so each failure has to close it before returning.
  if (!device.SetFormat(16000, error) && !device.SetFormat(44100, error)) {
    device.Close();
    message = "Could not configure microphone. " + error;
    return false;
  }
  if (!device.Record(kRecordLimitMs, error) && !device.Record(0, error)) {
    device.Close();
    message = "Could not start recording. " + error;
    return false;
  }
  // The clock starts once the device is capturing, so the time spent opening and configuring it is
  // not counted.
  state.start_tick = TickCount32();
  state.pause_start = 0;
  state.paused_total = 0;
  state.recording = true;
  return true;
}

// Can be called repeatedly or without a device. A failing Stop is ignored because the recording is
// either being dropped or has already been dealt with.
void StopAndClose() {
  RecorderState& state = Recorder();
  state.recording = false;
  if (!state.device) return;
  std::string ignored;
  state.device->Stop(ignored);
  state.device->Close();
}

// Gives the device back once a dialog is over, so no recorder outlives it.
void ReleaseDevice() {
  StopAndClose();
  Recorder().device.reset();
}

// One button does both, depending on the paused flag. The returned text is meant for the status
// line, on success and failure alike.
std::string PauseOrResume() {
  RecorderState& state = Recorder();
  if (!state.recording) return "Could not pause recording. " + state.device_error;
  std::string error;
  if (state.paused) {
    // A device that cannot resume is asked to record again before the attempt counts as failed.
    // After a failure the state stays paused, so the button can be pressed again.
    const bool resumed = state.device && (state.device->Resume(error) || state.device->Record(0, error));
    if (!resumed) return "Could not resume recording. " + error;
    const std::uint32_t now = TickCount32();
    // A pause from tick 5000 to 8000 adds 3000, which keeps the pause out of the elapsed time.
    if (now >= state.pause_start) state.paused_total += now - state.pause_start;
    state.paused = false;
    state.pause_start = 0;
    return "Recording resumed.";
  }
  // The flag changes only after the device has agreed, so the caption and the clock follow what
  // the device really does.
  if (!state.device || !state.device->Pause(error)) return "Could not pause recording. " + error;
  state.paused = true;
  state.pause_start = TickCount32();
  return "Recording paused.";
}

std::string Restart() {
  StopAndClose();
  // The old take is removed before the same path is used again, so a failed restart leaves no
  // earlier recording behind.
  DeleteFileIfAny(Recorder().path);
  std::string message;
  if (!StartRecording(message)) return message;
  return "Recording restarted.";
}

// Stops, saves and closes, in that order. After a failure the device is closed and the recording
// flag is off, but the window can stay open for a restart.
bool Finish(std::string& message) {
  RecorderState& state = Recorder();
  // Starts with the reason from the failed start, so pressing Stop when nothing is being recorded
  // still explains why.
  std::string error = state.device_error;
  if (!state.recording || !state.device || !state.device->Stop(error)) {
    message = "Could not stop recording. " + error;
    StopAndClose();
    return false;
  }
  // The device has to be open while it saves; closing comes next, whether or not the save
  // succeeded.
  const bool saved = state.device->Save(state.path, error);
  StopAndClose();
  if (!saved) {
    message = "Could not save recording. " + error;
    // A failed save may leave part of a file, which must not remain as if it were a recording.
    DeleteFileIfAny(state.path);
    return false;
  }
  return true;
}

// Elapsed and the Pause caption, every 250 ms; the status line keeps the last answer given to the user.
void RefreshElapsed(DialogHost& dialog) {
  const RecorderState& state = Recorder();
  if (!state.recording) {
    dialog.SetText(kRecorderElapsedId, ElapsedTimeText(0));
    dialog.SetText(kRecorderPauseId, "Pause");
    return;
  }
  const std::uint32_t now = TickCount32();
  // With a start at 1000, now at 11000, 2000 of finished pauses and a pause running since 10000,
  // this gives 10000 - 2000 - 1000 = 7000, shown as 00:07. While paused the value therefore stands
  // still.
  std::uint32_t elapsed = SpanSince(now, state.start_tick);
  elapsed = elapsed >= state.paused_total ? elapsed - state.paused_total : 0;
  if (state.paused) {
    const std::uint32_t pause_span = SpanSince(now, state.pause_start);
    elapsed = elapsed >= pause_span ? elapsed - pause_span : 0;
  }
  dialog.SetText(kRecorderElapsedId, ElapsedTimeText(elapsed));
  dialog.SetText(kRecorderPauseId, state.paused ? "Continue" : "Pause");
}

std::string RecordingHint(bool test_mode) {
  return test_mode ? "Speak a short test phrase, then press Stop to transcribe it."
                   : "Stop stores a temporary WAV file, then the editor transcribes it.";
}

// Without a running recording the window neither asks for speech nor shows a red Stop: it says what is left to do.
void RefreshStatus(DialogHost& dialog, std::string_view status) {
  const RecorderState& state = Recorder();
  RefreshElapsed(dialog);
  dialog.SetText(kRecorderStatusId, status);
  dialog.SetText(kHintId, state.recording ? RecordingHint(state.test_mode) : std::string(kNoRecordingHint));
  dialog.SetColors(kRecorderStopId, state.recording ? kStopColors : kPanelColors);
}

// Comes last in a test, because it forgets the owner and gives the speech flag back. Transcription
// and reports to the settings dialog need both and must be finished by then.
void ResetTestMode() {
  RecorderState& state = Recorder();
  CurrentSettings().SpeechEnabled = state.saved_speech_flag;
  state.test_mode = false;
  state.test_owner = nullptr;
  state.test_window = nullptr;
  ReleaseDevice();
}

void TellSettings(std::string_view text) {
  DialogHost* settings = Recorder().test_owner;
  SetControlTextNow(settings, kSettingsSpeechStatusId, text);
  SetControlTextNow(settings, kSettingsStatusLineId, text);
}

// The test window's Stop success path: transcribe the phrase and report into the settings dialog.
void FinishSpeechTest(DialogHost& dialog) {
  RecorderState& state = Recorder();
  TellSettings("Transcribing test audio...");
  dialog.SetTextNow(kRecorderStatusId, "Transcribing test audio...");
  Log("Speech settings test transcribe starting | file=" + state.path);
  std::string transcript;
  std::string message;
  // Success replaces the message with the transcript; on failure the reason given by the
  // transcription is reported instead.
  if (SpeechTranscribeAudioFile(state.path, transcript, message)) message = "Speech test passed. Transcript: " + transcript;
  Log("Speech settings test transcribe finished | " + message);
  TellSettings(message);
  EnableDlgControl(state.test_owner, kSettingsTestSpeechButtonId, 1);
  // The phrase served only this test, so its file is removed whether or not the transcription
  // worked.
  DeleteFileIfAny(state.path);
  ResetTestMode();
  dialog.SetText(kRecorderStatusId, "Done. Transcript is shown in Settings.");
  for (int id : {kRecorderPauseId, kRecorderRestartId, kRecorderStopId}) dialog.Enable(id, false);
  dialog.SetText(kRecorderCancelId, "Close");
  dialog.HideWindow();
  dialog.EndDialog(0);
}

// Expects the recording to be stopped and its file deleted already, as OnCancel does. The settings
// dialog is told and its button enabled before the owner is forgotten.
void CancelSpeechTest(DialogHost& dialog) {
  TellSettings("Recording canceled.");
  EnableDlgControl(Recorder().test_owner, kSettingsTestSpeechButtonId, 1);
  ResetTestMode();
  dialog.HideWindow();
  dialog.EndDialog(0);
}

void OnStop(DialogHost& dialog) {
  RecorderState& state = Recorder();
  Log("Speech record dialog stop pressed.");
  std::string message;
  // A failed Stop keeps the window and its timer alive, so the user can read the reason and choose
  // Restart or Cancel.
  if (!Finish(message)) {
    Log("Speech record dialog finalize failed | " + message);
    RefreshStatus(dialog, message);
    return;
  }
  // Must be set before the dialog ends, since a close request arriving without it would be treated
  // as a cancel and delete the saved file.
  state.accepted = true;
  Log("Speech record dialog finalized | file=" + state.path);
  dialog.StopTimer(kRecorderTimerId);
  Log("Speech record dialog timer killed, calling DIALOG END");
  if (state.test_mode) {
    FinishSpeechTest(dialog);
    return;
  }
  Log("Speech record dialog: about to DIALOG END 1");
  dialog.EndDialog(1);
  Log("Speech record dialog: DIALOG END returned");
}

// The Cancel button and closing the window do the same; the flag affects only the log.
void OnCancel(DialogHost& dialog, bool close_request) {
  RecorderState& state = Recorder();
  StopAndClose();
  DeleteFileIfAny(state.path);
  state.accepted = false;
  dialog.StopTimer(kRecorderTimerId);
  if (state.test_mode) {
    CancelSpeechTest(dialog);
    return;
  }
  if (close_request) Log("Speech record dialog WM_CLOSE -> DIALOG END 0");
  dialog.EndDialog(0);
}

void OnOpened(DialogHost& dialog) {
  std::string message;
  const std::string status = StartRecording(message) ? "Recording in progress." : message;
  RefreshStatus(dialog, status);
  // The timer also runs when the start failed, because a later Restart may succeed and needs the
  // elapsed time refreshed.
  dialog.StartTimer(kRecorderTimerId, 250);
}

void OnCommand(DialogHost& dialog, int id) {
  switch (id) {
    case kRecorderPauseId:
      RefreshStatus(dialog, PauseOrResume());
      break;
    case kRecorderRestartId:
      RefreshStatus(dialog, Restart());
      break;
    case kRecorderStopId:
      OnStop(dialog);
      break;
    case kRecorderCancelId:
      OnCancel(dialog, false);
      break;
    default:
      break;
  }
}

// The desktop for a new recording, or nullptr with the reason: dictation not usable, or no desktop at all.
PlatformServices* RecorderServices(std::string& message) {
  message = SpeechReadinessMessage();
  // An empty readiness message means that dictation can be used.
  if (!message.empty()) return nullptr;
  PlatformServices* services = CurrentPlatformServices();
  if (services == nullptr) message = "Dictation needs the desktop; it is not available in command-line mode.";
  return services;
}

// Must run before the window opens, since opening it starts the recording at once. The test fields
// are left for the caller to set.
void PrepareRecording() {
  RecorderState& state = Recorder();
  state.path = NewSpeechRecordingPath(".wav");
  state.accepted = false;
  state.paused = false;
}

}  // namespace

DialogSpec SpeechRecordDialogSpec(bool test_mode) {
  DialogSpec spec;
  spec.title = test_mode ? "OpenAI Speech Test" : "Dictation Recording";
  spec.width = 440;
  spec.height = 168;
  const ControlKind label = ControlKind::Label;
  const ControlKind button = ControlKind::Button;
  // The two modes share the layout and the button ids, so one callback serves both; they differ in
  // the titles, the hint and the id of the background panel.
  spec.Add(test_mode ? kRecorderTestPanelId : kRecorderPanelId, label, " ", {0, 0, 440, 168}, kStyleNone, kPanelColors)
      .Add(kTitleId, label, test_mode ? "OpenAI Dictation Test" : "OpenAI Dictation", {16, 14, 260, 16}, kStyleNone,
           kPanelColors)
      // Elapsed beside the title leaves the status two lines: a device error and its reason are read whole.
      .Add(kRecorderStatusId, label, "", {16, 38, 396, 36}, kStyleNone, kPanelColors)
      .Add(kRecorderElapsedId, label, "", {292, 14, 120, 16}, kStyleNone, kPanelColors)
      .Add(kHintId, label, RecordingHint(test_mode), {16, 82, 396, 26}, kStyleNone, kPanelColors)
      .Add(kRecorderPauseId, button, "Pause", {16, 120, 92, 28}, kStyleTabStop, kPanelColors)
      .Add(kRecorderRestartId, button, "Restart", {116, 120, 92, 28}, kStyleTabStop, kPanelColors)
      .Add(kRecorderStopId, button, "Stop", {216, 120, 92, 28}, kStyleTabStop, kStopColors)
      .Add(kRecorderCancelId, button, "Cancel", {316, 120, 92, 28}, kStyleTabStop, kPanelColors);
  return spec;
}

std::string ElapsedTimeText(unsigned elapsed_ms) {
  const unsigned seconds = elapsed_ms / 1000;
  char buffer[40];
  // 125000 ms is 125 seconds, shown as 02:05. Minutes start again at 00 after 99, which keeps the
  // text at two digits each.
  std::snprintf(buffer, sizeof buffer, "%02u:%02u", (seconds / 60) % 100, seconds % 60);
  return std::string("Elapsed: ") + buffer;
}

void SpeechRecordDialogCallback(DialogHost& dialog, const DialogMessage& message) {
  HandleDialogFrame(dialog, message);
  switch (message.event) {
    case DialogEvent::Opened:
      OnOpened(dialog);
      break;
    case DialogEvent::Timer:
      if (message.id == kRecorderTimerId) RefreshElapsed(dialog);
      break;
    case DialogEvent::Command:
      OnCommand(dialog, message.id);
      break;
    case DialogEvent::CloseRequest:
      // Once the recording is accepted, OnStop ends the window itself. Cancelling then would
      // delete the file the caller is about to receive.
      if (!Recorder().accepted) OnCancel(dialog, true);
      break;
    case DialogEvent::Destroyed:
      // Covers a window that goes away without passing through Stop or Cancel.
      dialog.StopTimer(kRecorderTimerId);
      break;
    default:
      break;
  }
}

// Returns 1 with the path of the saved file, which is then the caller's to use and remove, or 0
// with an empty path and the reason.
int ShowSpeechRecordDialog(DialogHost* owner, std::string& recording_path, std::string& message) {
  recording_path.clear();
  PlatformServices* services = RecorderServices(message);
  if (services == nullptr) return 0;
  PrepareRecording();
  RecorderState& state = Recorder();
  // OnStop and OnCancel branch on this flag, so it has to be cleared before the modal window runs.
  state.test_mode = false;
  state.test_owner = nullptr;
  const int result =
      services->RunModal(SpeechRecordDialogSpec(false), SpeechRecordDialogCallback, ValidWindowOrZero(owner));
  ReleaseDevice();
  Log("Speech record dialog returned | result=" + std::to_string(result) +
      " | accepted=" + (state.accepted ? "yes" : "no"));
  // The accepted flag decides the outcome; the dialog's own result is only logged.
  if (state.accepted) {
    recording_path = state.path;
    message = "Recording captured.";
    return 1;
  }
  message = "Recording canceled.";
  return 0;
}

// Returns 1 as soon as the window is open, not when the test is over. On 0 no test is running, and
// the message tells why.
int ShowSpeechTestDialog(DialogHost* settings, int saved_speech_enabled, std::string& message) {
  PlatformServices* services = RecorderServices(message);
  if (services == nullptr) return 0;
  PrepareRecording();
  RecorderState& state = Recorder();
  // Mode, owner and saved flag are set before the window opens because its events rely on them
  // from the start.
  state.test_mode = true;
  state.test_owner = ValidWindowOrZero(settings);
  state.saved_speech_flag = saved_speech_enabled;
  state.test_window = services->OpenModeless(SpeechRecordDialogSpec(true), SpeechRecordDialogCallback, state.test_owner);
  if (state.test_window == nullptr) {
    // Undoes the preparation above, including the speech flag, since no window will be there to do
    // it.
    ResetTestMode();
    message = "Could not open the speech test window.";
    return 0;
  }
  return 1;
}

// Ends a test from outside its window and does nothing when none is running. It writes nothing
// into the settings dialog, which is closing.
void CancelRunningSpeechTest() {
  RecorderState& state = Recorder();
  if (!state.test_mode) return;
  // Copied first, because ResetTestMode clears the pointer that is still needed to close the
  // window.
  DialogHost* window = state.test_window;
  StopAndClose();
  DeleteFileIfAny(state.path);
  state.accepted = false;
  ResetTestMode();
  Log("Speech settings test canceled because the settings dialog closed.");
  // The window may be gone or already ending by now, and then it must not be touched again.
  if (!IsLiveDialog(window) || window->Ended()) return;
  window->StopTimer(kRecorderTimerId);
  window->HideWindow();
  window->EndDialog(0);
}

bool TranscribeIntoEditBox(DialogHost& dialog, int edit_id, std::string_view audio_path, bool end_with_line_break,
                           std::string& message) {
  std::string transcript;
  if (!SpeechTranscribeAudioFile(audio_path, transcript, message)) return false;
  // A transcript that already ends with a line break does not get a second one, and an empty one
  // gets none.
  if (end_with_line_break && !transcript.empty() && !transcript.ends_with("\r\n")) transcript += "\r\n";
  // An empty transcript still counts as success, but the text selected in the edit box is left
  // alone instead of being replaced by nothing.
  if (!transcript.empty()) dialog.ReplaceSelection(edit_id, transcript);
  return true;
}

}  // namespace velmaris
