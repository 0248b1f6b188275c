#pragma once
// The local model-server client's advanced entries: a chat with a message history, a tool mode and retries over
// the primary and fallback model; the same from a system and a user text; vision chats from Base64 data or an
// image file; and read-only accessors of the slots. 8-bit texts are UTF-8, wide texts UTF-16.

#include <cstdint>
#include <string>
#include <string_view>

#include "ai_clients/lms_mcp.h"

namespace velmaris {

std::u16string LMS_ChatWithHistoryAdvanced(std::string_view selector, std::u16string_view history, float temperature,
                                           int32_t maxTokens, LmsToolMode toolMode, int32_t attempts,
                                           int32_t allowFallback, std::string_view label, std::string_view url,
                                           std::u16string_view allowedTools);
std::u16string LMS_ChatAdvanced(std::string_view selector, std::u16string_view system, std::u16string_view user,
                                float temperature, int32_t maxTokens, LmsToolMode toolMode, int32_t attempts,
                                int32_t allowFallback, std::string_view label, std::string_view url,
                                std::u16string_view allowedTools);
/// The compact messages array: a system message when the system text is not blank, then the user message.
std::u16string LMS_BuildSystemUserMessages(std::u16string_view system, std::u16string_view user);
/// The vision messages array (optional system message, then a user message with a text and an image part);
/// empty when the Base64 text is blank or a JSON step fails.
std::u16string LMS_BuildVisionMessages(std::u16string_view system, std::u16string_view prompt,
                                       std::string_view base64, std::string_view mimeType, std::string_view detailLevel);
std::u16string LMS_VisionChatAdvanced(std::string_view selector, std::u16string_view system,
                                      std::u16string_view prompt, std::string_view base64, std::string_view mimeType,
                                      float temperature, int32_t maxTokens, int32_t attempts, int32_t allowFallback,
                                      std::string_view detailLevel, std::string_view outputMode);
std::u16string LMS_VisionFromFileAdvanced(std::string_view selector, std::u16string_view system,
                                          std::u16string_view prompt, std::string_view path, float temperature,
                                          int32_t maxTokens, int32_t attempts, int32_t allowFallback,
                                          std::string_view detailLevel, std::string_view outputMode);

/// The model key of slot 1 or 2; empty for another number.
std::string LMS_GetSlotModelKey(int32_t slot);
/// How many of the two slots hold a model key.
int32_t LMS_CountNamedSlots();

}  // namespace velmaris
