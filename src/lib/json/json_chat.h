#pragma once
// One-call readers of chat-completion replies ("choices" with messages, and "usage").

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmaris {

std::u16string JSON_ChatReplyContent(std::u16string_view reply);
/// Every choice's message content in elements 1..n of the output; n, 0, or -1 on failure.
int32_t JSON_ChatReplyAllContents(std::u16string_view reply, std::vector<std::u16string>& contents);
std::u16string JSON_ChatReplyFinishReason(std::u16string_view reply);
int32_t JSON_ChatReplyUsage(std::u16string_view reply, int32_t& promptTokens, int32_t& completionTokens,
                            int32_t& totalTokens);

}  // namespace velmaris
