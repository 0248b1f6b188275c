#pragma once
// The entry points of the Agnes AI service: a chat (one request through the local model-server client's chat
// with retry and its external-provider router) and the model list. Texts are UTF-8.

#include <cstdint>
#include <string>
#include <string_view>

namespace velmaris {

/// True when a non-blank reply arrived; `status` is the success text or the reason of the failure.
bool AgnesChatCompletion(std::string_view apiKey, std::string_view model, std::string_view system,
                         std::string_view prompt, int32_t maxTokens, std::string& reply, std::string& status);
bool AgnesChat(std::string_view apiKey, std::string_view model, std::string_view system, std::string_view prompt,
               std::string& reply, std::string& status);
bool AgnesListModels(std::string_view apiKey, std::string& modelIds, std::string& message);

}  // namespace velmaris
