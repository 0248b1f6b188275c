/*
 * Builds OpenAI-style chat and model-list requests, sends them through the HTTP client and reads
 * the JSON that comes back. A chat checks its inputs, builds the body, posts it, and hands a 2xx
 * response to the answer extraction; other statuses become an error text. The model functions
 * share one check of the response body, which also explains why no answer came. The JSON tables
 * must be set up before a document is made, so the public chat, listing and self-test calls open a
 * session, while the smaller helpers rely on their caller's. Failure reasons come from the last
 * request's state, so they must be read before another request is sent.
 */
#include "ai_clients/endpoint_client.h"

#include "ai_clients/lms_core.h"
#include "ai_clients/openai_json_document.h"
#include "lib/http/htp.h"
#include "lib/json/json_bytes.h"
#include "lib/json/json_mutation.h"
#include "lib/json/json_nodes.h"
#include "lib/json/json_parser.h"
#include "lib/json/json_paths.h"
#include "lib/json/json_serializer.h"
#include "lib/json/json_tables.h"
#include "lib/json/json_text.h"

namespace velmaris {
namespace {

constexpr std::string_view kSystemText =
    "You are a code emitter. Do not reason, analyze, explain, or use markdown. "
    "If marked sections are requested, the first answer character must be =.";
constexpr size_t kErrorBodyPreviewChars = 400;

using detail::TrimBlanks;

std::string WithoutTrailingLineEnds(std::string_view text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
  return std::string(text);
}

/// Frees a JSON document when the scope ends.
class DocumentGuard {
 public:
  explicit DocumentGuard(JsonDocHandle handle) : handle_(handle) {}
  ~DocumentGuard() {
    // A handle of zero or less means the parse failed, so there is nothing to free.
    if (handle_ > 0) W_JSON_FreeHandle(handle_);
  }
  DocumentGuard(const DocumentGuard&) = delete;
  DocumentGuard& operator=(const DocumentGuard&) = delete;
  JsonDocHandle get() const { return handle_; }

 private:
  JsonDocHandle handle_;
};

/// Re-creates the JSON tables now and shrinks them when the scope ends, on every path.
class JsonSession {
 public:
  JsonSession() { W_JSON_Initialize(); }
  // Declare the session before any document guard in the same scope: locals are destroyed in
  // reverse order, so the documents are freed before the tables are reset.
  ~JsonSession() { W_JSON_Reset(); }
  JsonSession(const JsonSession&) = delete;
  JsonSession& operator=(const JsonSession&) = delete;
};

bool ChatReplyCutOff(JsonDocHandle doc) {
  const auto text = [&](std::string_view path) {
    return detail::Lower(std::string(TrimBlanks(JSON_GetStringA(doc, path))));
  };
  const std::string finish = text("choices[0].finish_reason");
  // Both values were lower-cased, which is why the mixed-case stop reason is compared in lower
  // case here.
  return finish == "length" || finish == "max_tokens" || text("stats.stop_reason") == "maxpredictedtokensreached";
}

/// The text of the message's content: the string, or the texts of its parts joined.
std::string MessageText(JsonDocHandle doc) {
  constexpr std::u16string_view kContent = u"choices[0].message.content";
  // Anything but an array is read as a plain string; only an array needs the walk over its parts
  // below.
  if (W_JSON_GetTypeByPath(doc, kContent) != kJsonArray) return JSON_GetStringA(doc, "choices[0].message.content");
  std::string text;
  const int32_t parts = W_JSON_ArrayGetLength(doc, kContent);
  for (int32_t i = 0; i < parts; ++i) {
    const std::u16string part = std::u16string(kContent) + u"[" + JSON_Utf8ToWide(std::to_string(i)) + u"]";
    // A bare string inside the array counts as text too, so the content
    // ["a",{"type":"image_url"},{"text":"b"}] gives "ab".
    if (W_JSON_GetTypeByPath(doc, part) == kJsonString) {
      text += JSON_WideToUtf8(W_JSON_GetStringByPath(doc, part));
      continue;
    }
    const std::string type = detail::Lower(JSON_WideToUtf8(W_JSON_GetStringByPath(doc, part + u".type")));
    // A part without a type is still tried for its text; only a part naming some other type is
    // skipped.
    if (!type.empty() && type != "text" && type != "output_text") continue;
    text += JSON_WideToUtf8(W_JSON_GetStringByPath(doc, part + u".text"));
  }
  return text;
}

/// The first tool the message calls; empty when it calls none.
std::string MessageToolCall(JsonDocHandle doc) {
  std::string tool;
  // The tool_calls array is looked at first, and the single function_call object only when that
  // array is missing or has no elements.
  if (W_JSON_ArrayGetLength(doc, u"choices[0].message.tool_calls") > 0) {
    tool = JSON_GetStringA(doc, "choices[0].message.tool_calls[0].function.name");
  } else if (W_JSON_GetTypeByPath(doc, u"choices[0].message.function_call") == kJsonObject) {
    tool = JSON_GetStringA(doc, "choices[0].message.function_call.name");
  } else {
    return {};
  }
  // A call without a name still yields a non-empty result, because callers take an empty string to
  // mean that no tool was called.
  return TrimBlanks(tool).empty() ? std::string("a tool") : std::string(TrimBlanks(tool));
}

std::string JsonLastErrorUtf8() { return JSON_WideToUtf8(W_JSON_GetLastError()); }

HtpHeaderList JsonHeaders(std::string_view apiKey, std::string_view contentType) {
  HtpHeaderList headers;
  HTP_BuildJsonHeaders(headers, TrimBlanks(apiKey), contentType);
  return headers;
}

/// The element count of "data" in a /models body, or -1 with `message` set; `handle` is the parsed document.
int32_t ModelsDataCount(JsonDocHandle& handle, std::string_view body, std::string& message) {
  // The caller owns the handle and must free it even when -1 is returned, since a body that parses
  // but has no data array leaves a live document behind. Zeroing it first makes the blank-body
  // path hand back nothing to free.
  handle = 0;
  if (TrimBlanks(body).empty()) {
    // Without a transport nothing was asked: the reason is not the endpoint's.
    message = HTP_TransportProblem();
    // A request that never reached the server is told as such, not as an empty answer.
    if (const std::string reason = HTP_EndpointUnansweredReason(); message.empty() && !reason.empty()) {
      message = "Endpoint could not be reached: " + reason + ".";
    }
    // Reached only when neither the transport nor the last request offers a reason, so the server
    // did answer but sent no content.
    if (message.empty()) message = "Endpoint returned an empty /models response.";
    return -1;
  }
  handle = JSON_ParseA(body);
  if (handle <= 0) {
    message = "Endpoint /models response is not valid JSON: " + JsonLastErrorUtf8();
    return -1;
  }
  // An empty array gives 0 without a message. The listing turns that into a failure of its own,
  // while the self-test accepts it.
  const int32_t count = W_JSON_ArrayGetLength(handle, u"data");
  if (count < 0) message = "Endpoint /models response does not contain a valid data array.";
  return count;
}

/// Fills the array at `array` (u"" for the root) with the system message and the user's prompt.
bool SetChatMessages(JsonDocHandle doc, std::u16string_view array, std::string_view prompt) {
  // The prefix lets one function serve both layouts: with u"" the paths start at "[0].role", with
  // u"messages" at "messages[0].role".
  const std::u16string base(array);
  const auto path = [&](std::u16string_view tail) { return base + std::u16string(tail); };
  // Each object is ensured before its members are set, and the first step that fails stops the
  // chain, so the caller must discard a half-filled document.
  return W_JSON_EnsureObjectByPath(doc, path(u"[0]")) == 0 &&
         W_JSON_ObjectSetStringByPath(doc, path(u"[0].role"), u"system") == 0 &&
         W_JSON_ObjectSetStringByPath(doc, path(u"[0].content"), JSON_AnsiToWide(kSystemText)) == 0 &&
         W_JSON_EnsureObjectByPath(doc, path(u"[1]")) == 0 &&
         W_JSON_ObjectSetStringByPath(doc, path(u"[1].role"), u"user") == 0 &&
         W_JSON_ObjectSetStringByPath(doc, path(u"[1].content"), HTP_Utf8ToWide(prompt)) == 0;
}

}  // namespace

std::string HTP_EndpointClientVersion() { return "HTP_JSON_SLL 0.2.0"; }

std::string HTP_EndpointUnansweredReason() {
  const int32_t code = HTP_GetLastErrorCode();
  // A recorded HTTP status proves that the server answered. After a 404 the result is therefore
  // empty even if an error code is set, and the caller reports the status instead.
  if (code == 0 || HTP_GetLastHttpStatus() != 0) return "";
  // Without a transport nothing was asked: that is the reason, not the code it left.
  if (std::string problem = HTP_TransportProblem(); !problem.empty()) return problem;
  return TrimBlanks(HTP_ErrorCodeText(code));
}

std::string HTP_EndpointFailureText() {
  const std::string reason = HTP_EndpointUnansweredReason();
  return reason.empty() ? TrimBlanks(detail::LastErrorWithoutStamp()) : reason;
}

std::string HTP_EndpointBaseUrl(std::string_view baseUrl) {
  std::string base = TrimBlanks(baseUrl);
  if (base.empty()) base = kEndpointDefaultBaseUrl;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

std::string HTP_EndpointChatMessages(std::string_view prompt) {
  const DocumentGuard doc(W_JSON_ParseString(u"[]"));
  if (doc.get() <= 0 || !SetChatMessages(doc.get(), u"", prompt)) return "";
  return detail::CompactJsonUtf8(doc.get());
}

// The messages go straight into the body document: the same text as grafting the serialized messages array,
// without parsing it a second time.
std::string HTP_EndpointChatPayload(std::string_view model, std::string_view prompt) {
  const DocumentGuard doc(W_JSON_ParseString(u"{}"));
  if (doc.get() <= 0) return "";
  // Streaming is turned off because the reply is later parsed as one JSON document. The messages
  // array has to exist before its elements are filled in, so that step comes last; any failure
  // gives up the whole body rather than sending part of it.
  if (W_JSON_ObjectSetStringByPath(doc.get(), u"model", HTP_Utf8ToWide(model)) != 0 ||
      W_JSON_ObjectSetBooleanByPath(doc.get(), u"stream", 0) != 0 ||
      W_JSON_ObjectSetNumberByPath(doc.get(), u"max_tokens", kEndpointChatMaxTokens) != 0 ||
      W_JSON_EnsureArrayByPath(doc.get(), u"messages") != 0 || !SetChatMessages(doc.get(), u"messages", prompt)) {
    return "";
  }
  return detail::CompactJsonUtf8(doc.get());
}

bool HTP_ChatReplyCutOff(std::string_view rawBody) {
  if (TrimBlanks(rawBody).empty()) return false;
  const DocumentGuard doc(JSON_ParseA(rawBody));
  return doc.get() > 0 && ChatReplyCutOff(doc.get());
}

ChatMessageReading HTP_ChatMessageOf(std::string_view rawBody) {
  const DocumentGuard doc(JSON_ParseA(rawBody));
  // A body that cannot be parsed reads as no text and no tool call.
  if (doc.get() <= 0) return {};
  return {MessageText(doc.get()), MessageToolCall(doc.get())};
}

std::string ChatToolCallNote(std::string_view tool) {
  return "returned a tool call (" + std::string(tool) + ") instead of text.";
}

bool HTP_EndpointExtractAnswer(std::string_view rawBody, std::string& reply, std::string& note) {
  // Both outputs are cleared first, so nothing from an earlier call survives. A note may also
  // accompany success, so callers must go by the return value and not by whether the note is
  // empty.
  reply.clear();
  note.clear();
  if (TrimBlanks(rawBody).empty()) {
    note = "Endpoint returned an empty chat response.";
    return false;
  }
  const DocumentGuard doc(JSON_ParseA(rawBody));
  if (doc.get() <= 0) {
    note = "Endpoint chat response is not valid JSON: " + JsonLastErrorUtf8();
    return false;
  }
  const auto text = [&](std::string_view path) { return std::string(TrimBlanks(JSON_GetStringA(doc.get(), path))); };
  // This comes before any text is read, so a partial answer fails even when its content looks
  // usable, and the reply stays empty.
  if (ChatReplyCutOff(doc.get())) {
    note = "Endpoint " + std::string(kChatReplyCutOffNote);
    return false;
  }
  reply = TrimBlanks(MessageText(doc.get()));
  // Servers that put the answer in a top-level output_text are served only when the message itself
  // holds no text.
  if (reply.empty()) reply = text("output_text");
  // A message that only calls a tool has no answer, whatever reasoning stands beside it.
  if (const std::string tool = MessageToolCall(doc.get()); reply.empty() && !tool.empty()) {
    note = "Endpoint " + ChatToolCallNote(tool);
    return false;
  }
  if (reply.empty()) {
    // Reasoning is accepted only after the content, output_text and tool call have all been ruled
    // out, and the note tells the caller that it is a substitute.
    reply = text("choices[0].message.reasoning_content");
    if (!reply.empty()) note = "Endpoint returned reasoning_content; accepted fallback output.";
  }
  if (!reply.empty()) return true;
  // An error object can arrive with a 2xx status; its message then becomes the failure text.
  const std::string serviceError = text("error.message");
  if (!serviceError.empty()) {
    note = serviceError;
    return false;
  }
  // With no known field left to try, the raw JSON itself is the reply. The body {"foo":1} followed
  // by a line end returns true with {"foo":1} and the note below.
  reply = WithoutTrailingLineEnds(rawBody);
  note = "Endpoint returned JSON without a direct text field.";
  return true;
}

bool HTP_EndpointChat(std::string_view baseUrl, std::string_view apiKey, std::string_view model,
                      std::string_view prompt, std::string& reply, std::string& rawBody, std::string& error) {
  reply.clear();
  rawBody.clear();
  error.clear();
  // Opened before the payload is built and kept until the answer has been extracted, since both
  // steps create JSON documents. Every early return below also closes it.
  const JsonSession session;
  const std::string base = HTP_EndpointBaseUrl(baseUrl);
  if (base.empty()) {
    error = "Endpoint URL is empty.";
    return false;
  }
  if (TrimBlanks(model).empty()) {
    error = "Model name is empty.";
    return false;
  }
  if (TrimBlanks(prompt).empty()) {
    error = "Prompt text is empty.";
    return false;
  }
  const std::string body = HTP_EndpointChatPayload(model, prompt);
  if (TrimBlanks(body).empty()) {
    error = "Could not build endpoint chat payload.";
    return false;
  }
  const int32_t status = HTP_RequestWithResult("POST", base + "/chat/completions", body, 0, -1,
                                               JsonHeaders(apiKey, "application/json; charset=utf-8"), rawBody);
  // On this path the error parameter receives the extraction's note, so it can be non-empty
  // although the call succeeded.
  if (status >= 200 && status <= 299) return HTP_EndpointExtractAnswer(rawBody, reply, error);

  // The message grows from the status to the client's last error and then the start of the body,
  // each added only when it has content. A 503 gives "Endpoint chat request failed with HTTP 503."
  // followed by those parts.
  error = "Endpoint chat request failed with HTTP " + std::to_string(status) + ".";
  const std::string lastError(TrimBlanks(detail::LastErrorWithoutStamp()));
  if (!lastError.empty()) error.append(" ").append(lastError);
  if (!TrimBlanks(rawBody).empty()) {
    error.append(" ").append(detail::FirstChars(WithoutTrailingLineEnds(rawBody), kErrorBodyPreviewChars));
  }
  return false;
}

std::string HTP_EndpointGet(std::string_view url) {
  std::string body;
  // The status is dropped here; a caller that gets an empty body asks HTP_EndpointUnansweredReason
  // for the cause.
  HTP_RequestWithResult("GET", url, "", 0, -1, HtpHeaderList{}, body);
  return body;
}

std::string HTP_EndpointGetModels(std::string_view baseUrl, std::string_view apiKey) {
  const std::string url = HTP_EndpointBaseUrl(baseUrl) + "/models";
  // A blank key takes the route without extra headers.
  if (TrimBlanks(apiKey).empty()) return HTP_EndpointGet(url);
  std::string body;
  HTP_RequestWithResult("GET", url, "", 0, -1, JsonHeaders(apiKey, "application/json"), body);
  return body;
}

bool HTP_EndpointListModels(std::string_view baseUrl, std::string_view apiKey, std::string& modelIds,
                            std::string& message) {
  modelIds.clear();
  message.clear();
  const std::string base = HTP_EndpointBaseUrl(baseUrl);
  const std::string body = HTP_EndpointGetModels(base, apiKey);
  const JsonSession session;
  JsonDocHandle handle = 0;
  const int32_t total = ModelsDataCount(handle, body, message);
  // The guard takes over the handle before the count is tested, so the early return frees the
  // document as well.
  const DocumentGuard doc(handle);
  if (total < 0) return false;
  int count = 0;
  for (int32_t i = 0; i < total; ++i) {
    const std::string id(TrimBlanks(JSON_GetStringA(doc.get(), "data[" + std::to_string(i) + "].id")));
    // Entries without an id are skipped before the separator is added: the ids "a", "" and "b"
    // give "a", CR LF, "b" and a count of 2.
    if (id.empty()) continue;
    if (!modelIds.empty()) modelIds += "\r\n";
    modelIds += id;
    ++count;
  }
  if (count == 0) {
    message = "Endpoint did not return any usable model IDs.";
    return false;
  }
  // Reports the ids kept, which can be fewer than the entries in the data array.
  message = "Loaded " + std::to_string(count) + " models from " + base;
  return true;
}

bool HTP_EndpointOfflineSelfTest(std::string& message) {
  const JsonSession session;
  const DocumentGuard doc(JSON_ParseA(R"({"name":"Minimal_HTPSLL","mode":"offline","ok":true})"));
  if (doc.get() <= 0) {
    message = "JSON_ParseA failed: " + JsonLastErrorUtf8();
    return false;
  }
  const std::string name = JSON_GetStringA(doc.get(), "name");
  // Reading back a known member checks the parser and the path lookup together, without any
  // network access.
  if (name == "Minimal_HTPSLL") {
    message = "Offline JSON self-test passed.";
    return true;
  }
  message = "JSON_GetStringA failed, expected Minimal_HTPSLL, got [" + name + "]";
  return false;
}

bool HTP_EndpointSelfTest(std::string_view baseUrl, std::string& message) {
  message.clear();
  const std::string base = HTP_EndpointBaseUrl(baseUrl);
  const std::string body = HTP_EndpointGetModels(base, "");
  const JsonSession session;
  JsonDocHandle handle = 0;
  const int32_t count = ModelsDataCount(handle, body, message);
  const DocumentGuard doc(handle);
  // Only a missing or malformed list fails; a server that reports 0 models still passes.
  if (count < 0) return false;
  message = "OpenAI-compatible endpoint self-test passed against " + base + " (" + std::to_string(count) +
            " models reported).";
  return true;
}

bool HTP_LmStudioSelfTest(std::string_view baseUrl, std::string& message) {
  std::string base = TrimBlanks(baseUrl);
  if (base.empty()) base = kEndpointDefaultBaseUrl;
  if (HTP_EndpointSelfTest(base, message)) {
    message = "LM Studio self-test passed against " + HTP_EndpointBaseUrl(base);
    return true;
  }
  // The more specific reason from the general self-test is kept when there is one.
  if (message.empty()) message = "LM Studio endpoint test failed.";
  return false;
}

}  // namespace velmaris
