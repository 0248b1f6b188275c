#pragma once
// The local model's tool-call loop (tool calls run through the tool server, results sent back as "tool"
// messages) and the image chat (one image, from Base64 data or a file, with a text prompt).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json/json_tables.h"

namespace velmaris {

inline constexpr int32_t kLmsDefaultToolTurns = 6;
inline constexpr int32_t kLmsMaxToolTurns = 20;
inline constexpr int64_t kLmsVisionFileLimit = 12582912;

std::u16string LMS_ChatWithTools(std::string_view selector, std::u16string_view system, std::u16string_view prompt,
                                 float temperature, int32_t maxTokens, int32_t maxTurns);
std::u16string LMS_ToolCallLoop(std::string_view selector, std::u16string_view messages, float temperature,
                                int32_t maxTokens, int32_t maxTurns);
std::u16string LMS_ChatLocalRaw(std::string_view selector, std::u16string_view messages, float temperature,
                                int32_t maxTokens, std::u16string_view tools);
/// The tool calls of a reply as "id|name|arguments" entries: their number, 0 for none, -1 for a body that is not
/// JSON. `text` gets the reply's text.
int32_t LMS_AnalyzeToolCalls(std::u16string_view raw, std::vector<std::string>& entries, std::u16string& text);
bool LMS_SplitToolCallEntry(std::string_view entry, std::string& id, std::string& name, std::string& arguments);
std::string LMS_RunToolCall(std::string_view name, std::string_view arguments);
std::u16string LMS_BuildToolsJson();
void LMS_AppendToolSchema(JsonDocHandle tools, JsonDocHandle schema);
std::u16string LMS_VisionChatBase64(std::string_view selector, std::u16string_view prompt, std::string_view base64,
                                    std::string_view mimeType, float temperature, int32_t maxTokens);
std::u16string LMS_VisionChatFile(std::string_view selector, std::u16string_view prompt, std::string_view path,
                                  float temperature, int32_t maxTokens);
int64_t LMS_FileSize(std::string_view path);

namespace detail {
/// An image file as Base64 with its MIME type (a format other than PNG/JPEG converted to PNG in a private
/// temporary file, removed before it returns); false with code 706 and the reason set.
bool LmsReadVisionFile(std::string_view path, std::string& data, std::string& mime);
}  // namespace detail

}  // namespace velmaris
