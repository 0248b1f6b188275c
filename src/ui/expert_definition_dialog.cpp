/*
 * Runs a modal form that adds or edits one reusable expert in the experts library.
 * ShowExpertDefinitionDialog resets the state shared by this code, puts the expert's id in it and
 * runs the dialog, whose callback loads the fields on opening and then routes the buttons. The
 * fields as first shown are the baseline that tells unsaved input at closing. Dictation can fill
 * the fields through a transcript and an AI provider, but they reach the library only through a
 * save. The saved id travels back to the caller through the same shared state.
 */
#include "ui/expert_definition_dialog.h"

#include <array>

#include "definition/experts_library.h"
#include "foundation/internal_log.h"
#include "foundation/provider_table.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "foundation/window_helpers.h"
#include "platform/platform_services.h"
#include "providers/provider_dispatch.h"
#include "providers/tagged_sections.h"
#include "ui/dialog_controls.h"
#include "ui/speech_recorder.h"
#include "ui/speech_settings.h"

namespace velmaris {
namespace {

/// The seven text fields: control, library key, answer section and prompt label, in the dialog's order.
struct ExpertField {
  int control;
  std::string_view key;
  // Used twice: as the ===NAME=== style heading the prompt asks for, and as the marker looked up
  // in the answer.
  std::string_view section;
  std::string_view label;
};
// The order is a contract: StoreExpert, ExpertProfilePrompt and FillExpertFromDictation pass these
// fields by position, and LoadExpert counts on name and role being the first two. A row moved here
// must move there too.
constexpr std::array<ExpertField, 7> kFields{{
    {kExpertNameId, "DisplayName", "NAME", "Name"},
    {kExpertRoleId, "RoleTitle", "ROLE", "Role"},
    {kExpertExpertiseId, "ExpertiseSummary", "EXPERTISE", "Expertise"},
    {kExpertFocusId, "ReviewFocus", "FOCUS", "Focus"},
    {kExpertStyleId, "ReviewStyle", "STYLE", "Style"},
    {kExpertRulesId, "Rules", "RULES", "Rules"},
    {kExpertPromptId, "PromptTemplate", "PROMPT", "Prompt"},
}};

struct EditorState {
  // Blank for a new expert.
  std::string expertId;
  // Set through SaveExpert; cleared when a save fails or the dialog closes without one.
  std::string savedId;
  std::array<std::string, 7> loaded;  // the fields as the dialog showed them first
  bool loadedEnabled = true;
};

// One state for the whole process, so two of these dialogs open at once would overwrite each
// other's id and baseline.
EditorState& Editor() {
  static EditorState state;
  return state;
}

std::array<std::string, 7> FieldTexts(const DialogHost& dialog) {
  std::array<std::string, 7> texts;
  for (std::size_t i = 0; i < kFields.size(); ++i) texts[i] = dialog.Text(kFields[i].control);
  return texts;
}

/// Remembers the fields as shown, so that closing can tell typed input from what was loaded.
void RememberLoaded(const DialogHost& dialog) {
  Editor().loaded = FieldTexts(dialog);
  Editor().loadedEnabled = dialog.IsChecked(kExpertEnabledId);
}

// Compares contents, not keystrokes: text typed and then removed again counts as no change.
bool HasUnsavedInput(const DialogHost& dialog) {
  return FieldTexts(dialog) != Editor().loaded || dialog.IsChecked(kExpertEnabledId) != Editor().loadedEnabled;
}

void LoadExpert(DialogHost& dialog) {
  const std::string& id = Editor().expertId;
  if (Trim(id).empty()) {
    // The tick is set before the baseline is taken, so a new expert closed untouched raises no
    // question.
    dialog.SetChecked(kExpertEnabledId, true);
    dialog.SetText(kExpertStatusId, "Define a reusable expert for this and future projects.");
    RememberLoaded(dialog);
    return;
  }
  dialog.SetText(kExpertNameId, ExpertDisplayName(id));
  dialog.SetText(kExpertRoleId, ExpertRoleTitle(id));
  // Starts at 2 because name and role, rows 0 and 1, were filled above through their own library
  // calls.
  for (std::size_t i = 2; i < kFields.size(); ++i) {
    dialog.SetText(kFields[i].control, ExpertValue(id, kFields[i].key, ""));
  }
  dialog.SetChecked(kExpertEnabledId, IsExpertEnabled(id));
  dialog.SetText(kExpertStatusId, "Editing " + ExpertDisplayName(id) + ".");
  // Must come after the last field is set. It reads the texts back from the controls, so a change
  // a control makes to its text on loading is not taken for typing.
  RememberLoaded(dialog);
}

/// Saves the fields into the experts library; false with the reason in the status line.
bool StoreExpert(DialogHost& dialog) {
  const std::array<std::string, 7> t = FieldTexts(dialog);
  std::string message;
  if (SaveExpert(Editor().expertId, t[0], t[1], t[2], t[3], t[4], t[5], t[6], dialog.IsChecked(kExpertEnabledId),
                 Editor().savedId, message)) {
    return true;
  }
  // A failed save must leave no id behind that could be handed to the caller. The dialog stays
  // open with its fields, so the user can correct them and save again.
  Editor().savedId.clear();
  SetControlTextNow(&dialog, kExpertStatusId, message);
  return false;
}

void Save(DialogHost& dialog) {
  if (StoreExpert(dialog)) dialog.EndDialog(1);
}

// Cancel and the close box: typed input is dropped only when the user says so.
void Cancel(DialogHost& dialog) {
  const std::string name = Trim(dialog.Text(kExpertNameId));
  bool saved = false;
  // The question may end in Save, Discard or Cancel. True alone does not tell a save from a
  // discard or from nothing to save, so the lambda also records its result in saved.
  if (!MayCloseWithInput(dialog, HasUnsavedInput(dialog), "Expert Definition", name.empty() ? "this expert" : name,
                         [&] { return saved = StoreExpert(dialog); })) {
    return;
  }
  if (!saved) Editor().savedId.clear();
  // The same result as the Save button when the user chose Save here, so the caller still receives
  // the saved id.
  dialog.EndDialog(saved ? 1 : 0);
}

}  // namespace

DialogSpec ExpertDefinitionDialogSpec() {
  constexpr unsigned kBox = kStyleBorder | kStyleTabStop;
  constexpr unsigned kMultiLine = kBox | kStyleVerticalScrollBar;
  DialogSpec spec;
  spec.title = "Expert Definition";
  spec.escape_closes = false;  // Escape must not drop the text typed here
  spec.width = 900;
  spec.height = 612;
  spec.Add(0, ControlKind::Label, "Name", {16, 18, 120, 14})
      .Add(kExpertNameId, ControlKind::TextBox, "", {16, 34, 300, 20}, kBox)
      .Add(0, ControlKind::Label, "Role / Title", {332, 18, 120, 14})
      .Add(kExpertRoleId, ControlKind::TextBox, "", {332, 34, 300, 20}, kBox)
      .Add(kExpertEnabledId, ControlKind::CheckBox, "&Enabled", {650, 34, 90, 18}, kStyleTabStop)
      .Add(0, ControlKind::Label, "Expertise Summary", {16, 66, 140, 14})
      .Add(kExpertExpertiseId, ControlKind::EditBox, "", {16, 82, 860, 84}, kMultiLine)
      .Add(0, ControlKind::Label, "Review Focus", {16, 178, 120, 14})
      .Add(kExpertFocusId, ControlKind::EditBox, "", {16, 194, 860, 84}, kMultiLine)
      .Add(0, ControlKind::Label, "Review Style", {16, 290, 120, 14})
      .Add(kExpertStyleId, ControlKind::EditBox, "", {16, 306, 860, 56}, kMultiLine)
      .Add(0, ControlKind::Label, "Rules / Constraints", {16, 374, 140, 14})
      .Add(kExpertRulesId, ControlKind::EditBox, "", {16, 390, 860, 84}, kMultiLine)
      .Add(0, ControlKind::Label, "Prompt Template", {16, 486, 140, 14})
      .Add(kExpertPromptId, ControlKind::EditBox, "", {16, 502, 860, 56}, kMultiLine)
      .Add(kExpertStatusId, ControlKind::Label, "", {16, 570, 600, 18})
      .Add(kExpertTranscribeId, ControlKind::Button, "&Transcribe", {582, 566, 90, 24}, kStyleTabStop)
      .Add(kExpertSaveId, ControlKind::Button, "&Save", {684, 566, 90, 24}, kStyleTabStop)
      .Add(kExpertCancelId, ControlKind::Button, "&Cancel", {786, 566, 90, 24}, kStyleTabStop);
  return spec;
}

std::string ExpertProfilePrompt(std::string_view transcript, std::string_view name, std::string_view role,
                                std::string_view expertise, std::string_view focus, std::string_view style,
                                std::string_view rules, std::string_view promptTemplate) {
  // Must hold one value per row of kFields, in that order: the loop below pairs them by index, so
  // values[2] is printed after "Expertise: ".
  const std::string_view values[] = {name, role, expertise, focus, style, rules, promptTemplate};
  std::string prompt =
      "Convert the dictated expert description into a reusable Velmaris expert profile.\r\n"
      "Use the current field values as context, then return the best complete values for all profile fields.\r\n"
      "Do not leave sections empty unless the dictated description truly gives you no basis at all.\r\n"
      "Return exactly these sections and nothing else:\r\n";
  for (const ExpertField& field : kFields) prompt += "===" + std::string(field.section) + "===\r\n";
  prompt += "\r\nCurrent fields:\r\n";
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    prompt += std::string(kFields[i].label) + ": " + std::string(values[i]) + "\r\n";
  }
  prompt += "\r\nDictated description:\r\n";
  return prompt + std::string(transcript);
}

// Records, transcribes, asks the provider and spreads its answer over the fields. Each false
// return comes before any field is changed. The baseline is left alone, so filled text counts as
// unsaved input and closing asks about it.
bool FillExpertFromDictation(DialogHost& dialog, std::string& message) {
  message.clear();
  std::string recording;
  if (ShowSpeechRecordDialog(&dialog, recording, message) == 0) return false;
  std::string transcript;
  const bool transcribed = SpeechTranscribeAudioFile(recording, transcript, message);
  // Deleted before the result is checked, so the recording does not stay on disk after a failed
  // transcription either.
  DeleteFileIfAny(recording);
  if (!transcribed) return false;

  const std::array<std::string, 7> t = FieldTexts(dialog);
  // Index 0 means there is no provider to run, so the fill stops here.
  const int index = CheckStageProvider("Inspector", message);
  if (index == 0) return false;
  std::string answer, error;
  const std::string prompt = ExpertProfilePrompt(transcript, t[0], t[1], t[2], t[3], t[4], t[5], t[6]);
  if (RunProviderPrompt(index, Provider(index).WorkingDir.str(), prompt, answer, error) != 0) {
    message = "Expert fill failed. " + error;
    return false;
  }
  if (Trim(answer).empty()) {
    message = "Expert fill failed. The provider returned no text.";
    return false;
  }
  int filled = 0;
  for (const ExpertField& field : kFields) {
    const std::string value = Trim(ExtractMarkerSection(answer, field.section));
    // A section that is missing, blank or just PASS in any letter case leaves its field as it was.
    // For example, an answer with a name, "pass" as role and nothing else sets the name only, and
    // the message reports 1 field.
    if (value.empty() || UpperText(value) == "PASS") continue;
    dialog.SetText(field.control, value);
    ++filled;
  }
  if (filled == 0) {
    message = "Dictation transcribed, but the AI did not return usable expert fields.";
    AppendLogLine(AppLogPath(), "Expert editor dictation fill skipped | no fields updated");
    return false;
  }
  message = "Dictation transcribed and AI-filled " + std::to_string(filled) + " field(s).";
  AppendLogLine(AppLogPath(), "Expert editor dictation fill succeeded | fields=" + std::to_string(filled));
  return true;
}

void ExpertDefinitionDialogCallback(DialogHost& dialog, const DialogMessage& message) {
  HandleDialogFrame(dialog, message);
  switch (message.event) {
    case DialogEvent::Opened:
      LoadExpert(dialog);
      break;
    case DialogEvent::Command:
      if (message.id == kExpertTranscribeId) {
        std::string text;
        // The result is not needed: success and failure both put their text in the status line.
        FillExpertFromDictation(dialog, text);
        SetControlTextNow(&dialog, kExpertStatusId, text);
      } else if (message.id == kExpertSaveId) {
        Save(dialog);
      } else if (message.id == kExpertCancelId) {
        Cancel(dialog);
      }
      break;
    case DialogEvent::CloseRequest:
      // The close box takes the same path as the Cancel button, so typed input is asked about
      // there too.
      Cancel(dialog);
      break;
    default:
      break;
  }
}

int ShowExpertDefinitionDialog(std::string_view expertId, std::string& savedId, std::string& message) {
  // Drops what an earlier run left. This has to precede RunModal, because the opening event
  // already reads expertId.
  Editor() = EditorState{};
  Editor().expertId = std::string(expertId);
  int result = 0;
  // Without platform services no dialog can run; the result stays 0 and the caller is told the
  // editing was canceled.
  if (PlatformServices* services = CurrentPlatformServices()) {
    result = services->RunModal(ExpertDefinitionDialogSpec(), ExpertDefinitionDialogCallback, nullptr);
  }
  savedId = result == 1 ? Editor().savedId : std::string();
  message = savedId.empty() ? "Expert editing canceled." : "Expert saved.";
  return result == 1 ? 1 : 0;
}

}  // namespace velmaris
