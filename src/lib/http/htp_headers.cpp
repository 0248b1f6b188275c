/*
 * Builds, merges, parses and searches lists of HTTP headers, and turns a `Retry-After` value into
 * a wait in seconds. Text reaches a header record through MakeHtpHeader, which cuts it to the
 * limits, while merging and copying pass finished records on as they are. Names are compared
 * without regard to ASCII case. The request slots are the only changeable state kept here, and
 * they are touched under the library lock. The date helpers work in steps: split into words, sort
 * the words into day, month, year and time, then count days.
 */
#include "lib/http/htp_headers.h"

#include <array>
#include <map>
#include <mutex>
#include <vector>

#include "lib/http/htp_state.h"
#include "lib/http/htp_text.h"

namespace velmaris {
namespace {

// INT_UserAgentText indexes this list from 0 and falls back to entry 0, so the first entry is also
// the default.
constexpr std::array<const char*, 21> kUserAgents{
    "DIZ_Uru/2.0 (Windows; Velmaris)",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:120.0) Gecko/20100101 Firefox/120.0",
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36",
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36",
    "Mozilla/5.0 (iPhone; CPU iPhone OS 16_0 like Mac OS X) AppleWebKit/605.1.15",
    "Mozilla/5.0 (iPad; CPU OS 16_0 like Mac OS X) AppleWebKit/605.1.15",
    "Mozilla/5.0 (Android 13; Mobile; rv:120.0) Gecko/120.0 Firefox/120.0",
    "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)",
    "Mozilla/5.0 (compatible; Bingbot/2.0; +http://www.bing.com/bingbot.htm)",
    "curl/8.0.1",
    "Wget/1.21.3",
    "PostmanRuntime/7.35.0",
    "python-requests/2.31.0",
    "Node.js/20.0.0",
    "Java/17.0.0",
    "Go-http-client/1.1",
    "Rust/1.70.0",
    "HTTPie/3.2.0",
    "Insomnia/2023.5",
    "VelmarisRobot/1.0 (+https://velmaris.invalid/robot)",
};

// The limit counts UTF-16 units, not bytes; text at or under it passes unchanged.
std::u16string Cut(std::u16string text, size_t limit) {
  if (text.size() > limit) text.resize(limit);
  return text;
}

// Gives the form used only for comparing names: blanks trimmed and a to z raised, so "
// content-type" equals "Content-Type". Other characters stay as they are.
std::u16string UpperName(std::u16string_view name) {
  std::u16string out = detail::TrimBlanks(name);
  for (char16_t& c : out) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  return out;
}

struct RequestSlot {
  bool InUse = false;
  std::vector<HtpHeader> Headers;
};

/// Request slots; guarded by the library lock. Nothing opens a slot yet.
std::map<int32_t, RequestSlot>& RequestSlots() {
  static std::map<int32_t, RequestSlot> slots;
  return slots;
}

}  // namespace

HtpHeader MakeHtpHeader(std::u16string_view name, std::u16string_view value) {
  return HtpHeader{Cut(std::u16string(name), kHtpHeaderNameLimit), Cut(std::u16string(value), kHtpHeaderValueLimit)};
}

std::u16string INT_UserAgentText(int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(kUserAgents.size())) index = 0;
  return HTP_Utf8ToWide(kUserAgents[static_cast<size_t>(index)]);
}

void HTP_BuildJsonHeaders(HtpHeaderList& headers, std::string_view key, std::string_view contentType) {
  std::string type = detail::TrimBlanks(contentType);
  if (type.empty()) type = "application/json";
  const std::string trimmed_key = detail::TrimBlanks(key);
  headers.clear();
  headers.push_back(MakeHtpHeader(u"Content-Type", HTP_Utf8ToWide(type)));
  if (!trimmed_key.empty()) headers.push_back(MakeHtpHeader(u"Authorization", HTP_Utf8ToWide("Bearer " + trimmed_key)));
}

// `extra` goes in first and wins: a base header is added only if no name in `seen` matches it.
// Repeats within `extra` all stay, but a name repeated within `base` is kept once, at its first
// place.
void HTP_MergeHeaders(const HtpHeaderList& base, const HtpHeaderList& extra, HtpHeaderList& merged) {
  HtpHeaderList out;
  out.reserve(base.size() + extra.size());
  for (const HtpHeader& header : extra) out.push_back(header);
  std::vector<std::u16string> seen;
  for (const HtpHeader& header : out) seen.push_back(UpperName(header.Name));
  for (const HtpHeader& header : base) {
    const std::u16string name = UpperName(header.Name);
    bool present = false;
    for (const std::u16string& other : seen) present = present || other == name;
    if (present) continue;
    out.push_back(header);
    seen.push_back(name);
  }
  // Assigning last lets `merged` be the same list as `base` or `extra`, since both are fully read
  // by then.
  merged = std::move(out);
}

// Splits `text` at each '*' and each piece at its first '=': "a=1*b=x=y" gives a with "1" and b
// with "x=y". Blank text succeeds with empty lists. A trailing '*' makes an empty last piece,
// which fails. On failure the lists already have their full size, with blank records from the bad
// pair on.
bool INT_ParseKeyValuePairs(std::string_view text, HtpHeaderList* headers, HtpFormFieldList* fields) {
  if (headers != nullptr) headers->clear();
  if (fields != nullptr) fields->clear();
  if (detail::TrimBlanks(text).empty()) return true;
  std::vector<std::string_view> segments;
  size_t start = 0;
  while (true) {
    const size_t star = text.find('*', start);
    segments.push_back(text.substr(start, star == std::string_view::npos ? std::string_view::npos : star - start));
    if (star == std::string_view::npos) break;
    start = star + 1;
  }
  if (headers != nullptr) headers->resize(segments.size());
  if (fields != nullptr) fields->resize(segments.size());
  for (size_t i = 0; i < segments.size(); ++i) {
    const std::string segment = detail::TrimBlanks(segments[i]);
    const size_t equals = segment.find('=');
    std::string message;
    if (equals == std::string::npos) {
      message = "Malformed pair (no '='): " + segment;
    } else if (detail::TrimBlanks(std::string_view(segment).substr(0, equals)).empty()) {
      message = "Empty key in pair: " + segment;
    }
    if (!message.empty()) {
      HTP_SetError("INT_ParseKeyValuePairs", 87, message, "");
      return false;
    }
    const std::string name = detail::TrimBlanks(std::string_view(segment).substr(0, equals));
    const std::string value = detail::TrimBlanks(std::string_view(segment).substr(equals + 1));
    if (headers != nullptr) (*headers)[i] = MakeHtpHeader(HTP_Utf8ToWide(name), HTP_Utf8ToWide(value));
    if (fields != nullptr) {
      (*fields)[i] = HtpFormField{name.substr(0, kHtpFieldNameLimit), value.substr(0, kHtpFieldValueLimit)};
    }
  }
  return true;
}

void HTP_CopyHeaders(const HtpHeaderList& source, HtpHeaderList& copy) { copy = source; }

// The first matching key wins, and entries beyond the shorter list are ignored. An empty result
// can mean either no match or an empty stored value.
std::string HTP_LookupPairValue(const std::vector<std::string>& keys, const std::vector<std::string>& values,
                                std::string_view key) {
  const std::string wanted = detail::AsciiUpper(key);
  for (size_t i = 0; i < keys.size() && i < values.size(); ++i) {
    if (detail::AsciiUpper(keys[i]) == wanted) return values[i];
  }
  return {};
}

void HTP_AllocHeaderBuffer(int32_t slot, std::u16string_view name, std::u16string_view value) {
  INT_EnsureInitialized();
  if (slot < 1) return;
  std::mutex* lock = detail::HtpLibraryLock();
  if (lock == nullptr) return;
  std::lock_guard<std::mutex> guard(*lock);
  // Looks up with find because operator[] would create the slot; an unknown slot or one not in use
  // is left alone.
  auto found = RequestSlots().find(slot);
  if (found == RequestSlots().end() || !found->second.InUse) return;
  found->second.Headers.push_back(MakeHtpHeader(name, value));
}

}  // namespace velmaris

namespace velmaris {
namespace {

/// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
  // The year is counted from March, so January and February belong to the year before and a leap
  // day falls at its end.
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // 146097 is the number of days in 400 years, and 719468 moves day 0 from 0000-03-01 to
  // 1970-01-01. For 1994-11-06: 4 * 146097 + 144155 - 719468 = 9075.
  return era * 146097 + dayOfEra - 719468;
}

bool AllDigits(std::string_view text) {
  // Ten digits at most keep Number far inside int64_t; callers check with AllDigits before calling
  // it.
  if (text.empty() || text.size() > 10) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

int64_t Number(std::string_view digits) {
  int64_t n = 0;
  for (char c : digits) n = n * 10 + (c - '0');
  return n;
}

/// 1..12 for an English month name's first three letters in any case, else 0.
int MonthNumber(std::string_view word) {
  static constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                               "jul", "aug", "sep", "oct", "nov", "dec"};
  if (word.size() < 3) return 0;
  std::string lower;
  for (char c : word.substr(0, 3)) lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  for (size_t i = 0; i < kMonths.size(); ++i) {
    if (kMonths[i] == lower) return static_cast<int>(i) + 1;
  }
  return 0;
}

/// Seconds of the day of "hh:mm:ss", or -1.
int64_t TimeOfDay(std::string_view word) {
  if (word.size() != 8 || word[2] != ':' || word[5] != ':') return -1;
  const std::string_view h = word.substr(0, 2), m = word.substr(3, 2), s = word.substr(6, 2);
  if (!AllDigits(h) || !AllDigits(m) || !AllDigits(s)) return -1;
  // Second 60 is accepted for leap seconds.
  if (Number(h) > 23 || Number(m) > 59 || Number(s) > 60) return -1;
  return Number(h) * 3600 + Number(m) * 60 + Number(s);
}

/// The Unix time of an HTTP date in one of its three forms, or -1.
int64_t HttpDateSeconds(std::string_view value) {
  std::vector<std::string_view> words;
  size_t start = 0;
  // Runs one step past the end so that the last word is stored too. Splitting at '-' breaks
  // "06-Nov-94" into three words.
  for (size_t i = 0; i <= value.size(); ++i) {
    if (i == value.size() || value[i] == ' ' || value[i] == ',' || value[i] == '-' || value[i] == '\t') {
      if (i > start) words.push_back(value.substr(start, i - start));
      start = i + 1;
    }
  }
  int month = 0;
  int64_t seconds = -1, day = -1, year = -1;
  for (std::string_view word : words) {
    if (month == 0 && MonthNumber(word) != 0 && word.size() <= 9) {
      month = MonthNumber(word);
    } else if (TimeOfDay(word) >= 0) {
      seconds = TimeOfDay(word);
    } else if (AllDigits(word)) {
      // A number is the day if none is known yet and the month or the time is still to come; the
      // next number is the year. This reads both "06 Nov 1994 08:49:37" and "Nov 6 08:49:37 1994".
      if (day < 0 && (month == 0 || seconds < 0)) {
        day = Number(word);
      } else if (year < 0) {
        year = Number(word);
        // Two digits below 70 mean 20xx, others 19xx: 94 becomes 1994 and 25 becomes 2025.
        if (word.size() == 2) year += year < 70 ? 2000 : 1900;
      }
    }
  }
  // Forms with the day before the month put the year after it; asctime puts the year after the time.
  if (month == 0 || seconds < 0 || day < 1 || day > 31 || year < 1970) return -1;
  // "06 Nov 1994 08:49:37" gives 9075 * 86400 + 31777 = 784111777. Zone words are skipped, so the
  // time is taken as GMT.
  return DaysFromCivil(year, month, day) * 86400 + seconds;
}

}  // namespace

int64_t HTP_RetryAfterSeconds(std::string_view value, int64_t nowUnixSeconds) {
  const std::string trimmed = detail::TrimBlanks(value);
  // Plain digits are tried first, so "120" is a wait of 120 seconds and does not depend on the
  // current time.
  if (AllDigits(trimmed)) return Number(trimmed);
  const int64_t at = HttpDateSeconds(trimmed);
  if (at < 0) return -1;
  return at > nowUnixSeconds ? at - nowUnixSeconds : 0;
}

}  // namespace velmaris
