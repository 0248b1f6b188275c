#pragma once
// A scripted LM Studio server for the loopback HTTP server: the native model lists (/api/v1/models managed,
// /api/v0/models runtime), loading and unloading instances, and the chat replies of the OpenAI-compatible
// /v1/chat/completions (plain text, content parts, reasoning only, tool calls, errors).

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/loopback_http_server.h"

namespace velmaris::testing_support {

/// A chat-completions reply whose message content is `text`.
std::string ChatTextReply(const std::string& text);
/// A reply whose content is an array of {"type":"text","text":...} parts.
std::string ChatPartsReply(const std::vector<std::string>& parts);
/// A reply whose content is null and whose message carries only "reasoning_content".
std::string ChatReasoningReply(const std::string& reasoning);
struct ToolCallSpec {
  std::string id;
  std::string name;
  std::string arguments;  // JSON text placed as a string; raw_arguments places it as a JSON value
  bool raw_arguments = false;
};
/// A reply with "tool_calls" (and `content` when not empty).
std::string ChatToolCallsReply(const std::vector<ToolCallSpec>& calls, const std::string& content = "");
/// An OpenAI-style error body.
std::string ErrorBody(const std::string& message);

/// One model of the managed list.
struct FakeModel {
  std::string key;
  std::string type = "llm";
  std::vector<std::string> instances;  // loaded instance ids
};

/// The server's state; every member may be changed while the server runs (under `mutex`).
class LmStudioScript {
 public:
  /// Installs the handler on `server`; the script must outlive the server's use of it.
  void Install(LoopbackHttpServer& server);

  /// Base URL of the OpenAI-compatible API of `server` ("<root>/v1").
  static std::string BaseUrl(const LoopbackHttpServer& server) { return server.Url("/v1"); }

  void SetModels(std::vector<FakeModel> models);
  /// Replaces the managed list body (status 200 unless given); an empty body with status 0 returns to the models.
  void SetManagedBody(int status, std::string body);
  void SetRuntimeBody(int status, std::string body);
  /// The load answer; when `adds_instance` is set, a successful load also adds "<key>:<n>" to the model.
  void SetLoad(int status, std::string body, bool adds_instance);
  void SetUnloadStatus(int status);
  /// Chat answers, used in order; after the queue the default reply answers.
  void QueueChat(ScriptedResponse reply);
  void SetDefaultChat(ScriptedResponse reply);

  int LoadCount() const;
  int ChatCount() const;
  /// The answer to one request (for handlers that change a few answers and leave the rest to the script).
  ScriptedResponse Answer(const RecordedRequest& request);

 private:
  std::string ManagedJson() const;

  mutable std::mutex mutex_;
  std::vector<FakeModel> models_;
  int managed_status_ = 0;
  std::string managed_body_;
  int runtime_status_ = 404;
  std::string runtime_body_ = ErrorBody("no runtime list");
  int load_status_ = 200;
  std::string load_body_ = "{}";
  bool load_adds_instance_ = true;
  int unload_status_ = 200;
  std::deque<ScriptedResponse> chats_;
  ScriptedResponse default_chat_ = ScriptedResponse::Json(200, ChatTextReply("Hello from LM Studio"));
  int loads_ = 0;
  int chats_served_ = 0;
};

}  // namespace velmaris::testing_support
