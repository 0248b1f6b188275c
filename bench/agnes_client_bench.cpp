// Agnes chats over loopback: 1,000 calls of AgnesChatCompletion (state, selector split, router, body built with
// the JSON library, request through the HTTP library, reply read back) against 1,000 plain libcurl POSTs of the
// same body with the same headers, alternating call by call, each answered with a 2 KB reply. The "ratio" counter
// is client time divided by plain libcurl time.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "ai_clients/agnes_client.h"
#include "ai_clients/lms_router.h"
#include "lib/http/htp.h"
#include "plain_curl_post.h"
#include "platform/environment.h"
#include "support/lm_studio_answers.h"
#include "support/loopback_http_server.h"

namespace {

using velmaris::testing_support::LoopbackHttpServer;
using velmaris::testing_support::RecordedRequest;
using velmaris::testing_support::ScriptedResponse;

constexpr int kRequests = 1000;
constexpr const char* kSystem = "You are a code emitter.";
constexpr const char* kPrompt = "Reply with the module.";

LoopbackHttpServer& Server() {
  static LoopbackHttpServer server;
  static const bool ready = [] {
    const std::string reply = velmaris::testing_support::ChatTextReply(std::string(2048, 'a'));
    server.SetHandler([reply](const RecordedRequest&) { return ScriptedResponse::Json(200, reply); });
    return true;
  }();
  (void)ready;
  return server;
}

void BM_AgnesChatAgainstPlainCurl(benchmark::State& state) {
  const std::string base = Server().Url("/v1");
  velmaris::SetEnvironmentValue("VELMARIS_AGNES_BASE_URL", base);
  std::string error;
  const std::string payload =
      velmaris::LMS_BuildAgnesPayload("agnes-2.5-flash", u"You are a code emitter.", u"Reply with the module.", 0.2f,
                                      0, error);
  const std::string url = base + "/chat/completions";
  velmaris::HTP_SetTrace(0);
  velmaris::HTP_SetTimeouts(2000, 2000, 5000, 5000);
  std::string reply, status, body;
  double plainSeconds = 0;
  double clientSeconds = 0;
  for (auto _ : state) {
    for (int i = 0; i < kRequests; ++i) {
      const auto start = std::chrono::steady_clock::now();
      if (!velmaris::bench::PlainCurlPost(url, payload, body)) {
        state.SkipWithError("curl request failed");
        return;
      }
      const auto middle = std::chrono::steady_clock::now();
      if (!velmaris::AgnesChatCompletion("sk-bench", "", kSystem, kPrompt, 0, reply, status)) {
        state.SkipWithError(status.c_str());
        return;
      }
      const auto end = std::chrono::steady_clock::now();
      plainSeconds += std::chrono::duration<double>(middle - start).count();
      clientSeconds += std::chrono::duration<double>(end - middle).count();
    }
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["plain_ms_per_1000"] = plainSeconds * 1000 / iterations;
  state.counters["client_ms_per_1000"] = clientSeconds * 1000 / iterations;
  state.counters["ratio"] = plainSeconds > 0 ? clientSeconds / plainSeconds : 0;
}

BENCHMARK(BM_AgnesChatAgainstPlainCurl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
