/*
 * Holds the client's settings in one process-wide record, and the last error, error log and last
 * result once per thread. Defaults come from a table that AIU_ApplyDefaults walks, either filling
 * blank fields or overwriting them all. AIU_Initialize is the full reset, while AIU_EnsureDefaults
 * is the gentle form a request runs before it reads settings. Errors from the client's other
 * routines arrive through AIU_SetError, which keeps the newest one and appends it to a capped log.
 */
#include "ai_clients/openai_settings.h"

#include <array>

#include "lib/http/htp_state.h"
#include "lib/http/htp_text.h"
#include "platform/clock.h"
#include "platform/environment.h"

namespace velmaris {
namespace {

constexpr const char* kDefaultBaseUrl = "https://api.openai.com/v1";
constexpr size_t kLogLines = 50;
constexpr size_t kLogLimit = 16384;
constexpr size_t kLogKeep = 8192;
constexpr const char* kDefaultTranscriptionModel = "gpt-4o-transcribe";

AiuSettings g_settings;

AiuErrorState& ThreadErrors() {
  thread_local AiuErrorState state;
  return state;
}

/// Keeps the last 50 lines of the log, then its last 8192 characters when it is still over 16384.
void CapLog(std::string& log) {
  size_t lines = 1;
  for (size_t at = log.find("\r\n"); at != std::string::npos; at = log.find("\r\n", at + 2)) ++lines;
  if (lines > kLogLines) {
    // With 52 lines, two are dropped: each pass moves `at` just behind the next line break, which
    // must exist because fewer lines are dropped than there are. The later size cut counts bytes,
    // so the log can then begin in the middle of a line.
    size_t drop = lines - kLogLines;
    size_t at = 0;
    while (drop-- > 0) at = log.find("\r\n", at) + 2;
    log.erase(0, at);
  }
  if (log.size() > kLogLimit) log.erase(0, log.size() - kLogKeep);
}

struct TextDefault {
  std::string AiuSettings::*field;
  const char* value;  // a path after the base URL when it starts with "/"
};

// The size must match the number of rows. A larger one would leave rows with null pointers, which
// AIU_ApplyDefaults dereferences.
constexpr std::array<TextDefault, 20> kTextDefaults{{
    {&AiuSettings::Model, "gpt-4.1-nano"},
    {&AiuSettings::ChatUrl, "/chat/completions"},
    {&AiuSettings::ResponsesUrl, "/responses"},
    {&AiuSettings::EmbeddingsUrl, "/embeddings"},
    {&AiuSettings::ImagesUrl, "/images/generations"},
    {&AiuSettings::ToolChoice, "auto"},
    {&AiuSettings::ResponseFormat, "text"},
    {&AiuSettings::Store, "false"},
    {&AiuSettings::TranscriptionUrl, "/audio/transcriptions"},
    {&AiuSettings::TranscriptionModel, kDefaultTranscriptionModel},
    {&AiuSettings::SpeechUrl, "/audio/speech"},
    {&AiuSettings::SpeechModel, "tts-1"},
    {&AiuSettings::Voice, "alloy"},
    {&AiuSettings::VisionModel, "gpt-4o"},
    {&AiuSettings::ImageSize, "1024x1024"},
    {&AiuSettings::ImageModel, "gpt-image-1.5"},
    {&AiuSettings::ImageQuality, "high"},
    {&AiuSettings::ImageResponseFormat, "url"},
    {&AiuSettings::ImageBackground, "auto"},
    {&AiuSettings::ImageOutputFormat, "png"},
}};

}  // namespace

namespace detail {

AiuSettings& AiuSettingsRecord() { return g_settings; }

AiuLastResult& AiuThreadResult() {
  thread_local AiuLastResult result;
  return result;
}

std::string AiuTrim(std::string_view text) { return velmaris::detail::TrimBlanks(text); }

std::string AiuTrimLower(std::string_view text) { return velmaris::detail::AsciiLower(AiuTrim(text)); }

std::string AiuPadded(long long value) { return velmaris::detail::PaddedNumber(value); }

std::string AiuCutUtf8(std::string_view text, size_t limit) {
  if (text.size() <= limit) return std::string(text);
  // Reading text[end] is valid because the text is longer than the limit. For "aé" (bytes 61 C3
  // A9) and limit 2, A9 is a continuation byte, so the cut moves back to 1 and gives "a".
  size_t end = limit;
  // Step back over continuation bytes to the lead byte of the character that the cut would split.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

}  // namespace detail

std::string AIU_BaseUrl() {
  const std::string custom = EnvironmentValue("VELMARIS_OPENAI_BASE_URL");
  return custom.empty() ? kDefaultBaseUrl : custom;
}

// Builds one line such as "[stamp] [AIU:AIU_SpeechToText] Error (101): API key not set." for both
// the last message and the log. Code 0 writes ": OK." and ignores the message.
void AIU_SetError(std::string_view name, std::string_view message, int32_t code) {
  AiuErrorState& state = ThreadErrors();
  std::string line = "[";
  line += LocalStampText();
  line += "] [AIU:";
  line += name;
  line += "]";
  if (code != 0) {
    line += " Error (" + std::to_string(code) + "): " + std::string(message);
  } else {
    line += ": OK.";
  }
  state.LastCode = code;
  state.LastMessage = HTP_Utf8ToWide(line);
  const std::string trimmed = detail::AiuTrim(line);
  if (state.ErrorLog.empty()) {
    state.ErrorLog = trimmed;
  } else {
    state.ErrorLog += "\r\n" + trimmed;
  }
  CapLog(state.ErrorLog);
}

int32_t AIU_GetLastErrorCode() { return ThreadErrors().LastCode; }
std::u16string AIU_GetLastError() { return ThreadErrors().LastMessage; }
std::string AIU_GetErrorLog() { return ThreadErrors().ErrorLog; }

void AIU_ClearError(uint8_t clearLog) {
  AiuErrorState& state = ThreadErrors();
  state.LastCode = 0;
  state.LastMessage.clear();
  if (clearLog == 1) state.ErrorLog.clear();
}

// With `force` 0 only blank fields are filled; otherwise the table overwrites them. The API key
// survives both ways, merely trimmed. A path such as "/responses" is stored joined to the base
// URL, so a later change of the environment value reaches a filled field only through a forced
// call.
void AIU_ApplyDefaults(int32_t force) {
  AiuSettings& s = g_settings;
  const std::string key = detail::AiuTrim(s.ApiKey);
  const std::string base = AIU_BaseUrl();
  for (const TextDefault& entry : kTextDefaults) {
    std::string& field = s.*entry.field;
    if (force != 0 || detail::AiuTrim(field).empty()) {
      field = entry.value[0] == '/' ? base + entry.value : entry.value;
    }
  }
  if (force != 0) {
    s.ImageEditsUrl.clear();
    s.ImageOutputCompression.clear();
  }
  if (force != 0 || s.MaxToken == 0) s.MaxToken = 4096;
  // SwitchesSet tells switches turned off on purpose from ones never set; without it every call
  // would turn them on again.
  if (force != 0 || s.SwitchesSet == 0) {
    s.MasterSwitch = s.ChatSwitch = s.SpeechToTextSwitch = s.TextToSpeechSwitch = 1;
    s.SwitchesSet = 1;
  }
  s.ApiKey = key;
}

void AIU_EnsureDefaults() { AIU_ApplyDefaults(0); }

// The API key is kept. Settings are reset for the whole process, but the last result only for the
// calling thread.
void AIU_Initialize() {
  HTP_ClearError(1);
  AIU_ClearError(1);
  AIU_ApplyDefaults(1);
  AiuSettings& s = g_settings;
  for (std::string* field : {&s.Temperature, &s.TopP, &s.Stop, &s.PresencePenalty, &s.FrequencyPenalty, &s.Tools,
                             &s.User, &s.PreviousResponseId, &s.SpareOption}) {
    field->clear();
  }
  s.Stream = 0;
  s.Seed = 0;
  s.ToolChoice = "auto";
  s.ResponseFormat = "text";
  s.Store = "false";
  detail::AiuThreadResult() = AiuLastResult{};
  s.ClipboardCopy = 0;
}

void AIU_SetAPI_Key(std::string_view key) { g_settings.ApiKey = detail::AiuTrim(key); }
void AIU_SetAPI_KeyAlias(std::string_view key) { AIU_SetAPI_Key(std::string(key)); }
std::string AIU_GetAPI_Key() { return g_settings.ApiKey; }

void AIU_SetTranscriptionModel(std::string_view model) {
  static constexpr std::array<const char*, 4> kKnown{"gpt-4o-transcribe", "gpt-4o-mini-transcribe",
                                                     "gpt-4o-transcribe-diarize", "whisper-1"};
  // Known names are stored in lower case, so " Whisper-1 " becomes "whisper-1". Other names are
  // only trimmed, and a blank one selects the default.
  const std::string lower = detail::AiuTrimLower(model);
  std::string result = kDefaultTranscriptionModel;
  if (!lower.empty()) {
    result = detail::AiuTrim(model);
    for (const char* name : kKnown) {
      if (lower == name) result = lower;
    }
  }
  g_settings.TranscriptionModel = result;
}

std::string AIU_GetTranscriptionModel() { return g_settings.TranscriptionModel; }

void AIU_SetServiceFlags(int32_t master, int32_t chat, int32_t speechToText, int32_t textToSpeech) {
  AiuSettings& s = g_settings;
  s.MasterSwitch = master != 0 ? 1 : 0;
  s.ChatSwitch = chat != 0 ? 1 : 0;
  s.SpeechToTextSwitch = speechToText != 0 ? 1 : 0;
  s.TextToSpeechSwitch = textToSpeech != 0 ? 1 : 0;
  s.SwitchesSet = 1;
}

// Defaults must be applied first, since the master switch starts at 0 and turns everything off. A
// name not listed here depends on the master switch alone.
int32_t AIU_IsServiceEnabled(std::string_view service) {
  const AiuSettings& s = g_settings;
  if (s.MasterSwitch == 0) return 0;
  const std::string name = detail::AiuTrimLower(service);
  if (name == "chat" || name == "responses") return s.ChatSwitch;
  if (name == "stt" || name == "transcribe" || name == "speech_to_text") return s.SpeechToTextSwitch;
  if (name == "tts" || name == "text_to_speech") return s.TextToSpeechSwitch;
  return 1;
}

}  // namespace velmaris
