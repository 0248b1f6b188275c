#include "platform/confinement/session_holdings.h"

#include <string>
#include <string_view>
#include <vector>

namespace velmaris {
namespace {

/// A name in hex of its UTF-16 units, as text: ASCII as it is, any other unit as '?'.
std::string FromHex(std::string_view hex) {
  std::string text;
  for (size_t at = 0; at + 4 <= hex.size(); at += 4) {
    const unsigned long unit = std::stoul(std::string(hex.substr(at, 4)), nullptr, 16);
    text += unit >= 0x20 && unit < 0x7f ? static_cast<char>(unit) : '?';
  }
  return text;
}

/// The words of `text` between single spaces.
std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  for (size_t space = text.find(' '); space != std::string_view::npos; space = text.find(' ')) {
    words.push_back(text.substr(0, space));
    text.remove_prefix(space + 1);
  }
  words.push_back(text);
  return words;
}

/// How a line of the listing reads in a message.
std::string Described(const std::string& line, int more) {
  const std::vector<std::string_view> words = Words(std::string_view(line).substr(2));
  std::string text = line[0] == 'h' ? "handle 0x" + std::string(words[1]) + " of process 0x" + std::string(words[0])
                                    : "a named object " + FromHex(words[0]) + " (" + FromHex(words[1]) + ")";
  return more > 1 ? text + " (" + std::to_string(more) + " more)" : text;
}

bool IsHex(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

/// True for a line the watch prints: "h" and four hex numbers, or "n" and two names in hex of UTF-16 units.
bool IsHoldingsLine(std::string_view line) {
  if (line.size() < 3 || line[1] != ' ' || (line[0] != 'h' && line[0] != 'n')) return false;
  const std::vector<std::string_view> words = Words(line.substr(2));
  bool hex = words.size() == (line[0] == 'h' ? 4u : 2u);
  for (const std::string_view word : words) hex = hex && IsHex(word) && (line[0] == 'h' || word.size() % 4 == 0);
  return hex;
}

}  // namespace

SessionHoldings ParseSessionHoldings(std::string_view output) {
  SessionHoldings holdings;
  for (size_t end = output.find('\n'); end != std::string_view::npos; end = output.find('\n')) {
    std::string_view line = output.substr(0, end);
    output.remove_prefix(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line == "end") {
      holdings.whole = output.empty();
      break;
    }
    if (!IsHoldingsLine(line)) break;  // not the program's own line: the listing is not whole
    ++holdings.counts[std::string(line)];
  }
  return holdings;
}

std::string HoldingsGrown(const SessionHoldings& before, const SessionHoldings& after) {
  if (!before.whole || !after.whole) return "a listing of the session's handles that could not be read whole";
  std::string grown;
  for (const auto& [line, count] : after.counts) {
    const auto was = before.counts.find(line);
    const int more = count - (was == before.counts.end() ? 0 : was->second);
    if (more > 0) grown += (grown.empty() ? "" : ", ") + Described(line, more);
  }
  return grown;
}

}  // namespace velmaris
