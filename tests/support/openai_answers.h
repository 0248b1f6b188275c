#pragma once
// Answers of the OpenAI API endpoints for the loopback HTTP server, and a reader of the multipart
// bodies the client uploads.

#include <string>
#include <string_view>
#include <vector>

#include "support/loopback_http_server.h"

namespace velmaris::testing_support {

/// One part of a multipart/form-data body as received.
struct FormPart {
  std::string name;
  std::string filename;      // empty for a plain field
  std::string content_type;  // empty when the part has none
  std::string body;
};

/// The parts of a recorded multipart/form-data request, in the order they were sent.
std::vector<FormPart> ReadFormParts(const RecordedRequest& request);

/// What the OpenAI endpoints answer; every text can be changed by a test before requests arrive.
struct OpenAiAnswers {
  std::string chat = R"({"id":"c1","choices":[{"index":0,"message":{"role":"assistant","content":"Hello there"},)"
                     R"("finish_reason":"stop"}],"usage":{"prompt_tokens":5,"completion_tokens":2,"total_tokens":7}})";
  std::string responses = R"({"choices":[{"text":"Plain answer","finish_reason":"stop"}],)"
                          R"("usage":{"prompt_tokens":3,"completion_tokens":2,"total_tokens":5}})";
  std::string embeddings = R"({"data":[{"embedding":[0.25,-1.5,3]}],"usage":{"total_tokens":4}})";
  std::string images = R"({"data":[{"url":"https://images.example/cat.png","b64_json":"aGVsbG8="}]})";
  std::string transcript = "the quick brown fox\n";
  std::string speech = std::string("ID3\x04\0\0mp3-bytes", 15);
  std::string models = R"({"object":"list","data":[{"id":"gpt-4.1-nano"}]})";
};

/// A handler that answers by path ending: "/chat/completions", "/responses", "/embeddings",
/// "/images/generations", "/images/edits", "/audio/transcriptions" (plain text), "/audio/speech" (audio
/// bytes) and "/models"; anything else gets 404.
LoopbackHttpServer::Handler OpenAiHandler(const OpenAiAnswers& answers);

}  // namespace velmaris::testing_support
