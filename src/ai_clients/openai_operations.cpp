/*
 * Runs the chat, responses, embedding, vision, computer-use and tool-call operations from request
 * to extracted result. The simple ones go through CallAndAnalyse: a call fills the reply, an
 * analyser reads it, and AIU_GetLastContent supplies the text. Those that take a message list
 * build the body first and post it through AiuPostJson. The steps share the last error code, so an
 * operation has to test it after one step before starting the next; text results come back empty
 * on failure, tool-call counts as -1.
 */
#include "ai_clients/openai_operations.h"

#include <cstdlib>
#include <functional>

#include "ai_clients/openai_calls.h"
#include "ai_clients/openai_json_document.h"
#include "ai_clients/openai_options.h"
#include "ai_clients/openai_reply.h"
#include "ai_clients/openai_settings.h"
#include "lib/containers/numeric_text.h"
#include "lib/http/htp_charset.h"
#include "lib/http/htp_files.h"
#include "lib/http/htp_state.h"
#include "lib/http/htp_text.h"
#include "lib/json/json_mutation.h"
#include "lib/json/json_paths.h"
#include "lib/json/json_serializer.h"

namespace velmaris {
namespace {

constexpr const char* kJsonUtf8 = "application/json; charset=utf-8";

std::u16string Wide(std::string_view text) { return HTP_Utf8ToWide(text); }
std::string Utf8(std::u16string_view text) { return HTP_WideToUtf8(text); }

/// Runs one call and then its analyser while the last code stays 0; the analysed content, else empty.
std::u16string CallAndAnalyse(const std::function<void(std::u16string&)>& call,
                              const std::function<void(const std::u16string&)>& analyse) {
  // The callers clear the last code first; a code left from earlier work would make this return
  // empty even after a good call. The reply lives just for this function, since the analyser
  // leaves its result in the shared last content.
  std::u16string reply;
  call(reply);
  if (AIU_GetLastErrorCode() != 0) return {};
  analyse(reply);
  return AIU_GetLastErrorCode() == 0 ? AIU_GetLastContent() : std::u16string();
}

/// POSTs the chat body and hands back the decoded reply; false (nothing recorded) for any failure.
bool PostChatForReply(const std::string& body, std::string_view contentType, std::u16string& text) {
  std::string raw;
  // On failure the text is left as it was. The decoder is given the content type of the request,
  // not one read from the response.
  if (detail::AiuPostJson(AIU_GetChatEndpoint(), body, 0, contentType, raw) == 0) return false;
  text = HTP_DecodeByCharset(raw, contentType);
  return true;
}

// Builds the path of one tool call or a part of it: index 2 with ".id" gives
// "choices[0].message.tool_calls[2].id", and an empty member names the whole tool call object.
std::u16string ToolCallPath(int32_t i, std::u16string_view member) {
  return u"choices[0].message.tool_calls[" + Wide(std::to_string(i)) + u"]" + std::u16string(member);
}

/// The scale of the real screen over the model's view from the screen options, 1 when unknown.
void ScreenScales(const std::vector<std::string>& options, float& horizontal, float& vertical) {
  // Zero stands for "not given". Options have the form "name*value", with names matched without
  // regard to case; entries without "*" or with other names are ignored, and a repeated name takes
  // its last value.
  double real_w = 0, real_h = 0, view_w = 0, view_h = 0;
  for (const std::string& option : options) {
    const size_t star = option.find('*');
    if (star == std::string::npos) continue;
    const std::string name = velmaris::detail::AsciiLower(option.substr(0, star));
    const double value = NumberValue(std::string_view(option).substr(star + 1));
    if (name == "real_screen_width") real_w = value;
    if (name == "real_screen_height") real_h = value;
    if (name == "ai_view_width") view_w = value;
    if (name == "ai_view_height") view_h = value;
  }
  // With "real_screen_width*1920" and "ai_view_width*1280" the scale is 1920 / 1280 = 1.5. Both
  // numbers must be non-zero, which also prevents a division by zero; the two axes are judged
  // separately, so one can be scaled while the other stays at 1.
  horizontal = real_w != 0 && view_w != 0 ? static_cast<float>(real_w / view_w) : 1.0f;
  vertical = real_h != 0 && view_h != 0 ? static_cast<float>(real_h / view_h) : 1.0f;
}

/// The arguments of a mouse_click tool call with x and y scaled, as JSON text; empty when they do not parse.
std::u16string ScaledArguments(std::u16string_view arguments, float horizontal, float vertical) {
  // The arguments are JSON text held inside a JSON string, so they need a document of their own,
  // which is freed on return.
  detail::AiuJsonDocument args(arguments);
  if (args.Handle() <= 0) return {};
  const std::pair<const char16_t*, float> axes[] = {{u"x", horizontal}, {u"y", vertical}};
  for (const auto& [axis, scale] : axes) {
    // An axis that is not a JSON number, such as "400" in quotes, is left unchanged. With a scale
    // of 1.5 an x of 400 becomes 600.
    if (W_JSON_GetTypeByPath(args.Handle(), axis) != kJsonNumber) continue;
    const double value = detail::JsonNumberValue(W_JSON_GetNumberByPath(args.Handle(), axis));
    W_JSON_ObjectSetNumberByPath(args.Handle(), axis, value * scale);
  }
  return W_JSON_ToString(args.Handle(), 0, 0);
}

}  // namespace

std::u16string AIU_ChatCompletion_WithHistory(const AiuMessageList& list) {
  static constexpr const char* kName = "AIU_ChatCompletion_WithHistory";
  AIU_ClearError(0);
  AIU_EnsureDefaults();
  const std::string body = INT_AIU_CreateChatBody(list, {""});
  // The body builder reports failure through the last code, so it is tested before anything is
  // sent.
  if (AIU_GetLastErrorCode() != 0) return {};
  std::string raw;
  const int32_t flags = HTP_GetTrace() != 0 ? 32 : 0;
  const int32_t status = detail::AiuPostJson(AIU_GetChatEndpoint(), body, flags, kJsonUtf8, raw);
  if (status < 200 || status > 299) {
    // A code already recorded by the request step says more than this general message, so it is
    // kept.
    if (AIU_GetLastErrorCode() == 0) {
      AIU_SetError(kName, "HTTP Request Failed. Status: " + detail::AiuPadded(status), aiu_error::kHttpFailed);
    }
    return {};
  }
  const std::u16string text = HTP_DecodeByCharset(raw, "");
  // Empty text from a non-empty body means that decoding failed, and is reported below. A body
  // that was empty to begin with still goes to the analyser, which then decides the outcome.
  if (!text.empty() || raw.empty()) {
    AnalyzeOpenAIChatResponse(text, -1);
    return AIU_GetLastErrorCode() == 0 ? AIU_GetLastContent() : std::u16string();
  }
  if (AIU_GetLastErrorCode() == 0) AIU_SetError(kName, "Failed to decode API response.", aiu_error::kDecodeFailed);
  return {};
}

std::u16string AIU_ChatCompletion(std::u16string_view prompt, std::string_view image, std::string_view mimeType) {
  AIU_ClearError(0);
  return CallAndAnalyse([&](std::u16string& reply) { AIU_CallOpenAIChat(prompt, 0, reply, image, mimeType); },
                        [](const std::u16string& reply) { AnalyzeOpenAIChatResponse(reply, -1); });
}

std::u16string AIU_ResponsesCompletion(std::u16string_view prompt, std::string_view jpegImage) {
  AIU_ClearError(0);
  return CallAndAnalyse([&](std::u16string& reply) { AIU_CallOpenAIResponses(prompt, 0, reply, jpegImage); },
                        [](const std::u16string& reply) { AnalyzeOpenAIResponsesResponse(reply, -1); });
}

std::u16string AIU_CreateEmbedding(std::u16string_view text) {
  AIU_ClearError(0);
  return CallAndAnalyse([&](std::u16string& reply) { AIU_CallOpenAIEmbeddings(text, 0, reply); },
                        [](const std::u16string& reply) { AnalyzeOpenAIEmbeddingsResponse(reply); });
}

std::u16string AIU_VisionCompletion(std::u16string_view prompt, std::string_view image, std::string_view mimeType) {
  static constexpr const char* kName = "AIU_VisionCompletion";
  AIU_ClearError(0);
  AIU_EnsureDefaults();
  // Image and MIME type are checked here because the request that follows is the same one
  // AIU_ChatCompletion makes, where this function's own messages would not be given.
  if (detail::AiuTrim(image).empty()) {
    AIU_SetError(kName, "Image Base64 data is empty.", aiu_error::kInvalidInput);
    return {};
  }
  if (detail::AiuTrim(mimeType).empty()) {
    AIU_SetError(kName, "Image MIME type is empty.", aiu_error::kInvalidInput);
    return {};
  }
  return CallAndAnalyse([&](std::u16string& reply) { AIU_CallOpenAIChat(prompt, 0, reply, image, mimeType); },
                        [](const std::u16string& reply) { AnalyzeOpenAIChatResponse(reply, -1); });
}

std::u16string AIU_VisionFromFile(std::u16string_view prompt, std::string_view path, std::string_view mimeType) {
  static constexpr const char* kName = "AIU_VisionFromFile";
  AIU_ClearError(0);
  const std::string file = detail::AiuTrim(path);
  // All input failures here share one code, kInvalidInput, and differ by message alone.
  auto fail = [](const std::string& message) {
    AIU_SetError(kName, message, aiu_error::kInvalidInput);
    return std::u16string();
  };
  if (file.empty()) return fail("Image file path is empty.");
  if (!velmaris::detail::FileExists(file)) return fail("Image file not found: " + file);
  // A MIME type given by the caller wins and is not compared with the file; the extension is
  // consulted only when it is blank.
  std::string type = detail::AiuTrimLower(mimeType);
  if (type.empty()) {
    static constexpr std::pair<const char*, const char*> kTypes[] = {
        {".png", "image/png"},   {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"},
        {".webp", "image/webp"}, {".gif", "image/gif"},  {".bmp", "image/bmp"}};
    const size_t dot = file.find_last_of('.');
    const size_t slash = file.find_last_of("/\\");
    // A dot before the last slash belongs to a folder name: in "shots.v2/photo" the dot is at 5
    // and the slash at 8, so there is no extension. "photo.PNG" gives ".png", as the table holds
    // lower-case names.
    const std::string extension =
        dot == std::string::npos || (slash != std::string::npos && dot < slash)
            ? std::string()
            : velmaris::detail::AsciiLower(file.substr(dot));
    for (const auto& [known, media] : kTypes) {
      if (extension == known) type = media;
    }
    if (type.empty()) return fail("Unsupported image extension. Use png/jpg/jpeg/webp/gif/bmp or pass imageMimeType.");
  }
  const std::string encoded = HTP_FileToBase64Encode(file);
  if (encoded.empty()) return fail("Failed to Base64-encode image file: " + file + " | " + HTP_GetLastError());
  // AIU_VisionCompletion clears the last code again and makes the request, so from here on the
  // errors are its own.
  return AIU_VisionCompletion(prompt, encoded, type);
}

std::u16string AIU_ComputerUse(std::u16string_view prompt) {
  static constexpr const char* kName = "AIU_ComputerUse";
  AIU_ClearError(0);
  AIU_EnsureDefaults();
  // The key and endpoint are checked before any setting is changed, so these early returns have
  // nothing to restore.
  if (AIU_GetAPI_Key().empty()) {
    AIU_SetError(kName, "API key not set.", aiu_error::kNoApiKey);
    return {};
  }
  if (AIU_GetResponsesEndpoint().empty()) {
    AIU_SetError(kName, "Responses endpoint not set.", aiu_error::kNoModel);
    return {};
  }
  // AIU_CallOpenAIResponses takes neither model nor tools as arguments, so both are swapped in the
  // stored settings for this one call.
  const std::string model = AIU_GetModel();
  const std::string tools = AIU_GetTools();
  AIU_SetModel("computer-use-preview");
  AIU_SetTools(R"([{ "type": "computer_use_preview", "display_width": 1024, "display_height": 768, )"
               R"("environment": "browser" }])");
  std::u16string reply;
  AIU_CallOpenAIResponses(prompt, 0, reply, "");
  // Restored before the last code is tested, so a failed request also leaves the caller's model
  // and tools in place.
  AIU_SetModel(model);
  AIU_SetTools(tools);
  if (AIU_GetLastErrorCode() != 0) return {};
  AnalyzeOpenAIResponsesResponse(reply, -1);
  return AIU_GetLastErrorCode() == 0 ? AIU_GetLastContent() : std::u16string();
}

int32_t AIU_AnalyzeResponseForToolCalls(std::u16string_view reply, std::vector<std::string>& results) {
  static constexpr const char* kName = "AIU_AnalyzeResponseForToolCalls";
  results.clear();
  detail::AiuJsonDocument doc(reply);
  const JsonDocHandle h = doc.Handle();
  if (h <= 0) {
    // A caller that goes by the last code, as AIU_Operator_RunStep does, should note that this
    // function sets the code on failure but does not clear it at the start.
    AIU_SetError(kName, "Failed to parse JSON response. " + Utf8(W_JSON_GetLastError()), aiu_error::kNotJson);
    return -1;
  }
  const int32_t count = W_JSON_ArrayGetLength(h, u"choices[0].message.tool_calls");
  // A negative length is taken as "no tool_calls array", and the plain content becomes a single
  // "speak" entry. An array that is present but empty has length 0, skips this branch and gives 0
  // entries.
  if (count < 0) {
    const std::u16string content = W_JSON_GetStringByPath(h, u"choices[0].message.content");
    if (content.empty()) return 0;
    results.push_back("null|speak|" + Utf8(content));
    return 1;
  }
  results.resize(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const std::u16string id = W_JSON_GetStringByPath(h, ToolCallPath(i, u".id"));
    const std::u16string name = W_JSON_GetStringByPath(h, ToolCallPath(i, u".function.name"));
    const std::u16string args_path = ToolCallPath(i, u".function.arguments");
    std::u16string arguments = W_JSON_GetStringByPath(h, args_path);
    // Arguments that are not given as text may be a JSON object, which is serialised as it stands.
    // Anything else blank becomes "{}", so the third field of an entry is never blank for want of
    // arguments.
    if (velmaris::detail::TrimBlanks(arguments).empty()) {
      arguments = W_JSON_GetTypeByPath(h, args_path) == kJsonObject
                      ? W_JSON_Node_ToString(W_JSON_FindNodeByPath(h, args_path), 0, 0)
                      : u"{}";
    }
    // One call without an id or name rejects the whole reply; the entries already filled are
    // dropped so that the caller cannot act on part of them.
    if (id.empty() || name.empty()) {
      AIU_SetError(kName, "Malformed tool_call object found in response at index " + std::to_string(i),
                   aiu_error::kBadStructure);
      results.clear();
      return -1;
    }
    // The arguments come last and are not escaped, so they may contain "|" themselves. If id and
    // name hold none, the first two bars are the separators and the rest is argument text.
    results[static_cast<size_t>(i)] = Utf8(id) + "|" + Utf8(name) + "|" + Utf8(arguments);
  }
  return count;
}

int32_t AIU_Operator_RunStep(const AiuMessageList& list, const AiuToolList& tools, std::vector<std::string>& results) {
  AIU_EnsureDefaults();
  const std::string body = AIU_CreateAdvancedJSONPayload(list, tools);
  // Returns before the analysis leave results as the caller passed it, because
  // AIU_AnalyzeResponseForToolCalls is what clears it.
  if (AIU_GetLastErrorCode() != 0) return -1;
  std::string raw;
  const int32_t status = detail::AiuPostJson(AIU_GetChatEndpoint(), body, 0, kJsonUtf8, raw);
  if (status < 200 || status > 299) {
    if (AIU_GetLastErrorCode() == 0) {
      AIU_SetError("AIU_Operator_RunStep", "HTTP Request Failed: " + std::to_string(status), aiu_error::kHttpFailed);
    }
    return -1;
  }
  const int32_t count = AIU_AnalyzeResponseForToolCalls(HTP_DecodeByCharset(raw, kJsonUtf8), results);
  // The last code overrides the count, so -1 is returned whenever an error is on record, even if
  // entries were produced.
  return AIU_GetLastErrorCode() != 0 ? -1 : count;
}

int32_t AIU_ChatToolCallsScaled(const AiuMessageList& list, const AiuToolList& tools,
                                const std::vector<std::string>& screenOptions, std::vector<std::string>& results) {
  // Entry 0 is an empty placeholder that keeps the real entries at 1 to n. It is also all that
  // results holds when -1 is returned.
  results.assign(1, std::string());
  AIU_ClearError(0);
  AIU_EnsureDefaults();
  float horizontal = 1.0f;
  float vertical = 1.0f;
  ScreenScales(screenOptions, horizontal, vertical);
  const std::string body = INT_AIU_CreateChatBody(list, tools);
  if (AIU_GetLastErrorCode() != 0) return -1;
  std::u16string text;
  if (!PostChatForReply(body, "application/json", text)) return -1;
  detail::AiuJsonDocument doc(text);
  const JsonDocHandle h = doc.Handle();
  if (h <= 0) return -1;
  const int32_t count = W_JSON_ArrayGetLength(h, u"choices[0].message.tool_calls");
  // A missing array and an empty one are treated alike here, unlike in
  // AIU_AnalyzeResponseForToolCalls. The content is appended behind the placeholder, so the return
  // value is 1 while results has two elements.
  if (count <= 0) {
    results.push_back(Utf8(W_JSON_GetStringByPath(h, u"choices[0].message.content")));
    return 1;
  }
  results.resize(static_cast<size_t>(count) + 1);
  for (int32_t i = 0; i < count; ++i) {
    if (W_JSON_GetStringByPath(h, ToolCallPath(i, u".function.name")) == u"mouse_click") {
      const std::u16string args_path = ToolCallPath(i, u".function.arguments");
      const std::u16string scaled = ScaledArguments(W_JSON_GetStringByPath(h, args_path), horizontal, vertical);
      // The scaled text is written back into the document first, so that serialising the tool call
      // below picks it up. Arguments that did not parse give an empty string and keep their
      // original form.
      if (!scaled.empty()) W_JSON_ObjectSetStringByPath(h, args_path, scaled);
    }
    const int32_t node = W_JSON_FindNodeByPath(h, ToolCallPath(i, u""));
    // The entry is the JSON text of the whole tool call, id and function included, not the
    // "id|name|arguments" form. Call 0 goes to results[1], which is why the vector was sized to
    // count + 1.
    results[static_cast<size_t>(i) + 1] = Utf8(W_JSON_Node_ToString(node, 0, 0));
  }
  return count;
}

}  // namespace velmaris
