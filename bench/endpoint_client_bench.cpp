// Chat requests over loopback: 1,000 requests through the endpoint client (body built with the JSON library,
// request through the HTTP library, answer read back) against 1,000 plain libcurl POSTs of the same bodies
// with the same headers, measured side by side in each iteration. The "ratio" counter is client time divided
// by plain libcurl time.

#include <benchmark/benchmark.h>
#include <string>

#include "ai_clients/endpoint_client.h"
#include "lib/http/htp.h"
#include "client_vs_curl.h"
#include "support/endpoint_replies.h"
#include "support/loopback_http_server.h"

namespace {

using velmaris::testing_support::LoopbackHttpServer;
using velmaris::testing_support::RecordedRequest;
using velmaris::testing_support::ScriptedResponse;

constexpr int kRequests = 1000;
constexpr const char* kPrompt = "Reply with exactly: VELMARIS_ENDPOINT_OK";

LoopbackHttpServer& Server() {
  static LoopbackHttpServer server;
  static const bool ready = [] {
    const std::string body = velmaris::testing_support::ChatCompletionBody("VELMARIS_ENDPOINT_OK");
    server.SetHandler([body](const RecordedRequest&) { return ScriptedResponse::Json(200, body); });
    return true;
  }();
  (void)ready;
  return server;
}

void BM_EndpointChatAgainstPlainCurl(benchmark::State& state) {
  const std::string base = Server().Url("/v1");
  const std::string url = base + "/chat/completions";
  const std::string payload = velmaris::HTP_EndpointChatPayload("bench-model", kPrompt);
  velmaris::HTP_SetTrace(0);
  velmaris::HTP_SetTimeouts(2000, 2000, 5000, 5000);
  std::string reply, raw;
  velmaris::bench::MeasureAgainstPlainCurl(state, kRequests, url, payload, [&](std::string& error) {
    return velmaris::HTP_EndpointChat(base, "sk-bench", "bench-model", kPrompt, reply, raw, error);
  });
}

BENCHMARK(BM_EndpointChatAgainstPlainCurl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
