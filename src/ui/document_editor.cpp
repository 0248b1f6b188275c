#include "ui/document_editor.h"

#include "definition/runs_contract.h"
#include "foundation/project_paths.h"
#include "foundation/project_services.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "foundation/window_helpers.h"
#include "platform/platform_services.h"
#include "ui/dialog_controls.h"
#include "ui/speech_recorder.h"
#include "ui/speech_settings.h"

namespace velmaris {
namespace {

constexpr int kTitleId = 3304;
constexpr int kHintId = 3305;
constexpr int kPathId = 3306;
constexpr ControlColors kHeaderColors{{24, 54, 86}, {214, 230, 246}};
constexpr ControlColors kToolbarColors{{92, 70, 16}, {247, 238, 204}};
constexpr ControlColors kStatusColors{{24, 88, 58}, {219, 240, 228}};

// The editor's state while it is open.
struct EditorState {
  std::string path;
  std::string title;
  std::string hint;
  std::string last_status;
  std::string stored_text;  // the edit box's text as last loaded or saved
  std::string disk_text;    // the file's text as last loaded or saved, to tell a change made by another program
};

EditorState& Editor() {
  static EditorState state;
  return state;
}

/// Which part of the expected runs the editor holds, if any.
enum class RunsPart { kNone, kShown, kHeldBack };

RunsPart RunsPartOf(const std::string& path) {
  if (path.empty()) return RunsPart::kNone;
  if (path == ExpectedRunsPath()) return RunsPart::kShown;
  return path == HeldBackRunsPath() ? RunsPart::kHeldBack : RunsPart::kNone;
}

/// What an empty runs editor offers: the form of a run, a small example, and the project's requirement rows that
/// the runs' SHOWS lines name.
std::string RunsFormText(RunsPart part) {
  const bool held = part == RunsPart::kHeldBack;
  std::string text = std::string("This file is empty. The form of ") +
                     (held ? "the held-back runs (the line HELD-BACK RUNS: first, the runs numbered on after the "
                             "shown ones):"
                           : "the shown runs, one block a run:") +
                     "\r\n";
  if (held) text += "HELD-BACK RUNS:\r\n\r\n";
  text += held ? "RUN 3: another value converted\r\nSHOWS: REQ-000002\r\nARGS: --to-f 37\r\n"
               : "RUN 1: the self-test passes\r\nSHOWS: REQ-000001\r\nARGS: --self-test\r\n";
  text += "INPUT: none\r\nEXIT: 0\r\nSTDOUT EXACTLY:\r\n";
  text += held ? "| F=98\r\n" : "| PASS\r\nSTDERR EXACTLY:\r\n";
  text += "END RUN\r\n";
  std::string rows;
  if (const auto& requirements = ProjectServices().requirementRows) {
    for (const auto& [id, title] : requirements()) rows += "\r\n" + id + ": " + title;
  }
  text += rows.empty() ? "SHOWS names the project's requirement rows (REQ-...); this project lists none yet."
                       : "SHOWS names the project's requirement rows; each is shown by at least one run:" + rows;
  return text;
}

void SetStatus(DialogHost& dialog, std::string_view status) {
  Editor().last_status = std::string(status);
  dialog.SetText(kEditorStatusId, status);
}

void LoadIntoEditor(DialogHost& dialog) {
  const std::string& path = Editor().path;
  // A runs file is written only by a save of the pair: an empty one would make the pair not whole.
  if (!FileExists(path) && RunsPartOf(path) == RunsPart::kNone) WriteTextFile(path, "");
  Editor().disk_text = ReadTextFile(path);
  dialog.SetText(kEditorTextId, Editor().disk_text);
  Editor().stored_text = dialog.Text(kEditorTextId);
}

bool HasUnsavedEdits(const DialogHost& dialog) { return dialog.Text(kEditorTextId) != Editor().stored_text; }

// The expected runs are one pair: the part in the box is saved with the other part as it is on disk, both checked
// together and written whole, or nothing is written (the whole refusal in the status, the text kept in the box). A
// Save that changes nothing writes nothing, not even who wrote the runs.
bool SaveRunsPart(DialogHost& dialog, RunsPart part, const std::string& text) {
  const RunsContractPair stored = RunsContractRead();
  const bool held = part == RunsPart::kHeldBack;
  std::string message;
  if (!RunsContractSave(held ? stored.shownText : text, held ? text : stored.heldBackText, message)) {
    SetStatus(dialog, "Not saved. " + ReplaceAll(ReplaceAll(message, "\r\n", "\n"), "\n", "\r\n") + "\r\nYour text stays here.");
    return false;
  }
  Editor().stored_text = text;
  Editor().disk_text = ReadTextFile(Editor().path);
  const RunsContractState standing = RunsContractStandingNow();
  SetStatus(dialog, message + " " + standing.line + (standing.wayOn.empty() ? "" : " " + standing.wayOn));
  return true;
}

// Saves through a temporary sibling so a failed write never leaves a cut file; a failure keeps the text in the box.
// A file another program or run changed since the editor loaded it is not written over: the save is refused with
// its name, and the text stays in the box.
bool Save(DialogHost& dialog) {
  const std::string& path = Editor().path;
  const std::string name = FileNameOf(path);
  const std::string text = dialog.Text(kEditorTextId);
  if (ReadTextFile(path) != Editor().disk_text) {
    SetStatus(dialog, path + " changed on disk since this editor loaded it (another program or run wrote it): "
                      "nothing was saved, and your text is still here. To keep it, copy it (Ctrl+A, Ctrl+C) before "
                      "you press Reload (Reload asks before it replaces it), then paste it and Save again.");
    return false;
  }
  if (const RunsPart part = RunsPartOf(path); part != RunsPart::kNone) return SaveRunsPart(dialog, part, text);
  if (!WriteTextFileAtomic(path, text)) {
    SetStatus(dialog, "Could not save " + name + ".");
    return false;
  }
  Editor().stored_text = text;
  Editor().disk_text = ReadTextFile(path);
  SetStatus(dialog, "Saved " + name);
  return true;
}

// Close, the close box and Escape: without edits the editor closes at once; with unsaved edits the user chooses
// Save (closes only when the save succeeded), Discard or Cancel (the editor stays with its text).
void CloseEditor(DialogHost& dialog) {
  if (MayCloseWithInput(dialog, HasUnsavedEdits(dialog), Editor().title, FileNameOf(Editor().path),
                        [&dialog] { return Save(dialog); })) {
    dialog.EndDialog(1);
  }
}

// Reload replaces the text in the box with the file as it is on disk: with unsaved edits it asks first, and No
// keeps the text.
void Reload(DialogHost& dialog) {
  if (HasUnsavedEdits(dialog)) {
    PlatformServices* services = CurrentPlatformServices();
    const bool replace =
        services != nullptr &&
        services->AskYesNo(&dialog, Editor().title,
                           "Reload " + FileNameOf(Editor().path) +
                               " from disk?\r\n\r\nThe text typed here since the last Save is replaced by the "
                               "file as it is on disk and is lost. No keeps it; copy it first (Ctrl+A, Ctrl+C) to "
                               "paste it back after a Reload.");
    if (!replace) {
      SetStatus(dialog, "Reload canceled: the text typed here is kept, not saved.");
      return;
    }
  }
  LoadIntoEditor(dialog);
  SetStatus(dialog, "Reloaded from disk.");
}

void TranscribeAndInsert(DialogHost& dialog, std::string_view audio_path) {
  std::string message;
  if (TranscribeIntoEditBox(dialog, kEditorTextId, audio_path, true, message)) {
    message += " Inserted into the editor.";
  }
  SetStatus(dialog, message);
}

void Record(DialogHost& dialog) {
  std::string recording;
  std::string message;
  if (ShowSpeechRecordDialog(&dialog, recording, message) == 0) {
    SetStatus(dialog, message);
    return;
  }
  TranscribeAndInsert(dialog, recording);
  DeleteFileIfAny(recording);
}

void ImportAudio(DialogHost& dialog) {
  std::string file;
  if (!PickOpenFile(SpeechArtifactFolder(), "Select audio file for transcription", AudioFileFilter(), file)) {
    SetStatus(dialog, "Audio import canceled.");
    return;
  }
  TranscribeAndInsert(dialog, file);
}

void OnOpened(DialogHost& dialog) {
  const EditorState& state = Editor();
  dialog.SetText(kTitleId, state.title);
  dialog.SetText(kHintId, state.hint);
  dialog.SetText(kPathId, state.path);
  LoadIntoEditor(dialog);
  const RunsPart part = RunsPartOf(state.path);
  if (part != RunsPart::kNone && Trim(Editor().disk_text).empty()) {
    SetStatus(dialog, RunsFormText(part));
  } else {
    SetStatus(dialog, "Use Save to persist edits. Dictation remains visible even when Speech is not configured.");
  }
  // What is typed at once goes into the text, and an opening Enter presses no button.
  dialog.SetFocus(kEditorTextId);
}

void OnCommand(DialogHost& dialog, int id) {
  switch (id) {
    case kEditorSaveId:
      Save(dialog);
      break;
    case kEditorReloadId:
      Reload(dialog);
      break;
    case kEditorRecordId:
      Record(dialog);
      break;
    case kEditorImportId:
      ImportAudio(dialog);
      break;
    case kEditorOpenFolderId:
      // Handed to the desktop is all that is known now; an opener that finds no program says so later.
      SetStatus(dialog, OpenInExplorer(ParentFolder(Editor().path)) == 1
                            ? "Asked the desktop to open the owning folder."
                            : "Could not open the owning folder.");
      break;
    case kEditorCloseId:
      CloseEditor(dialog);
      break;
    default:
      break;
  }
}

}  // namespace

DialogSpec DocumentEditorSpec(std::string_view title) {
  DialogSpec spec;
  spec.title = std::string(title);
  spec.width = 1040;
  spec.height = 706;
  spec.Add(3301, ControlKind::Label, " ", {12, 12, 1016, 54}, kStyleNone, kHeaderColors)
      .Add(3302, ControlKind::Label, " ", {12, 78, 1016, 66}, kStyleNone, kToolbarColors)
      .Add(3303, ControlKind::Label, " ", {12, 592, 1016, 102}, kStyleNone, kStatusColors)
      .Add(kTitleId, ControlKind::Label, "", {24, 22, 260, 18}, kStyleNone, kHeaderColors)
      .Add(kHintId, ControlKind::Label, "", {300, 22, 704, 28}, kStyleNone, kHeaderColors)
      .Add(kPathId, ControlKind::Label, "", {24, 92, 810, 16}, kStyleNone, kToolbarColors)
      .Add(kEditorSaveId, ControlKind::Button, "&Save", {24, 112, 106, 24}, kStyleTabStop)
      .Add(kEditorReloadId, ControlKind::Button, "R&eload", {138, 112, 106, 24}, kStyleTabStop)
      .Add(kEditorRecordId, ControlKind::Button, "&Record", {252, 112, 106, 24}, kStyleTabStop)
      .Add(kEditorImportId, ControlKind::Button, "&Import Audio", {366, 112, 118, 24}, kStyleTabStop)
      .Add(kEditorOpenFolderId, ControlKind::Button, "&Open Folder", {492, 112, 118, 24}, kStyleTabStop)
      .Add(kEditorCloseId, ControlKind::Button, "&Close", {918, 112, 86, 24}, kStyleTabStop)
      .Add(kEditorTextId, ControlKind::EditBox, "", {24, 156, 980, 424}, kStyleTabStop | kStyleVerticalScrollBar)
      // A refused save's whole message is read here, scrolled when it is longer than the box.
      .Add(kEditorStatusId, ControlKind::EditBox, "", {24, 602, 980, 82}, kStyleReadOnly | kStyleVerticalScrollBar,
           kStatusColors);
  return spec;
}

void DocumentEditorCallback(DialogHost& dialog, const DialogMessage& message) {
  HandleDialogFrame(dialog, message);
  switch (message.event) {
    case DialogEvent::Opened:
      OnOpened(dialog);
      break;
    case DialogEvent::Command:
      OnCommand(dialog, message.id);
      break;
    case DialogEvent::CloseRequest:
      CloseEditor(dialog);
      break;
    default:
      break;
  }
}

int ShowDocumentEditor(std::string_view title, std::string_view path, std::string_view hint, std::string& last_status) {
  EditorState& state = Editor();
  state.title = std::string(title);
  state.path = std::string(path);
  state.hint = std::string(hint);
  state.last_status.clear();
  MakeFolderTree(ParentFolder(state.path));
  if (!FileExists(state.path) && RunsPartOf(state.path) == RunsPart::kNone) WriteTextFile(state.path, "");
  if (PlatformServices* services = CurrentPlatformServices()) {
    services->RunModal(DocumentEditorSpec(title), DocumentEditorCallback, nullptr);
  } else {
    state.last_status = "The document editor needs the desktop; it is not available in command-line mode.";
  }
  last_status = state.last_status;
  return 1;
}

}  // namespace velmaris
