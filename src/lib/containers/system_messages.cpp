/*
 * Filters, shortens and writes diagnostic lines through one process-wide sink. DEBUG_ConsolePrint
 * first reads the atomic switch without locking, so a disabled sink costs little; the open state
 * and the writer are guarded by the mutex. That mutex is still held while the writer runs, so a
 * writer must not call back into functions that lock it.
 */
#include "lib/containers/system_messages.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace velmaris {
namespace {

constexpr std::size_t kMaxMessage = 4096;
// Leaves ten characters for the marker: "[Len=5000]" plus 4086 characters makes 4096.
constexpr std::size_t kMarkedPrefix = 4086;
constexpr std::size_t kMaxWritten = 4095;

struct Sink {
  std::mutex mutex;
  std::atomic<bool> enabled{false};
  bool open = false;
  std::function<void(std::string_view)> writer;
};

Sink& TheSink() {
  static Sink sink;
  return sink;
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool ContainsNoCase(std::string_view text, std::string_view part) {
  if (part.empty()) return true;
  if (part.size() > text.size()) return false;
  for (std::size_t start = 0; start + part.size() <= text.size(); ++start) {
    std::size_t i = 0;
    while (i < part.size() && LowerAscii(text[start + i]) == LowerAscii(part[i])) ++i;
    if (i == part.size()) return true;
  }
  return false;
}

void Write(Sink& sink, std::string_view line) {
  if (sink.writer) {
    sink.writer(line);
  } else {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }
}

}  // namespace

void DEBUG_ConsolePrint(std::string_view message, std::string_view filter) {
  Sink& sink = TheSink();
  if (!sink.enabled.load(std::memory_order_relaxed)) return;
  std::lock_guard<std::mutex> lock(sink.mutex);
  std::string shown;
  if (message.size() > kMaxMessage) {
    shown = "[Len=" + std::to_string(message.size()) + "]";
    shown.append(message.substr(0, kMarkedPrefix));
  } else {
    shown.assign(message);
  }
  // Tests the shortened text with its marker, so a word beyond the cut does not match, and a close
  // message that fails the filter leaves the sink as it was.
  if (!ContainsNoCase(shown, filter)) return;
  sink.open = true;
  if (shown == "$CON:CLOSE") {
    sink.open = false;
    return;
  }
  std::string_view text = shown;
  // Cut at the zero byte first and limited in length second; the CR LF is added afterwards and
  // does not count towards the limit.
  text = text.substr(0, text.find('\0'));
  text = text.substr(0, kMaxWritten);
  std::string line(text);
  line += "\r\n";
  Write(sink, line);
}

void SetSystemMessagesEnabled(bool enabled) { TheSink().enabled.store(enabled, std::memory_order_relaxed); }

bool SystemMessagesEnabled() { return TheSink().enabled.load(std::memory_order_relaxed); }

void SetSystemMessagesWriter(std::function<void(std::string_view)> writer) {
  Sink& sink = TheSink();
  std::lock_guard<std::mutex> lock(sink.mutex);
  sink.writer = std::move(writer);
}

bool SystemMessagesOpen() {
  Sink& sink = TheSink();
  std::lock_guard<std::mutex> lock(sink.mutex);
  return sink.open;
}

}  // namespace velmaris
