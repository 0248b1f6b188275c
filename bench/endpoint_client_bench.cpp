// Chat requests over loopback: 1,000 requests through the endpoint client (body built with the JSON library,
// request through the HTTP library, answer read back) against 1,000 plain libcurl POSTs of the same bodies
// with the same headers, measured side by side in each iteration. The "ratio" counter is client time divided
// by plain libcurl time.

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <string>

#include "ai_clients/endpoint_client.h"
#include "lib/http/htp.h"
#include "support/endpoint_replies.h"
#include "support/loopback_http_server.h"

namespace {

using velmaris::testing_support::LoopbackHttpServer;
using velmaris::testing_support::RecordedRequest;
using velmaris::testing_support::ScriptedResponse;

// Times the endpoint client against bare libcurl on one loopback server that gives every request
// the same canned reply. The server is set up on first use, and its address and the request body
// are prepared before timing starts. Each pass sends a plain POST and then a client request,
// adding their times to separate totals that become the counters at the end. A failure on either
// side stops the benchmark before any counter is written.
constexpr int kRequests = 1000;
constexpr const char* kPrompt = "Reply with exactly: VELMARIS_ENDPOINT_OK";

LoopbackHttpServer& Server() {
  static LoopbackHttpServer server;
  // The static initialiser installs the handler once, on the first call. The lambda holds its own
  // copy of body, which goes out of scope here.
  static const bool ready = [] {
    const std::string body = velmaris::testing_support::ChatCompletionBody("VELMARIS_ENDPOINT_OK");
    server.SetHandler([body](const RecordedRequest&) { return ScriptedResponse::Json(200, body); });
    return true;
  }();
  (void)ready;
  return server;
}

// libcurl may deliver one response in several pieces, so each is appended. Returning fewer bytes
// than were offered would abort the transfer.
size_t Collect(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

bool PlainCurlPost(const std::string& url, const std::string& payload, std::string& body) {
  // A new handle per call means that no connection is carried over from the previous plain
  // request.
  CURL* easy = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json; charset=utf-8");
  headers = curl_slist_append(headers, "Authorization: Bearer sk-bench");
  body.clear();
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  // libcurl does not copy this text, so payload must outlive the transfer.
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, payload.c_str());
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(payload.size()));
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  const CURLcode code = curl_easy_perform(easy);
  // Stays 0 when no response arrives; success needs both a completed transfer and status 200.
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(easy);
  return code == CURLE_OK && status == 200;
}

void BM_EndpointChatAgainstPlainCurl(benchmark::State& state) {
  const std::string base = Server().Url("/v1");
  const std::string url = base + "/chat/completions";
  const std::string payload = velmaris::HTP_EndpointChatPayload("bench-model", kPrompt);
  velmaris::HTP_SetTrace(0);
  velmaris::HTP_SetTimeouts(2000, 2000, 5000, 5000);
  std::string reply, raw, error, body;
  double plainSeconds = 0;
  double clientSeconds = 0;
  // Requests alternate between the two clients so that both see the same server and socket state.
  for (auto _ : state) {
    for (int i = 0; i < kRequests; ++i) {
      const auto start = std::chrono::steady_clock::now();
      if (!PlainCurlPost(url, payload, body)) {
        state.SkipWithError("curl request failed");
        return;
      }
      // One reading ends the plain time and starts the client time, so no gap falls between them.
      const auto middle = std::chrono::steady_clock::now();
      if (!velmaris::HTP_EndpointChat(base, "sk-bench", "bench-model", kPrompt, reply, raw, error)) {
        state.SkipWithError(error.c_str());
        return;
      }
      const auto end = std::chrono::steady_clock::now();
      plainSeconds += std::chrono::duration<double>(middle - start).count();
      clientSeconds += std::chrono::duration<double>(end - middle).count();
    }
  }
  const double iterations = static_cast<double>(state.iterations());
  // Dividing by iterations alone gives the time per 1,000 requests only while kRequests is 1000. A
  // total of 0.6 seconds over 3 iterations gives 200 ms.
  state.counters["plain_ms_per_1000"] = plainSeconds * 1000 / iterations;
  state.counters["client_ms_per_1000"] = clientSeconds * 1000 / iterations;
  state.counters["ratio"] = plainSeconds > 0 ? clientSeconds / plainSeconds : 0;
}

// Wall time is reported because waiting on a socket uses hardly any CPU time. Three iterations
// send 3,000 requests per client.
BENCHMARK(BM_EndpointChatAgainstPlainCurl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
