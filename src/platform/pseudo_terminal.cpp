#include "platform/pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmaris {

PseudoTerminal::PseudoTerminal() {
  controller_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (controller_ < 0 || ::grantpt(controller_) != 0 || ::unlockpt(controller_) != 0) {
    error_ = std::string("Could not open a pseudo-terminal: ") + std::strerror(errno) + ".";
    return;
  }
  char name[128];
  if (::ptsname_r(controller_, name, sizeof name) != 0) {
    error_ = std::string("Could not name the pseudo-terminal: ") + std::strerror(errno) + ".";
    return;
  }
  terminal_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal_ < 0) {
    error_ = std::string("Could not open the pseudo-terminal ") + name + ": " + std::strerror(errno) + ".";
    return;
  }
  reader_ = std::thread(&PseudoTerminal::DropOutput, this);
}

PseudoTerminal::~PseudoTerminal() {
  stop_ = true;
  if (reader_.joinable()) reader_.join();
  if (terminal_ >= 0) ::close(terminal_);
  if (controller_ >= 0) ::close(controller_);
}

bool PseudoTerminal::Type(std::string_view keys) {
  while (!keys.empty()) {
    const ssize_t written = ::write(controller_, keys.data(), keys.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    keys.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

void PseudoTerminal::DropOutput() {
  char buffer[4096];
  while (!stop_) {
    pollfd ready{controller_, POLLIN, 0};
    const int polled = ::poll(&ready, 1, 50);
    if (polled < 0 && errno != EINTR) return;
    if (polled <= 0) continue;
    const ssize_t got = ::read(controller_, buffer, sizeof buffer);
    if (got < 0 && errno != EINTR && errno != EAGAIN) return;
  }
}

}  // namespace velmaris
