#pragma once
// The endpoint-profile client's result envelope: every chat outcome as one compact JSON object text ("status",
// "status_code", "provider", "endpoint", "model", and "text"/"thinking"/"usage" or "error"/"error_hint"/
// "raw_response"). Texts are UTF-8.

#include <cstdint>
#include <string>
#include <string_view>

namespace velmaris {

/// A failure envelope; 1 when built through the JSON library, 0 when the fallback text was written.
int32_t EndpointOption_FailEnvelope(std::string_view error, int32_t statusCode, std::string_view provider,
                                    std::string_view hint, std::string_view endpoint, std::string& envelope);
/// The envelope of an HTTP response; 1 when it has status "ok".
int32_t EndpointOption_ParseResponse(std::string_view body, int32_t status, std::string_view endpoint,
                                     std::string_view transportError, std::string& envelope);

}  // namespace velmaris
