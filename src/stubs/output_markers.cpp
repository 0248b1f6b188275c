#include "stubs/output_markers.h"

#include <algorithm>
#include <optional>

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

/// The words of a text split at blanks.
std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

bool IsPrintVerb(std::string_view word) {
  const std::string upper = UpperText(word);
  return upper == "PRINT" || upper == "PRINTS" || upper == "PRINTING" || upper == "OUTPUTS" || upper == "DISPLAYS";
}

/// Plain describing words that may stand between the verb and the printed text.
bool IsDescribingWord(std::string_view word) {
  static constexpr std::string_view kWords[] = {"the",   "a",     "an",      "its",    "deterministic", "greeting",
                                                "line",  "text",  "message", "exact",  "final",         "fixed",
                                                "single", "first", "last",   "result", "marker",        "status",
                                                "usage", "one",   "following"};
  const std::string lower = LowerText(word);
  for (std::string_view item : kWords) {
    if (lower == item) return true;
  }
  return false;
}

bool EndsClause(std::string_view word) {
  const std::string upper = UpperText(word);
  return upper == "AND" || upper == "THEN" || upper == "WHEN" || upper == "IF" || upper == "AFTER" ||
         upper == "BEFORE";
}

/// The texts the line says the program prints (see the header).
void TakePrintedMarkers(std::string_view text, std::vector<std::string>& markers) {
  const std::vector<std::string> words = Words(text);
  for (size_t i = 0; i < words.size(); ++i) {
    if (!IsPrintVerb(words[i])) continue;
    size_t at = i + 1;
    while (at < words.size() && IsDescribingWord(words[at])) ++at;
    if (at >= words.size() || words[at][0] < 'A' || words[at][0] > 'Z') continue;
    std::string printed;
    for (; at < words.size() && !EndsClause(words[at]); ++at) {
      std::string word = words[at];
      const size_t stop = word.find_first_of(",;");
      const bool last = stop != std::string::npos || (word.size() > 1 && word.back() == '.') ||
                        (word.size() == 1 && word == ".");
      if (stop != std::string::npos) word.erase(stop);
      while (!word.empty() && word.back() == '.') word.pop_back();
      if (!word.empty()) printed += (printed.empty() ? "" : " ") + word;
      if (last) break;
    }
    if (IsQuotedMarker(printed)) AddMarker(markers, printed);
  }
}

bool IsFailWord(std::string_view word) { return word == "FAIL" || word == "FAILED"; }

bool ReportsFailedCheck(std::string_view line) {
  // FAIL or FAILED in capitals as a word of its own, not the name of a NAME=VALUE count.
  for (size_t at = 0; at < line.size();) {
    if (!IsWordChar(line[at])) {
      ++at;
      continue;
    }
    size_t end = at;
    while (end < line.size() && IsWordChar(line[end])) ++end;
    if (IsFailWord(line.substr(at, end - at)) && (end == line.size() || line[end] != '=')) return true;
    at = end;
  }
  // Any letter case after a colon: "test: failed".
  for (size_t colon = line.find(':'); colon != std::string_view::npos; colon = line.find(':', colon + 1)) {
    std::string rest = UpperText(Trim(line.substr(colon + 1)));
    while (!rest.empty() && (rest.back() == '.' || rest.back() == '!')) rest.pop_back();
    if (IsFailWord(rest)) return true;
  }
  return false;
}

/// The exit code a row names: EXIT or EXITS, then up to three of WITH, CODE, STATUS, OF, IS, then a number.
std::optional<int> NamedExitCode(std::string_view upperLine) {
  const std::vector<std::string> words = Words(upperLine);
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i] != "EXIT" && words[i] != "EXITS") continue;
    size_t at = i + 1;
    for (int skipped = 0; skipped < 3 && at < words.size(); ++skipped, ++at) {
      const std::string& w = words[at];
      if (w != "WITH" && w != "CODE" && w != "STATUS" && w != "OF" && w != "IS") break;
    }
    if (at >= words.size()) continue;
    std::string digits;
    for (char c : words[at]) {
      if (c < '0' || c > '9') break;
      digits += c;
    }
    if (!digits.empty() && digits.size() <= 3) return std::stoi(digits);
  }
  return std::nullopt;
}

/// Why one run does not show the row's markers and exit code; empty when it does.
std::string CaseFailure(const RequirementCheck& check, const ProgramCaseRun& run, std::string_view label) {
  if (!run.ran) return "the " + std::string(label) + " did not run.";
  const std::string missing = MarkerOutput(run.output).FirstMissing(check.markers);
  if (!missing.empty()) return "the " + std::string(label) + " does not print \"" + missing + "\".";
  if (check.exitCode && *check.exitCode != run.exitCode) {
    return "the " + std::string(label) + " ended with exit code " + std::to_string(run.exitCode) + ", not " +
           std::to_string(*check.exitCode) + ".";
  }
  return {};
}

}  // namespace

std::vector<std::string> OutputMarkersOf(std::string_view text) {
  std::vector<std::string> markers;
  for (const std::string& line : SplitLines(text)) {
    if (IsNegated(line)) continue;
    const std::string rest = TakeQuotedMarkers(line, markers);
    TakeWordMarkers(rest, markers);
    TakePrintedMarkers(rest, markers);
  }
  return markers;
}

std::string FailedCheckLine(std::string_view output) {
  for (const std::string& line : SplitLines(output)) {
    if (ReportsFailedCheck(line)) return Trim(line);
  }
  return {};
}

RequirementCheck RequirementCheckOf(std::string_view description, std::string_view wholeArgument) {
  RequirementCheck check;
  check.markers = OutputMarkersOf(description);
  const std::string upper = UpperText(description);
  if (!IsNegated(description)) check.exitCode = NamedExitCode(upper);
  for (std::string_view phrase : {"OTHER ARGUMENT", "UNKNOWN", "INVALID", "WRONG", "UNSUPPORTED"}) {
    check.wrongArgument = check.wrongArgument || upper.find(phrase) != std::string::npos;
  }
  check.noArgument = upper.find("NO ARGUMENT") != std::string::npos ||
                     upper.find("WITHOUT ARGUMENT") != std::string::npos;
  const std::string argument = UpperText(Trim(wholeArgument));
  check.namesCommand = !argument.empty() && !check.wrongArgument && !check.noArgument &&
                       HoldsUpperMarker(upper, argument);
  return check;
}

std::string RequirementCheckFailure(const RequirementCheck& check, const ProgramRunEvidence& runs,
                                    std::string& outputFile) {
  outputFile = runs.whole.outputFile;
  if (!check.HasCheck()) return "names no marker, exit code or command to check.";
  if (check.wrongArgument || check.noArgument) {
    if (check.wrongArgument) {
      outputFile = runs.wrongArgument.outputFile;
      const std::string failure = CaseFailure(check, runs.wrongArgument, "run with an unknown argument");
      if (!failure.empty()) return failure;
    }
    if (check.noArgument) {
      outputFile = runs.noArgument.outputFile;
      const std::string failure = CaseFailure(check, runs.noArgument, "run with no argument");
      if (!failure.empty()) return failure;
    }
    return {};
  }
  std::string failure = CaseFailure(check, runs.whole, "whole run");
  if (!failure.empty()) return failure;
  if (check.namesCommand && runs.whole.exitCode != 0) {
    return "the whole run ended with exit code " + std::to_string(runs.whole.exitCode) + ".";
  }
  const std::string failed = FailedCheckLine(runs.whole.output);
  if (!failed.empty()) return "the whole run reports a failed check: \"" + failed + "\".";
  return {};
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
