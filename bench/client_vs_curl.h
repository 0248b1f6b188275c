#pragma once
// The reference of the client benchmarks: one POST through plain libcurl with the JSON content type and a bearer
// key, the body collected in memory, and the side-by-side measurement of a client call against it.

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <string>

namespace velmaris::bench {

inline size_t CollectCurlBody(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

/// True when the POST answered 200.
inline bool PlainCurlPost(const std::string& url, const std::string& payload, std::string& body,
                          const std::string& bearer = "sk-bench") {
  CURL* easy = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json; charset=utf-8");
  headers = curl_slist_append(headers, ("Authorization: Bearer " + bearer).c_str());
  body.clear();
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, payload.c_str());
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(payload.size()));
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CollectCurlBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  const CURLcode code = curl_easy_perform(easy);
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(easy);
  return code == CURLE_OK && status == 200;
}

/// Per iteration, `requests` plain POSTs of `payload` to `url` and `requests` calls of `client` (true on success,
/// else false with the error text), alternating so that both see the same server and socket state. Sets the
/// counters plain_ms_per_1000, client_ms_per_1000 and ratio (client time over libcurl time).
template <typename ClientCall>
void MeasureAgainstPlainCurl(benchmark::State& state, int requests, const std::string& url, const std::string& payload,
                             ClientCall client) {
  std::string body, error;
  double plainSeconds = 0;
  double clientSeconds = 0;
  for (auto _ : state) {
    for (int i = 0; i < requests; ++i) {
      const auto start = std::chrono::steady_clock::now();
      if (!PlainCurlPost(url, payload, body)) {
        state.SkipWithError("curl request failed");
        return;
      }
      const auto middle = std::chrono::steady_clock::now();
      if (!client(error)) {
        state.SkipWithError(error.c_str());
        return;
      }
      const auto end = std::chrono::steady_clock::now();
      plainSeconds += std::chrono::duration<double>(middle - start).count();
      clientSeconds += std::chrono::duration<double>(end - middle).count();
    }
  }
  const double iterations = static_cast<double>(state.iterations());
  const double perThousand = 1000.0 * 1000.0 / requests;
  state.counters["plain_ms_per_1000"] = plainSeconds * perThousand / iterations;
  state.counters["client_ms_per_1000"] = clientSeconds * perThousand / iterations;
  state.counters["ratio"] = plainSeconds > 0 ? clientSeconds / plainSeconds : 0;
}

}  // namespace velmaris::bench
