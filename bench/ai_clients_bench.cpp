// The OpenAI client's hot paths against nlohmann-json doing the same work in the same run: building a chat
// body from a four-message list with sampling options, and analysing a 2 KB chat reply (content, finish
// reason, token counts). Each figure is the time of one build or one analysis.

#include <benchmark/benchmark.h>
#if __has_include(<nlohmann/json.hpp>)
#include <nlohmann/json.hpp>
// Defined only where the nlohmann header is found. Both reference functions and their
// registrations depend on it, so without the library the file still builds and runs the client
// benchmarks alone.
#define VELMARIS_HAS_NLOHMANN 1
#endif

#include <string>

#include "ai_clients/openai_options.h"
#include "ai_clients/openai_payloads.h"
#include "ai_clients/openai_reply.h"
#include "ai_clients/openai_settings.h"
#include "lib/http/htp_text.h"

namespace {

// Each entry is role, '*', content. The reference splits at the first '*', so later ones stay in
// the text: the last entry gives role "user" and a content that still holds "int* a".
const velmaris::AiuMessageList& Messages() {
  static const velmaris::AiuMessageList list = {
      "system*You are a careful reviewer of C source files.",
      "user*Please review the following function and list every defect you find.",
      "assistant*Sure. Send the function.",
      "user*int sum(int* a, int n) { int s = 0; for (int i = 0; i <= n; ++i) s += a[i]; return s; }"};
  return list;
}

// These values are repeated by hand in BM_ChatBodyNlohmannReference. Change both together, or the
// two builds no longer do the same work.
void PrepareSettings() {
  velmaris::AIU_Initialize();
  velmaris::AIU_SetTemperature("0.2");
  velmaris::AIU_SetTopP("0.9");
  velmaris::AIU_SetStop("END,STOP");
  velmaris::AIU_SetUser("bench");
}

std::u16string Reply2K() {
  // The sentence is 54 characters long, so the loop stops after 34 rounds at 1,836 characters; the
  // JSON around it brings the reply to roughly 2 KB.
  std::string content;
  while (content.size() < 1800) content += "The loop reads one element past the end of the array. ";
  // The content is pasted in unescaped, which works only while the sentence has no quotes,
  // backslashes or control characters.
  const std::string reply =
      R"({"id":"chatcmpl-1","object":"chat.completion","created":1700000000,"model":"gpt-4.1-nano",)"
      R"("choices":[{"index":0,"message":{"role":"assistant","content":")" +
      content + R"("},"finish_reason":"stop"}],"usage":{"prompt_tokens":120,"completion_tokens":380,"total_tokens":500}})";
  return velmaris::HTP_Utf8ToWide(reply);
}

void BM_ChatBody(benchmark::State& state) {
  PrepareSettings();
  for (auto _ : state) benchmark::DoNotOptimize(velmaris::INT_AIU_CreateChatBody(Messages(), {""}));
}

#ifdef VELMARIS_HAS_NLOHMANN
void BM_ChatBodyNlohmannReference(benchmark::State& state) {
  for (auto _ : state) {
    nlohmann::json body;
    body["messages"] = nlohmann::json::array();
    for (const std::string& entry : Messages()) {
      const size_t star = entry.find('*');
      // The nested pairs become one JSON object with the keys role and content.
      body["messages"].push_back({{"role", entry.substr(0, star)}, {"content", entry.substr(star + 1)}});
    }
    body["model"] = "gpt-4.1-nano";
    body["max_tokens"] = 4096;
    body["stream"] = false;
    body["temperature"] = 0.2;
    body["top_p"] = 0.9;
    body["user"] = "bench";
    body["stop"] = {"END", "STOP"};
    // Serialising belongs to the measured work, because the client's build is compared as finished
    // text.
    benchmark::DoNotOptimize(body.dump());
  }
}

#endif

void BM_AnalyzeChatReply(benchmark::State& state) {
  PrepareSettings();
  const std::u16string reply = Reply2K();
  for (auto _ : state) {
    // The analysis returns nothing here; its result is fetched through AIU_GetLastContent, so the
    // two calls must stay in this order.
    velmaris::AnalyzeOpenAIChatResponse(reply, 0);
    benchmark::DoNotOptimize(velmaris::AIU_GetLastContent());
  }
  // size() counts UTF-16 units. The reply is pure ASCII, so the number equals the reference's
  // UTF-8 byte count and the two rates can be compared.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(reply.size()));
}

#ifdef VELMARIS_HAS_NLOHMANN
void BM_AnalyzeChatReplyNlohmannReference(benchmark::State& state) {
  const std::string reply = velmaris::HTP_WideToUtf8(Reply2K());
  for (auto _ : state) {
    // The document is const, so operator[] only reads and cannot insert a missing key.
    const nlohmann::json doc = nlohmann::json::parse(reply);
    const auto& choice = doc["choices"][0];
    benchmark::DoNotOptimize(velmaris::HTP_Utf8ToWide(choice["message"]["content"].get<std::string>()));
    benchmark::DoNotOptimize(choice["finish_reason"].get<std::string>());
    benchmark::DoNotOptimize(doc["usage"]["total_tokens"].get<int>());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(reply.size()));
}
#endif

}  // namespace

BENCHMARK(BM_ChatBody);
BENCHMARK(BM_AnalyzeChatReply);
#ifdef VELMARIS_HAS_NLOHMANN
BENCHMARK(BM_ChatBodyNlohmannReference);
BENCHMARK(BM_AnalyzeChatReplyNlohmannReference);
#endif
BENCHMARK_MAIN();
