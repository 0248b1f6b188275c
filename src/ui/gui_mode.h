#pragma once
// GUI mode once the command line chose it: the first-run notice, then the task chooser, the Quick Start wizard
// after Start Task, and the dashboard in every case.

#include <string_view>

namespace velmaris {

inline constexpr std::string_view kFirstRunCaption = "Velmaris Setup";
inline constexpr std::string_view kFirstRunText =
    "Velmaris is starting for the first time on this system.\r\n\r\nIt will now create local configuration files "
    "and check available providers. No API keys are included in the release package.";

/// Installs the dialogs that other dialogs open through a seam (the Providers page's Model Test dialog). Every GUI
/// entry calls it first: the full GUI mode and a stage dialog opened alone.
void InstallDesktopDialogs();

inline constexpr std::string_view kPreparingText =
    "Preparing the configuration files and checking the providers. The task chooser opens in a moment.";

/// The modal information box of a first start; after its OK a window saying that the files are being prepared
/// stands until GUI mode opens its first window.
void ShowFirstRunNotice();

/// After Start Task (chooser result 1): copies the BMAD choice into the settings in memory and sets the suggest
/// flag for "CONTINUE"; true then. Any other result changes nothing.
bool ApplyStartTask(int chooser_result);

/// Chooser, then (after Start Task) the BMAD choice copied into the settings in memory, the suggest flag for
/// "CONTINUE" and the Quick Start wizard, then the dashboard until it closes; 0.
int RunGuiMode();

}  // namespace velmaris
