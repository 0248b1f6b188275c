// Settings page 6 Language Presets: the [Preset] values of one preset's preset.cfg, the preset store's create,
// duplicate, rename and delete, the preset documents and the Preset Assist cycle (propose, preview, accept or
// reject with a comment).

#include <array>
#include <string_view>

#include "definition/builtin_presets.h"
#include "definition/preset_assist.h"
#include "definition/preset_management.h"
#include "definition/preset_store.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "foundation/window_helpers.h"
#include "platform/platform_services.h"
#include "ui/dialog_controls.h"
#include "ui/settings_dialog.h"
#include "ui/settings_pages.h"
#include "ui/text_input_box.h"

namespace velmaris {
namespace {

// A control has a named id here when code outside the tables addresses it; the remaining boxes,
// labels and buttons carry their number in their table row or in AddPresetPageControls.
constexpr int kPresetListId = 1161;
constexpr int kNewId = 1162;
constexpr int kDuplicateId = 1163;
constexpr int kRenameId = 1164;
constexpr int kDeleteId = 1165;
constexpr int kDisplayNameId = 1167;
constexpr int kAliasesId = 1169;
constexpr int kCompilerFallbackId = 1173;
constexpr int kFindCompilerId = 1174;
constexpr int kWorkdirFallbackId = 1178;
constexpr int kFindWorkdirId = 1179;
constexpr int kNormalizeCrlfId = 1200;
constexpr int kCompleteWithAiId = 1194;
constexpr int kAcceptId = 1196;
constexpr int kRejectId = 1197;
constexpr int kSavePresetId = 1198;
constexpr int kOpenFolderId = 1199;
constexpr int kAiCoreId = 3015;
constexpr int kAiRulesId = 3016;
// A preset key, not a display name. It is used when no preset is chosen yet, after a delete and by
// the page reset.
constexpr std::string_view kDefaultPreset = "POWERBASIC";

// One [Preset] value with its label and text box.
struct PresetField {
  int label_id;
  std::string_view caption;
  Rect label_rect;
  int box_id;
  Rect box_rect;
  // The name under which LoadPresetFields reads the value. Saving does not use it: there the
  // position in the table decides which argument a box becomes, so rows cannot be reordered
  // freely.
  std::string_view key;
};

// In creation order; the values after "Aliases" are passed to WritePresetConfig in this order too.
constexpr std::array<PresetField, 11> kFields{{
    {1166, "Display Name", {240, 172, 130, 16}, kDisplayNameId, {240, 190, 300, 22}, "DisplayName"},
    {1168, "Aliases", {560, 172, 120, 16}, kAliasesId, {560, 190, 450, 22}, "Aliases"},
    {1170, "Compiler Token", {240, 232, 150, 16}, 1171, {240, 250, 300, 22}, "CompilerExeToken"},
    {1172, "Compiler Fallback Path", {560, 232, 190, 16}, kCompilerFallbackId, {560, 250, 450, 22},
     "CompilerExeFallback"},
    {1175, "Working Dir Token", {240, 292, 150, 16}, 1176, {240, 310, 300, 22}, "WorkingDirToken"},
    {1177, "Working Dir Fallback", {560, 292, 190, 16}, kWorkdirFallbackId, {560, 310, 450, 22},
     "WorkingDirFallback"},
    {1180, "Compile Command", {240, 352, 150, 16}, 1181, {240, 370, 360, 22}, "CompileCommand"},
    {1182, "Rebuild Command", {624, 352, 150, 16}, 1183, {624, 370, 360, 22}, "RebuildCommand"},
    {1184, "Clean Command", {240, 412, 150, 16}, 1185, {240, 430, 360, 22}, "CleanCommand"},
    {1186, "Test Command", {624, 412, 150, 16}, 1187, {624, 430, 360, 22}, "TestCommand"},
    {1188, "Output Pattern", {240, 506, 150, 16}, 1189, {240, 526, 360, 22}, "OutputPattern"},
}};

// The preset documents by the name OpenPresetDocument accepts, with the button that opens each (0: none).
struct PresetDocument {
  std::string_view name;
  // Builds the file path from the preset key when the document is opened, so it follows the preset
  // selected at that time.
  std::string (*path)(std::string_view key);
  int button_id;
};

// The button ids must match those in kButtonRows, since a click is traced to its document by id
// alone. AI Rules is the button that opens the PROMPTNOTES document.
constexpr std::array<PresetDocument, 8> kDocuments{{
    {"DO", PresetDoPath, 1190},
    {"DONOT", PresetDoNotPath, 1191},
    {"CONTEXT", PresetCodeContextBasePath, 1192},
    {"NOTES", PresetCompilerNotesPath, 1193},
    {"PROMPTNOTES", PresetPromptNotesPath, kAiRulesId},
    {"STUBSYNTAX", PresetStubSyntaxPath, 1201},
    {"COMPLETIONSYNTAX", PresetCompletionSyntaxPath, 1202},
    {"PROPOSAL", PresetProposalPreviewPath, 1195},
}};

struct ButtonSpec {
  int id;
  std::string_view caption;
  Rect rect;
};

// Two rows of buttons, at heights 604 and 640. Those listed in kDocuments are handled by that
// lookup and the others by the switch in HandlePresetCommand, except AI Core, which has no action
// and is kept disabled.
constexpr std::array<ButtonSpec, 14> kButtonRows{{
    {1190, "Open DO", {240, 604, 92, 26}},
    {1191, "Open DO NOT", {340, 604, 102, 26}},
    {1192, "Open Context", {450, 604, 112, 26}},
    {1193, "Open Notes", {570, 604, 98, 26}},
    {1201, "Stub Syntax", {676, 604, 108, 26}},
    {1202, "Completion Syntax", {792, 604, 138, 26}},
    {1195, "Open Proposal", {938, 604, 120, 26}},
    {kAcceptId, "Accept", {1066, 604, 68, 26}},
    {kAiCoreId, "AI Core", {240, 640, 92, 26}},
    {kAiRulesId, "AI Rules", {340, 640, 92, 26}},
    {kRejectId, "Reject And Refine", {440, 640, 140, 26}},
    {kSavePresetId, "Save Preset", {588, 640, 110, 26}},
    {kOpenFolderId, "Open Folder", {706, 640, 110, 26}},
    {kCompleteWithAiId, "Complete With AI", {824, 640, 132, 26}},
}};

// Returns a reference into the dialog's lasting state, so an assignment through it changes the
// selection, and the selection is still there when the dialog is opened again.
std::string& PresetKey() { return SettingsState().preset_key; }

// The order matters: filling the list can replace a key that no longer exists with the first
// listed one, and the fields must then be loaded for that new key.
void Refresh(DialogHost& dialog) {
  FillPresetCombo(dialog);
  LoadPresetFields(dialog);
}

// The boxes are overwritten with the chosen preset's values; nothing is saved on the way.
void ChoosePreset(DialogHost& dialog) {
  const std::string key = PresetKeyByDisplayName(ComboSelectedText(&dialog, kPresetListId));
  // A selection that maps to no key keeps the current preset and its fields.
  if (key.empty()) return;
  PresetKey() = key;
  LoadPresetFields(dialog);
  SetSettingsStatus(dialog, "Loaded preset " + GetPresetDisplayName(key) + ".");
}

void NewPreset(DialogHost& dialog) {
  std::string name;
  // The input box answers 1 when a name was confirmed; any other answer leaves the presets and the
  // status line untouched.
  if (ShowTextInputDialog("New Language Preset", "Enter the new preset name.", "", false, name) != 1) return;
  std::string new_key;
  std::string message;
  if (CreateLanguagePreset(name, new_key, message)) {
    // The new preset becomes the current one before the refresh, so that the rebuilt list selects
    // it. After a failure the old selection stays and only the message is shown.
    PresetKey() = new_key;
    Refresh(dialog);
  }
  SetSettingsStatus(dialog, message);
}

using CopyOperation = bool (*)(std::string_view key, std::string_view name, std::string& new_key,
                               std::string& message);

// Duplicate and Rename: save the edits, ask for the new name, run the operation.
void CopyOrRename(DialogHost& dialog, std::string_view title, std::string_view suffix, CopyOperation operation) {
  std::string message;
  // The operation receives just the key and cannot see the boxes, so edits have to be in the
  // preset file before it runs. If they cannot be saved, nothing is copied or renamed.
  if (!SavePresetFields(dialog, message)) {
    SetSettingsStatus(dialog, message);
    return;
  }
  const std::string key = PresetKey();
  std::string name;
  // The suggested name is the current one plus the suffix: for a preset shown as "Basic",
  // Duplicate offers "Basic Copy" and Rename offers "Basic". Cancelling here still leaves the
  // edits saved.
  if (ShowTextInputDialog(title, "Enter the new preset name.", GetPresetDisplayName(key) + std::string(suffix), false,
                          name) != 1) {
    return;
  }
  std::string new_key;
  if (operation(key, name, new_key, message)) {
    PresetKey() = new_key;
    Refresh(dialog);
  }
  SetSettingsStatus(dialog, message);
}

void DeletePreset(DialogHost& dialog) {
  const std::string key = PresetKey();
  PlatformServices* services = CurrentPlatformServices();
  // Without platform services the question cannot be asked, and that counts as a no: a preset is
  // deleted only after an explicit yes.
  if (services == nullptr ||
      !services->AskYesNo(&dialog, "Delete Preset", "Delete preset '" + GetPresetDisplayName(key) + "'?")) {
    return;
  }
  std::string message;
  if (DeleteLanguagePreset(key, message)) {
    // The deleted key must not stay current. Should the default preset not be in the list either,
    // FillPresetCombo moves on to the first one listed.
    PresetKey() = std::string(kDefaultPreset);
    Refresh(dialog);
  }
  SetSettingsStatus(dialog, message);
}

void FindCompiler(DialogHost& dialog) {
  const std::string key = PresetKey();
  // The picker starts at the first of these that is not blank: the text in the box, the saved
  // compiler path, the saved working directory, the application's folder.
  std::string start = Trim(dialog.Text(kCompilerFallbackId));
  if (start.empty()) start = Trim(PresetValue(key, "CompilerExeFallback", ""));
  if (start.empty()) start = Trim(PresetValue(key, "WorkingDirFallback", ""));
  if (start.empty()) start = AppRoot();
  // The picker is given a folder, so the path of an existing file is cut back: "/usr/bin/gcc"
  // starts it in "/usr/bin".
  if (FileExists(start)) start = ParentFolder(start);
  std::string file;
  // Linux compilers have no extension: the first filter shows every file, the Windows programs come second.
  if (!PickOpenFile(start, "Select Compiler Executable", "All Files (*.*)|*.*|Windows Executables (*.exe)|*.exe",
                    file)) {
    return;
  }
  // Only the box changes; the path reaches the preset file with the next save of the fields.
  dialog.SetText(kCompilerFallbackId, file);
  SetSettingsStatus(dialog, "Compiler executable selected.");
}

void FindWorkdir(DialogHost& dialog) {
  std::string folder = Trim(dialog.Text(kWorkdirFallbackId));
  if (folder.empty()) folder = AppRoot();
  // The variable goes in as the starting folder and comes back as the chosen one. On cancel the
  // box keeps its text.
  if (!PickFolder(folder, &dialog)) return;
  dialog.SetText(kWorkdirFallbackId, folder);
  SetSettingsStatus(dialog, "Working directory selected.");
}

void CompleteWithAi(DialogHost& dialog) {
  std::string message;
  // The assist run is given the key and not the boxes, so unsaved edits would be missing from what
  // it can read.
  if (!SavePresetFields(dialog, message)) {
    SetSettingsStatus(dialog, message);
    return;
  }
  // The empty comment marks a first request, in contrast to RejectAndRefine, which passes the
  // user's objection.
  if (RunPresetAssist(PresetKey(), "", message)) LoadPresetFields(dialog);
  SetSettingsStatus(dialog, message);
}

void RejectAndRefine(DialogHost& dialog) {
  std::string message;
  if (!SavePresetFields(dialog, message)) {
    SetSettingsStatus(dialog, message);
    return;
  }
  const std::string key = PresetKey();
  // The previous objection is offered as the starting text, so a further round can extend it
  // instead of typing it again.
  const std::string last_comment = TrimLine(ReadTextFile(PresetRejectCommentPath(key)));
  std::string comment;
  if (ShowTextInputDialog("Reject And Refine", "Describe how the AI proposal must be changed.", last_comment, true,
                          comment) != 1) {
    return;
  }
  // The result is not tested because the message is shown for success and failure alike.
  RunPresetAssist(key, comment, message);
  SetSettingsStatus(dialog, message);
}

void AcceptProposal(DialogHost& dialog) {
  std::string message;
  // A full refresh and not just a field load, so that the list too shows the display name as it is
  // after the proposal was taken over.
  if (AcceptPresetProposal(PresetKey(), message)) Refresh(dialog);
  SetSettingsStatus(dialog, message);
}

void SavePreset(DialogHost& dialog) {
  std::string message;
  // The refresh brings a changed display name into the list and shows the aliases in their tidy
  // form.
  if (SavePresetFields(dialog, message)) Refresh(dialog);
  SetSettingsStatus(dialog, message);
}

// The document a button opens, or nullptr.
const PresetDocument* DocumentOfButton(int id) {
  for (const PresetDocument& document : kDocuments) {
    if (document.button_id == id) return &document;
  }
  // No entry means the button is not a document button, and HandlePresetCommand goes on to its
  // switch.
  return nullptr;
}

}  // namespace

void AddPresetPageControls(DialogSpec& spec) {
  // These two blank labels span the field area and the button area and are created ahead of the
  // controls placed there.
  spec.Add(3013, ControlKind::Label, " ", {224, 152, 918, 332})
      .Add(3014, ControlKind::Label, " ", {224, 492, 918, 168})
      .Add(1160, ControlKind::Label, "Language Preset", {232, 114, 150, 16})
      .Add(kPresetListId, ControlKind::DropDownList, "", {232, 134, 300, 360}, kStyleTabStop | kStyleVerticalScrollBar)
      .Add(kNewId, ControlKind::Button, "New", {548, 132, 84, 28}, kStyleTabStop)
      .Add(kDuplicateId, ControlKind::Button, "Duplicate", {642, 132, 98, 28}, kStyleTabStop)
      .Add(kRenameId, ControlKind::Button, "Rename", {750, 132, 92, 28}, kStyleTabStop)
      .Add(kDeleteId, ControlKind::Button, "Delete", {852, 132, 92, 28}, kStyleTabStop);
  for (const PresetField& field : kFields) {
    spec.Add(field.label_id, ControlKind::Label, std::string(field.caption), field.label_rect)
        .Add(field.box_id, ControlKind::TextBox, "", field.box_rect, kStyleTabStop | kStyleBorder);
    // Each Find button is added directly after the box it fills, which puts it there in creation
    // order as well.
    if (field.box_id == kCompilerFallbackId) {
      spec.Add(kFindCompilerId, ControlKind::Button, "Find Compiler...", {1024, 248, 110, 26}, kStyleTabStop);
    } else if (field.box_id == kWorkdirFallbackId) {
      spec.Add(kFindWorkdirId, ControlKind::Button, "Find Workdir...", {1024, 308, 110, 26}, kStyleTabStop);
    }
  }
  spec.Add(kNormalizeCrlfId, ControlKind::CheckBox, "Normalize source files to CRLF before compile",
           {624, 526, 360, 22}, kStyleTabStop)
      .Add(3022, ControlKind::Label, "Toolchain Capabilities", {240, 558, 190, 16})
      .Add(3023, ControlKind::Label, "", {430, 554, 664, 42});
  for (const ButtonSpec& button : kButtonRows) {
    spec.Add(button.id, ControlKind::Button, std::string(button.caption), button.rect, kStyleTabStop);
  }
}

// Lists display names but selects by key, and may change the current key when that preset is gone.
// Callers should therefore read PresetKey again afterwards instead of keeping an earlier copy.
void FillPresetCombo(DialogHost& dialog) {
  // Has to come before the listing, so that the built-in presets are among the listed ones.
  EnsureBuiltInLanguagePresets();
  const std::string wanted = Trim(PresetKey());
  dialog.ClearItems(kPresetListId);
  std::string first_key;
  int selected = -1;
  for (const std::string& line : SplitLines(ListLanguagePresets())) {
    const std::string key = TrimLine(line);
    if (key.empty()) continue;
    if (first_key.empty()) first_key = key;
    dialog.AddItem(kPresetListId, GetPresetDisplayName(key));
    // The item just added is the last one, so its position is the count less one: the third preset
    // gets position 2.
    if (SameTextIgnoringCase(key, wanted)) selected = dialog.ItemCount(kPresetListId) - 1;
  }
  // Position 0 belongs to first_key because it was the first item added. With no presets at all
  // the key is left alone and nothing is selected.
  if (selected < 0 && !first_key.empty()) {
    PresetKey() = first_key;
    selected = 0;
  }
  dialog.SetSelectedIndex(kPresetListId, selected);
}

void LoadPresetFields(DialogHost& dialog) {
  if (Trim(PresetKey()).empty()) PresetKey() = std::string(kDefaultPreset);
  const std::string key = PresetKey();
  // A value absent from the preset shows as an empty box, which also clears what the previous
  // preset left there.
  for (const PresetField& field : kFields) dialog.SetText(field.box_id, PresetValue(key, field.key, ""));
  // Display name and aliases were already set by the loop and are replaced here, so these lines
  // must stay below it. Aliases stored as "pb|pbwin" appear as "pb, pbwin".
  dialog.SetText(kDisplayNameId, GetPresetDisplayName(key));
  dialog.SetText(kAliasesId, ReplaceAll(PresetValue(key, "Aliases", ""), "|", ", "));
  // Anything other than exactly "Yes" leaves the box unchecked, and saving then writes "No".
  dialog.SetChecked(kNormalizeCrlfId, PresetNormalizesCrlf(key) == "Yes");
  EnableDlgControl(&dialog, kAiCoreId, 0);
}

namespace {

/// The aliases as typed ("," or ";" between them) in their stored form, each trimmed and joined by "|": the page
/// shows them joined by ", ", so saving what it shows gives the same file every time.
std::string StoredAliases(std::string_view typed) {
  std::string stored;
  // Both separators become "|" before the split: "pb; pbwin ,basic" turns into "pb| pbwin |basic"
  // and, once trimmed, is stored as "pb|pbwin|basic".
  for (const std::string& alias : SplitFields(ReplaceAll(ReplaceAll(typed, ",", "|"), ";", "|"), '|')) {
    if (!stored.empty()) stored += '|';
    stored += Trim(alias);
  }
  return stored;
}

}  // namespace

// Fills the message on success and on failure, so callers can show it either way. Those that go on
// to copy, rename or start the assist must stop when this returns false.
bool SavePresetFields(DialogHost& dialog, std::string& message) {
  const std::string key = Trim(PresetKey());
  if (key.empty()) {
    message = "No preset is selected.";
    return false;
  }
  std::array<std::string, kFields.size()> values;
  // The position in values equals the row in kFields, and the call below relies on that: values[2]
  // is the compiler token and values[10] the output pattern.
  for (std::size_t i = 0; i < kFields.size(); ++i) values[i] = dialog.Text(kFields[i].box_id);
  // Position 1 is the aliases row, the one text that is shown in another form than it is stored.
  values[1] = StoredAliases(values[1]);
  // The stamp has no box on the page. It is read from the preset and handed back to the writer,
  // because saving without it would lose it.
  const std::string stamp = PresetValue(key, "LastAssistStamp", "");
  const bool written =
      WritePresetConfig(key, values[0], values[1], values[2], values[3], values[4], values[5], values[6], values[7],
                        values[8], values[9], values[10], stamp, dialog.IsChecked(kNormalizeCrlfId) ? "Yes" : "No");
  if (!written) {
    message = "Could not save the preset file.";
    return false;
  }
  message = "Preset saved.";
  return true;
}

bool OpenPresetDocument(std::string_view key, std::string_view name) {
  for (const PresetDocument& document : kDocuments) {
    // The given name is trimmed and compared without case, so " do " opens the DO document.
    if (SameTextIgnoringCase(document.name, Trim(name))) {
      OpenInNotepad(document.path(key));
      return true;
    }
  }
  return false;
}

// Puts the selection back to the default preset and shows its stored values; this page has no
// default field values of its own to restore.
std::string ResetPresetPage(DialogHost& dialog) {
  PresetKey() = std::string(kDefaultPreset);
  EnsureBuiltInLanguagePresets();
  Refresh(dialog);
  return "Language Presets page reset to PowerBASIC.";
}

// Returns true when the command belonged to this page, even if the user cancelled or the action
// failed; false leaves it to the caller.
bool HandlePresetCommand(DialogHost& dialog, int id, ControlNotice notice) {
  // The list is tested first because it reports SelectionChanged and would be turned away by the
  // click test. Its other notices count as handled but do nothing.
  if (id == kPresetListId) {
    if (notice == ControlNotice::SelectionChanged) ChoosePreset(dialog);
    return true;
  }
  if (notice != ControlNotice::Clicked) return false;
  // Document buttons are found through the table, so a new one needs entries in kDocuments and
  // kButtonRows but no case below.
  if (const PresetDocument* document = DocumentOfButton(id)) {
    OpenPresetDocument(PresetKey(), document->name);
    return true;
  }
  switch (id) {
    case kNewId:
      NewPreset(dialog);
      return true;
    case kDuplicateId:
      // Duplicate and Rename share one routine and differ only in title, suggested suffix and the
      // store function passed in.
      CopyOrRename(dialog, "Duplicate Preset", " Copy", DuplicateLanguagePreset);
      return true;
    case kRenameId:
      CopyOrRename(dialog, "Rename Preset", "", RenameLanguagePreset);
      return true;
    case kDeleteId:
      DeletePreset(dialog);
      return true;
    case kFindCompilerId:
      FindCompiler(dialog);
      return true;
    case kFindWorkdirId:
      FindWorkdir(dialog);
      return true;
    case kCompleteWithAiId:
      CompleteWithAi(dialog);
      return true;
    case kAcceptId:
      AcceptProposal(dialog);
      return true;
    case kRejectId:
      RejectAndRefine(dialog);
      return true;
    case kSavePresetId:
      SavePreset(dialog);
      return true;
    case kOpenFolderId: {
      const std::string folder = PresetFolder(PresetKey());
      // A result of 1 means the folder was opened; the status line reports either outcome together
      // with the path.
      SetSettingsStatus(dialog, DesktopOpenStatus(OpenInExplorer(folder) == 1, folder));
      return true;
    }
    default:
      return false;
  }
}

}  // namespace velmaris
