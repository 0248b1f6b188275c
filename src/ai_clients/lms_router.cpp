/*
 * Sends one chat request to an external provider and returns its text, or an empty text with the
 * reason in the thread's error state. LMS_CallExternalProvider picks a branch by the provider
 * word; Agnes and the endpoint profile get role-tagged messages from LMS_BuildMessages, while the
 * OpenAI and placeholder cloud clients get one text from LMS_FramePrompt. Branches that need a key
 * stop with error 703 before any request when it is missing. The clients are set up by separate
 * calls before the chat call, so those branches run under a guard.
 */
#include "ai_clients/lms_router.h"

#include <optional>

#include "ai_clients/agnes_state.h"
#include "ai_clients/endpoint_client.h"
#include "ai_clients/endpoint_profile.h"
#include "ai_clients/endpoint_send.h"
#include "ai_clients/lms_chat.h"
#include "ai_clients/lms_core.h"
#include "ai_clients/lms_placeholders.h"
#include "ai_clients/lms_selector.h"
#include "ai_clients/openai_calls.h"
#include "ai_clients/openai_json_document.h"
#include "ai_clients/openai_operations.h"
#include "ai_clients/openai_options.h"
#include "ai_clients/openai_settings.h"
#include "lib/http/htp.h"
#include "lib/json/json_mutation.h"
#include "lib/json/json_paths.h"
#include "lib/json/json_serializer.h"
#include "lib/json/json_tables.h"
#include "lib/json/json_text.h"

namespace velmaris {
namespace {

using detail::Trim;

constexpr size_t kAgnesErrorExcerpt = 400;
constexpr size_t kTraceModelChars = 120;
constexpr std::string_view kUseToolsNote = "Cloud provider path currently ignores use_tools flag. ";

void Trace(std::string_view line) { DEBUG_Trace(2, JSON_Utf8ToWide(line)); }

std::string Utf8(std::u16string_view text) { return HTP_WideToUtf8(text); }

/// The outcome of one branch: nullopt when the branch ended early (key missing, payload, unsupported).
using BranchResult = std::optional<std::u16string>;

// Records error 703 and returns true when the key is empty; the caller must then leave its branch
// at once. Callers pass the key trimmed, so a key of blanks counts as missing.
bool KeyMissing(const std::string& key, std::string_view text) {
  if (!key.empty()) return false;
  LMS_SetError(703, text);
  return true;
}

BranchResult AgnesBranch(std::string_view model, std::u16string_view system, std::u16string_view prompt,
                         float temperature, int32_t maxTokens) {
  const std::string key = Trim(LMS_GetProviderApiKey("agnes"));
  Trace("LMS_CallExternalProvider[agnes]: enter, model=" + detail::FirstChars(model, kTraceModelChars) +
        ", key_len=" + std::to_string(key.size()));
  if (KeyMissing(key, "Agnes API key missing. Set AGNES_API_KEY or call AGN_SetAPI_Key.")) return std::nullopt;
  std::string error;
  const std::string body = LMS_BuildAgnesPayload(model, system, prompt, temperature, maxTokens, error);
  if (Trim(body).empty()) {
    LMS_SetError(706, "Agnes request payload failed: " + error);
    return std::nullopt;
  }
  int32_t status = 0;
  std::u16string reply;
  HTP_Simple("POST", AgnesBaseUrl() + "/chat/completions", status, reply, body, key);
  // A status still at its starting 0 falls outside the range too and counts as a failure.
  if (status < 200 || status > 299) {
    const std::string excerpt = detail::LineBreaksAsBlanks(Trim(detail::FirstChars(Utf8(reply), kAgnesErrorExcerpt)));
    LMS_SetError(703, "Agnes HTTP request failed (" + std::to_string(status) + ")" +
                          (excerpt.empty() ? "" : ": " + excerpt));
    return u"";
  }
  if (HTP_ChatReplyCutOff(Utf8(reply))) {
    // A cut answer is refused like on every other route; the caller asks again.
    LMS_SetError(706, "Agnes " + std::string(kChatReplyCutOffNote));
    return std::nullopt;
  }
  // Stored before the answer is read, because the fallback below takes it back through
  // LMS_GetLastReasoning.
  LMS_SetLastReasoning(Utf8(LMS_ExtractReasoning(reply)));
  std::u16string text = LMS_ReplyTextOfJson(reply);
  // A message that only calls a tool has no answer, whatever reasoning stands beside it.
  if (const std::string tool = HTP_ChatMessageOf(Utf8(reply)).toolCall;
      detail::TrimmedView(text).empty() && !tool.empty()) {
    LMS_SetError(706, "Agnes " + ChatToolCallNote(tool));
    return std::nullopt;
  }
  // Reached with a blank text only when there was no tool call; the reasoning, without its
  // preamble, then serves as the answer.
  if (detail::TrimmedView(text).empty()) text = LMS_StripReasoningPreamble(HTP_Utf8ToWide(LMS_GetLastReasoning()));
  if (detail::TrimmedView(text).empty()) {
    LMS_SetError(706, "Agnes returned HTTP success without assistant text.");
    return std::nullopt;
  }
  return text;
}

// Tries the chat endpoint first and, on a blank reply, sends the same framed prompt to the
// responses endpoint, so one call here can make two requests.
BranchResult OpenAiBranch(std::string_view model, std::u16string_view framed, int32_t maxTokens,
                          const std::string& temperatureText) {
  const std::string key = Trim(LMS_GetProviderApiKey("openai"));
  if (KeyMissing(key, "OpenAI API key missing. Set OPENAI_API_KEY or call AIU_SetAPI_Key.")) return std::nullopt;
  AIU_Initialize();
  AIU_SetAPI_Key(key);
  if (!Trim(model).empty()) AIU_SetModel(model);
  // The test also keeps negative values from the unsigned cast, where -1 would become 4294967295.
  if (maxTokens >= 1) AIU_SetMaxTokens(static_cast<uint32_t>(maxTokens));
  AIU_SetTemperature(temperatureText);
  AIU_SetChatEndpoint(AIU_BaseUrl() + "/chat/completions");
  AIU_SetResponsesEndpoint(AIU_BaseUrl() + "/responses");
  std::u16string reply = AIU_ChatCompletion(framed, "", "");
  if (!detail::TrimmedView(reply).empty()) return reply;
  // Read before the second request, which reports its error through the same getter.
  const std::string firstError = Trim(Utf8(AIU_GetLastError()));
  std::u16string raw;
  AIU_CallOpenAIResponses(framed, 0, raw, "");
  reply = LMS_ExtractResponsesText(raw);
  if (!detail::TrimmedView(reply).empty()) return reply;
  const std::string lastError = Trim(Utf8(AIU_GetLastError()));
  // With chat error "a" and responses error "b" the text ends in "a | responses: b"; without a
  // chat error it ends in just "b".
  LMS_SetError(703, "OpenAI call failed (chat+responses): " +
                        (firstError.empty() ? lastError : firstError + " | responses: " + lastError));
  return u"";
}

/// The error of a failed endpoint envelope ("error", else "error_hint"), or its reply text when it has status
/// "ok". An envelope that does not parse gives neither.
void ReadEnvelope(std::string_view envelope, std::u16string& reply, std::u16string& error) {
  const detail::AiuJsonDocument doc(JSON_Utf8ToWide(envelope));
  if (doc.Handle() <= 0) return;
  const std::string status = detail::Lower(Trim(Utf8(W_JSON_GetStringByPath(doc.Handle(), u"status"))));
  if (status == "ok") {
    reply = W_JSON_GetStringByPath(doc.Handle(), u"text");
    return;
  }
  error = W_JSON_GetStringByPath(doc.Handle(), u"error");
  if (detail::TrimmedView(error).empty()) error = W_JSON_GetStringByPath(doc.Handle(), u"error_hint");
}

// Sends the messages through the endpoint profile. A reply counts only when the call returns
// nonzero and the envelope has status "ok" with non-blank text; a blank model or an already chosen
// provider leaves the profile's setting as it is.
BranchResult EndpointBranch(std::string_view model, std::u16string_view system, std::u16string_view prompt,
                            int32_t maxTokens, const std::string& temperatureText) {
  if (!Trim(model).empty()) EndpointProfile_SetModel(model);
  if (Trim(EndpointProfile_GetProvider()).empty()) EndpointProfile_SetProvider("api-provider");
  std::string messages;
  if (!LMS_BuildMessages(system, prompt, messages)) {
    LMS_SetError(706, "API-Provider call failed: could not build chat messages.");
    return std::nullopt;
  }
  std::string envelope;
  const int32_t ok = EndpointProfile_Chat(messages, maxTokens,
                                          detail::NumberTextValue(JSON_Utf8ToWide(temperatureText)), envelope);
  std::u16string reply;
  std::u16string error;
  ReadEnvelope(envelope, reply, error);
  if (ok != 0 && !detail::TrimmedView(reply).empty()) return reply;
  std::string text = Utf8(error);
  // The envelope's error comes first, then the profile's last error, then a fixed phrase. The
  // later two also cover an envelope that did not parse and an "ok" one with blank text.
  if (Trim(text).empty()) text = EndpointProfile_GetLastError();
  if (Trim(text).empty()) text = "unknown endpoint provider error";
  LMS_SetError(703, "API-Provider call failed: " + text);
  return u"";
}

/// A placeholder cloud client driven through its initialise, setters and chat call.
struct CloudClient {
  // Serves both as the name for the key lookup and as the mark by which CloudBranch recognises
  // OpenRouter.
  std::string_view word;
  std::string_view keyMissing;
  std::string_view failure;
  void (*initialize)();
  void (*setKey)(std::string_view);
  void (*setModel)(std::string_view);
  void (*setMaxTokens)(int32_t);
  void (*setTemperature)(std::string_view);
  std::u16string (*chat)(std::u16string_view);
  std::u16string (*lastError)();
};

// The initialisers go by position. setKey, setModel and setTemperature have the same type, so
// swapping two of them would still compile.
constexpr CloudClient kDeepSeek{"deepseek",
                                "DeepSeek API key missing. Set DEEPSEEK_API_KEY or call AID_SetAPI_Key.",
                                "DeepSeek call failed: ",
                                AID_Initialize,
                                AID_SetAPI_Key,
                                AID_SetModel,
                                AID_SetMaxTokens,
                                AID_SetTemperature,
                                AID_ChatCompletion,
                                AID_GetLastError};
constexpr CloudClient kOpenRouter{"openrouter",
                                  "OpenRouter API key missing. Set OPENROUTER_API_KEY or call AIO_SetAPI_Key.",
                                  "OpenRouter call failed: ",
                                  AIO_Initialize,
                                  AIO_SetAPI_Key,
                                  AIO_SetModel,
                                  AIO_SetMaxTokens,
                                  AIO_SetTemperature,
                                  AIO_ChatCompletion,
                                  AIO_GetLastError};
constexpr CloudClient kGrok{"grok",
                            "Grok/Groq API key missing. Set GROK_API_KEY, GROQ_API_KEY, or call AIX_SetAPI_Key.",
                            "Grok call failed: ",
                            AIX_Initialize,
                            AIX_SetAPI_Key,
                            AIX_SetModel,
                            AIX_SetMaxTokens,
                            AIX_SetTemperature,
                            AIX_ChatCompletion,
                            AIX_GetLastError};

// The common run for the three tables. A blank reply records error 703 and is still returned as a
// result; the dispatcher leaves the error state alone for blank text, so that error reaches the
// caller.
BranchResult CloudBranch(const CloudClient& client, std::string_view model, std::u16string_view framed,
                         int32_t maxTokens, const std::string& temperatureText) {
  const bool openRouter = client.word == "openrouter";
  const std::string key = Trim(LMS_GetProviderApiKey(client.word));
  // Only OpenRouter lines are written, but the argument is built for every client, so the AIO_
  // getters in these lines also run for DeepSeek and Grok.
  const auto trace = [&](const std::string& line) {
    if (openRouter) Trace("LMS_CallExternalProvider[openrouter]: " + line);
  };
  trace("enter, model=" + detail::FirstChars(model, kTraceModelChars) + ", key_len=" + std::to_string(key.size()));
  if (KeyMissing(key, client.keyMissing)) return std::nullopt;
  // Must come before the setters: in the placeholder clients it empties the whole record, key and
  // model included.
  client.initialize();
  trace("AIO_Initialize done");
  client.setKey(key);
  trace("AIO_SetAPI_Key done");
  if (openRouter) {
    AIO_SetProvider(R"({"allow_fallbacks":true,"data_collection":"allow"})");
    trace("AIO_SetProvider done");
    AIO_SetRetries(4);
    trace("AIO_SetRetries done, retries=" + std::to_string(AIO_GetRetries()));
  }
  if (!Trim(model).empty()) {
    client.setModel(model);
    trace("AIO_SetModel done, active_model=" + detail::FirstChars(AIO_GetActiveModel(), kTraceModelChars));
  }
  if (maxTokens >= 1) client.setMaxTokens(maxTokens);
  client.setTemperature(temperatureText);
  trace("before AIO_ChatCompletion, prompt_len=" + std::to_string(framed.size()));
  std::u16string reply = client.chat(framed);
  trace("after AIO_ChatCompletion, result_len=" + std::to_string(reply.size()) +
        ", aio_err=" + std::to_string(AIO_GetLastErrorCode()));
  if (detail::TrimmedView(reply).empty()) LMS_SetError(703, std::string(client.failure) + Utf8(client.lastError()));
  return reply;
}

}  // namespace

// "Be brief" and "Hi" become the lines "System:", "Be brief", an empty one, "User:" and "Hi". A
// single non-blank part is returned without a label, and two blank parts give an empty text.
std::u16string LMS_FramePrompt(std::u16string_view system, std::u16string_view prompt) {
  const std::u16string s = Trim(system);
  const std::u16string p = Trim(prompt);
  if (s.empty()) return p;
  if (p.empty()) return s;
  return u"System:\r\n" + s + u"\r\n\r\nUser:\r\n" + p;
}

// Builds the JSON array of role and content objects. When a step fails early, messages stays "[]",
// which looks like a valid array, so callers must go by the return value.
bool LMS_BuildMessages(std::u16string_view system, std::u16string_view prompt, std::string& messages) {
  messages = "[]";
  const std::u16string s = Trim(system);
  const std::u16string p = Trim(prompt);
  const detail::AiuJsonDocument doc(u"[]");
  if (doc.Handle() <= 0) return false;
  // Index of the next element: with a system text the user message lands at [1], without one at
  // [0].
  int k = 0;
  const auto add = [&](std::u16string_view role, const std::u16string& content) {
    std::u16string at(1, u'[');
    at += detail::PlainNumber(k);
    at += u']';
    // Creates the element that the setters below address as "[0].role" and "[0].content"; 0 means
    // success.
    if (W_JSON_EnsureObjectByPath(doc.Handle(), at) != 0) return false;
    W_JSON_ObjectSetStringByPath(doc.Handle(), at + u".role", role);
    W_JSON_ObjectSetStringByPath(doc.Handle(), at + u".content", content);
    ++k;
    return true;
  };
  if (!s.empty() && !add(u"system", s)) return false;
  // With both parts blank k is still 0, so one user message with empty content is added and the
  // array is not left empty.
  if ((!p.empty() || k == 0) && !add(u"user", p)) return false;
  messages = detail::CompactJsonUtf8(doc.Handle());
  return !Trim(messages).empty();
}

std::string LMS_BuildAgnesPayload(std::string_view model, std::u16string_view system, std::u16string_view prompt,
                                  float temperature, int32_t maxTokens, std::string& error) {
  error.clear();
  const std::string trimmedModel = Trim(model);
  if (trimmedModel.empty()) {
    error = "Agnes model is empty.";
    return "";
  }
  std::string messages;
  if (!LMS_BuildMessages(system, prompt, messages)) {
    error = "Agnes messages payload could not be built.";
    return "";
  }
  const detail::AiuJsonDocument doc(u"{}");
  if (doc.Handle() <= 0) {
    error = "Agnes request payload JSON could not be initialized.";
    return "";
  }
  W_JSON_ObjectSetStringByPath(doc.Handle(), u"model", JSON_Utf8ToWide(trimmedModel));
  // Inserted as JSON so that the field is an array; the string setter would store it as quoted
  // text.
  if (W_JSON_SetRawJsonByPath(doc.Handle(), u"messages", JSON_Utf8ToWide(messages)) != 0) {
    error = "Agnes messages payload is not valid JSON.";
    return "";
  }
  // AgnesBranch reads the reply as one whole JSON text, so streaming is switched off.
  W_JSON_ObjectSetBooleanByPath(doc.Handle(), u"stream", 0);
  // 0 and below leave the field out, so a temperature of exactly 0 is not sent. max_tokens follows
  // the same rule.
  if (temperature > 0) {
    // Going through the text sends the number it spells; 0.2f widened straight to double would be
    // about 0.20000000298.
    W_JSON_ObjectSetNumberByPath(doc.Handle(), u"temperature", detail::JsonNumberValue(JSON_Utf8ToWide(LMS_TemperatureText(temperature))));
  }
  if (maxTokens > 0) W_JSON_ObjectSetNumberByPath(doc.Handle(), u"max_tokens", maxTokens);
  std::string body = detail::CompactJsonUtf8(doc.Handle());
  if (Trim(body).empty()) error = "Agnes request payload is empty.";
  return body;
}

// The provider word is matched without regard to case or outer blanks, so " OpenAI " selects the
// OpenAI branch. An unknown word records error 708 and leaves result empty, which ends the call
// like a branch that stopped early.
std::u16string LMS_CallExternalProvider(std::string_view provider, std::string_view model,
                                        std::u16string_view system, std::u16string_view prompt, float temperature,
                                        int32_t maxTokens, int32_t useTools) {
  const std::u16string framed = LMS_FramePrompt(system, prompt);
  const std::string temperatureText = LMS_TemperatureText(temperature);
  const std::string word = detail::Lower(Trim(provider));
  // An optional, so that the guard taken inside the if block lives until the function returns. It
  // must span a whole branch: key, model and chat are separate calls on shared client records, and
  // another thread's settings could otherwise slip in between. The endpoint branch runs without
  // it.
  std::optional<LmsExternalCallGuard> lock;
  if (word == "openai" || word == "deepseek" || word == "openrouter" || word == "grok" || word == "agnes") {
    lock.emplace();
  }
  BranchResult result;
  if (word == "agnes") {
    result = AgnesBranch(model, system, prompt, temperature, maxTokens);
  } else if (word == "openai") {
    result = OpenAiBranch(model, framed, maxTokens, temperatureText);
  } else if (word == "deepseek") {
    result = CloudBranch(kDeepSeek, model, framed, maxTokens, temperatureText);
  } else if (word == "openrouter") {
    result = CloudBranch(kOpenRouter, model, framed, maxTokens, temperatureText);
  } else if (word == "grok") {
    result = CloudBranch(kGrok, model, framed, maxTokens, temperatureText);
  } else if (word == "endpoint") {
    result = EndpointBranch(model, system, prompt, maxTokens, temperatureText);
  } else {
    LMS_SetError(708, "Unsupported external provider: " + word);
  }
  if (!result) return u"";
  const std::u16string& reply = *result;
  if (!detail::TrimmedView(reply).empty()) {
    // Success sets the code to 0 but keeps any text a branch left, with the use_tools note in
    // front when tools were asked for. Callers must therefore judge success by the code or the
    // reply, not by an empty error text.
    const LmsErrorState state = LMS_GetThreadErrorState();
    std::string text = useTools != 0 ? std::string(kUseToolsNote) + state.text : state.text;
    if (Trim(text).empty()) text.clear();
    LMS_SetError(0, text);
  }
  return reply;
}

}  // namespace velmaris
