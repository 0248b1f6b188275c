/*
 * Builds JSON chat replies and serves them for two POST routes, each with its own queue and a
 * default for when that queue is empty. Install makes Answer the server's handler, and Answer
 * passes requests for other routes to the LM Studio script.
 */
#include "support/mcp_answers.h"

#include "support/endpoint_replies.h"

namespace velmaris::testing_support {

std::string NativeChatReply(const std::vector<std::pair<std::string, std::string>>& items, const std::string& id) {
  std::string output;
  for (const auto& [type, text] : items) {
    // `output` is empty only before the first item, so commas fall between items; no items give an
    // empty array.
    if (!output.empty()) output += ",";
    output += R"({"type":)" + JsonQuoted(type) + R"(,"content":)" + JsonQuoted(text) + "}";
  }
  return R"({"id":)" + JsonQuoted(id) + R"(,"output":[)" + output + "]}";
}

std::string ResponsesReply(const std::string& text) {
  return R"({"id":"r-1","output":[{"type":"message","content":[{"type":"output_text","text":)" + JsonQuoted(text) +
         "}]}]}";
}

void McpChatScript::Install(LoopbackHttpServer& server) {
  server.SetHandler([this](const RecordedRequest& request) { return Answer(request); });
}

void McpChatScript::QueueNative(ScriptedResponse reply) {
  const std::lock_guard<std::mutex> lock(mutex_);
  native_.push_back(std::move(reply));
}

void McpChatScript::QueueResponses(ScriptedResponse reply) {
  const std::lock_guard<std::mutex> lock(mutex_);
  responses_.push_back(std::move(reply));
}

ScriptedResponse McpChatScript::Answer(const RecordedRequest& request) {
  const std::string path = request.Path();
  // Locks because connections are answered on separate threads. The fallback is built on each
  // call, even when a queued reply is used.
  const auto next = [this](std::deque<ScriptedResponse>& queue, ScriptedResponse fallback) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (queue.empty()) return fallback;
    ScriptedResponse reply = std::move(queue.front());
    queue.pop_front();
    return reply;
  };
  if (request.method == "POST" && path == "/api/v1/chat") {
    return next(native_, ScriptedResponse::Json(200, NativeChatReply({{"message", "native answer"}})));
  }
  if (request.method == "POST" && path == "/v1/responses") {
    return next(responses_, ScriptedResponse::Json(200, ResponsesReply("remote answer")));
  }
  // Also reached by other methods on the two chat paths, such as GET /v1/responses.
  return studio_.Answer(request);
}

}  // namespace velmaris::testing_support
