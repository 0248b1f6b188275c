/*
 * Sends chat, responses, embeddings, image, image-edit and model-list requests to the configured
 * OpenAI endpoints and hands back the decoded JSON text. The calls with a `reply` argument first
 * run StartCall, then test what they need, build a body or form, send it and decode the answer; a
 * failure is recorded through AIU_SetError and leaves `reply` empty. Clearing the error code first
 * matters, because later steps read it to learn whether a payload builder has failed. Responses
 * and embeddings share one path, while the others differ in headers, in upload or in which HTTP
 * statuses they accept.
 */
#include "ai_clients/openai_calls.h"

#include "ai_clients/openai_options.h"
#include "ai_clients/openai_payloads.h"
#include "ai_clients/openai_settings.h"
#include "ai_clients/openai_upload.h"
#include "lib/http/htp_charset.h"
#include "lib/http/htp_files.h"
#include "lib/http/htp_headers.h"
#include "lib/http/htp_request.h"
#include "lib/http/htp_state.h"
#include "lib/http/htp_text.h"
#include "lib/json/json_tables.h"

namespace velmaris {
namespace {

constexpr const char* kJsonUtf8 = "application/json; charset=utf-8";
constexpr int32_t kOwnFlags = 32;

// The caller's flag is only a yes or no: 1 and 7 both give kOwnFlags, 0 gives 0.
int32_t RequestFlags(int32_t flag) { return flag != 0 ? kOwnFlags : 0; }

// Only `text` is lower-cased, so `tail` must already be in lower case.
bool EndsWithNoCase(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() &&
         velmaris::detail::AsciiLower(text.substr(text.size() - tail.size())) == tail;
}

// `part` must be in lower case. ASCII lowering keeps the length, so the position found is also
// valid in the original text, which callers cut with it.
size_t FindNoCase(std::string_view text, std::string_view part) {
  return velmaris::detail::AsciiLower(text).find(part);
}

/// The chat switch and the key; false with the error recorded when either stops the call.
bool ChatAllowed(std::string_view name, bool check_switch) {
  // The switch is tested before the key, so a disabled service is reported as such even when the
  // key is missing too.
  if (check_switch && AIU_IsServiceEnabled("chat") == 0) {
    AIU_SetError(name, "OpenAI chat service is disabled by settings.", aiu_error::kInvalidInput);
    return false;
  }
  if (AIU_GetAPI_Key().empty()) {
    AIU_SetError(name, "API key not set.", aiu_error::kNoApiKey);
    return false;
  }
  return true;
}

/// Steps 6 and 7 of the responses call: an empty body is an empty success; a body that decodes to
/// nothing is code 105.
void TakeDecodedReply(std::string_view name, const std::string& raw, std::u16string& reply) {
  if (raw.empty()) return;
  std::u16string decoded = HTP_DecodeByCharset(raw, kJsonUtf8);
  if (decoded.empty()) {
    AIU_SetError(name,
                 HTP_GetLastErrorCode() != 0 ? "Failed to decode API response. " + HTP_GetLastError()
                                             : std::string("Failed to decode API response (unknown reason)."),
                 aiu_error::kDecodeFailed);
    return;
  }
  // The raw response takes its copy first, because the next line moves the text away.
  AIU_SetLastRawResponse(decoded);
  reply = std::move(decoded);
}

/// The shared shape of the responses and embeddings calls.
void CallWithBody(std::string_view name, std::string_view payload_name, const std::string& body,
                  std::string_view url, int32_t flag, std::u16string& reply) {
  // The payload builder ran before this call; if it recorded an error, that one is kept rather
  // than replaced by the general message below.
  if (AIU_GetLastErrorCode() != 0) return;
  if (body.empty()) {
    AIU_SetError(name, "Failed to create OpenAI " + std::string(payload_name) + " JSON payload (empty, no error set).",
                 aiu_error::kBuildFailed);
    return;
  }
  std::string raw;
  // Only status 0 counts as failure here. Any other status, 401 for example, goes on to decoding,
  // so an error body reaches the caller as the reply; AIU_CallOpenAIChat accepts 200 to 299 only.
  if (detail::AiuPostJson(url, body, RequestFlags(flag), kJsonUtf8, raw) == 0) {
    AIU_SetError(name, "HTTP Request Failed. " + HTP_GetLastError(), aiu_error::kHttpFailed);
    return;
  }
  TakeDecodedReply(name, raw, reply);
}

/// Clears the reply and the last code and fills empty settings, as every call does first.
void StartCall(std::u16string& reply) {
  reply.clear();
  AIU_EnsureDefaults();
  AIU_ClearError(0);
}

// Derives the generations URL from the images endpoint: ".../images" gets "/generations" added,
// and ".../images/edits" becomes ".../images/generations" with anything after "edits" dropped.
// Other URLs are used as they are.
std::string ImagesUrl() {
  const std::string url = detail::AiuTrim(AIU_GetImagesEndpoint());
  if (EndsWithNoCase(url, "/images")) return url + "/generations";
  const size_t edits = FindNoCase(url, "/images/edits");
  if (edits != std::string::npos) return url.substr(0, edits) + "/images/generations";
  return url;
}

/// The form fields of an image edit and the model family it belongs to.
HtpFormFieldList ImageEditFields(std::u16string_view prompt, std::string_view model_arg, std::string_view size_arg,
                                 std::string_view quality_arg) {
  // The argument wins, then the setting, then a fixed name.
  std::string model = detail::AiuTrim(model_arg);
  if (model.empty()) model = detail::AiuTrim(AIU_GetImageModel());
  if (model.empty()) model = "gpt-image-1.5";
  const std::string lower = velmaris::detail::AsciiLower(model);
  const bool gpt_image = lower.rfind("gpt-image", 0) == 0 || lower == "chatgpt-image-latest";
  // A model that is neither of the gpt-image family nor dall-e-2 is replaced, so "dall-e-3" is
  // sent as "dall-e-2". An accepted name keeps its own spelling, since only the comparison uses
  // lower case.
  if (!gpt_image && lower != "dall-e-2") model = "dall-e-2";

  // Arguments are read as the settings are: trimmed and lower-cased ("LOW" is low, "512X512" is 512x512).
  std::string size = detail::AiuTrimLower(size_arg);
  if (size.empty()) size = detail::AiuTrimLower(AIU_GetImageSize());
  // The two families take different sizes: gpt-image sizes go through AIU_NormalizeImageSize,
  // while dall-e-2 gets one of three squares, so "1536x1024" becomes "1024x1024".
  if (gpt_image) {
    size = AIU_NormalizeImageSize(size);
  } else if (size != "256x256" && size != "512x512" && size != "1024x1024") {
    size = "1024x1024";
  }
  std::string quality = detail::AiuTrimLower(quality_arg);
  if (quality.empty()) quality = detail::AiuTrimLower(AIU_GetImageQuality());
  // The words "standard" and "hd" are translated to "medium" and "high", and anything still
  // unknown becomes "high". The result is sent for gpt-image models only.
  if (quality == "standard") quality = "medium";
  if (quality == "hd") quality = "high";
  if (quality != "low" && quality != "medium" && quality != "high" && quality != "auto") quality = "high";
  const std::string background = detail::AiuTrimLower(AIU_GetImageBackground());
  const std::string format = detail::AiuTrimLower(AIU_GetImageOutputFormat());
  const std::string compression = detail::AiuTrim(AIU_GetImageOutputCompression());

  HtpFormFieldList fields = {{"model", model}};
  // Asks dall-e-2 to return the image inside the JSON as Base64 instead of as a link.
  if (!gpt_image) fields.push_back({"response_format", "b64_json"});
  // The prompt is converted before it is cut, so the limit applies to its UTF-8 form.
  fields.push_back({"prompt", detail::AiuCutUtf8(HTP_WideToUtf8(prompt), kHtpFieldValueLimit)});
  if (!size.empty()) fields.push_back({"size", size});
  if (gpt_image) {
    if (!quality.empty()) fields.push_back({"quality", quality});
    if (!background.empty()) fields.push_back({"background", background});
    if (!format.empty()) fields.push_back({"output_format", format});
    // Compression applies to lossy formats, so the field is left out for png or an unset format.
    if (!compression.empty() && (format == "jpeg" || format == "webp")) {
      fields.push_back({"output_compression", compression});
    }
  }
  return fields;
}

}  // namespace

namespace detail {
// Posts a body with the stored key and returns the HTTP status, 0 when the request failed; `raw`
// gets the undecoded response. Callers test for the key beforehand.
int32_t AiuPostJson(std::string_view url, std::string_view body, int32_t flags, std::string_view contentType,
                    std::string& raw) {
  HtpHeaderList headers;
  HTP_BuildJsonHeaders(headers, AIU_GetAPI_Key(), contentType);
  return HTP_RequestWithResult("POST", url, body, flags, HTP_GetUserAgentIndex(), headers, raw);
}
}  // namespace detail

void AIU_SetLastRawResponse(std::u16string_view text) { detail::AiuThreadResult().RawReply = std::u16string(text); }
std::u16string AIU_GetLastRawResponse() { return detail::AiuThreadResult().RawReply; }

// Returns the reply only for a 2xx status and, unlike the responses call, does not store it with
// AIU_SetLastRawResponse.
void AIU_CallOpenAIChat(std::u16string_view prompt, int32_t flag, std::u16string& reply, std::string_view image,
                        std::string_view mimeType) {
  static constexpr const char* kName = "AIU_CallOpenAIChat";
  StartCall(reply);
  if (!ChatAllowed(kName, true)) return;
  const std::string body = INT_AIU_CreateChatBody(detail::AiuPromptMessages(prompt, image, mimeType), {""});
  if (AIU_GetLastErrorCode() != 0) return;
  std::string raw;
  const int32_t status = detail::AiuPostJson(AIU_GetChatEndpoint(), body, RequestFlags(flag), kJsonUtf8, raw);
  if (status >= 200 && status <= 299) {
    reply = HTP_DecodeByCharset(raw, kJsonUtf8);
  } else if (AIU_GetLastErrorCode() == 0) {
    AIU_SetError(kName, "HTTP Request Failed with status: " + detail::AiuPadded(status), aiu_error::kHttpFailed);
  }
}

// Subject to the chat switch, like the chat call itself.
void AIU_CallOpenAIResponses(std::u16string_view input, int32_t flag, std::u16string& reply, std::string_view image) {
  static constexpr const char* kName = "AIU_CallOpenAIResponses";
  StartCall(reply);
  // Cleared before the first test so that a failed call does not leave the previous response
  // behind as if it were its own.
  AIU_SetLastRawResponse(u"");
  if (!ChatAllowed(kName, true)) return;
  // An image argument of blanks only counts as no image.
  const std::string body =
      AIU_CreateOpenAIResponsesJSONPayload(input, detail::AiuTrim(image).empty() ? std::string_view() : image);
  CallWithBody(kName, "Responses", body, AIU_GetResponsesEndpoint(), flag, reply);
}

void AIU_CallOpenAIEmbeddings(std::u16string_view input, int32_t flag, std::u16string& reply) {
  static constexpr const char* kName = "AIU_CallOpenAIEmbeddings";
  StartCall(reply);
  AIU_SetLastRawResponse(u"");
  // The chat switch does not apply to embeddings; only the key is required.
  if (!ChatAllowed(kName, false)) return;
  const std::string body = AIU_CreateOpenAIEmbeddingsJSONPayload(input);
  CallWithBody(kName, "Embeddings", body, AIU_GetEmbeddingsEndpoint(), flag, reply);
}

void AIU_CallOpenAIImages(std::u16string_view prompt, int32_t flag, std::u16string& reply) {
  static constexpr const char* kName = "AIU_CallOpenAIImages";
  StartCall(reply);
  AIU_SetLastRawResponse(u"");
  if (!ChatAllowed(kName, false)) return;
  std::string body = AIU_CreateOpenAIImagesJSONPayload(prompt);
  if (AIU_GetLastErrorCode() != 0) return;
  if (body.empty()) {
    AIU_SetError(kName, "Failed to create OpenAI Images JSON payload (empty, no error set).", aiu_error::kBuildFailed);
    return;
  }
  // Drops a UTF-8 byte order mark, three bytes long, because JSON sent over a network must not
  // begin with one.
  if (body.rfind("\xEF\xBB\xBF", 0) == 0) body.erase(0, 3);
  HtpHeaderList headers;
  HTP_BuildJsonHeaders(headers, AIU_GetAPI_Key(), kJsonUtf8);  // ChatAllowed made sure there is a key
  // This extra header is why the call builds its own header list instead of using AiuPostJson.
  headers.push_back(MakeHtpHeader(u"Accept", u"application/json"));
  std::string raw;
  const int32_t status =
      HTP_RequestWithResult("POST", ImagesUrl(), body, RequestFlags(flag), HTP_GetUserAgentIndex(), headers, raw);
  if (status == 0) {
    std::string message = "HTTP Request Failed. " + HTP_GetLastError();
    // Even with status 0 there may be a response body. A shortened preview of it joins the
    // message, taken from the raw bytes when it does not decode.
    if (!raw.empty()) {
      const std::u16string decoded = HTP_DecodeByCharset(raw, kJsonUtf8);
      message += " | Response: " + (decoded.empty() ? HTP_PreviewText(std::string_view(raw), 600, 0)
                                                    : HTP_WideToUtf8(HTP_PreviewText(decoded, 600, 0)));
    }
    AIU_SetError(kName, message, aiu_error::kHttpFailed);
    return;
  }
  TakeDecodedReply(kName, raw, reply);
}

// An edits endpoint from the settings is returned unchanged. Otherwise it is derived from the
// images endpoint: ".../v1/images/generations", ".../v1/images/" and ".../v1" all give
// ".../v1/images/edits".
std::string AIU_GetImageEditsURL() {
  const std::string explicit_url = detail::AiuTrim(AIU_GetImageEditsEndpoint());
  if (!explicit_url.empty()) return explicit_url;
  std::string url = detail::AiuTrim(AIU_GetImagesEndpoint());
  if (url.empty()) url = AIU_BaseUrl() + "/images/generations";
  const size_t generations = FindNoCase(url, "/images/generations");
  if (generations != std::string::npos) return url.substr(0, generations) + "/images/edits";
  // The slash must go before the test below; otherwise ".../images/" would not be recognized and
  // would end in "/images//images/edits".
  if (!url.empty() && url.back() == '/') url.pop_back();
  return url + (EndsWithNoCase(url, "/images") ? "/edits" : "/images/edits");
}

// Uploads the source image as a form together with the prompt. All local conditions (path, file,
// prompt, key) are tested before anything is sent, and the first one that fails sets the error.
// The chat switch is not consulted.
void AIU_CallOpenAIImageEdit(std::string_view path, std::u16string_view prompt, std::u16string& reply,
                             std::string_view model, std::string_view size, std::string_view quality) {
  static constexpr const char* kName = "AIU_CallOpenAIImageEdit";
  StartCall(reply);
  const std::string source = detail::AiuTrim(path);
  if (source.empty()) {
    AIU_SetError(kName, "Source image file not specified.", aiu_error::kInvalidInput);
    return;
  }
  if (!velmaris::detail::FileExists(path)) {
    AIU_SetError(kName, "Source image file not found: " + std::string(path), aiu_error::kInvalidInput);
    return;
  }
  if (velmaris::detail::TrimBlanks(prompt).empty()) {
    AIU_SetError(kName, "Prompt is empty.", aiu_error::kInvalidInput);
    return;
  }
  if (AIU_GetAPI_Key().empty()) {
    AIU_SetError(kName, "API key not set.", aiu_error::kNoApiKey);
    return;
  }
  std::string raw;
  std::string kept_error;
  const int32_t status = detail::AiuUploadWithRetry(AIU_GetImageEditsURL(), path, "image",
                                                    ImageEditFields(prompt, model, size, quality), raw, kept_error);
  if (status == 0) {
    AIU_SetError(kName, "HTTP request failed with status 0. " + kept_error, aiu_error::kHttpFailed);
    return;
  }
  // Unlike the image generation call, any status outside 200 to 299 is an error here, with the
  // first 800 characters of the response added for diagnosis.
  if (status < 200 || status > 299) {
    std::string message = "HTTP request failed with status " + detail::AiuPadded(status) +
                          ". Upload field: image. HTP Error: " + HTP_GetLastError();
    if (!detail::AiuTrim(raw).empty()) message += " Response: " + velmaris::detail::FirstChars(raw, 800);
    AIU_SetError(kName, message, aiu_error::kHttpFailed);
    return;
  }
  std::u16string decoded = HTP_DecodeByCharset(raw, kJsonUtf8);
  // Tries again without a stated charset, then as plain UTF-8. If all three give nothing, which
  // includes an empty body, the call fails; TakeDecodedReply treats an empty body as success
  // instead.
  if (decoded.empty()) decoded = HTP_DecodeByCharset(raw, "application/json");
  if (decoded.empty() && !raw.empty()) decoded = HTP_Utf8ToWide(raw);
  if (decoded.empty()) {
    AIU_SetError(kName, "Failed to decode image-edit response.", aiu_error::kDecodeFailed);
    return;
  }
  AIU_SetLastRawResponse(decoded);
  reply = std::move(decoded);
}

// Returns the model list as JSON text, or empty text with an error recorded. It does not run
// StartCall, so an error code from an earlier call can outlast a successful one: judge the outcome
// by the returned text.
std::u16string AIU_ListModelsJSON() {
  static constexpr const char* kName = "AIU_ListModelsJSON";
  AIU_EnsureDefaults();
  const std::string key = detail::AiuTrim(AIU_GetAPI_Key());
  // Traces the length of the key, not the key.
  DEBUG_Trace(2, HTP_Utf8ToWide("AIU_ListModelsJSON: Key len=" + std::to_string(key.size())));
  if (key.empty()) {
    DEBUG_Trace(1, u"AIU_ListModelsJSON: API key not set!");
    AIU_SetError(kName, "API key not set.", aiu_error::kNoApiKey);
    return {};
  }
  std::string chat = detail::AiuTrim(AIU_GetChatEndpoint());
  if (chat.empty()) chat = AIU_BaseUrl() + "/chat/completions";
  // The models URL is derived from the chat endpoint: ".../v1/chat/completions" and ".../v1/" both
  // give ".../v1/models". The trailing slash is removed only in the second case, since the cut in
  // the first already ends before one.
  const size_t at = FindNoCase(chat, "/chat/completions");
  std::string base = at != std::string::npos ? chat.substr(0, at) : chat;
  if (at == std::string::npos && !base.empty() && base.back() == '/') base.pop_back();
  const std::string url = base + "/models";
  DEBUG_Trace(2, HTP_Utf8ToWide("AIU_ListModelsJSON: Endpoint=" + url));
  HtpHeaderList headers;
  HTP_BuildJsonHeaders(headers, AIU_GetAPI_Key(), kJsonUtf8);
  std::string raw;
  const int32_t status = HTP_RequestWithResult("GET", url, "", 0, HTP_GetUserAgentIndex(), headers, raw);
  DEBUG_Trace(2, HTP_Utf8ToWide("AIU_ListModelsJSON: HTTP status=" + std::to_string(status) +
                                ", raw len=" + std::to_string(raw.size())));
  // Only status 0 stops here; the body of any other status is decoded and returned, so the caller
  // may receive an error object instead of a list.
  if (status == 0) {
    DEBUG_Trace(1, HTP_Utf8ToWide("AIU_ListModelsJSON: HTTP failed: " + HTP_GetLastError()));
    AIU_SetError(kName, "HTTP request failed. " + HTP_GetLastError(), aiu_error::kHttpFailed);
    return {};
  }
  std::u16string decoded = HTP_DecodeByCharset(raw, "application/json");
  DEBUG_Trace(2, HTP_Utf8ToWide("AIU_ListModelsJSON: Decoded len=" + std::to_string(decoded.size())));
  if (decoded.empty()) AIU_SetError(kName, "Decode failed.", aiu_error::kDecodeFailed);
  return decoded;
}

std::u16string AIU_ListModelsJSONAlias() { return AIU_ListModelsJSON(); }

}  // namespace velmaris
