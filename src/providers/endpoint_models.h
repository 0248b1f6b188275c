#pragma once
// Model lists of the endpoint providers and the checks before their use: listing with its artefact files,
// the endpoint self-test, the local model server's loaded-instance preflight, the configured-model check
// of every endpoint request, the model refresh, and the DeepSeek model variants.

#include <string>
#include <string_view>

namespace velmaris {

struct ProviderSettings;

/// Sets a provider record's LastStatus, LastMessage and LastTestStamp (now).
void SetProviderStatus(ProviderSettings& record, std::string_view status, std::string_view message);

/// Fills a blank local model server key from the settings file, then LMSTUDIO_API_KEY, then LM_API_TOKEN.
void FillLmStudioKey(ProviderSettings& record);

/// The trimmed text, or the trimmed fallback when it is blank, without trailing backslashes.
std::string FirstNonEmptyPath(std::string_view text, std::string_view fallback);
/// Application root + Artifacts/ProviderHttp and Artifacts/ProviderPrompt.
std::string ProviderHttpArtifactFolder();
std::string ProviderPromptArtifactFolder();
/// Application root + Config/LMStudio-Models.txt, Config/DeepSeek-Models.txt or Config/<KEY>-Models.txt.
std::string ProviderModelListPath(int index);

std::string DeepSeekModelVariants();
std::string DeepSeekBaseModel(std::string_view model);
std::string TokenBudgetTierLine(std::string_view model);

/// The address a provider's endpoint calls go to: the configured one, except that a set VELMARIS_AGNES_BASE_URL
/// takes every Agnes AI call, the model list as well as the chat.
std::string EndpointInUse(std::string_view key, std::string_view endpointUrl);
bool ListProviderModels(std::string_view key, std::string_view endpointUrl, std::string_view apiKey,
                        std::string& models, std::string& message);
bool EndpointSelfTest(std::string_view key, std::string_view endpointUrl, std::string_view apiKey,
                      std::string& message);
bool IsLoopbackUrl(std::string_view url);
bool TextHasLine(std::string_view text, std::string_view line);
/// The distinct, sorted ids of the local model server's loaded instances (native /api/v1/models).
bool LmStudioLoadedInstances(std::string_view endpointUrl, std::string_view apiKey, std::string& instanceIds,
                             std::string& message);
bool RequireConfiguredModel(int index, std::string& model, std::string& message);
bool RefreshProviderModels(int index, std::string& message);

/// The text with the user:password@ part of every URL in it removed, for log lines.
std::string UrlWithoutUserInfo(std::string_view text);
/// Sets the calling thread's HTTP time-outs for a listing; a loopback address gets a connect limit of 2 s.
void SetListingTimeouts(std::string_view url);

}  // namespace velmaris
