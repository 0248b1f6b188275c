#pragma once
// The Settings dialog "Velmaris Settings": a blue bar with the projects root, a column of eight section buttons,
// one content area shared by the eight pages (only the current page's controls are visible), a status line and
// Reset Page / Save Settings / Close. The settings file is written only by Save Settings, Reset Page and the page
// buttons that say so.

#include <functional>
#include <string>
#include <vector>

#include "platform/dialog_host.h"

namespace velmaris {

inline constexpr int kSettingsWidth = 1180;
inline constexpr int kSettingsHeight = 760;
inline constexpr int kSettingsResetId = 3034;
inline constexpr int kSettingsSaveId = 1109;
inline constexpr int kSettingsCloseId = 1110;
inline constexpr int kSettingsBrowseId = 3033;

/// Page numbers: 1 General, 2 Providers, 3 Stage Routing, 4 Stub Defaults, 5 Paths / Artifacts, 6 Language Presets,
/// 7 Speech / OpenAI, 8 BMAD Prompt.
inline constexpr int kSettingsPageCount = 8;

/// The dialog's state that outlives it: the page shown, the provider of the Providers page (1 to 7) and the key of
/// the preset of the Language Presets page.
struct SettingsDialogState {
  int page = 1;
  int provider = 7;
  std::string preset_key;
};
SettingsDialogState& SettingsState();

/// The navigation button of a page (1 to 8); 0 for any other number.
int SettingsPageButton(int page);
/// The ids of a page's own controls (1 to 8), in creation order.
const std::vector<int>& SettingsPageControls(int page);

DialogSpec SettingsDialogSpec();

/// Runs the dialog modally; 0 once it has closed (also in command-line mode, where nothing opens).
int ShowSettingsDialog();

void SettingsDialogCallback(DialogHost& dialog, const DialogMessage& message);

void ShowSettingsPage(DialogHost& dialog);
/// Takes the projects root, then the current page's fields, into memory; writes nothing.
void StoreCurrentSettingsPage(DialogHost& dialog);
/// Resets the current page, saves the settings and shows the page's message.
void ResetSettingsPage(DialogHost& dialog);
void ApplySettingsColors(DialogHost& dialog);

/// The Model Test dialog of a provider (modal); the application installs it. Without one the Providers page's
/// Model Test says so in the status line.
using ModelTestDialogFunction = std::function<int(int provider)>;
void SetModelTestDialog(ModelTestDialogFunction show);

}  // namespace velmaris
