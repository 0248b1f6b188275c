// Settings page 7 Speech / OpenAI (the [Speech] group and the speech test) and page 8 BMAD Prompt.

#include <array>
#include <string_view>

#include "foundation/app_settings.h"
#include "foundation/text_helpers.h"
#include "foundation/window_helpers.h"
#include "ui/dialog_controls.h"
#include "ui/settings_pages.h"
#include "ui/speech_recorder.h"
#include "ui/speech_settings.h"

namespace velmaris {
namespace {

// Moves the values of two settings pages, speech and BMAD prompt, between their controls and the
// shared settings object; the store methods correct values on the way and a reset loads the page
// again. The speech test goes further: it stores the page, checks the settings, refills the model
// list and opens a recording window that stays open after the method has returned. Speech is
// switched on for the length of that test, and whichever side ends the test puts the former value
// back.
constexpr int kSpeechEnabledId = 3001;
constexpr int kSpeechKeyId = 3003;
constexpr int kSpeechModelId = 3005;
constexpr int kSpeechLanguageId = 3007;
constexpr int kSpeechTestId = 3008;
constexpr int kSpeechStatusId = 3009;
constexpr int kBmadEnabledId = 3502;
constexpr int kBmadTierId = 3504;

// The position is the stored tier minus one: "Auto" is tier 1 and "Large (70B+)" is tier 4. A new
// entry also needs the range checks in LoadBmadPage and StoreBmadPage widened.
constexpr std::array<std::string_view, 4> kBmadTiers{"Auto", "Light (7-9B)", "Medium (13-30B)", "Large (70B+)"};

// Writes the same text on the page and in the dialog's common status line, so neither keeps an
// outdated one.
void TellSpeechOutcome(DialogHost& dialog, std::string_view text) {
  SetControlTextNow(&dialog, kSpeechStatusId, text);
  SetControlTextNow(&dialog, kSettingsStatusId, text);
}

}  // namespace

void AddSpeechPageControls(DialogSpec& spec) {
  const ControlKind label = ControlKind::Label;
  const unsigned box_style = kStyleTabStop | kStyleBorder;
  // The model list is created empty; FillSpeechModelCombo supplies its items and selection
  // whenever the page is loaded.
  spec.Add(kSpeechEnabledId, ControlKind::CheckBox, "Enable OpenAI speech transcription", {232, 122, 320, 20},
           kStyleTabStop)
      .Add(3002, label, "OpenAI API Key", {232, 166, 150, 16})
      .Add(kSpeechKeyId, ControlKind::TextBox, "", {232, 186, 620, 22}, box_style | kStylePassword)
      .Add(3004, label, "Speech Model", {232, 232, 150, 16})
      .Add(kSpeechModelId, ControlKind::DropDownList, "", {232, 252, 360, 150}, kStyleTabStop | kStyleVerticalScrollBar)
      .Add(3006, label, "Language (optional)", {632, 232, 170, 16})
      .Add(kSpeechLanguageId, ControlKind::TextBox, "", {632, 252, 220, 22}, box_style)
      .Add(kSpeechTestId, ControlKind::Button, "Test Speech Settings", {968, 184, 154, 28}, kStyleTabStop)
      .Add(kSpeechStatusId, label, "", {232, 318, 890, 118});
}

void AddBmadPageControls(DialogSpec& spec) {
  spec.Add(3506, ControlKind::Label, "BMAD Prompt Workflow", {232, 114, 380, 24})
      .Add(kBmadEnabledId, ControlKind::CheckBox, "Enable BMAD-inspired prompt wrapping", {232, 150, 320, 20},
           kStyleTabStop)
      .Add(3503, ControlKind::Label, "Default Tier:", {232, 196, 82, 16})
      .Add(kBmadTierId, ControlKind::DropDownList, "", {326, 194, 200, 100}, kStyleTabStop | kStyleVerticalScrollBar)
      .Add(3505, ControlKind::Label, "", {232, 240, 890, 60});
}

void LoadSpeechPage(DialogHost& dialog) {
  const AppSettings& settings = CurrentSettings();
  dialog.SetChecked(kSpeechEnabledId, settings.SpeechEnabled != 0);
  dialog.SetText(kSpeechKeyId, settings.SpeechApiKey.str());
  dialog.SetText(kSpeechLanguageId, settings.SpeechLanguage.str());
  // Written before the model list is filled, because FillSpeechModelCombo replaces this line when
  // loading the models yields a message.
  dialog.SetText(kSpeechStatusId, IsSpeechEnabled() ? "Speech is enabled." : "Speech is disabled.");
  FillSpeechModelCombo(dialog);
}

// Selects the configured model regardless of letter case. It is also called after a successful
// speech test, to show the list as it is then.
void FillSpeechModelCombo(DialogHost& dialog) {
  std::string message;
  const std::string list = LoadSpeechModels(message);
  const std::string configured = ConfiguredSpeechModel();
  dialog.ClearItems(kSpeechModelId);
  int selected = -1;
  for (const std::string& raw : SplitLines(list)) {
    const std::string line = TrimLine(raw);
    if (line.empty()) continue;
    dialog.AddItem(kSpeechModelId, line);
    if (SameTextIgnoringCase(line, configured)) selected = dialog.ItemCount(kSpeechModelId) - 1;
  }
  // A configured model that is missing from the list falls back to the first item, which the next
  // store then saves. An empty list keeps -1, so nothing is selected.
  if (selected < 0 && dialog.ItemCount(kSpeechModelId) > 0) selected = 0;
  dialog.SetSelectedIndex(kSpeechModelId, selected);
  if (!message.empty()) dialog.SetText(kSpeechStatusId, message);
}

void StoreSpeechPage(DialogHost& dialog) {
  AppSettings& settings = CurrentSettings();
  settings.SpeechEnabled = dialog.IsChecked(kSpeechEnabledId) ? 1 : 0;
  settings.SpeechApiKey = dialog.Text(kSpeechKeyId);
  settings.SpeechLanguage = dialog.Text(kSpeechLanguageId);
  const std::string model = ComboSelectedText(&dialog, kSpeechModelId);
  // A blank selection, as with an empty list, stores the default model, so the setting does not
  // end up blank here.
  settings.SpeechModel = Trim(model).empty() ? DefaultSpeechModel() : NormalizeSpeechModel(model);
}

// Starts the test and returns while the test window is still open. The final report then comes
// from the recorder; only a test that did not get that far is reported here.
void TestSpeechFromSettings(DialogHost& dialog) {
  // The test has to use the values now on the page, including ones that have not been saved.
  StoreSpeechPage(dialog);
  TellSpeechOutcome(dialog, "Testing OpenAI speech settings...");
  // Keeps a second test from starting while this one runs. It is enabled again below after a
  // failure, or by the recorder once the test window finishes.
  dialog.Enable(kSpeechTestId, false);
  std::string message;
  if (TestSpeechSettings(message)) {
    FillSpeechModelCombo(dialog);
    SetControlTextNow(&dialog, kSettingsStatusId, "OpenAI key verified. Speak a short test phrase, then press Stop.");
    // The test window and the transcription refuse to run while speech is off; the window gives the value back.
    AppSettings& settings = CurrentSettings();
    // Read after the store above, so it is the state of the check box that gets restored, not an
    // older setting.
    const int saved_enabled = settings.SpeechEnabled;
    settings.SpeechEnabled = 1;
    // 1 means the window is open, so speech must stay on and the button disabled until the
    // recorder ends the test. With 0 no test is running, and the old value is put back here.
    if (ShowSpeechTestDialog(&dialog, saved_enabled, message) == 1) return;
    settings.SpeechEnabled = saved_enabled;
  }
  // Without a fallback an empty message would wipe the status lines and leave the user with no
  // outcome.
  if (message.empty()) message = "Speech settings test finished without a status message.";
  TellSpeechOutcome(dialog, message);
  dialog.Enable(kSpeechTestId, true);
}

void FillBmadTierList(DialogHost& dialog) {
  // Clearing first lets the list be filled again without doubled entries.
  dialog.ClearItems(kBmadTierId);
  for (std::string_view tier : kBmadTiers) dialog.AddItem(kBmadTierId, tier);
}

// Only picks an index, so FillBmadTierList must have supplied the items before.
void LoadBmadPage(DialogHost& dialog) {
  const AppSettings& settings = CurrentSettings();
  dialog.SetChecked(kBmadEnabledId, settings.BmadEnabled != 0);
  // A stored tier outside 1 to 4 is shown as "Auto"; tier 3 selects index 2. The setting itself
  // changes only when the page is stored.
  const int tier = settings.BmadTier >= 1 && settings.BmadTier <= 4 ? settings.BmadTier : 1;
  dialog.SetSelectedIndex(kBmadTierId, tier - 1);
}

void StoreBmadPage(DialogHost& dialog) {
  AppSettings& settings = CurrentSettings();
  settings.BmadEnabled = dialog.IsChecked(kBmadEnabledId) ? 1 : 0;
  const int tier = dialog.SelectedIndex(kBmadTierId) + 1;
  // An index of -1 gives tier 0, which is out of range and is stored as 1, "Auto".
  settings.BmadTier = tier >= 1 && tier <= 4 ? tier : 1;
}

// The reset state has speech switched on with an empty key, whereas the BMAD reset switches its
// feature off. The page is loaded last because it reads the values set here.
std::string ResetSpeechPage(DialogHost& dialog) {
  AppSettings& settings = CurrentSettings();
  settings.SpeechEnabled = 1;
  settings.SpeechApiKey = "";
  settings.SpeechModel = DefaultSpeechModel();
  settings.SpeechLanguage = "";
  LoadSpeechPage(dialog);
  return "Speech / OpenAI reset.";
}

std::string ResetBmadPage(DialogHost& dialog) {
  CurrentSettings().BmadEnabled = 0;
  CurrentSettings().BmadTier = 1;
  LoadBmadPage(dialog);
  return "BMAD Prompt reset.";
}

}  // namespace velmaris
