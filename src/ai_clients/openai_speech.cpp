/*
 * Sends an audio file to the transcription endpoint and returns the response body as the
 * transcript. AIU_SpeechToText checks the service switch and key before building the form, then
 * leaves sending and retrying to AiuUploadWithRetry. The model-specific variants go through
 * WithModel, which swaps the model setting around that same call.
 */
#include "ai_clients/openai_speech.h"

#include "ai_clients/openai_options.h"
#include "ai_clients/openai_settings.h"
#include "ai_clients/openai_upload.h"
#include "lib/http/htp_state.h"
#include "lib/http/htp_text.h"

namespace velmaris {
namespace {

constexpr const char* kName = "AIU_SpeechToText";

std::u16string WithModel(const char* model, std::string_view audioPath, std::string_view language,
                         std::u16string_view prompt) {
  // The model travels through the process-wide setting, so other threads see the temporary value
  // until the call returns. An empty saved model is restored as the default, because the setter
  // replaces blanks.
  const std::string saved = AIU_GetTranscriptionModel();
  AIU_SetTranscriptionModel(model);
  std::u16string transcript = AIU_SpeechToText(audioPath, language, prompt);
  AIU_SetTranscriptionModel(saved);
  return transcript;
}

}  // namespace

std::u16string AIU_SpeechToText(std::string_view audioPath, std::string_view language, std::u16string_view prompt) {
  AIU_ClearError(0);
  // Must precede the switch test: before the defaults are applied, the switches are 0 and the
  // service would count as disabled.
  AIU_EnsureDefaults();
  if (AIU_IsServiceEnabled("stt") == 0) {
    AIU_SetError(kName, "OpenAI transcribe service is disabled by settings.", aiu_error::kInvalidInput);
    return {};
  }
  if (detail::AiuTrim(AIU_GetAPI_Key()).empty()) {
    AIU_SetError(kName, "API key not set.", aiu_error::kNoApiKey);
    return {};
  }
  HtpFormFieldList fields = {{"model", AIU_GetTranscriptionModel()}, {"response_format", "text"}};
  const std::string trimmed_language = detail::AiuTrim(language);
  if (!trimmed_language.empty()) fields.push_back({"language", trimmed_language});
  // Trimming only decides whether the prompt is sent. The text itself goes out untrimmed, cut to
  // the field limit at a whole UTF-8 character.
  if (!velmaris::detail::TrimBlanks(prompt).empty()) {
    fields.push_back({"prompt", detail::AiuCutUtf8(HTP_WideToUtf8(prompt), kHtpFieldValueLimit)});
  }
  std::string reply;
  std::string kept_error;
  const int32_t status =
      detail::AiuUploadWithRetry(AIU_GetTranscriptionEndpoint(), audioPath, "file", fields, reply, kept_error);
  if (status >= 200 && status <= 299) return HTP_Utf8ToWide(reply);
  // Status 0 means both attempts gave no HTTP status, so the error text kept by the upload is
  // reported.
  if (status == 0) {
    AIU_SetError(kName, "HTTP request failed with status 0. " + kept_error, aiu_error::kHttpFailed);
  } else {
    AIU_SetError(kName,
                 "HTTP request failed with status " + detail::AiuPadded(status) + ". HTP Error: " + HTP_GetLastError(),
                 aiu_error::kHttpFailed);
  }
  return {};
}

std::u16string AIU_SpeechToText_Gpt4oTranscribe(std::string_view audioPath, std::string_view language,
                                                std::u16string_view prompt) {
  return WithModel("gpt-4o-transcribe", audioPath, language, prompt);
}

std::u16string AIU_SpeechToText_Gpt4oMiniTranscribe(std::string_view audioPath, std::string_view language,
                                                    std::u16string_view prompt) {
  return WithModel("gpt-4o-mini-transcribe", audioPath, language, prompt);
}

std::u16string AIU_SpeechToText_Gpt4oTranscribeDiarize(std::string_view audioPath, std::string_view language,
                                                       std::u16string_view prompt) {
  return WithModel("gpt-4o-transcribe-diarize", audioPath, language, prompt);
}

}  // namespace velmaris
