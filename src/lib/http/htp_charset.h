#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmaris {

class HttpTransfer;

/// A response body as wide text, decoded by the charset of a Content-Type value (UTF-8 by default).
std::u16string HTP_DecodeByCharset(std::string_view bytes, std::string_view contentType);
int32_t INT_CharsetCodePage(std::string_view charset);
void INT_ParseContentType(std::string_view contentType, std::string& mediaType, std::string& charset);
std::string INT_CharsetFromContentType(std::u16string_view contentType);
bool INT_IsUtf8Response(HttpTransfer* request);
std::u16string HTP_HandleContentTypeConversion(HttpTransfer* request, std::string_view bytes);

}  // namespace velmaris
