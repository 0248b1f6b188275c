#include "platform/desktop_open.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/environment.h"
#include "platform/process.h"

namespace velmaris {

bool DesktopDisplayAvailable() {
  return !EnvironmentValue("DISPLAY").empty() || !EnvironmentValue("WAYLAND_DISPLAY").empty();
}

bool OpenWithDesktopOpener(std::string_view path) {
  if (path.empty() || !DesktopDisplayAvailable()) return false;
  const std::string target(path);
  // Two forks: the middle child ends at once and is reaped here, so the opener never becomes our zombie and
  // nobody waits for it.
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    setsid();
    if (fork() == 0) {
      const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
      if (devNull >= 0) {
        dup2(devNull, STDIN_FILENO);
        dup2(devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
      }
      execlp("xdg-open", "xdg-open", target.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    _exit(0);
  }
  return WaitForChild(child) == 0;
}

}  // namespace velmaris
