#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmaris {

/// One request header. Name holds at most 255 characters, Value at most 1023 (longer texts are cut
/// when stored through the library's builders).
struct HtpHeader {
  std::u16string Name;
  std::u16string Value;
};

/// A header array: records 1..n live at vector positions 0..n-1; an empty vector holds no headers.
using HtpHeaderList = std::vector<HtpHeader>;

/// One form field or parsed pair; readers trim the blanks around both texts.
struct HtpFormField {
  std::string Name;
  std::string Value;
};

using HtpFormFieldList = std::vector<HtpFormField>;

inline constexpr size_t kHtpHeaderNameLimit = 255;
inline constexpr size_t kHtpHeaderValueLimit = 1023;
inline constexpr size_t kHtpFieldNameLimit = 256;
inline constexpr size_t kHtpFieldValueLimit = 1024;

HtpHeader MakeHtpHeader(std::u16string_view name, std::u16string_view value);

std::u16string INT_UserAgentText(int32_t index);
void HTP_BuildJsonHeaders(HtpHeaderList& headers, std::string_view key, std::string_view contentType);
void HTP_MergeHeaders(const HtpHeaderList& base, const HtpHeaderList& extra, HtpHeaderList& merged);
/// Either output may be nullptr.
bool INT_ParseKeyValuePairs(std::string_view text, HtpHeaderList* headers, HtpFormFieldList* fields);
void HTP_CopyHeaders(const HtpHeaderList& source, HtpHeaderList& copy);
std::string HTP_LookupPairValue(const std::vector<std::string>& keys, const std::vector<std::string>& values,
                                std::string_view key);
/// The wait a `Retry-After` value asks for, in seconds from `nowUnixSeconds`: a number of seconds, or an HTTP date
/// ("Sun, 06 Nov 1994 08:49:37 GMT", also the obsolete "Sunday, 06-Nov-94 08:49:37 GMT" and
/// "Sun Nov  6 08:49:37 1994"); a date already past gives 0. -1 when the value is neither.
int64_t HTP_RetryAfterSeconds(std::string_view value, int64_t nowUnixSeconds);
/// Adds a header to a request slot. No slot exists unless one was opened, so this normally does nothing.
void HTP_AllocHeaderBuffer(int32_t slot, std::u16string_view name, std::u16string_view value);

}  // namespace velmaris
