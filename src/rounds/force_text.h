#pragma once
// Small substring tests shared by the force-split helpers.

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text_helpers.h"

namespace velmaris::detail {

inline bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

inline bool ContainsAny(std::string_view text, std::initializer_list<std::string_view> parts) {
  for (std::string_view part : parts) {
    if (Contains(text, part)) return true;
  }
  return false;
}

/// True when the text holds nothing but spaces, tabs, CR and LF.
inline bool IsBlankText(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace velmaris::detail

namespace velmaris::detail {

/// The first `count` bytes of the text, shortened so that no UTF-8 sequence is cut in two.
inline std::string_view FirstCharacters(std::string_view text, size_t count) {
  if (text.size() <= count) return text;
  size_t end = count;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace velmaris::detail

namespace velmaris::detail {

/// " " + text + " ", built by appending (g++ 12 warns falsely about `" " + std::string`).
inline std::string Padded(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += ' ';
  out += text;
  out += ' ';
  return out;
}

}  // namespace velmaris::detail

namespace velmaris::detail {

/// Every run of blanks shortened to one blank, in one pass (the same as replacing "  " by " " until none is left).
inline std::string CollapseBlanks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out += c;
  }
  return out;
}

}  // namespace velmaris::detail

namespace velmaris::detail {

/// The lines of the text cleaned with TrimLine, blank ones dropped.
inline std::vector<std::string> CleanNonBlankLines(std::string_view text) {
  std::vector<std::string> lines;
  for (const std::string& raw : SplitLines(text)) {
    std::string line = TrimLine(raw);
    if (!line.empty()) lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace velmaris::detail
