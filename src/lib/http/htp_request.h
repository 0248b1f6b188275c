#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/http/htp_headers.h"

namespace velmaris {

/// Verb codes of requests; any other verb is -1.
enum HtpRequestType : int32_t { kHtpGet = 0, kHtpPost = 1, kHtpPut = 2, kHtpPatch = 3, kHtpDelete = 4, kHtpHead = 5 };

/// Request flag bits. 8 and 16 are accepted and change nothing: certificates are always checked.
inline constexpr int32_t kHtpFlagHead = 2;
inline constexpr int32_t kHtpFlagNoRedirect = 4;

/// Response bodies larger than this (256 MiB) fail the request instead of exhausting memory.
inline constexpr size_t kHtpBodyLimit = 256u * 1024u * 1024u;

int32_t INT_VerbCode(std::string_view verb);
std::string INT_VerbText(int32_t code);

/// One request; the status for 200..299, else 0. `rawBody` receives the body whatever the status.
/// `flags` 0 takes the thread's default flags, `userAgentIndex` -1 the thread's default agent.
int32_t HTP_RequestWithResult(std::string_view verb, std::string_view url, std::string_view body, int32_t flags,
                              int32_t userAgentIndex, const HtpHeaderList& headers, std::string& rawBody);

/// The request pipeline itself: same result rule, plus the response's Content-Type.
int32_t HTP_Request(std::string_view verb, std::string_view url, std::string_view body, int32_t flags,
                    int32_t userAgentIndex, const HtpHeaderList& headers, std::string& responseBody,
                    std::string& contentType);

/// A JSON request in one call; the reply is decoded by its charset, also for an error status.
void HTP_Simple(std::string_view verb, std::string_view url, int32_t& status, std::u16string& reply,
                std::string_view body, std::string_view key);

namespace detail {
/// The response body limit of the calling thread's requests (kHtpBodyLimit unless changed); tests
/// lower it to show the cap without moving 256 MiB.
void SetResponseBodyLimit(size_t limit);
}  // namespace detail

}  // namespace velmaris
