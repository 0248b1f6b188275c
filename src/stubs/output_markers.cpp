#include "stubs/output_markers.h"

#include <algorithm>

#include "foundation/text_helpers.h"

namespace velmaris {
namespace {

constexpr size_t kMaxQuotedMarker = 80;
constexpr std::string_view kOpenQuote = "\xE2\x80\x9C";   // the typographic opening double quote
constexpr std::string_view kCloseQuote = "\xE2\x80\x9D";  // and its closing partner

bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool IsUpperNameChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }
bool IsValueChar(char c) { return IsWordChar(c) || c == '.' || c == '+' || c == '-'; }

void AddMarker(std::vector<std::string>& markers, std::string marker) {
  if (std::find(markers.begin(), markers.end(), marker) == markers.end()) markers.push_back(std::move(marker));
}

/// True when the upper-cased text holds the upper-cased marker not run into a neighbouring word character (a
/// marker that starts or ends with punctuation may touch anything there).
bool HoldsUpperMarker(std::string_view upperText, std::string_view upperMarker) {
  if (upperMarker.empty()) return false;
  const bool wordStart = IsWordChar(upperMarker.front());
  const bool wordEnd = IsWordChar(upperMarker.back());
  for (size_t at = upperText.find(upperMarker); at != std::string_view::npos;
       at = upperText.find(upperMarker, at + 1)) {
    const size_t end = at + upperMarker.size();
    const bool startOk = !wordStart || at == 0 || !IsWordChar(upperText[at - 1]);
    const bool endOk = !wordEnd || end == upperText.size() || !IsWordChar(upperText[end]);
    if (startOk && endOk) return true;
  }
  return false;
}

bool IsNegated(std::string_view line) {
  const std::string upper = UpperText(line);
  return HoldsUpperMarker(upper, "NOT") || HoldsUpperMarker(upper, "NEVER") || upper.find("N'T") != std::string::npos;
}

bool IsQuotedMarker(std::string_view text) {
  if (text.empty() || text.size() > kMaxQuotedMarker || text[0] == '-' || text[0] == '/') return false;
  return std::any_of(text.begin(), text.end(), [](char c) { return IsWordChar(c); });
}

/// Takes the quoted texts out of `line` into `markers`; returns the line with each quoted text blanked.
std::string TakeQuotedMarkers(std::string_view line, std::vector<std::string>& markers) {
  std::string rest;
  size_t at = 0;
  while (at < line.size()) {
    const bool straight = line[at] == '"';
    const bool typographic = line.substr(at, kOpenQuote.size()) == kOpenQuote;
    if (!straight && !typographic) {
      rest += line[at++];
      continue;
    }
    const size_t start = at + (straight ? 1 : kOpenQuote.size());
    const size_t close = straight ? line.find('"', start) : line.find(kCloseQuote, start);
    if (close == std::string_view::npos) {
      rest += line.substr(at);
      break;
    }
    const std::string quoted = Trim(line.substr(start, close - start));
    if (IsQuotedMarker(quoted)) AddMarker(markers, quoted);
    rest += ' ';
    at = close + (straight ? 1 : kCloseQuote.size());
  }
  return rest;
}

/// The NAME=VALUE tokens (name in capitals) and the capital word PASS of an unquoted text.
void TakeWordMarkers(std::string_view text, std::vector<std::string>& markers) {
  size_t at = 0;
  while (at < text.size()) {
    if (!IsWordChar(text[at]) || (at > 0 && IsWordChar(text[at - 1]))) {
      ++at;
      continue;
    }
    size_t end = at;
    while (end < text.size() && IsWordChar(text[end])) ++end;
    const std::string_view word = text.substr(at, end - at);
    const bool upperName = std::all_of(word.begin(), word.end(), IsUpperNameChar) &&
                           std::any_of(word.begin(), word.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    if (upperName && end < text.size() && text[end] == '=' && end + 1 < text.size() && IsValueChar(text[end + 1])) {
      size_t valueEnd = end + 1;
      while (valueEnd < text.size() && IsValueChar(text[valueEnd])) ++valueEnd;
      // A sentence's full stop after the value is no part of it.
      while (valueEnd > end + 1 && text[valueEnd - 1] == '.') --valueEnd;
      AddMarker(markers, std::string(text.substr(at, valueEnd - at)));
      at = valueEnd;
      continue;
    }
    if (word == "PASS") AddMarker(markers, "PASS");
    at = end;
  }
}

}  // namespace

std::vector<std::string> OutputMarkersOf(std::string_view text) {
  std::vector<std::string> markers;
  for (const std::string& line : SplitLines(text)) {
    if (IsNegated(line)) continue;
    TakeWordMarkers(TakeQuotedMarkers(line, markers), markers);
  }
  return markers;
}

MarkerOutput::MarkerOutput(std::string_view output) : upper_(UpperText(output)) {}

bool MarkerOutput::Holds(std::string_view marker) const {
  return HoldsUpperMarker(upper_, UpperText(Trim(marker)));
}

std::string MarkerOutput::FirstMissing(const std::vector<std::string>& markers) const {
  for (const std::string& marker : markers) {
    if (!Holds(marker)) return marker;
  }
  return {};
}

bool OutputHoldsMarker(std::string_view output, std::string_view marker) {
  return MarkerOutput(output).Holds(marker);
}

std::string FirstMissingMarker(std::string_view output, const std::vector<std::string>& markers) {
  return MarkerOutput(output).FirstMissing(markers);
}

}  // namespace velmaris
