#pragma once
// Text conversions of the JSON library: UTF-8 and code-page bytes to and from wide (UTF-16) text,
// a hexadecimal dump, two constant texts and the two splitters.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmaris {

/// The system code page is UTF-8 on Linux, so the ANSI forms convert as UTF-8.
std::u16string JSON_AnsiToWide(std::string_view bytes);
std::string JSON_WideToAnsi(std::u16string_view text);
/// Invalid UTF-8 sequences become U+FFFD; lone surrogates are written as U+FFFD.
std::string JSON_WideToUtf8(std::u16string_view text);
std::u16string JSON_Utf8ToWide(std::string_view bytes);
void JSON_WideToUtf8Into(std::u16string_view text, std::string& out);
void JSON_Utf8ToWideInto(std::string_view bytes, std::u16string& out);
std::u16string JSON_WideToHexDump(std::u16string_view text);

std::u16string JSON_Backslash();
std::u16string JSON_EscapedQuote();

void INT_SplitAnsi(std::string_view text, std::string_view delimiter, std::vector<std::string>& out);
void JSON_SplitA(std::string_view text, std::string_view delimiter, std::vector<std::string>& out);
void INT_SplitWide(std::u16string_view text, std::u16string_view delimiter, std::vector<std::u16string>& out);

namespace detail {

/// Appends the UTF-16 form of UTF-8 bytes to out.
void AppendUtf8AsWide(std::string_view bytes, std::u16string& out);
/// The same written from `d` on (never more units than bytes); the end of what was written.
char16_t* WriteUtf8AsWide(std::string_view bytes, char16_t* d);
/// Appends the UTF-8 form of UTF-16 text to out.
void AppendWideAsUtf8(std::u16string_view text, std::string& out);

/// Numbers inside the library's messages: padded has one leading blank when not negative.
std::u16string PaddedNumber(int64_t n);
std::u16string PlainNumber(int64_t n);

/// Removes U+0020 at both ends only.
inline std::u16string_view TrimmedView(std::u16string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && text[b] == u' ') ++b;
  while (e > b && text[e - 1] == u' ') --e;
  return text.substr(b, e - b);
}

/// ASCII-only text as wide text (for fixed messages).
std::u16string Widen(std::string_view ascii);

}  // namespace detail
}  // namespace velmaris
