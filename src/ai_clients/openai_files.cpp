/*
 * Gets images and speech from the OpenAI API and hands back a URL or the path of a written file.
 * The generating functions store the response format they need, make one call, then have
 * AnalyzeOpenAIImagesResponse extract the content that the AIU_GetLastContent getters return.
 * Settings and the last error code are shared state: the Ex variants lend their arguments to the
 * stored image options for one call, and the steps signal failure to one another through that
 * code. Speech builds its own request instead and writes the reply body as it arrives.
 */
#include "ai_clients/openai_files.h"

#include <array>
#include <functional>

#include "ai_clients/openai_calls.h"
#include "ai_clients/openai_json_document.h"
#include "ai_clients/openai_options.h"
#include "ai_clients/openai_reply.h"
#include "ai_clients/openai_settings.h"
#include "lib/http/htp_base64.h"
#include "lib/http/htp_headers.h"
#include "lib/http/htp_request.h"
#include "lib/http/htp_state.h"
#include "lib/http/htp_text.h"
#include "lib/json/json_mutation.h"
#include "lib/json/json_serializer.h"
#include "platform/files.h"

namespace velmaris {
namespace {

using Setter = void (*)(std::string_view);
using Getter = std::string (*)();

// Pairs a stored option's setter with its getter, so that one loop can save, override and restore
// options without knowing which they are.
struct ImageOption {
  Setter set;
  Getter get;
};

// The order is a contract: WithImageOptions matches its values to these entries by position, so
// the lists passed by the Ex functions must start with model, size and quality and go on in this
// order. Inserting an entry in the middle would send values to the wrong setter.
constexpr std::array<ImageOption, 6> kImageOptions{{{AIU_SetImageModel, AIU_GetImageModel},
                                                    {AIU_SetImageSize, AIU_GetImageSize},
                                                    {AIU_SetImageQuality, AIU_GetImageQuality},
                                                    {AIU_SetImageBackground, AIU_GetImageBackground},
                                                    {AIU_SetImageOutputFormat, AIU_GetImageOutputFormat},
                                                    {AIU_SetImageOutputCompression, AIU_GetImageOutputCompression}}};

/// Runs `work` with the first `values.size()` image options set from the non-blank values, then puts every
/// kept value back through its setter, whatever the outcome.
template <typename Result>
Result WithImageOptions(std::initializer_list<std::string_view> values, const std::function<Result()>& work) {
  // The size follows the table, so a caller may pass at most as many values as kImageOptions has
  // entries. With three values just kept[0] to kept[2] are filled, and the restoring loop stops at
  // i = 3.
  std::array<std::string, kImageOptions.size()> kept;
  size_t i = 0;
  for (std::string_view value : values) {
    // The old value is kept even when the new one is blank, because the restoring loop runs over
    // all positions up to i and would otherwise set an empty string there.
    kept[i] = kImageOptions[i].get();
    if (!detail::AiuTrim(value).empty()) kImageOptions[i].set(value);
    ++i;
  }
  // The result is held in a local so that the options can be put back after the work has used them
  // and before the caller goes on.
  Result result = work();
  for (size_t j = 0; j < i; ++j) kImageOptions[j].set(kept[j]);
  return result;
}

/// True when the Base64 text (after an optional data-URL head) holds only Base64 characters, blanks and line
/// ends, with "=" only as padding at its end: the decoder would otherwise stop early and lose data.
bool IsWholeBase64(std::string_view text) {
  // For "data:image/png;base64,QUJD" the marker is found at 15, so 22 characters go and "QUJD" is
  // left. Without a marker the head stays, and its ":" makes the check fail.
  if (text.substr(0, 5) == "data:") {
    const size_t marker = text.find("base64,");
    if (marker != std::string_view::npos) text.remove_prefix(marker + 7);
  }
  bool padding = false;
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Codes 1 to 32 are skipped, which covers spaces, tabs and line ends; a NUL is not skipped and
    // fails the letter test below.
    if (u != 0 && u <= 32) continue;
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                        c == '/';
    if (c == '=') {
      // Once a "=" has been seen, only further "=" or skipped characters may follow: "QQ=="
      // passes, "QQ==QQ" does not. Neither the text's length nor the number of "=" is checked.
      padding = true;
    } else if (!letter || padding) {
      return false;
    }
  }
  return true;
}

/// Steps 3 to 6 of the image file operations after the call: analyse, decode and write.
std::string ImageReplyToFile(std::string_view name, const std::u16string& reply, const std::string& path) {
  // The request was made by the caller and reports through the last code, so its error is left in
  // place here and not overwritten by a failed analysis of an empty reply.
  if (AIU_GetLastErrorCode() != 0) return {};
  AnalyzeOpenAIImagesResponse(reply);
  if (AIU_GetLastErrorCode() != 0) return {};
  const std::string encoded = AIU_GetLastContentAnsi();
  if (encoded.empty()) {
    AIU_SetError(name, "Analysis succeeded but no Base64 content found.", aiu_error::kTooLarge);
    return {};
  }
  if (!IsWholeBase64(encoded)) {
    AIU_SetError(name, "Failed to decode base64 image data (invalid Base64 text).", aiu_error::kBase64Failed);
    return {};
  }
  const std::string bytes = HTP_Decode_Base64(encoded);
  if (bytes.empty()) {
    // An empty result can come with or without an HTTP library error, so the library's text is
    // added only when its own code is set.
    AIU_SetError(name,
                 HTP_GetLastErrorCode() == 0
                     ? std::string("Failed to decode base64 image data (empty result).")
                     : "Failed to decode base64 image data. HTP Error: " + HTP_GetLastError(),
                 aiu_error::kBase64Failed);
    return {};
  }
  // The write comes last, after all checks on the reply, so a bad reply does not touch a file
  // already at that path.
  if (!WriteFileAtomic(path, bytes, nullptr)) {
    AIU_SetError(name, "Failed to write image file '" + path + "' using F_BJ.", aiu_error::kWriteFailed);
    return {};
  }
  return path;
}

}  // namespace

std::u16string AIU_GenerateImageUrl(std::u16string_view prompt) {
  AIU_ClearError(0);
  // AIU_CallOpenAIImages has no parameter for the format, so it must be stored before the call. It
  // is not among kImageOptions, so the Ex wrapper does not put it back; AIU_GenerateImageToFile
  // sets its own value in the same way.
  AIU_SetImageResponseFormat("url");
  std::u16string reply;
  AIU_CallOpenAIImages(prompt, 0, reply);
  if (AIU_GetLastErrorCode() != 0) return {};
  AnalyzeOpenAIImagesResponse(reply);
  return AIU_GetLastErrorCode() == 0 ? AIU_GetLastContent() : std::u16string();
}

std::u16string AIU_GenerateImageUrlEx(std::u16string_view prompt, std::string_view model, std::string_view size,
                                      std::string_view quality) {
  return WithImageOptions<std::u16string>({model, size, quality},
                                          [&] { return AIU_GenerateImageUrl(prompt); });
}

std::string AIU_GenerateImageToFile(std::u16string_view prompt, std::string_view path) {
  static constexpr const char* kName = "AIU_GenerateImageToFile";
  AIU_ClearError(0);
  // The path is trimmed and checked before the request, so a blank one fails without a call being
  // made. The trimmed form is also what is written to and returned.
  const std::string target = detail::AiuTrim(path);
  if (target.empty()) {
    AIU_SetError(kName, "File path not specified.", aiu_error::kInvalidInput);
    return {};
  }
  AIU_SetImageResponseFormat("b64_json");
  std::u16string reply;
  AIU_CallOpenAIImages(prompt, 0, reply);
  return ImageReplyToFile(kName, reply, target);
}

std::string AIU_GenerateImageToFileEx(std::u16string_view prompt, std::string_view path, std::string_view model,
                                      std::string_view size, std::string_view quality, std::string_view background,
                                      std::string_view outputFormat, std::string_view compression) {
  // The whole generation, including decoding and writing, runs while the six options are
  // overridden; a blank argument leaves the stored option in force.
  return WithImageOptions<std::string>({model, size, quality, background, outputFormat, compression},
                                       [&] { return AIU_GenerateImageToFile(prompt, path); });
}

std::string AIU_EditImageToFileEx(std::string_view source, std::u16string_view prompt, std::string_view path,
                                  std::string_view model, std::string_view size, std::string_view quality,
                                  std::string_view background, std::string_view outputFormat,
                                  std::string_view compression) {
  static constexpr const char* kName = "AIU_EditImageToFileEx";
  AIU_ClearError(0);
  const std::string target = detail::AiuTrim(path);
  if (target.empty()) {
    AIU_SetError(kName, "File path not specified.", aiu_error::kInvalidInput);
    return {};
  }
  std::u16string reply;
  // The getters run inside the lambda, so they see the overrides, or the stored values where an
  // argument was blank. Background, output format and compression have no parameter in the edit
  // call and can reach it only as stored options. The returned true is a dummy, as the template
  // needs a result to hold.
  WithImageOptions<bool>({model, size, quality, background, outputFormat, compression}, [&] {
    AIU_CallOpenAIImageEdit(source, prompt, reply, AIU_GetImageModel(), AIU_GetImageSize(), AIU_GetImageQuality());
    return true;
  });
  return ImageReplyToFile(kName, reply, target);
}

std::string AIU_CreateSpeechJSONPayload(std::u16string_view text, std::string_view voice, std::string_view model) {
  detail::AiuJsonDocument doc(u"{}");
  const JsonDocHandle h = doc.Handle();
  if (h <= 0) return {};
  // The setters return 0 on success, and the chain stops at the first failure, giving an empty
  // string that AIU_TextToSpeech reports as kBuildFailed. The fixed "mp3" goes with the
  // "audio/mpeg" Accept header sent there.
  const bool ok = W_JSON_ObjectSetStringByPath(h, u"model", HTP_Utf8ToWide(model)) == 0 &&
                  W_JSON_ObjectSetStringByPath(h, u"input", text) == 0 &&
                  W_JSON_ObjectSetStringByPath(h, u"voice", HTP_Utf8ToWide(voice)) == 0 &&
                  W_JSON_ObjectSetStringByPath(h, u"response_format", u"mp3") == 0;
  return ok ? HTP_WideToUtf8(W_JSON_ToString(h, 0, 0)) : std::string();
}

std::string AIU_TextToSpeech(std::u16string_view text, std::string_view path) {
  static constexpr const char* kName = "AIU_TextToSpeech";
  AIU_ClearError(0);
  AIU_EnsureDefaults();
  if (AIU_IsServiceEnabled("tts") == 0) {
    AIU_SetError(kName, "OpenAI TTS service is disabled by settings.", aiu_error::kInvalidInput);
    return {};
  }
  // Trimming makes a key of blanks count as missing and keeps stray blanks out of the bearer
  // header.
  const std::string key = detail::AiuTrim(AIU_GetAPI_Key());
  if (key.empty()) {
    AIU_SetError(kName, "API key not set.", aiu_error::kNoApiKey);
    return {};
  }
  const std::string body = AIU_CreateSpeechJSONPayload(text, AIU_GetVoice(), AIU_GetSpeechModel());
  if (body.empty()) {
    AIU_SetError(kName, "Failed to create TTS JSON payload.", aiu_error::kBuildFailed);
    return {};
  }
  const HtpHeaderList headers = {MakeHtpHeader(u"Content-Type", u"application/json"),
                                 MakeHtpHeader(u"Accept", u"audio/mpeg"),
                                 MakeHtpHeader(u"Authorization", HTP_Utf8ToWide("Bearer " + key))};
  std::string audio;
  const int32_t status =
      HTP_RequestWithResult("POST", AIU_GetSpeechEndpoint(), body, 0, HTP_GetUserAgentIndex(), headers, audio);
  if (status == 0) {
    AIU_SetError(kName, "HTTP request failed with status 0. " + HTP_GetLastError(), aiu_error::kHttpFailed);
    return {};
  }
  // Checked before writing, since an empty body would otherwise replace an existing file with an
  // empty one.
  if (audio.empty()) {
    AIU_SetError(kName, "OpenAI TTS returned an empty audio response.", aiu_error::kHttpFailed);
    return {};
  }
  const std::string target(path);
  if (target.empty() || !WriteFileAtomic(target, audio, nullptr)) {
    AIU_SetError(kName, "Failed to write audio file '" + target + "'.", aiu_error::kWriteFailed);
    return {};
  }
  return target;
}

}  // namespace velmaris
