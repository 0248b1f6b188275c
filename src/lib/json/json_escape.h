#pragma once
// String literal bodies, number text and small character tests of the JSON library.

#include <cstdint>
#include <string>
#include <string_view>

namespace velmaris {

std::u16string W_JSON_EscapeString(std::u16string_view text, int32_t escapeSlash);
std::u16string W_JSON_UnescapeString(std::u16string_view text);
std::string W_JSON_EscapeStringA(std::string_view utf8);
std::string W_JSON_UnescapeStringA(std::string_view utf8);
bool W_JSON_IsValidNumber(std::u16string_view text);
bool INT_IsDigitChar(std::u16string_view text);
/// The bytes taken as raw UTF-16LE; an odd count records error 1.
std::u16string W_JSON_StringToWString(std::string_view bytes);
int32_t INT_HexDigitValue(char16_t c);
bool INT_IsHexText(std::u16string_view text);
bool INT_IsHighSurrogateHex(std::u16string_view text);
bool INT_IsLowSurrogateEscape(std::u16string_view text);
std::u16string INT_SurrogatePairToText(std::u16string_view high, std::u16string_view low);
std::u16string INT_CodePointToText(uint32_t codePoint);
uint32_t INT_CharCodeSum(std::u16string_view text);

namespace detail {

/// Length of the escaped body of text.
size_t EscapedLength(std::u16string_view text, bool escapeSlash);
/// Writes the escaped body of text at d (room for EscapedLength units); returns the end.
char16_t* WriteEscaped(std::u16string_view text, bool escapeSlash, char16_t* d);
/// Appends the escaped body of text (no quotes) to out.
void AppendEscaped(std::u16string_view text, bool escapeSlash, std::u16string& out);
/// Appends the unescaped form of an escaped body to out.
void AppendUnescaped(std::u16string_view text, std::u16string& out);
/// The unescaped text written from `out` on (never more units than the text has); the end of what was written.
char16_t* WriteUnescaped(std::u16string_view text, char16_t* out);

}  // namespace detail
}  // namespace velmaris
