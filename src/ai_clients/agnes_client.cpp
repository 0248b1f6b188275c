/*
 * Sends a chat prompt to an Agnes model and turns the outcome into a reply, a status line and a
 * bool. A chat call stores the key and model in the Agnes state, pins its own key for the length
 * of the call and goes through the LMS retry layer. When no text comes back, the status is built
 * from the error state that call left. Listing models skips all this and queries the endpoint
 * directly.
 */
#include "ai_clients/agnes_client.h"

#include "ai_clients/agnes_state.h"
#include "ai_clients/endpoint_client.h"
#include "ai_clients/lms_core.h"
#include "ai_clients/lms_retry.h"
#include "lib/http/htp.h"
#include "lib/http/htp_state.h"
#include "lib/json/json_text.h"

namespace velmaris {
namespace {

/// The router reports an HTTP answer outside 2xx as "(0)"; the status the server gave (kept by this thread's HTTP
/// state) is named instead, with its reason: "(HTTP 503 Service Unavailable)".
std::string WithServerStatus(const std::string& status) {
  // Must match the router's wording exactly, up to the closing bracket; a status that starts
  // otherwise is returned unchanged.
  constexpr std::string_view kUnnamed = "Agnes HTTP request failed (0)";
  const int32_t http = HTP_GetLastHttpStatus();
  if (http == 0 || status.rfind(kUnnamed, 0) != 0) return status;
  static constexpr std::pair<int32_t, std::string_view> kReasons[] = {
      {400, "Bad Request"},   {401, "Unauthorized"},         {403, "Forbidden"},       {404, "Not Found"},
      {408, "Request Timeout"}, {429, "Too Many Requests"},  {500, "Internal Server Error"}, {502, "Bad Gateway"},
      {503, "Service Unavailable"}, {504, "Gateway Timeout"},
  };
  std::string named("Agnes HTTP request failed (HTTP ");
  named += std::to_string(http);
  for (const auto& [code, reason] : kReasons) {
    // A code missing from the table, such as 418, keeps its number without a reason: "(HTTP 418)".
    if (code != http) continue;
    named += ' ';
    named += reason;
  }
  named += ')';
  // Text after the matched prefix is kept: with 503, "... failed (0): busy" becomes "... failed
  // (HTTP 503 Service Unavailable): busy".
  named += std::string_view(status).substr(kUnnamed.size());
  return named;
}

}  // namespace

// True means `reply` holds more than whitespace, and it is handed over untrimmed. `status` is
// filled on success and on failure. A blank prompt fails before the Agnes state is touched or
// anything is sent.
bool AgnesChatCompletion(std::string_view apiKey, std::string_view model, std::string_view system,
                         std::string_view prompt, int32_t maxTokens, std::string& reply, std::string& status) {
  reply.clear();
  status.clear();
  std::string name = detail::Trim(model);
  if (name.empty()) name = kAgnesDefaultModel;
  if (detail::Trim(prompt).empty()) {
    status = "Agnes prompt text is empty.";
    return false;
  }
  AGN_Initialize();
  AGN_SetAPI_Key(apiKey);
  AGN_SetModel(name);
  // The router reads this call's key even when a parallel call stores another one meanwhile.
  const detail::AgnesCallKey callKey{std::string(apiKey)};
  // `callKey` is a named local so that it lives until this call, with its retries, has returned.
  reply = JSON_WideToUtf8(LMS_ChatWithRetry("agnes:" + name, HTP_Utf8ToWide(system), HTP_Utf8ToWide(prompt), 0.2f,
                                           maxTokens, 1, 0, 0));
  if (!detail::Trim(reply).empty()) {
    status = "Agnes chat completion passed with model " + name + ".";
    return true;
  }
  status = WithServerStatus(detail::Trim(LMS_GetThreadErrorState().text));
  // Covers a call that gave no text and left no error, so a false result still carries a reason.
  if (status.empty()) status = "Agnes returned no assistant text.";
  return false;
}

bool AgnesChat(std::string_view apiKey, std::string_view model, std::string_view system, std::string_view prompt,
               std::string& reply, std::string& status) {
  return AgnesChatCompletion(apiKey, model, system, prompt, 0, reply, status);
}

// The key goes straight to the request, so the key and model stored by a chat call are not changed
// here.
bool AgnesListModels(std::string_view apiKey, std::string& modelIds, std::string& message) {
  return HTP_EndpointListModels(AgnesBaseUrl(), apiKey, modelIds, message);
}

}  // namespace velmaris
