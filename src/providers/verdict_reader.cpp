#include "providers/verdict_reader.h"

#include <array>
#include <vector>

#include "foundation/text_helpers.h"
#include "providers/answer_cleaning.h"
#include "providers/tagged_sections.h"

namespace velmaris {
namespace {

/// Labels models put before a verdict instead of the VERDICT marker, upper case, words joined by blanks.
constexpr std::array<std::string_view, 9> kVerdictLabels = {
    "VERDICT",        "DECISION",      "FINAL VERDICT", "FINAL DECISION", "OVERALL VERDICT",
    "REVIEW VERDICT", "BOARD VERDICT", "RECOMMENDATION", "VOTE"};

/// The words of a readable verdict (upper case, found anywhere in the text).
constexpr std::array<std::string_view, 4> kVerdictWords = {"APPROV", "PASS", "REJECT", "FAIL"};

bool IsBlankLine(std::string_view line) { return line.find_first_not_of(" \t\r") == std::string_view::npos; }

/// A line without Markdown around its words: emphasis and code marks, heading marks, a list bullet; upper case,
/// runs of blanks and tabs as one blank, trimmed.
std::string PlainUpperLine(std::string_view line) {
  std::string plain;
  for (char c : line) {
    if (c == '*' || c == '`' || c == '\r') continue;
    const char blank = (c == '\t' || c == '_') ? ' ' : c;
    if (blank == ' ' && (plain.empty() || plain.back() == ' ')) continue;
    plain.push_back(blank);
  }
  std::string_view view = TrimView(plain);
  while (!view.empty() && (view.front() == '#' || view.front() == '-' || view.front() == '>')) {
    view = TrimView(view.substr(1));
  }
  return UpperText(view);
}

/// The lines from `first` up to the first blank line after text, joined with CR LF.
std::string FirstParagraph(const std::vector<std::string>& lines, size_t first) {
  std::vector<std::string> kept;
  for (size_t i = first; i < lines.size(); ++i) {
    if (IsBlankLine(lines[i])) {
      if (kept.empty()) continue;
      break;
    }
    kept.push_back(lines[i]);
  }
  return JoinCrLf(kept);
}

/// The verdict after a label line: the text after "Label:" on the line, or the paragraph below a line that is the
/// label alone; empty when the line is no label line.
std::string LabelledVerdict(const std::vector<std::string>& lines, size_t at) {
  const std::string plain = PlainUpperLine(lines[at]);
  for (std::string_view label : kVerdictLabels) {
    if (plain.rfind(label, 0) != 0) continue;
    std::string_view rest = TrimView(std::string_view(plain).substr(label.size()));
    if (rest.empty() || rest == ":") return FirstParagraph(lines, at + 1);
    if (rest.front() != ':') continue;
    const size_t colon = lines[at].find(':');
    if (colon == std::string::npos) continue;
    std::string value;
    for (char c : std::string_view(lines[at]).substr(colon + 1)) {
      if (c != '*' && c != '`') value.push_back(c);
    }
    return Trim(value);
  }
  return {};
}

}  // namespace

std::string VerdictTextOf(std::string_view answer) {
  const std::string section = ExtractMarkerSection(answer, "VERDICT");
  const std::vector<std::string> sectionLines = SplitLines(section);
  std::string verdict = FirstParagraph(sectionLines, 0);
  if (!Trim(verdict).empty()) return verdict;
  const std::vector<std::string> lines = SplitLines(answer);
  for (size_t i = 0; i < lines.size(); ++i) {
    verdict = LabelledVerdict(lines, i);
    if (!Trim(verdict).empty()) return verdict;
  }
  return {};
}

bool NamesAVerdict(std::string_view verdictText) {
  const std::string upper = UpperText(verdictText);
  for (std::string_view word : kVerdictWords) {
    if (upper.find(word) != std::string::npos) return true;
  }
  return false;
}

std::string VerdictAgainInstruction(std::string_view allowed) {
  return "Your previous answer had no verdict that could be read. Answer again with the marked sections asked for "
         "above; the VERDICT section holds one word: " +
         std::string(allowed) + ".";
}

std::string UnreadableVerdictMessage(std::string_view who, std::string_view answer, std::string_view answerFile) {
  const std::string given = FirstAnswerLine(VerdictTextOf(NormalizeProviderAnswer(answer)));
  const std::string quoted = given.empty() ? ". First line of the answer: \"" + FirstAnswerLine(answer) + "\""
                                           : ": \"" + given + "\"";
  return "The verdict of " + std::string(who) + " could not be read" + quoted + ". Raw answer: " +
         std::string(answerFile) + ".";
}

}  // namespace velmaris
