#pragma once
// Program start-up: prepares the application folders, loads the settings, seeds the built-in
// libraries, restores the active project and lets the command line decide the mode.

namespace velmaris {

/// Returns the process exit code: the command line's code in command-line mode.
int AppMain();

}  // namespace velmaris
