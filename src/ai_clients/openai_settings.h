#pragma once
// The OpenAI client's process-wide settings, its per-thread error state and last result, and the
// routines that reset and report them. Texts are UTF-8; wide texts are UTF-16.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmaris {

/// The settings of the OpenAI client, one record for the process (filled by setters, never saved).
struct AiuSettings {
  std::string ApiKey;
  std::string Model;
  std::string ChatUrl;
  std::string ResponsesUrl;
  std::string EmbeddingsUrl;
  std::string ImagesUrl;
  std::string ImageEditsUrl;
  uint32_t MaxToken = 0;
  std::string Temperature;
  std::string TopP;
  int32_t Stream = 0;
  std::string Stop;
  std::string PresencePenalty;
  std::string FrequencyPenalty;
  std::string Tools;
  std::string ToolChoice;
  std::string ResponseFormat;
  int32_t Seed = 0;
  std::string User;
  std::string Store;
  std::string PreviousResponseId;
  std::string SpareOption;
  std::string TranscriptionUrl;
  std::string TranscriptionModel;
  std::string SpeechUrl;
  std::string SpeechModel;
  std::string Voice;
  std::string VisionModel;
  std::string ImageSize;
  std::string ImageModel;
  std::string ImageQuality;
  std::string ImageResponseFormat;
  std::string ImageBackground;
  std::string ImageOutputFormat;
  std::string ImageOutputCompression;
  int32_t ClipboardCopy = 0;
  int32_t MasterSwitch = 0;
  int32_t ChatSwitch = 0;
  int32_t SpeechToTextSwitch = 0;
  int32_t TextToSpeechSwitch = 0;
  int32_t SwitchesSet = 0;
};

/// The last error of one thread: code, whole log line and a log of at most 50 lines.
struct AiuErrorState {
  int32_t LastCode = 0;
  std::u16string LastMessage;
  std::string ErrorLog;
};

/// What the last reply analysis of one thread found.
struct AiuLastResult {
  std::u16string RawReply;
  std::u16string Content;
  std::string ContentUtf8;
  std::u16string ToolCalls;
  int32_t WordCount = 0;
  std::u16string FinishReason;
  int32_t PromptTokens = -1;
  int32_t CompletionTokens = -1;
  int32_t TotalTokens = -1;
  int32_t ToolCallFlag = 0;
  std::vector<long double> Embedding;
};

/// Error codes the client records.
namespace aiu_error {
inline constexpr int32_t kInvalidInput = 100;
inline constexpr int32_t kNoApiKey = 101;
inline constexpr int32_t kNoModel = 102;
inline constexpr int32_t kBuildFailed = 103;
inline constexpr int32_t kHttpFailed = 104;
inline constexpr int32_t kDecodeFailed = 105;
inline constexpr int32_t kNotJson = 106;
inline constexpr int32_t kBadStructure = 107;
inline constexpr int32_t kServiceError = 108;
inline constexpr int32_t kWriteFailed = 109;
inline constexpr int32_t kBase64Failed = 110;
inline constexpr int32_t kTooLarge = 199;
}  // namespace aiu_error

/// "https://api.openai.com/v1", or the value of VELMARIS_OPENAI_BASE_URL when that is set (tests).
std::string AIU_BaseUrl();

void AIU_Initialize();
void AIU_ApplyDefaults(int32_t force);
void AIU_EnsureDefaults();

void AIU_SetError(std::string_view name, std::string_view message, int32_t code);
int32_t AIU_GetLastErrorCode();
std::u16string AIU_GetLastError();
std::string AIU_GetErrorLog();
void AIU_ClearError(uint8_t clearLog);

void AIU_SetAPI_Key(std::string_view key);
void AIU_SetAPI_KeyAlias(std::string_view key);
std::string AIU_GetAPI_Key();
void AIU_SetTranscriptionModel(std::string_view model);
std::string AIU_GetTranscriptionModel();
void AIU_SetServiceFlags(int32_t master, int32_t chat, int32_t speechToText, int32_t textToSpeech);
int32_t AIU_IsServiceEnabled(std::string_view service);

namespace detail {
/// The process-wide settings record (unguarded, as every setter of the client).
AiuSettings& AiuSettingsRecord();
/// The calling thread's last result.
AiuLastResult& AiuThreadResult();
/// `text` without blanks (spaces) at both ends.
std::string AiuTrim(std::string_view text);
/// ASCII lower-casing of the trimmed text.
std::string AiuTrimLower(std::string_view text);
/// Decimal text with one leading blank when the number is not negative.
std::string AiuPadded(long long value);
/// The first `limit` bytes of UTF-8 text, ending at the last whole character.
std::string AiuCutUtf8(std::string_view text, size_t limit);
}  // namespace detail

}  // namespace velmaris
