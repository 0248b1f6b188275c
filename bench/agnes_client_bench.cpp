// Agnes chats over loopback: 1,000 calls of AgnesChatCompletion (state, selector split, router, body built with
// the JSON library, request through the HTTP library, reply read back) against 1,000 plain libcurl POSTs of the
// same body with the same headers, alternating call by call, each answered with a 2 KB reply. The "ratio" counter
// is client time divided by plain libcurl time.

#include <benchmark/benchmark.h>

#include <string>

#include "ai_clients/agnes_client.h"
#include "ai_clients/lms_router.h"
#include "lib/http/htp.h"
#include "client_vs_curl.h"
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
  std::string reply;
  velmaris::bench::MeasureAgainstPlainCurl(state, kRequests, url, payload, [&](std::string& status) {
    return velmaris::AgnesChatCompletion("sk-bench", "", kSystem, kPrompt, 0, reply, status);
  });
}

BENCHMARK(BM_AgnesChatAgainstPlainCurl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
