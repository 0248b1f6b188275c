/*
 * Builds chat completion replies as JSON text and plays an LM Studio server for tests. Install
 * sends the server's requests to Answer, which chooses a reply by path from state the test sets up
 * and may change between requests. Setters, counters and Answer share that state under one mutex,
 * so a test can adjust or read it while the server is answering.
 */
#include "support/lm_studio_answers.h"

#include "support/endpoint_replies.h"

namespace velmaris::testing_support {
namespace {

std::string Quoted(const std::string& text) { return JsonQuoted(text); }

// `message` goes in as it is, so it must already be a complete JSON object with its texts quoted.
std::string WithMessage(const std::string& message) {
  return R"({"id":"chat-1","object":"chat.completion","choices":[{"index":0,"message":)" + message +
         R"(,"finish_reason":"stop"}]})";
}


}  // namespace

std::string ChatTextReply(const std::string& text) {
  return WithMessage(R"({"role":"assistant","content":)" + Quoted(text) + "}");
}

std::string ChatPartsReply(const std::vector<std::string>& parts) {
  std::string content = "[";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) content += ",";
    content += R"({"type":"text","text":)";
    content += Quoted(parts[i]);
    content += "}";
  }
  return WithMessage(R"({"role":"assistant","content":)" + content + "]}");
}

std::string ChatReasoningReply(const std::string& reasoning) {
  // The content is null and the text stands only in `reasoning_content`, so a reader that looks at
  // the content alone finds no answer.
  return WithMessage(R"({"role":"assistant","content":null,"reasoning_content":)" + Quoted(reasoning) + "}");
}

std::string ChatToolCallsReply(const std::vector<ToolCallSpec>& calls, const std::string& content) {
  std::string list = "[";
  for (size_t i = 0; i < calls.size(); ++i) {
    const ToolCallSpec& call = calls[i];
    if (i > 0) list += ",";
    list += R"({"id":)";
    list += Quoted(call.id);
    list += R"(,"type":"function","function":{"name":)";
    list += Quoted(call.name);
    list += R"(,"arguments":)";
    // Arguments normally travel as a JSON string holding JSON: {"a":1} is sent as "{\"a\":1}".
    // With `raw_arguments` the text is inserted unquoted, so it arrives as an object, or breaks
    // the reply if it is not valid JSON.
    list += call.raw_arguments ? call.arguments : Quoted(call.arguments);
    list += "}}";
  }
  std::string message = R"({"role":"assistant",)";
  // The key is left out for empty content, and its comma goes with it so that the object stays
  // well formed.
  if (!content.empty()) message += R"("content":)" + Quoted(content) + ",";
  return WithMessage(message + R"("tool_calls":)" + list + "]}");
}

std::string ErrorBody(const std::string& message) {
  return R"({"error":{"message":)" + Quoted(message) + R"(,"type":"server_error"}})";
}

void LmStudioScript::Install(LoopbackHttpServer& server) {
  // The handler keeps a plain `this`, so the script must outlive the server's use of it.
  server.SetHandler([this](const RecordedRequest& request) { return Answer(request); });
}

void LmStudioScript::SetModels(std::vector<FakeModel> models) {
  const std::lock_guard<std::mutex> lock(mutex_);
  models_ = std::move(models);
}

void LmStudioScript::SetManagedBody(int status, std::string body) {
  const std::lock_guard<std::mutex> lock(mutex_);
  managed_status_ = status;
  managed_body_ = std::move(body);
}

void LmStudioScript::SetRuntimeBody(int status, std::string body) {
  const std::lock_guard<std::mutex> lock(mutex_);
  runtime_status_ = status;
  runtime_body_ = std::move(body);
}

void LmStudioScript::SetLoad(int status, std::string body, bool adds_instance) {
  const std::lock_guard<std::mutex> lock(mutex_);
  load_status_ = status;
  load_body_ = std::move(body);
  load_adds_instance_ = adds_instance;
}

void LmStudioScript::SetUnloadStatus(int status) {
  const std::lock_guard<std::mutex> lock(mutex_);
  unload_status_ = status;
}

void LmStudioScript::QueueChat(ScriptedResponse reply) {
  const std::lock_guard<std::mutex> lock(mutex_);
  chats_.push_back(std::move(reply));
}

void LmStudioScript::SetDefaultChat(ScriptedResponse reply) {
  const std::lock_guard<std::mutex> lock(mutex_);
  default_chat_ = std::move(reply);
}

int LmStudioScript::LoadCount() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return loads_;
}

int LmStudioScript::ChatCount() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return chats_served_;
}

// Takes no lock itself: Answer calls it with the mutex held, and a std::mutex must not be locked
// again by the same thread.
std::string LmStudioScript::ManagedJson() const {
  std::string data = "[";
  for (size_t i = 0; i < models_.size(); ++i) {
    const FakeModel& model = models_[i];
    std::string instances = "[";
    for (size_t j = 0; j < model.instances.size(); ++j) {
      if (j > 0) instances += ",";
      instances += R"({"id":)";
      instances += Quoted(model.instances[j]);
      instances += R"(,"state":"loaded"})";
    }
    if (i > 0) data += ",";
    data += R"({"type":)";
    data += Quoted(model.type);
    data += R"(,"key":)";
    data += Quoted(model.key);
    data += R"(,"loaded_instances":)";
    data += instances;
    data += "]}";
  }
  return R"({"data":)" + data + "]}";
}

ScriptedResponse LmStudioScript::Answer(const RecordedRequest& request) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const std::string path = request.Path();
  if (path == "/api/v1/models") {
    // Status 0 selects the list built from `models_`; another status sends the fixed body instead.
    if (managed_status_ != 0) return ScriptedResponse::Json(managed_status_, managed_body_);
    return ScriptedResponse::Json(200, ManagedJson());
  }
  if (path == "/api/v0/models") return ScriptedResponse::Json(runtime_status_, runtime_body_);
  if (path == "/api/v1/models/load") {
    // Counted before the outcome is looked at, so refused loads are included.
    ++loads_;
    if (load_status_ >= 200 && load_status_ < 300 && load_adds_instance_) {
      const size_t at = request.body.find(R"("model":")");
      // The search text is 9 characters long. In {"model":"m1"} it is found at 1, the value starts
      // at 10 and the closing quote is at 12, so 12 - 1 - 9 = 2 characters are taken. A blank
      // after the colon would prevent the match and leave the key empty.
      const std::string key =
          at == std::string::npos ? "" : request.body.substr(at + 9, request.body.find('"', at + 9) - at - 9);
      for (FakeModel& model : models_) {
        // Numbered from the present count: the first load of m1 with no instances adds "m1:1", the
        // next "m1:2". Later model lists built from `models_` show them.
        if (model.key == key) model.instances.push_back(key + ":" + std::to_string(model.instances.size() + 1));
      }
    }
    return ScriptedResponse::Json(load_status_, load_body_);
  }
  // `models_` is left alone, so an unloaded instance stays listed until SetModels replaces the
  // models.
  if (path == "/api/v1/models/unload") return ScriptedResponse::Json(unload_status_, "{}");
  // Matching the ending accepts whatever base path the client puts in front.
  if (path.ends_with("/chat/completions")) {
    ++chats_served_;
    // Queued replies serve once each, in order; after them the default is copied out again for
    // every further chat.
    if (chats_.empty()) return default_chat_;
    ScriptedResponse reply = std::move(chats_.front());
    chats_.pop_front();
    return reply;
  }
  return ScriptedResponse::Json(404, ErrorBody("Unknown path " + path));
}

}  // namespace velmaris::testing_support
