#pragma once
// One prompt to one endpoint provider (local model server, Kestrune, DeepSeek, Agnes AI) with up to three
// attempts, the answer cleaned, and a trail of redacted artefact files under Artifacts/ProviderPrompt.

#include <cstdint>
#include <string>
#include <string_view>

namespace velmaris {

/// 0 success (`result` holds the cleaned answer); 1 no usable text after three attempts; 995 a required key is
/// missing; 996 the model check failed; 997 empty endpoint URL; 998 not an endpoint provider.
int RunEndpointRequest(int index, std::string_view prompt, std::string_view tag, std::string& result,
                       std::string& error);

/// The artefact base name: the provider key, then "_" and the tag made safe when there is a tag.
std::string EndpointArtifactBaseName(std::string_view key, std::string_view tag);

/// The longest wait a service's Retry-After can impose between two attempts.
inline constexpr int64_t kMaxRetryAfterSeconds = 60;

/// The wait before the next attempt, and the note for the attempt's error file that says it.
struct EndpointServiceWait {
  int64_t seconds = 0;
  std::string note;
};
/// An attempt answered HTTP 429 or 503 with a Retry-After header (seconds or an HTTP date) waits what the service
/// asked for, at most `kMaxRetryAfterSeconds`; an unreadable value or any other status waits nothing. The note is
/// empty when there is no header.
EndpointServiceWait EndpointRetryAfterWait(int32_t status, std::string_view retryAfter, int64_t nowUnixSeconds);

/// 32768 minus a fifth of the prompt's length, kept within 2048 to 24576.
int EndpointTokenBudget(std::string_view prompt);

/// One chat completion in the form the local model server and DeepSeek take (one user message, the token
/// budget, temperature 0, thinking off). True when the answer is not blank; `raw` is the response body with
/// the key redacted.
bool PostChatCompletion(std::string_view baseUrl, std::string_view key, std::string_view model,
                        std::string_view prompt, int64_t timeoutMs, std::string& answer, std::string& raw,
                        std::string& error);

}  // namespace velmaris
