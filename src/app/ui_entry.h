#pragma once
// Fills the GUI entry of start-up with the desktop GUI module (velmaris-gui.so beside the executable), loaded the
// first time a window is needed; only the velmaris executable links it.

namespace velmaris {

void InstallGuiEntry();

}  // namespace velmaris
