#include "lib/json/json_escape.h"

#include <algorithm>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lib/json/json_tables.h"
#include "lib/json/json_text.h"

namespace velmaris {
namespace detail {

namespace {

constexpr char16_t kHexUpper[] = u"0123456789ABCDEF";

// 0: copy; 1: two-character escape in kShort; 2: \u escape.
struct EscapeClass {
  uint8_t table[128];
  char16_t shortForm[128];
  uint8_t extra[128];           // units added by escaping, slash unchanged
  uint8_t extraWithSlash[128];  // the same with the slash escaped
  constexpr EscapeClass() : table{}, shortForm{}, extra{}, extraWithSlash{} {
    for (int c = 0; c < 0x20; ++c) table[c] = 2;
    table[0x08] = 1, shortForm[0x08] = u'b';
    table[0x09] = 1, shortForm[0x09] = u't';
    table[0x0A] = 1, shortForm[0x0A] = u'n';
    table[0x0C] = 1, shortForm[0x0C] = u'f';
    table[0x0D] = 1, shortForm[0x0D] = u'r';
    table['"'] = 1, shortForm['"'] = u'"';
    table['\\'] = 1, shortForm['\\'] = u'\\';
    for (int c = 0; c < 128; ++c) {
      extra[c] = table[c] == 1 ? 1 : table[c] == 2 ? 5 : 0;
      extraWithSlash[c] = extra[c];
    }
    extraWithSlash['/'] = 1;
    shortForm['/'] = u'/';
  }
};
constexpr EscapeClass kEscape;

/// The escape of one unit as it is stored: its first four units, its last two, and how many of the six it uses.
struct EscapeForm {
  uint64_t head = 0;
  uint32_t tail = 0;
  uint32_t length = 0;
};

constexpr uint64_t Units(char16_t a, char16_t b, char16_t c = 0, char16_t d = 0) {
  return uint64_t{a} | uint64_t{b} << 16 | uint64_t{c} << 32 | uint64_t{d} << 48;
}

/// Two hexadecimal digits of a byte, as two units in one word.
struct HexPairs {
  uint32_t pair[256];
  constexpr HexPairs() : pair{} {
    for (int b = 0; b < 256; ++b) pair[b] = static_cast<uint32_t>(Units(kHexUpper[b >> 4], kHexUpper[b & 0xF]));
  }
};
constexpr HexPairs kHexPairs;

/// The escapes of the units below 0x80 that have one (the slash's is used only when slashes are escaped).
struct AsciiForms {
  EscapeForm form[128];
  constexpr AsciiForms() : form{} {
    for (int c = 0; c < 128; ++c) {
      if (kEscape.extraWithSlash[c] == 1) {
        form[c] = {Units(u'\\', kEscape.shortForm[c]), 0, 2};
      } else if (kEscape.extraWithSlash[c] == 5) {
        form[c] = {Units(u'\\', u'u', u'0', u'0'), kHexPairs.pair[c], 6};
      }
    }
  }
};
constexpr AsciiForms kAsciiForms;

/// The escape of a unit that needs one (chosen without a branch: escapes come in no order a processor can guess).
inline EscapeForm FormOf(char16_t c) {
  const EscapeForm ascii = kAsciiForms.form[c & 0x7F];
  const bool wide = c >= 0x80;
  return {wide ? Units(u'\\', u'u') | uint64_t{kHexPairs.pair[c >> 8]} << 32 : ascii.head,
          wide ? kHexPairs.pair[c & 0xFF] : ascii.tail, wide ? 6u : ascii.length};
}

#if defined(__SSE2__)
/// Finds, eight units at a time, the units that need escaping: anything outside printable ASCII, the quotation
/// mark, the backslash and, when escaped, the slash.
class SpecialUnits {
 public:
  explicit SpecialUnits(bool escapeSlash)
      : flip_(_mm_set1_epi16(static_cast<short>(0x8000))),
        belowSpace_(_mm_set1_epi16(static_cast<short>(0x8020))),
        aboveAscii_(_mm_set1_epi16(static_cast<short>(0x807F))),
        quote_(_mm_set1_epi16(u'"')),
        backslash_(_mm_set1_epi16(u'\\')),
        slash_(_mm_set1_epi16(escapeSlash ? u'/' : u'"')) {}

  /// A bit pair per unit of the eight at `s`, set for those that need escaping.
  int Mask(const char16_t* s) const {
    return _mm_movemask_epi8(Special(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s))));
  }
  /// One bit per unit of eight loaded units, set for those that need escaping.
  unsigned UnitMask(__m128i units) const {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(Special(units), _mm_setzero_si128())));
  }

 private:
  /// All ones in the units that need escaping.
  __m128i Special(__m128i units) const {
    // Units are compared as signed after flipping the top bit, which orders them as unsigned.
    const __m128i ordered = _mm_xor_si128(units, flip_);
    __m128i special = _mm_or_si128(_mm_cmplt_epi16(ordered, belowSpace_), _mm_cmpgt_epi16(ordered, aboveAscii_));
    special = _mm_or_si128(special, _mm_cmpeq_epi16(units, quote_));
    special = _mm_or_si128(special, _mm_cmpeq_epi16(units, backslash_));
    special = _mm_or_si128(special, _mm_cmpeq_epi16(units, slash_));
    return special;
  }

  __m128i flip_, belowSpace_, aboveAscii_, quote_, backslash_, slash_;
};
#endif

/// How many units from the start of `text` need no escaping, found eight at a time where the processor offers
/// it (the rest is left to the unit-by-unit walk).
size_t PlainPrefix(std::u16string_view text, bool escapeSlash) {
  size_t i = 0;
#if defined(__SSE2__)
  const SpecialUnits special(escapeSlash);
  while (i + 8 <= text.size()) {
    const int mask = special.Mask(text.data() + i);
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask))) / 2;
    i += 8;
  }
#else
  (void)text;
  (void)escapeSlash;
#endif
  return i;
}

/// Stores the escape of `c` (a unit that needs one) at `d`, all six units of the longest form whatever its
/// length, and returns the end of the escape.
inline char16_t* PutEscape(char16_t c, char16_t* d) {
  const EscapeForm form = FormOf(c);
  std::memcpy(d, &form.head, sizeof form.head);
  std::memcpy(d + 4, &form.tail, sizeof form.tail);
  return d + form.length;
}

}  // namespace

size_t EscapedLength(std::u16string_view text, bool escapeSlash) {
  const size_t length = text.size();
  size_t extra = 0;
  const uint8_t* table = escapeSlash ? kEscape.extraWithSlash : kEscape.extra;
  while (!text.empty()) {
    text.remove_prefix(PlainPrefix(text, escapeSlash));
    if (text.empty()) break;
    // One unit by hand, then the fast test again.
    const char16_t c = text.front();
    extra += c < 0x80 ? table[c] : 5;
    text.remove_prefix(1);
  }
  return length + extra;
}

[[gnu::hot]] char16_t* WriteEscaped(std::u16string_view text, bool escapeSlash, char16_t* d) {
  const char16_t* s = text.data();
  const size_t n = text.size();
  size_t i = 0;
#if defined(__SSE2__)
  // Eight units at a time, while sixteen are left. Stores are wider than what they keep: a plain run is stored
  // as eight units and an escape as six, and the output then moves on by what they really are. Sixteen units
  // left make at least sixteen of output, so no store passes the end of the text.
  const SpecialUnits special(escapeSlash);
  while (i + 16 <= n) {
    const char16_t* block = s + i;
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
    unsigned mask = special.UnitMask(units);
    if (mask == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), units);
      d += 8;
      i += 8;
      continue;
    }
    unsigned from = 0;  // the first unit of the block not yet written
    do {
      const unsigned at = static_cast<unsigned>(__builtin_ctz(mask));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + from)));
      d = PutEscape(block[at], d + (at - from));
      from = at + 1;
      mask &= mask - 1;
    } while (mask != 0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + from)));
    d += 8 - from;
    i += 8;
  }
  // Eight plain units among the last ones are still taken at once.
  if (i + 8 <= n) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    if (special.UnitMask(units) == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), units);
      d += 8;
      i += 8;
    }
  }
#endif
  const uint8_t* extra = escapeSlash ? kEscape.extraWithSlash : kEscape.extra;
  for (; i < n; ++i) {
    const char16_t c = s[i];
    if (c < 0x80 && extra[c] == 0) {
      *d++ = c;
      continue;
    }
    const EscapeForm form = FormOf(c);
    char16_t units[6];
    std::memcpy(units, &form.head, sizeof form.head);
    std::memcpy(units + 4, &form.tail, sizeof form.tail);
    std::copy_n(units, form.length, d);
    d += form.length;
  }
  return d;
}

void AppendEscaped(std::u16string_view text, bool escapeSlash, std::u16string& out) {
  const size_t length = EscapedLength(text, escapeSlash);
  if (length == text.size()) {
    out.append(text);
    return;
  }
  const size_t start = out.size();
  out.resize(start + length);
  WriteEscaped(text, escapeSlash, out.data() + start);
}

void AppendUnescaped(std::u16string_view text, std::u16string& out) {
  const size_t start = out.size();
  out.resize(start + text.size());
  out.resize(static_cast<size_t>(WriteUnescaped(text, out.data() + start) - out.data()));
}

[[gnu::hot]] char16_t* WriteUnescaped(std::u16string_view text, char16_t* d) {
  const char16_t* s = text.data();
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    char16_t c = s[i++];
    if (c != u'\\') {
      *d++ = c;
      continue;
    }
    if (i >= n) break;  // a trailing backslash is dropped
    char16_t e = s[i++];
    switch (e) {
      case u'b': *d++ = 0x08; break;
      case u'f': *d++ = 0x0C; break;
      case u'n': *d++ = 0x0A; break;
      case u'r': *d++ = 0x0D; break;
      case u't': *d++ = 0x09; break;
      case u'u': {
        if (i + 4 <= n) {
          int32_t v = 0;
          bool ok = true;
          for (size_t k = 0; k < 4; ++k) {
            int32_t h = INT_HexDigitValue(s[i + k]);
            if (h < 0) {
              ok = false;
              break;
            }
            v = v * 16 + h;
          }
          if (ok) {
            *d++ = static_cast<char16_t>(v);
            i += 4;
            break;
          }
        }
        *d++ = u'u';
        break;
      }
      default: *d++ = e; break;
    }
  }
  return d;
}

}  // namespace detail

std::u16string W_JSON_EscapeString(std::u16string_view text, int32_t escapeSlash) {
  std::u16string out;
  if (text.empty()) return out;
  detail::AppendEscaped(text, escapeSlash != 0, out);
  return out;
}

std::u16string W_JSON_UnescapeString(std::u16string_view text) {
  std::u16string out;
  if (text.empty()) return out;
  detail::AppendUnescaped(text, out);
  return out;
}

std::string W_JSON_EscapeStringA(std::string_view utf8) {
  return JSON_WideToUtf8(W_JSON_EscapeString(JSON_Utf8ToWide(utf8), 0));
}

std::string W_JSON_UnescapeStringA(std::string_view utf8) {
  return JSON_WideToUtf8(W_JSON_UnescapeString(JSON_Utf8ToWide(utf8)));
}

bool W_JSON_IsValidNumber(std::u16string_view text) {
  text = detail::TrimmedView(text);
  if (text.empty()) return false;
  int state = 0;
  for (char16_t c : text) {
    const bool zero = c == u'0';
    const bool digit19 = c >= u'1' && c <= u'9';
    int next = -1;
    switch (state) {
      case 0:
        next = c == u'-' ? 1 : zero ? 2 : digit19 ? 3 : -1;
        break;
      case 1:
        next = zero ? 2 : digit19 ? 3 : -1;
        break;
      case 2:
        next = c == u'.' ? 4 : (c == u'e' || c == u'E') ? 6 : -1;
        break;
      case 3:
        next = (zero || digit19) ? 3 : c == u'.' ? 4 : (c == u'e' || c == u'E') ? 6 : -1;
        break;
      case 4:
        next = (zero || digit19) ? 5 : -1;
        break;
      case 5:
        next = (zero || digit19) ? 5 : (c == u'e' || c == u'E') ? 6 : -1;
        break;
      case 6:
        next = (c == u'-' || c == u'+') ? 7 : (zero || digit19) ? 8 : -1;
        break;
      case 7:
      case 8:
        next = (zero || digit19) ? 8 : -1;
        break;
    }
    if (next < 0) return false;
    state = next;
  }
  return state == 2 || state == 3 || state == 5 || state == 8;
}

bool INT_IsDigitChar(std::u16string_view text) { return text.size() == 1 && text[0] >= u'0' && text[0] <= u'9'; }

std::u16string W_JSON_StringToWString(std::string_view bytes) {
  std::u16string out;
  if (bytes.empty()) return out;
  if (bytes.size() % 2 != 0) {
    W_JSON_SetError(u"W_JSON_StringToWString", u"Input STRING has odd byte length, invalid for raw UTF-16LE copy.", 1);
    return out;
  }
  try {
    out.resize(bytes.size() / 2);
  } catch (const std::bad_alloc&) {
    W_JSON_SetError(u"W_JSON_StringToWString", u"WSTRING allocation failed.", 6);
    return std::u16string();
  }
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<char16_t>(b[2 * i] | (b[2 * i + 1] << 8));
  }
  return out;
}

int32_t INT_HexDigitValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

bool INT_IsHexText(std::u16string_view text) {
  for (char16_t c : text) {
    if (INT_HexDigitValue(c) < 0) return false;
  }
  return true;
}

namespace {

/// Value of exactly four hexadecimal digits, -1 otherwise.
int32_t FourHexValue(std::u16string_view text) {
  if (text.size() != 4 || !INT_IsHexText(text)) return -1;
  int32_t v = 0;
  for (char16_t c : text) v = v * 16 + INT_HexDigitValue(c);
  return v;
}

}  // namespace

bool INT_IsHighSurrogateHex(std::u16string_view text) {
  int32_t v = FourHexValue(text);
  return v >= 0xD800 && v <= 0xDBFF;
}

bool INT_IsLowSurrogateEscape(std::u16string_view text) {
  if (text.size() != 6 || text[0] != u'\\' || text[1] != u'u') return false;
  int32_t v = FourHexValue(text.substr(2));
  return v >= 0xDC00 && v <= 0xDFFF;
}

std::u16string INT_SurrogatePairToText(std::u16string_view high, std::u16string_view low) {
  int32_t h = FourHexValue(high), l = FourHexValue(low);
  if (h < 0xD800 || h > 0xDBFF || l < 0xDC00 || l > 0xDFFF) return u"";
  uint32_t cp = 0x10000 + static_cast<uint32_t>(h - 0xD800) * 0x400 + static_cast<uint32_t>(l - 0xDC00);
  return INT_CodePointToText(cp);
}

std::u16string INT_CodePointToText(uint32_t codePoint) {
  if (codePoint > 0x10FFFF) return u"";
  if (codePoint <= 0xFFFF) return std::u16string(1, static_cast<char16_t>(codePoint));
  uint32_t v = codePoint - 0x10000;
  std::u16string out;
  out.push_back(static_cast<char16_t>(0xD800 + v / 0x400));
  out.push_back(static_cast<char16_t>(0xDC00 + v % 0x400));
  return out;
}

uint32_t INT_CharCodeSum(std::u16string_view text) {
  uint32_t sum = 0;
  for (char16_t c : text) sum += c;
  return sum;
}

}  // namespace velmaris
