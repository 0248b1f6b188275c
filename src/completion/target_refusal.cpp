#include "completion/target_refusal.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include "completion/completion_workspace.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "lib/containers/numeric_text.h"
#include "stubs/failure_reports.h"

namespace velmaris {
namespace {

constexpr std::string_view kSection = "TargetRefusal";

/// One line of the record: line breaks in a reason become blanks.
std::string OneLine(std::string_view text) {
  std::string line(text);
  for (char& c : line) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return Trim(line);
}

bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }

/// The end of the path that starts at `at`: the first blank, quote, closing bracket, comma or semicolon.
size_t PathEnd(std::string_view text, size_t at) {
  while (at < text.size() && std::string_view(" \t\"'`)]>,;").find(text[at]) == std::string_view::npos) ++at;
  return at;
}

/// True when a temporary path starts at `at`: "/tmp/", "/var/tmp/", or a Windows path with a Temp folder.
bool TemporaryPathAt(std::string_view text, size_t at) {
  if (at > 0 && (IsWordChar(text[at - 1]) || text[at - 1] == '/' || text[at - 1] == '\\')) return false;
  if (text.substr(at, 5) == "/tmp/" || text.substr(at, 9) == "/var/tmp/") return true;
  const bool drive = at + 2 < text.size() && std::isalpha(static_cast<unsigned char>(text[at])) &&
                     text[at + 1] == ':' && (text[at + 2] == '\\' || text[at + 2] == '/');
  if (!drive) return false;
  const std::string path = UpperText(text.substr(at, PathEnd(text, at) - at));
  return path.find("\\TEMP\\") != std::string::npos || path.find("/TEMP/") != std::string::npos;
}

/// True when `text` at `at` matches `pattern`, where 'd' stands for a digit and every other character for itself.
bool MatchesDigits(std::string_view text, size_t at, std::string_view pattern) {
  if (at + pattern.size() > text.size()) return false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = text[at + i];
    if (pattern[i] == 'd' ? !IsDigitChar(c) : c != pattern[i]) return false;
  }
  return at + pattern.size() == text.size() || !IsDigitChar(text[at + pattern.size()]);
}

/// The length of a date or time of day at `at` ("2026-12-16", "05:14:26", "5:14:26.123"); 0 when none starts there.
size_t DateOrTimeLength(std::string_view text, size_t at) {
  for (std::string_view pattern : {"dddd-dd-dd", "dd:dd:dd", "d:dd:dd"}) {
    if (!MatchesDigits(text, at, pattern)) continue;
    size_t end = at + pattern.size();
    if (end + 1 < text.size() && text[end] == '.' && IsDigitChar(text[end + 1])) {
      ++end;
      while (end < text.size() && IsDigitChar(text[end])) ++end;
    }
    return end - at;
  }
  return 0;
}

/// True when `word` stands for a number that changes from run to run: an address ("0x7ffe1234"), eight or more
/// hexadecimal digits with a letter or a leading zero ("0000000140001234"; a decimal exit code such as 3221225477
/// stays), or a number after "thread", "process", "pid" or "tid".
bool ChangingNumber(std::string_view word, std::string_view previousWord) {
  bool hex = !word.empty();
  bool letter = false;
  for (char c : word) {
    hex = hex && IsHexDigit(c);
    letter = letter || !IsDigitChar(c);
  }
  if (hex && word.size() >= 8 && (letter || word[0] == '0')) return true;
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) return true;
  const bool idWord = previousWord == "THREAD" || previousWord == "PROCESS" || previousWord == "PID" ||
                      previousWord == "TID";
  return idWord && hex && IsDigitChar(word[0]);
}

/// The end of the line a program printed in place of a line of an expected run, when that quote starts at `at`
/// (after "of standard output is \"" or "of standard error is \""); npos when none starts there.
size_t PrintedLineEnd(std::string_view text, size_t at) {
  static constexpr std::string_view kEnd = "\" where the expected runs";
  static constexpr std::string_view kLeads[] = {"of standard output is \"", "of standard error is \""};
  for (std::string_view lead : kLeads) {
    if (at >= lead.size() && text.substr(at - lead.size(), lead.size()) == lead) return text.find(kEnd, at);
  }
  return std::string_view::npos;
}

/// True when a drawn name holds a letter or digit: a name of dashes or slashes alone ("-", "--") stands in no text.
bool StandsInText(std::string_view name) {
  return std::any_of(name.begin(), name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

/// True when the text at [at, at + size) of `text` is not run into a letter, digit, dash or underscore.
bool WholeNameAt(std::string_view text, size_t at, size_t size) {
  const auto joins = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_';
  };
  return (at == 0 || !joins(text[at - 1])) && (at + size >= text.size() || !joins(text[at + size]));
}

/// `reason` with each whole occurrence of a name of `drawn` (any letter case), longest names first, as "<drawn>".
std::string WithStandIns(std::string_view reason, std::vector<std::string> drawn) {
  std::erase_if(drawn, [](const std::string& name) { return !StandsInText(name); });
  std::sort(drawn.begin(), drawn.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  static constexpr std::string_view kStandIn = "<drawn>";
  std::string text(reason);
  for (const std::string& name : drawn) {
    const std::string lowerName = LowerText(name);
    std::string lower = LowerText(text);
    for (size_t at = lower.find(lowerName); at != std::string::npos; at = lower.find(lowerName, at)) {
      if (!WholeNameAt(text, at, name.size())) {
        ++at;
        continue;
      }
      text.replace(at, name.size(), kStandIn);
      lower.replace(at, name.size(), kStandIn);
      at += kStandIn.size();
    }
  }
  return text;
}

}  // namespace

std::string RefusalReasonKey(std::string_view reasonText, const std::vector<std::string>& drawn) {
  static constexpr std::string_view kDrawn = "wrong argument \"";
  const std::string standIns = drawn.empty() ? std::string() : WithStandIns(reasonText, drawn);
  const std::string_view reason = drawn.empty() ? reasonText : std::string_view(standIns);
  std::string key;
  std::string previousWord;  // upper-cased: the last word before the current position
  for (size_t at = 0; at < reason.size();) {
    const size_t close = reason.substr(at, kDrawn.size()) == kDrawn ? reason.find('"', at + kDrawn.size())
                                                                    : std::string_view::npos;
    if (close != std::string_view::npos) {
      key.append(kDrawn).append("?\"");
      at = close + 1;
    } else if (const size_t printedEnd = PrintedLineEnd(reason, at); printedEnd != std::string_view::npos) {
      // The line printed in place of an expected run's line: a number in it (a count of runs kept in a file, a
      // value that drifts) does not make another fault of the same line.
      for (; at < printedEnd; ++at) {
        if (!IsDigitChar(reason[at])) {
          key.push_back(reason[at]);
        } else if (key.empty() || key.back() != '?' || !IsDigitChar(reason[at - 1])) {
          key.push_back('?');
        }
      }
    } else if (TemporaryPathAt(reason, at)) {
      key += "?";
      at = PathEnd(reason, at);
    } else if (const size_t length = DateOrTimeLength(reason, at);
               length > 0 && (at == 0 || !IsWordChar(reason[at - 1]))) {
      key += "?";
      at += length;
    } else if (!IsWordChar(reason[at]) || (at > 0 && IsWordChar(reason[at - 1]))) {
      key.push_back(reason[at++]);
    } else {
      size_t end = at;
      while (end < reason.size() && IsWordChar(reason[end])) ++end;
      const std::string_view word = reason.substr(at, end - at);
      key += ChangingNumber(word, previousWord) ? std::string_view("?") : word;
      previousWord = UpperText(word);
      at = end;
    }
  }
  return key;
}

bool SameRefusalReason(std::string_view first, std::string_view second) {
  return RefusalReasonKey(first) == RefusalReasonKey(second);
}

bool SameRefusalReason(const TargetRefusal& first, const TargetRefusal& second) {
  return RefusalReasonKey(first.reason, first.drawn) == RefusalReasonKey(second.reason, second.drawn);
}

std::string TargetRefusalPath() {
  const std::string folder = CompletionFolder();
  return folder.empty() ? std::string() : JoinPath(folder, "35_12_Target_Refusal.cfg");
}

bool RecordTargetRefusal(std::string_view target, std::string_view reason, std::string_view outputFile,
                         bool timedOut, const std::vector<std::string>& drawn) {
  const std::string path = TargetRefusalPath();
  if (path.empty()) return false;
  std::string names;
  for (const std::string& name : drawn) names += (names.empty() ? "" : "; ") + OneLine(name);
  const std::pair<std::string_view, std::string> lines[] = {
      {"Sequence", std::to_string(ReadTargetRefusal().sequence + 1)},
      {"Target", OneLine(target)},
      {"Reason", OneLine(EscapeControlBytes(reason))},  // it may quote the program: shown, not obeyed
      {"Output", OneLine(outputFile)},
      {"TimedOut", timedOut ? "Yes" : "No"},
      {"Drawn", names},
  };
  std::string text = "[";
  text.append(kSection).append("]\r\n");
  for (const auto& [key, value] : lines) text.append(key).append("=").append(value).append("\r\n");
  return MakeFolderTree(ParentFolder(path)) && WriteTextFileAtomic(path, text);
}

TargetRefusal ReadTargetRefusal() {
  TargetRefusal refusal;
  const std::string path = TargetRefusalPath();
  if (path.empty() || !FileExists(path)) return refusal;
  refusal.sequence = static_cast<int>(NumberValue(IniRead(path, kSection, "Sequence", "0")));
  refusal.target = IniRead(path, kSection, "Target", "");
  refusal.reason = IniRead(path, kSection, "Reason", "");
  refusal.outputFile = IniRead(path, kSection, "Output", "");
  refusal.timedOut = UpperTrim(IniRead(path, kSection, "TimedOut", "No")) == "YES";
  const std::string names = IniRead(path, kSection, "Drawn", "");
  for (size_t start = 0; start < names.size();) {
    const size_t end = std::min(names.find("; ", start), names.size());
    if (end > start) refusal.drawn.push_back(names.substr(start, end - start));
    start = end + 2;
  }
  return refusal;
}

std::string FailingLineText(std::string_view output) {
  const std::string failed = FailureReportLine(output);
  if (!failed.empty()) return " First failing line: \"" + failed + "\".";
  const std::vector<std::string> lines = SplitLines(output);
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    if (!Trim(*line).empty()) return " Last line: \"" + Trim(*line) + "\".";
  }
  return " It printed nothing.";
}

std::string TargetRefusalText(const TargetRefusal& refusal) {
  std::string text = refusal.target + " was refused: " + refusal.reason;
  if (refusal.timedOut) text += " The program did not end within its time limit.";
  if (!refusal.outputFile.empty()) text += " Output: " + EvidenceFileText(refusal.outputFile);
  return text;
}

}  // namespace velmaris
