/*
 * Builds the JSON request bodies for chat, responses, embeddings and images from the caller's
 * input and the options as they stand at the time of the call. The payload builders clear the last
 * error, check what they need, fill a JsonBody member by member through JSON paths and serialise
 * it. A failed step makes the JsonBody refuse all later ones, so the builders write members
 * without testing each, and the failure shows at the end as an empty text. Chat bodies get their
 * messages from BuildMessages, while the responses, embeddings and images builders end in
 * FinishBody, which also records an error.
 */
#include "ai_clients/openai_payloads.h"

#include "ai_clients/openai_json_document.h"
#include "ai_clients/openai_options.h"
#include "ai_clients/openai_settings.h"
#include "lib/http/htp_text.h"
#include "lib/json/json_mutation.h"
#include "lib/json/json_serializer.h"

namespace velmaris {
namespace {

// The JSON functions take UTF-16 paths and values while the options are UTF-8, so option texts
// pass through here.
std::u16string Wide(std::string_view text) { return HTP_Utf8ToWide(text); }
std::u16string Index(size_t i) { return Wide(std::to_string(i)); }

/// One request body under construction: a document made from "{}" and freed when the body goes away.
/// Each setter remembers whether a step failed; later steps after a failure do nothing.
class JsonBody {
 public:
  JsonBody() : owned_(u"{}"), handle_(owned_.Handle()) {}
  /// Writes into a caller's document, which stays the caller's to free.
  explicit JsonBody(JsonDocHandle borrowed) : handle_(borrowed) {}

  // Has to be asked before members are written: ok_ starts as true even when no document could be
  // made, so Ok() alone does not reveal a missing one.
  bool Created() const { return handle_ > 0; }
  bool Ok() const { return ok_; }

  void Text(std::u16string_view path, std::u16string_view value) {
    // The JSON functions return 0 for success, and any other result makes the body fail for good.
    if (ok_) ok_ = W_JSON_ObjectSetStringByPath(handle_, path, value) == 0;
  }
  void Number(std::u16string_view path, double value) {
    if (ok_) ok_ = W_JSON_ObjectSetNumberByPath(handle_, path, value) == 0;
  }
  void Boolean(std::u16string_view path, bool value) {
    if (ok_) ok_ = W_JSON_ObjectSetBooleanByPath(handle_, path, value ? 1 : 0) == 0;
  }
  void Array(std::u16string_view path) {
    if (ok_) ok_ = W_JSON_EnsureArrayByPath(handle_, path) == 0;
  }
  void Object(std::u16string_view path) {
    if (ok_) ok_ = W_JSON_EnsureObjectByPath(handle_, path) == 0;
  }
  void Append(std::u16string_view path, std::u16string_view value) {
    if (ok_) ok_ = W_JSON_ArrayAppendString(handle_, path, value) == 0;
  }
  // Marks the body as failed for a reason the JSON functions cannot see, such as a message entry
  // that does not parse.
  void Fail() { ok_ = false; }

  /// The compact UTF-8 text of the document, empty when a step failed or the writer failed.
  std::string Serialize() const {
    // Keeps a half-filled document from being sent as if it were complete.
    if (!ok_) return {};
    return HTP_WideToUtf8(W_JSON_ToString(handle_, 0, 0));
  }

 private:
  // Must stay declared before handle_: members are initialised in declaration order, and the
  // default constructor reads the handle from owned_.
  detail::AiuJsonDocument owned_;
  JsonDocHandle handle_;
  bool ok_ = true;
};

// Since a JsonBody makes no further setter calls after a failure, the text read here in FinishBody
// still belongs to the step that failed.
std::string JsonErrorText() { return HTP_WideToUtf8(W_JSON_GetLastError()); }

/// The common end of the named builders: the serialised body, or empty with code 103 when a member step
/// failed (unless an error of this build stands already) or the writer failed.
std::string FinishBody(const JsonBody& body, std::string_view name) {
  if (!body.Ok()) {
    if (AIU_GetLastErrorCode() == 0) {
      AIU_SetError(name, "Failed adding JSON element. " + JsonErrorText(), aiu_error::kBuildFailed);
    }
    return {};
  }
  std::string text = body.Serialize();
  // Even a document without members serialises to "{}", so an empty text can only mean that the
  // writer failed.
  if (text.empty()) {
    AIU_SetError(name, "Failed to serialize final JSON payload. " + JsonErrorText(), aiu_error::kBuildFailed);
  }
  return text;
}

bool BaseCreated(const JsonBody& body, std::string_view name) {
  if (body.Created()) return true;
  AIU_SetError(name, "Failed to create base JSON object. " + JsonErrorText(), aiu_error::kBuildFailed);
  return false;
}

/// The "*"-separated field `n` (0-based) of an entry; empty when it has fewer fields.
std::string StarField(std::string_view entry, size_t n) {
  // Skips n stars and then reads up to the next star or the end. For "tool*c1*done", field 1 is
  // "c1", field 2 is "done" and field 3 is empty.
  size_t start = 0;
  for (size_t i = 0; i < n; ++i) {
    const size_t star = entry.find('*', start);
    if (star == std::string_view::npos) return {};
    start = star + 1;
  }
  const size_t end = entry.find('*', start);
  return std::string(entry.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

// Writes the content of a vision message as an array, with the text at index 0 and the image at
// index 1; the paths create the nested members.
void TwoPartContent(JsonBody& body, const std::u16string& message, std::string_view text, std::string_view url) {
  body.Text(message + u".content[0].type", u"text");
  body.Text(message + u".content[0].text", Wide(text));
  body.Text(message + u".content[1].type", u"image_url");
  body.Text(message + u".content[1].image_url.url", Wide(url));
}

/// The messages of a list into `body`; false at the first entry that cannot be read.
bool AddMessages(JsonBody& body, const AiuMessageList& list) {
  body.Array(u"messages");
  size_t j = 0;
  // Two counters run here because a message can take more than one entry: i walks the entries and
  // j numbers the messages. With "user*hi", "user_vision", a text and a URL, i goes from 0 to 1 to
  // 4 while j gives messages[0] and messages[1].
  for (size_t i = 0; i < list.size() && body.Ok(); ++j) {
    const std::string& entry = list[i];
    const std::u16string message = u"messages[" + Index(j) + u"]";
    // Tested first because such an entry also contains a star and would otherwise be read as a
    // plain "role*content" message. "tool*c1*[image]", a URL and "user*look" become one tool
    // message for call c1 with the text "look" and that image.
    if (entry.find("*[image]") != std::string::npos) {
      if (i + 2 >= list.size()) return false;
      body.Text(message + u".role", u"tool");
      body.Text(message + u".tool_call_id", Wide(StarField(entry, 1)));
      TwoPartContent(body, message, StarField(list[i + 2], 1), list[i + 1]);
      i += 3;
    } else if (detail::AiuTrimLower(entry) == "user_vision") {
      // All three entries must be there; this check keeps the reads of i + 1 and i + 2 inside the
      // list. Here the text comes before the image, the reverse of the tool form above.
      if (i + 2 >= list.size()) return false;
      body.Text(message + u".role", u"user");
      TwoPartContent(body, message, list[i + 1], list[i + 2]);
      i += 3;
    } else {
      const size_t star = entry.find('*');
      if (star == std::string::npos) return false;
      const std::string role = detail::AiuTrimLower(std::string_view(entry).substr(0, star));
      body.Text(message + u".role", Wide(role));
      if (role == "tool") {
        body.Text(message + u".tool_call_id", Wide(StarField(entry, 1)));
        body.Text(message + u".content", Wide(StarField(entry, 2)));
      } else {
        // Splits at the first star only, so stars in the content survive: "user*2*3" has the
        // content "2*3".
        body.Text(message + u".content", Wide(std::string_view(entry).substr(star + 1)));
      }
      ++i;
    }
  }
  return body.Ok();
}

// Turns an unreadable entry into a failed body, so that Serialize gives nothing. Messages written
// before that entry are not taken back. An error code that already stands is kept, as it is closer
// to the cause.
bool BuildMessages(JsonBody& body, const AiuMessageList& list) {
  if (AddMessages(body, list)) return true;
  body.Fail();
  if (AIU_GetLastErrorCode() == 0) {
    AIU_SetError("INT_AIU_BuildMessagesArray", "Failed to build messages array.", aiu_error::kBuildFailed);
  }
  return false;
}

bool ToolListEmpty(const AiuToolList& tools) { return tools.empty() || tools.front().empty(); }

/// The parts of a comma-separated list, trimmed, empty ones left out; at most `limit` items are looked at.
std::vector<std::string> ListParts(std::string_view text, size_t limit) {
  std::vector<std::string> parts;
  size_t start = 0;
  // An item that starts exactly at the end of the text is still looked at, which covers a trailing
  // comma: "a," yields "a" and an empty item that is left out.
  for (size_t item = 0; item < limit && start <= text.size(); ++item) {
    size_t end = text.find(',', start);
    if (end == std::string_view::npos) end = text.size();
    std::string part = detail::AiuTrim(text.substr(start, end - start));
    if (!part.empty()) parts.push_back(std::move(part));
    start = end + 1;
  }
  return parts;
}

// An empty text means the option was not set; its member is then left out, and the service applies
// its own default.
void AddSampling(JsonBody& body) {
  const std::pair<const char16_t*, std::string> numbers[] = {{u"temperature", AIU_GetTemperature()},
                                                             {u"top_p", AIU_GetTopP()},
                                                             {u"presence_penalty", AIU_GetPresencePenalty()},
                                                             {u"frequency_penalty", AIU_GetFrequencyPenalty()}};
  for (const auto& [name, text] : numbers) {
    if (!text.empty()) body.Number(name, detail::AiuNumberValue(text));
  }
}

// Shared by the chat builders. Returns an empty text on failure, and not every failure sets an
// error code here; AIU_CreateAdvancedJSONPayload adds one where it is missing.
std::string ChatBody(const AiuMessageList& list, const AiuToolList& tools) {
  AIU_ClearError(0);
  JsonBody body;
  if (!body.Created() || !BuildMessages(body, list)) return {};
  if (!ToolListEmpty(tools)) {
    body.Array(u"tools");
    for (size_t i = 0; i < tools.size(); ++i) {
      const size_t star = tools[i].find('*');
      const std::string name = tools[i].substr(0, star);
      // Without a star, name holds the whole entry, so the second test is what rejects it; an
      // entry such as "*text" is rejected for its empty name.
      if (name.empty() || star == std::string::npos) continue;
      const std::u16string tool = u"tools[" + Index(i) + u"]";
      body.Text(tool + u".type", u"function");
      body.Text(tool + u".function.name", Wide(name));
      body.Text(tool + u".function.description", Wide(StarField(tools[i], 1)));
      // Declares a function without parameters, as a tool text carries only a name and a
      // description.
      body.Object(tool + u".function.parameters");
    }
  }
  body.Text(u"model", Wide(AIU_GetModel()));
  body.Number(u"max_tokens", AIU_GetMaxTokens());
  body.Boolean(u"stream", AIU_GetStream() != 0);
  AddSampling(body);
  if (AIU_GetSeed() != 0) body.Number(u"seed", AIU_GetSeed());
  if (!AIU_GetUser().empty()) body.Text(u"user", Wide(AIU_GetUser()));
  if (!AIU_GetStop().empty()) {
    body.Array(u"stop");
    // No limit is passed because AIU_SetStop already stores at most four parts.
    for (const std::string& part : ListParts(AIU_GetStop(), std::string::npos)) body.Append(u"stop", Wide(part));
  }
  // "text" is the default of the option, so the member is written only for another format.
  if (AIU_GetResponseFormat() != "text") body.Text(u"response_format.type", Wide(AIU_GetResponseFormat()));
  return body.Serialize();
}

}  // namespace

namespace detail {
AiuMessageList AiuPromptMessages(std::u16string_view prompt, std::string_view image, std::string_view mimeType) {
  // The "user*" prefix fits the split at the first star in AddMessages, so the prompt "2*3" comes
  // back whole as the content. With an image, the prompt is an entry of its own and needs no
  // prefix.
  if (AiuTrim(image).empty()) return {"user*" + HTP_WideToUtf8(prompt)};
  return {"user_vision", HTP_WideToUtf8(prompt), "data:" + std::string(mimeType) + ";base64," + std::string(image)};
}
}  // namespace detail

// Writes into the caller's document and neither frees it nor clears the last error. Judge the
// outcome by the returned value, since a standing error code may come from an earlier call.
bool INT_AIU_BuildMessagesArray(JsonDocHandle document, const AiuMessageList& list) {
  JsonBody body(document);
  return BuildMessages(body, list);
}

std::string INT_AIU_CreateChatBody(const AiuMessageList& list, const AiuToolList& tools) {
  return ChatBody(list, tools);
}

std::string AIU_CreateAdvancedJSONPayload(const AiuMessageList& list, const AiuToolList& tools) {
  std::string body = ChatBody(list, tools);
  if (body.empty() && AIU_GetLastErrorCode() == 0) {
    AIU_SetError("AIU_CreateAdvancedJSONPayload", "Failed to build JSON payload.", aiu_error::kBuildFailed);
  }
  return body;
}

// The single empty entry is what ToolListEmpty reads as "no tools", so the body gets no tools
// member.
std::string AIU_CreateChatJSONPayload(const AiuMessageList& list) { return INT_AIU_CreateChatBody(list, {""}); }

std::string AIU_CreateOpenAIResponsesJSONPayload(std::u16string_view input, std::string_view image) {
  static constexpr const char* kName = "AIU_CreateOpenAIResponsesJSONPayload";
  AIU_ClearError(0);
  if (AIU_GetModel().empty()) {
    AIU_SetError(kName, "AIU_Model is not set.", aiu_error::kNoModel);
    return {};
  }
  // AIU_SetMaxTokens cannot store 0, so this catches a record in which the limit was never filled
  // in.
  if (AIU_GetMaxTokens() == 0) {
    AIU_SetError(kName, "AIU_MaxToken is not set or invalid.", aiu_error::kInvalidInput);
    return {};
  }
  JsonBody body;
  if (!BaseCreated(body, kName)) return {};
  body.Text(u"model", Wide(AIU_GetModel()));
  body.Text(u"input", input);
  // The option is stored as the text "true" or "false", while the request needs a JSON boolean.
  body.Boolean(u"store", detail::AiuTrimLower(AIU_GetStore()) == "true");
  body.Number(u"max_output_tokens", AIU_GetMaxTokens());
  if (!AIU_GetPreviousResponseId().empty()) body.Text(u"previous_response_id", Wide(AIU_GetPreviousResponseId()));
  if (!detail::AiuTrim(image).empty()) body.Text(u"image", Wide("data:image/jpeg;base64," + std::string(image)));
  AddSampling(body);
  if (!AIU_GetStop().empty()) {
    body.Array(u"stop");
    for (const std::string& part : ListParts(AIU_GetStop(), 4)) body.Append(u"stop", Wide(part));
  }
  // Options this request cannot carry end the build with an error instead of being dropped
  // silently. The members written so far go away with the body.
  if (!AIU_GetTools().empty()) {
    AIU_SetError(kName, "'tools' parameter is not supported by the legacy Responses API.", aiu_error::kInvalidInput);
    return {};
  }
  if (AIU_GetResponseFormat() != "text") {
    AIU_SetError(kName, "'response_format' parameter is not supported by the legacy Responses API.",
                 aiu_error::kInvalidInput);
    return {};
  }
  if (AIU_GetSeed() != 0) body.Number(u"seed", AIU_GetSeed());
  if (!AIU_GetUser().empty()) body.Text(u"user", Wide(AIU_GetUser()));
  return FinishBody(body, kName);
}

std::string AIU_CreateOpenAIEmbeddingsJSONPayload(std::u16string_view input) {
  static constexpr const char* kName = "AIU_CreateOpenAIEmbeddingsJSONPayload";
  AIU_ClearError(0);
  if (AIU_GetModel().empty()) {
    AIU_SetError(kName, "AIU_Model is not set.", aiu_error::kNoModel);
    return {};
  }
  // Input made of blanks alone is refused before a document is made; accepted input is sent as
  // given, without trimming.
  if (velmaris::detail::TrimBlanks(input).empty()) {
    AIU_SetError(kName, "Input text is empty.", aiu_error::kInvalidInput);
    return {};
  }
  JsonBody body;
  if (!BaseCreated(body, kName)) return {};
  body.Text(u"model", Wide(AIU_GetModel()));
  body.Text(u"input", input);
  if (!AIU_GetUser().empty()) body.Text(u"user", Wide(AIU_GetUser()));
  return FinishBody(body, kName);
}

std::string AIU_CreateOpenAIImagesJSONPayload(std::u16string_view prompt) {
  static constexpr const char* kName = "AIU_CreateOpenAIImagesJSONPayload";
  AIU_ClearError(0);
  if (velmaris::detail::TrimBlanks(prompt).empty()) {
    AIU_SetError(kName, "Prompt is empty.", aiu_error::kInvalidInput);
    return {};
  }
  // Calling a setter with an empty text stores that option's default, so the defaults used here
  // remain in the settings after the call. The size may come before the model because an empty
  // size gives "1024x1024" whatever the model is.
  if (AIU_GetImageSize().empty()) AIU_SetImageSize("");
  if (AIU_GetImageModel().empty()) AIU_SetImageModel("");
  if (AIU_GetImageQuality().empty()) AIU_SetImageQuality("");
  if (AIU_GetImageResponseFormat().empty()) AIU_SetImageResponseFormat("");
  if (AIU_GetImageBackground().empty()) AIU_SetImageBackground("");
  if (AIU_GetImageOutputFormat().empty()) AIU_SetImageOutputFormat("");
  std::string model = detail::AiuTrimLower(AIU_GetImageModel());
  std::string quality = detail::AiuTrimLower(AIU_GetImageQuality());
  const std::string background = detail::AiuTrimLower(AIU_GetImageBackground());
  const std::string format = detail::AiuTrimLower(AIU_GetImageOutputFormat());
  const std::string compression = detail::AiuTrim(AIU_GetImageOutputCompression());
  // A stored value made of blanks passes the empty() tests above and becomes empty only through
  // trimming, so the defaults are applied once more.
  if (model.empty()) model = "gpt-image-1.5";
  if (quality.empty()) quality = "high";
  const bool gpt_image = detail::AiuIsGptImageModel(model);
  // Translates the quality into the words of the model's family: "hd" becomes "high" for gpt-image
  // models, and "high" becomes "hd" for the others. A word without a counterpart, such as "auto"
  // outside gpt-image, ends as "standard".
  if (gpt_image) {
    if (quality == "standard") quality = "medium";
    if (quality == "hd") quality = "high";
    if (quality != "low" && quality != "medium" && quality != "high" && quality != "auto") quality = "high";
  } else {
    if (quality == "low" || quality == "medium") quality = "standard";
    if (quality == "high") quality = "hd";
    if (quality != "standard" && quality != "hd") quality = "standard";
  }
  JsonBody body;
  if (!BaseCreated(body, kName)) return {};
  body.Text(u"model", Wide(model));
  body.Text(u"prompt", prompt);
  if (!detail::AiuTrim(AIU_GetImageSize()).empty()) body.Text(u"size", Wide(AIU_GetImageSize()));
  if (!gpt_image) body.Number(u"n", 1);
  if (!gpt_image || !quality.empty()) body.Text(u"quality", Wide(quality));
  if (!gpt_image) body.Text(u"response_format", Wide(AIU_GetImageResponseFormat()));
  // The background, output format and compression go to gpt-image models only, just as n and
  // response_format go only to the others.
  if (gpt_image) {
    if (!background.empty()) body.Text(u"background", Wide(background));
    if (!format.empty()) body.Text(u"output_format", Wide(format));
    // PNG is lossless, so a compression level is sent for JPEG and WebP only.
    if (!compression.empty() && (format == "jpeg" || format == "webp")) {
      body.Number(u"output_compression", detail::AiuNumberValue(compression));
    }
  }
  if (!AIU_GetUser().empty()) body.Text(u"user", Wide(AIU_GetUser()));
  return FinishBody(body, kName);
}

// Sends just the messages, model, stream flag and token limit; sampling, seed, stop and user
// options are not applied. It ends in Serialize instead of FinishBody, so callers should test for
// an empty text and not rely on an error code.
std::string AIU_CreateSimpleChatJSONPayload(std::u16string_view prompt, std::string_view image,
                                            std::string_view mimeType) {
  AIU_ClearError(0);
  JsonBody body;
  if (!body.Created() || !BuildMessages(body, detail::AiuPromptMessages(prompt, image, mimeType))) return {};
  body.Text(u"model", Wide(AIU_GetModel()));
  body.Boolean(u"stream", AIU_GetStream() != 0);
  body.Number(u"max_tokens", AIU_GetMaxTokens());
  return body.Serialize();
}

}  // namespace velmaris
