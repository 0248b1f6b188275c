/*
 * Turns the outcome of a chat request into one compact JSON envelope. The response parser writes
 * the provider, endpoint, model and status code first, then follows one branch by HTTP status and
 * body, and serializes the document as its last step. The failure builder makes the same kind of
 * envelope from an error its caller already has. Both read the model from the endpoint profile at
 * the time of the call, and both fall back to handwritten JSON when no document can be created.
 */
#include "ai_clients/endpoint_envelope.h"

#include <array>

#include "ai_clients/endpoint_profile.h"
#include "ai_clients/openai_json_document.h"
#include "lib/http/htp_text.h"
#include "lib/json/json_escape.h"
#include "lib/json/json_mutation.h"
#include "lib/json/json_paths.h"
#include "lib/json/json_serializer.h"
#include "lib/json/json_text.h"

namespace velmaris {
namespace {

constexpr size_t kRawResponseChars = 1024;
constexpr std::string_view kUnparsable = "unable to parse provider response";
// The order decides which text wins: {"message":"m","error":"e"} reports "m". The last path serves
// bodies whose error is a plain string.
constexpr std::array<std::u16string_view, 3> kErrorPaths{u"error.message", u"message", u"error"};
// Tried in turn: the chat message, the plain completion text, a bare result member and last the
// delta form of a streamed chunk.
constexpr std::array<std::u16string_view, 4> kReplyPaths{u"choices[0].message.content", u"choices[0].text",
                                                         u"result", u"choices[0].delta.content"};
constexpr std::array<std::u16string_view, 3> kUsagePaths{u"usage.prompt_tokens", u"usage.completion_tokens",
                                                         u"usage.total_tokens"};

bool Blank(std::u16string_view text) { return detail::TrimmedView(text).empty(); }

std::u16string Wide(std::string_view utf8) { return JSON_Utf8ToWide(utf8); }

void SetText(JsonDocHandle doc, std::u16string_view path, std::u16string_view text) {
  W_JSON_ObjectSetStringByPath(doc, path, text);
}

std::string Compact(JsonDocHandle doc) { return JSON_WideToUtf8(W_JSON_ToString(doc, 0, 0)); }

/// The first of the paths whose string is not blank, else empty.
std::u16string FirstText(JsonDocHandle doc, const auto& paths) {
  for (std::u16string_view path : paths) {
    std::u16string text = W_JSON_GetStringByPath(doc, path);
    // Blanks only decide whether a text counts; the text itself is returned untrimmed.
    if (!Blank(text)) return text;
  }
  return u"";
}

/// The first 1024 characters of the body, never splitting a surrogate pair.
std::u16string RawExcerpt(std::u16string_view body) {
  size_t end = std::min(body.size(), kRawResponseChars);
  // The limit counts UTF-16 units. If unit 1024 is the first half of a pair and more text follows,
  // the cut moves back to 1023, so no lone surrogate reaches the envelope.
  if (end < body.size() && end > 0 && body[end - 1] >= 0xD800 && body[end - 1] <= 0xDBFF) --end;
  return std::u16string(body.substr(0, end));
}

std::string Quoted(std::string_view text) {
  // The handwritten fallback inserts these values straight into JSON text, so without the escaping
  // a quote in a model name would break the envelope.
  std::string quoted(1, '"');
  quoted += W_JSON_EscapeStringA(text);
  quoted += '"';
  return quoted;
}

}  // namespace

int32_t EndpointOption_FailEnvelope(std::string_view error, int32_t statusCode, std::string_view provider,
                                    std::string_view hint, std::string_view endpoint, std::string& envelope) {
  const std::string model = EndpointOption_GetModel();
  const detail::AiuJsonDocument doc(u"{}");
  // The fallback keeps the status code and the endpoint details, but replaces the caller's error
  // with the fixed text and leaves out the hint.
  if (doc.Handle() <= 0) {
    envelope = R"({"status":"fail","status_code":)" + std::to_string(statusCode) + R"(,"provider":)" +
               Quoted(provider) + R"(,"endpoint":)" + Quoted(endpoint) + R"(,"model":)" + Quoted(model) +
               R"(,"error":)" + Quoted(kUnparsable) + "}";
    return 0;
  }
  const JsonDocHandle h = doc.Handle();
  SetText(h, u"status", u"fail");
  W_JSON_ObjectSetNumberByPath(h, u"status_code", statusCode);
  SetText(h, u"provider", Wide(provider));
  SetText(h, u"endpoint", Wide(endpoint));
  SetText(h, u"model", Wide(model));
  // The error member is never blank, and the hint appears only when it has content.
  SetText(h, u"error", Wide(detail::TrimBlanks(error).empty() ? kUnparsable : error));
  if (!detail::TrimBlanks(hint).empty()) SetText(h, u"error_hint", Wide(hint));
  envelope = Compact(h);
  return 1;
}

int32_t EndpointOption_ParseResponse(std::string_view body, int32_t status, std::string_view endpoint,
                                     std::string_view transportError, std::string& envelope) {
  const detail::AiuJsonDocument doc(u"{}");
  if (doc.Handle() <= 0) {
    envelope = R"({"status":"fail","status_code":)" + std::to_string(status) + "}";
    return 0;
  }
  const JsonDocHandle h = doc.Handle();
  SetText(h, u"provider", Wide(EndpointOption_GetProvider()));
  SetText(h, u"endpoint", Wide(endpoint));
  SetText(h, u"model", Wide(EndpointOption_GetModel()));
  W_JSON_ObjectSetNumberByPath(h, u"status_code", status);
  // Serializing is the last step of every path below, because fields set after it would not reach
  // the envelope.
  const auto finish = [&](int32_t result) {
    envelope = Compact(h);
    return result;
  };
  const auto fail = [&](std::u16string_view error) {
    SetText(h, u"status", u"fail");
    SetText(h, u"error", error);
  };
  // No HTTP status means that no response arrived, so the body is ignored and the transport's text
  // is used as it stands.
  if (status <= 0) {
    fail(Wide(transportError));
    return finish(0);
  }
  // Invalid UTF-8 decodes to replacement characters, so the decoded text is never empty for a non-empty body.
  const std::u16string decoded = HTP_Utf8ToWide(body);
  const detail::AiuJsonDocument reply(Blank(decoded) ? u"" : decoded);
  // The service's own words are preferred: a 401 with {"error":{"message":"bad key"}} reports "bad
  // key" and keeps the body as raw_response. The transport text is used only when the body names
  // no error.
  if (status < 200 || status > 299) {
    // A failure response with a blank body still names the failure ("http request failed" at the least).
    std::u16string error = reply.Handle() > 0 ? FirstText(reply.Handle(), kErrorPaths) : u"";
    if (Blank(error)) error = Wide(detail::TrimBlanks(transportError).empty() ? "http request failed" : transportError);
    fail(error);
    if (!Blank(decoded)) SetText(h, u"raw_response", RawExcerpt(decoded));
    return finish(0);
  }
  if (Blank(decoded)) {
    fail(detail::Widen(kUnparsable));
    return finish(0);
  }
  // A 2xx body that is not JSON, such as an HTML page, still fails, but its beginning is kept for
  // diagnosis.
  if (reply.Handle() <= 0) {
    fail(detail::Widen(kUnparsable));
    SetText(h, u"raw_response", RawExcerpt(decoded));
    return finish(0);
  }
  const std::u16string text = FirstText(reply.Handle(), kReplyPaths);
  std::u16string thinking = W_JSON_GetStringByPath(reply.Handle(), u"choices[0].message.thinking");
  if (Blank(thinking)) thinking = W_JSON_GetStringByPath(reply.Handle(), u"choices[0].message.reasoning");
  // Either text is enough. A reply with only thinking gets status "ok" and an empty text member,
  // so readers should not assume that text has content.
  if (Blank(text) && Blank(thinking)) {
    fail(detail::Widen(kUnparsable));
    return finish(0);
  }
  SetText(h, u"status", u"ok");
  SetText(h, u"text", text);
  if (!Blank(thinking)) SetText(h, u"thinking", thinking);
  for (std::u16string_view path : kUsagePaths) {
    // The number getter reads a missing member as "0", so presence is checked first.
    if (W_JSON_FindNodeByPath(reply.Handle(), path) == 0) continue;
    const std::u16string value = W_JSON_GetNumberByPath(reply.Handle(), path);
    // The same path is used in both documents, so the counts keep their place under usage, and a
    // count the service did not send stays absent instead of showing as 0.
    if (!Blank(value)) W_JSON_ObjectSetNumberByPath(h, path, detail::NumberTextValue(value));
  }
  return finish(1);
}

}  // namespace velmaris
