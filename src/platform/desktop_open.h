#pragma once
// Opening a file or folder for the user with the desktop's opener (xdg-open), started and never waited for; its
// end can be watched through a pipe that brings its exit code.

#include <string_view>

namespace velmaris {

/// True when a graphical session is there to show something (DISPLAY or WAYLAND_DISPLAY is set).
bool DesktopDisplayAvailable();
/// Starts xdg-open with the path as its one argument, detached (its own session, standard streams on /dev/null),
/// and returns at once; false when there is no display or the opener could not be started. With `exit_report`, a
/// started opener also gives the read end of a pipe (close-on-exec; the caller owns it) that becomes readable once
/// the opener has ended: ReadOpenerExit takes its exit code from there.
bool OpenWithDesktopOpener(std::string_view path, int* exit_report = nullptr);

/// Reads the exit code from an exit report of OpenWithDesktopOpener (blocking until the opener has ended) and
/// closes it: the code, 128 + the signal for an opener ended by one, -1 when it is unknown.
int ReadOpenerExit(int exit_report);

}  // namespace velmaris
