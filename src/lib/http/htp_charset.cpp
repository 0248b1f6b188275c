/*
 * Decodes a response body to wide text by the charset its Content-Type names. The value is split
 * into media type and charset, the charset is mapped to a code page, and the bytes go through the
 * code-page decoder. The text is returned, while the shared HTTP error state tells an empty result
 * from a failed one. The conversion for a whole request builds on this and returns its failures as
 * quoted messages in place of the text.
 */
#include "lib/http/htp_charset.h"

#include <array>

#include "lib/http/htp_state.h"
#include "lib/http/htp_steps.h"
#include "lib/http/htp_text.h"

namespace velmaris {
namespace {

struct CharsetPage {
  const char* name;
  int32_t page;
};

constexpr std::array<CharsetPage, 6> kCharsetPages{{{"utf-8", 65001},
                                                    {"iso-8859-1", 28591},
                                                    {"windows-1252", 1252},
                                                    {"us-ascii", 20127},
                                                    {"ascii", 20127},
                                                    {"iso-8859-15", 28605}}};

std::u16string Quoted(const std::string& text) { return HTP_Utf8ToWide("\"" + text + "\""); }

}  // namespace

// The match is exact, so the name must already be lowercase; an unlisted name falls back to UTF-8.
int32_t INT_CharsetCodePage(std::string_view charset) {
  for (const CharsetPage& entry : kCharsetPages) {
    if (charset == entry.name) return entry.page;
  }
  return 65001;
}

void INT_ParseContentType(std::string_view contentType, std::string& mediaType, std::string& charset) {
  mediaType.clear();
  charset.clear();
  size_t start = 0;
  bool first = true;
  while (start <= contentType.size()) {
    size_t end = contentType.find(';', start);
    if (end == std::string_view::npos) end = contentType.size();
    const std::string segment = detail::TrimBlanks(contentType.substr(start, end - start));
    start = end + 1;
    if (first) {
      mediaType = detail::AsciiLower(segment);
      first = false;
      continue;
    }
    const size_t equals = segment.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = detail::AsciiLower(detail::TrimBlanks(std::string_view(segment).substr(0, equals)));
    // The value stops at a second '=': "charset=a=b" gives "a".
    const size_t next = segment.find('=', equals + 1);
    std::string value = detail::TrimBlanks(std::string_view(segment).substr(
        equals + 1, next == std::string::npos ? std::string::npos : next - equals - 1));
    if (key != "charset") continue;
    charset = detail::AsciiLower(value);
    if (charset.size() > 1 && charset.front() == '"' && charset.back() == '"') {
      charset = charset.substr(1, charset.size() - 2);
    }
    // The first charset parameter wins.
    return;
  }
}

std::u16string HTP_DecodeByCharset(std::string_view bytes, std::string_view contentType) {
  if (bytes.empty()) return {};
  std::string media_type;
  std::string charset;
  INT_ParseContentType(contentType, media_type, charset);
  if (charset.empty()) charset = "utf-8";
  std::u16string text;
  if (!detail::DecodeCodePage(INT_CharsetCodePage(charset), bytes, text)) {
    HTP_SetError("MultiByteToWideChar (Convert)", 87, "Decoding Error (Charset: " + charset + ")", "");
    return {};
  }
  // Success must reset the code, because HTP_HandleContentTypeConversion takes an empty text with
  // a nonzero code for a failure.
  detail::HtpState().LastErrorCode = 0;
  return text;
}

std::string INT_CharsetFromContentType(std::u16string_view contentType) {
  const std::string text = detail::TrimBlanks(HTP_WideToUtf8(contentType));
  // The uppercase copy serves only the search; the value is cut from the original text and keeps
  // its case. For text/html; charset="utf-8"; x=1 the result is utf-8.
  const size_t at = detail::AsciiUpper(text).find("CHARSET=");
  if (at == std::string::npos) return {};
  std::string value;
  for (char c : text.substr(at + 8)) {
    if (c != '"' && c != '\'') value += c;
  }
  return detail::TrimBlanks(std::string_view(value).substr(0, value.find(';')));
}

bool INT_IsUtf8Response(HttpTransfer* request) {
  if (request == nullptr) return false;
  // A missing charset gives false here, although HTP_DecodeByCharset would decode such a body as
  // UTF-8.
  const std::string charset = detail::AsciiUpper(INT_CharsetFromContentType(INT_QueryHeaderText(*request, "Content-Type")));
  return charset == "UTF-8" || charset == "UTF8";
}

std::u16string HTP_HandleContentTypeConversion(HttpTransfer* request, std::string_view bytes) {
  if (request == nullptr) {
    HTP_SetError("HTP_HandleContentTypeConversion", 6, "Invalid request handle provided.", "");
    return Quoted("Error: Invalid request handle.");
  }
  if (bytes.empty()) return {};
  // The code may be left over from an earlier call, so the header query counts as failed only if
  // the code changes to another nonzero value.
  const int32_t before = HTP_GetLastErrorCode();
  const std::u16string content_type = INT_QueryHeaderText(*request, "Content-Type");
  if (HTP_GetLastErrorCode() != before && HTP_GetLastErrorCode() != 0) {
    return Quoted("Error: Could not retrieve Content-Type header. " + HTP_GetLastError());
  }
  std::u16string text = HTP_DecodeByCharset(bytes, HTP_WideToUtf8(content_type));
  if (!text.empty() || HTP_GetLastErrorCode() == 0) return text;
  return Quoted("Error: Decoding failed. " + HTP_GetLastError());
}

}  // namespace velmaris
