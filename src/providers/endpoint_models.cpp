/*
 * Asks model servers which models they offer, keeps the answers as text files under Config and
 * Artifacts, and decides which model name a run may use. `RefreshProviderModels` drives a refresh:
 * it completes the API key, lists through `LmStudioLoadedInstances` or `ListProviderModels`,
 * writes the list file and records the outcome in the shared `ProviderSettings` record.
 * `RequireConfiguredModel` is the check on the saved model name and asks the server again only for
 * LM Studio. The DeepSeek helpers work on names that carry a base model and a token budget tier,
 * and turn such a name back into its two parts.
 */
#include "providers/endpoint_models.h"

#include <algorithm>

#include "ai_clients/agnes_state.h"
#include "ai_clients/endpoint_client.h"
#include "foundation/app_settings.h"
#include "foundation/internal_log.h"
#include "foundation/provider_table.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "lib/containers/run_error.h"
#include "lib/http/htp.h"
#include "lib/json/json_bytes.h"
#include "lib/json/json_nodes.h"
#include "lib/json/json_paths.h"
#include "lib/json/json_text.h"
#include "platform/environment.h"

namespace velmaris {
namespace {

constexpr std::string_view kLoadedInstancesFile = "lmstudio_loaded_instances.txt";
// Connect limit for a server on this machine, in place of the 10000 that `SetListingTimeouts`
// allows any other host.
constexpr int32_t kLoopbackConnectMs = 2000;

// `word` is searched for in a name that went through `NormalizedModel`, so it has to be upper case
// without dashes or underscores, or it can never match.
struct TierLine {
  std::string_view word;
  std::string_view line;
};
// The order counts: `TokenBudgetTierLine` takes the first word it finds, so a name holding both
// SMALL and MAX gets the small line.
constexpr TierLine kTierLines[] = {
    {"SMALL", "Token budget tier: small. Return the shortest valid tagged answer."},
    {"MEDIUM", "Token budget tier: medium. Keep each tagged section concise."},
    {"LARGE", "Token budget tier: large. Be complete but avoid repetition."},
    {"MAX", "Token budget tier: max. Use detail only when needed for correctness."},
};

// Each name joins a base model and a tier word: `DeepSeekBaseModel` reads the first part back and
// `TokenBudgetTierLine` the second. A new entry needs a form both can recognise.
constexpr std::string_view kDeepSeekVariants[] = {
    "deepseek-v4-flash-small", "deepseek-v4-flash-medium", "deepseek-v4-flash-large", "deepseek-v4-flash-max",
    "deepseek-v4-pro-small",   "deepseek-v4-pro-medium",   "deepseek-v4-pro-large",   "deepseek-v4-pro-max",
};

// Makes spellings comparable: "deepseek-v4-pro-max" and "DeepSeek_V4_Pro_Max" both become
// "DEEPSEEKV4PROMAX". Dots are kept.
std::string NormalizedModel(std::string_view model) {
  std::string text = UpperTrim(model);
  std::erase_if(text, [](char c) { return c == '-' || c == '_'; });
  return text;
}

std::string ArtifactPath(std::string_view name) { return JoinPath(ProviderHttpArtifactFolder(), name); }

/// scheme://authority of a URL ("http://127.0.0.1:1234" for "http://127.0.0.1:1234/v1").
std::string SchemeAndAuthority(std::string_view url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  // The search starts behind "://", as its slashes would otherwise end the authority at once.
  // Without a path the result is npos, and `substr` then keeps the whole URL.
  const size_t path = url.find_first_of("/?#", scheme + 3);
  return std::string(url.substr(0, path));
}

/// Reads the native model list: the ids of every loaded instance, distinct and sorted; false when there is none
/// (also for a reply that is no such list).
bool NativeLoadedIds(std::string_view body, std::vector<std::string>& ids) {
  W_JSON_Initialize();
  const JsonDocHandle doc = JSON_ParseA(body);
  if (doc <= 0) {
    W_JSON_Reset();
    return false;
  }
  const int32_t models = W_JSON_ArrayGetLength(doc, u"models");
  for (int32_t m = 0; m < models; ++m) {
    // The paths grow from the outside in: "models[0].loaded_instances" gives the length, then
    // "models[0].loaded_instances[1].id" gives the second instance's id. A model with no loaded
    // instance adds nothing.
    const std::string model = "models[" + std::to_string(m) + "].loaded_instances";
    const int32_t instances = W_JSON_ArrayGetLength(doc, JSON_Utf8ToWide(model));
    for (int32_t i = 0; i < instances; ++i) {
      const std::string id = Trim(JSON_GetStringA(doc, model + "[" + std::to_string(i) + "].id"));
      if (!id.empty()) ids.push_back(id);
    }
  }
  W_JSON_FreeHandle(doc);
  W_JSON_Reset();
  // `std::unique` drops equal neighbours only, so the sort has to come first.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return !ids.empty();
}

// No line break follows the last line; a caller that wants one in its file adds it, as
// `RefreshProviderModels` does.
std::string JoinedLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    if (!text.empty()) text += "\r\n";
    text += line;
  }
  return text;
}

}  // namespace

// Changes the record in memory only; a caller that wants the status kept calls `SaveAppConfig`
// afterwards.
void SetProviderStatus(ProviderSettings& record, std::string_view status, std::string_view message) {
  record.LastStatus = status;
  record.LastMessage = message;
  record.LastTestStamp = TimeStampText();
}

// The first source that is not blank wins: the record itself, the settings file, LMSTUDIO_API_KEY,
// then LM_API_TOKEN. The key found stays in the record, and it may still be blank when no source
// has one.
void FillLmStudioKey(ProviderSettings& record) {
  if (!TrimView(record.ApiKey).empty()) return;
  record.ApiKey = IniRead(AppConfigPath(), "Provider.LMSTUDIO", "ApiKey", "");
  if (TrimView(record.ApiKey).empty()) record.ApiKey = EnvironmentValue("LMSTUDIO_API_KEY");
  if (TrimView(record.ApiKey).empty()) record.ApiKey = EnvironmentValue("LM_API_TOKEN");
}

std::string FirstNonEmptyPath(std::string_view text, std::string_view fallback) {
  std::string path = Trim(text);
  if (path.empty()) path = Trim(fallback);
  while (!path.empty() && path.back() == '\\') path.pop_back();
  return path;
}

std::string ProviderHttpArtifactFolder() { return JoinPath(AppRoot(), "Artifacts/ProviderHttp"); }

std::string ProviderPromptArtifactFolder() { return JoinPath(AppRoot(), "Artifacts/ProviderPrompt"); }

std::string ProviderModelListPath(int index) {
  std::string name;
  if (index == kProviderLmStudio) {
    name = "LMStudio-Models.txt";
  } else if (index == kProviderDeepSeek) {
    name = "DeepSeek-Models.txt";
  } else {
    name = ProviderKeyOf(index) + "-Models.txt";
  }
  return JoinPath(JoinPath(AppRoot(), "Config"), name);
}

std::string DeepSeekModelVariants() {
  std::vector<std::string> lines(std::begin(kDeepSeekVariants), std::end(kDeepSeekVariants));
  return JoinedLines(lines);
}

// "deepseek-v4-flash-large" normalises to "DEEPSEEKV4FLASHLARGE", which holds "V4FLASH", and gives
// "deepseek-v4-flash". A name with neither mark is returned exactly as given, not normalised.
std::string DeepSeekBaseModel(std::string_view model) {
  const std::string normalized = NormalizedModel(model);
  if (normalized.find("V4PRO") != std::string::npos) return "deepseek-v4-pro";
  if (normalized.find("V4FLASH") != std::string::npos) return "deepseek-v4-flash";
  return std::string(model);
}

std::string TokenBudgetTierLine(std::string_view model) {
  const std::string normalized = NormalizedModel(model);
  for (const TierLine& tier : kTierLines) {
    if (normalized.find(tier.word) != std::string::npos) return std::string(tier.line);
  }
  return "";
}

std::string UrlWithoutUserInfo(std::string_view text) {
  std::string out;
  size_t from = 0;
  for (size_t scheme = text.find("://"); scheme != std::string_view::npos; scheme = text.find("://", scheme + 3)) {
    const size_t hostStart = scheme + 3;
    // The authority ends at the first slash, question mark, hash or blank, so an "@" in a path or
    // in later words is left alone. `std::min` turns npos into the end of the text.
    const size_t hostEnd = std::min(text.find_first_of("/?# \t\r\n", hostStart), text.size());
    // The last "@" is taken, so in "u:p@q@host" everything before "host" goes. The position counts
    // from `hostStart`, which is why it is added back below.
    const size_t at = text.substr(hostStart, hostEnd - hostStart).rfind('@');
    if (at == std::string_view::npos) continue;
    out.append(text.substr(from, hostStart - from));
    from = hostStart + at + 1;
  }
  out.append(text.substr(from));
  return out;
}

// Has to run before the request it is meant for; both listing functions call it just ahead of
// theirs.
void SetListingTimeouts(std::string_view url) {
  HTP_SetTimeouts(5000, IsLoopbackUrl(url) ? kLoopbackConnectMs : 10000, 30000, 60000);
}

// For AGNES an override, when set, wins over the saved endpoint and is used as it stands, without
// the trimming the saved one gets.
std::string EndpointInUse(std::string_view key, std::string_view endpointUrl) {
  if (UpperTrim(key) == "AGNES" && !AgnesBaseUrlOverride().empty()) return AgnesBaseUrlOverride();
  return FirstNonEmptyPath(endpointUrl, "");
}

// Returns false with the reason in `message`. An empty endpoint is turned down before anything is
// cleared or deleted, so `models` and the files of an earlier listing are then left as they were.
bool ListProviderModels(std::string_view key, std::string_view endpointUrl, std::string_view apiKey,
                        std::string& models, std::string& message) {
  const std::string base = EndpointInUse(key, endpointUrl);
  if (base.empty()) {
    message = "Endpoint URL is empty.";
    return false;
  }
  models.clear();
  message.clear();
  const std::string upperKey = UpperTrim(key);
  MakeFolderTree(ProviderHttpArtifactFolder());
  const std::string modelsFile = ArtifactPath(upperKey + "_models.json");
  const std::string errorFile = ArtifactPath(upperKey + "_models.error.txt");
  const std::string statusFile = ArtifactPath(upperKey + "_models.status.txt");
  // A list of no provider of the table (the speech models) is named by its own key, never "-Models.txt".
  const int index = ProviderIndexByKey(key);
  const std::string listFile = IsProviderIndex(index) ? ProviderModelListPath(index)
                                                      : JoinPath(AppRoot(), "Config/" + upperKey + "-Models.txt");
  // The old files go before the request, so a failed listing leaves no list behind that could pass
  // for a fresh one.
  for (const std::string& file : {modelsFile, errorFile, statusFile, listFile}) DeleteFileIfAny(file);

  SetListingTimeouts(base);
  const bool ok = HTP_EndpointListModels(base, apiKey, models, message);
  // The log says only whether a key was given, not the key.
  const std::string logHead = "Provider models | key=" + std::string(key) + " | endpoint=" + base +
                              " | auth=" + (Trim(apiKey).empty() ? "no" : "yes");
  if (!ok) {
    WriteTextFile(errorFile, RedactSecrets(message));
    WriteTextFile(statusFile, "Failed");
    // The whole line is filtered, not just the endpoint, because the failure text may quote a URL
    // too.
    AppendLogLine(AppLogPath(), UrlWithoutUserInfo(logHead + " | result=failure | reason=" + message));
    return false;
  }
  // For DeepSeek the request only shows that the endpoint answers with a list; the names served
  // are replaced by the fixed variants, so the count reported below is 8 whatever the server
  // returned.
  if (upperKey == "DEEPSEEK") models = DeepSeekModelVariants();
  const std::string redacted = RedactSecrets(models);
  WriteTextFile(modelsFile, redacted);
  WriteTextFile(statusFile, "Passed");
  MakeFolderTree(ParentFolder(listFile));
  WriteTextFile(listFile, redacted);
  const int count = CountLines(models);
  AppendLogLine(AppLogPath(), UrlWithoutUserInfo(logHead + " | result=parsed | models=" + std::to_string(count)));
  message = "Loaded " + std::to_string(count) + " models from " + base;
  return true;
}

// Does a full listing, with the same files and log line, and discards the names. On failure the
// message of `ListProviderModels` stays as the reason.
bool EndpointSelfTest(std::string_view key, std::string_view endpointUrl, std::string_view apiKey,
                      std::string& message) {
  const std::string base = EndpointInUse(key, endpointUrl);
  std::string models;
  if (!ListProviderModels(key, base, apiKey, models, message)) return false;
  message = "Endpoint self-test passed against " + base + " (" + std::to_string(CountLines(models)) +
            " models detected).";
  return true;
}

bool IsLoopbackUrl(std::string_view url) {
  const std::string text = UpperTrim(FirstNonEmptyPath(url, ""));
  std::string_view rest;
  if (text.rfind("HTTP://", 0) == 0) {
    rest = std::string_view(text).substr(7);
  } else if (text.rfind("HTTPS://", 0) == 0) {
    rest = std::string_view(text).substr(8);
  } else {
    return false;
  }
  for (const std::string_view host : {"127.0.0.1", "LOCALHOST", "[::1]"}) {
    // The strict size comparison guarantees a character behind the host, which the next condition
    // reads.
    if (rest.size() > host.size() && rest.substr(0, host.size()) == host &&
        (rest[host.size()] == ':' || rest[host.size()] == '/')) {
      return true;
    }
  }
  return false;
}

// Case counts, and only the lines of `text` are trimmed: a `line` with blanks around it finds no
// match.
bool TextHasLine(std::string_view text, std::string_view line) {
  for (const std::string& candidate : SplitLines(text)) {
    if (TrimLine(candidate) == line) return true;
  }
  return false;
}

// On success `instanceIds` holds the distinct ids, sorted, one per line; on failure it is empty
// and `message` says why.
bool LmStudioLoadedInstances(std::string_view endpointUrl, std::string_view apiKey, std::string& instanceIds,
                             std::string& message) {
  instanceIds.clear();
  message.clear();
  const std::string base = FirstNonEmptyPath(endpointUrl, kLmStudioDefaultUrl);
  // Checked before the key is put in a header or any request goes out. Files of an earlier call
  // are still in place after this return.
  if (!IsLoopbackUrl(base)) {
    message = "LM Studio endpoint must use an explicit loopback host.";
    return false;
  }
  MakeFolderTree(ProviderHttpArtifactFolder());
  const std::string idsFile = ArtifactPath(kLoadedInstancesFile);
  const std::string stdoutFile = idsFile + ".stdout.txt";
  const std::string stderrFile = ArtifactPath("lmstudio_loaded_instances.stderr.txt");
  const std::string exitCodeFile = ArtifactPath("lmstudio_loaded_instances.exitcode.txt");
  for (const std::string& file : {idsFile, stdoutFile, stderrFile, exitCodeFile}) DeleteFileIfAny(file);

  // The native list lives at the server's root, whatever path the base carries.
  SetListingTimeouts(base);
  HtpHeaderList headers;
  if (!Trim(apiKey).empty()) HTP_BuildJsonHeaders(headers, apiKey, "application/json");
  std::string body;
  const int32_t status = HTP_RequestWithResult("GET", SchemeAndAuthority(base) + "/api/v1/models", "", 0, -1,
                                               headers, body);
  std::vector<std::string> ids;
  const bool answered = status >= 200 && status <= 299;
  // The body is parsed only for a status from 200 to 299; an error page never reaches the JSON
  // reader.
  const bool listed = answered && NativeLoadedIds(body, ids);
  // A request that failed says why in words; a reply without a loaded instance fails without a detail, as a
  // preflight that found none.
  const std::string failure = answered ? std::string() : HTP_EndpointFailureText();
  WriteTextFile(stdoutFile, "");
  WriteTextFile(exitCodeFile, listed ? "0" : "1");
  if (!listed) {
    const std::string detail = RedactSecrets(StripTrailingNewlines(failure));
    WriteTextFile(stderrFile, detail);
    // Line breaks in the detail become " | ", which keeps the message on one line.
    message = Trim(detail).empty() ? "Fresh LM Studio native loaded-instance preflight failed."
                                   : "Fresh LM Studio native loaded-instance preflight failed: " +
                                         ReplaceAll(detail, "\r\n", " | ");
    return false;
  }
  WriteTextFile(stderrFile, "");
  instanceIds = JoinedLines(ids);
  WriteTextFile(idsFile, instanceIds);
  message = "Fresh LM Studio native loaded-instance preflight passed.";
  return true;
}

// `model` is set even when the result is false, then holding the trimmed saved name. Providers
// without a case of their own succeed with an empty name.
bool RequireConfiguredModel(int index, std::string& model, std::string& message) {
  message.clear();
  model = IsProviderIndex(index) ? Trim(Provider(index).ModelName) : "";
  switch (index) {
    case kProviderKestrune:
      if (model.empty()) model = "Default";
      return true;
    case kProviderLmStudio: {
      // Compared before the server is asked, so a wrong name fails without a request. The
      // comparison is exact, case included.
      if (model != LockedLmStudioModelId) {
        message = "Configured LM Studio model does not match the required loaded instance: " +
                  std::string(LockedLmStudioModelId) + ".";
        return false;
      }
      const ProviderSettings& record = Provider(index);
      std::string ids;
      if (!LmStudioLoadedInstances(record.PathOrUrl, record.ApiKey, ids, message)) return false;
      if (!TextHasLine(ids, LockedLmStudioModelId)) {
        message = "Required LM Studio model is not loaded: " + std::string(LockedLmStudioModelId) +
                  ". Velmaris will not auto-switch local models.";
        return false;
      }
      return true;
    }
    case kProviderDeepSeek:
      if (model.empty() || UpperText(model) == "DEFAULT") {
        message = "DeepSeek model is not selected. Use Refresh Models in Settings and save one of the returned models.";
        return false;
      }
      return true;
    case kProviderAgnes: {
      // Taken once before the loop, so setting `model` inside it does not disturb the later
      // comparisons. "2.5" or "agnes-flash-2.5" becomes the default model; a name outside the list
      // stays as the user wrote it.
      const std::string upper = UpperTrim(model);
      for (const std::string_view alias : {"", "DEFAULT", "2.5", "AGNES-2.5", "AGNES 2.5", "AGNES-2.5-FLASH",
                                           "AGNES-FLASH-2.5", "AGNES FLASH 2.5"}) {
        if (upper == alias) model = kAgnesDefaultModel;
      }
      return true;
    }
    default:
      model.clear();
      return true;
  }
}

// Once the provider is known to have a model list, each way out records a status in the provider's
// record, so the settings show the outcome of the last refresh.
bool RefreshProviderModels(int index, std::string& message) {
  message.clear();
  if (!ProviderHasModelList(index)) {
    message = "Provider does not expose a model dropdown.";
    return false;
  }
  ProviderSettings& record = Provider(index);
  // Reads `message` by reference, so the message has to be set before the call. It always returns
  // false, which lets a caller fail in a single return.
  const auto fail = [&](std::string_view status, bool save) {
    SetProviderStatus(record, status, message);
    if (save) SaveAppConfig();
    return false;
  };
  try {
    if (index == kProviderDeepSeek || index == kProviderAgnes) {
      if (index == kProviderAgnes && TrimView(record.ApiKey).empty()) record.ApiKey = Trim(EnvironmentValue("AGNES_API_KEY"));
      if (TrimView(record.ApiKey).empty()) {
        message = index == kProviderDeepSeek ? "DeepSeek API key is required before refreshing models."
                                             : "Agnes AI API key is required before refreshing models.";
        return fail("Test Failed", true);
      }
    }
    // Has to come before the listing, which reads the key from the record.
    if (index == kProviderLmStudio) FillLmStudioKey(record);
    if (TrimView(record.PathOrUrl).empty()) {
      message = "Endpoint URL is empty.";
      // This status stays in memory; the other failures save the configuration as well.
      return fail("Test Failed", false);
    }
    std::string list;
    const bool listed = index == kProviderLmStudio
                            ? LmStudioLoadedInstances(record.PathOrUrl, record.ApiKey, list, message)
                            : ListProviderModels(record.Key, record.PathOrUrl, record.ApiKey, list, message);
    if (!listed) return fail("Test Failed", true);
    // The list file always holds what the server serves, so that a mismatched LM Studio model can be repaired by
    // picking the required instance from it.
    MakeFolderTree(JoinPath(AppRoot(), "Config"));
    WriteTextFile(ProviderModelListPath(index), list + "\r\n");
    if (index == kProviderLmStudio && Trim(record.ModelName) != LockedLmStudioModelId) {
      message = "Configured LM Studio model does not match the required loaded instance: " +
                std::string(LockedLmStudioModelId) + ".";
      return fail("Model Mismatch", true);
    }
    if (index == kProviderLmStudio && !TextHasLine(list, record.ModelName)) {
      message = "Configured LM Studio local model is not loaded: " + std::string(record.ModelName);
      return fail("Model Not Loaded", true);
    }
    // A saved name that is still listed is kept; otherwise the first line is chosen, for DeepSeek
    // "deepseek-v4-flash-small". LM Studio is left out because its model is never switched
    // automatically.
    if (index != kProviderLmStudio && (TrimView(record.ModelName).empty() || !TextInList(list, record.ModelName))) {
      record.ModelName = TrimLine(LineAt(list, 1));
    }
    // `message` still holds the text the listing set, such as "Loaded 8 models from ..." for
    // DeepSeek.
    SetProviderStatus(record, "Models Loaded", message);
    SaveAppConfig();
    return true;
  } catch (...) {
    // An exception from the listing or from writing a file ends here as a failed refresh with a
    // recorded status, instead of reaching the caller.
    message = std::string(record.DisplayName) + " model refresh failed with runtime error " +
              std::to_string(CurrentRunErrorNumber());
    return fail("Test Failed", true);
  }
}

}  // namespace velmaris
