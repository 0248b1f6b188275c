#include "platform/pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace velmaris {

namespace {

/// The widest console Wine's console host makes (a wider terminal leaves the program without a console).
constexpr size_t kWidestTerminal = 32766;

}  // namespace

PseudoTerminal::PseudoTerminal(size_t keepLimit) : keepLimit_(keepLimit) {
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
  if (keepLimit_ > 0) {
    winsize size{};
    size.ws_row = 50;
    size.ws_col = static_cast<unsigned short>(std::min(keepLimit_, kWidestTerminal));
    if (::ioctl(terminal_, TIOCSWINSZ, &size) != 0) {
      error_ = std::string("Could not size the pseudo-terminal ") + name + ": " + std::strerror(errno) + ".";
      ::close(terminal_);
      terminal_ = -1;
      return;
    }
  }
  reader_ = std::thread(&PseudoTerminal::ReadOutput, this);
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

size_t PseudoTerminal::SettledSize(int quietMs) {
  const auto size = [this] {
    const std::lock_guard<std::mutex> hold(keptLock_);
    return kept_.size();
  };
  size_t was = size();
  for (int waited = 0, quiet = 0; quiet < quietMs && waited < quietMs * 10; waited += 20) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const size_t now = size();
    quiet = now == was ? quiet + 20 : 0;
    was = now;
  }
  return was;
}

std::string PseudoTerminal::Finish(int graceMs) {
  if (terminal_ >= 0) {
    ::close(terminal_);
    terminal_ = -1;
  }
  // The reader ends at the terminal's end (no process holds it any more) or after the grace.
  closing_ = true;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
  while (reader_.joinable() && !stop_ && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  stop_ = true;
  if (reader_.joinable()) reader_.join();
  const std::lock_guard<std::mutex> hold(keptLock_);
  return kept_;
}

void PseudoTerminal::ReadOutput() {
  char buffer[4096];
  int idle = 0;
  while (!stop_) {
    pollfd ready{controller_, POLLIN, 0};
    const int polled = ::poll(&ready, 1, 50);
    if (polled < 0 && errno != EINTR) break;
    if (polled == 0 && closing_ && ++idle >= 4) break;  // nothing more came once the terminal was let go
    if (polled <= 0) continue;
    idle = 0;
    const ssize_t got = ::read(controller_, buffer, sizeof buffer);
    if (got < 0 && errno != EINTR && errno != EAGAIN) break;  // EIO: every terminal side is closed
    if (got == 0) break;
    if (got > 0 && keepLimit_ > 0) {
      const std::lock_guard<std::mutex> hold(keptLock_);
      kept_.append(buffer, std::min(static_cast<size_t>(got), keepLimit_ - std::min(keepLimit_, kept_.size())));
    }
  }
  stop_ = true;
}

std::string ConsoleScreenText(std::string_view written) {
  std::vector<std::string> lines(1);
  size_t column = 0;
  bool ended = false;  // the last line was ended by a line feed
  const auto put = [&](char c) {
    std::string& line = lines.back();
    if (line.size() < column) line.resize(column, ' ');
    if (column < line.size()) {
      line[column] = c;
    } else {
      line.push_back(c);
    }
    ++column;
    ended = false;
  };
  size_t i = 0;
  while (i < written.size()) {
    const char c = written[i];
    if (c == '\x1b' && i + 1 < written.size() && written[i + 1] == '[') {
      // CSI: parameters, then one final byte.
      size_t end = i + 2;
      while (end < written.size() && (static_cast<unsigned char>(written[end]) < 0x40 ||
                                      static_cast<unsigned char>(written[end]) > 0x7e)) {
        ++end;
      }
      if (end >= written.size()) break;
      const std::string_view parameters = written.substr(i + 2, end - i - 2);
      const int count = std::max(1, std::atoi(std::string(parameters).c_str()));
      switch (written[end]) {
        case 'C': column += static_cast<size_t>(count); break;
        case 'D': column -= std::min(column, static_cast<size_t>(count)); break;
        case 'G': column = static_cast<size_t>(count - 1); break;
        case 'K':
          if (parameters.empty() || parameters == "0") lines.back().resize(std::min(lines.back().size(), column));
          break;
        default: break;  // cursor shape, colours, scrolling: nothing written
      }
      i = end + 1;
      continue;
    }
    if (c == '\x1b' && i + 1 < written.size() && written[i + 1] == ']') {
      // OSC (a window title): up to BEL or ST.
      size_t end = i + 2;
      while (end < written.size() && written[end] != '\a' && !(written[end] == '\x1b' && end + 1 < written.size() &&
                                                                written[end + 1] == '\\')) {
        ++end;
      }
      i = end >= written.size() ? end : end + (written[end] == '\a' ? 1 : 2);
      continue;
    }
    if (c == '\x1b') {
      i += 2;
      continue;
    }
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      lines.emplace_back();
      column = 0;
      ended = true;
    } else if (c == '\b') {
      column -= std::min<size_t>(column, 1);
    } else if (c == '\t') {
      column = (column / 8 + 1) * 8;
    } else {
      put(c);
    }
    ++i;
  }
  std::string text;
  for (size_t n = 0; n + 1 < lines.size(); ++n) text += lines[n] + "\n";
  if (!ended) text += lines.back();
  return text;
}

}  // namespace velmaris
