// Small requests over loopback: the HTTP library against plain libcurl easy handles doing the same.
// Each iteration sends 1,000 GET requests, each on a fresh handle and connection, and reads a short
// JSON answer; items per second is requests per second.

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <string>

#include "client_vs_curl.h"
#include "lib/http/htp.h"
#include "support/loopback_http_server.h"

namespace {

using velmaris::testing_support::LoopbackHttpServer;
using velmaris::testing_support::RecordedRequest;
using velmaris::testing_support::ScriptedResponse;

// Both benchmarks fetch the same URL from one shared in-process server, so they differ only in the
// client code that sends the requests. Any failed request ends its benchmark with an error instead
// of a rate.
constexpr int kRequests = 1000;

LoopbackHttpServer& Server() {
  static LoopbackHttpServer server;
  // The initializer of this static runs once, so the handler is in place before the first caller
  // gets the server, and later calls skip it.
  static const bool ready = [] {
    server.SetHandler([](const RecordedRequest&) { return ScriptedResponse::Json(200, "{\"ok\":true}"); });
    return true;
  }();
  (void)ready;
  return server;
}

void BM_HtpRequestWithResult(benchmark::State& state) {
  const std::string url = Server().Url("/v1/models");
  velmaris::HTP_SetTrace(0);
  std::string body;
  for (auto _ : state) {
    for (int i = 0; i < kRequests; ++i) {
      if (velmaris::HTP_RequestWithResult("GET", url, "", 0, -1, {}, body) != 200) {
        state.SkipWithError("request failed");
        return;
      }
    }
  }
  // Each iteration counts as 1,000 items, so 5 iterations report 5,000 requests.
  state.SetItemsProcessed(state.iterations() * kRequests);
}

void BM_PlainCurlEasy(benchmark::State& state) {
  const std::string url = Server().Url("/v1/models");
  std::string body;
  for (auto _ : state) {
    for (int i = 0; i < kRequests; ++i) {
      CURL* easy = curl_easy_init();
      body.clear();
      curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
      curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(easy, CURLOPT_PROXY, "");
      curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &velmaris::bench::CollectCurlBody);
      curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
      const CURLcode code = curl_easy_perform(easy);
      long status = 0;
      curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
      // The status is read before this call because cleanup frees the handle, and cleanup comes
      // before the check so the early return leaks nothing. It also closes the handle's
      // connection, so the next request must connect again.
      curl_easy_cleanup(easy);
      if (code != CURLE_OK || status != 200) {
        state.SkipWithError("curl request failed");
        return;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kRequests);
}

// Wall-clock time is used because waiting for the server barely shows in this thread's CPU time.
BENCHMARK(BM_HtpRequestWithResult)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainCurlEasy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
