#pragma once
// The local model server's MCP chats for the loopback HTTP server: the native /api/v1/chat (replies with an
// "output" list of items) and /v1/responses (replies with "output_text" content), in front of a scripted
// LM Studio that answers everything else.

#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "support/lm_studio_answers.h"
#include "support/loopback_http_server.h"

namespace velmaris::testing_support {

/// A native chat reply: {"id":<id>,"output":[{"type":<type>,"content":<text>},...]}.
std::string NativeChatReply(const std::vector<std::pair<std::string, std::string>>& items,
                            const std::string& id = "resp-1");
/// A /v1/responses reply whose one message item holds `text` as "output_text".
std::string ResponsesReply(const std::string& text);

/// Answers POST /api/v1/chat and POST /v1/responses from queues (then their defaults) and hands every other
/// request to the LM Studio script.
class McpChatScript {
 public:
  explicit McpChatScript(LmStudioScript& studio) : studio_(studio) {}
  /// Installs the handler; the script must outlive the server's use of it.
  void Install(LoopbackHttpServer& server);
  void QueueNative(ScriptedResponse reply);
  void QueueResponses(ScriptedResponse reply);
  ScriptedResponse Answer(const RecordedRequest& request);

 private:
  LmStudioScript& studio_;
  std::mutex mutex_;
  std::deque<ScriptedResponse> native_;
  std::deque<ScriptedResponse> responses_;
};

}  // namespace velmaris::testing_support
