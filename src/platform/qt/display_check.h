#pragma once
// Whether the X display that the Qt session would use answers. Qt aborts the process when its platform plugin
// cannot reach the display, so GUI mode asks first and refuses with a line of its own.

#include <string>

namespace velmaris {

/// The X display named by DISPLAY when the session would use the X11 platform (QT_QPA_PLATFORM unset or "xcb",
/// and no Wayland display chosen instead) and that display does not accept a connection; "" otherwise (it answers,
/// or another platform such as "offscreen" or Wayland is used).
std::string UnansweredXDisplay();

}  // namespace velmaris
