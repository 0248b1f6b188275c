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
#include <iterator>
#include <utility>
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

size_t PseudoTerminal::TitleSequenceAt(std::string_view title, int waitMs) {
  // Each look reads only what came since the last one, from the first place a title could still be completed.
  size_t from = 0;
  const auto find = [&] {
    const std::lock_guard<std::mutex> hold(keptLock_);
    for (size_t at = kept_.find(title, from); at != std::string::npos; at = kept_.find(title, at + 1)) {
      // The title as a sequence's whole text: an OSC's escape before it with nothing but its number between, and
      // the sequence's end (BEL or ST) right after it.
      const std::string_view after = std::string_view(kept_).substr(at + title.size());
      if (after.size() < 2 && !after.starts_with('\a')) {
        from = at;  // its end may still come
        return std::string::npos;
      }
      const size_t escape = kept_.rfind("\x1b]", at);
      if (escape == std::string::npos) continue;
      const std::string_view number = std::string_view(kept_).substr(escape + 2, at - escape - 2);
      const bool ended = after.starts_with('\a') || after.starts_with("\x1b\\");
      if (ended && number.find_first_not_of("0123456789;") == std::string_view::npos) return escape;
    }
    from = kept_.size() < title.size() ? 0 : kept_.size() - title.size() + 1;
    return std::string::npos;
  };
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    const bool ended = stop_;  // read before the look, so that nothing the reader kept before its end is missed
    const size_t at = find();
    if (at != std::string::npos || ended || std::chrono::steady_clock::now() >= until) return at;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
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
    if (got > 0) written_ += static_cast<size_t>(got);
    if (got > 0 && keepLimit_ > 0) {
      const std::lock_guard<std::mutex> hold(keptLock_);
      kept_.append(buffer, std::min(static_cast<size_t>(got), keepLimit_ - std::min(keepLimit_, kept_.size())));
    }
  }
  stop_ = true;
}

std::string ConsoleScreenText(std::string_view written) {
  // Each screen line as its cells, a cell holding one character's bytes (a UTF-8 character takes one column).
  using Line = std::vector<std::string>;
  std::vector<Line> lines(1);
  size_t column = 0;
  bool ended = false;     // the last line was ended by a line feed
  bool afterPut = false;  // the last byte was a character's
  const auto put = [&](char c) {
    Line& line = lines.back();
    if ((static_cast<unsigned char>(c) & 0xC0) == 0x80 && afterPut && column > 0 && column <= line.size()) {
      line[column - 1].push_back(c);  // the rest of the character the cell before holds
      return;
    }
    if (line.size() < column) line.resize(column, " ");
    if (column < line.size()) {
      line[column] = std::string(1, c);
    } else {
      line.emplace_back(1, c);
    }
    ++column;
    ended = false;
    afterPut = true;
  };
  size_t i = 0;
  while (i < written.size()) {
    const char c = written[i];
    if (c != '\x1b' && c != '\r' && c != '\n' && c != '\b' && c != '\t') {
      put(c);
      ++i;
      continue;
    }
    afterPut = false;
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
    } else {
      column = (column / 8 + 1) * 8;  // a tab
    }
    ++i;
  }
  std::string text;
  const auto add = [&text](const Line& line) {
    for (const std::string& cell : line) text += cell;
  };
  for (size_t n = 0; n + 1 < lines.size(); ++n) {
    add(lines[n]);
    text += '\n';
  }
  if (!ended) add(lines.back());
  return text;
}

namespace {

/// The characters of the Windows code page 1252 for its bytes 0x80 to 0x9F (Wine gives its five unassigned bytes
/// the control characters of the same value); from 0xA0 on, a byte is the character of its value.
constexpr char32_t kAnsi80To9F[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

/// The byte of code page 1252 that is `c`, or -1 for a character it has no byte for (ASCII included: no part of a
/// UTF-8 sequence of more than one byte). Wine's C run-time gives a byte from 0x80 to 0x9F at a console also as the
/// control character of the same value (as it does for a Cyrillic or a full-width letter's bytes), and no program's
/// console text holds those controls: such a character is its byte.
int AnsiByteAbove7F(char32_t c) {
  if (c >= 0x80 && c <= 0xFF) return static_cast<int>(c);
  const auto found = std::find(std::begin(kAnsi80To9F), std::end(kAnsi80To9F), c);
  return found == std::end(kAnsi80To9F) ? -1 : static_cast<int>(0x80 + (found - std::begin(kAnsi80To9F)));
}

/// The UTF-8 character at `at` of `text`: its code point and length in bytes; length 0 where no valid one starts.
std::pair<char32_t, size_t> Utf8CharAt(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {lead, 1};
  const size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
  if (length == 0 || at + length > text.size()) return {0, 0};
  char32_t c = lead & (0x3F >> (length - 1));
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return {0, 0};
    c = (c << 6) | (byte(at + i) & 0x3F);
  }
  const bool shortest = (length == 2 && c >= 0x80) || (length == 3 && c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) ||
                        (length == 4 && c >= 0x10000 && c <= 0x10FFFF);
  return shortest ? std::pair<char32_t, size_t>{c, length} : std::pair<char32_t, size_t>{0, 0};
}

}  // namespace

std::string ConsoleTextAsWritten(std::string_view shown) {
  std::string text;
  text.reserve(shown.size());
  size_t at = 0;
  while (at < shown.size()) {
    // The characters from here, each a byte of code page 1252 above 0x7F, as long as they may be one UTF-8
    // character: where they are one, that character.
    std::string bytes;
    bool found = false;
    for (size_t end = at; !found && end < shown.size() && bytes.size() < 4;) {
      const auto [c, length] = Utf8CharAt(shown, end);
      const int byte = length == 0 ? -1 : AnsiByteAbove7F(c);
      if (byte < 0) break;
      bytes.push_back(static_cast<char>(byte));
      end += length;
      found = Utf8CharAt(bytes, 0).second == bytes.size() && bytes.size() > 1;
      if (found) {
        text += bytes;  // one character put back as the program wrote it
        at = end;
      }
    }
    if (found) continue;
    const size_t length = std::max<size_t>(1, Utf8CharAt(shown, at).second);
    text.append(shown.substr(at, length));
    at += length;
  }
  return text;
}

}  // namespace velmaris
