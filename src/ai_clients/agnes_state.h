#pragma once
// The Agnes AI client's process-wide state (key and model) and the service's base URL.

#include <string>
#include <string_view>

namespace velmaris {

inline constexpr std::string_view kAgnesDefaultModel = "agnes-2.5-flash";
inline constexpr std::string_view kAgnesDefaultBaseUrl = "https://api.agnes-ai.com/v1";

/// The Agnes AI API's OpenAI-compatible base URL: `VELMARIS_AGNES_BASE_URL` when set, else the service's own.
std::string AgnesBaseUrl();
/// `VELMARIS_AGNES_BASE_URL` trimmed; empty when it is not set.
std::string AgnesBaseUrlOverride();

void AGN_Initialize();
void AGN_SetAPI_Key(std::string_view key);
void AGN_SetModel(std::string_view model);
std::string AGN_GetAPI_Key();
std::string AGN_GetModel();

namespace detail {
/// While it lives, the key lookup of the calling thread answers "agnes" with this call's key (stored key
/// first, as `AGN_GetAPI_Key` would), so a parallel Agnes call that stores another key cannot swap it.
class AgnesCallKey {
 public:
  explicit AgnesCallKey(std::string key);
  ~AgnesCallKey();
  AgnesCallKey(const AgnesCallKey&) = delete;
  AgnesCallKey& operator=(const AgnesCallKey&) = delete;
  /// The key of the calling thread's running Agnes call; false when none runs.
  static bool Current(std::string& key);
};
}  // namespace detail

}  // namespace velmaris
