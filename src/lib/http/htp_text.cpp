/*
 * Converts text between UTF-8, UTF-16 and a few single-byte code pages, and holds small text
 * helpers for previews, request verbs and GUIDs. UTF-16 is the hub of the code page conversions:
 * the source page is decoded to it and the target page encoded from it. Malformed input does not
 * stop a conversion, since U+FFFD or "?" takes its place, and an unknown page hands the input back
 * as it came. The table of mojibake repairs is built on first use from the same encoder and
 * decoder, so a change to either also changes what is repaired.
 */
#include "lib/http/htp_text.h"

#include <array>
#include <cstdio>
#include <random>
#include <utility>
#include <vector>

#include "lib/http/htp_state.h"

namespace velmaris {
namespace {

constexpr char16_t kReplacement = 0xFFFD;
// Counts UTF-16 units, so an emoji counts twice. HTP_WideToUtf8 applies it; the code page
// conversions call EncodeUtf8 directly and have no such bound.
constexpr size_t kWideToUtf8Limit = 12500000;

/// Code page 1252 at 0x80..0x9F; the five unassigned bytes keep their C1 value.
constexpr std::array<char16_t, 32> kCp1252High{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

/// Where ISO 8859-15 differs from ISO 8859-1.
constexpr std::array<std::pair<unsigned char, char16_t>, 8> kLatin9Changes{{
    {0xA4, 0x20AC}, {0xA6, 0x0160}, {0xA8, 0x0161}, {0xB4, 0x017D},
    {0xB8, 0x017E}, {0xBC, 0x0152}, {0xBD, 0x0153}, {0xBE, 0x0178}}};

// Maps one byte to its UTF-16 unit. Callers first check the page with IsSingleBytePage, because an
// unlisted page would be read as 28591. In page 1252 the byte 0x80 gives U+20AC from the table,
// while 0xE4 lies above the table and stands for itself.
char16_t SingleByteChar(int32_t page, unsigned char byte) {
  if (byte < 0x80) return byte;
  switch (page) {
    case 1252: return byte < 0xA0 ? kCp1252High[byte - 0x80] : byte;
    case 28605:
      for (const auto& change : kLatin9Changes) {
        if (change.first == byte) return change.second;
      }
      return byte;
    case 20127: return kReplacement;
    default: return byte;  // 28591
  }
}

bool IsSingleBytePage(int32_t page) { return page == 1252 || page == 28591 || page == 28605 || page == 20127; }

/// The system's ANSI code page (0) and the thread's (3) are UTF-8 here.
bool IsUtf8Page(int32_t page) { return page == 65001 || page == 0 || page == 3; }

// Writes one or two UTF-16 units. For U+1F600 the offset is 0xF600, whose upper bits 0x3D give
// 0xD83D and whose lower ten bits 0x200 give 0xDE00.
void AppendCodePoint(std::u16string& out, char32_t cp) {
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  } else {
    out += static_cast<char16_t>(cp);
  }
}

std::u16string DecodeUtf8(std::string_view bytes) {
  std::u16string out;
  // A sequence yields no more units than it has bytes, so this reservation is enough.
  out.reserve(bytes.size());
  size_t i = 0;
  const size_t n = bytes.size();
  while (i < n) {
    const unsigned char lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      out += static_cast<char16_t>(lead);
      ++i;
      continue;
    }
    int need = 0;
    // Bounds for the second byte, narrowed after four of the lead bytes. After 0xE0 and 0xF0 the
    // raised lower bound refuses overlong forms; after 0xED the upper bound keeps surrogates out,
    // and after 0xF4 it keeps the value at or below U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    char32_t cp = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      need = 1;
      cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      need = 2;
      cp = lead & 0x0F;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      need = 3;
      cp = lead & 0x07;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      // A continuation byte without a lead, the overlong leads 0xC0 and 0xC1, and 0xF5 upwards
      // each cost one byte and give one replacement.
      out += kReplacement;
      ++i;
      continue;
    }
    int taken = 0;
    bool valid = true;
    for (int k = 1; k <= need; ++k) {
      if (i + k >= n) {
        valid = false;
        break;
      }
      const unsigned char next = static_cast<unsigned char>(bytes[i + k]);
      const unsigned char lo = (k == 1) ? low : 0x80;
      const unsigned char hi = (k == 1) ? high : 0xBF;
      if (next < lo || next > hi) {
        valid = false;
        break;
      }
      cp = (cp << 6) | (next & 0x3F);
      ++taken;
    }
    if (!valid) {
      out += kReplacement;
      // Skips the lead and the continuation bytes that fitted, but not the byte that broke the
      // sequence, which is read again as a possible lead. E2 82 41 thus gives one U+FFFD and then
      // "A".
      i += 1 + taken;
      continue;
    }
    AppendCodePoint(out, cp);
    i += 1 + need;
  }
  return out;
}

// Expects a code point that is not a surrogate; EncodeUtf8 filters those out first. U+20AC takes
// the three-byte branch and becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string EncodeUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // Reverses AppendCodePoint: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The extra
      // increment below steps over the low half.
      const char32_t cp = 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      AppendUtf8(out, cp);
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      // A surrogate without its partner has no UTF-8 form, so it is replaced and the output stays
      // valid.
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, unit);
    }
  }
  return out;
}

// Replaces in one pass from left to right. The search resumes behind each match in the source
// text, so inserted text is not searched again.
template <typename Text>
Text ReplaceAll(Text text, const Text& from, const Text& to) {
  // An empty pattern would match at the same place for ever.
  if (from.empty()) return text;
  Text out;
  size_t start = 0;
  for (size_t at = text.find(from); at != Text::npos; at = text.find(from, start)) {
    out.append(text, start, at - start);
    out += to;
    start = at + from.size();
  }
  out.append(text, start, Text::npos);
  return out;
}

template <typename Char>
std::basic_string<Char> Widen(const char* ascii) {
  std::basic_string<Char> out;
  for (const char* p = ascii; *p != '\0'; ++p) out += static_cast<Char>(*p);
  return out;
}

// Keeps the first head and the last tail units and states how many were dropped between them.
// "abcdefghij" with 3 and 2 becomes "abc...<5 omitted>...ij". Negative lengths count as 0, and
// when both are 0 the whole text is shown.
template <typename Char>
std::basic_string<Char> PreviewOf(std::basic_string_view<Char> text, int32_t head, int32_t tail) {
  using Text = std::basic_string<Char>;
  if (head < 0) head = 0;
  if (tail < 0) tail = 0;
  if (text.empty()) return {};
  Text preview;
  const size_t length = text.size();
  // Added as size_t, since the sum of two large int32_t values could overflow.
  const size_t sum = static_cast<size_t>(head) + static_cast<size_t>(tail);
  if (sum != 0 && sum < length) {
    const size_t first = std::min<size_t>(static_cast<size_t>(head), length);
    const size_t rest = length - first;
    const size_t last = std::min<size_t>(static_cast<size_t>(tail), rest);
    preview = Text(text.substr(0, first));
    preview += Widen<Char>("...<");
    preview += Widen<Char>(std::to_string(rest - last).c_str());
    preview += Widen<Char>(" omitted>...");
    preview += Text(text.substr(length - last));
  } else {
    preview = Text(text);
  }
  // The pair goes first, as replacing "\r" or "\n" earlier would split it into two markers. The
  // text was cut before this, so markers can make the preview longer than head plus tail.
  preview = ReplaceAll<Text>(preview, Widen<Char>("\r\n"), Widen<Char>("<CRLF>"));
  preview = ReplaceAll<Text>(preview, Widen<Char>("\r"), Widen<Char>("<CR>"));
  preview = ReplaceAll<Text>(preview, Widen<Char>("\n"), Widen<Char>("<LF>"));
  return preview;
}

struct MojibakeFix {
  std::u16string broken;
  std::u16string meant;
};

/// The characters that the repair restores: seven letters, then emoji.
constexpr std::array<char32_t, 52> kRepairedCharacters{
    0x00E4,  0x00C4,  0x00F6,  0x00D6,  0x00FC,  0x00DC,  0x00DF,
    0x1F600, 0x1F601, 0x1F602, 0x1F923, 0x1F603, 0x1F604, 0x1F605, 0x1F606, 0x1F609, 0x1F60A,
    0x1F60B, 0x1F60E, 0x1F60D, 0x1F618, 0x1F642, 0x1F914, 0x1F610, 0x1F611, 0x1F644, 0x1F60F,
    0x1F623, 0x1F625, 0x1F62E, 0x1F62A, 0x1F62B, 0x1F634, 0x1F60C, 0x1F61B, 0x1F61C, 0x1F61D,
    0x1F612, 0x1F613, 0x1F614, 0x1F615, 0x1F643, 0x1F622, 0x1F62D, 0x1F631, 0x1F621, 0x1F44D,
    0x1F44E, 0x1F389, 0x2705,  0x2764,  0x2B50};

// Builds the table once, on the first call; the language makes the initialisation of a local
// static thread-safe.
const std::vector<MojibakeFix>& MojibakeFixes() {
  static const std::vector<MojibakeFix> fixes = [] {
    std::vector<MojibakeFix> list;
    // For U+00E4 the UTF-8 bytes C3 A4, read as page 1252, give U+00C3 U+00A4, which is what the
    // repair looks for. For U+1F600 the bytes become C3 B0 9F 98 80 and so five characters.
    for (char32_t meant : kRepairedCharacters) {
      std::string bytes;
      AppendUtf8(bytes, meant);
      // Four-byte forms arrive with their first byte encoded a second time.
      if (bytes.size() == 4) bytes = "\xC3\xB0" + bytes.substr(1);
      std::u16string broken;
      detail::DecodeCodePage(1252, bytes, broken);
      std::u16string wide;
      AppendCodePoint(wide, meant);
      list.push_back({broken, wide});
    }
    return list;
  }();
  return fixes;
}

}  // namespace

namespace detail {

// Clears the output first, so a false return leaves it empty.
bool DecodeCodePage(int32_t page, std::string_view bytes, std::u16string& text) {
  text.clear();
  if (IsUtf8Page(page)) {
    text = DecodeUtf8(bytes);
    return true;
  }
  if (!IsSingleBytePage(page)) return false;
  text.reserve(bytes.size());
  for (char c : bytes) text += SingleByteChar(page, static_cast<unsigned char>(c));
  return true;
}

bool EncodeCodePage(int32_t page, std::u16string_view text, std::string& bytes) {
  bytes.clear();
  if (IsUtf8Page(page)) {
    bytes = EncodeUtf8(text);
    return true;
  }
  if (!IsSingleBytePage(page)) return false;
  // Works unit by unit, so a character stored as a surrogate pair gives two "?".
  for (char16_t unit : text) {
    char out = '?';
    if (unit < 0x80) {
      out = static_cast<char>(unit);
    } else {
      // Searches SingleByteChar backwards, so one mapping serves both directions. U+20AC is found
      // at 0x80 in page 1252 and at 0xA4 in 28605; U+00A4 has no byte in 28605 and stays "?".
      for (int b = 0x80; b <= 0xFF; ++b) {
        if (SingleByteChar(page, static_cast<unsigned char>(b)) == unit) {
          out = static_cast<char>(b);
          break;
        }
      }
    }
    bytes += out;
  }
  return true;
}

std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string TrimBlanks(std::string_view text) {
  const size_t start = text.find_first_not_of(' ');
  // Must come before the length is worked out: with nothing but blanks both positions would be
  // npos and substr would throw.
  if (start == std::string_view::npos) return {};
  const size_t end = text.find_last_not_of(' ');
  return std::string(text.substr(start, end - start + 1));
}

std::u16string TrimBlanks(std::u16string_view text) {
  const size_t start = text.find_first_not_of(u' ');
  if (start == std::u16string_view::npos) return {};
  const size_t end = text.find_last_not_of(u' ');
  return std::u16string(text.substr(start, end - start + 1));
}

}  // namespace detail

std::u16string HTP_Utf8ToWide(std::string_view bytes) {
  if (bytes.empty()) return {};
  return DecodeUtf8(bytes);
}

std::string HTP_WideToUtf8(std::u16string_view text) {
  if (text.empty() || text.size() > kWideToUtf8Limit) return {};
  return EncodeUtf8(text);
}

std::u16string HTP_ConvertUtf8ToWString(std::string_view bytes, int32_t& code) {
  // Malformed bytes turn into U+FFFD rather than fail, so the code is 0 on both paths.
  code = 0;
  if (bytes.empty()) return {};
  return DecodeUtf8(bytes);
}

std::string INT_ConvertCodePage(std::string_view bytes, int32_t from, int32_t to) {
  std::u16string wide;
  // An unknown page on either side returns the input bytes, so the result alone does not show
  // whether a conversion took place.
  if (!detail::DecodeCodePage(from, bytes, wide) || wide.empty()) return std::string(bytes);
  std::string out;
  if (!detail::EncodeCodePage(to, wide, out)) return std::string(bytes);
  return out;
}

std::string HTP_AnsiToUtf8(std::string_view bytes) { return INT_ConvertCodePage(bytes, 0, 65001); }
std::string HTP_Cp1252ToUtf8(std::string_view bytes) { return INT_ConvertCodePage(bytes, 1252, 65001); }
std::string HTP_Utf8ToCp1252(std::string_view bytes) { return INT_ConvertCodePage(bytes, 65001, 1252); }

void INT_RepairMojibake(std::u16string& text) {
  if (text.empty()) return;
  // The fixes run in table order, each on the result of the one before. Text without a broken
  // sequence passes unchanged.
  for (const MojibakeFix& fix : MojibakeFixes()) text = ReplaceAll(text, fix.broken, fix.meant);
}

std::string HTP_PreviewText(std::string_view text, int32_t head, int32_t tail) {
  return PreviewOf<char>(text, head, tail);
}

std::u16string HTP_PreviewText(std::u16string_view text, int32_t head, int32_t tail) {
  return PreviewOf<char16_t>(text, head, tail);
}

std::string HTP_Get_Request_Type(std::string_view verb) {
  struct VerbName {
    const char* name;
    const char* digit;
  };
  static constexpr std::array<VerbName, 7> kVerbs{{{"GET", "1"},
                                                    {"POST", "2"},
                                                    {"PUT", "3"},
                                                    {"DELETE", "4"},
                                                    {"HEAD", "5"},
                                                    {"PATCH", "6"},
                                                    {"OPTIONS", "7"}}};
  // Outer blanks and case are ignored, so " post " and "2" both give "POST". The error text quotes
  // the verb as it was received.
  const std::string key = detail::AsciiUpper(detail::TrimBlanks(verb));
  for (const VerbName& entry : kVerbs) {
    if (key == entry.name || key == entry.digit) return entry.name;
  }
  HTP_SetError("HTP_Get_Request_Type", 87, "Invalid request type: " + std::string(verb), "");
  return {};
}

std::string HTP_NewGuidText() {
  // One generator per thread, seeded once, so concurrent calls need no lock.
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  std::array<unsigned char, 16> bytes{};
  // Two 64-bit draws fill the sixteen bytes, lowest byte first.
  for (size_t i = 0; i < bytes.size(); i += 8) {
    uint64_t value = generator();
    for (size_t k = 0; k < 8; ++k) bytes[i + k] = static_cast<unsigned char>(value >> (8 * k));
  }
  // Sets the version nibble to 4 and the two variant bits to binary 10, the marks of a random
  // GUID. The third group then starts with 4 and the fourth with 8, 9, A or B.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  // Has room for the 38 characters and the terminating zero.
  char text[40];
  std::snprintf(text, sizeof(text), "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", bytes[0],
                bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return text;
}

}  // namespace velmaris
