#include "stubs/output_markers.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <optional>

#include "foundation/text_helpers.h"
#include "stubs/failure_reports.h"

namespace velmaris {
namespace {

constexpr size_t kMaxQuotedMarker = 80;
constexpr std::string_view kOpenQuote = "\xE2\x80\x9C";   // the typographic opening double quote
constexpr std::string_view kCloseQuote = "\xE2\x80\x9D";  // and its closing partner

bool IsUpperNameChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }
bool IsValueChar(char c) { return IsWordChar(c) || c == '.' || c == '+' || c == '-'; }

void AddMarker(std::vector<std::string>& markers, std::string marker) {
  if (std::find(markers.begin(), markers.end(), marker) == markers.end()) markers.push_back(std::move(marker));
}

/// True when the text holds the marker, letter for letter, not run into a neighbouring word character (a marker
/// that starts or ends with punctuation may touch anything there).
bool HoldsMarkerText(std::string_view text, std::string_view marker) {
  return FindWholeWord(text, marker) != std::string_view::npos;
}

bool IsNegated(std::string_view line) {
  const std::string upper = UpperText(line);
  return HoldsMarkerText(upper, "NOT") || HoldsMarkerText(upper, "NEVER") || upper.find("N'T") != std::string::npos;
}

bool IsQuotedMarker(std::string_view text) {
  if (text.empty() || text.size() > kMaxQuotedMarker || text[0] == '-' || text[0] == '/') return false;
  return std::any_of(text.begin(), text.end(), [](char c) { return IsWordChar(c); });
}

/// One quoted text of a line: where it starts and ends (the quotes included) and its trimmed text.
struct QuotedSpan {
  size_t from = 0;
  size_t to = 0;
  std::string text;
};

std::vector<QuotedSpan> QuotedSpans(std::string_view line) {
  std::vector<QuotedSpan> spans;
  size_t at = 0;
  while (at < line.size()) {
    const bool straight = line[at] == '"';
    const bool typographic = line.substr(at, kOpenQuote.size()) == kOpenQuote;
    if (!straight && !typographic) {
      ++at;
      continue;
    }
    const size_t start = at + (straight ? 1 : kOpenQuote.size());
    const size_t close = straight ? line.find('"', start) : line.find(kCloseQuote, start);
    if (close == std::string_view::npos) break;
    const size_t to = close + (straight ? 1 : kCloseQuote.size());
    spans.push_back({at, to, Trim(line.substr(start, close - start))});
    at = to;
  }
  return spans;
}

/// True when only "or" (or a slash) stands between two quoted texts: "PASS" or "FAIL" are alternatives, and a run
/// prints one of them, not each.
bool JoinedByOr(std::string_view line, const QuotedSpan& first, const QuotedSpan& second) {
  const std::string between = UpperText(Trim(line.substr(first.to, second.from - first.to)));
  return between == "OR" || between == "/" || between == ", OR";
}

/// Takes the quoted texts out of `line`: each into `quoted`, those that are not one of alternatives into
/// `markers`; returns the line with each quoted text blanked.
std::string TakeQuotedMarkers(std::string_view line, std::vector<std::string>& markers,
                              std::vector<std::string>* quoted = nullptr) {
  const std::vector<QuotedSpan> spans = QuotedSpans(line);
  std::string rest;
  size_t at = 0;
  for (size_t i = 0; i < spans.size(); ++i) {
    const QuotedSpan& span = spans[i];
    rest += line.substr(at, span.from - at);
    rest += ' ';
    at = span.to;
    if (!IsQuotedMarker(span.text)) continue;
    if (quoted != nullptr) AddMarker(*quoted, span.text);
    const bool alternative = (i > 0 && JoinedByOr(line, spans[i - 1], span)) ||
                             (i + 1 < spans.size() && JoinedByOr(line, span, spans[i + 1]));
    if (!alternative) AddMarker(markers, span.text);
  }
  rest += line.substr(at);
  return rest;
}

/// A NAME=VALUE token (name in capitals) of a text: where it starts, where its name and value end.
struct NamedValue {
  size_t from = 0;
  size_t nameEnd = 0;
  size_t to = 0;
};

/// The NAME=VALUE token at `at` of `text` (a word start); nullopt when none starts there. `wordEnd` gets the end
/// of the word at `at`.
std::optional<NamedValue> NamedValueAt(std::string_view text, size_t at, size_t& wordEnd) {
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

/// Calls `take` with each NAME=VALUE token of `text`, and `word` with each other word.
template <typename Take, typename Word>
void ScanNamedValues(std::string_view text, Take take, Word word) {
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
    word(text.substr(at, wordEnd - at));
    at = wordEnd;
  }
}

/// The NAME=VALUE tokens (name in capitals) and the capital word PASS of an unquoted text.
void TakeWordMarkers(std::string_view text, std::vector<std::string>& markers) {
  ScanNamedValues(
      text,
      [&](const NamedValue& value) {
        AddMarker(markers, std::string(text.substr(value.from, value.to - value.from)));
      },
      [&](std::string_view word) {
        if (word == "PASS") AddMarker(markers, "PASS");
      });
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

/// The sentences of a text: its lines, cut after ".", ";" or "!" that a blank or the line's end follows, outside
/// quoted texts.
std::vector<std::string> Sentences(std::string_view text) {
  std::vector<std::string> sentences;
  for (const std::string& line : SplitLines(text)) {
    std::string sentence;
    bool quoted = false;
    for (size_t at = 0; at < line.size(); ++at) {
      const char c = line[at];
      sentence += c;
      if (c == '"') quoted = !quoted;
      const bool ends = !quoted && (c == '.' || c == ';' || c == '!') &&
                        (at + 1 == line.size() || line[at + 1] == ' ' || line[at + 1] == '\t');
      if (ends) {
        if (!Trim(sentence).empty()) sentences.push_back(Trim(sentence));
        sentence.clear();
      }
    }
    if (!Trim(sentence).empty()) sentences.push_back(Trim(sentence));
  }
  return sentences;
}

/// The words of `upper` from the one at `at` on, in lower case: up to three, not past a punctuation mark or a verb
/// or joining word ("invalid expression", "out of range", "missing file").
std::string CaseWords(const std::string& upper, size_t at) {
  static constexpr std::string_view kStops[] = {"PRINTS", "PRINT", "MAKES", "MAKE",  "IS",     "ARE",
                                                "GIVES",  "CAUSES", "LEADS", "AND",  "OR",     "THEN",
                                                "IT",     "EXITS", "EXIT",  "WITH", "RETURNS", "SHOWS",
                                                "DISPLAYS", "OUTPUTS", "WRITES", "WHEN", "IF"};
  const size_t stop = upper.find_first_of(",.;:\"(", at);
  std::string phrase;
  int count = 0;
  const std::string_view span = std::string_view(upper).substr(at, stop == std::string::npos ? stop : stop - at);
  for (const std::string& word : Words(span)) {
    bool isStop = false;
    for (std::string_view s : kStops) isStop = isStop || word == s;
    if (isStop || count == 3) break;
    phrase += (phrase.empty() ? "" : " ") + word;
    ++count;
  }
  return LowerText(phrase);
}

/// The input case other than the command line that an upper-cased row speaks of ("invalid expression", "missing
/// file", "out of range"); empty when it names none.
std::string InputCaseOf(const std::string& upper) {
  static constexpr std::string_view kCaseWords[] = {
      "INVALID",   "MISSING",    "OUT OF RANGE",    "MALFORMED",        "NOT FOUND",      "DOES NOT EXIST",
      "NONEXISTENT", "NON-EXISTENT", "DIVISION BY ZERO", "DIVIDE BY ZERO", "OVERFLOW",    "UNKNOWN",
      "WRONG",     "UNSUPPORTED", "ILLEGAL",        "EMPTY INPUT",      "TOO LARGE",      "TOO SMALL",
      "TOO LONG",  "UNREADABLE",  "CANNOT BE OPENED", "CANNOT BE READ",  "BAD "};
  size_t first = std::string::npos;
  for (std::string_view word : kCaseWords) {
    for (size_t at = upper.find(word); at != std::string::npos; at = upper.find(word, at + 1)) {
      const bool wordStart = at == 0 || !IsWordChar(upper[at - 1]);
      if (wordStart && at < first) first = at;
      if (wordStart) break;
    }
  }
  return first == std::string::npos ? std::string() : CaseWords(upper, first);
}

/// True when an upper-cased row speaks of the command line's arguments.
bool SpeaksOfArguments(const std::string& upper) {
  for (std::string_view noun : {"ARGUMENT", "OPTION", "FLAG", "SWITCH", "PARAMETER", "COMMAND LINE", "COMMAND-LINE"}) {
    if (upper.find(noun) != std::string::npos) return true;
  }
  return false;
}

/// True when the upper-cased text holds one of `words` at a word start.
bool HoldsAnyWord(const std::string& upper, std::initializer_list<std::string_view> words) {
  for (std::string_view word : words) {
    if (FindWholeWord(upper, word) != std::string::npos) return true;
  }
  return false;
}

/// True when the upper-cased text holds one of `parts` anywhere.
bool HoldsAnyPart(const std::string& upper, std::initializer_list<std::string_view> parts) {
  for (std::string_view part : parts) {
    if (upper.find(part) != std::string::npos) return true;
  }
  return false;
}

/// The first option the text names outside its quoted texts ("--version", "-v"), other than `wholeArgument`;
/// empty when none. An option starts a word with "-" or "--" and a letter.
std::string OtherOptionOf(std::string_view unquoted, std::string_view wholeArgument) {
  size_t at = 0;
  while (at < unquoted.size()) {
    const bool wordStart = at == 0 || unquoted[at - 1] == ' ' || unquoted[at - 1] == '\t' || unquoted[at - 1] == '(';
    size_t letter = at;
    while (letter < unquoted.size() && letter - at < 2 && unquoted[letter] == '-') ++letter;
    const bool lead = letter > at && letter < unquoted.size() &&
                      std::isalpha(static_cast<unsigned char>(unquoted[letter])) != 0;
    if (!wordStart || !lead) {
      ++at;
      continue;
    }
    size_t end = letter;
    while (end < unquoted.size() && (IsWordChar(unquoted[end]) || unquoted[end] == '-')) ++end;
    while (end > letter && unquoted[end - 1] == '-') --end;
    const std::string option(unquoted.substr(at, end - at));
    if (!SameTextIgnoringCase(option, wholeArgument)) return option;
    at = end;
  }
  return {};
}

/// The markers of `check` in the order the sentence writes them (those it does not write literally last).
std::vector<std::string> InWrittenOrder(std::vector<std::string> markers, std::string_view sentence) {
  std::stable_sort(markers.begin(), markers.end(), [sentence](const std::string& a, const std::string& b) {
    return sentence.find(a) < sentence.find(b);
  });
  return markers;
}

/// True when "then" (or "followed by") stands between the first and the last marker the sentence writes.
bool SaysThen(std::string_view sentence, const std::vector<std::string>& ordered) {
  if (ordered.size() < 2) return false;
  const size_t first = sentence.find(ordered.front());
  const size_t last = sentence.find(ordered.back());
  if (first == std::string_view::npos || last == std::string_view::npos || last <= first) return false;
  const std::string between = UpperText(sentence.substr(first, last - first));
  return FindWholeWord(between, "THEN") != std::string::npos ||
         FindWholeWord(between, "FOLLOWED BY") != std::string::npos;
}

/// The marker the sentence says the output ends with ("ends with", "last line"); empty when it says none.
std::string LastLineOf(std::string_view sentence, const std::vector<std::string>& markers) {
  const std::string upper = UpperText(sentence);
  size_t said = std::string::npos;
  for (std::string_view phrase : {"ENDS WITH", "END WITH", "LAST LINE", "FINAL LINE"}) {
    said = std::min(said, upper.find(phrase));
  }
  if (said == std::string::npos) return {};
  std::string last;
  size_t lastAt = std::string::npos;
  for (const std::string& marker : markers) {
    const size_t at = sentence.find(marker, said);
    if (at != std::string_view::npos && at < lastAt) {
      last = marker;
      lastAt = at;
    }
  }
  return last;
}

/// One line of an output: where it starts and its text without blanks at its ends and without its line end.
struct OutputLine {
  size_t offset = 0;
  std::string text;
};

std::vector<OutputLine> LinesOf(std::string_view output) {
  std::vector<OutputLine> lines;
  size_t at = 0;
  while (at < output.size()) {
    size_t end = output.find('\n', at);
    if (end == std::string_view::npos) end = output.size();
    std::string_view line = output.substr(at, end - at);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    lines.push_back({at, std::string(line)});
    at = end + 1;
  }
  return lines;
}

bool IsLineMarker(const RequirementCheck& check, const std::string& marker) {
  return std::find(check.lines.begin(), check.lines.end(), marker) != check.lines.end();
}

/// Where `marker` first stands in `output` at or after `from`: as a whole line when the check says so, else as
/// a word; npos when nowhere.
size_t MarkerAt(const RequirementCheck& check, const std::string& marker, std::string_view output,
                const std::vector<OutputLine>& lines, size_t from) {
  if (!IsLineMarker(check, marker)) return FindWholeWord(output, Trim(marker), from);
  for (const OutputLine& line : lines) {
    if (line.offset >= from && line.text == Trim(marker)) return line.offset;
  }
  return std::string_view::npos;
}

std::string Quoted(std::string_view text) {
  std::string quoted(1, '"');
  quoted.append(text.substr(0, 200));
  quoted.push_back('"');
  return quoted;
}

/// Why the output does not hold each marker as the check asks (a whole line, once); empty when it does.
std::string PresenceFailure(const RequirementCheck& check, std::string_view output,
                            const std::vector<OutputLine>& lines) {
  for (const std::string& marker : check.markers) {
    if (!IsLineMarker(check, marker)) {
      if (FindWholeWord(output, Trim(marker)) == std::string_view::npos) return "does not print " + Quoted(marker) + ".";
      continue;
    }
    int count = 0;
    const OutputLine* holding = nullptr;
    for (const OutputLine& line : lines) {
      if (line.text == Trim(marker)) ++count;
      if (holding == nullptr && FindWholeWord(line.text, Trim(marker)) != std::string::npos) holding = &line;
    }
    if (count == 0 && holding != nullptr) {
      return "prints " + Quoted(marker) + " only inside the line " + Quoted(holding->text) +
             ", not as a line of its own.";
    }
    if (count == 0) return "does not print " + Quoted(marker) + ".";
    if (check.once && count > 1) {
      return "prints the line " + Quoted(marker) + " " + std::to_string(count) + " times, where the definition "
             "names it once.";
    }
  }
  return {};
}

/// Why the output does not print the markers in the order the check writes them; empty when it does.
std::string OrderFailure(const RequirementCheck& check, std::string_view output, const std::vector<OutputLine>& lines) {
  if (!check.ordered) return {};
  size_t from = 0;
  for (size_t i = 0; i < check.markers.size(); ++i) {
    const size_t at = MarkerAt(check, check.markers[i], output, lines, from);
    if (at == std::string_view::npos) {
      return "does not print " + Quoted(check.markers[i]) + " after " + Quoted(check.markers[i - 1]) +
             ", where the definition gives that order.";
    }
    from = at + 1;
  }
  return {};
}

/// Why the output does not end with the check's last line; empty when it does.
std::string LastLineFailure(const RequirementCheck& check, const std::vector<OutputLine>& lines) {
  if (check.lastLine.empty()) return {};
  const OutputLine* last = nullptr;
  for (const OutputLine& line : lines) {
    if (!line.text.empty()) last = &line;
  }
  const std::string wanted = Trim(check.lastLine);
  const bool ends = last != nullptr && (IsLineMarker(check, check.lastLine)
                                            ? last->text == wanted
                                            : FindWholeWord(last->text, wanted) != std::string::npos);
  if (ends) return {};
  return "ends with " + (last == nullptr ? std::string("no line") : Quoted(last->text)) + ", not with " +
         Quoted(wanted) + ".";
}

/// The stream of the whole run that a row's texts are looked for on, and its name.
std::string_view WholeRunStream(const RequirementCheck& check, const ProgramCaseRun& run) {
  return check.onStandardError ? run.error : run.output;
}
std::string StreamName(const RequirementCheck& check) {
  return check.onStandardError ? "standard error" : "standard output";
}

/// Why one run does not show the row (RunCheckFailure); empty when it does. The whole run's texts and those of
/// another command are looked for on the stream the row names (standard output unless it says standard error),
/// the others' on either.
std::string CaseFailure(const RequirementCheck& check, const ProgramCaseRun& run, std::string_view label,
                        bool onItsStream) {
  if (!run.ran) return "the " + std::string(label) + " did not run.";
  const std::string failure =
      RunCheckFailure(check, onItsStream ? WholeRunStream(check, run) : run.Output(), run.exitCode);
  if (failure.empty()) return {};
  const bool aboutText = failure.rfind("ended with", 0) != 0;
  return "the " + std::string(label) + " " + failure.substr(0, failure.size() - 1) +
         (onItsStream && aboutText ? " on " + StreamName(check) : std::string()) + ".";
}

/// A row about an input case: the whole run shows it when it prints the row's texts (the self-test then went
/// through that case); an exit code of that case is shown by no run.
RequirementVerdict InputCaseVerdict(const RequirementCheck& check, const ProgramRunEvidence& runs) {
  const std::string lead = "no run of the program exercises the case \"" + check.inputCase + "\": ";
  if (check.exitCode) {
    return {"Pending", lead + "the exit code " + std::to_string(*check.exitCode) + " it names is shown by none.",
            runs.whole.outputFile};
  }
  const std::string missing = MarkerOutput(WholeRunStream(check, runs.whole)).FirstMissing(check.markers);
  if (!missing.empty()) {
    return {"Pending", lead + "the whole run does not print \"" + missing + "\" on " + StreamName(check) + ".",
            runs.whole.outputFile};
  }
  return {"Verified", "", runs.whole.outputFile};
}

/// A row that claims nothing of its own: the whole run shows it when it ends with 0 and reports no failed check.
RequirementVerdict WholeRunAloneVerdict(const ProgramRunEvidence& runs) {
  const std::string lead = std::string(kClaimsNothingOfItsOwn) + "; ";
  const ProgramCaseRun& whole = runs.whole;
  if (!whole.ran) return {"Pending", lead + "the whole run did not run.", whole.outputFile};
  if (whole.exitCode != 0) {
    return {"Blocked", lead + "the whole run ended with exit code " + std::to_string(whole.exitCode) + ".",
            whole.outputFile};
  }
  const FailureReport report = FirstFailureReport(whole.output, whole.error, runs.quotedOutput);
  if (report.Found()) {
    return {"Blocked", lead + "the whole run reports a failed check on " + report.stream + ": \"" + report.line + "\".",
            whole.outputFile};
  }
  return {"Verified", lead + "shown by the whole run, which ended with 0 and reported no failed check.",
          whole.outputFile};
}

}  // namespace

std::string ProgramCaseRun::Output() const { return JoinStreams(output, error); }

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

std::vector<std::string> QuotedOutputTextsOf(std::string_view text) {
  std::vector<std::string> markers;
  std::vector<std::string> quoted;
  for (const std::string& line : SplitLines(text)) {
    if (!IsNegated(line)) TakeQuotedMarkers(line, markers, &quoted);
  }
  return quoted;
}

ProgramExpectations ProgramExpectationsOf(std::string_view description, std::string_view wholeArgument) {
  ProgramExpectations expected;
  expected.quotedOutput = QuotedOutputTextsOf(description);
  expected.givenValues = GivenValuesOf(description);
  for (const std::string& sentence : Sentences(description)) {
    const RequirementCheck check = RequirementCheckOf(sentence, wholeArgument);
    expected.noFiles = expected.noFiles || check.noFiles;
    if (!check.command.empty()) {
      if (std::none_of(expected.commands.begin(), expected.commands.end(),
                       [&check](const std::string& command) { return SameTextIgnoringCase(command, check.command); })) {
        expected.commands.push_back(check.command);
      }
      expected.commandChecks.push_back(check);
    } else if (check.wrongArgument) {
      expected.refusalChecks.push_back(check);
      for (const std::string& marker : check.markers) AddMarker(expected.refusalMarkers, marker);
      if (check.exitCode && !expected.refusalExitCode) expected.refusalExitCode = check.exitCode;
    } else if (!check.noArgument && check.inputCase.empty()) {
      expected.wholeRunChecks.push_back(check);
      for (const std::string& marker : check.markers) {
        AddMarker(check.onStandardError ? expected.wholeRunErrorMarkers : expected.wholeRunMarkers, marker);
      }
    }
  }
  return expected;
}

RequirementCheck RequirementCheckOf(std::string_view description, std::string_view wholeArgument) {
  RequirementCheck check;
  check.markers = OutputMarkersOf(description);
  const std::string upper = UpperText(description);
  if (!IsNegated(description)) check.exitCode = NamedExitCode(upper);
  // A wrong argument: "any other argument", or a wrong word with a word for the command line's arguments.
  bool wrongWord = false;
  for (std::string_view phrase : {"UNKNOWN", "INVALID", "WRONG", "UNSUPPORTED", "UNRECOGNI", "ILLEGAL", "BAD "}) {
    wrongWord = wrongWord || upper.find(phrase) != std::string::npos;
  }
  check.wrongArgument =
      upper.find("OTHER ARGUMENT") != std::string::npos || (wrongWord && SpeaksOfArguments(upper));
  check.noArgument = upper.find("NO ARGUMENT") != std::string::npos ||
                     upper.find("WITHOUT ARGUMENT") != std::string::npos ||
                     upper.find("WITHOUT ANY ARGUMENT") != std::string::npos;
  if (!check.wrongArgument && !check.noArgument) check.inputCase = InputCaseOf(upper);
  check.onStandardError = !IsNegated(description) && (upper.find("STANDARD ERROR") != std::string::npos ||
                                                       upper.find("STDERR") != std::string::npos);
  const std::string argument = UpperText(Trim(wholeArgument));
  check.namesCommand = !argument.empty() && !check.wrongArgument && !check.noArgument && check.inputCase.empty() &&
                       HoldsMarkerText(upper, argument);
  // The quoted texts, and the sentence without them (where the options it names are looked for).
  std::vector<std::string> quoted;
  std::string unquoted;
  for (const std::string& line : SplitLines(description)) {
    const std::string rest = TakeQuotedMarkers(line, quoted);
    if (!IsNegated(line)) unquoted += rest + " ";
  }
  if (!check.namesCommand && !check.wrongArgument && !check.noArgument && check.inputCase.empty()) {
    check.command = OtherOptionOf(unquoted, wholeArgument);
  }
  const bool printed = HoldsAnyWord(upper, {"PRINT", "PRINTS", "PRINTED", "PRINTING", "OUTPUT", "OUTPUTS",
                                            "DISPLAY", "DISPLAYS", "WRITE", "WRITES", "SHOW", "SHOWS", "ECHO",
                                            "ECHOES", "LINE", "ENDS WITH", "END WITH"});
  const bool partOfLine = HoldsAnyWord(upper, {"CONTAINING", "CONTAINS", "CONTAIN", "INCLUDING", "INCLUDES",
                                               "INCLUDE", "PART OF", "INSIDE", "WITHIN", "STARTS WITH",
                                               "START WITH", "BEGINS WITH", "BEGIN WITH", "PREFIX"});
  if (printed && !partOfLine) {
    // A quoted text right before "line" names a kind of line (a "Usage" line), not the line itself.
    std::vector<std::string> kinds;
    for (const std::string& line : SplitLines(description)) {
      for (const QuotedSpan& span : QuotedSpans(line)) {
        const std::string after = UpperText(TrimView(std::string_view(line).substr(span.to)));
        if (after.rfind("LINE", 0) == 0 && (after.size() == 4 || !IsWordChar(after[4]))) kinds.push_back(span.text);
      }
    }
    for (const std::string& marker : check.markers) {
      const bool isQuoted = std::find(quoted.begin(), quoted.end(), marker) != quoted.end();
      const bool isKind = std::find(kinds.begin(), kinds.end(), marker) != kinds.end();
      if (isQuoted && !isKind) check.lines.push_back(marker);
    }
  }
  check.once = !check.lines.empty() && !HoldsAnyWord(upper, {"EACH", "EVERY", "TIMES", "TWICE", "PER", "REPEAT",
                                                             "REPEATS", "REPEATED", "LINES", "ALL"});
  const std::vector<std::string> written = InWrittenOrder(check.markers, description);
  if (SaysThen(description, written)) {
    check.ordered = true;
    check.markers = written;
  }
  check.lastLine = LastLineOf(description, check.markers);
  check.noFiles = HoldsAnyPart(upper, {"NO PERSISTENCE", "NO FILE", "NOT PERSIST", "WRITES NO ", "CREATES NO ",
                                       "NOT WRITE ANY FILE", "NOT CREATE ANY FILE", "NOTHING IS SAVED",
                                       "NOTHING IS STORED", "NO DATA IS STORED", "NO STATE IS SAVED"});
  return check;
}

std::string RunCheckFailure(const RequirementCheck& check, std::string_view output, int exitCode) {
  const std::vector<OutputLine> lines = LinesOf(output);
  std::string failure = PresenceFailure(check, output, lines);
  if (failure.empty()) failure = OrderFailure(check, output, lines);
  if (failure.empty()) failure = LastLineFailure(check, lines);
  if (failure.empty() && check.exitCode && *check.exitCode != exitCode) {
    failure = "ended with exit code " + std::to_string(exitCode) + ", not " + std::to_string(*check.exitCode) + ".";
  }
  return failure;
}

std::string ControlByteFinding(std::string_view output, const std::vector<std::string>& quoted) {
  for (size_t at = 0; at < output.size(); ++at) {
    const auto byte = static_cast<unsigned char>(output[at]);
    const bool control = (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') || byte == 0x7F;
    if (!control) continue;
    bool quotedByte = false;
    for (const std::string& text : quoted) quotedByte = quotedByte || text.find(output[at]) != std::string::npos;
    if (quotedByte) continue;
    static constexpr char kHex[] = "0123456789ABCDEF";
    return std::string("the control byte 0x") + kHex[byte >> 4] + kHex[byte & 0xF] + " at offset " +
           std::to_string(at);
  }
  return {};
}

namespace {

/// A row about another command ("--version"): its run shows the row's texts and exit code (0 where it names none)
/// and reports no failed check.
RequirementVerdict CommandVerdict(const RequirementCheck& check, const ProgramRunEvidence& runs) {
  const auto found = std::find_if(runs.commands.begin(), runs.commands.end(), [&check](const auto& command) {
    return SameTextIgnoringCase(command.first, check.command);
  });
  if (found == runs.commands.end()) {
    return {"Pending", "no run of the program with \"" + check.command + "\" was made.", runs.whole.outputFile};
  }
  const ProgramCaseRun& run = found->second;
  const std::string label = "run with \"" + check.command + "\"";
  const std::string failure = CaseFailure(check, run, label, true);
  if (!failure.empty()) return {"Blocked", failure, run.outputFile};
  if (!check.exitCode && run.exitCode != 0) {
    return {"Blocked", "the " + label + " ended with exit code " + std::to_string(run.exitCode) + ".", run.outputFile};
  }
  const FailureReport report = FirstFailureReport(run.output, run.error, runs.quotedOutput);
  if (report.Found()) {
    return {"Blocked", "the " + label + " reports a failed check on " + report.stream + ": \"" + report.line + "\".",
            run.outputFile};
  }
  return {"Verified", "", run.outputFile};
}

}  // namespace

RequirementVerdict JudgeRequirement(const RequirementCheck& check, const ProgramRunEvidence& runs) {
  if (check.noFiles && !runs.leftFiles.empty()) {
    return {"Blocked", "the program's runs left the file \"" + runs.leftFiles.front() +
                           "\" in its working folder, where the definition rules out files.",
            runs.whole.outputFile};
  }
  if (check.ClaimsNothingOfItsOwn()) return WholeRunAloneVerdict(runs);
  if (!check.command.empty()) return CommandVerdict(check, runs);
  if (!check.HasCheck()) {
    return {"Pending", "names no marker, exit code or command to check.", runs.whole.outputFile};
  }
  if (check.wrongArgument || check.noArgument) {
    if (check.wrongArgument) {
      const std::string failure = CaseFailure(check, runs.wrongArgument, "run with an unknown argument", false);
      if (!failure.empty()) return {"Blocked", failure, runs.wrongArgument.outputFile};
    }
    if (check.noArgument) {
      const std::string failure = CaseFailure(check, runs.noArgument, "run with no argument", false);
      if (!failure.empty()) return {"Blocked", failure, runs.noArgument.outputFile};
      return {"Verified", "", runs.noArgument.outputFile};
    }
    return {"Verified", "", runs.wrongArgument.outputFile};
  }
  if (!check.inputCase.empty()) return InputCaseVerdict(check, runs);
  const std::string failure = CaseFailure(check, runs.whole, "whole run", true);
  if (!failure.empty()) return {"Blocked", failure, runs.whole.outputFile};
  if (check.namesCommand && runs.whole.exitCode != 0) {
    return {"Blocked", "the whole run ended with exit code " + std::to_string(runs.whole.exitCode) + ".",
            runs.whole.outputFile};
  }
  const FailureReport report = FirstFailureReport(runs.whole.output, runs.whole.error, runs.quotedOutput);
  if (report.Found()) {
    return {"Blocked", "the whole run reports a failed check on " + report.stream + ": \"" + report.line + "\".",
            runs.whole.outputFile};
  }
  return {"Verified", "", runs.whole.outputFile};
}

std::vector<std::string> GivenValuesOf(std::string_view text) {
  std::vector<std::string> values;
  for (const std::string& line : SplitLines(text)) {
    if (IsNegated(line)) continue;
    ScanNamedValues(
        line, [&](const NamedValue& value) { AddMarker(values, line.substr(value.from, value.to - value.from)); },
        [](std::string_view) {});
  }
  return values;
}

ValueConflict FirstValueConflict(std::string_view output, const std::vector<std::string>& given) {
  ValueConflict conflict;
  ScanNamedValues(
      output,
      [&](const NamedValue& value) {
        if (conflict.Found()) return;
        const std::string_view name = output.substr(value.from, value.nameEnd - value.from);
        const std::string_view printed = output.substr(value.from, value.to - value.from);
        std::string first;
        for (const std::string& text : given) {
          if (text.size() <= name.size() || text.compare(0, name.size(), name) != 0 || text[name.size()] != '=') {
            continue;
          }
          if (text == printed) return;  // a value the definition gives
          if (first.empty()) first = text;
        }
        if (!first.empty()) conflict = {std::string(printed), first};
      },
      [](std::string_view) {});
  return conflict;
}

MarkerOutput::MarkerOutput(std::string_view output) : output_(output) {}

bool MarkerOutput::Holds(std::string_view marker) const { return HoldsMarkerText(output_, Trim(marker)); }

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
