#pragma once
// Analysis of OpenAI replies into the calling thread's last result, with the optional clipboard copy,
// and the getters of that result.

#include <cstdint>
#include <string>
#include <vector>

namespace velmaris {

/// Clipboard mode: 0 never copies, 1 always copies, any other value follows the clipboard switch.
void AnalyzeOpenAIChatResponse(std::u16string_view reply, int32_t clipboardMode);
void AnalyzeOpenAIResponsesResponse(std::u16string_view reply, int32_t clipboardMode);
void AnalyzeOpenAIEmbeddingsResponse(std::u16string_view reply);
void AnalyzeOpenAIImagesResponse(std::u16string_view reply);

std::u16string AIU_GetLastContent();
std::string AIU_GetLastContentAnsi();
std::u16string AIU_GetLastToolCallsJSON();
int32_t AIU_GetLastWordCount();
std::u16string AIU_GetLastFinishReason();
int32_t AIU_GetLastPromptTokens();
int32_t AIU_GetLastCompletionTokens();
int32_t AIU_GetLastTotalTokens();
int32_t AIU_GetLastToolCallFlag();
/// Copies the stored embedding into `values` (emptied when there is none); returns the number of values.
int32_t AIU_GetLastEmbedding(std::vector<long double>& values);

}  // namespace velmaris
