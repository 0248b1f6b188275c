#pragma once
// The dictation recorder: the modal "Dictation Recording" dialog that records the microphone into a temporary WAV
// file for its caller, and the modeless "OpenAI Speech Test" window of the settings, which transcribes its own
// recording. One recording at a time (process-wide recorder state).

#include <string>
#include <string_view>

#include "platform/dialog_host.h"

namespace velmaris {

// Control ids of the recorder dialog.
inline constexpr int kRecorderPanelId = 3299;
inline constexpr int kRecorderTestPanelId = 3200;
inline constexpr int kRecorderStatusId = 3202;
inline constexpr int kRecorderElapsedId = 3203;
inline constexpr int kRecorderPauseId = 3205;
inline constexpr int kRecorderRestartId = 3206;
inline constexpr int kRecorderStopId = 3207;
inline constexpr int kRecorderCancelId = 3208;
inline constexpr int kRecorderTimerId = 3209;

/// The recorder dialog's layout; `test_mode` gives the speech-test form.
DialogSpec SpeechRecordDialogSpec(bool test_mode);

/// Records one dictation. 1 with the WAV file in `recording_path` ("Recording captured."); else 0 with
/// "Recording canceled." or the reason dictation is not usable. The caller transcribes and deletes the file.
int ShowSpeechRecordDialog(DialogHost* owner, std::string& recording_path, std::string& message);

/// Opens the modeless speech test over the settings dialog. `saved_speech_enabled` is the [Speech] Enabled value
/// from before the settings switched speech on for the test; it is put back when the test ends. 1 when the window
/// opened, else 0 with the reason.
int ShowSpeechTestDialog(DialogHost* settings, int saved_speech_enabled, std::string& message);

/// Ends a running speech test without reporting into the settings (they are closing): the recording stops and is
/// deleted and [Speech] Enabled gets its remembered value back. Nothing when no test runs.
void CancelRunningSpeechTest();

void SpeechRecordDialogCallback(DialogHost& dialog, const DialogMessage& message);

/// "Elapsed: MM:SS" for a span of milliseconds (each field its last two digits).
std::string ElapsedTimeText(unsigned elapsed_ms);

/// Transcribes the audio file and, on success, puts the transcript at the caret of the edit box `edit_id` as one
/// undoable edit (with CR LF appended when `end_with_line_break` and it does not end with one). `message` is the
/// transcription message.
bool TranscribeIntoEditBox(DialogHost& dialog, int edit_id, std::string_view audio_path, bool end_with_line_break,
                           std::string& message);

}  // namespace velmaris
