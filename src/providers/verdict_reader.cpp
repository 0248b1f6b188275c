#include "providers/verdict_reader.h"

#include <vector>

#include "foundation/text_helpers.h"
#include "providers/answer_cleaning.h"
#include "providers/tagged_sections.h"

namespace velmaris {
namespace {

/// Labels models put before a verdict instead of the VERDICT marker, upper case (ASCII letters only, as
/// `UpperText` writes them), words joined by blanks; the German, French and Spanish ones too.
constexpr std::string_view kVerdictLabels[] = {
    "VERDICT",        "DECISION",      "FINAL VERDICT", "FINAL DECISION", "OVERALL VERDICT",
    "REVIEW VERDICT", "BOARD VERDICT", "RECOMMENDATION", "VOTE",          "URTEIL",
    "ENTSCHEIDUNG",   "VEREDICTO",     "DECISI\xC3\xB3N", "D\xC3\xA9" "CISION"};

/// The words of a readable verdict (upper case, found anywhere in the text), with the stems of approving and
/// rejecting in German, French and Spanish.
constexpr std::string_view kVerdictWords[] = {"APPROV", "PASS",   "REJECT",    "FAIL",     "REVIS",
                                              "RECHAZ", "ABLEHN", "ABGELEHNT", "REJET",    "APROB",
                                              "GENEHMIG", "FREIGEGEB", "BERARBEIT", "REVOIR"};

/// A rejection in words: its stems in English, German, French and Spanish ("Rechazado", "Abgelehnt", "Rejeté",
/// "überarbeiten", "à revoir"), and an approval withheld.
constexpr std::string_view kRejectionWords[] = {"REJECT", "FAIL", "REVIS", "RECHAZ", "ABLEHN", "ABGELEHNT", "REJET",
                                                "BERARBEIT", "REVOIR"};

/// The words that state a verdict at the start of a line of their own ("REJECTED: the exit code is missing",
/// "✅ APPROVE", "RECHAZADO: falta el código de salida"), longest first where one begins another.
constexpr std::string_view kVerdictLineWords[] = {"APPROVEWITHNOTES", "APPROVED", "APPROVE",  "REJECTED",
                                                  "REJECT",           "REVISE",   "RECHAZADO", "RECHAZAR",
                                                  "ABGELEHNT",        "ABLEHNEN", "REJETER",  "REJET"};

/// The words a verdict may start with after its label, for finding the reason after it.
constexpr std::string_view kLeadingVerdictWords[] = {
    "APPROVEWITHNOTES", "APPROVED", "APPROVE",   "REJECTED", "REJECT",  "REVISE", "PASSED",
    "PASS",             "FAILED",   "FAIL",      "RECHAZADO", "RECHAZAR", "ABGELEHNT", "ABLEHNEN",
    "REJETER",          "REJET"};

/// Ways of saying that an approval is withheld, in the four languages.
constexpr std::string_view kNegatedApprovals[] = {
    "NOT APPROVE",     "N'T APPROVE",      "N\xE2\x80\x99T APPROVE", "NOT BE APPROVE",   "NO APPROVAL",
    "NICHT GENEHMIG",  "NICHT FREIGEGEB",  "KEINE FREIGABE",       "NICHT BESTANDEN", "NON APPROUV",
    "PAS APPROUV",     "NE PAS APPROUVER", "NO APROB",             "NO SE APRUEBA",   "NO APRUEBO"};

/// A byte of the marks models put around a verdict word: emoji and other symbols outside ASCII ("✅", "❌").
bool IsMarkByte(char c) { return static_cast<unsigned char>(c) >= 0x80; }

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
  while (!view.empty() && (view.front() == '#' || view.front() == '-' || view.front() == '>' || IsMarkByte(view.front()))) {
    view = TrimView(view.substr(1));
  }
  return UpperText(view);
}

bool StartsWithWord(std::string_view text, std::string_view word) {
  return text.substr(0, word.size()) == word && (text.size() == word.size() || !IsWordChar(text[word.size()]));
}

/// The cells of a Markdown table row ("| Verdict | Approve |"), trimmed; empty for any other line.
std::vector<std::string> TableCells(std::string_view line) {
  std::string_view row = TrimView(line);
  while (!row.empty() && row.back() == '\r') row = TrimView(row.substr(0, row.size() - 1));
  if (row.size() < 2 || row.front() != '|') return {};
  row.remove_prefix(1);
  if (!row.empty() && row.back() == '|') row.remove_suffix(1);
  std::vector<std::string> cells;
  size_t start = 0;
  for (size_t bar = row.find('|'); ; bar = row.find('|', start)) {
    std::string cell;
    for (char c : row.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start)) {
      if (c != '*' && c != '`') cell.push_back(c);
    }
    cells.push_back(Trim(std::string(TrimView(cell))));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  return cells;
}

/// The verdict label a plain line starts with (the longest that fits), with the line's text after it; false when
/// the line starts with none.
bool AfterLabel(std::string_view plain, std::string_view& rest) {
  std::string_view best;
  for (std::string_view label : kVerdictLabels) {
    if (StartsWithWord(plain, label) && label.size() > best.size()) best = label;
  }
  if (best.empty()) return false;
  rest = TrimView(plain.substr(best.size()));
  return true;
}

/// A line that is a verdict word alone or followed by its reason ("REJECTED: the exit code is missing",
/// "✅ APPROVE"): the word; empty for any other line.
std::string VerdictWordLine(std::string_view line) {
  const std::string plain = PlainUpperLine(line);
  for (std::string_view word : kVerdictLineWords) {
    if (!StartsWithWord(plain, word)) continue;
    const std::string_view rest = TrimView(std::string_view(plain).substr(word.size()));
    const bool reasonFollows = rest.empty() || rest.front() == ':' || rest.front() == '.' || rest.front() == '!' ||
                               rest.substr(0, 2) == "- " || IsMarkByte(rest.front());
    return reasonFollows ? std::string(word) : std::string();
  }
  return {};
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
  // A two-column table row: "| Verdict | Approve |".
  if (const std::vector<std::string> cells = TableCells(lines[at]); cells.size() >= 2) {
    std::string_view rest;
    if (AfterLabel(PlainUpperLine(cells[0]), rest) && (rest.empty() || rest == ":")) return cells[1];
    return {};
  }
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
  for (const std::string& line : lines) {
    verdict = VerdictWordLine(line);
    if (!verdict.empty()) return verdict;
  }
  return {};
}

bool VerdictRejects(std::string_view verdictText) {
  const std::string upper = UpperText(verdictText);
  for (std::string_view word : kRejectionWords) {
    if (upper.find(word) != std::string::npos) return true;
  }
  for (std::string_view negated : kNegatedApprovals) {
    if (upper.find(negated) != std::string::npos) return true;
  }
  return false;
}

std::string WithoutVerdictMarks(std::string_view text) {
  std::string_view view = text;
  while (!view.empty() && (IsMarkByte(view.front()) || view.front() == ' ' || view.front() == '\t')) {
    view.remove_prefix(1);
  }
  while (!view.empty() && (IsMarkByte(view.back()) || view.back() == ' ' || view.back() == '\t')) {
    view.remove_suffix(1);
  }
  return std::string(view);
}

std::string VerdictReasonOf(std::string_view answer) {
  std::vector<std::string> kept;
  bool stated = false;       // the verdict was found
  bool wordBelow = false;    // a VERDICT marker or a label alone: the verdict stands on the next line of text
  for (const std::string& line : SplitLines(answer)) {
    if (TrimView(line).empty()) {
      kept.emplace_back();
      continue;
    }
    const std::string plain = PlainUpperLine(line);
    const std::string marker = NormalizeMarkerLine(line);
    std::string_view afterLabel;
    const std::vector<std::string> cells = TableCells(line);
    if (cells.size() >= 2 && cells[0].find_first_not_of("-: ") == std::string::npos) continue;  // a table's rule
    const bool row = cells.size() >= 2 && AfterLabel(PlainUpperLine(cells[0]), afterLabel);
    const bool label = !stated && (marker == "VERDICT" || row || (cells.empty() && AfterLabel(plain, afterLabel)));
    if (label || wordBelow || (!stated && !VerdictWordLine(line).empty())) {
      // The verdict's own line: after its label's colon (a marker or a label alone leaves nothing), a verdict word
      // and what follows it as the start of the reason, or a sentence kept whole.
      std::string_view body = line;
      if (row) {
        body = cells[1];
      } else if (label) {
        const size_t colon = line.find(':');
        body = colon == std::string::npos ? std::string_view() : std::string_view(line).substr(colon + 1);
      }
      const auto skipToWord = [](std::string_view text) {
        while (!text.empty() && !IsWordChar(text.front()) && text.front() != '"' && text.front() != '(') {
          text.remove_prefix(1);
        }
        return text;
      };
      body = skipToWord(body);
      const bool alone = label && body.empty();
      wordBelow = alone;
      stated = true;
      if (alone) continue;
      const std::string upper = UpperText(body);
      for (std::string_view word : kLeadingVerdictWords) {
        if (StartsWithWord(upper, word)) {
          body = skipToWord(body.substr(word.size()));
          break;
        }
      }
      if (!TrimView(body).empty()) kept.emplace_back(body);
      continue;
    }
    if (!marker.empty()) {
      // Another section's marker goes; a value after its colon ("Summary: ...") stays.
      const size_t colon = line.find(':');
      const std::string value =
          colon == std::string::npos || TrimView(line).front() == '=' ? std::string() : Trim(line.substr(colon + 1));
      if (!value.empty()) kept.push_back(value);
      continue;
    }
    // A two-column row reads as "name: value".
    kept.push_back(cells.size() == 2 ? cells[0] + ": " + cells[1] : line);
  }
  while (!kept.empty() && TrimView(kept.back()).empty()) kept.pop_back();
  size_t first = 0;
  while (first < kept.size() && TrimView(kept[first]).empty()) ++first;
  const std::string reason = JoinCrLf(std::vector<std::string>(kept.begin() + static_cast<std::ptrdiff_t>(first), kept.end()));
  // "PASS" is the word for no improvement, not a reason.
  return UpperText(Trim(reason)) == "PASS" ? std::string() : reason;
}

bool NamesAVerdict(std::string_view verdictText) {
  const std::string upper = UpperText(verdictText);
  for (std::string_view word : kVerdictWords) {
    if (upper.find(word) != std::string::npos) return true;
  }
  return false;
}

std::string VerdictAgainInstruction(std::string_view allowed, std::string_view previousAnswer) {
  constexpr size_t kShown = 4000;
  std::string shown = Trim(std::string(previousAnswer));
  if (shown.size() > kShown) shown = shown.substr(0, kShown) + "\r\n[...truncated...]";
  return "Your previous answer had no verdict that could be read. This was your previous answer:\r\n"
         "----- previous answer -----\r\n" + shown + "\r\n----- end of previous answer -----\r\n"
         "Give the verdict of that answer again with the marked sections asked for above; the VERDICT section holds "
         "one word: " + std::string(allowed) + ". Keep the reasons of a rejection in the IMPROVEMENTS section.";
}

std::string UnreadableVerdictMessage(std::string_view who, std::string_view answer, std::string_view answerFile) {
  const std::string given = FirstAnswerLine(VerdictTextOf(NormalizeProviderAnswer(answer)));
  const std::string quoted = given.empty() ? ". First line of the answer: \"" + FirstAnswerLine(answer) + "\""
                                           : ": \"" + given + "\"";
  return "The verdict of " + std::string(who) + " could not be read" + quoted + ". Raw answer: " +
         std::string(answerFile) + ".";
}

}  // namespace velmaris
