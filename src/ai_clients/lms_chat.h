#pragma once
// One chat with the local model server, and reading answer, reasoning and responses text out of replies.

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/json/json_tables.h"

namespace velmaris {

std::u16string LMS_ChatLocal(std::string_view selector, std::u16string_view messages, float temperature,
                             int32_t maxTokens);
std::u16string LMS_ChatLocalWithSystem(std::string_view selector, std::u16string_view system,
                                       std::u16string_view prompt, float temperature, int32_t maxTokens);
/// The messages array `LMS_ChatLocalWithSystem` sends: an optional system message, then the user message.
std::u16string LMS_SystemAndUserMessages(std::u16string_view system, std::u16string_view prompt);

std::u16string LMS_ExtractReplyText(JsonDocHandle document);
std::u16string LMS_ReplyTextOfJson(std::u16string_view body);
std::u16string LMS_ExtractReasoning(std::u16string_view body);
std::u16string LMS_StripReasoningPreamble(std::u16string_view reasoning);
std::u16string LMS_ExtractResponsesText(std::u16string_view body);

namespace detail {
/// Resolves the model, builds the body and posts it (the shared first steps of the local chats): true with the
/// reply body, or false with the error state set.
bool LmsPostLocalChat(std::string_view selector, std::u16string_view messages, float temperature, int32_t maxTokens,
                      std::u16string_view tools, std::u16string& body);
/// A JSON string literal of the text, quotes included, "/" not escaped.
std::u16string JsonQuoted(std::u16string_view text);
}  // namespace detail

}  // namespace velmaris
