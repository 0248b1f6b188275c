/*
 * Normalises the options of the OpenAI client and stores them in the settings record that S()
 * returns; the getters hand back what is stored. Text goes through a few shared helpers: OneOf for
 * closed word lists, UrlOr for endpoints and NumberInRange for sampling numbers. Numbers are kept
 * as text, where an empty text means that the option is not set and that a request body leaves the
 * member out. The option setters depend on each other in one place: AIU_SetImageSize picks its
 * result by the image model stored at that moment, so the model has to be set before the size.
 */
#include "ai_clients/openai_options.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <initializer_list>

#include "ai_clients/openai_settings.h"
#include "lib/containers/numeric_text.h"
#include "lib/json/json_paths.h"
#include "lib/json/json_text.h"

namespace velmaris {
namespace {

AiuSettings& S() { return detail::AiuSettingsRecord(); }

using detail::AiuTrim;
using detail::AiuTrimLower;

/// The lower-cased trimmed value when it is one of `accepted`, else `fallback`.
std::string OneOf(std::string_view value, std::initializer_list<const char*> accepted, const char* fallback) {
  // Only the value is lower-cased, not the accepted names, so every name in a caller's list must
  // itself be written in lower case or it can never match.
  const std::string lower = AiuTrimLower(value);
  for (const char* name : accepted) {
    if (lower == name) return lower;
  }
  return fallback;
}

/// A URL setting: the trimmed text, or the default URL when it is empty.
std::string UrlOr(std::string_view url, const char* path) {
  // The path is appended as it stands and therefore brings its own leading slash. The default is
  // put together when the setter runs and stored as a full URL.
  std::string trimmed = AiuTrim(url);
  return trimmed.empty() ? AIU_BaseUrl() + path : trimmed;
}

// An empty text is refused here, so callers can treat "not set" and "not a number" alike.
bool IsPlainNumber(const std::string& text) {
  std::string copy = text;
  return !text.empty() && IsNumericText(copy) == 1;
}

/// The trimmed text when it is a plain number whose single-precision value lies in [low, high], else empty.
std::string NumberInRange(std::string_view value, float low, float high) {
  const std::string text = AiuTrim(value);
  if (!IsPlainNumber(text)) return {};
  // The comparison is made in float, so a text a hair above a limit still passes when it rounds
  // onto it: "2.00000001" becomes 2.0f and is accepted for an upper limit of 2. What is stored is
  // the caller's trimmed text, not the rounded value.
  const float number = static_cast<float>(detail::AiuNumberValue(text));
  return number >= low && number <= high ? text : std::string();
}

/// The value of a decimal text (sign, digits, point) rounded correctly and whatever the locale; 0 when it is none.
double ExactDecimalValue(std::string_view text) {
  // JSON numbers have no leading plus sign, so it is taken off before the text goes to the JSON
  // number reader.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  return detail::JsonNumberValue(JSON_Utf8ToWide(text));
}

/// The leading number of a text (sign, digits, point), ignoring what follows; 0 when there is none.
double LeadingNumber(std::string_view text) {
  // Measures the longest prefix made of one optional sign, digits and at most one point:
  // "1536.5px" stops at 'p' and gives 1536.5, and "1.2.3" stops at the second point and gives 1.2.
  size_t end = 0;
  if (end < text.size() && (text[end] == '+' || text[end] == '-')) ++end;
  bool point = false;
  while (end < text.size() && ((text[end] >= '0' && text[end] <= '9') || (text[end] == '.' && !point))) {
    if (text[end] == '.') point = true;
    ++end;
  }
  return ExactDecimalValue(text.substr(0, end));
}

}  // namespace

namespace detail {

// A name shorter than nine characters is simply compared whole, as substr shortens the count. The
// size rules here and the image payload builder both ask this function, so they agree on the
// model's family.
bool AiuIsGptImageModel(std::string_view model) { return AiuTrimLower(model).substr(0, 9) == "gpt-image"; }

double AiuNumberValue(std::string_view text) {
  std::string copy(text);
  if (IsNumericText(copy) != 1) return 0;
  // Spaces are dropped before parsing, so a blank between sign and digits that passes the numeric
  // check does not cut the number short.
  std::string compact;
  for (char c : copy) {
    if (c != ' ') compact += c;
  }
  return ExactDecimalValue(compact);
}

}  // namespace detail

void AIU_SetModel(std::string_view model) {
  const std::string trimmed = AiuTrim(model);
  S().Model = trimmed.empty() ? "gpt-4.1-nano" : trimmed;
}
std::string AIU_GetModel() { return S().Model; }

void AIU_SetChatEndpoint(std::string_view url) {
  // Both "reset" in any case and an empty text bring back the default chat URL.
  S().ChatUrl = AiuTrimLower(url) == "reset" ? UrlOr("", "/chat/completions") : UrlOr(url, "/chat/completions");
}
void AIU_SetChatEndpointAlias(std::string_view url) { AIU_SetChatEndpoint(std::string(url)); }
std::string AIU_GetChatEndpoint() { return S().ChatUrl; }
void AIU_SetResponsesEndpoint(std::string_view url) { S().ResponsesUrl = UrlOr(url, "/responses"); }
std::string AIU_GetResponsesEndpoint() { return S().ResponsesUrl; }
void AIU_SetEmbeddingsEndpoint(std::string_view url) { S().EmbeddingsUrl = UrlOr(url, "/embeddings"); }
std::string AIU_GetEmbeddingsEndpoint() { return S().EmbeddingsUrl; }
void AIU_SetImagesEndpoint(std::string_view url) { S().ImagesUrl = UrlOr(url, "/images/generations"); }
std::string AIU_GetImagesEndpoint() { return S().ImagesUrl; }
// Has no default URL, unlike the other endpoint setters: an empty text is stored as empty.
void AIU_SetImageEditsEndpoint(std::string_view url) { S().ImageEditsUrl = AiuTrim(url); }
std::string AIU_GetImageEditsEndpoint() { return S().ImageEditsUrl; }
void AIU_SetTranscriptionEndpoint(std::string_view url) { S().TranscriptionUrl = UrlOr(url, "/audio/transcriptions"); }
std::string AIU_GetTranscriptionEndpoint() { return S().TranscriptionUrl; }
void AIU_SetSpeechEndpoint(std::string_view url) { S().SpeechUrl = UrlOr(url, "/audio/speech"); }
std::string AIU_GetSpeechEndpoint() { return S().SpeechUrl; }

// Keeps the stored limit within 1 to 128000: 0 becomes 4096 and 200000 becomes 128000.
void AIU_SetMaxTokens(uint32_t tokens) { S().MaxToken = tokens == 0 ? 4096 : (tokens > 128000 ? 128000 : tokens); }
uint32_t AIU_GetMaxTokens() { return S().MaxToken; }
void AIU_SetTemperature(std::string_view value) { S().Temperature = NumberInRange(value, 0.0f, 2.0f); }
std::string AIU_GetTemperature() { return S().Temperature; }
void AIU_SetTopP(std::string_view value) { S().TopP = NumberInRange(value, 0.0f, 1.0f); }
std::string AIU_GetTopP() { return S().TopP; }
void AIU_SetPresencePenalty(std::string_view value) { S().PresencePenalty = NumberInRange(value, -2.0f, 2.0f); }
std::string AIU_GetPresencePenalty() { return S().PresencePenalty; }
void AIU_SetFrequencyPenalty(std::string_view value) { S().FrequencyPenalty = NumberInRange(value, -2.0f, 2.0f); }
std::string AIU_GetFrequencyPenalty() { return S().FrequencyPenalty; }
// Both 0 and -1 mean off; any other number is stored as 1, so the getter returns just 0 or 1.
void AIU_SetStream(int32_t flag) { S().Stream = (flag == 0 || flag == -1) ? 0 : 1; }
int32_t AIU_GetStream() { return S().Stream; }

void AIU_SetStop(std::string_view list) {
  std::string stored;
  if (!AiuTrim(list).empty()) {
    size_t start = 0;
    // The limit of four counts the items looked at, blank ones included: "a,,b,c,d" reads "a", "",
    // "b" and "c" and stores "a,b,c". The test start <= list.size() lets the last item through and
    // ends the loop once start has moved past the end.
    for (int item = 0; item < 4 && start <= list.size(); ++item) {
      size_t end = list.find(',', start);
      if (end == std::string_view::npos) end = list.size();
      const std::string part = AiuTrim(list.substr(start, end - start));
      if (!part.empty()) {
        if (!stored.empty()) stored += ',';
        stored += part;
      }
      start = end + 1;
    }
  }
  S().Stop = stored;
}
std::string AIU_GetStop() { return S().Stop; }

void AIU_SetTools(std::string_view tools) { S().Tools = AiuTrim(tools); }
std::string AIU_GetTools() { return S().Tools; }

void AIU_SetToolChoice(std::string_view choice) {
  const std::string lower = AiuTrimLower(choice);
  // Searching backwards from position 0 tests the start of the text only, so "name:" further
  // inside does not count and such a text falls through to the fixed words.
  S().ToolChoice = lower.rfind("name:", 0) == 0 ? lower : OneOf(choice, {"none", "auto", "required"}, "auto");
}
std::string AIU_GetToolChoice() { return S().ToolChoice; }
void AIU_SetResponseFormat(std::string_view format) {
  S().ResponseFormat = OneOf(format, {"text", "json_object"}, "text");
}
std::string AIU_GetResponseFormat() { return S().ResponseFormat; }
// 0 stands for "no seed": the payload builders leave the member out for it, and -1 is folded into
// the same value.
void AIU_SetSeed(int32_t seed) { S().Seed = seed == -1 ? 0 : seed; }
int32_t AIU_GetSeed() { return S().Seed; }
void AIU_SetUser(std::string_view user) { S().User = AiuTrim(user); }
std::string AIU_GetUser() { return S().User; }
void AIU_SetStore(std::string_view store) { S().Store = OneOf(store, {"true", "false"}, "false"); }
std::string AIU_GetStore() { return S().Store; }
void AIU_SetPreviousResponseId(std::string_view id) { S().PreviousResponseId = AiuTrim(id); }
std::string AIU_GetPreviousResponseId() { return S().PreviousResponseId; }
void AIU_SetSpareOption(std::string_view value) { S().SpareOption = AiuTrim(value); }
std::string AIU_GetSpareOption() { return S().SpareOption; }

void AIU_SetSpeechModel(std::string_view model) { S().SpeechModel = OneOf(model, {"tts-1", "tts-1-hd"}, "tts-1"); }
std::string AIU_GetSpeechModel() { return S().SpeechModel; }
void AIU_SetVoice(std::string_view voice) {
  S().Voice = OneOf(voice, {"alloy", "echo", "fable", "onyx", "nova", "shimmer"}, "alloy");
}
std::string AIU_GetVoice() { return S().Voice; }
void AIU_SetVisionModel(std::string_view model) {
  const std::string trimmed = AiuTrim(model);
  S().VisionModel = trimmed.empty() ? "gpt-4o" : trimmed;
}
std::string AIU_GetVisionModel() { return S().VisionModel; }

// Maps any request to a size of the stored model's family. A listed size is returned as it is;
// otherwise only the shape counts: with a gpt-image model "1920x1080" gives "1536x1024", and
// "600x900" gives "1024x1536".
std::string AIU_NormalizeImageSize(std::string_view size) {
  const std::string s = AiuTrimLower(size);
  if (s.empty()) return "1024x1024";
  const bool gpt_image = detail::AiuIsGptImageModel(S().ImageModel);
  static constexpr std::array<const char*, 4> kGptImageSizes{"auto", "1024x1024", "1536x1024", "1024x1536"};
  // The empty fourth entry makes both arrays the same type, which the conditional in the loop
  // needs; the loop skips it.
  static constexpr std::array<const char*, 4> kDallESizes{"1024x1024", "1792x1024", "1024x1792", ""};
  for (const char* accepted : gpt_image ? kGptImageSizes : kDallESizes) {
    if (*accepted != '\0' && s == accepted) return s;
  }
  const char* landscape = gpt_image ? "1536x1024" : "1792x1024";
  const char* portrait = gpt_image ? "1024x1536" : "1024x1792";
  // A single number is taken as a width: "800" gives the square size and "2000" the landscape one,
  // so portrait cannot come from this form.
  if (IsPlainNumber(s)) return std::nearbyint(detail::AiuNumberValue(s)) <= 1024 ? "1024x1024" : landscape;
  const size_t x = s.find('x');
  if (x == std::string::npos) return "1024x1024";
  // A second 'x' ends the height, so in "1792x1024x2" only "1024" is read as the height.
  const size_t second = s.find('x', x + 1);
  const double w = std::nearbyint(LeadingNumber(std::string_view(s).substr(0, x)));
  const double h = std::nearbyint(LeadingNumber(
      std::string_view(s).substr(x + 1, second == std::string::npos ? std::string::npos : second - x - 1)));
  // A side that is missing, unreadable, negative or rounds to zero gives the square size, as do
  // equal sides.
  if (w <= 0 || h <= 0 || w == h) return "1024x1024";
  return w > h ? landscape : portrait;
}

void AIU_SetImageSize(std::string_view size) { S().ImageSize = AIU_NormalizeImageSize(size); }
std::string AIU_GetImageSize() { return S().ImageSize; }

void AIU_SetImageModel(std::string_view model) {
  const std::string lower = AiuTrimLower(model);
  if (lower.empty()) {
    S().ImageModel = "gpt-image-1.5";
    return;
  }
  // Known names are stored in lower case. Any other name is kept as the caller spelled it, only
  // trimmed, so that new models can be used.
  for (const char* name :
       {"gpt-image-1.5", "gpt-image-1", "gpt-image-1-mini", "chatgpt-image-latest", "dall-e-3", "dall-e-2"}) {
    if (lower == name) {
      S().ImageModel = lower;
      return;
    }
  }
  S().ImageModel = AiuTrim(model);
}
std::string AIU_GetImageModel() { return S().ImageModel; }
void AIU_SetImageQuality(std::string_view quality) {
  // Accepts the quality words of both model families; AIU_CreateOpenAIImagesJSONPayload translates
  // them for the model in use.
  S().ImageQuality = OneOf(quality, {"low", "medium", "high", "auto", "standard", "hd"}, "high");
}
std::string AIU_GetImageQuality() { return S().ImageQuality; }
void AIU_SetImageBackground(std::string_view background) {
  S().ImageBackground = OneOf(background, {"auto", "transparent", "opaque"}, "auto");
}
std::string AIU_GetImageBackground() { return S().ImageBackground; }
void AIU_SetImageOutputFormat(std::string_view format) {
  S().ImageOutputFormat = AiuTrimLower(format) == "jpg" ? "jpeg" : OneOf(format, {"png", "jpeg", "webp"}, "png");
}
std::string AIU_GetImageOutputFormat() { return S().ImageOutputFormat; }

void AIU_SetImageOutputCompression(std::string_view value) {
  const std::string text = AiuTrim(value);
  std::string stored;
  if (IsPlainNumber(text)) {
    // Rounds before the range test, with ties going to the even number in the default rounding
    // mode: "79.6" is stored as "80" and "100.4" as "100", while "101" leaves the option empty.
    const double rounded = std::nearbyint(detail::AiuNumberValue(text));
    if (rounded >= 0 && rounded <= 100) stored = std::to_string(static_cast<int>(rounded));
  }
  S().ImageOutputCompression = stored;
}
std::string AIU_GetImageOutputCompression() { return S().ImageOutputCompression; }
void AIU_SetImageResponseFormat(std::string_view format) {
  S().ImageResponseFormat = OneOf(format, {"url", "b64_json"}, "url");
}
std::string AIU_GetImageResponseFormat() { return S().ImageResponseFormat; }
void AIU_SetClipboardCopy(int32_t flag) { S().ClipboardCopy = (flag == 0 || flag == -1) ? 0 : 1; }
int32_t AIU_GetClipboardCopy() { return S().ClipboardCopy; }

}  // namespace velmaris
