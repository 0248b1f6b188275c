#pragma once
// The reference of the client benchmarks: one POST through plain libcurl with the JSON content type and a bearer
// key, the body collected in memory.

#include <curl/curl.h>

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

}  // namespace velmaris::bench
