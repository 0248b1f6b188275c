#include "platform/qt/display_check.h"

#include <xcb/xcb.h>

#include "platform/environment.h"

namespace velmaris {
namespace {

/// True when Qt would pick its X11 platform plugin: QT_QPA_PLATFORM names "xcb" (options after a ':' allowed), or
/// it is unset and there is no Wayland display to prefer.
bool SessionUsesX11() {
  const std::string platform = EnvironmentValue("QT_QPA_PLATFORM");
  if (!platform.empty()) return platform.substr(0, platform.find(':')) == "xcb";
  return EnvironmentValue("WAYLAND_DISPLAY").empty() && !EnvironmentValue("DISPLAY").empty();
}

}  // namespace

std::string UnansweredXDisplay() {
  if (!SessionUsesX11()) return "";
  const std::string display = EnvironmentValue("DISPLAY");
  // xcb_connect always returns a connection object; a failed one only carries the error and must still be freed.
  xcb_connection_t* connection = xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
  const bool answered = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  if (answered) return "";
  return display.empty() ? std::string("(DISPLAY is not set)") : display;
}

}  // namespace velmaris
