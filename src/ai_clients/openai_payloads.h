#pragma once
// Request bodies of the OpenAI client: the message list and chat body, and the responses, embeddings,
// image and simple chat payloads. Every body is compact JSON as UTF-8; empty means it could not be built.

#include <string>
#include <string_view>
#include <vector>

#include "lib/json/json_tables.h"

namespace velmaris {

/// Chat messages as texts: "role*content", "tool*callId*content", "user_vision" + text + image URL, or an
/// entry holding "*[image]" + image URL + an entry whose second "*" field is the text (a tool's image).
using AiuMessageList = std::vector<std::string>;
/// Tools as texts "name*description"; empty when it has no entry or its first entry is empty.
using AiuToolList = std::vector<std::string>;

bool INT_AIU_BuildMessagesArray(JsonDocHandle document, const AiuMessageList& list);
std::string INT_AIU_CreateChatBody(const AiuMessageList& list, const AiuToolList& tools);
/// INT_AIU_CreateChatBody that also records code 103 when it builds nothing.
std::string AIU_CreateAdvancedJSONPayload(const AiuMessageList& list, const AiuToolList& tools);
/// The chat body of a message list without tools.
std::string AIU_CreateChatJSONPayload(const AiuMessageList& list);

std::string AIU_CreateOpenAIResponsesJSONPayload(std::u16string_view input, std::string_view image);
std::string AIU_CreateOpenAIEmbeddingsJSONPayload(std::u16string_view input);
std::string AIU_CreateOpenAIImagesJSONPayload(std::u16string_view prompt);
std::string AIU_CreateSimpleChatJSONPayload(std::u16string_view prompt, std::string_view image,
                                            std::string_view mimeType);

namespace detail {
/// One chat message ("user*" + prompt) or, with an image, the three vision entries with its data URL.
AiuMessageList AiuPromptMessages(std::u16string_view prompt, std::string_view image, std::string_view mimeType);
}  // namespace detail

}  // namespace velmaris
