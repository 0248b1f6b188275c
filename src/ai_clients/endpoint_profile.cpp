/*
 * Holds the one process-wide endpoint profile and turns endpoint settings into a request URL and
 * headers. Text setters cut values to a fixed capacity, and the getters drop trailing spaces.
 * Functions that reject something return 0 and leave a reason in the profile's last-error text,
 * which a later successful setter does not clear. The URL and header builders work on the values
 * passed to them, not on the stored profile.
 */
#include "ai_clients/endpoint_profile.h"

#include "lib/http/htp_state.h"
#include "lib/http/htp_text.h"

namespace velmaris {
namespace {

constexpr size_t kProfileNameCapacity = 64;
constexpr size_t kProviderCapacity = 96;
constexpr size_t kModelCapacity = 192;
constexpr size_t kBaseUrlCapacity = 512;
constexpr size_t kApiKeyCapacity = 1024;
constexpr size_t kExtraHeadersCapacity = 2048;
constexpr size_t kLastOptionCapacity = 512;

using detail::TrimBlanks;

EndpointProfileRecord& Profile() { return detail::EndpointProfileState(); }

bool Blank(std::string_view text) { return TrimBlanks(text).empty(); }

/// Stores `value` cut to the field's capacity.
void Store(std::string& field, std::string_view value, size_t capacity) { field = detail::FirstChars(value, capacity); }

/// The field as a read gives it: without trailing blanks.
std::string Read(const std::string& field) {
  // Only trailing spaces go: " a  " reads as " a", and a tab or line end at the end stays.
  size_t end = field.size();
  while (end > 0 && field[end - 1] == ' ') --end;
  return field.substr(0, end);
}

/// The setters of the four texts that may not be blank.
int32_t SetNonBlank(std::string& field, std::string_view value, size_t capacity) {
  // A rejected value leaves the field as it was, so a blank argument cannot erase a working
  // setting.
  if (Blank(value)) {
    EndpointOption_SetLastError("empty value is not allowed");
    return 0;
  }
  Store(field, value, capacity);
  return 1;
}

}  // namespace

namespace detail {
EndpointProfileRecord& EndpointProfileState() {
  // Created on first use and kept until the program ends, so the returned reference stays valid
  // for every caller.
  static EndpointProfileRecord record;
  return record;
}
}  // namespace detail

int32_t EndpointOption_Reset() {
  // The defaults pass through the public setters and so obey the same limits as a caller's values.
  // The stored key is dropped too, and the last error is cleared at the end so that no earlier
  // message outlives the reset.
  EndpointOption_SetEnabled(1);
  EndpointOption_SetProfileName("EndpointProfile");
  EndpointOption_SetProvider("lm_studio");
  EndpointOption_SetModel("qwen/qwen3-coder-30b");
  EndpointOption_SetBaseUrl("http://127.0.0.1:1234/v1");
  EndpointOption_ClearApiKey();
  EndpointOption_SetTimeoutMs(kEndpointDefaultTimeoutMs);
  EndpointOption_SetMaxTokens(kEndpointDefaultMaxTokens);
  EndpointOption_SetExtraHeaders("");
  EndpointOption_ClearLastError();
  return 1;
}

int32_t EndpointOption_Init() { return EndpointOption_Reset(); }

int32_t EndpointOption_IsEnabled() { return Profile().enabled; }

int32_t EndpointOption_SetEnabled(int32_t flag) {
  // Any non-zero flag is stored as 1, so -5 reads back as 1.
  Profile().enabled = flag != 0 ? 1 : 0;
  return 1;
}

std::string EndpointOption_GetProfileName() { return Read(Profile().profileName); }
std::string EndpointOption_GetProvider() { return Read(Profile().provider); }
std::string EndpointOption_GetModel() { return Read(Profile().model); }
std::string EndpointOption_GetBaseUrl() { return Read(Profile().baseUrl); }

int32_t EndpointOption_SetProfileName(std::string_view value) {
  return SetNonBlank(Profile().profileName, value, kProfileNameCapacity);
}
int32_t EndpointOption_SetProvider(std::string_view value) {
  return SetNonBlank(Profile().provider, value, kProviderCapacity);
}
int32_t EndpointOption_SetModel(std::string_view value) { return SetNonBlank(Profile().model, value, kModelCapacity); }
int32_t EndpointOption_SetBaseUrl(std::string_view value) {
  return SetNonBlank(Profile().baseUrl, value, kBaseUrlCapacity);
}

std::string EndpointOption_GetApiKey() { return Read(Profile().apiKey); }

int32_t EndpointOption_SetApiKey(std::string_view key) {
  // Unlike the provider or model, a blank key is accepted; EndpointOption_HasApiKey then answers
  // 0.
  Store(Profile().apiKey, key, kApiKeyCapacity);
  return 1;
}

int32_t EndpointOption_HasApiKey() { return Blank(Profile().apiKey) ? 0 : 1; }

int32_t EndpointOption_ClearApiKey() {
  Profile().apiKey.clear();
  return 1;
}

std::string EndpointOption_GetExtraHeaders() { return Read(Profile().extraHeaders); }

int32_t EndpointOption_SetExtraHeaders(std::string_view text) {
  Store(Profile().extraHeaders, text, kExtraHeadersCapacity);
  return 1;
}

int32_t EndpointOption_GetTimeoutMs() { return Profile().timeoutMs; }

int32_t EndpointOption_SetTimeoutMs(int32_t ms) {
  // Zero and negative values select the default, so a timeout of 0 does not mean waiting without
  // limit.
  Profile().timeoutMs = ms <= 0 ? kEndpointDefaultTimeoutMs : ms;
  return 1;
}

int32_t EndpointOption_GetMaxTokens() { return Profile().maxTokens; }

int32_t EndpointOption_SetMaxTokens(int32_t count) {
  Profile().maxTokens = count <= 0 ? kEndpointDefaultMaxTokens : count;
  return 1;
}

std::string EndpointOption_GetLastError() { return Read(Profile().lastOption); }

void EndpointOption_SetLastError(std::string_view text) {
  // The 16-character prefix counts towards the capacity of 512, which leaves 496 characters for
  // the message.
  Store(Profile().lastOption, "EndpointOption: " + std::string(text), kLastOptionCapacity);
}

void EndpointOption_ClearLastError() { Profile().lastOption.clear(); }

int32_t EndpointOption_IsConfigured() {
  const EndpointProfileRecord& profile = Profile();
  // Neither the enabled flag nor the API key is considered here. The check also changes state:
  // success clears the last error, whatever had set it, and failure replaces it.
  if (!Blank(profile.provider) && !Blank(profile.model) && !Blank(profile.baseUrl)) {
    EndpointOption_ClearLastError();
    return 1;
  }
  EndpointOption_SetLastError("provider/model/base-url is not configured");
  return 0;
}

std::string EndpointOption_BuildUrl(std::string_view baseUrl) {
  std::string url = TrimBlanks(baseUrl);
  if (url.empty()) return url;
  while (url.size() > 1 && url.back() == '/') url.pop_back();
  // The lower-case copy serves only the comparisons; the returned URL keeps the caller's spelling.
  const std::string lower = detail::AsciiLower(url);
  // The path is searched for anywhere, so a full URL with a query after it is returned whole.
  if (lower.find("/chat/completions") != std::string::npos) return url;
  if (lower.size() >= 3 && lower.compare(lower.size() - 3, 3, "/v1") == 0) return url + "/chat/completions";
  return url + "/v1/chat/completions";
}

int32_t EndpointOption_BuildHeaders(std::string_view apiKey, std::string_view extraHeaders, HtpHeaderList& headers) {
  // Cleared first and filled only at the end, so the list is empty after a failure.
  headers.clear();
  HtpHeaderList base;
  HTP_BuildJsonHeaders(base, apiKey, "application/json; charset=utf-8");
  HtpHeaderList extra;
  // Blank extra text is valid and means no additions; text that cannot be parsed rejects the whole
  // request.
  if (!Blank(extraHeaders) && !INT_ParseKeyValuePairs(extraHeaders, &extra, nullptr)) {
    EndpointOption_SetLastError("unable to build request headers");
    return 0;
  }
  HtpHeaderList merged;
  HTP_MergeHeaders(base, extra, merged);
  bool blankName = merged.empty();
  // One blank header name among the merged entries is enough to refuse the entire set.
  for (const HtpHeader& header : merged) blankName = blankName || detail::TrimBlanks(header.Name).empty();
  if (blankName) {
    EndpointOption_SetLastError("unable to build request headers");
    return 0;
  }
  HTP_CopyHeaders(merged, headers);
  return 1;
}

}  // namespace velmaris
