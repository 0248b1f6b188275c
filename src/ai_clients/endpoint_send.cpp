/*
 * Turns a messages array and the stored endpoint settings into a chat request, posts it and
 * reports the outcome as an envelope text. Chat clears the last-option text, builds the payload
 * and passes it to Send, which reads the settings again for the URL, headers and time limit.
 * Failure reasons travel through that shared text into the envelope's hint, so it has to be read
 * before another step replaces it. Send also changes the calling thread's HTTP time-outs for the
 * length of the request. Downloading to a file is separate and uses none of these settings.
 */
#include "ai_clients/endpoint_send.h"

#include "ai_clients/endpoint_envelope.h"
#include "ai_clients/endpoint_profile.h"
#include "ai_clients/endpoint_selector.h"
#include "ai_clients/lms_core.h"
#include "ai_clients/openai_json_document.h"
#include "lib/http/htp.h"
#include "lib/json/json_mutation.h"
#include "lib/json/json_node_access.h"
#include "lib/json/json_paths.h"
#include "lib/json/json_serializer.h"
#include "lib/json/json_text.h"
#include "platform/clock.h"

namespace velmaris {
namespace {

using detail::TrimBlanks;

constexpr std::string_view kBadMessages = "messages must be a non-empty JSON array";
constexpr std::string_view kNoPayload = "unable to build request payload";
constexpr std::string_view kNotConfigured = "provider/model/base-url is not configured";
constexpr std::string_view kHttpFailed = "http request failed";

bool Blank(std::string_view text) { return TrimBlanks(text).empty(); }

std::u16string Wide(std::string_view utf8) { return JSON_Utf8ToWide(utf8); }

// Decides whether the zr_ fields are added to the payload; for other provider names, an empty one
// included, they are left out.
bool IsEndpointName(std::string_view provider) {
  const std::string word = detail::AsciiLower(TrimBlanks(provider));
  return word == "endpoint" || word == "provider" || word == "api-provider" || word == "apiprovider";
}

/// Records the reason and fails.
int32_t Refuse(std::string_view reason) {
  EndpointOption_SetLastError(reason);
  return 0;
}

/// Appends every element of the messages array to the payload's "messages"; 0 with the reason recorded when an
/// element is no object or array, or an append fails. The elements are written from the one parsed document.
int32_t CopyMessages(JsonDocHandle messages, JsonDocHandle payload) {
  const int32_t root = W_JSON_GetStartingNode(messages);
  // Children are counted from 1 here, and node 0 marks the end of the list.
  for (int32_t node = W_JSON_Node_GetChildByIndex(root, 1); node != 0; node = W_JSON_Node_GetNextSibling(node)) {
    const int32_t type = W_JSON_Node_GetType(node);
    if (type != kJsonObject && type != kJsonArray) return Refuse(kBadMessages);
    const std::u16string element = W_JSON_Node_ToString(node, 0, 0);
    if (element.empty()) return Refuse(kBadMessages);
    // The element goes in as raw JSON, so an object stays an object and does not become a quoted
    // string. These JSON calls return 0 for success, the reverse of this file's own functions.
    if (W_JSON_ArrayAppendRaw(payload, u"messages", element) != 0) return Refuse(kNoPayload);
  }
  return 1;
}

/// Restores the calling thread's four HTTP time-outs, exactly as read (0, no limit, included), when it goes out of
/// scope.
class SavedTimeouts {
 public:
  SavedTimeouts()
      : resolve_(HTP_GetResolveTimeout()),
        connect_(HTP_GetConnectTimeout()),
        send_(HTP_GetSendTimeout()),
        receive_(HTP_GetReceiveTimeout()) {}
  ~SavedTimeouts() { LMS_RestoreTimeouts(resolve_, connect_, send_, receive_); }
  SavedTimeouts(const SavedTimeouts&) = delete;
  SavedTimeouts& operator=(const SavedTimeouts&) = delete;

 private:
  int32_t resolve_;
  int32_t connect_;
  int32_t send_;
  int32_t receive_;
};

}  // namespace

// Returns 1 with the finished body, or 0 with "{}" in the payload and the reason recorded. The
// temperature is passed on without a range check.
int32_t EndpointOption_BuildPayload(std::string_view messages, int32_t maxTokens, double temperature,
                                    std::string_view systemPrompt, std::string& payload) {
  payload = "{}";
  if (Blank(messages)) return Refuse(kBadMessages);
  const std::string modelText = TrimBlanks(EndpointOption_GetModel());
  if (modelText.empty()) return Refuse(kNotConfigured);
  std::string selected, profiles, options, warning;
  // A text that is no selector is not an error: "my-model" is not understood and is sent as it
  // stands, while "lmstudio:my-model" is sent as "my-model". "zr/full" is understood but names no
  // model, so the selector itself is sent as the model.
  const bool understood = EndpointOption_ParseModelSelector(modelText, selected, profiles, options, warning) != 0;
  const std::string requestModel = understood && !Blank(selected) ? TrimBlanks(selected) : modelText;

  const detail::AiuJsonDocument list(Wide(messages));
  if (list.Handle() <= 0 || W_JSON_ArrayGetLength(list.Handle(), u"") <= 0) return Refuse(kBadMessages);
  const detail::AiuJsonDocument body(u"{}");
  // The array has to exist before CopyMessages appends to it.
  if (body.Handle() <= 0 || W_JSON_EnsureArrayByPath(body.Handle(), u"messages") != 0) return Refuse(kNoPayload);
  if (CopyMessages(list.Handle(), body.Handle()) == 0) return 0;

  const JsonDocHandle h = body.Handle();
  W_JSON_ObjectSetStringByPath(h, u"model", Wide(requestModel));
  // Zero or a negative count means the configured token limit.
  W_JSON_ObjectSetNumberByPath(h, u"max_tokens", maxTokens > 0 ? maxTokens : EndpointOption_GetMaxTokens());
  W_JSON_ObjectSetNumberByPath(h, u"temperature", temperature);
  // Send takes the reply as one complete text, so streaming is switched off.
  W_JSON_ObjectSetBooleanByPath(h, u"stream", 0);
  if (understood && IsEndpointName(EndpointOption_GetProvider())) {
    W_JSON_ObjectSetStringByPath(h, u"zr_profile", Wide(profiles));
    // The options are stored as JSON text inside a string, not as a nested object, so the receiver
    // has to parse them a second time.
    W_JSON_ObjectSetStringByPath(h, u"zr_options", Wide(options));
    if (!Blank(warning)) W_JSON_ObjectSetStringByPath(h, u"zr_options_warning", Wide(warning));
  }
  if (!Blank(systemPrompt)) W_JSON_ObjectSetStringByPath(h, u"system_prompt", Wide(systemPrompt));
  payload = JSON_WideToUtf8(W_JSON_ToString(h, 0, 0));
  return 1;
}

// Returns 0 with a failure envelope when a check or the request fails; otherwise the result is
// that of EndpointOption_ParseResponse.
int32_t EndpointOption_Send(std::string_view payload, std::string& envelope) {
  envelope = "{}";
  const std::string provider = EndpointOption_GetProvider();
  const std::string baseUrl = EndpointOption_GetBaseUrl();
  // Fills the envelope only, with status 0; recording the last-option text is a separate step.
  const auto fail = [&](std::string_view error, std::string_view hint, std::string_view endpoint) {
    EndpointOption_FailEnvelope(error, 0, provider, hint, endpoint, envelope);
    return 0;
  };
  if (EndpointOption_IsEnabled() == 0) return fail(kNotConfigured, "endpoint option is disabled", baseUrl);
  if (EndpointOption_IsConfigured() == 0) return fail(kNotConfigured, EndpointOption_GetLastError(), baseUrl);
  if (Blank(payload)) {
    EndpointOption_SetLastError(kNoPayload);
    return fail(kNoPayload, EndpointOption_GetLastError(), baseUrl);
  }
  const std::string url = EndpointOption_BuildUrl(baseUrl);
  if (Blank(url)) {
    EndpointOption_SetLastError("invalid endpoint url");
    return fail("invalid endpoint url", "", baseUrl);
  }
  HtpHeaderList headers;
  if (EndpointOption_BuildHeaders(EndpointOption_GetApiKey(), EndpointOption_GetExtraHeaders(), headers) == 0) {
    return fail("unable to build request headers", EndpointOption_GetLastError(), url);
  }
  const int32_t limit = EndpointOption_GetTimeoutMs() > 0 ? EndpointOption_GetTimeoutMs() : kEndpointDefaultTimeoutMs;
  // Has to be created before the time-outs are changed, since it reads the values to put back;
  // from here on each return restores them.
  const SavedTimeouts saved;
  // The limit applies to each of the four phases on its own, so the whole call may take longer.
  // With a limit of 1000 ms, 600 to connect and 700 to receive pass singly but add up to 1300,
  // which the elapsed check below turns into a failure even though a reply arrived.
  HTP_SetTimeouts(limit, limit, limit, limit);
  // Clears older error text so that what is read after the request belongs to this request.
  HTP_ClearError(0);
  // The payload is UTF-8 already; its bytes go out unchanged. The elapsed time is measured on the monotonic
  // clock, so midnight and clock changes do not disturb it.
  const uint64_t start = MonotonicMilliseconds();
  std::string raw;
  const int32_t status = HTP_RequestWithResult("POST", url, payload, 0, -1, headers, raw);
  const uint64_t elapsed = MonotonicMilliseconds() - start;
  if (status >= 1 && elapsed >= static_cast<uint64_t>(limit)) {
    return fail(kHttpFailed, "request exceeded timeout (" + std::to_string(elapsed) + "ms)", url);
  }
  // Only a status of 0 or less counts as a failed request here; an HTTP error such as 404 or 500
  // goes on to the response parser with its status.
  if (status <= 0) return fail(kHttpFailed, HTP_GetLastError(), url);
  return EndpointOption_ParseResponse(raw, status, url, HTP_GetLastError(), envelope);
}

// The last-option text is cleared first, so a hint in the envelope comes from this call.
int32_t EndpointOption_Chat(std::string_view messages, int32_t maxTokens, double temperature,
                            std::string& envelope) {
  EndpointOption_ClearLastError();
  envelope.clear();
  std::string payload;
  int32_t result = 0;
  if (EndpointOption_BuildPayload(messages, maxTokens, temperature, "", payload) == 0) {
    // Each build failure carries the same general error; the specific reason, such as a bad
    // messages array, is in the hint.
    EndpointOption_FailEnvelope(kNoPayload, 0, EndpointOption_GetProvider(), EndpointOption_GetLastError(),
                                EndpointOption_GetBaseUrl(), envelope);
  } else {
    result = EndpointOption_Send(payload, envelope);
  }
  // Makes sure the caller gets a filled envelope: if it is still blank, a failure is written and 0
  // is returned, whatever the result was.
  if (Blank(envelope)) {
    EndpointOption_FailEnvelope("unable to parse provider response", 0, EndpointOption_GetProvider(),
                                "unable to parse provider response", EndpointOption_GetBaseUrl(), envelope);
    return 0;
  }
  return result;
}

// Works with the caller's headers and the thread's current time-outs, adds no key, and returns the
// HTTP layer's result unchanged.
int32_t EndpointOption_DownloadToFile(std::string_view url, std::string_view path, const HtpHeaderList& headers,
                                      int32_t flags, int32_t userAgentIndex, int32_t append) {
  return HTP_RequestAndSaveToFile("GET", url, path, "", headers, flags, userAgentIndex, append);
}

}  // namespace velmaris
