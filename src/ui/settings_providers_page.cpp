// Settings page 2 Providers: one record of the provider table at a time, with detection, the provider test, the
// model-list refresh, the Model Test dialog and the local credential file.

#include <algorithm>
#include <array>
#include <string_view>

#include "foundation/app_settings.h"
#include "foundation/local_credentials.h"
#include "foundation/provider_table.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "providers/endpoint_models.h"
#include "providers/provider_detection.h"
#include "providers/provider_self_test.h"
#include "ui/dialog_controls.h"
#include "ui/settings_dialog.h"
#include "ui/settings_pages.h"

namespace velmaris {
namespace {

// Copies one provider record at a time between the shared provider table and the page's controls:
// LoadProviderPage fills the controls, and StoreProviderPage writes them back. The provider number
// in the shared dialog state decides which record both of them use. HandleProviderCommand ties
// them together: an action such as Test stores the page, works on the record and then loads the
// page again to show the result. Typed text lives only in the controls until it is stored, so a
// store has to come before any step that reads the record or changes the selection.
constexpr int kProvidersPage = 2;
constexpr int kTitleId = 1122;
constexpr int kEnabledId = 1123;
constexpr int kPathLabelId = 1124;
constexpr int kPathId = 1125;
constexpr int kWorkingDirId = 1126;
constexpr int kOutputDirId = 1127;
constexpr int kStatusId = 1128;
constexpr int kLastMessageId = 1129;
constexpr int kAutoConfigureId = 1130;
constexpr int kTestId = 1131;
constexpr int kRefreshModelsId = 1132;
constexpr int kModelTestId = 11332;
constexpr int kSaveProviderId = 1133;
constexpr int kModelLabelId = 1139;
constexpr int kModelListId = 1140;
constexpr int kFixedModelId = 1141;
constexpr int kKeyLabelId = 1154;
constexpr int kKeyId = 1155;
constexpr int kParallelId = 3020;
constexpr int kHintId = 3021;
constexpr int kTimeoutId = 3614;
// The opening parenthesis matters: StoreProviderPage ignores a model text that starts with "(", so
// picking this item never becomes a model name.
constexpr std::string_view kDeepSeekPlaceholder = "(click Refresh Models)";

// The position is the provider number minus one, and HandleProviderCommand turns it back: id 1213
// at index 5 selects provider 6. The ids are not consecutive, so the number cannot be computed
// from the id itself.
constexpr std::array<int, kProviderCount> kProviderButtons{1112, 1113, 1114, 1115, 1116, 1213, 1214};

// Same order as the buttons, read at provider minus one. An entry left out would still compile and
// show up as an empty text, so a new provider needs its line here at the right place.
constexpr std::array<std::string_view, kProviderCount> kHelpTexts{
    "Codex is a CLI provider. Configure the executable path and working directory; model selection is managed by "
    "the CLI.",
    "Kimi is a CLI provider. Configure the executable path, working directory, and timeout minutes. Velmaris keeps "
    "execution sequential and never allows Kimi below 30 minutes.",
    "OpenCode is a CLI provider. Configure the executable path and output directory used for provider artifacts.",
    "LM Studio is an endpoint provider. Use Auto-Configure or Test, then refresh models from the running server.",
    "Kestrune is an endpoint provider. Configure the server URL; model selection is fixed to the server default.",
    "DeepSeek is an OpenAI-compatible API provider. Enter an API key, then Test or Refresh Models.",
    "Agnes AI is an OpenAI-compatible API provider. Set AGNES_API_KEY or enter a key, then Test or Refresh Models.",
};

// These texts state the limits that StoreProviderPage enforces (1 to 4 parallel tasks for
// endpoints, 1 for the rest, at least 30 minutes for Kimi), so both have to change together.
std::string HintText(int provider) {
  if (IsEndpointProvider(provider)) {
    return "Endpoint provider calls can fan out here. Use 1 for sequential; LM Studio supports up to 4.";
  }
  if (provider == kProviderKimi) return "Kimi stays sequential. Timeout is in minutes and is never allowed below 30.";
  return "CLI providers stay sequential in Product v1. Max parallel tasks is forced to 1.";
}

// An invalid selection is repaired in the shared state itself, not just in the returned value, so
// a later StoreProviderPage, which reads the state directly, finds a usable number too.
int SelectedProvider() {
  SettingsDialogState& state = SettingsState();
  if (!IsProviderIndex(state.provider)) state.provider = kProviderAgnes;
  return state.provider;
}

std::string LastMessageOf(int provider) { return Provider(provider).LastMessage.str(); }

constexpr std::string_view kModelMismatch = "Model Mismatch";

// The stored name is trimmed, but letter case counts: a name that differs from the required id
// only in case is still a mismatch. Other providers never mismatch.
bool LmStudioModelMismatched(int provider) {
  return provider == kProviderLmStudio && Trim(Provider(provider).ModelName.str()) != LockedLmStudioModelId;
}

// What the page says while LM Studio's model is not the required loaded instance: the model to pick and how.
std::string LmStudioRequiredModelText() {
  return "Required model: " + std::string(LockedLmStudioModelId) +
         ". Pick it in Selected Model (or use Reset Page), then Save Provider.";
}

// The status of LM Studio follows the model picked: another model is a mismatch at once (as the settings file's
// loading says it), and picking the required one repairs a mismatch.
void NoteLmStudioModel(int provider) {
  if (provider != kProviderLmStudio) return;
  ProviderSettings& record = Provider(provider);
  if (LmStudioModelMismatched(provider)) {
    record.LastStatus = kModelMismatch;
    record.LastMessage = "Configured LM Studio model does not match the required loaded instance.";
  } else if (record.LastStatus == kModelMismatch) {
    // Only a mismatch is cleared; a status such as "Test Passed" survives a store with the right
    // model. The repaired record starts again as not configured, and its empty message lets the
    // page fall back to the help text.
    record.LastStatus = "Not Configured";
    record.LastMessage = "";
  }
}

// Builds the message from the record without changing it: the last message, or the help text when
// that is blank, with the required model below it and a key warning above it where they apply.
void ShowStatusAndLastMessage(DialogHost& dialog, int provider) {
  const ProviderSettings& record = Provider(provider);
  dialog.SetText(kStatusId, record.LastStatus.str());
  std::string last_message = Trim(record.LastMessage.str());
  if (last_message.empty()) last_message = ProviderHelpText(provider);
  if (LmStudioModelMismatched(provider)) last_message += "\r\n" + LmStudioRequiredModelText();
  // The warning needs a blank key in the record as well as an unreadable stored one, so a key that
  // was typed and stored on the page silences it.
  if (ProviderHasKeyField(provider) && TrimView(record.ApiKey).empty() && StoredKeyUnreadable(provider)) {
    last_message = MissingKeyMessage(provider, "") + "\r\n" + last_message;
  }
  dialog.SetText(kLastMessageId, last_message);
}

void AutoConfigure(DialogHost& dialog, int provider) {
  std::string message;
  // The refresh runs only after a successful detection. Both calls get the same message string,
  // and the status line shows what it holds after the last of them.
  if (DetectProviders(provider, message) && ProviderHasModelList(provider)) RefreshProviderModels(provider, message);
  SetSettingsStatus(dialog, message);
}

void TestSelected(DialogHost& dialog, int provider) {
  std::string message;
  TestProvider(provider, message);
  // The outcome is read from the record's status, not from a return value, so this text must match
  // the one the provider test writes. The status line likewise takes the record's last message and
  // leaves the local one unused.
  if (ProviderHasModelList(provider) && Provider(provider).LastStatus == "Test Passed") {
    RefreshProviderModels(provider, message);
  }
  SetSettingsStatus(dialog, LastMessageOf(provider));
}

// Loads the page itself after the dialog, which is why the caller returns without the common
// reload.
void OpenModelTest(DialogHost& dialog, int provider) {
  if (!ProviderHasModelList(provider)) {
    SetSettingsStatus(dialog, "This provider does not expose selectable models.");
    return;
  }
  // A failed save does not keep the dialog from opening; it only skips the note that the settings
  // were saved.
  if (SaveAndShowSettings(dialog)) NoteSettingsSaved();
  bool shown = false;
  ShowModelTestDialogSeam(provider, shown);
  // The load comes after the dialog so that changes to the record made meanwhile become visible.
  LoadProviderPage(dialog);
  SetSettingsStatus(dialog, shown ? LastMessageOf(provider) : "The Model Test dialog is not available in this build.");
}

}  // namespace

void AddProviderPageControls(DialogSpec& spec) {
  const ControlKind label = ControlKind::Label;
  const ControlKind box = ControlKind::TextBox;
  const ControlKind button = ControlKind::Button;
  const unsigned box_style = kStyleTabStop | kStyleBorder;
  for (int index = 1; index <= kProviderCount; ++index) {
    // Numbers start at 1 and rows are 36 apart, so provider 3 takes its id from entry 2 and sits
    // at 118 + 72 = 190.
    spec.Add(kProviderButtons[static_cast<std::size_t>(index - 1)], button, ProviderDisplayName(index),
             {232, 118 + 36 * (index - 1), 132, 28}, kStyleTabStop);
  }
  // Labels with an empty text here get it from LoadProviderPage. The model list and the fixed
  // model label overlap at x 724 because the loader shows just one of them at a time.
  spec.Add(kTitleId, label, "", {392, 118, 520, 18})
      .Add(kEnabledId, ControlKind::CheckBox, "Enabled", {392, 146, 120, 20}, kStyleTabStop)
      .Add(kPathLabelId, label, "", {392, 180, 160, 16})
      .Add(kPathId, box, "", {392, 198, 540, 22}, box_style)
      .Add(1142, label, "Working Directory", {392, 232, 160, 16})
      .Add(kWorkingDirId, box, "", {392, 250, 540, 22}, box_style)
      .Add(1143, label, "Output Directory", {392, 284, 160, 16})
      .Add(kOutputDirId, box, "", {392, 302, 540, 22}, box_style)
      .Add(kKeyLabelId, label, "API Key / Token", {392, 336, 160, 16})
      .Add(kKeyId, box, "", {392, 354, 310, 22}, box_style | kStylePassword)
      .Add(kModelLabelId, label, "Selected Model", {724, 336, 160, 16})
      // Wider than its label: LM Studio's required model id is long (the buttons start at 968).
      .Add(kModelListId, ControlKind::DropDownList, "", {724, 354, 236, 160}, kStyleTabStop | kStyleVerticalScrollBar)
      .Add(kFixedModelId, label, "", {724, 358, 208, 18})
      .Add(3019, label, "Max Parallel Tasks", {392, 394, 104, 16})
      .Add(kParallelId, box, "", {392, 412, 90, 22}, box_style)
      .Add(3613, label, "Timeout Minutes", {506, 394, 104, 16})
      .Add(kTimeoutId, box, "", {506, 412, 90, 22}, box_style)
      .Add(kHintId, label, "", {620, 410, 312, 42})
      .Add(1144, label, "Status", {392, 470, 80, 16})
      .Add(kStatusId, label, "", {486, 470, 446, 18})
      .Add(1145, label, "Last Message", {392, 504, 110, 16})
      .Add(kLastMessageId, label, "", {392, 524, 540, 74})
      .Add(kAutoConfigureId, button, "Auto-Configure", {968, 198, 154, 28}, kStyleTabStop)
      .Add(kTestId, button, "Test", {968, 236, 154, 28}, kStyleTabStop)
      .Add(kRefreshModelsId, button, "Refresh Models", {968, 274, 154, 28}, kStyleTabStop)
      .Add(kModelTestId, button, "Model Test", {968, 312, 154, 28}, kStyleTabStop)
      .Add(kSaveProviderId, button, "Save Provider", {968, 350, 154, 28}, kStyleTabStop)
      .Add(kSaveCredentialId, button, "Save Credential Locally", {968, 388, 154, 28}, kStyleTabStop)
      .Add(kClearCredentialId, button, "Clear Local Credential", {968, 424, 154, 28}, kStyleTabStop);
}

// These are the controls whose visibility LoadProviderPage decides from the provider. The list
// must match what it shows and hides. It is static, so the returned reference stays valid.
const std::vector<int>& ProviderDependentControls() {
  static const std::vector<int> ids{kKeyLabelId,   kKeyId,       kSaveCredentialId, kClearCredentialId,
                                    kModelLabelId, kModelListId, kFixedModelId,     kRefreshModelsId};
  return ids;
}

std::string ProviderHelpText(int provider) {
  // The range check protects the array access below: provider 1 reads entry 0, and a number
  // outside the table gets a general prompt instead.
  if (!IsProviderIndex(provider)) return "Select a provider to configure its connection and execution settings.";
  return std::string(kHelpTexts[static_cast<std::size_t>(provider - 1)]);
}

// Overwrites the page's controls from the record, so typed values that have not been stored are
// lost. Callers that want to keep them run StoreProviderPage first.
void LoadProviderPage(DialogHost& dialog) {
  const int provider = SelectedProvider();
  const ProviderSettings& record = Provider(provider);
  // One text box serves both kinds of provider; only its caption tells whether it holds a program
  // path or a URL.
  dialog.SetText(kPathLabelId, record.IsCliAgent != 0 ? "Executable Path" : "Endpoint URL");
  dialog.SetText(kTitleId, "Selected Provider: " + record.DisplayName);
  dialog.SetChecked(kEnabledId, record.Enabled != 0);
  dialog.SetText(kPathId, record.PathOrUrl.str());
  dialog.SetText(kWorkingDirId, record.WorkingDir.str());
  dialog.SetText(kOutputDirId, record.OutputDir.str());
  dialog.SetText(kParallelId, std::to_string(record.MaxParallelTasks));
  dialog.SetText(kTimeoutId, std::to_string(record.TimeoutMinutes));
  dialog.SetText(kKeyId, record.ApiKey.str());
  ShowStatusAndLastMessage(dialog, provider);
  dialog.SetText(kHintId, HintText(provider));
  const bool key_field = ProviderHasKeyField(provider);
  // Visibility is set in both directions on each load, since the provider shown before may have
  // left these controls hidden.
  for (int id : {kKeyLabelId, kKeyId, kSaveCredentialId, kClearCredentialId}) ShowDlgControl(&dialog, id, key_field);
  if (ProviderHasModelList(provider)) {
    for (int id : {kModelLabelId, kModelListId, kRefreshModelsId}) ShowDlgControl(&dialog, id, 1);
    ShowDlgControl(&dialog, kFixedModelId, 0);
    FillProviderModelCombo(dialog, provider);
  } else {
    // Without a model list the label takes the list's place, and StoreProviderPage does not read
    // the hidden list for such a provider.
    dialog.SetText(kFixedModelId, DefaultModelLabel(provider));
    for (int id : {kModelLabelId, kFixedModelId}) ShowDlgControl(&dialog, id, 1);
    for (int id : {kModelListId, kRefreshModelsId}) ShowDlgControl(&dialog, id, 0);
  }
}

// Offers "Auto", then the lines of the provider's model file, and selects the stored model. With
// "a" and "b" in the file and "b" stored, the items are Auto, a, b and index 2 is selected; with
// "c" stored they are Auto, c, a, b and index 1 is selected.
void FillProviderModelCombo(DialogHost& dialog, int provider) {
  if (!IsProviderIndex(provider)) return;
  const std::string current = Trim(Provider(provider).ModelName.str());
  std::string list = ReadTextFile(ProviderModelListPath(provider));
  // "Auto" is always the first item; putting a stored "Auto" in front of the list as well would show it twice.
  const bool is_auto = SameTextIgnoringCase(current, "AUTO");
  // A stored model that the file lacks is put in front to stay selectable. Otherwise the selection
  // would fall back to "Auto", and the next store would replace the model. DeepSeek is left out of
  // this, so a model missing from its list does fall back to "Auto".
  if (provider != kProviderDeepSeek && !current.empty() && !is_auto && !TextInList(list, current)) {
    list = current + "\r\n" + list;
  }
  // LM Studio works only with its required instance: it is always offered, served or not yet.
  if (provider == kProviderLmStudio && !TextInList(list, LockedLmStudioModelId)) {
    list += "\r\n" + std::string(LockedLmStudioModelId);
  }
  dialog.ClearItems(kModelListId);
  dialog.AddItem(kModelListId, "Auto");
  // -1 means that no item has matched yet; it becomes 0 at the end, which selects "Auto".
  int selected = is_auto ? 0 : -1;
  int lines = 0;
  for (const std::string& raw : SplitLines(list)) {
    const std::string line = TrimLine(raw);
    // Joining a model to an empty file's text leaves a blank line, which must not become an empty
    // item.
    if (line.empty()) continue;
    dialog.AddItem(kModelListId, line);
    ++lines;
    // The index is taken from the control rather than from the line count, because "Auto" already
    // occupies index 0. If the model occurs twice, the later item is selected.
    if (SameTextIgnoringCase(line, current)) selected = dialog.ItemCount(kModelListId) - 1;
  }
  // Only a DeepSeek list without a single model gets the placeholder. "Auto" stays selected above
  // it.
  if (provider == kProviderDeepSeek && lines == 0) dialog.AddItem(kModelListId, kDeepSeekPlaceholder);
  dialog.SetSelectedIndex(kModelListId, selected < 0 ? 0 : selected);
}

// Copies the controls into the selected record and corrects values on the way. The corrected
// values appear on the page only after the next load.
void StoreProviderPage(DialogHost& dialog) {
  const int provider = SettingsState().provider;
  // The record may be overwritten only from controls that belong to it, so nothing happens while
  // another page is current or the selection is invalid.
  if (!IsProviderIndex(provider) || SettingsState().page != kProvidersPage) return;
  ProviderSettings& record = Provider(provider);
  record.Enabled = dialog.IsChecked(kEnabledId) ? 1 : 0;
  record.PathOrUrl = dialog.Text(kPathId);
  record.WorkingDir = dialog.Text(kWorkingDirId);
  record.OutputDir = dialog.Text(kOutputDirId);
  // An endpoint entry of 0 becomes 1 and 9 becomes 4. Other providers get 1 whatever was typed.
  record.MaxParallelTasks =
      IsEndpointProvider(provider) ? std::clamp(SettingsNumber(dialog, kParallelId), 1, 4) : 1;
  // The page has no box of its own for this value, so it follows the task limit.
  record.MaxParallelReviews = record.MaxParallelTasks;
  int timeout = SettingsNumber(dialog, kTimeoutId);
  // Zero or a negative number becomes 30 for any provider, while the minimum of 30 binds only
  // Kimi: an entry of 12 becomes 30 there and stays 12 elsewhere.
  if (timeout <= 0 || (provider == kProviderKimi && timeout < 30)) timeout = 30;
  record.TimeoutMinutes = timeout;
  // A provider with a key field takes the key as typed, Kestrune's key is cleared, and for the
  // others the record keeps the key it has.
  if (ProviderHasKeyField(provider)) {
    record.ApiKey = dialog.Text(kKeyId);
  } else if (provider == kProviderKestrune) {
    record.ApiKey = "";
  }
  if (ProviderHasModelList(provider)) {
    std::string model = Trim(ComboSelectedText(&dialog, kModelListId));
    // "Auto" on LM Studio is the one instance it may use.
    if (provider == kProviderLmStudio && SameTextIgnoringCase(model, "Auto")) model = LockedLmStudioModelId;
    // An empty selection or the placeholder leaves the earlier model name in place.
    if (!model.empty() && !model.starts_with("(")) record.ModelName = model;
    // Has to follow the assignment above, because it judges the name now in the record.
    NoteLmStudioModel(provider);
  } else {
    record.ModelName = provider == kProviderKestrune ? "Default" : "";
  }
}

// Resets the record in memory and shows it again; saving is left to a later step. Unstored text on
// the page is dropped, and the answer is returned for the caller to show.
std::string ResetProviderPage(DialogHost& dialog) {
  const int provider = SelectedProvider();
  ApplyProviderDefaults(provider);
  LoadProviderPage(dialog);
  return Provider(provider).DisplayName + " provider reset to defaults.";
}

// Returns true when the command was handled here. Cases that break get the page reloaded at the
// end; cases that return true skip the reload because the page is already right or was loaded by
// the action.
bool HandleProviderCommand(DialogHost& dialog, int id) {
  const auto button = std::find(kProviderButtons.begin(), kProviderButtons.end(), id);
  if (button != kProviderButtons.end()) {
    // Must run before the selection changes, or the old provider's text would be written into the
    // new provider's record.
    StoreProviderPage(dialog);
    SettingsState().provider = static_cast<int>(button - kProviderButtons.begin()) + 1;
    LoadProviderPage(dialog);
    return true;
  }
  const int provider = SelectedProvider();
  std::string message;
  switch (id) {
    case kAutoConfigureId:
      StoreProviderPage(dialog);
      AutoConfigure(dialog, provider);
      break;
    case kTestId:
      StoreProviderPage(dialog);
      TestSelected(dialog, provider);
      break;
    case kRefreshModelsId:
      StoreProviderPage(dialog);
      RefreshProviderModels(provider, message);
      SetSettingsStatus(dialog, LastMessageOf(provider));
      break;
    case kModelTestId:
      StoreProviderPage(dialog);
      OpenModelTest(dialog, provider);
      return true;
    case kSaveProviderId:
      StoreProviderPage(dialog);
      // Credentials are kept only once the settings have been saved. If keeping them fails, the
      // reason is added after the success text, because the configuration itself was saved.
      if (SaveAndShowSettings(dialog)) {
        NoteSettingsSaved();
        // The key shown on the page is part of what is saved: it goes (protected) to the credential file.
        const std::string saved = Provider(provider).DisplayName + " configuration saved.";
        SetSettingsStatus(dialog, KeepTypedCredentials(message) ? saved : saved + " " + message);
      } else {
        SetSettingsStatus(dialog, kSettingsNotSaved);
      }
      return true;
    case kSaveCredentialId:
      // The call below receives only the provider number, so the typed key has to be in the record
      // first.
      StoreProviderPage(dialog);
      SaveLocalCredential(provider, message);
      SetSettingsStatus(dialog, message);
      break;
    case kClearCredentialId:
      // The page is not stored first, so the key still in the box is not written into the record
      // just before the clearing. The reload then shows what the record holds.
      ClearLocalCredential(provider, message);
      SetSettingsStatus(dialog, message);
      break;
    case kModelListId:
      // A model picked on LM Studio is checked at once: the required one repairs a mismatch.
      if (provider != kProviderLmStudio) return false;
      StoreProviderPage(dialog);
      // Only the two status texts are renewed, so the list is not refilled while the user is
      // choosing. After picking "Auto" the record already holds the required id, although the list
      // shows "Auto" until the next load.
      ShowStatusAndLastMessage(dialog, provider);
      return true;
    default:
      return false;
  }
  LoadProviderPage(dialog);
  return true;
}

}  // namespace velmaris
