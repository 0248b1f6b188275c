#pragma once
// Provider selectors ("provider:model") and the API-key lookup per provider word.

#include <cstdint>
#include <string>
#include <string_view>

namespace velmaris {

/// 1 when the text before the first colon is a provider word: `provider` gets its canonical word, `model` the
/// trimmed rest. Otherwise 0 with `provider` empty and `model` the trimmed selector (or the rest after a colon
/// whose prefix is no provider word).
int32_t LMS_SplitProviderSelector(std::string_view selector, std::string& provider, std::string& model);

/// The key for a provider word: the provider client's stored key, else its environment variables in order.
std::string LMS_GetProviderApiKey(std::string_view provider);

}  // namespace velmaris
