#include "definition/expected_runs.h"

#include <algorithm>
#include <array>
#include <vector>

#include "definition/expected_runs_internal.h"
#include "foundation/text_helpers.h"

namespace velmaris {
namespace detail::runs {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace detail::runs

using namespace detail::runs;

namespace {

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

}  // namespace

namespace detail::runs {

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

}  // namespace detail::runs

namespace {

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

}  // namespace

namespace detail::runs {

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

}  // namespace detail::runs

namespace {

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

}  // namespace velmaris
