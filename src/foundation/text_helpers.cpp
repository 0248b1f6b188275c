/*
 * Cleans, splits, compares and escapes byte strings, and works out where the application's files
 * live. Most functions depend on their arguments alone; a few also consult the clock, the
 * environment or a file, and AnchorAppRootVariable writes an environment variable that AppRoot
 * reads afresh on each call. Relative names travel through ResolveAppPath to AppRoot and are put
 * together by JoinPath. Text from outside passes through one shared scanner, EscapeOutsideText,
 * which either keeps line structure or forces everything onto a single line.
 */
#include "foundation/text_helpers.h"

#include <cstdio>

#include "foundation/text_files.h"
#include "platform/clock.h"
#include "platform/environment.h"

namespace velmaris {
namespace {

// Plain range tests keep the result independent of the locale and leave the bytes of multi-byte
// characters alone, so folding never changes a text's length. SameTextIgnoringCase and
// AppRootFromExeFolder rely on that.
char UpperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char LowerChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Bytes of 0x80 and above fail every range, so each byte of an accented letter is rejected;
// SafeIdentifier then merges the resulting underscores into one.
bool IsIdentifierByte(char c) {
  char u = UpperChar(c);
  return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || u == '_' || u == '-';
}

// The line starting at `begin`, up to the next LF (or the end), with every CR removed.
std::string LineWithoutCr(std::string_view text, std::size_t begin, std::size_t end) {
  // A CR is dropped wherever it stands, not just before the LF: "a\rb" becomes "ab" and stays one
  // line.
  std::string line;
  line.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) {
    if (text[i] != '\r') line.push_back(text[i]);
  }
  return line;
}

// A text made only of separators becomes empty, so "/" does not survive; callers must handle the
// empty result.
std::string StripTrailingSeparators(std::string text) {
  while (!text.empty() && IsSeparator(text.back())) text.pop_back();
  return text;
}

}  // namespace

// ---- text ----

std::string QuoteText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  out.append(text);
  out.push_back('"');
  return out;
}

// The clock is read once, so all six fields belong to the same moment.
std::string TimeStampText() {
  LocalDateTime now = LocalNow();
  return detail::FormatTimeStamp(now.year, now.month, now.day, now.hour, now.minute, now.second);
}

// The result points into the caller's bytes and must not outlive them. For a text of spaces only,
// the first loop moves begin up to end and the view is empty.
std::string_view TrimView(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && text[begin] == ' ') ++begin;
  while (end > begin && text[end - 1] == ' ') --end;
  return text.substr(begin, end - begin);
}

std::string Trim(std::string_view text) { return std::string(TrimView(text)); }

std::string_view WithoutByteOrderMark(std::string_view text) {
  constexpr std::string_view kMark = "\xEF\xBB\xBF";
  // substr clamps its count to the text's length, so a text shorter than the mark compares unequal
  // and comes back whole.
  return text.substr(0, kMark.size()) == kMark ? text.substr(kMark.size()) : text;
}

std::string UpperText(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpperChar(c);
  return out;
}

std::string LowerText(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = LowerChar(c);
  return out;
}

std::string UpperTrim(std::string_view text) { return UpperText(TrimView(text)); }

bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
  a = TrimView(a);
  b = TrimView(b);
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpperChar(a[i]) != UpperChar(b[i])) return false;
  }
  return true;
}

std::string YesNoText(bool flag) { return flag ? "yes" : "no"; }

std::string ChooseText(bool flag, std::string_view first, std::string_view second) {
  return std::string(flag ? first : second);
}

std::string StripTrailingNewlines(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && (text[end - 1] == '\r' || text[end - 1] == '\n')) --end;
  return std::string(text.substr(0, end));
}

std::string TrimCharBothEnds(std::string_view text, char ch) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && text[begin] == ch) ++begin;
  while (end > begin && text[end - 1] == ch) --end;
  return std::string(text.substr(begin, end - begin));
}

std::string ReplaceAll(std::string_view text, std::string_view search, std::string_view replacement) {
  // An empty search would be found at every position without moving `from`, and the loop would
  // never end.
  if (search.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (;;) {
    std::size_t hit = text.find(search, from);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(from, hit - from));
    out.append(replacement);
    // Continuing behind the hit keeps matches from overlapping: replacing "aa" by "a" in "aaa"
    // gives "aa", since only the first two bytes match.
    from = hit + search.size();
  }
  out.append(text.substr(from));
  return out;
}

// Line breaks go first, anywhere in the text, so that spaces standing before them become trailing
// and are trimmed: "x \r\n" gives "x". Inner breaks vanish without a space, so "a\r\nb" gives
// "ab".
std::string TrimLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '\r' && c != '\n') out.push_back(c);
  }
  return Trim(out);
}

// Each byte is replaced one for one, so an inner CR LF leaves two spaces. Double quotes are kept
// as they are.
std::string CsvSafeText(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == ',') c = ';';
    else if (c == '|') c = '/';
    else if (c == '\r' || c == '\n') c = ' ';
  }
  return Trim(out);
}

// Allowed bytes keep their case, and hyphens survive: "my  app!" gives "my_app". A text with no
// usable byte ends up empty after the underscores are stripped and becomes "Project".
std::string SafeIdentifier(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    char mapped = IsIdentifierByte(c) ? c : '_';
    // Collapsing runs of "_" while building equals replacing "__" until none is left.
    if (mapped == '_' && !out.empty() && out.back() == '_') continue;
    out.push_back(mapped);
  }
  out = TrimCharBothEnds(Trim(out), '_');
  return out.empty() ? "Project" : out;
}

// SafeIdentifier reduces the separators first, then each word gets one capital and lower case for
// the rest: "my-APP name" gives "MyAppName". Empty input arrives here as "Project"; "Stub" is left
// for identifiers of hyphens alone, such as "-".
std::string PascalName(std::string_view text) {
  std::string identifier = SafeIdentifier(text);
  std::string out;
  bool word_start = true;
  for (char c : identifier) {
    if (c == '_' || c == '-' || c == ' ') {
      word_start = true;
      continue;
    }
    out.push_back(word_start ? UpperChar(c) : LowerChar(c));
    word_start = false;
  }
  return out.empty() ? "Stub" : out;
}

// Skips n - 1 delimiters and takes what follows: for field 3 of "a,b,c", begin moves from 0 to 2
// to 4. An empty field and a missing one look the same to the caller.
std::string ParseField(std::string_view text, int n, char delimiter) {
  if (n < 1) return {};
  std::size_t begin = 0;
  for (int field = 1; field < n; ++field) {
    std::size_t hit = text.find(delimiter, begin);
    if (hit == std::string_view::npos) return {};
    begin = hit + 1;
  }
  std::size_t end = text.find(delimiter, begin);
  if (end == std::string_view::npos) end = text.size();
  return std::string(text.substr(begin, end - begin));
}

std::vector<std::string> SplitFields(std::string_view text, char delimiter) {
  std::vector<std::string> fields;
  std::size_t begin = 0;
  for (;;) {
    std::size_t hit = text.find(delimiter, begin);
    if (hit == std::string_view::npos) {
      // The rest after the last delimiter is always a field, so "a," yields "a" and an empty one.
      fields.emplace_back(text.substr(begin));
      return fields;
    }
    fields.emplace_back(text.substr(begin, hit - begin));
    begin = hit + 1;
  }
}

// Counts LF bytes plus one, so "a\n" has two lines, the second empty. SplitLines and LineAt follow
// the same rule and must change together with this.
int CountLines(std::string_view text) {
  if (text.empty()) return 0;
  int count = 1;
  for (char c : text) {
    if (c == '\n') ++count;
  }
  return count;
}

std::string LineAt(std::string_view text, int n) {
  if (n < 1 || text.empty()) return {};
  std::size_t begin = 0;
  for (int line = 1; line < n; ++line) {
    std::size_t hit = text.find('\n', begin);
    if (hit == std::string_view::npos) return {};
    begin = hit + 1;
  }
  std::size_t end = text.find('\n', begin);
  if (end == std::string_view::npos) end = text.size();
  return LineWithoutCr(text, begin, end);
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  // Without this an empty text would yield one empty line and disagree with CountLines, which
  // gives 0.
  if (text.empty()) return lines;
  std::size_t begin = 0;
  for (;;) {
    std::size_t hit = text.find('\n', begin);
    if (hit == std::string_view::npos) {
      lines.push_back(LineWithoutCr(text, begin, text.size()));
      return lines;
    }
    lines.push_back(LineWithoutCr(text, begin, hit));
    begin = hit + 1;
  }
}

bool TextInList(std::string_view list, std::string_view item) {
  // A blank item is never in the list, even when the list has blank lines.
  if (TrimView(item).empty()) return false;
  for (const std::string& line : SplitLines(list)) {
    if (SameTextIgnoringCase(TrimLine(line), item)) return true;
  }
  return false;
}

// Unknown words, empty text included, give default_text exactly as passed, which need not be "Yes"
// or "No".
std::string NormalizeYesNo(std::string_view text, std::string_view default_text) {
  std::string word = UpperTrim(text);
  if (word == "YES" || word == "Y" || word == "TRUE" || word == "1") return "Yes";
  if (word == "NO" || word == "N" || word == "FALSE" || word == "0") return "No";
  return std::string(default_text);
}

// Only the exact word PASS, in any case and with outer spaces, counts; "PASSED" and empty text
// both give "Failed".
std::string PassFailWord(std::string_view text) { return UpperTrim(text) == "PASS" ? "Passed" : "Failed"; }

bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

size_t FindWholeWord(std::string_view text, std::string_view word, size_t from) {
  if (word.empty()) return std::string_view::npos;
  const bool wordStart = IsWordChar(word.front());
  const bool wordEnd = IsWordChar(word.back());
  // A rejected hit moves the search on by one byte, so overlapping candidates are still tried. For
  // "cat" in "concat cat" the hit at 3 fails because "n" precedes it, and 7 is returned.
  for (size_t at = text.find(word, from); at != std::string_view::npos; at = text.find(word, at + 1)) {
    const size_t end = at + word.size();
    const bool startOk = !wordStart || at == 0 || !IsWordChar(text[at - 1]);
    const bool endOk = !wordEnd || end == text.size() || !IsWordChar(text[end]);
    if (startOk && endOk) return at;
  }
  return std::string_view::npos;
}

// ---- paths ----

int LastBackslashPos(std::string_view text) {
  std::size_t hit = text.find_last_of("\\/");
  // The 1-based position is also the 0-based index of the first byte after the separator, which
  // FileNameOf uses directly.
  return hit == std::string_view::npos ? 0 : static_cast<int>(hit) + 1;
}

// Trailing separators are ignored, so "a/b/" gives "a". A name without a separator is returned
// unchanged rather than as empty, so a loop that climbs folders must stop when the result no
// longer changes.
std::string ParentFolder(std::string_view path) {
  std::string stripped = StripTrailingSeparators(Trim(path));
  int pos = LastBackslashPos(stripped);
  if (pos == 0) return stripped;
  if (pos == 1) return stripped.substr(0, 1);  // a child of "/" has "/" as its parent
  return stripped.substr(0, static_cast<std::size_t>(pos) - 1);
}

// Trailing separators are not stripped here, so "a/b/" has an empty file name.
std::string FileNameOf(std::string_view path) {
  std::string trimmed = Trim(path);
  int pos = LastBackslashPos(trimmed);
  return pos == 0 ? trimmed : trimmed.substr(static_cast<std::size_t>(pos));
}

std::string detail::AppRootFromExeFolder(std::string_view exe_folder) {
  std::string folder(exe_folder);
  while (folder.size() > 1 && IsSeparator(folder.back())) folder.pop_back();
  std::string result = folder;
  if (UpperText(FileNameOf(folder)) == "BUILD") {
    result = ParentFolder(folder);
  } else {
    // Upper-casing and turning separators keep every byte's position, so a hit is also valid in
    // `folder`. For "/srv/app/Build/Tests" the hit is at 8 and the root is "/srv/app"; the first,
    // outermost build folder wins. The added "/" lets a last part match as a whole name.
    std::string upper = UpperText(ToDiskPath(folder)) + "/";
    std::size_t hit = upper.find("/BUILD/");
    if (hit != std::string::npos) result = folder.substr(0, hit);
  }
  // A build folder directly below "/" would make the root empty or "/": both "/build" and
  // "/build/x" therefore fall back to the executable's folder.
  if (result.empty() || result == "/" || LastBackslashPos(result) == 0) return folder;
  return result;
}

std::string FixtureProducerFolderRefusal(std::string_view folder) {
  std::string root = UpperText(ReplaceAll(Trim(folder), "/", "\\"));
  // The closing separator lets the searches below match the last folder of the path too. An empty
  // folder becomes a lone separator and is refused by the first search.
  if (root.empty() || root.back() != '\\') root += '\\';
  if (root.find("\\BUILD\\TESTS\\RELIABILITYCONFIG_") == std::string::npos) {
    return "Fixture executable root is outside the owned Build\\Tests reliability tree.";
  }
  if (root.find("\\PRODUCERCLEAN\\") == std::string::npos &&
      root.find("\\PRODUCERNEGATIVE\\") == std::string::npos) {
    return "Fixture executable root is not a canonical producer fixture root.";
  }
  return {};
}

std::string AppRoot() {
  // A producer copy of the configuration fixture loads and saves the settings of its own Config folder, whatever
  // root the process around it uses: the external check compares that copy's files.
  const std::string exe_folder = ExecutableFolder();
  if (FixtureProducerFolderRefusal(exe_folder).empty()) return StripTrailingSeparators(exe_folder);
  // A value of "/" is stripped to nothing and so counts as not set, which keeps the file system
  // root from becoming the application root.
  std::string configured = StripTrailingSeparators(Trim(EnvironmentValue(kAppRootVariable)));
  if (configured.empty()) return detail::AppRootFromExeFolder(exe_folder);
  // A relative root is read against the folder the program runs in (its children run elsewhere: see
  // AnchorAppRootVariable, which the program calls before anything starts).
  if (configured.front() != '/') configured = JoinPath(CurrentFolder(), configured);
  return configured;
}

// Once this has succeeded, a value that was relative is absolute, and AppRoot no longer depends on
// later changes of the current folder. With "data/" and the current folder "/srv" the variable
// becomes "/srv/data".
bool AnchorAppRootVariable() {
  const std::string configured = Trim(EnvironmentValue(kAppRootVariable));
  if (configured.empty() || configured.front() == '/') return true;
  const std::string here = CurrentFolder();
  if (here.empty()) return false;
  return SetEnvironmentValue(kAppRootVariable, StripTrailingSeparators(JoinPath(here, configured)));
}

// Only a leading "/" counts as absolute: "\logs" loses its separator in JoinPath and lands below
// the application root. Leading "./" or ".\" parts are dropped, however many, while ".." parts
// stay in the text.
std::string ResolveAppPath(std::string_view path) {
  std::string trimmed = Trim(path);
  if (trimmed.empty()) return {};
  if (trimmed.front() == '/') return trimmed;
  if (trimmed.rfind("~/", 0) == 0) return JoinPath(HomeFolder(), trimmed.substr(2));
  // This view points into `trimmed`, which must stay unchanged while it is in use.
  std::string_view rest = trimmed;
  while (rest.size() >= 2 && rest[0] == '.' && IsSeparator(rest[1])) rest.remove_prefix(2);
  return JoinPath(AppRoot(), rest);
}

std::string FileBulletList(std::string_view path) {
  std::string out;
  for (const std::string& line : SplitLines(ReadTextFile(path))) {
    std::string item = TrimLine(line);
    // The test runs on the trimmed line, so indented lines starting with "#" or ";" are skipped as
    // well. If nothing remains, the result is empty.
    if (item.empty() || item.front() == '#' || item.front() == ';') continue;
    if (!out.empty()) out += "\r\n";
    out += "- " + item;
  }
  return out;
}

std::string ToDiskPath(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

// A relative part with a leading separator still goes below the base: "/a" and "/b" give "/a/b".
// Nothing is normalized, so ".." parts remain.
std::string JoinPath(std::string_view base, std::string_view relative) {
  std::string rel = ToDiskPath(relative);
  std::size_t skip = rel.find_first_not_of('/');
  rel = skip == std::string::npos ? std::string() : rel.substr(skip);
  std::string joined = ToDiskPath(base);
  if (joined.empty()) return rel;
  while (joined.size() > 1 && joined.back() == '/') joined.pop_back();
  if (rel.empty()) return joined;
  if (joined.back() != '/') joined.push_back('/');
  return joined + rel;
}

std::string detail::FormatTimeStamp(int year, int month, int day, int hour, int minute, int second) {
  char buffer[64];
  // The arguments come year first but are printed month first; snprintf limits the text to the
  // buffer.
  std::snprintf(buffer, sizeof buffer, "%02d-%02d-%04d %02d:%02d:%02d", month, day, year, hour, minute, second);
  return buffer;
}

namespace {

/// The length of the valid UTF-8 sequence of two to four bytes at `at` (no overlong form, no surrogate, nothing
/// above U+10FFFF); 0 when none starts there.
size_t Utf8SequenceAt(std::string_view text, size_t at) {
  // char may be signed, and a negative value would fail the comparisons with 0xC2 and above.
  const auto byte = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  size_t length = 0;
  unsigned low = 0x80, high = 0xBF;  // the range of the second byte
  // Leads 0xC0 and 0xC1 could only start overlong forms and are left out. The narrowed second-byte
  // ranges below do the rest: 0xE0 and 0xF0 exclude overlong forms, 0xED surrogates, and 0xF4 code
  // points beyond the Unicode limit.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The length test must come first, as it keeps the reads of the following bytes inside the text.
  if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

/// `prefix` and `value` in `digits` lower-case hexadecimal digits.
void AppendHexEscape(std::string& out, std::string_view prefix, unsigned value, int digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += prefix;
  // Takes four bits at a time from the top: 0x1B in two digits uses shifts 4 and 0 and gives "1b".
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
}

/// The code point of the valid UTF-8 sequence of `length` bytes at `at`.
unsigned CodePointAt(std::string_view text, size_t at, size_t length) {
  // Indexed by sequence length; entries 0 and 1 only fill the gap. For the bytes C2 85 the lead
  // leaves 2, and 2 shifted by six with 5 added gives 0x85.
  static constexpr unsigned kLeadBits[] = {0, 0, 0x1F, 0x0F, 0x07};
  unsigned code = static_cast<unsigned char>(text[at]) & kLeadBits[length];
  for (size_t i = 1; i < length; ++i) code = (code << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  return code;
}

/// The bidirectional embedding, override and isolate controls, which reorder what a reader sees.
bool IsBidiControl(unsigned code) { return (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069); }

/// The escapes of EscapeControlBytes; for one `item` (QuotedItem) tab and line breaks and the bidirectional controls
/// are escaped too, and a backslash or double quote is doubled by a backslash.
std::string EscapeOutsideText(std::string_view text, bool item) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Only the CR directly before an LF belongs to a line break. In "\r\r\n" the first CR is
    // escaped and the second kept.
    const bool lineBreak = c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n');
    // This must precede the printable range, which contains both characters and would copy them
    // without their backslash.
    if (item && (c == '\\' || c == '"')) {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if ((c >= 0x20 && c < 0x7F) || (!item && (c == '\t' || lineBreak))) {
      out += static_cast<char>(c);
      ++i;
    } else if (c < 0x80) {
      AppendHexEscape(out, "\\x", c, 2);
      ++i;
    } else if (const size_t length = Utf8SequenceAt(text, i); length == 0) {
      // Only one byte is consumed, so scanning resumes at the very next one and valid text after a
      // broken sequence is kept: E2 82 41 gives "\xe2\x82A".
      AppendHexEscape(out, "\\x", c, 2);
      ++i;
    } else if (const unsigned code = CodePointAt(text, i, length); code < 0xA0 || (item && IsBidiControl(code))) {
      AppendHexEscape(out, "\\u", code, 4);  // a C1 control (U+0080..U+009F) or, in an item, a bidi control
      i += length;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

}  // namespace

std::string EscapeControlBytes(std::string_view text) { return EscapeOutsideText(text, false); }

std::string QuotedItem(std::string_view text) {
  std::string quoted(1, '"');
  quoted += EscapeOutsideText(text, true);
  quoted += '"';
  return quoted;
}

std::string JoinStreams(std::string_view out, std::string_view err) {
  std::string text(out);
  // A break is added only between two non-empty streams and only if missing: "ok" and "bad" give
  // "ok\nbad", while a single stream passes unchanged.
  if (!out.empty() && !err.empty() && out.back() != '\n') text += '\n';
  text += err;
  return text;
}

// No lines and one empty line both give an empty text, so the two cannot be told apart afterwards.
std::string JoinCrLf(const std::vector<std::string>& lines) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += lines[i];
  }
  return text;
}

// Every line appended here ends in CR LF, the last one too, unlike the result of JoinCrLf.
void AppendBufferLine(std::string& buffer, std::string_view line) {
  buffer.append(line);
  buffer.append("\r\n");
}

}  // namespace velmaris
