#pragma once
// The external-provider router of the local model-server client and the request builders it uses: one chat
// to OpenAI, DeepSeek, OpenRouter, Grok/Groq, Agnes AI or the endpoint profile, its outcome in the client's
// error state.

#include <cstdint>
#include <string>
#include <string_view>

namespace velmaris {

std::u16string LMS_FramePrompt(std::u16string_view system, std::u16string_view prompt);
/// The chat messages array (system message when there is a system text, then the user message) as UTF-8.
bool LMS_BuildMessages(std::u16string_view system, std::u16string_view prompt, std::string& messages);
std::string LMS_BuildAgnesPayload(std::string_view model, std::u16string_view system, std::u16string_view prompt,
                                  float temperature, int32_t maxTokens, std::string& error);
std::u16string LMS_CallExternalProvider(std::string_view provider, std::string_view model,
                                        std::u16string_view system, std::u16string_view prompt, float temperature,
                                        int32_t maxTokens, int32_t useTools);

}  // namespace velmaris
