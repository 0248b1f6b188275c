#pragma once
// Opening a file or folder for the user with the desktop's opener (xdg-open), started and never waited for.

#include <string_view>

namespace velmaris {

/// True when a graphical session is there to show something (DISPLAY or WAYLAND_DISPLAY is set).
bool DesktopDisplayAvailable();
/// Starts xdg-open with the path as its one argument, detached (its own session, standard streams on /dev/null),
/// and returns at once; false when there is no display or the opener could not be started.
bool OpenWithDesktopOpener(std::string_view path);

}  // namespace velmaris
