#pragma once
// The eight pages of the Settings dialog as the frame (settings_dialog.cpp) drives them: each page adds its
// controls to the dialog's spec, loads them from memory, stores them back, resets its values and handles the
// commands of its own buttons. Nothing here writes the settings file except where a button says so.

#include <string>
#include <string_view>
#include <vector>

#include "platform/dialog_host.h"

namespace velmaris {

// Control ids the frame and several pages share.
inline constexpr int kSettingsProjectsRootId = 1106;
inline constexpr int kSettingsStatusId = 1111;

/// The status line's text when the settings file could not be written.
inline constexpr std::string_view kSettingsNotSaved = "Could not write the settings file.";

/// Writes the outcome of an action into the status line.
void SetSettingsStatus(DialogHost& dialog, std::string_view text);
/// Writes the settings file (false when it could not be written). When another window saved values meanwhile, the
/// save keeps them and the settings in memory take them up; the projects root box and the open page then show them.
bool SaveAndShowSettings(DialogHost& dialog);
/// Takes the settings in memory as the saved ones, after a page wrote the settings file itself (Close then asks
/// only about what changed since).
void NoteSettingsSaved();
/// A text box's number as the pages read it: rounded to a whole number, 0 when the text holds no leading number.
int SettingsNumber(const DialogHost& dialog, int id);

// Page 1 General, 3 Stage Routing, 4 Stub Defaults, 5 Paths / Artifacts.
void AddGeneralPageControls(DialogSpec& spec);
void AddRoutingPageControls(DialogSpec& spec);
void AddStubDefaultsPageControls(DialogSpec& spec);
void AddPathsPageControls(DialogSpec& spec);
void LoadGeneralPage(DialogHost& dialog);
void StoreGeneralPage(DialogHost& dialog);
void LoadRoutingPage(DialogHost& dialog);
void StoreRoutingPage(DialogHost& dialog);
void LoadStubDefaultsPage(DialogHost& dialog);
void StoreStubDefaultsPage(DialogHost& dialog);
/// Why the Stub Defaults page cannot be stored ("<field> must be a whole number: <text>"); empty when it can.
std::string StubDefaultsPageProblem(const DialogHost& dialog);
void LoadPathsPage(DialogHost& dialog);
void StorePathsPage(DialogHost& dialog);
/// The resets set the page's defaults in memory, reload the page and return its message.
std::string ResetGeneralPage(DialogHost& dialog);
std::string ResetRoutingPage(DialogHost& dialog);
std::string ResetStubDefaultsPage(DialogHost& dialog);
std::string ResetPathsPage(DialogHost& dialog);

// Page 2 Providers.
inline constexpr int kSaveCredentialId = 3035;
inline constexpr int kClearCredentialId = 3036;
void AddProviderPageControls(DialogSpec& spec);
/// The controls that only some providers show; the frame hides them and LoadProviderPage shows what applies.
const std::vector<int>& ProviderDependentControls();
void LoadProviderPage(DialogHost& dialog);
void StoreProviderPage(DialogHost& dialog);
void FillProviderModelCombo(DialogHost& dialog, int provider);
std::string ProviderHelpText(int provider);
std::string ResetProviderPage(DialogHost& dialog);
/// True when `id` is a button of the Providers page, or its model list on LM Studio (then it has been handled).
bool HandleProviderCommand(DialogHost& dialog, int id);
/// Runs the installed Model Test dialog (SetModelTestDialog); `shown` is false when none is installed.
int ShowModelTestDialogSeam(int provider, bool& shown);

// Page 6 Language Presets.
void AddPresetPageControls(DialogSpec& spec);
void FillPresetCombo(DialogHost& dialog);
void LoadPresetFields(DialogHost& dialog);
bool SavePresetFields(DialogHost& dialog, std::string& message);
/// Opens one of the preset's documents (DO, DONOT, CONTEXT, NOTES, PROMPTNOTES, STUBSYNTAX, COMPLETIONSYNTAX,
/// PROPOSAL, any case) in the text editor; false for any other name.
bool OpenPresetDocument(std::string_view key, std::string_view name);
std::string ResetPresetPage(DialogHost& dialog);
bool HandlePresetCommand(DialogHost& dialog, int id, ControlNotice notice);

// Page 7 Speech / OpenAI and page 8 BMAD Prompt.
void AddSpeechPageControls(DialogSpec& spec);
void AddBmadPageControls(DialogSpec& spec);
void LoadSpeechPage(DialogHost& dialog);
void StoreSpeechPage(DialogHost& dialog);
void FillSpeechModelCombo(DialogHost& dialog);
void FillBmadTierList(DialogHost& dialog);
void LoadBmadPage(DialogHost& dialog);
void StoreBmadPage(DialogHost& dialog);
std::string ResetSpeechPage(DialogHost& dialog);
std::string ResetBmadPage(DialogHost& dialog);
/// The Test Speech Settings button.
void TestSpeechFromSettings(DialogHost& dialog);

}  // namespace velmaris
