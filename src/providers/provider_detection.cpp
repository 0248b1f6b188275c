/*
 * Works out where a provider can be reached and writes the finding into its settings record.
 * DetectProviders asks Candidate for a path or URL, then stores it, sets the status and saves the
 * configuration. For LM Studio, Candidate goes through DetectLmStudioModel, which fills the same
 * record itself, so the status it sets is replaced by the later steps. InstallProviderDetection
 * puts detection and model refresh into the ProjectServices slots, through which the foundation
 * calls them.
 */
#include "providers/provider_detection.h"

#include "foundation/app_settings.h"
#include "foundation/project_services.h"
#include "foundation/provider_table.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/environment.h"
#include "providers/agent_runners.h"
#include "providers/endpoint_models.h"

namespace velmaris {
namespace {

/// The path or URL where provider `index` can be reached, with the message of what was found; empty when none.
std::string Candidate(int index, std::string& message) {
  ProviderSettings& record = Provider(index);
  switch (index) {
    case kProviderCodex:
      return CodexCliPath();
    case kProviderKimi:
      message = "Kimi CLI auto-detection is disabled; configure its executable path manually.";
      return "";
    case kProviderOpenCode:
      return OpenCodeCliPath();
    case kProviderLmStudio:
      // A server that cannot be listed, or that lacks the configured model, still yields the
      // default URL: the text of the failed check is replaced by a request for the key, and
      // DetectProviders records the provider as Detected. After a successful check PathOrUrl is
      // the base that the check has just stored.
      if (DetectLmStudioModel(kLmStudioDefaultUrl, record.ApiKey, message)) return std::string(record.PathOrUrl);
      message = "Configured LM Studio endpoint at " + std::string(kLmStudioDefaultUrl) +
                ". Enter API key if required, then Test or Refresh Models.";
      return std::string(kLmStudioDefaultUrl);
    case kProviderKestrune:
      if (!EndpointSelfTest("KESTRUNE", kKestruneDefaultUrl, "", message)) return "";
      message = "Detected Kestrune endpoint at " + std::string(kKestruneDefaultUrl);
      return std::string(kKestruneDefaultUrl);
    case kProviderDeepSeek:
      message = "Configured DeepSeek API endpoint at " + std::string(kDeepSeekApiBaseUrl) +
                ". Enter API key, then Test or Refresh Models.";
      return std::string(kDeepSeekApiBaseUrl);
    case kProviderAgnes:
      message = "Configured Agnes AI endpoint at " + std::string(kAgnesApiBaseUrl) +
                ". Set AGNES_API_KEY, then Test or Refresh Models.";
      return std::string(kAgnesApiBaseUrl);
    default:
      return "";
  }
}

}  // namespace

bool DetectProviders(int index, std::string& message) {
  message.clear();
  if (!IsProviderIndex(index)) {
    message = "No install or endpoint detected.";
    return false;
  }
  ProviderSettings& record = Provider(index);
  const std::string candidate = Trim(Candidate(index, message));
  if (candidate.empty()) {
    // Kimi keeps the explanation given by Candidate; for the others a message left by a failed
    // check, such as the Kestrune self-test, gives way to the general one.
    if (index != kProviderKimi) message = "No install or endpoint detected.";
    // The failure goes into the record in memory only; this function saves the configuration on
    // success alone.
    record.LastStatus = "Detection Failed";
    record.LastMessage = message;
    return false;
  }
  record.PathOrUrl = candidate;
  record.AutoDetected = 1;
  // The agents whose executable is looked up bring no message of their own, so they get one here.
  if (message.empty()) message = "Detected " + std::string(record.DisplayName);
  SetProviderStatus(record, "Detected", message);
  SaveAppConfig();
  return true;
}

// Every false return comes before the first assignment to the record, so a failed check leaves the
// stored endpoint, key, model and status as they were.
bool DetectLmStudioModel(std::string_view endpointUrl, std::string_view apiKey, std::string& message) {
  const std::string base = FirstNonEmptyPath(endpointUrl, "");
  if (base.empty()) return false;
  std::string models, listing;
  if (!ListProviderModels("LMSTUDIO", base, apiKey, models, listing)) {
    message = listing;
    return false;
  }
  ProviderSettings& record = Provider(kProviderLmStudio);
  std::string model = Trim(record.ModelName);
  // An empty name, or "default" in any letter case, stands for the locked model: that id is then
  // looked up in the list and stored as the model name.
  if (model.empty() || UpperText(model) == "DEFAULT") model = LockedLmStudioModelId;
  if (!TextInList(models, model)) {
    message = "Configured LM Studio local model is not loaded: " + model +
              ". Velmaris will not auto-switch local models.";
    return false;
  }
  record.PathOrUrl = base;
  record.ApiKey = apiKey;
  record.ModelName = model;
  record.AutoDetected = 1;
  SetProviderStatus(record, "Models Loaded", listing);
  MakeFolderTree(JoinPath(AppRoot(), "Config"));
  WriteTextFile(JoinPath(AppRoot(), "Config/LMStudio-Models.txt"), models + "\r\n");
  message = "Detected LM Studio endpoint at " + base + " with model " + model + ".";
  return true;
}

void InstallProviderDetection() {
  ProjectServices().detectProvider = DetectProviders;
  ProjectServices().refreshModels = RefreshProviderModels;
}

}  // namespace velmaris
