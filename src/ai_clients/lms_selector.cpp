/*
 * Splits a "provider:model" text into a canonical provider word and a model, and finds the API key
 * for a provider word. Both functions search constant tables: one maps prefixes to canonical
 * words, the other maps words to a stored-key getter and its fallback environment variables. The
 * tables are matched separately: "aiu" selects openai but has no key row, while "anthropic" has a
 * key row but is no selector prefix.
 */
#include "ai_clients/lms_selector.h"

#include <array>
#include <initializer_list>

#include "ai_clients/agnes_state.h"
#include "ai_clients/lms_core.h"
#include "ai_clients/lms_placeholders.h"
#include "ai_clients/openai_settings.h"
#include "platform/environment.h"

namespace velmaris {
namespace {

struct ProviderWords {
  std::string_view canonical;
  std::initializer_list<std::string_view> prefixes;
};

const std::array<ProviderWords, 7> kProviderWords{{
    {"local", {"lm", "lms", "lmstudio", "local"}},
    {"openai", {"openai", "aiu"}},
    {"deepseek", {"deepseek", "aid"}},
    {"openrouter", {"openrouter", "aio"}},
    {"grok", {"grok", "xai", "aix"}},
    {"agnes", {"agnes", "agnesai", "agnes-ai", "agnes_ai"}},
    {"endpoint",
     {"endpoint", "endpointapi", "api", "apiprovider", "api-provider", "provider", "openaicompat", "openai-compat",
      "compat"}},
}};

std::string AnthropicStoredKey() { return CFG_GetKeyValue("AnthropicAPIKey", "AnthropicAPIKey"); }

// A key reported by AgnesCallKey::Current wins over the stored one, even when it is empty;
// LMS_GetProviderApiKey then goes on to the environment.
std::string AgnesStoredKey() {
  std::string key;
  if (detail::AgnesCallKey::Current(key)) return key;
  return AGN_GetAPI_Key();
}

struct KeySource {
  std::initializer_list<std::string_view> words;
  std::string (*stored)();
  std::initializer_list<std::string_view> variables;
};

const std::array<KeySource, 7> kKeySources{{
    {{"openai"}, AIU_GetAPI_Key, {"OPENAI_API_KEY"}},
    {{"anthropic"}, AnthropicStoredKey, {"ANTHROPIC_API_KEY"}},
    {{"google", "gemini"}, AIG_GetAPI_Key, {"GOOGLE_API_KEY", "GEMINI_API_KEY"}},
    {{"deepseek"}, AID_GetAPI_Key, {"DEEPSEEK_API_KEY"}},
    {{"openrouter"}, AIO_GetAPI_Key, {"OPENROUTER_API_KEY"}},
    {{"grok", "xai"}, AIX_GetAPI_Key, {"GROK_API_KEY", "GROQ_API_KEY", "XAI_API_KEY"}},
    {{"agnes", "agnesai", "agnes-ai", "agnes_ai"}, AgnesStoredKey, {"AGNES_API_KEY"}},
}};

}  // namespace

// `selector` must not view the string behind `provider`, which is cleared before the selector is
// read.
int32_t LMS_SplitProviderSelector(std::string_view selector, std::string& provider, std::string& model) {
  provider.clear();
  const std::string trimmed = detail::Trim(selector);
  model = trimmed;
  // Only the first colon splits, so "openrouter:a/b:free" gives the model "a/b:free".
  const size_t colon = trimmed.find(':');
  if (colon == std::string::npos || colon == 0) return 0;
  const std::string prefix = detail::Lower(detail::Trim(std::string_view(trimmed).substr(0, colon)));
  if (prefix == "http" || prefix == "https") return 0;
  model = detail::Trim(std::string_view(trimmed).substr(colon + 1));
  for (const ProviderWords& row : kProviderWords) {
    for (std::string_view word : row.prefixes) {
      if (word == prefix) {
        provider = row.canonical;
        return 1;
      }
    }
  }
  return 0;
}

// Words are compared trimmed and lower-cased, so " OpenAI " finds the openai row. A key of blanks
// only counts as missing.
std::string LMS_GetProviderApiKey(std::string_view provider) {
  const std::string word = detail::Lower(detail::Trim(provider));
  for (const KeySource& row : kKeySources) {
    bool match = false;
    for (std::string_view candidate : row.words) match = match || candidate == word;
    if (!match) continue;
    std::string key = detail::Trim(row.stored());
    if (!key.empty()) return key;
    for (std::string_view variable : row.variables) {
      key = detail::Trim(EnvironmentValue(variable));
      if (!key.empty()) return key;
    }
    // The first matching row settles the answer, so no other provider's key can be returned in its
    // place.
    return "";
  }
  return "";
}

}  // namespace velmaris
