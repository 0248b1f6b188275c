#pragma once
// Chat, vision, computer-use and tool-call operations: one call and its analysis each.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ai_clients/openai_payloads.h"

namespace velmaris {

std::u16string AIU_ChatCompletion_WithHistory(const AiuMessageList& list);
std::u16string AIU_ChatCompletion(std::u16string_view prompt, std::string_view image, std::string_view mimeType);
std::u16string AIU_ResponsesCompletion(std::u16string_view prompt, std::string_view jpegImage);
std::u16string AIU_CreateEmbedding(std::u16string_view text);
std::u16string AIU_VisionCompletion(std::u16string_view prompt, std::string_view image, std::string_view mimeType);
std::u16string AIU_VisionFromFile(std::u16string_view prompt, std::string_view path, std::string_view mimeType);
std::u16string AIU_ComputerUse(std::u16string_view prompt);

/// The tool calls of a chat reply as "id|name|arguments" entries (or one "null|speak|content" entry);
/// the number of entries, or -1 for a reply that does not parse or a malformed tool call.
int32_t AIU_AnalyzeResponseForToolCalls(std::u16string_view reply, std::vector<std::string>& results);
/// One step of a screen operator: the chat request with tools, then its tool calls as above.
int32_t AIU_Operator_RunStep(const AiuMessageList& list, const AiuToolList& tools, std::vector<std::string>& results);
/// The chat request with tools; each tool call's JSON text goes to results[1..n], a "mouse_click" call with its
/// x and y scaled from the model's view to the real screen ("real_screen_width*1920", "ai_view_width*1280", ...).
/// Without tool calls results[1] is the reply's content. The number of entries, or -1.
int32_t AIU_ChatToolCallsScaled(const AiuMessageList& list, const AiuToolList& tools,
                                const std::vector<std::string>& screenOptions, std::vector<std::string>& results);

}  // namespace velmaris
