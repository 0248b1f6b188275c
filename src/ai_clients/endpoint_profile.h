#pragma once
// The endpoint-profile client's settings: one process-wide record naming an OpenAI-compatible server, its model
// (or model selector), key, time-out, token limit and extra headers, with the module's last option text, the
// chat URL rule and the request headers. Texts are UTF-8. The public `EndpointProfile_` entries forward to the
// `EndpointOption_` operations unchanged.

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/http/htp_headers.h"

namespace velmaris {

inline constexpr int32_t kEndpointDefaultTimeoutMs = 720000;
inline constexpr int32_t kEndpointDefaultMaxTokens = 2048;

/// The profile. Each text has a fixed capacity (characters); a longer value is cut to it.
struct EndpointProfileRecord {
  int32_t enabled = 0;
  std::string profileName;  // 64
  std::string provider;     // 96
  std::string model;        // 192
  std::string baseUrl;      // 512
  std::string apiKey;       // 1024
  int32_t timeoutMs = 0;
  int32_t maxTokens = 0;
  std::string extraHeaders;  // 2048
  std::string lastOption;    // 512
};

int32_t EndpointOption_Reset();
int32_t EndpointOption_Init();
int32_t EndpointOption_IsEnabled();
int32_t EndpointOption_SetEnabled(int32_t flag);
std::string EndpointOption_GetProfileName();
std::string EndpointOption_GetProvider();
std::string EndpointOption_GetModel();
std::string EndpointOption_GetBaseUrl();
int32_t EndpointOption_SetProfileName(std::string_view value);
int32_t EndpointOption_SetProvider(std::string_view value);
int32_t EndpointOption_SetModel(std::string_view value);
int32_t EndpointOption_SetBaseUrl(std::string_view value);
std::string EndpointOption_GetApiKey();
int32_t EndpointOption_SetApiKey(std::string_view key);
int32_t EndpointOption_HasApiKey();
int32_t EndpointOption_ClearApiKey();
std::string EndpointOption_GetExtraHeaders();
int32_t EndpointOption_SetExtraHeaders(std::string_view text);
int32_t EndpointOption_GetTimeoutMs();
int32_t EndpointOption_SetTimeoutMs(int32_t ms);
int32_t EndpointOption_GetMaxTokens();
int32_t EndpointOption_SetMaxTokens(int32_t count);
std::string EndpointOption_GetLastError();
/// Records "EndpointOption: " + text.
void EndpointOption_SetLastError(std::string_view text);
void EndpointOption_ClearLastError();
int32_t EndpointOption_IsConfigured();
/// The chat URL of a base URL ("/v1/chat/completions" added as needed); empty for a blank base.
std::string EndpointOption_BuildUrl(std::string_view baseUrl);
/// Extra headers first, then Content-Type and (with a key) Authorization unless an extra header names them.
int32_t EndpointOption_BuildHeaders(std::string_view apiKey, std::string_view extraHeaders, HtpHeaderList& headers);

inline int32_t EndpointProfile_Init() { return EndpointOption_Init(); }
inline int32_t EndpointProfile_Reset() { return EndpointOption_Reset(); }
inline std::string EndpointProfile_GetLastError() { return EndpointOption_GetLastError(); }
inline int32_t EndpointProfile_IsEnabled() { return EndpointOption_IsEnabled(); }
inline int32_t EndpointProfile_SetEnabled(int32_t flag) { return EndpointOption_SetEnabled(flag); }
inline std::string EndpointProfile_GetProfileName() { return EndpointOption_GetProfileName(); }
inline int32_t EndpointProfile_SetProfileName(std::string_view v) { return EndpointOption_SetProfileName(v); }
inline std::string EndpointProfile_GetProvider() { return EndpointOption_GetProvider(); }
inline int32_t EndpointProfile_SetProvider(std::string_view v) { return EndpointOption_SetProvider(v); }
inline std::string EndpointProfile_GetModel() { return EndpointOption_GetModel(); }
inline int32_t EndpointProfile_SetModel(std::string_view v) { return EndpointOption_SetModel(v); }
inline std::string EndpointProfile_GetBaseUrl() { return EndpointOption_GetBaseUrl(); }
inline int32_t EndpointProfile_SetBaseUrl(std::string_view v) { return EndpointOption_SetBaseUrl(v); }
inline int32_t EndpointProfile_GetTimeoutMs() { return EndpointOption_GetTimeoutMs(); }
inline int32_t EndpointProfile_SetTimeoutMs(int32_t ms) { return EndpointOption_SetTimeoutMs(ms); }
inline int32_t EndpointProfile_GetMaxTokens() { return EndpointOption_GetMaxTokens(); }
inline int32_t EndpointProfile_SetMaxTokens(int32_t n) { return EndpointOption_SetMaxTokens(n); }
inline std::string EndpointProfile_GetExtraHeaders() { return EndpointOption_GetExtraHeaders(); }
inline int32_t EndpointProfile_SetExtraHeaders(std::string_view v) { return EndpointOption_SetExtraHeaders(v); }
inline std::string EndpointProfile_GetApiKey() { return EndpointOption_GetApiKey(); }
inline int32_t EndpointProfile_SetApiKey(std::string_view v) { return EndpointOption_SetApiKey(v); }
inline int32_t EndpointProfile_HasApiKey() { return EndpointOption_HasApiKey(); }
inline int32_t EndpointProfile_ClearApiKey() { return EndpointOption_ClearApiKey(); }
inline int32_t EndpointProfile_IsConfigured() { return EndpointOption_IsConfigured(); }

namespace detail {
/// The one profile record (tests put it back to its process-start state with `= {}`).
EndpointProfileRecord& EndpointProfileState();
}  // namespace detail

}  // namespace velmaris
