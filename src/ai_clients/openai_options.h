#pragma once
// Setters and getters of every OpenAI client option. A setter never fails: a value it does not
// accept becomes the option's fallback.

#include <cstdint>
#include <string>
#include <string_view>

namespace velmaris {

void AIU_SetModel(std::string_view model);
std::string AIU_GetModel();
void AIU_SetChatEndpoint(std::string_view url);
void AIU_SetChatEndpointAlias(std::string_view url);
std::string AIU_GetChatEndpoint();
void AIU_SetResponsesEndpoint(std::string_view url);
std::string AIU_GetResponsesEndpoint();
void AIU_SetEmbeddingsEndpoint(std::string_view url);
std::string AIU_GetEmbeddingsEndpoint();
void AIU_SetImagesEndpoint(std::string_view url);
std::string AIU_GetImagesEndpoint();
void AIU_SetImageEditsEndpoint(std::string_view url);
std::string AIU_GetImageEditsEndpoint();
void AIU_SetTranscriptionEndpoint(std::string_view url);
std::string AIU_GetTranscriptionEndpoint();
void AIU_SetSpeechEndpoint(std::string_view url);
std::string AIU_GetSpeechEndpoint();

void AIU_SetMaxTokens(uint32_t tokens);
uint32_t AIU_GetMaxTokens();
void AIU_SetTemperature(std::string_view value);
std::string AIU_GetTemperature();
void AIU_SetTopP(std::string_view value);
std::string AIU_GetTopP();
void AIU_SetPresencePenalty(std::string_view value);
std::string AIU_GetPresencePenalty();
void AIU_SetFrequencyPenalty(std::string_view value);
std::string AIU_GetFrequencyPenalty();
void AIU_SetStream(int32_t flag);
int32_t AIU_GetStream();
void AIU_SetStop(std::string_view list);
std::string AIU_GetStop();
void AIU_SetTools(std::string_view tools);
std::string AIU_GetTools();
void AIU_SetToolChoice(std::string_view choice);
std::string AIU_GetToolChoice();
void AIU_SetResponseFormat(std::string_view format);
std::string AIU_GetResponseFormat();
void AIU_SetSeed(int32_t seed);
int32_t AIU_GetSeed();
void AIU_SetUser(std::string_view user);
std::string AIU_GetUser();
void AIU_SetStore(std::string_view store);
std::string AIU_GetStore();
void AIU_SetPreviousResponseId(std::string_view id);
std::string AIU_GetPreviousResponseId();
void AIU_SetSpareOption(std::string_view value);
std::string AIU_GetSpareOption();

void AIU_SetSpeechModel(std::string_view model);
std::string AIU_GetSpeechModel();
void AIU_SetVoice(std::string_view voice);
std::string AIU_GetVoice();
void AIU_SetVisionModel(std::string_view model);
std::string AIU_GetVisionModel();
/// The size the current image model's family accepts for a requested size.
std::string AIU_NormalizeImageSize(std::string_view size);
void AIU_SetImageSize(std::string_view size);
std::string AIU_GetImageSize();
void AIU_SetImageModel(std::string_view model);
std::string AIU_GetImageModel();
void AIU_SetImageQuality(std::string_view quality);
std::string AIU_GetImageQuality();
void AIU_SetImageBackground(std::string_view background);
std::string AIU_GetImageBackground();
void AIU_SetImageOutputFormat(std::string_view format);
std::string AIU_GetImageOutputFormat();
void AIU_SetImageOutputCompression(std::string_view value);
std::string AIU_GetImageOutputCompression();
void AIU_SetImageResponseFormat(std::string_view format);
std::string AIU_GetImageResponseFormat();
void AIU_SetClipboardCopy(int32_t flag);
int32_t AIU_GetClipboardCopy();

namespace detail {
/// True when the image model belongs to the gpt-image family (its first nine characters).
bool AiuIsGptImageModel(std::string_view model);
/// The value of a plain number text (sign, digits, one point); 0 when it is none.
double AiuNumberValue(std::string_view text);
}  // namespace detail

}  // namespace velmaris
