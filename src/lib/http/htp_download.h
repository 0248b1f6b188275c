#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/http/htp_headers.h"

namespace velmaris {

class HttpTransfer;

/// Sends a request and streams a 2xx body into `outputPath` (append 1 adds to the file, any other
/// value replaces it). Returns the status whenever the server answered, 0 on other failures.
int32_t HTP_RequestAndSaveToFile(std::string_view verb, std::string_view url, std::string_view outputPath,
                                 std::string_view body, const HtpHeaderList& headers, int32_t flags,
                                 int32_t userAgentIndex, int32_t append);
bool INT_ReceiveResponseToFile(HttpTransfer& request, std::string_view path, int32_t append);

}  // namespace velmaris
