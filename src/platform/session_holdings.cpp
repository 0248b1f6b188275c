#include "platform/session_holdings.h"

#include <string>
#include <string_view>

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

/// How a line of the listing reads in a message.
std::string Described(const std::string& line, int more) {
  if (line.rfind("h ", 0) == 0) return "handles of process " + line.substr(2) + " (" + std::to_string(more) + " more)";
  const size_t space = line.find(' ', 2);
  const std::string name = FromHex(std::string_view(line).substr(2, space == std::string::npos ? 0 : space - 2));
  const std::string type = space == std::string::npos ? "" : FromHex(std::string_view(line).substr(space + 1));
  return "a named object " + name + " (" + type + ")";
}

bool IsHexWord(std::string_view text) {
  return text.size() % 4 == 0 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

/// True for a line the holdings program prints: "h <digits>" or "n <hex> <hex>".
bool IsHoldingsLine(std::string_view line) {
  if (line.size() < 3 || line[1] != ' ') return false;
  const std::string_view rest = line.substr(2);
  if (line[0] == 'h') return rest.find_first_not_of("0123456789") == std::string_view::npos;
  const size_t space = rest.find(' ');
  return line[0] == 'n' && space != std::string_view::npos && IsHexWord(rest.substr(0, space)) &&
         IsHexWord(rest.substr(space + 1));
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
