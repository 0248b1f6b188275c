/*
 * Checks whether the providers assigned to the stages can serve a smoke test, and changes those
 * assignments. UseTestProviders takes the current key of each stage in kStageChecks, puts it
 * through IsTestProviderUsable and sets the keys only when the whole table passes.
 * ApplyProviderOverrides works without these readiness checks: a key just has to be known to the
 * provider table, where index 0 means unknown.
 */
#include "app/test_providers.h"

#include <string_view>

#include "foundation/app_settings.h"
#include "foundation/cli_run_records.h"
#include "foundation/provider_table.h"
#include "foundation/text_helpers.h"
#include "providers/provider_detection.h"

namespace velmaris {
namespace {

struct StageCheck {
  std::string_view stage;
  std::string_view failure;
};

// The order decides which failure is reported when several stages have no usable provider, and the
// order of the summary.
constexpr StageCheck kStageChecks[] = {
    {"Definition", "No usable definition provider is configured for the smoke test."},
    {"Structure", "No usable structure provider is configured for the smoke test."},
    {"Coding", "No usable coding provider is configured for the smoke test."},
    {"Inspector", "No usable inspector provider is configured for the smoke test."},
    {"StubRefinement", "No usable stub-refinement provider is configured for the smoke test."},
    {"PresetAssist", "No usable preset-assist provider is configured for the smoke test."},
};

void AppendSummary(std::string& summary, const std::string& part) {
  if (!summary.empty()) summary += " | ";
  summary += part;
}

}  // namespace

bool IsProviderReadyForSmoke(const std::string& provider_key) {
  const int index = ProviderIndexByKey(provider_key);
  if (index == 0) return false;
  ProviderSettings& provider = Provider(index);
  if (!provider.Enabled) return false;
  if (Trim(provider.PathOrUrl.str()).empty() && provider.IsCliAgent != 0) {
    std::string ignored;
    DetectProviders(index, ignored);  // may fill PathOrUrl and LastStatus
  }
  // Read again because detection may just have filled the path; a blank path on a provider that is
  // no CLI agent comes here undetected and is refused.
  if (Trim(provider.PathOrUrl.str()).empty()) return false;
  // An endpoint needs a passed test besides its path; case does not matter, so "Test passed"
  // qualifies and an empty status does not.
  if (IsEndpointProvider(index) && UpperText(provider.LastStatus.str()) != "TEST PASSED") return false;
  return true;
}

bool IsTestProviderUsable(const std::string& provider_key) {
  const int index = ProviderIndexByKey(provider_key);
  if (index == 0) return false;
  const ProviderSettings& provider = Provider(index);
  if (!provider.Enabled) return false;
  // With the flag set, a path is enough: no detection runs and an endpoint's last test status is
  // not asked for.
  if (CurrentCliRun().UseTestProviders != 0) return !Trim(provider.PathOrUrl.str()).empty();
  return IsProviderReadyForSmoke(provider_key);
}

bool UseTestProviders(std::string& message) {
  std::string keys[std::size(kStageChecks)];
  for (std::size_t i = 0; i < std::size(kStageChecks); ++i) {
    keys[i] = StageProviderKey(kStageChecks[i].stage);
  }
  for (std::size_t i = 0; i < std::size(kStageChecks); ++i) {
    // The first unusable stage ends the check before any stage key is set.
    if (!IsTestProviderUsable(keys[i])) {
      message = std::string(kStageChecks[i].failure);
      return false;
    }
  }
  // AppendSummary puts " | " before a part when text is already there, so the caller's old message
  // must go first.
  message.clear();
  for (std::size_t i = 0; i < std::size(kStageChecks); ++i) {
    SetStageProviderKey(kStageChecks[i].stage, keys[i]);
    AppendSummary(message, std::string(kStageChecks[i].stage) + "=" + keys[i]);
  }
  return true;
}

bool ApplyProviderOverrides(const std::string& coding_key, const std::string& inspector_key,
                            const std::string& stub_key, std::string& message) {
  std::string summary;
  if (!Trim(coding_key).empty()) {
    if (ProviderIndexByKey(coding_key) == 0) {
      message = "Unknown coding provider override: " + coding_key;
      return false;
    }
    // One coding key serves four stages; Inspector and StubRefinement change only through their
    // own arguments.
    for (std::string_view stage : {"Definition", "Structure", "PresetAssist", "Coding"}) {
      SetStageProviderKey(stage, coding_key);
      AppendSummary(summary, std::string(stage) + "=" + coding_key);
    }
  }
  if (!Trim(inspector_key).empty()) {
    if (ProviderIndexByKey(inspector_key) == 0) {
      message = "Unknown inspector provider override: " + inspector_key;
      return false;
    }
    SetStageProviderKey("Inspector", inspector_key);
    AppendSummary(summary, "Inspector=" + inspector_key);
  }
  if (!Trim(stub_key).empty()) {
    if (ProviderIndexByKey(stub_key) == 0) {
      message = "Unknown stub provider override: " + stub_key;
      return false;
    }
    SetStageProviderKey("StubRefinement", stub_key);
    AppendSummary(summary, "StubRefinement=" + stub_key);
  }
  message = summary.empty() ? "No provider overrides supplied." : "Provider overrides applied: " + summary;
  return true;
}

}  // namespace velmaris
