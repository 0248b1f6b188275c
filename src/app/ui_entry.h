#pragma once
// Fills the GUI entry of start-up with the Qt session and the dialogs; only the velmaris executable links it.

namespace velmaris {

void InstallGuiEntry();

}  // namespace velmaris
