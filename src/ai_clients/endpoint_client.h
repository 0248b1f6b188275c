#pragma once
// A stateless client for servers that speak the OpenAI chat-completions protocol: one chat exchange with a
// fixed system message, and the list of model ids a server offers. Texts are UTF-8 bytes. Both calls run under
// the calling thread's HTTP time-outs and reset the JSON library's process-wide tables.

#include <string>
#include <string_view>

namespace velmaris {

inline constexpr std::string_view kEndpointDefaultBaseUrl = "http://127.0.0.1:1234/v1";
inline constexpr int kEndpointChatMaxTokens = 65536;

/// One chat exchange; true when an answer was obtained. `rawBody` is the response body whatever the status;
/// `error` is the failure text, or on success an optional note.
bool HTP_EndpointChat(std::string_view baseUrl, std::string_view apiKey, std::string_view model,
                      std::string_view prompt, std::string& reply, std::string& rawBody, std::string& error);

/// The ids of GET <base>/models joined by CR LF; true when at least one id was read.
bool HTP_EndpointListModels(std::string_view baseUrl, std::string_view apiKey, std::string& modelIds,
                            std::string& message);

/// Blanks trimmed, empty becomes the default base URL, trailing "/" removed.
std::string HTP_EndpointBaseUrl(std::string_view baseUrl);
/// The messages array (system and user message) as UTF-8 JSON; empty when a JSON step fails.
std::string HTP_EndpointChatMessages(std::string_view prompt);
/// The whole chat request body as UTF-8 JSON; empty when a JSON step fails.
std::string HTP_EndpointChatPayload(std::string_view model, std::string_view prompt);
/// The failure text of an answer cut off at its length limit, the same on every route.
inline constexpr std::string_view kChatReplyCutOffNote =
    "answer was cut off at its length limit (finish_reason length).";
/// True when a chat response body says its answer was cut off at the length limit: `finish_reason` "length" or
/// "max_tokens", or the local server's stop reason "maxPredictedTokensReached". Such an answer is never complete,
/// whatever part of it arrived. Needs the JSON tables initialised (it neither creates nor resets them).
bool HTP_ChatReplyCutOff(std::string_view rawBody);
/// What the first choice's message of a chat response says: its text (`content` as a string, or the text of a
/// content given as an array of parts, [{"type":"text","text":...}] as several compatible servers send it, the
/// parts' texts joined without separators, parts of other types skipped) and the first tool it calls
/// (`tool_calls[0].function.name`, or `function_call.name`; "a tool" for a call without a name), empty when it
/// calls none. Needs the JSON tables initialised (it neither creates nor resets them).
struct ChatMessageReading {
  std::string text;
  std::string toolCall;
};
ChatMessageReading HTP_ChatMessageOf(std::string_view rawBody);
/// The failure text of a chat answer that is only a tool call, the same on every route (after "Endpoint " or
/// "Endpoint provider ").
std::string ChatToolCallNote(std::string_view tool);
/// Reads the answer out of a chat response body; `note` gets the note or the failure text. A message that only
/// calls a tool fails with `ChatToolCallNote`.
bool HTP_EndpointExtractAnswer(std::string_view rawBody, std::string& reply, std::string& note);
/// Raw body of a GET without extra headers.
std::string HTP_EndpointGet(std::string_view url);
/// Raw body of GET <base>/models, with the bearer key when there is one.
std::string HTP_EndpointGetModels(std::string_view baseUrl, std::string_view apiKey);
std::string HTP_EndpointClientVersion();

/// Why the calling thread's last request got no answer from the server at all, in words ("Server name could not
/// be resolved", "Cannot connect to server", ..., or the HTTP transport that could not be loaded); "" when the
/// server answered (whatever its status) or nothing failed.
std::string HTP_EndpointUnansweredReason();
/// The calling thread's last request failure for a person to read: the reason in words when the server never
/// answered, else the HTTP client's last error line without its time stamp.
std::string HTP_EndpointFailureText();

// Self-tests; nothing in the program calls them.
bool HTP_EndpointOfflineSelfTest(std::string& message);
bool HTP_EndpointSelfTest(std::string_view baseUrl, std::string& message);
bool HTP_LmStudioSelfTest(std::string_view baseUrl, std::string& message);

}  // namespace velmaris
