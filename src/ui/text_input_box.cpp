/*
 * Asks for one text in a modal dialog. ShowTextInputDialog puts the default into a shared string
 * and runs the dialog; the callback copies that string into the box on opening and copies the box
 * back on OK. Cancel and a close request leave the string alone and end with 0. Dictation and
 * audio import both finish in the same transcription call on the text box.
 */
#include "ui/text_input_box.h"

#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "foundation/window_helpers.h"
#include "platform/platform_services.h"
#include "ui/dialog_controls.h"
#include "ui/speech_recorder.h"
#include "ui/speech_settings.h"

namespace velmaris {
namespace {

// The text being edited while the dialog is open.
std::string& InputText() {
  // The callback receives only the host and a message, so the text travels between it and
  // ShowTextInputDialog through this static.
  static std::string text;
  return text;
}

void ShowDictationMessage(DialogHost& dialog, std::string_view text, MessageIcon icon) {
  // Without platform services the message is dropped silently.
  if (PlatformServices* services = CurrentPlatformServices()) services->ShowMessage(&dialog, "Dictation", text, icon);
}

void TranscribeIntoBox(DialogHost& dialog, std::string_view audio_path) {
  std::string message;
  if (!TranscribeIntoEditBox(dialog, kInputTextId, audio_path, false, message)) {
    ShowDictationMessage(dialog, message, MessageIcon::Warning);
  }
}

void Dictate(DialogHost& dialog) {
  std::string recording;
  std::string message;
  if (ShowSpeechRecordDialog(&dialog, recording, message) == 0) {
    // A zero result with a blank message ends quietly; otherwise the recorder's text is shown as
    // information, not as a warning.
    if (!Trim(message).empty()) ShowDictationMessage(dialog, message, MessageIcon::Information);
    return;
  }
  const bool inserted = TranscribeIntoEditBox(dialog, kInputTextId, recording, false, message);
  // The recording is temporary: it goes whether or not the transcription worked, but only after
  // the call that reads it. An imported file is kept.
  DeleteFileIfAny(recording);
  if (!inserted) ShowDictationMessage(dialog, message, MessageIcon::Warning);
}

void ImportAudio(DialogHost& dialog) {
  std::string file;
  if (!PickOpenFile(SpeechArtifactFolder(), "Select audio file for transcription", AudioFileFilter(), file)) return;
  TranscribeIntoBox(dialog, file);
}

}  // namespace

DialogSpec TextInputDialogSpec(std::string_view title, std::string_view prompt, bool multi_line) {
  const int height = multi_line ? 256 : 168;
  // The button row follows the height: 256 gives 220 and 168 gives 132, so the 24-high buttons
  // keep 12 below them.
  const int buttons_y = height - 36;
  DialogSpec spec;
  spec.title = std::string(title);
  spec.width = 520;
  spec.height = height;
  spec.Add(kInputPromptId, ControlKind::Label, std::string(prompt), {16, 16, 488, 28})
      .Add(kInputTextId, multi_line ? ControlKind::EditBox : ControlKind::TextBox, "",
           {16, 48, 488, multi_line ? 116 : 20},
           kStyleBorder | kStyleTabStop | (multi_line ? kStyleVerticalScrollBar : kStyleNone))
      .Add(kInputDictateId, ControlKind::Button, "&Dictate", {16, buttons_y, 90, 24}, kStyleTabStop)
      .Add(kInputImportId, ControlKind::Button, "&Import Audio", {114, buttons_y, 110, 24}, kStyleTabStop)
      .Add(kInputOkId, ControlKind::Button, "&OK", {316, buttons_y, 88, 24}, kStyleTabStop | kStyleDefaultButton)
      .Add(kInputCancelId, ControlKind::Button, "&Cancel", {416, buttons_y, 88, 24}, kStyleTabStop);
  return spec;
}

void TextInputDialogCallback(DialogHost& dialog, const DialogMessage& message) {
  HandleDialogFrame(dialog, message);
  switch (message.event) {
    case DialogEvent::Opened:
      dialog.SetText(kInputTextId, InputText());
      break;
    case DialogEvent::Command:
      if (message.id == kInputOkId) {
        // Stored before the dialog ends, because ShowTextInputDialog reads it once RunModal
        // returns.
        InputText() = dialog.Text(kInputTextId);
        dialog.EndDialog(1);
      } else if (message.id == kInputCancelId) {
        dialog.EndDialog(0);
      } else if (message.id == kInputDictateId) {
        Dictate(dialog);
      } else if (message.id == kInputImportId) {
        ImportAudio(dialog);
      }
      break;
    case DialogEvent::CloseRequest:
      dialog.EndDialog(0);
      break;
    default:
      break;
  }
}

int ShowTextInputDialog(std::string_view title, std::string_view prompt, std::string_view default_text,
                        bool multi_line, std::string& text) {
  InputText() = std::string(default_text);
  int result = 0;
  if (PlatformServices* services = CurrentPlatformServices()) {
    result = services->RunModal(TextInputDialogSpec(title, prompt, multi_line), TextInputDialogCallback, nullptr);
  }
  // Any result but 1, including the 0 left when there are no services, hands back the default
  // rather than the shared string.
  text = result == 1 ? InputText() : std::string(default_text);
  return result == 1 ? 1 : 0;
}

}  // namespace velmaris
