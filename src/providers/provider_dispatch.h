#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace velmaris {

/// Exit codes of a provider request besides the agents' own codes.
inline constexpr int kProviderRequestTimedOut = 124;
inline constexpr int kProviderCommandLineTooLong = 96;
inline constexpr int kProviderAgentNotStarted = 97;
inline constexpr int kProviderProcessCreationFailed = 98;
inline constexpr int kProviderExitCodeUnreadable = 99;
inline constexpr int kProviderNoUsableText = 1;
inline constexpr int kProviderKeyMissing = 995;
inline constexpr int kProviderModelCheckFailed = 996;
inline constexpr int kProviderEmptyEndpointUrl = 997;
inline constexpr int kProviderNotAnEndpoint = 998;
inline constexpr int kProviderNotWired = 999;

/// Sends one prompt to provider `index` (1 to 7) and returns the exit code; `result` is the answer
/// (empty on failure), `error` a one-line explanation (empty on success). In test-provider mode every
/// request is answered by the deterministic test provider, whatever the index.
int RunProviderRequest(int index, std::string_view workingFolder, std::string_view prompt, std::string_view tag,
                       std::string& result, std::string& error);

/// The name the status texts give the provider that answers a stage routed to provider `index`: in test-provider
/// mode the deterministic test provider answers whatever the route says, so its name, else the provider's display
/// name.
std::string AnsweringProviderName(int index);
/// The deterministic test provider's name in those texts.
inline constexpr std::string_view kTestProviderName = "Test Provider";

/// `RunProviderRequest` with an empty tag.
int RunProviderPrompt(int index, std::string_view workingFolder, std::string_view prompt, std::string& result,
                      std::string& error);

/// The request time-out of a provider in milliseconds; repairs the record's `TimeoutMinutes`.
int64_t ProviderTimeoutMs(int index);

/// True when test-provider mode is on and the open project is target-scoped.
bool IsOfflineTargetFixture();

/// The one writer of prompt and answer files kept for a provider: creates the folder, replaces the file atomically
/// with the text with every known key redacted and tells whether the file exists afterwards.
bool WriteRedactedPromptFile(std::string_view path, std::string_view text);
bool WriteRedactedResultFile(std::string_view path, std::string_view text);

namespace detail {
/// A provider that answers every request in place of the test provider and the routes, for tests that need
/// answers of their own choosing (a member that rejects, a request that fails). An empty function removes it.
using ScriptedProvider = std::function<int(int index, std::string_view prompt, std::string_view tag,
                                           std::string& result, std::string& error)>;
void SetScriptedProvider(ScriptedProvider provider);
}  // namespace detail

}  // namespace velmaris
