/*
 * Converts text between UTF-8 bytes and UTF-16 units, with one decoding loop and one encoding loop
 * that the public conversions share. Those conversions either return a new string or refill one
 * the caller passes, and malformed input never fails: it turns into U+FFFD. Both loops copy runs
 * of ASCII in blocks and handle other characters one at a time. The rest formats numbers and
 * hexadecimal dumps and splits text at a delimiter. Nothing here keeps state between calls.
 */
#include "lib/json/json_text.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmaris {
namespace detail {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

}  // namespace

// Sizes the string for the worst case, one unit per byte, lets WriteUtf8AsWide fill the new part,
// then trims to the end pointer it returns. Text already in the string stays.
void AppendUtf8AsWide(std::string_view bytes, std::u16string& out) {
  const size_t start = out.size();
  out.resize(start + bytes.size());  // never more units than bytes
  out.resize(static_cast<size_t>(WriteUtf8AsWide(bytes, out.data() + start) - out.data()));
}

// The caller must provide room for bytes.size() units at `d`; no bounds check is made and no
// terminator is written.
[[gnu::hot]] char16_t* WriteUtf8AsWide(std::string_view bytes, char16_t* d) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    // Runs of ASCII sixteen bytes at a time where the processor offers it, else eight.
#if defined(__SSE2__)
    while (i + 16 <= n) {
      const __m128i bytes16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      // The mask collects the top bit of each byte, so non-zero means a non-ASCII byte is
      // somewhere in the block. The eight-byte loop below can still take the first half.
      if (_mm_movemask_epi8(bytes16) != 0) break;
      const __m128i zero = _mm_setzero_si128();
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi8(bytes16, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8), _mm_unpackhi_epi8(bytes16, zero));
      d += 16;
      i += 16;
    }
#endif
    while (i + 8 <= n) {
      uint64_t chunk;
      std::memcpy(&chunk, s + i, 8);
      if (chunk & 0x8080808080808080ULL) break;
      for (int k = 0; k < 8; ++k) d[k] = s[i + k];
      d += 8;
      i += 8;
    }
    if (i >= n) break;
    unsigned char c = s[i];
    if (c < 0x80) {
      *d++ = c;
      ++i;
      continue;
    }
    // Well-formed sequences per the Unicode table; an ill-formed maximal subpart becomes one U+FFFD.
    uint32_t cp = 0;
    size_t len = 0;
    // Only the second byte has a narrower range: after E0 and F0 it shuts out overlong forms,
    // after ED the surrogates, and after F4 anything above U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      *d++ = kReplacement;
      ++i;
      continue;
    }
    size_t k = 1;
    bool ok = true;
    for (; k < len; ++k) {
      if (i + k >= n) {
        ok = false;
        break;
      }
      unsigned char cc = s[i + k];
      unsigned char l = (k == 1) ? lo : 0x80, h = (k == 1) ? hi : 0xBF;
      if (cc < l || cc > h) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (!ok) {
      *d++ = kReplacement;
      // Skips the lead byte and the continuation bytes accepted so far, but not the one that
      // failed, which is read again as a new start. E2 82 41 gives U+FFFD and then "A".
      i += k;
      continue;
    }
    i += len;
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600 here, which splits into D83D and DE00.
      cp -= 0x10000;
      *d++ = static_cast<char16_t>(0xD800 + (cp >> 10));
      *d++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      *d++ = static_cast<char16_t>(cp);
    }
  }
  return d;
}

void AppendWideAsUtf8(std::u16string_view text, std::string& out) {
  const char16_t* s = text.data();
  const size_t n = text.size();
  const size_t start = out.size();
  size_t bytes = 0;  // exact output length, so the buffer is sized once
  for (size_t k = 0; k < n; ++k) {
    const char16_t c = s[k];
    bytes += 1 + (c >= 0x80) + (c >= 0x800);  // a valid pair counts 3 + 3 and is written as 4
  }
  out.resize(start + bytes);
  char* d = out.data() + start;
  size_t i = 0;
  while (i < n) {
    // Runs of ASCII sixteen units at a time.
    while (i + 16 <= n) {
      // The units are OR-ed together, so a single test against 0xFF80 finds any unit above 0x7F in
      // the block.
      char16_t any = 0;
      for (int k = 0; k < 16; ++k) any |= s[i + k];
      if (any & 0xFF80) break;
      for (int k = 0; k < 16; ++k) d[k] = static_cast<char>(s[i + k]);
      d += 16;
      i += 16;
    }
    if (i >= n) break;
    char16_t c = s[i];
    if (c < 0x80) {
      *d++ = static_cast<char>(c);
      ++i;
    } else if (c < 0x800) {
      *d++ = static_cast<char>(0xC0 | (c >> 6));
      *d++ = static_cast<char>(0x80 | (c & 0x3F));
      ++i;
    } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      uint32_t cp = 0x10000 + ((static_cast<uint32_t>(c) - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      *d++ = static_cast<char>(0xF0 | (cp >> 18));
      *d++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *d++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *d++ = static_cast<char>(0x80 | (cp & 0x3F));
      i += 2;
    } else {
      // Reached by a lone surrogate too, including a high one that ends the text. U+FFFD takes
      // three bytes, as the size count assumed.
      if (c >= 0xD800 && c <= 0xDFFF) c = kReplacement;
      *d++ = static_cast<char>(0xE0 | (c >> 12));
      *d++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *d++ = static_cast<char>(0x80 | (c & 0x3F));
      ++i;
    }
  }
  // Each surrogate pair was counted as six bytes but written as four, so the surplus is cut off
  // here.
  out.resize(static_cast<size_t>(d - out.data()));
}

std::u16string PlainNumber(int64_t n) {
  std::string digits = std::to_string(n);
  return std::u16string(digits.begin(), digits.end());
}

// 5 gives " 5", 0 gives " 0" and -5 gives "-5".
std::u16string PaddedNumber(int64_t n) {
  std::u16string text = PlainNumber(n);
  if (n >= 0) text.insert(text.begin(), u' ');
  return text;
}


// Each byte becomes one unit without decoding, so the input must be ASCII.
std::u16string Widen(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

}  // namespace detail

std::u16string JSON_Utf8ToWide(std::string_view bytes) {
  std::u16string out;
  detail::AppendUtf8AsWide(bytes, out);
  return out;
}

std::string JSON_WideToUtf8(std::u16string_view text) {
  std::string out;
  detail::AppendWideAsUtf8(text, out);
  return out;
}

std::u16string JSON_AnsiToWide(std::string_view bytes) { return JSON_Utf8ToWide(bytes); }
std::string JSON_WideToAnsi(std::u16string_view text) { return JSON_WideToUtf8(text); }

void JSON_WideToUtf8Into(std::u16string_view text, std::string& out) {
  out.clear();
  detail::AppendWideAsUtf8(text, out);
}

void JSON_Utf8ToWideInto(std::string_view bytes, std::u16string& out) {
  out.clear();
  detail::AppendUtf8AsWide(bytes, out);
}

std::u16string JSON_WideToHexDump(std::u16string_view text) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string out;
  if (text.empty()) return out;
  // Four digits and a blank per unit, one more than needed because the first has no blank before
  // it. "Az" gives "0041 007A".
  out.reserve(text.size() * 5);
  for (size_t i = 0; i < text.size(); ++i) {
    if (i > 0) out.push_back(u' ');
    char16_t c = text[i];
    out.push_back(kHex[(c >> 12) & 0xF]);
    out.push_back(kHex[(c >> 8) & 0xF]);
    out.push_back(kHex[(c >> 4) & 0xF]);
    out.push_back(kHex[c & 0xF]);
  }
  return out;
}

std::u16string JSON_Backslash() { return u"\\"; }
std::u16string JSON_EscapedQuote() { return u"\\\""; }

namespace {

/// Fields between every occurrence of the delimiter; a trailing empty field is kept only when asked.
template <typename Char>
void SplitFields(std::basic_string_view<Char> text, std::basic_string_view<Char> delimiter, bool keepTrailingEmpty,
                 std::vector<std::basic_string<Char>>& out) {
  // Cleared before the text is read, so neither view may point into the strings of `out`.
  out.clear();
  if (text.empty()) return;
  // An empty delimiter would match at every position without moving `pos`, and the loop would
  // never end; the whole text becomes one field instead.
  if (delimiter.empty()) {
    out.emplace_back(text);
    return;
  }
  size_t pos = 0;
  // With "a,b," the second match leaves `pos` at the text's size: the loop runs once more and adds
  // an empty field only when asked. Empty fields at the start or between delimiters are kept
  // either way.
  while (pos < text.size() || (keepTrailingEmpty && pos == text.size())) {
    const size_t hit = text.find(delimiter, pos);
    if (hit == std::basic_string_view<Char>::npos) {
      out.emplace_back(text.substr(pos));
      return;
    }
    out.emplace_back(text.substr(pos, hit - pos));
    pos = hit + delimiter.size();
  }
}

}  // namespace

void INT_SplitAnsi(std::string_view text, std::string_view delimiter, std::vector<std::string>& out) {
  SplitFields(text, delimiter, true, out);
}

void JSON_SplitA(std::string_view text, std::string_view delimiter, std::vector<std::string>& out) {
  INT_SplitAnsi(text, delimiter, out);
}

// Unlike INT_SplitAnsi, drops the empty field after a final delimiter, but only that one: "a,,"
// gives "a" and "", where the byte form gives "a", "" and "".
void INT_SplitWide(std::u16string_view text, std::u16string_view delimiter, std::vector<std::u16string>& out) {
  SplitFields(text, delimiter, false, out);
}

}  // namespace velmaris
