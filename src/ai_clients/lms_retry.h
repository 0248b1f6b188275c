#pragma once
// The local model-server client's chat entry: a provider selector goes to the external-provider router in one
// call; a local selector is tried 3 to 10 times with a fallback model, growing pauses and one prompt rewrite.

#include <cstdint>
#include <string>
#include <string_view>

namespace velmaris {

std::u16string LMS_ChatWithRetry(std::string_view selector, std::u16string_view system, std::u16string_view prompt,
                                 float temperature, int32_t maxTokens, int32_t attempts, int32_t allowFallback,
                                 int32_t useTools);
std::u16string LMS_RewritePrompt(std::string_view model, std::u16string_view system, std::u16string_view prompt);
std::u16string LMS_DirectAnswerPrompt(std::u16string_view system, std::u16string_view prompt);

}  // namespace velmaris
