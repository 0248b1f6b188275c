#pragma once
// Tool modes of the local model-server client and its two MCP chats: the native /api/v1/chat with "integrations"
// from the server's mcp.json, and /v1/responses with "mcp" tools pointing at a remote MCP server; plus reading an
// answer out of a reply by output mode. 8-bit texts are UTF-8, wide texts UTF-16.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "lib/json/json_tables.h"

namespace velmaris {

/// 0 none, 1 local_only, 2 remote_only, 3 prefer_local_then_remote, 4 prefer_remote_then_local.
using LmsToolMode = int32_t;

inline constexpr std::string_view kLmsDefaultMcpUrl = "http://127.0.0.1:5555/mcp";

std::string LMS_ToolModeName(LmsToolMode mode);
std::string LMS_RemoteServerLabel(std::string_view label);
std::string LMS_NormalizeMcpUrl(std::string_view url);
/// False with code 708 for an URL that does not end in "/mcp"; true leaves the error state alone.
bool LMS_CheckRemoteMcpUrl(std::string_view url);
/// True when `key` is one of the CR LF separated lines of `list`.
bool LMS_LineListContains(std::string_view list, std::string_view key);
/// Appends one "mcp" tool to the array document unless its label and URL were seen; true when it counted.
bool LMS_AddRemoteMcpTool(JsonDocHandle tools, int32_t& count, std::string& seen, std::string_view label,
                          std::string_view url, std::u16string_view allowedTools);
/// The "tools" array JSON (the given server, then mcp.json's servers with a "url"); empty when none counted.
std::u16string LMS_BuildRemoteMcpTools(std::string_view label, std::string_view url, std::u16string_view allowedTools);
/// The "integrations" array JSON ("mcp/<key>" per mcp.json server); empty when none. `names` gets the keys.
std::u16string LMS_NativeMcpIntegrations(std::string& names);
std::u16string LMS_BuildNativeChatBody(std::string_view model, std::u16string_view input, float temperature,
                                       std::string_view previousResponseId, int32_t inputIsJson,
                                       std::u16string_view integrations);
std::u16string LMS_BuildResponsesBody(std::string_view model, std::u16string_view input, float temperature,
                                      int32_t maxTokens, std::u16string_view tools);
bool LMS_PostNativeChat(std::u16string_view body, int32_t& status, std::u16string& reply);
bool LMS_PostResponses(std::u16string_view body, int32_t& status, std::u16string& reply);
std::u16string LMS_NativeChatReplyText(std::u16string_view reply);
std::string LMS_NativeChatResponseId(std::u16string_view reply);

std::u16string LMS_NativeMcpChatCompletion(std::string_view selector, std::u16string_view input, float temperature,
                                           int32_t maxTokens, std::string_view previousResponseId,
                                           int32_t inputIsJson);
std::u16string LMS_RemoteMcpChatCompletion(std::string_view selector, std::u16string_view input, float temperature,
                                           int32_t maxTokens, std::string_view label, std::string_view url,
                                           std::u16string_view allowedTools);
std::u16string LMS_RunToolModeOnce(LmsToolMode mode, std::string_view model, std::u16string_view input,
                                   float temperature, int32_t maxTokens, std::string_view label, std::string_view url,
                                   std::u16string_view allowedTools);
std::u16string LMS_RunToolMode(LmsToolMode mode, std::string_view model, std::u16string_view input,
                               float temperature, int32_t maxTokens, std::string_view label, std::string_view url,
                               std::u16string_view allowedTools);

std::u16string LMS_TextBetween(std::u16string_view text, std::u16string_view open, std::u16string_view close,
                               int32_t n);
std::u16string LMS_ExtractFencedBlock(std::u16string_view text, std::string_view language, int32_t n);
std::u16string LMS_ExtractTagContent(std::u16string_view text, std::string_view tag, int32_t n);
/// The part of `text` an output mode asks for ("auto", "code", "xml"; any other mode: the whole text trimmed).
std::u16string LMS_ExtractAnswer(std::u16string_view text, std::string_view mode);

namespace detail {
/// Replaces where the mcp.json text comes from (tests hand a text in); an empty function restores the tool
/// server's reader.
void LmsSetMcpConfigSource(std::function<std::string()> source);
}  // namespace detail

}  // namespace velmaris
