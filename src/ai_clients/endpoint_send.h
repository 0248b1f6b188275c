#pragma once
// The endpoint-profile client's chat: the request body built from a messages array and the profile (with the
// model selector's "zr_" members for endpoint provider names), the POST under the profile's time-out, and the
// result envelope. Texts are UTF-8.

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/http/htp_headers.h"

namespace velmaris {

/// 1 when built; on failure `payload` is "{}" and the last option text names the reason.
int32_t EndpointOption_BuildPayload(std::string_view messages, int32_t maxTokens, double temperature,
                                    std::string_view systemPrompt, std::string& payload);
/// 1 when the envelope has status "ok". The thread's four HTTP time-outs are restored after the request.
int32_t EndpointOption_Send(std::string_view payload, std::string& envelope);
int32_t EndpointOption_Chat(std::string_view messages, int32_t maxTokens, double temperature,
                            std::string& envelope);
/// GET of `url` saved to `path` (appended when `append` is 1); the status as `HTP_RequestAndSaveToFile` gives it.
int32_t EndpointOption_DownloadToFile(std::string_view url, std::string_view path, const HtpHeaderList& headers,
                                      int32_t flags, int32_t userAgentIndex, int32_t append);

inline int32_t EndpointProfile_BuildPayload(std::string_view messages, int32_t maxTokens, double temperature,
                                            std::string_view systemPrompt, std::string& payload) {
  return EndpointOption_BuildPayload(messages, maxTokens, temperature, systemPrompt, payload);
}
inline int32_t EndpointProfile_Send(std::string_view payload, std::string& envelope) {
  return EndpointOption_Send(payload, envelope);
}
inline int32_t EndpointProfile_Chat(std::string_view messages, int32_t maxTokens, double temperature,
                                    std::string& envelope) {
  return EndpointOption_Chat(messages, maxTokens, temperature, envelope);
}

}  // namespace velmaris
