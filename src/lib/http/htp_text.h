#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmaris {

/// UTF-8 bytes as wide text; invalid sequences become U+FFFD, a byte-order mark stays as U+FEFF.
std::u16string HTP_Utf8ToWide(std::string_view bytes);
/// Wide text as UTF-8 bytes; empty for a text of more than 12,500,000 characters. Records nothing.
std::string HTP_WideToUtf8(std::u16string_view text);
/// HTP_Utf8ToWide with an error code (0 on success).
std::u16string HTP_ConvertUtf8ToWString(std::string_view bytes, int32_t& code);

/// Re-encodes bytes from one code page to another (65001, 1252, 28591, 28605, 20127; the ANSI pages 0
/// and 3 are UTF-8). Bytes of an unknown source page come back unchanged; characters the target page
/// lacks become "?".
std::string INT_ConvertCodePage(std::string_view bytes, int32_t from, int32_t to);
/// The system's ANSI code page is UTF-8 here: valid text passes unchanged, invalid bytes become U+FFFD.
std::string HTP_AnsiToUtf8(std::string_view bytes);
std::string HTP_Cp1252ToUtf8(std::string_view bytes);
std::string HTP_Utf8ToCp1252(std::string_view bytes);
/// Repairs UTF-8 text that was shown in code page 1252 (umlauts, sharp s and common emoji).
void INT_RepairMojibake(std::u16string& text);

/// A shortened preview with line ends made visible ("<CRLF>", "<CR>", "<LF>").
std::string HTP_PreviewText(std::string_view text, int32_t head, int32_t tail);
std::u16string HTP_PreviewText(std::u16string_view text, int32_t head, int32_t tail);

/// Normalised verb text for a verb name or its digit 1..7; empty (error 87) for any other.
std::string HTP_Get_Request_Type(std::string_view verb);
/// A new random GUID in registry form, 38 characters with braces.
std::string HTP_NewGuidText();

namespace detail {
/// Decodes bytes of a single-byte code page or UTF-8; false for an unknown code page.
bool DecodeCodePage(int32_t page, std::string_view bytes, std::u16string& text);
/// Encodes wide text into a code page; false for an unknown code page.
bool EncodeCodePage(int32_t page, std::u16string_view text, std::string& bytes);
/// ASCII upper-casing; other bytes are kept.
std::string AsciiUpper(std::string_view text);
std::string AsciiLower(std::string_view text);
/// `text` without blanks (U+0020) at both ends.
std::string TrimBlanks(std::string_view text);
std::u16string TrimBlanks(std::u16string_view text);
}  // namespace detail

}  // namespace velmaris
