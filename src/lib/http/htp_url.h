#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmaris {

/// A URL split for a request. Host and path are UTF-8; the path includes the query.
struct HtpParsedUrl {
  bool Secure = false;
  std::string Host;
  uint16_t Port = 0;
  std::string Path;
};

bool INT_ParseURL(std::string_view url, HtpParsedUrl& parsed);
bool INT_Htp_ParseUrlSimple(std::string_view url, std::string& host, int32_t& port, std::string& path);
std::string HTP_UrlWithoutQuery(std::string_view url);
std::string HTP_UrlEncode(std::u16string_view text);
std::u16string HTP_UrlDecode(std::string_view encoded);
bool INT_IsHexText(std::string_view text);
int32_t HTP_HexToLong(std::string_view text);

}  // namespace velmaris
