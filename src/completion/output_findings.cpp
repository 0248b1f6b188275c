/*
 * Scans program output for two kinds of trouble: control bytes that no quoted text accounts for,
 * and NAME=VALUE tokens that contradict the values a text gives. GivenValuesOf collects the tokens
 * of that text, and FirstValueConflict compares the output against such a list. Both read tokens
 * through ScanNamedValues, so the two sides are cut by the same rules. Nothing is kept between
 * calls; an empty result means nothing was found.
 */
#include "completion/output_findings.h"

#include <algorithm>
#include <optional>

#include "foundation/text_helpers.h"

namespace velmaris {
namespace {

bool IsUpperNameChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }
bool IsValueChar(char c) { return IsWordChar(c) || c == '.' || c == '+' || c == '-'; }

bool IsNegated(std::string_view line) {
  const std::string upper = UpperText(line);
  return FindWholeWord(upper, "NOT") != std::string_view::npos ||
         FindWholeWord(upper, "NEVER") != std::string_view::npos || upper.find("N'T") != std::string::npos;
}

/// A NAME=VALUE token of a text: where it starts, where its name and value end.
struct NamedValue {
  size_t from = 0;
  size_t nameEnd = 0;
  size_t to = 0;
};

/// The NAME=VALUE token at `at` of `text` (a word start); nullopt when none starts there. `wordEnd` gets the end
/// of the word at `at`.
std::optional<NamedValue> NamedValueAt(std::string_view text, size_t at, size_t& wordEnd) {
  // The name must be all capitals, digits and underscores with at least one capital, so "Mode=1"
  // and "12=3" give no token. "SIZE=1.5." gives "SIZE=1.5", while "A=..." keeps one dot, since a
  // value is never empty.
  size_t end = at;
  while (end < text.size() && IsWordChar(text[end])) ++end;
  wordEnd = end;
  const std::string_view word = text.substr(at, end - at);
  const bool upperName = !word.empty() && std::all_of(word.begin(), word.end(), IsUpperNameChar) &&
                         std::any_of(word.begin(), word.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
  if (!upperName || end + 1 >= text.size() || text[end] != '=' || !IsValueChar(text[end + 1])) return std::nullopt;
  size_t valueEnd = end + 1;
  while (valueEnd < text.size() && IsValueChar(text[valueEnd])) ++valueEnd;
  // A sentence's full stop after the value is no part of it.
  while (valueEnd > end + 1 && text[valueEnd - 1] == '.') --valueEnd;
  return NamedValue{at, end, valueEnd};
}

/// Calls `take` with each NAME=VALUE token of `text`.
template <typename Take>
void ScanNamedValues(std::string_view text, Take take) {
  // Each pass moves forward: a token ends past its '=', and a plain word is at least one character
  // long. Resuming behind the value means "A=B=C" gives only "A=B".
  size_t at = 0;
  while (at < text.size()) {
    if (!IsWordChar(text[at]) || (at > 0 && IsWordChar(text[at - 1]))) {
      ++at;
      continue;
    }
    size_t wordEnd = at;
    if (const std::optional<NamedValue> value = NamedValueAt(text, at, wordEnd)) {
      take(*value);
      at = value->to;
      continue;
    }
    at = wordEnd;
  }
}

}  // namespace

std::string ControlByteFinding(std::string_view output, const std::vector<std::string>& quoted) {
  for (size_t at = 0; at < output.size(); ++at) {
    // Without the unsigned cast, bytes from 0x80 up would be negative where char is signed and
    // would count as control bytes.
    const auto byte = static_cast<unsigned char>(output[at]);
    const bool control = (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') || byte == 0x7F;
    if (!control) continue;
    // One occurrence in any quoted text excuses that byte value everywhere in the output.
    const bool quotedByte = std::any_of(quoted.begin(), quoted.end(), [&](const std::string& text) {
      return text.find(output[at]) != std::string::npos;
    });
    if (quotedByte) continue;
    static constexpr char kHex[] = "0123456789ABCDEF";
    return std::string("the control byte 0x") + kHex[byte >> 4] + kHex[byte & 0xF] + " at offset " +
           std::to_string(at);
  }
  return {};
}

std::vector<std::string> GivenValuesOf(std::string_view text) {
  std::vector<std::string> values;
  for (const std::string& line : SplitLines(text)) {
    // A negated line is dropped whole, including any tokens in it that the negation does not
    // concern.
    if (IsNegated(line)) continue;
    ScanNamedValues(line, [&](const NamedValue& value) {
      std::string token = line.substr(value.from, value.to - value.from);
      if (std::find(values.begin(), values.end(), token) == values.end()) values.push_back(std::move(token));
    });
  }
  return values;
}

ValueConflict FirstValueConflict(std::string_view output, const std::vector<std::string>& given) {
  ValueConflict conflict;
  ScanNamedValues(output, [&](const NamedValue& value) {
    if (conflict.Found()) return;
    const std::string_view name = output.substr(value.from, value.nameEnd - value.from);
    const std::string_view printed = output.substr(value.from, value.to - value.from);
    std::string first;
    for (const std::string& text : given) {
      // The '=' right after the name keeps MODE from matching "MODE_2=1".
      if (text.size() <= name.size() || text.compare(0, name.size(), name) != 0 || text[name.size()] != '=') continue;
      // Any matching given value clears the token, whatever the order. With MODE=1 and MODE=2
      // given, MODE=2 passes and MODE=3 is reported against MODE=1. A name that is not given is
      // ignored.
      if (text == printed) return;  // a value the definition gives
      if (first.empty()) first = text;
    }
    if (!first.empty()) conflict = {std::string(printed), first};
  });
  return conflict;
}

}  // namespace velmaris
