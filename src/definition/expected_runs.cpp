#include "definition/expected_runs.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "definition/runs_contract.h"
#include "definition/structure_stage.h"
#include "foundation/project_paths.h"
#include "foundation/project_services.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/exe_runner.h"

namespace velmaris {
namespace {

constexpr std::string_view kCrLf = "\r\n";


std::string_view WithoutTrailingBlanks(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

bool Contains(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// ---- value patterns ----

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

/// The number of digits from `at` on, at most `most`.
size_t DigitsAt(std::string_view text, size_t at, size_t most = 64) {
  size_t n = 0;
  while (at + n < text.size() && n < most && IsDigit(text[at + n])) ++n;
  return n;
}

int NumberOf(std::string_view digits) {
  int value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

/// The end of `word` (lower case) at `at`, read without the letter case of ASCII letters and not run into a further
/// letter; npos when another text stands there.
size_t WordEnd(std::string_view text, size_t at, std::string_view word) {
  if (at > text.size() || text.size() - at < word.size()) return std::string_view::npos;
  for (size_t i = 0; i < word.size(); ++i) {
    if (LowerAscii(text[at + i]) != word[i]) return std::string_view::npos;
  }
  const size_t end = at + word.size();
  if (end < text.size() && IsAsciiLetter(text[end]) && IsAsciiLetter(word.back())) return std::string_view::npos;
  return end;
}

// Month and weekday names in English, German, French and Spanish, lower case.
constexpr std::string_view kMonthNames[] = {
    "january", "february", "march", "april", "may", "june", "july", "august", "september", "october", "november",
    "december", "januar", "februar", "m\xC3\xA4rz", "mai", "juni", "juli", "oktober", "dezember", "janvier",
    "f\xC3\xA9vrier", "mars", "avril", "juin", "juillet", "ao\xC3\xBBt", "septembre", "octobre", "novembre",
    "d\xC3\xA9" "cembre", "enero", "febrero", "marzo", "abril", "mayo", "junio", "julio", "agosto", "septiembre",
    "octubre", "noviembre", "diciembre", "sept"};
constexpr std::string_view kWeekdayNames[] = {
    "monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday", "montag", "dienstag", "mittwoch",
    "donnerstag", "freitag", "samstag", "sonntag", "lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi",
    "dimanche", "lunes", "martes", "mi\xC3\xA9rcoles", "jueves", "viernes", "s\xC3\xA1" "bado", "domingo"};

/// The ends of a name of `names` at `at`: whole, or cut to its first three letters with or without a full stop.
template <size_t N>
void NameEnds(std::string_view text, size_t at, const std::string_view (&names)[N], std::vector<size_t>& ends) {
  for (const std::string_view name : names) {
    if (const size_t end = WordEnd(text, at, name); end != std::string_view::npos) ends.push_back(end);
    const std::string_view cut = name.substr(0, 3);
    if (!std::all_of(cut.begin(), cut.end(), IsAsciiLetter)) continue;
    if (const size_t end = WordEnd(text, at, cut); end != std::string_view::npos) {
      ends.push_back(end);
      if (end < text.size() && text[end] == '.') ends.push_back(end + 1);
    }
  }
}

/// The position after what joins two parts of a worded date: an optional comma or full stop, then blanks, then
/// optionally "de " (Spanish); npos when no blank stands there.
size_t JoinedAt(std::string_view text, size_t at) {
  if (at < text.size() && (text[at] == ',' || text[at] == '.')) ++at;
  const size_t blanks = at;
  while (at < text.size() && text[at] == ' ') ++at;
  if (at == blanks) return std::string_view::npos;
  const size_t de = WordEnd(text, at, "de");
  if (de != std::string_view::npos && de < text.size() && text[de] == ' ') return de + 1;
  return at;
}

/// The ends of a day of the month at `at` (1 to 31), with an ordinal ending ("17th", "17.") or not.
void DayEnds(std::string_view text, size_t at, std::vector<size_t>& ends) {
  const size_t digits = DigitsAt(text, at, 3);
  if (digits == 0 || digits > 2) return;
  const int day = NumberOf(text.substr(at, digits));
  if (day < 1 || day > 31) return;
  const size_t end = at + digits;
  ends.push_back(end);
  if (end < text.size() && text[end] == '.') ends.push_back(end + 1);
  for (const std::string_view ordinal : {"st", "nd", "rd", "th"}) {
    if (const size_t after = WordEnd(text, end, ordinal); after != std::string_view::npos) ends.push_back(after);
  }
}

/// The end of a four-digit year joined on at `at`; npos when none stands there.
size_t YearEnd(std::string_view text, size_t at) {
  const size_t start = JoinedAt(text, at);
  if (start == std::string_view::npos || DigitsAt(text, start, 5) != 4) return std::string_view::npos;
  return start + 4;
}

/// The ends of the numbered dates starting at `at`: year, month and day in the usual orders (2026-12-17,
/// 17.12.2026, 12/17/2026, 17/12/26), one separator of - / . between them.
void NumberedDateEnds(std::string_view text, size_t at, std::vector<size_t>& ends) {
  std::array<std::string_view, 3> parts;
  size_t end = at;
  char separator = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) {
      if (end >= text.size() || std::string_view("-/.").find(text[end]) == std::string_view::npos) return;
      if (separator != 0 && text[end] != separator) return;
      separator = text[end++];
    }
    const size_t digits = DigitsAt(text, end, 4);
    if (digits == 0 || (end + digits < text.size() && IsDigit(text[end + digits]))) return;
    parts[i] = text.substr(end, digits);
    end += digits;
  }
  const auto day = [](std::string_view d) { return d.size() <= 2 && NumberOf(d) >= 1 && NumberOf(d) <= 31; };
  const auto month = [](std::string_view m) { return m.size() <= 2 && NumberOf(m) >= 1 && NumberOf(m) <= 12; };
  const bool yearFirst = parts[0].size() == 4 && month(parts[1]) && day(parts[2]);
  const bool yearLast = (parts[2].size() == 4 || parts[2].size() == 2) &&
                        ((day(parts[0]) && month(parts[1])) || (month(parts[0]) && day(parts[1])));
  if (yearFirst || yearLast) ends.push_back(end);
}

/// The ends of the dates in words starting at `at`, a weekday before them or not: "17 December 2026", "17. Dezember",
/// "December 17, 2026", "Thursday, 17 December 2026", "Thu, Dec 17th".
void WordedDateEnds(std::string_view text, size_t at, std::vector<size_t>& ends) {
  std::vector<size_t> starts{at};
  std::vector<size_t> weekdays;
  NameEnds(text, at, kWeekdayNames, weekdays);
  for (const size_t weekday : weekdays) {
    if (const size_t next = JoinedAt(text, weekday); next != std::string_view::npos) starts.push_back(next);
  }
  const auto withYear = [&](size_t end) {
    ends.push_back(end);
    if (const size_t year = YearEnd(text, end); year != std::string_view::npos) ends.push_back(year);
  };
  for (const size_t start : starts) {
    std::vector<size_t> days;
    DayEnds(text, start, days);
    for (const size_t day : days) {
      const size_t next = JoinedAt(text, day);
      if (next == std::string_view::npos) continue;
      std::vector<size_t> months;
      NameEnds(text, next, kMonthNames, months);
      for (const size_t month : months) withYear(month);
    }
    std::vector<size_t> months;
    NameEnds(text, start, kMonthNames, months);
    for (const size_t month : months) {
      const size_t next = JoinedAt(text, month);
      if (next == std::string_view::npos) continue;
      std::vector<size_t> monthDays;
      DayEnds(text, next, monthDays);
      for (const size_t day : monthDays) withYear(day);
    }
  }
}

void DateEnds(std::string_view text, size_t at, std::vector<size_t>& ends) {
  NumberedDateEnds(text, at, ends);
  WordedDateEnds(text, at, ends);
}

/// The ends of the times starting at `at`: H:MM or HH:MM, with or without :SS and a fraction of a second after it;
/// a 12-hour time (1 to 12) with AM or PM after it, or a blank and AM or PM.
void TimeEnds(std::string_view text, size_t at, std::vector<size_t>& ends) {
  const size_t hours = DigitsAt(text, at, 2);
  if (hours == 0) return;
  const auto twoDigitsAfterColon = [&text](size_t colon, int most) {
    return colon < text.size() && text[colon] == ':' && DigitsAt(text, colon + 1, 2) == 2 &&
           NumberOf(text.substr(colon + 1, 2)) <= most;
  };
  for (size_t h = hours; h >= 1; --h) {
    const int hour = NumberOf(text.substr(at, h));
    if (hour > 23) continue;
    const size_t colon = at + h;
    if (!twoDigitsAfterColon(colon, 59)) continue;
    std::vector<size_t> clock{colon + 3};
    if (twoDigitsAfterColon(colon + 3, 59)) {
      const size_t seconds = colon + 6;
      clock.push_back(seconds);
      if (seconds < text.size() && (text[seconds] == '.' || text[seconds] == ',')) {
        const size_t fraction = DigitsAt(text, seconds + 1, 9);
        if (fraction > 0) clock.push_back(seconds + 1 + fraction);
      }
    }
    for (const size_t end : clock) {
      ends.push_back(end);
      if (hour < 1 || hour > 12) continue;
      const size_t spaced = end < text.size() && text[end] == ' ' ? end + 1 : end;
      for (const size_t from : {end, spaced}) {
        for (const std::string_view half : {"am", "pm", "a.m.", "p.m."}) {
          if (const size_t after = WordEnd(text, from, half); after != std::string_view::npos) ends.push_back(after);
        }
      }
    }
  }
}

/// The ends of a time zone after a time at `at`: Z, +01:00, -0500, " UTC", " GMT", " +0100".
void ZoneEnds(std::string_view text, size_t at, std::vector<size_t>& ends) {
  if (at < text.size() && text[at] == 'Z') ends.push_back(at + 1);
  const bool blank = at < text.size() && text[at] == ' ';
  if (blank) {
    for (const std::string_view zone : {"utc", "gmt"}) {
      if (const size_t end = WordEnd(text, at + 1, zone); end != std::string_view::npos) ends.push_back(end);
    }
  }
  for (const size_t from : {at, blank ? at + 1 : at}) {
    if (from >= text.size() || (text[from] != '+' && text[from] != '-') || DigitsAt(text, from + 1, 3) != 2) continue;
    if (from + 3 < text.size() && text[from + 3] == ':' && DigitsAt(text, from + 4, 3) == 2) {
      ends.push_back(from + 6);
    } else if (DigitsAt(text, from + 3, 3) == 2) {
      ends.push_back(from + 5);
    }
  }
}

/// The ends of a date and a time starting at `at`: a date, then "T", a blank, ", " or " at " and a time, with a
/// zone or not; or C's ctime form, "Thu Dec 17 18:55:34 2026".
void DateTimeEnds(std::string_view text, size_t at, std::vector<size_t>& ends) {
  std::vector<size_t> dates;
  DateEnds(text, at, dates);
  for (const size_t date : dates) {
    for (const std::string_view join : {"T", " ", ", ", " at ", ", at ", " um ", " \xC3\xA0 ", " a las "}) {
      if (text.substr(date, join.size()) != join) continue;
      std::vector<size_t> times;
      TimeEnds(text, date + join.size(), times);
      for (const size_t time : times) {
        ends.push_back(time);
        ZoneEnds(text, time, ends);
      }
    }
  }
  std::vector<size_t> weekdays;
  NameEnds(text, at, kWeekdayNames, weekdays);
  for (const size_t weekday : weekdays) {
    if (weekday >= text.size() || text[weekday] != ' ') continue;
    std::vector<size_t> months;
    NameEnds(text, weekday + 1, kMonthNames, months);
    for (size_t month : months) {
      while (month < text.size() && text[month] == ' ') ++month;
      std::vector<size_t> days;
      DayEnds(text, month, days);
      for (const size_t day : days) {
        if (day >= text.size() || text[day] != ' ') continue;
        std::vector<size_t> times;
        TimeEnds(text, day + 1, times);
        for (const size_t time : times) {
          if (const size_t year = YearEnd(text, time); year != std::string_view::npos) ends.push_back(year);
        }
      }
    }
  }
}

/// The ends of the numbers starting at `at`: an optional sign, digits, grouped in threes by "," "." or "'" or not,
/// and an optional decimal part after "." or "," (the one the grouping does not use).
void NumberEnds(std::string_view text, size_t at, std::vector<size_t>& ends) {
  size_t start = at;
  if (start < text.size() && (text[start] == '-' || text[start] == '+')) ++start;
  const size_t whole = DigitsAt(text, start);
  if (whole == 0) return;
  const auto decimals = [&](size_t point, char mark) {
    if (point >= text.size() || text[point] != mark) return;
    const size_t fraction = DigitsAt(text, point + 1);
    for (size_t n = 1; n <= fraction; ++n) ends.push_back(point + 1 + n);
  };
  for (size_t n = 1; n <= whole; ++n) ends.push_back(start + n);
  decimals(start + whole, '.');
  decimals(start + whole, ',');
  if (whole > 3) return;
  for (const char group : {',', '.', '\''}) {
    size_t end = start + whole;
    bool grouped = false;
    while (end < text.size() && text[end] == group && DigitsAt(text, end + 1, 4) == 3) {
      end += 4;
      grouped = true;
    }
    if (!grouped) continue;
    ends.push_back(end);
    decimals(end, group == '.' ? ',' : '.');
  }
}

/// The ends of the hexadecimal numbers starting at `at`, with 0x before them or not.
void HexEnds(std::string_view text, size_t at, std::vector<size_t>& ends) {
  const bool marked = text.substr(at, 2) == "0x" || text.substr(at, 2) == "0X";
  for (size_t end = marked ? at + 2 : at; end < text.size() && IsHexDigit(text[end]); ++end) ends.push_back(end + 1);
  if (marked) ends.push_back(at + 1);  // "0" before an "x" the line writes
}

/// The end of a UUID starting at `at`: 8-4-4-4-12 hexadecimal digits.
void UuidEnds(std::string_view text, size_t at, std::vector<size_t>& ends) {
  size_t end = at;
  for (const size_t group : {8, 4, 4, 4, 12}) {
    if (end != at) {
      if (end >= text.size() || text[end] != '-') return;
      ++end;
    }
    for (size_t i = 0; i < group; ++i, ++end) {
      if (end >= text.size() || !IsHexDigit(text[end])) return;
    }
  }
  ends.push_back(end);
}

void PatternEnds(std::string_view pattern, std::string_view text, size_t at, std::vector<size_t>& ends) {
  if (pattern == kNumberPattern) NumberEnds(text, at, ends);
  if (pattern == kTimePattern) TimeEnds(text, at, ends);
  if (pattern == kDatePattern) DateEnds(text, at, ends);
  if (pattern == kDateTimePattern) DateTimeEnds(text, at, ends);
  if (pattern == kHexPattern) HexEnds(text, at, ends);
  if (pattern == kUuidPattern) UuidEnds(text, at, ends);
}

/// `line` with each pattern written as models write it ("{{ DATE }}", "{{date}}", "{{Timestamp}}") in its own form.
std::string WithPatternsSpelledAsRead(std::string_view line) {
  std::string text;
  size_t at = 0;
  for (size_t open = line.find("{{"); open != std::string_view::npos; open = line.find("{{", at)) {
    const size_t close = line.find("}}", open + 2);
    if (close == std::string_view::npos || close - open > 24) break;
    std::string name = UpperText(TrimView(line.substr(open + 2, close - open - 2)));
    if (name == "TIMESTAMP" || name == "DATE TIME" || name == "DATE_TIME") name = "DATETIME";
    const std::string spelled = "{{" + name + "}}";
    const bool known = std::find(kValuePatterns.begin(), kValuePatterns.end(), spelled) != kValuePatterns.end();
    text.append(line.substr(at, open - at)).append(known ? spelled : std::string(line.substr(open, close + 2 - open)));
    at = close + 2;
  }
  return text.append(line.substr(at));
}

/// The first date with a four-digit year a line writes ("2026-12-17", "17 December 2026"); empty when none.
std::string DateWithYearIn(std::string_view line) {
  for (size_t at = 0; at < line.size(); ++at) {
    if (at > 0 && (IsWordChar(line[at - 1]) || line[at - 1] == '-' || line[at - 1] == '/' || line[at - 1] == '.'))
      continue;
    std::vector<size_t> ends;
    DateEnds(line, at, ends);
    if (ends.empty()) continue;
    const std::string_view date = line.substr(at, *std::max_element(ends.begin(), ends.end()) - at);
    for (size_t i = 0; i + 4 <= date.size(); ++i) {
      if (DigitsAt(date, i, 5) == 4) return std::string(date);
    }
  }
  return {};
}

// ---- lines that cannot be printed as written ----

bool IsStandInChar(char c) { return IsWordChar(c) || c == ' ' || c == '-'; }

/// The first stand-in of a line: "<n>", "{name}", "[value]" (lower-case words in brackets; "[PASS]" and "[1/3]" are
/// printed as they are) that the definition does not itself write; empty when there is none.
std::string PlaceholderIn(std::string_view line, std::string_view definition) {
  // A value pattern is no stand-in.
  std::string withoutPatterns;
  for (size_t at = 0; at < line.size();) {
    const auto pattern = std::find_if(kValuePatterns.begin(), kValuePatterns.end(),
                                      [&](std::string_view p) { return line.substr(at, p.size()) == p; });
    if (pattern == kValuePatterns.end()) {
      withoutPatterns.push_back(line[at++]);
    } else {
      withoutPatterns.push_back(' ');
      at += pattern->size();
    }
  }
  line = withoutPatterns;
  constexpr std::array<std::pair<char, char>, 3> kPairs = {{{'<', '>'}, {'{', '}'}, {'[', ']'}}};
  for (size_t at = 0; at < line.size(); ++at) {
    for (const auto& [open, close] : kPairs) {
      if (line[at] != open) continue;
      const size_t end = line.find(close, at + 1);
      if (end == std::string_view::npos || end == at + 1 || end - at > 40) continue;
      const std::string_view inside = line.substr(at + 1, end - at - 1);
      if (!std::all_of(inside.begin(), inside.end(), IsStandInChar) || !IsWordChar(inside.front())) continue;
      if (open == '[' && std::any_of(inside.begin(), inside.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
        continue;
      }
      if (open == '[' && std::all_of(inside.begin(), inside.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        continue;
      }
      const std::string token(line.substr(at, end - at + 1));
      if (definition.find(token) == std::string_view::npos) return token;
    }
  }
  return {};
}

/// A format a definition writes for a value ("YYYY-MM-DD", "HH:MM:SS", "DD.MM.YYYY") in a line, with the pattern
/// that stands for its values; empty when the line holds none: two or more runs of one letter of Y M D H S (any
/// case) joined by - / . or :.
std::pair<std::string, std::string_view> FormatIn(std::string_view line) {
  const auto formatLetter = [](char c) { return std::string_view("YMDHSymdhs").find(c) != std::string_view::npos; };
  for (size_t at = 0; at < line.size(); ++at) {
    if (!formatLetter(line[at]) || (at > 0 && (IsWordChar(line[at - 1]) || line[at - 1] == '-'))) continue;
    size_t end = at;
    size_t groups = 0;
    bool date = false, time = false, month = false;
    for (;;) {
      const char letter = line[end];
      size_t run = 0;
      while (end + run < line.size() && line[end + run] == letter) ++run;
      if (run > 4) break;
      const char upper = LowerAscii(letter) == letter ? static_cast<char>(letter - 'a' + 'A') : letter;
      date = date || upper == 'Y' || upper == 'D';
      month = month || letter == 'M';
      time = time || upper == 'H' || upper == 'S' || letter == 'm';
      end += run;
      ++groups;
      if (end + 1 >= line.size() || std::string_view("-/.:").find(line[end]) == std::string_view::npos ||
          !formatLetter(line[end + 1])) {
        break;
      }
      ++end;
    }
    if (groups < 2 || (end < line.size() && IsWordChar(line[end]))) continue;
    date = date || (month && !time);  // "MM" beside hours is minutes
    const std::string_view pattern = date && time ? kDateTimePattern : (time ? kTimePattern : kDatePattern);
    return {std::string(line.substr(at, end - at)), pattern};
  }
  return {};
}

/// What makes a line unprintable as written, as the end of a sentence; empty when it can be printed.
std::string UnprintableIn(std::string_view line, std::string_view definition) {
  for (char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\t') {
      return "holds a tab; write the spaces the program prints in its place, or in a CONTAINS block the text on one "
             "side of the tab";
    }
    if (byte < 0x20 || byte == 0x7F) return "holds a control byte";
  }
  const bool quotedByDefinition = !TrimView(line).empty() && definition.find(TrimView(line)) != std::string_view::npos;
  if (!quotedByDefinition &&
      (line.find("...") != std::string_view::npos || line.find("\xE2\x80\xA6") != std::string_view::npos)) {
    return "holds an ellipsis; write every line as the program prints it";
  }
  if (const std::string placeholder = PlaceholderIn(line, definition); !placeholder.empty()) {
    return "holds the placeholder \"" + placeholder + "\"; write the exact text the program prints, or " +
           ValuePatternNames() + " where that value varies";
  }
  return {};
}

/// Matches a line with value patterns against a printed line: the literal pieces as they are, each pattern one
/// value of its kind, trying each length a value can have (each position and piece once).
class PatternMatcher {
 public:
  PatternMatcher(std::string_view expected, std::string_view actual) : actual_(actual) {
    size_t at = 0;
    while (at <= expected.size()) {
      size_t next = std::string_view::npos;
      std::string_view found;
      for (const std::string_view pattern : kValuePatterns) {
        const size_t where = expected.find(pattern, at);
        if (where < next) {
          next = where;
          found = pattern;
        }
      }
      if (next == std::string_view::npos) {
        pieces_.push_back({expected.substr(at), {}});
        break;
      }
      pieces_.push_back({expected.substr(at, next - at), found});
      at = next + found.size();
    }
    tried_.assign(pieces_.size() * (actual_.size() + 1), false);
  }

  bool Matches() { return MatchFrom(0, 0); }

 private:
  struct Piece {
    std::string_view literal;  // then, unless empty, one value of `pattern`
    std::string_view pattern;
  };

  bool MatchFrom(size_t piece, size_t at) {
    if (piece == pieces_.size()) return at == actual_.size();
    const size_t key = piece * (actual_.size() + 1) + at;
    if (tried_[key]) return false;
    tried_[key] = true;
    const Piece& p = pieces_[piece];
    if (actual_.substr(at, p.literal.size()) != p.literal) return false;
    const size_t start = at + p.literal.size();
    if (p.pattern.empty()) return start == actual_.size() && piece + 1 == pieces_.size();
    std::vector<size_t> ends;
    PatternEnds(p.pattern, actual_, start, ends);
    return std::any_of(ends.begin(), ends.end(), [&](size_t end) { return MatchFrom(piece + 1, end); });
  }

  std::string_view actual_;
  std::vector<Piece> pieces_;
  std::vector<bool> tried_;  // (piece, position) pairs already found not to match
};

// ---- reading the lines as models write them ----

constexpr std::string_view kHeldBackHeader = "HELD-BACK RUNS:";

/// One line in the form the parser reads, with where it was written.
struct TextLine {
  std::string text;
  int number = 0;  // in its text
  int source = 0;  // 0: the runs, 1: the held-back runs' file
};

struct Fault {
  int source = 0;
  int line = 0;
  std::string what;
};

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

/// A key line without the Markdown around it: bullets, heading marks, emphasis or backticks around its start.
std::string WithoutDecoration(std::string_view line) {
  line = TrimBlanks(line);
  for (bool again = true; again;) {
    again = false;
    for (const std::string_view bullet : {"- ", "* ", "+ ", "\xE2\x80\xA2 "}) {
      if (line.starts_with(bullet)) {
        line = TrimBlanks(line.substr(bullet.size()));
        again = true;
      }
    }
    if (line.starts_with("#")) {
      line = TrimBlanks(line.substr(
          line.find_first_not_of('#') == std::string_view::npos ? line.size() : line.find_first_not_of('#')));
      again = true;
    }
  }
  std::string bare(line);
  for (const std::string_view mark : {"**", "__", "`", "*", "_"}) {
    if (!bare.starts_with(mark)) continue;
    const size_t close = bare.find(mark, mark.size());
    if (close == std::string::npos) continue;
    bare.erase(close, mark.size());
    bare.erase(0, mark.size());
    bare = std::string(TrimBlanks(bare));
  }
  return bare;
}

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

/// "RUN 1: title", "Run 1 - title", "RUN 1" as the canonical header; empty when the line is no run header.
std::string RunHeaderOf(std::string_view bare) {
  if (UpperText(bare.substr(0, 4)) != "RUN ") return {};
  std::string_view rest = TrimBlanks(bare.substr(4));
  size_t digits = 0;
  while (digits < rest.size() && IsDigit(rest[digits])) ++digits;
  if (digits == 0 || digits > 3) return {};
  const std::string number(rest.substr(0, digits));
  rest = TrimBlanks(rest.substr(digits));
  for (const std::string_view separator : {":", ".", "-", "\xE2\x80\x94", "\xE2\x80\x93"}) {
    if (rest.starts_with(separator)) {
      rest = TrimBlanks(rest.substr(separator.size()));
      return "RUN " + number + ": " + std::string(rest);
    }
  }
  return rest.empty() ? "RUN " + number + ":" : std::string();
}

/// "0", "0 (success)", "2 - usage" as the code alone; the value as written otherwise.
std::string ExitValueOf(std::string_view value) {
  size_t digits = 0;
  while (digits < value.size() && IsDigit(value[digits])) ++digits;
  const std::string_view note = TrimBlanks(value.substr(digits));
  const bool noted = note.empty() || (note.front() == '(' && note.back() == ')') || note.starts_with("- ") ||
                     note.starts_with("#") || note.starts_with("\xE2\x80\x94");
  return digits > 0 && noted ? std::string(value.substr(0, digits)) : std::string(value);
}

bool SaysNone(std::string_view value) {
  const std::string lower = LowerText(value);
  return lower == "none" || lower == "(none)" || lower == "no arguments" || lower == "(no arguments)" ||
         lower == "no input" || lower == "(no input)";
}

constexpr std::array<std::string_view, 6> kStreamKeys = {"STDOUT EXACTLY", "STDOUT IN ORDER", "STDOUT CONTAINS",
                                                         "STDERR EXACTLY", "STDERR IN ORDER", "STDERR CONTAINS"};

/// Turns what a model writes into the lines the parser reads: prose and code fences around the runs dropped, keys
/// in any letter case and decoration written as the keys, notes after values dropped. A form that can be read two
/// ways is a fault naming its line.
class LineReader {
 public:
  LineReader(int source, std::vector<TextLine>& lines, std::vector<Fault>& faults, std::vector<Fault>& prose)
      : source_(source), lines_(lines), faults_(faults), prose_(prose) {}

  void Read(std::string_view text) {
    std::vector<std::string> raw;
    std::string_view rest = WithoutByteOrderMark(text);
    while (!rest.empty()) {
      const size_t end = rest.find('\n');
      raw.emplace_back(WithoutTrailingBlanks(rest.substr(0, end)));
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
    const size_t firstOwn = lines_.size();
    for (size_t i = 0; i < raw.size(); ++i) ReadLine(raw, i);
    CheckIndentedBlocks(firstOwn);
  }

 private:
  void Add(std::string text, size_t index) {
    lines_.push_back({std::move(text), static_cast<int>(index) + 1, source_});
  }
  void Flag(size_t index, std::string what) {
    faults_.push_back({source_, static_cast<int>(index) + 1, std::move(what)});
  }

  void ReadLine(const std::vector<std::string>& raw, size_t i) {
    const std::string_view line = raw[i];
    const std::string_view trimmed = TrimBlanks(line);
    if (trimmed.starts_with("```") || trimmed.starts_with("~~~")) return;
    if (trimmed.empty()) return ReadBlank(raw, i);
    if (trimmed.starts_with("|")) {
      if (!inRun_) return Dropped(trimmed, i);
      // Blanks before the bar are the writer's; all after it is the line as written.
      return Add(std::string(line.substr(line.find('|'))), i);
    }
    const std::string bare = WithoutDecoration(trimmed);
    const std::string upper = UpperText(bare);
    if (std::string header = RunHeaderOf(bare); !header.empty()) {
      if (DecoratesNextHeader(raw, i, header)) return;
      inRun_ = true;
      return Add(std::move(header), i);
    }
    if (upper == "END" || upper == "END RUN" || upper == "END OF RUN" ||
        (upper.starts_with("END RUN ") && AllDigits(TrimBlanks(std::string_view(upper).substr(8))))) {
      inRun_ = false;
      return Add("END RUN", i);
    }
    if (IsHeldBackHeading(upper)) {
      inRun_ = false;
      return Add(std::string(kHeldBackHeader), i);
    }
    if (upper == "REFUSED ARGUMENT" || upper == "REFUSED ARGUMENT.") return Keyed("REFUSED ARGUMENT", i);
    const size_t colon = bare.find(':');
    if (colon != std::string::npos) {
      const std::string key = UpperText(Trim(ReplaceAll(bare.substr(0, colon), "  ", " ")));
      std::string_view value = TrimBlanks(std::string_view(bare).substr(colon + 1));
      if (value.size() >= 2 && value.front() == '`' && value.back() == '`') value = value.substr(1, value.size() - 2);
      if (ReadKey(key, value, i)) return;
    }
    // Prose around the runs is dropped; inside a run the parser names the line.
    if (inRun_) return Add(std::string(trimmed), i);
    Dropped(trimmed, i);
  }

  /// True when the run header `header` of line `i` is a heading above the run's own header ("## Run 1" above "RUN 1:
  /// the self-test passes"): the next line that is not blank is a header of the same run.
  static bool DecoratesNextHeader(const std::vector<std::string>& raw, size_t i, const std::string& header) {
    size_t next = i + 1;
    while (next < raw.size() && TrimBlanks(raw[next]).empty()) ++next;
    if (next >= raw.size()) return false;
    const std::string following = RunHeaderOf(WithoutDecoration(TrimBlanks(raw[next])));
    const auto number = [](const std::string& h) { return h.substr(0, h.find(':')); };
    return !following.empty() && number(following) == number(header);
  }

  /// "HELD-BACK RUNS:", and a heading in other words that names the held-back or hidden runs ("Held-back runs (never
  /// shown to the programmer)", "HIDDEN RUNS:", "Held back expected runs").
  static bool IsHeldBackHeading(const std::string& upper) {
    std::string words;
    for (const char c : upper) {
      const char w = c == '-' || c == '_' ? ' ' : c;
      if (w == ' ' && (words.empty() || words.back() == ' ')) continue;
      words.push_back(w);
    }
    for (const std::string_view lead : {"HELD BACK", "HIDDEN"}) {
      if (!words.starts_with(lead)) continue;
      std::string_view rest = TrimBlanks(std::string_view(words).substr(lead.size()));
      if (rest.starts_with("EXPECTED ")) rest.remove_prefix(9);
      if (rest.starts_with("RUN") || rest == ":" || rest.empty()) return true;
    }
    return false;
  }

  void Dropped(std::string_view line, size_t i) {
    if (prose_.empty()) prose_.push_back({source_, static_cast<int>(i) + 1, std::string(line)});
  }

  /// A line that belongs in a run; outside one it is a fault.
  void Keyed(std::string text, size_t i) {
    if (!inRun_ && text != "FILES: none") {
      Flag(i, "\"" + text + "\" stands outside a run; a run starts with \"RUN <number>: <title>\"");
      return;
    }
    Add(std::move(text), i);
  }

  bool ReadKey(const std::string& key, std::string_view value, size_t i) {
    if (key == "FILES") {
      Keyed(SaysNone(value) ? std::string("FILES: none") : "FILES: " + std::string(value), i);
    } else if (key == "ARGS") {
      Keyed(SaysNone(value) || value.empty() ? std::string("ARGS:") : "ARGS: " + std::string(value), i);
    } else if (key == "INPUT") {
      Keyed(SaysNone(value) ? std::string("INPUT: none")
                            : (value.empty() ? std::string("INPUT:") : "INPUT: " + std::string(value)),
            i);
    } else if (key == "EXIT" || key == "EXIT CODE") {
      Keyed("EXIT: " + ExitValueOf(value), i);
    } else if (key == "SHOWS" || key == "ENV") {
      Keyed(key + ": " + std::string(value), i);
    } else if (std::find(kStreamKeys.begin(), kStreamKeys.end(), key) != kStreamKeys.end()) {
      Keyed(key + ":", i);
      if (!value.empty()) {
        Flag(i, "\"" + key + ": " + std::string(value) +
                    "\" holds text after the header; write each printed line "
                    "below it as \"| " +
                    std::string(value) + "\"");
        Add("| " + std::string(value), i);
      }
    } else {
      return false;
    }
    return true;
  }

  /// A blank line: dropped between the lines of a run, a fault between two lines of one block.
  void ReadBlank(const std::vector<std::string>& raw, size_t i) {
    if (!inRun_ || lines_.empty() || !std::string_view(lines_.back().text).starts_with("|")) return;
    size_t next = i + 1;
    while (next < raw.size() && TrimBlanks(raw[next]).empty()) ++next;
    if (next < raw.size() && std::string_view(TrimBlanks(raw[next])).starts_with("|")) {
      Flag(i,
           "a blank line between two lines of a block; write \"|\" alone where the program prints an empty "
           "line, or a header such as \"STDOUT CONTAINS:\" above the lines of another block");
    }
  }

  /// A block whose every line starts with blanks after "| " may be indented by its writer or printed so: asked again.
  void CheckIndentedBlocks(size_t from) {
    for (size_t at = from; at < lines_.size();) {
      size_t end = at;
      while (end < lines_.size() && lines_[end].text.starts_with("|")) ++end;
      if (end == at) {
        ++at;
        continue;
      }
      const auto indented = [](const TextLine& l) { return l.text.size() > 2 && l.text[1] == ' ' && l.text[2] == ' '; };
      const auto begin = lines_.begin() + static_cast<long>(at);
      const auto stop = lines_.begin() + static_cast<long>(end);
      const bool every = std::all_of(begin, stop, [&](const TextLine& l) { return l.text.size() <= 1 || indented(l); });
      if (every && std::any_of(begin, stop, indented)) {
        for (auto l = begin; l != stop; ++l) {
          if (!indented(*l)) continue;
          const std::string text(TrimView(std::string_view(l->text).substr(1)));
          faults_.push_back({source_, l->number,
                             "the line \"" + l->text +
                                 "\" starts with blanks after \"| \", as every line of its "
                                 "block does; write \"| " +
                                 text + "\" where the program prints \"" + text + "\" at the start of its line"});
        }
      }
      at = end;
    }
  }

  int source_;
  std::vector<TextLine>& lines_;
  std::vector<Fault>& faults_;
  std::vector<Fault>& prose_;  // the first line dropped as prose
  bool inRun_ = false;
};

// ---- the parser ----

// Words of a line that prints a format as text, not a value in it ("Usage: log --since YYYY-MM-DD").
constexpr std::array<std::string_view, 5> kFormatWords = {"usage", "format", "expect", "use ", "e.g."};
// Words of a definition that prints the date of the day it runs on.
constexpr std::array<std::string_view, 8> kVaryingDateWords = {
    "today", "current date", "current day", "date and time", "timestamp", "heute", "aujourd", "hoy"};

/// The value of `text` when it is a number as a command line writes one ("12", "-3", "2.5"), else nothing.
std::optional<double> NumberValue(std::string_view text) {
  size_t digits = 0;
  size_t at = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  const size_t start = at;
  bool point = false;
  for (; at < text.size(); ++at) {
    if (text[at] >= '0' && text[at] <= '9') {
      ++digits;
    } else if (text[at] == '.' && !point) {
      point = true;
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0 || digits > 15) return std::nullopt;
  return std::stod(std::string(text.substr(start))) * (text[0] == '-' ? -1 : 1);
}

struct StreamHeader {
  std::string_view text;
  bool standardError;
  ExpectedLinesMode mode;
};

constexpr std::array<StreamHeader, 6> kStreamHeaders = {{
    {"STDOUT EXACTLY:", false, ExpectedLinesMode::Exactly},
    {"STDOUT IN ORDER:", false, ExpectedLinesMode::InOrder},
    {"STDOUT CONTAINS:", false, ExpectedLinesMode::Contains},
    {"STDERR EXACTLY:", true, ExpectedLinesMode::Exactly},
    {"STDERR IN ORDER:", true, ExpectedLinesMode::InOrder},
    {"STDERR CONTAINS:", true, ExpectedLinesMode::Contains},
}};

std::string_view ModeHeaderWords(ExpectedLinesMode mode) {
  switch (mode) {
    case ExpectedLinesMode::Exactly:
      return "EXACTLY:";
    case ExpectedLinesMode::InOrder:
      return "IN ORDER:";
    case ExpectedLinesMode::Contains:
      return "CONTAINS:";
  }
  return {};
}

/// Splits ARGS on spaces; a double-quoted piece is one argument, with \" and \\ inside the quotes.
std::optional<std::vector<std::string>> SplitArguments(std::string_view text, std::string& problem) {
  std::vector<std::string> arguments;
  size_t at = 0;
  while (at < text.size()) {
    if (text[at] == ' ') {
      ++at;
      continue;
    }
    std::string argument;
    bool quoted = false;
    while (at < text.size() && (quoted || text[at] != ' ')) {
      const char c = text[at++];
      if (c == '"') {
        quoted = !quoted;
      } else if (quoted && c == '\\' && at < text.size() && (text[at] == '"' || text[at] == '\\')) {
        argument.push_back(text[at++]);
      } else {
        argument.push_back(c);
      }
    }
    if (quoted) {
      problem = "has a double quote that is not closed";
      return std::nullopt;
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

bool IsRequirementId(std::string_view id) {
  if (id.size() != 10 || !id.starts_with("REQ-") || id == "REQ-000000") return false;
  return std::all_of(id.begin() + 4, id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

/// The name an option goes by without its value: "--width" for "--width=5" and "--width=N".
std::string_view CommandKey(std::string_view argument) {
  if (!argument.starts_with("-")) return argument;
  return argument.substr(0, argument.find('='));
}

/// The values a run gives its command: the value after "=" and the further arguments that are no named option
/// (a modifier such as "--quiet" is none).
std::vector<std::string> CommandValues(const ExpectedRun& run, const std::vector<std::string>& namedCommands) {
  std::vector<std::string> values;
  if (run.arguments.empty()) return values;
  const std::string& first = run.arguments.front();
  if (first.starts_with("-") && first.find('=') != std::string::npos) {
    values.push_back(first.substr(first.find('=') + 1));
  }
  for (size_t i = 1; i < run.arguments.size(); ++i) {
    if (!NamesCommand(namedCommands, run.arguments[i])) values.push_back(run.arguments[i]);
  }
  return values;
}

bool IsTestArgumentRun(const ExpectedRun& run) {
  return !run.refusedArgument && !run.arguments.empty() && run.arguments.front() == kSelfTestArgument;
}

bool ValidVariableName(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return IsWordChar(c); });
}

/// True when the checks set the variable themselves, so no run may.
bool ReservedVariable(std::string_view name) {
  return ExeRunnerOwnsVariable(name) || std::string_view(UpperText(name)).starts_with("VELMARIS_");
}

/// True when two lines of runs given the same arguments can both be a printed line (a pattern may stand for it).
bool CouldBeOneLine(std::string_view a, std::string_view b) {
  const bool patternA = HoldsValuePattern(a), patternB = HoldsValuePattern(b);
  if (patternA && patternB) return true;
  if (patternA) return ExpectedLineMatches(a, b);
  if (patternB) return ExpectedLineMatches(b, a);
  return a == b;
}

/// Why a stream given EXACTLY in one run cannot be what another run requires of it; empty when it can.
std::string StreamConflict(const std::vector<ExpectedLines>& exact, const std::vector<ExpectedLines>& other,
                           const std::string& stream, int exactRun, int otherRun) {
  const auto whole = std::find_if(exact.begin(), exact.end(),
                                  [](const ExpectedLines& b) { return b.mode == ExpectedLinesMode::Exactly; });
  if (whole == exact.end()) return {};
  const std::vector<std::string>& lines = whole->lines;
  for (const ExpectedLines& block : other) {
    if (block.mode == ExpectedLinesMode::Exactly) {
      const bool same = block.lines.size() == lines.size() &&
                        std::equal(lines.begin(), lines.end(), block.lines.begin(), CouldBeOneLine);
      if (!same) return "their " + stream + " given EXACTLY differs";
      continue;
    }
    for (const std::string& wanted : block.lines) {
      const bool held = std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        if (HoldsValuePattern(line) || HoldsValuePattern(wanted)) return true;
        return block.mode == ExpectedLinesMode::Contains ? line.find(wanted) != std::string::npos : line == wanted;
      });
      if (!held) {
        return "run " + std::to_string(otherRun) + " requires \"" + wanted + "\" on " + stream + ", which run " +
               std::to_string(exactRun) + " gives EXACTLY without it";
      }
    }
  }
  return {};
}

class Parser {
 public:
  Parser(std::vector<TextLine> lines, std::vector<Fault> faults, std::vector<Fault> prose,
         const ExpectedRunsContext& context)
      : context_(context), lines_(std::move(lines)), faults_(std::move(faults)), prose_(std::move(prose)) {}

  ExpectedRunsParse Run(std::vector<Fault>& faults) {
    while (at_ < lines_.size()) {
      const std::string& line = lines_[at_].text;
      if (line == "FILES: none") {
        if (result_.writesNoFiles || !result_.runs.empty() || heldBack_) {
          Fail("\"FILES: none\" may stand once, before the first run");
        }
        result_.writesNoFiles = true;
        ++at_;
      } else if (line == kHeldBackHeader) {
        if (heldBack_) Fail("\"HELD-BACK RUNS:\" stands twice");
        heldBack_ = true;
        heldBackLine_ = {lines_[at_].source, lines_[at_].number, {}};
        ++at_;
      } else if (line.starts_with("RUN ")) {
        if (lines_[at_].source != 0 && !heldBack_) Fail("the held-back runs start with a line \"HELD-BACK RUNS:\"");
        ReadRun();
      } else {
        Fail("\"" + line + "\" stands outside a run; a run starts with \"RUN <number>: <title>\"");
        ++at_;
      }
    }
    CheckWhole();
    faults = std::move(faults_);
    if (!faults.empty()) {
      result_.runs.clear();
      result_.heldBackRuns.clear();
    }
    return std::move(result_);
  }

 private:
  void Fail(std::string_view what) {
    if (at_ < lines_.size()) return FailAt(lines_[at_].source, lines_[at_].number, what);
    FailAtEnd(what);
  }
  void FailAt(int source, int line, std::string_view what) { faults_.push_back({source, line, std::string(what)}); }
  void FailAtEnd(std::string_view what) {
    if (lines_.empty()) return FailAt(0, 1, what);
    FailAt(lines_.back().source, lines_.back().number, what);
  }

  bool CheckPrintable(std::string_view text, std::string_view what, bool printed) {
    const std::string problem = UnprintableIn(text, context_.definitionText);
    if (!problem.empty()) {
      Fail(std::string(what) + " \"" + std::string(text) + "\" " + problem);
      return false;
    }
    if (!printed && HoldsValuePattern(text)) {
      Fail(std::string(what) + " \"" + std::string(text) +
           "\" holds a value pattern, which stands only in a printed line");
      return false;
    }
    return true;
  }

  /// The "| " lines from the next line on; the position is left on the first line that is not one.
  void ReadBarLines(std::vector<std::string>& into, bool printed) {
    ++at_;
    while (at_ < lines_.size() && lines_[at_].text.starts_with("|")) {
      const std::string_view line = lines_[at_].text;
      if (line.size() > 1 && line[1] != ' ') {
        Fail("a line of a block starts with \"| \" (or is \"|\" alone for an empty line)");
      } else {
        const std::string text = WithPatternsSpelledAsRead(line.size() > 1 ? line.substr(2) : std::string_view());
        if (CheckPrintable(text, "the line", printed)) into.push_back(text);
      }
      ++at_;
    }
  }

  struct Seen {
    bool shows = false, args = false, input = false, exit = false;
  };

  void ReadRun() {
    ExpectedRun run;
    const int source = lines_[at_].source;
    run.firstLine = lines_[at_].number;
    run.heldBack = heldBack_;
    if (!ReadRunHeader(lines_[at_].text, run)) {
      // Its lines are no run's: skipped to its end.
      ++at_;
      while (at_ < lines_.size() && lines_[at_].text != "END RUN" && !lines_[at_].text.starts_with("RUN ") &&
             lines_[at_].text != kHeldBackHeader) {
        ++at_;
      }
      if (at_ < lines_.size() && lines_[at_].text == "END RUN") ++at_;
      return;
    }
    ++at_;
    Seen seen;
    const std::string name = "run " + std::to_string(run.number);
    for (;;) {
      if (at_ >= lines_.size()) {
        FailAt(source, run.firstLine, name + " has no \"END RUN\"");
        break;
      }
      if (lines_[at_].source != source) {
        // The run's own text ended without closing it: the fault is at that text's last line, not at the first
        // line of the next file.
        FailAt(source, lines_[at_ - 1].number, name + " has no \"END RUN\" before the end of its file");
        break;
      }
      const std::string& line = lines_[at_].text;
      if (line == "END RUN") {
        ++at_;
        break;
      }
      if (line.starts_with("RUN ") || line == kHeldBackHeader) {
        Fail(name + " has no \"END RUN\" before this line");
        break;
      }
      ReadRunLine(line, run, seen);
    }
    if (!seen.shows)
      FailAt(source, run.firstLine, name + " has no \"SHOWS:\" line naming the requirement rows it shows");
    if (!seen.args) FailAt(source, run.firstLine, name + " has no \"ARGS:\" line (\"ARGS:\" alone for no argument)");
    if (!seen.exit) FailAt(source, run.firstLine, name + " has no \"EXIT:\" line");
    if (seen.args) CheckCommand(run, source);
    CheckTestArgumentStreams(run);
    if (!context_.earlierFile) CheckVaryingValues(run, source);
    std::vector<ExpectedRun>& into = run.heldBack ? result_.heldBackRuns : result_.runs;
    into.push_back(std::move(run));
    sources_.push_back(source);
  }

  void ReadRunLine(const std::string& line, ExpectedRun& run, Seen& seen) {
    if (line.starts_with("SHOWS:")) {
      if (Once(seen.shows, "SHOWS")) ReadShows(TrimView(std::string_view(line).substr(6)), run);
      ++at_;
    } else if (line.starts_with("ARGS:")) {
      if (Once(seen.args, "ARGS")) ReadArgs(std::string_view(line).substr(5), run);
      ++at_;
    } else if (line.starts_with("INPUT:")) {
      if (Once(seen.input, "INPUT")) return ReadInput(TrimView(std::string_view(line).substr(6)), run);
      ++at_;
    } else if (line == "REFUSED ARGUMENT") {
      if (run.refusedArgument) Fail("\"REFUSED ARGUMENT\" stands twice in run " + std::to_string(run.number));
      run.refusedArgument = true;
      ++at_;
    } else if (line.starts_with("ENV:")) {
      ReadEnvironment(TrimView(std::string_view(line).substr(4)), run);
      ++at_;
    } else if (line.starts_with("EXIT:")) {
      if (Once(seen.exit, "EXIT")) ReadExit(TrimView(std::string_view(line).substr(5)), run);
      ++at_;
    } else if (line.starts_with("|")) {
      Fail("the line \"" + line +
           "\" belongs to no block; write a header such as \"STDOUT EXACTLY:\" or \"INPUT:\" "
           "above it");
      ++at_;
    } else if (!ReadStreamBlock(line, run)) {
      Fail("\"" + line +
           "\" is no line of a run (SHOWS:, ARGS:, INPUT:, REFUSED ARGUMENT, ENV:, EXIT:, "
           "STDOUT or STDERR EXACTLY:, IN ORDER:, CONTAINS:, END RUN)");
      ++at_;
    }
  }

  bool Once(bool& seen, std::string_view label) {
    if (seen) {
      Fail("\"" + std::string(label) + ":\" stands twice in one run");
      return false;
    }
    seen = true;
    return true;
  }

  bool ReadRunHeader(std::string_view line, ExpectedRun& run) {
    const size_t colon = line.find(':');
    const std::string_view number = colon == std::string_view::npos ? std::string_view() : line.substr(4, colon - 4);
    if (!AllDigits(number) || number.size() > 3) {
      Fail("\"" + std::string(line) + "\" is no run header; write \"RUN <number>: <title>\"");
      return false;
    }
    run.number = std::stoi(std::string(number));
    run.title = Trim(line.substr(colon + 1));
    const int expected = lastNumber_ + 1;
    lastNumber_ = run.number;
    if (run.number != expected) {
      Fail("the run is numbered " + std::to_string(run.number) + " where " + std::to_string(expected) + " comes next");
    }
    if (run.title.empty()) {
      Fail("run " + std::to_string(run.number) + " has no title after \"RUN " + std::to_string(run.number) + ":\"");
    }
    return true;
  }

  void ReadShows(std::string_view value, ExpectedRun& run) {
    for (const std::string& piece : SplitFields(ReplaceAll(value, ",", " "), ' ')) {
      const std::string id = Trim(piece);
      if (id.empty()) continue;
      if (!IsRequirementId(id)) {
        return Fail("\"" + id + "\" is no requirement id (REQ- and six digits, as REQ-000001)");
      }
      if (!context_.requirementIds.empty() && !Contains(context_.requirementIds, id)) {
        return Fail(id + " is no requirement row of the definition");
      }
      if (!Contains(run.requirementIds, id)) run.requirementIds.push_back(id);
    }
    if (run.requirementIds.empty()) Fail("\"SHOWS:\" names no requirement row");
  }

  void ReadArgs(std::string_view value, ExpectedRun& run) {
    std::string problem;
    std::optional<std::vector<std::string>> arguments = SplitArguments(value, problem);
    if (!arguments) return Fail("\"ARGS:\" " + problem);
    for (const std::string& argument : *arguments) {
      if (!CheckPrintable(argument, "the argument", false)) return;
    }
    run.arguments = std::move(*arguments);
  }

  /// Leaves the position on the line after the INPUT lines.
  void ReadInput(std::string_view value, ExpectedRun& run) {
    if (value == "none") {
      ++at_;
      return;
    }
    if (!value.empty()) {
      Fail("\"INPUT:\" is followed by \"none\" or by nothing, with the input as \"| \" lines below");
      ++at_;
      return;
    }
    const size_t header = at_;
    ReadBarLines(run.inputLines, false);
    if (run.inputLines.empty() && at_ == header + 1) {
      FailAt(lines_[header].source, lines_[header].number, "\"INPUT:\" has no \"| \" line; write \"INPUT: none\"");
    }
    run.hasInput = !run.inputLines.empty();
  }

  void ReadEnvironment(std::string_view value, ExpectedRun& run) {
    const size_t equals = value.find('=');
    const std::string name(TrimView(value.substr(0, equals)));
    if (equals == std::string_view::npos || name.empty()) {
      return Fail("\"ENV: " + std::string(value) + "\" sets no variable; write \"ENV: NAME=value\"");
    }
    if (!ValidVariableName(name)) {
      return Fail("the variable name \"" + name + "\" holds other than letters, digits and underscores");
    }
    if (ReservedVariable(name)) {
      return Fail("the checks set " + name +
                  " themselves; a run sets no PATH, HOME, TMPDIR, USER, LOGNAME, WINE, LD_ or VELMARIS_ variable");
    }
    const bool twice = std::any_of(run.environment.begin(), run.environment.end(),
                                   [&name](const RunEnvironmentSetting& s) { return UpperText(s.name) == UpperText(name); });
    if (twice) return Fail("run " + std::to_string(run.number) + " sets " + name + " twice");
    const std::string setting(value.substr(equals + 1));
    if (!CheckPrintable(setting, "the value", false)) return;
    run.environment.push_back({name, setting});
  }

  void ReadExit(std::string_view value, ExpectedRun& run) {
    if (!AllDigits(value) || value.size() > 3 || std::stoi(std::string(value)) > 255) {
      return Fail("\"EXIT: " + std::string(value) + "\" is no exit code from 0 to 255");
    }
    run.exitCode = std::stoi(std::string(value));
  }

  /// False when the line is no stream header; a header's lines are read and checked.
  bool ReadStreamBlock(std::string_view line, ExpectedRun& run) {
    const auto header = std::find_if(kStreamHeaders.begin(), kStreamHeaders.end(),
                                     [&](const StreamHeader& h) { return h.text == line; });
    if (header == kStreamHeaders.end()) return false;
    std::vector<ExpectedLines>& stream = header->standardError ? run.standardError : run.standardOutput;
    const std::string streamName = header->standardError ? "STDERR" : "STDOUT";
    const bool exactly = std::any_of(stream.begin(), stream.end(),
                                     [](const ExpectedLines& b) { return b.mode == ExpectedLinesMode::Exactly; });
    const bool alone = !exactly && (header->mode != ExpectedLinesMode::Exactly || stream.empty());
    if (!alone) Fail(streamName + " EXACTLY: is the only block of its stream in a run");
    const size_t first = at_;
    ExpectedLines block;
    block.mode = header->mode;
    ReadBarLines(block.lines, true);
    if (block.lines.empty() && block.mode != ExpectedLinesMode::Exactly && at_ == first + 1) {
      FailAt(lines_[first].source, lines_[first].number, "\"" + std::string(line) + "\" has no \"| \" line below it");
    }
    if (alone) stream.push_back(std::move(block));
    return true;
  }

  void CheckCommand(const ExpectedRun& run, int source) {
    const std::string name = "run " + std::to_string(run.number);
    if (run.refusedArgument && run.arguments.empty()) {
      return FailAt(source, run.firstLine, name + " says \"REFUSED ARGUMENT\" but gives no argument");
    }
    if (run.arguments.empty()) return;
    const std::string& first = run.arguments[0];
    const std::vector<std::string>& taken =
        context_.listedCommands.empty() ? context_.namedCommands : context_.listedCommands;
    if (run.refusedArgument && (first == kSelfTestArgument || NamesCommand(taken, first))) {
      return FailAt(source, run.firstLine,
                    name + " says \"REFUSED ARGUMENT\" for \"" + first + "\", a command the definition names");
    }
    if (!run.refusedArgument && first != kSelfTestArgument && !NamesCommand(context_.namedCommands, first)) {
      std::string commands;
      for (const std::string& command : context_.namedCommands) commands += (commands.empty() ? "" : ", ") + command;
      FailAt(source, run.firstLine,
             name + " names a command the definition does not name: \"" + first +
                 "\"; a run's first argument is one the definition names (" +
                 (commands.empty() ? std::string(kSelfTestArgument) : commands) +
                 "), or the run says \"REFUSED ARGUMENT\" where the definition says the program refuses it");
    }
  }

  /// A standard error the test argument's run does not give must stay empty. Its standard output may be given IN
  /// ORDER or CONTAINS where the definition leaves the self-test's lines free: a report of a failed check on it is
  /// refused by the checks whatever the block.
  void CheckTestArgumentStreams(ExpectedRun& run) {
    if (context_.earlierFile || !IsTestArgumentRun(run)) return;
    if (run.standardError.empty()) run.standardError.push_back({ExpectedLinesMode::Exactly, {}});
  }

  /// A printed line of a run that ends with 0 may not write a value the definition makes vary as a fixed text: a
  /// format the definition writes ("YYYY-MM-DD") or, where it prints today's date, a date the run's arguments and
  /// input do not give. A line that names a format ("Usage: ... YYYY-MM-DD", "expected format") prints it as text.
  void CheckVaryingValues(const ExpectedRun& run, int source) {
    if (run.exitCode != 0) return;
    const bool datesVary = DefinitionMakesDatesVary();
    std::string given;
    for (const std::string& argument : run.arguments) given += argument + '\n';
    for (const std::string& line : run.inputLines) given += line + '\n';
    for (const auto* blocks : {&run.standardOutput, &run.standardError}) {
      for (const ExpectedLines& block : *blocks) {
        for (const std::string& line : block.lines) {
          const std::string lower = LowerText(line);
          const bool namesFormat = std::any_of(kFormatWords.begin(), kFormatWords.end(), [&](std::string_view word) {
            return lower.find(word) != std::string::npos;
          });
          if (const auto [format, pattern] = FormatIn(line); !format.empty() && !namesFormat) {
            FailAt(source, run.firstLine,
                   "run " + std::to_string(run.number) + " prints \"" + line + "\", the format \"" + format +
                       "\" where the program prints a value; write " + std::string(pattern) + " in its place");
            return;
          }
          const std::string date = datesVary && !namesFormat ? DateWithYearIn(line) : std::string();
          if (date.empty() || DateWithYearIn(given) == date || context_.definitionText.find(date) != std::string::npos)
            continue;
          FailAt(source, run.firstLine,
                 "run " + std::to_string(run.number) + " prints the date \"" + date + "\" in \"" + line +
                     "\", where the definition prints today's date, which changes from day to day; write " +
                     std::string(kDatePattern) + " (or " + std::string(kDateTimePattern) +
                     " for a date with its time) in its place");
          return;
        }
      }
    }
  }

  /// True when the definition prints the date of the day it runs on.
  bool DefinitionMakesDatesVary() const {
    const std::string lower = LowerText(context_.definitionText);
    return std::any_of(kVaryingDateWords.begin(), kVaryingDateWords.end(),
                       [&](std::string_view word) { return lower.find(word) != std::string::npos; });
  }

  void CheckWhole() {
    if (result_.runs.empty() && !result_.heldBackRuns.empty()) {
      return FailAt(heldBackLine_.source, heldBackLine_.line,
                    "every run stands after the line \"HELD-BACK RUNS:\", so no run is shown to the programmer; "
                    "write the shown runs first, from RUN 1 on, then the line \"HELD-BACK RUNS:\" and the held-back "
                    "runs numbered on from them");
    }
    if (result_.runs.empty() && !prose_.empty()) {
      // Text with no run at all: its first line is named, as a refusal in any language is.
      return FailAt(
          prose_.front().source, prose_.front().line,
          "\"" + prose_.front().what + "\" stands outside a run; a run starts with \"RUN <number>: <title>\"");
    }
    if (result_.runs.empty()) return FailAtEnd("the text holds no run");
    if (result_.runs.size() > kMostExpectedRuns) {
      FailAt(sources_[kMostExpectedRuns], result_.runs[kMostExpectedRuns].firstLine,
             "more than " + std::to_string(kMostExpectedRuns) + " runs");
    }
    if (result_.heldBackRuns.size() > kMostExpectedRuns) {
      FailAt(sources_[result_.runs.size() + kMostExpectedRuns], result_.heldBackRuns[kMostExpectedRuns].firstLine,
             "more than " + std::to_string(kMostExpectedRuns) + " held-back runs");
    }
    if (std::none_of(result_.runs.begin(), result_.runs.end(), IsTestArgumentRun)) {
      FailAt(0, LastLineOf(0), "no run gives the test argument \"" + std::string(kSelfTestArgument) + "\"");
    }
    CheckContradictions();
    if (!context_.earlierFile) CheckHeldBackValues();
  }

  int LastLineOf(int source) const {
    int last = 1;
    for (const TextLine& line : lines_) {
      if (line.source == source) last = line.number;
    }
    return last;
  }

  /// The runs, shown and held back, with the source of each.
  std::vector<std::pair<const ExpectedRun*, int>> AllRuns() const {
    std::vector<std::pair<const ExpectedRun*, int>> all;
    size_t i = 0;
    for (const auto* list : {&result_.runs, &result_.heldBackRuns}) {
      for (const ExpectedRun& run : *list) all.emplace_back(&run, sources_[i++]);
    }
    return all;
  }

  /// Runs of the same arguments, input and environment must be able to hold at once.
  void CheckContradictions() {
    std::unordered_map<std::string, std::vector<std::pair<const ExpectedRun*, int>>> alike;
    for (const auto& entry : AllRuns()) alike[SameRunKey(*entry.first)].push_back(entry);
    for (const auto& [key, group] : alike) {
      for (size_t later = 1; later < group.size(); ++later) {
        for (size_t earlier = 0; earlier < later; ++earlier) {
          const ExpectedRun& a = *group[earlier].first;
          const ExpectedRun& b = *group[later].first;
          const std::string why = ConflictOf(a, b);
          if (why.empty()) continue;
          FailAt(group[later].second, b.firstLine,
                 "run " + std::to_string(a.number) + " and run " + std::to_string(b.number) +
                     " give the same arguments, input and environment but cannot both hold: " + why);
        }
      }
    }
  }

  static std::string SameRunKey(const ExpectedRun& run) {
    std::string key;
    for (const std::string& argument : run.arguments) key += argument + '\x1f';
    key += '\x1e';
    if (run.hasInput) {
      for (const std::string& line : run.inputLines) key += line + '\x1f';
    }
    key += '\x1e';
    std::vector<std::string> settings;
    for (const RunEnvironmentSetting& s : run.environment) settings.push_back(UpperText(s.name) + "=" + s.value);
    std::sort(settings.begin(), settings.end());
    for (const std::string& setting : settings) key += setting + '\x1f';
    return key;
  }

  static std::string ConflictOf(const ExpectedRun& a, const ExpectedRun& b) {
    if (a.exitCode != b.exitCode) {
      return "run " + std::to_string(a.number) + " ends with exit code " + std::to_string(a.exitCode) + ", run " +
             std::to_string(b.number) + " with " + std::to_string(b.exitCode);
    }
    for (const bool error : {false, true}) {
      const std::string stream = error ? "standard error" : "standard output";
      const auto& blocksA = error ? a.standardError : a.standardOutput;
      const auto& blocksB = error ? b.standardError : b.standardOutput;
      std::string why = StreamConflict(blocksA, blocksB, stream, a.number, b.number);
      if (why.empty()) why = StreamConflict(blocksB, blocksA, stream, b.number, a.number);
      if (!why.empty()) return why;
    }
    return {};
  }

  /// The command a run gives, as held-back runs are matched to shown ones: "" for no argument; none for a refused
  /// argument and the self-test (which checks itself; its modifiers are no values).
  static std::optional<std::string> CommandOf(const ExpectedRun& run) {
    if (run.refusedArgument) return std::nullopt;
    if (run.arguments.empty()) return std::string();
    const std::string key(CommandKey(run.arguments.front()));
    if (key == kSelfTestArgument) return std::nullopt;
    return key;
  }

  static std::string CommandInWords(const std::string& command) {
    return command.empty() ? std::string("the run with no argument") : "\"" + command + "\"";
  }

  void FailHeldBack(const std::string& what) {
    const std::string where = what + " after the line \"HELD-BACK RUNS:\", numbered on from the shown runs";
    if (heldBack_) {
      FailAt(heldBackLine_.source, heldBackLine_.line, where);
    } else {
      FailAt(0, LastLineOf(0), where);
    }
  }

  /// What the shown runs give one command: its values, the largest number among them, the most input lines.
  struct Shown {
    std::unordered_set<std::string> values;
    std::optional<double> largest;
    size_t mostInput = 0;
  };

  /// Each command the shown runs give a value needs a held-back run with a value no shown run of it gives. A new
  /// answer's held-back runs also give a number at least ten times the largest shown (a program right only for
  /// small values is caught) and a filter more input lines than any shown run (one that reads only the lines it
  /// was shown is caught).
  void CheckHeldBackValues() {
    std::vector<std::string> order;
    std::unordered_map<std::string, Shown> shown;
    for (const ExpectedRun& run : result_.runs) {
      const std::optional<std::string> command = CommandOf(run);
      if (!command) continue;
      const std::vector<std::string> values = CommandValues(run, context_.namedCommands);
      if (values.empty() && !run.hasInput) continue;
      if (shown.count(*command) == 0) order.push_back(*command);
      Shown& given = shown[*command];
      given.values.insert(values.begin(), values.end());
      for (const std::string& value : values) {
        if (const std::optional<double> number = NumberValue(value)) {
          given.largest = std::max(given.largest.value_or(0), std::abs(*number));
        }
      }
      if (run.hasInput) given.mostInput = std::max(given.mostInput, run.inputLines.size());
    }
    for (const std::string& command : order) {
      const Shown& given = shown[command];
      bool other = false, far = false, longer = false;
      for (const ExpectedRun& run : result_.heldBackRuns) {
        if (CommandOf(run) != command) continue;
        for (const std::string& value : CommandValues(run, context_.namedCommands)) {
          other = other || given.values.count(value) == 0;
          const std::optional<double> number = NumberValue(value);
          far = far || (number && given.largest && std::abs(*number) >= 10 * std::max(1.0, *given.largest));
        }
        longer = longer || (run.hasInput && run.inputLines.size() > given.mostInput);
      }
      if (!given.values.empty() && !other) {
        FailHeldBack("no held-back run gives " + CommandInWords(command) +
                     " a value none of the shown runs uses; add such a run");
      } else if (context_.newAnswer && given.largest && !far) {
        const std::string largest = FormatNumber(*given.largest);
        FailHeldBack("no held-back run gives " + CommandInWords(command) +
                     " a value far from the shown ones; add a run that gives it a number at least ten times the "
                     "largest shown (" + largest + "), such as " + FormatNumber(100 * std::max(1.0, *given.largest)) +
                     ", with the output the definition gives for it");
      }
      if (context_.newAnswer && given.mostInput > 0 && !longer) {
        FailHeldBack("no held-back run gives " + CommandInWords(command) + " more input lines than a shown run (" +
                     std::to_string(given.mostInput) + " at most); add a run of it with " +
                     std::to_string(given.mostInput + 3) + " or more input lines");
      }
    }
  }

  static std::string FormatNumber(double value) {
    if (value == static_cast<double>(static_cast<long long>(value))) {
      return std::to_string(static_cast<long long>(value));
    }
    std::string text = std::to_string(value);
    while (text.back() == '0') text.pop_back();
    return text;
  }

  const ExpectedRunsContext& context_;
  std::vector<TextLine> lines_;
  std::vector<Fault> faults_;
  std::vector<Fault> prose_;
  size_t at_ = 0;
  int lastNumber_ = 0;
  bool heldBack_ = false;
  Fault heldBackLine_;
  std::vector<int> sources_;  // of the runs, then the held-back runs, in the order read
  ExpectedRunsParse result_;
};

/// The faults as "Line <n>: <what>." sentences, one a line, in the order of the lines; each prefixed by the name of
/// its source where names are given.
std::string FaultText(std::vector<Fault> faults, const std::vector<std::string>& sourceNames) {
  std::stable_sort(faults.begin(), faults.end(), [](const Fault& a, const Fault& b) {
    return a.source != b.source ? a.source < b.source : a.line < b.line;
  });
  std::string text;
  std::unordered_set<std::string> said;
  for (const Fault& fault : faults) {
    std::string sentence = "Line " + std::to_string(fault.line) + ": " + fault.what + ".";
    if (static_cast<size_t>(fault.source) < sourceNames.size()) sentence = sourceNames[fault.source] + ": " + sentence;
    if (!said.insert(sentence).second) continue;
    if (!text.empty()) text += "\n";
    text += sentence;
  }
  return text;
}

ExpectedRunsParse ParseTexts(const std::vector<std::string_view>& texts, const ExpectedRunsContext& context,
                             const std::vector<std::string>& sourceNames) {
  std::vector<TextLine> lines;
  std::vector<Fault> faults;
  std::vector<Fault> prose;
  for (size_t i = 0; i < texts.size(); ++i) LineReader(static_cast<int>(i), lines, faults, prose).Read(texts[i]);
  ExpectedRunsParse parsed = Parser(std::move(lines), std::move(faults), std::move(prose), context).Run(faults);
  parsed.error = FaultText(std::move(faults), sourceNames);
  return parsed;
}

// ---- formatting ----

std::string QuotedArgument(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \"") == std::string_view::npos) return std::string(argument);
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  return quoted + "\"";
}

void AppendLine(std::string& text, std::string_view line) {
  text.append(line);
  text.append(kCrLf);
}

void AppendBarLines(std::string& text, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) AppendLine(text, line.empty() ? std::string("|") : "| " + line);
}

void AppendStream(std::string& text, std::string_view stream, const std::vector<ExpectedLines>& blocks) {
  for (const ExpectedLines& block : blocks) {
    std::string header(stream);
    AppendLine(text, header.append(" ").append(ModeHeaderWords(block.mode)));
    AppendBarLines(text, block.lines);
  }
}

/// The first word of a list item, without the quotes, backticks and punctuation around it.
std::string FirstWordOf(std::string_view item) {
  std::string_view word = TrimView(item);
  if (word.starts_with("- ") || word.starts_with("* ")) word = TrimView(word.substr(2));
  word = word.substr(0, word.find_first_of(" \t"));
  while (!word.empty() && std::string_view("`\"'*").find(word.front()) != std::string_view::npos) word.remove_prefix(1);
  while (!word.empty() && std::string_view("`\"'*,.:;").find(word.back()) != std::string_view::npos) {
    word.remove_suffix(1);
  }
  return std::string(word);
}

bool IsOptionChar(char c) { return IsWordChar(c) || c == '-'; }

/// The pieces of the definition that are written as command lines: the rest of a line after "Usage:", a
/// `backticked` span, a line of a code fence, a line after a "$ " prompt.
std::vector<std::string> CommandLineSpans(std::string_view definition) {
  std::vector<std::string> spans;
  bool fenced = false;
  for (const std::string& raw : SplitLines(definition)) {
    const std::string_view line = TrimBlanks(raw);
    if (line.starts_with("```")) {
      fenced = !fenced;
      continue;
    }
    if (fenced || line.starts_with("$ ")) spans.emplace_back(line.starts_with("$ ") ? line.substr(2) : line);
    const std::string lower = LowerText(line);
    if (const size_t usage = lower.find("usage:"); usage != std::string::npos) {
      spans.emplace_back(TrimBlanks(line.substr(usage + 6)));
    }
    for (size_t open = line.find('`'); open != std::string_view::npos; open = line.find('`', open + 1)) {
      const size_t close = line.find('`', open + 1);
      if (close == std::string_view::npos) break;
      spans.emplace_back(line.substr(open + 1, close - open - 1));
      open = close;
    }
  }
  return spans;
}

/// A program's name as a command line writes it: without a folder, "./" or ".exe".
std::string ProgramNameOf(std::string_view token) {
  const auto quote = [](char c) { return c == '`' || c == '"' || c == '\''; };
  while (!token.empty() && quote(token.front())) token.remove_prefix(1);
  while (!token.empty() && quote(token.back())) token.remove_suffix(1);
  token = token.substr(std::min(token.size(), token.find_last_of("/\\") + 1));
  std::string name = LowerText(token);
  if (name.size() > 4 && name.substr(name.size() - 4) == ".exe") name.resize(name.size() - 4);
  return name;
}

bool IsCommandWord(std::string_view word) {
  return word.size() >= 2 && word.front() >= 'a' && word.front() <= 'z' &&
         std::all_of(word.begin(), word.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || IsDigit(c) || c == '-' || c == '_'; });
}

/// The word commands the definition writes after the program's name ("calc add A B", "Usage: calc add|sub A B"):
/// the program's name is what follows "Usage:" or a name ending in ".exe".
std::vector<std::string> WordCommandsIn(std::string_view definition) {
  const std::vector<std::string> spans = CommandLineSpans(definition);
  std::unordered_set<std::string> programs;
  for (const std::string& span : spans) {
    for (const std::string& token : SplitFields(span, ' ')) {
      if (LowerText(token).size() > 4 && LowerText(token).substr(token.size() - 4) == ".exe") {
        programs.insert(ProgramNameOf(token));
      }
    }
  }
  const std::string lower = LowerText(definition);
  for (size_t usage = lower.find("usage:"); usage != std::string::npos; usage = lower.find("usage:", usage + 1)) {
    const std::string_view rest = TrimBlanks(std::string_view(definition).substr(usage + 6));
    const std::string_view first = rest.substr(0, rest.find_first_of(" \t\r\n"));
    if (!first.empty() && first.front() != '-' && first.front() != '<' && first.front() != '[') {
      programs.insert(ProgramNameOf(first));
    }
  }
  std::vector<std::string> words;
  for (const std::string& span : spans) {
    std::vector<std::string> tokens;
    for (const std::string& token : SplitFields(span, ' ')) {
      if (!TrimView(token).empty()) tokens.emplace_back(TrimView(token));
    }
    if (tokens.size() < 2 || programs.count(ProgramNameOf(tokens[0])) == 0) continue;
    std::string second = tokens[1];
    std::erase_if(second, [](char c) { return std::string_view("[]{}()`\"'").find(c) != std::string_view::npos; });
    for (const std::string& word : SplitFields(second, '|')) {
      if (IsCommandWord(word) && ProgramNameOf(word) != ProgramNameOf(tokens[0])) words.push_back(word);
    }
  }
  return words;
}

}  // namespace

std::string ValuePatternNames() {
  std::string names;
  for (size_t i = 0; i < kValuePatterns.size(); ++i) {
    if (i > 0) names += i + 1 == kValuePatterns.size() ? " or " : ", ";
    names += kValuePatterns[i];
  }
  return names;
}

bool HoldsValuePattern(std::string_view text) {
  return std::any_of(kValuePatterns.begin(), kValuePatterns.end(),
                     [text](std::string_view pattern) { return text.find(pattern) != std::string_view::npos; });
}

bool ExpectedLineMatches(std::string_view expected, std::string_view actual) {
  if (!HoldsValuePattern(expected)) return expected == actual;
  return PatternMatcher(expected, actual).Matches();
}

ExpectedRunsParse ParseExpectedRuns(std::string_view text, const ExpectedRunsContext& context) {
  return ParseTexts({text}, context, {});
}

ExpectedRunsParse ParseExpectedRunsTexts(const std::vector<std::string_view>& texts, const ExpectedRunsContext& context,
                                         const std::vector<std::string>& names) {
  return ParseTexts(texts, context, names);
}

std::string FormatExpectedRun(const ExpectedRun& run) {
  std::string text;
  AppendLine(text, "RUN " + std::to_string(run.number) + ": " + run.title);
  std::string shows = "SHOWS:";
  for (size_t i = 0; i < run.requirementIds.size(); ++i) {
    shows.append(i == 0 ? " " : ", ").append(run.requirementIds[i]);
  }
  AppendLine(text, shows);
  std::string args = "ARGS:";
  for (const std::string& argument : run.arguments) args.append(" ").append(QuotedArgument(argument));
  AppendLine(text, args);
  if (run.hasInput) {
    AppendLine(text, "INPUT:");
    AppendBarLines(text, run.inputLines);
  } else {
    AppendLine(text, "INPUT: none");
  }
  if (run.refusedArgument) AppendLine(text, "REFUSED ARGUMENT");
  for (const RunEnvironmentSetting& setting : run.environment)
    AppendLine(text, "ENV: " + setting.name + "=" + setting.value);
  AppendLine(text, "EXIT: " + std::to_string(run.exitCode));
  AppendStream(text, "STDOUT", run.standardOutput);
  AppendStream(text, "STDERR", run.standardError);
  AppendLine(text, "END RUN");
  return text;
}

std::string FormatExpectedRuns(const ExpectedRunsParse& parsed) {
  std::string text;
  if (parsed.writesNoFiles) text = "FILES: none\r\n\r\n";
  for (size_t i = 0; i < parsed.runs.size(); ++i) {
    if (i > 0) text.append(kCrLf);
    text += FormatExpectedRun(parsed.runs[i]);
  }
  return text;
}

std::string FormatHeldBackRuns(const ExpectedRunsParse& parsed) {
  std::string text(kHeldBackHeader);
  text.append(kCrLf);
  for (const ExpectedRun& run : parsed.heldBackRuns) text += std::string(kCrLf) + FormatExpectedRun(run);
  return text;
}

bool NamesCommand(const std::vector<std::string>& namedCommands, std::string_view argument) {
  const std::string_view key = CommandKey(argument);
  return std::any_of(namedCommands.begin(), namedCommands.end(),
                     [key](const std::string& command) { return CommandKey(command) == key; });
}

std::vector<std::string> NamedCommandsOf(std::string_view commandsList, std::string_view definitionText) {
  std::vector<std::string> named{std::string(kSelfTestArgument)};
  std::unordered_set<std::string> seen{named.front()};
  const auto add = [&](std::string word) {
    if (!word.empty() && seen.insert(word).second) named.push_back(std::move(word));
  };
  for (const std::string& line : SplitLines(commandsList)) {
    if (std::string_view(TrimView(line)).starts_with("#")) continue;
    add(FirstWordOf(line));
  }
  for (size_t at = definitionText.find('-'); at != std::string_view::npos; at = definitionText.find('-', at + 1)) {
    if (at > 0 && (IsOptionChar(definitionText[at - 1]) || definitionText[at - 1] == '/')) continue;
    size_t end = at + 1;
    if (end < definitionText.size() && definitionText[end] == '-') ++end;
    if (end >= definitionText.size() || !IsWordChar(definitionText[end])) continue;
    while (end < definitionText.size() && IsOptionChar(definitionText[end])) ++end;
    while (definitionText[end - 1] == '-') --end;
    const std::string_view option = definitionText.substr(at, end - at);
    // A single dash takes one letter ("-v"); a longer word after one dash is a hyphenated word or a number.
    if (option[1] != '-' && option.size() != 2) continue;
    if (option[1] != '-' && !std::isalpha(static_cast<unsigned char>(option[1]))) continue;
    add(std::string(option));
    at = end - 1;
  }
  for (std::string& word : WordCommandsIn(definitionText)) add(std::move(word));
  return named;
}

std::vector<std::string> RequirementRowsNotShown(const std::vector<ExpectedRun>& runs,
                                                 const std::vector<std::string>& requirementIds) {
  std::unordered_set<std::string> shown;
  for (const ExpectedRun& run : runs) shown.insert(run.requirementIds.begin(), run.requirementIds.end());
  std::vector<std::string> missing;
  for (const std::string& id : requirementIds) {
    if (shown.count(id) == 0) missing.push_back(id);
  }
  return missing;
}

ExpectedRunsContext ProjectExpectedRunsContext() {
  ExpectedRunsContext context;
  context.definitionText = ReadTextFile(ApprovedDescriptionPath());
  // Commands written by default are none the definition names.
  const std::string commands = WithoutFallbackCommands(ReadTextFile(CommandsListPath()));
  context.namedCommands = NamedCommandsOf(commands, context.definitionText);
  context.listedCommands = NamedCommandsOf(commands, "");
  if (const auto& rows = ProjectServices().requirementRows) {
    for (auto& row : rows()) context.requirementIds.push_back(std::move(row.first));
  }
  return context;
}

bool LoadProjectExpectedRuns(ExpectedRunsParse& parsed) { return RunsContractLoad(parsed); }

}  // namespace velmaris
