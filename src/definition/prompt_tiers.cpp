/*
 * Combines a prompt with a text template chosen by the size of the model. EffectiveBmadTier
 * settles the tier from the settings and, for Auto, from the preferred provider. The Apply
 * functions take a tier, read the template file of their stage, fill in placeholders where the
 * stage uses them and join the result with the prompt. An empty template is no error: the prompt
 * goes on without it, followed by the description in the definition and structure stages. Light
 * puts the prompt before the template, the larger tiers put the template first.
 */
#include "definition/prompt_tiers.h"

#include <array>

#include "foundation/app_settings.h"
#include "foundation/project_profile.h"
#include "foundation/project_state.h"
#include "foundation/provider_table.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"

namespace velmaris {
namespace {

constexpr std::string_view kGap = "\r\n\r\n";

struct TierRow {
  BmadTier tier;
  std::string_view folder;
  std::string_view caption;
};

constexpr std::array<TierRow, 3> kTiers = {{
    {kBmadTierLight, "light", "Light (7-9B)"},
    {kBmadTierMedium, "medium", "Medium (13-30B)"},
    {kBmadTierLarge, "large", "Large (70B+)"},
}};

// Off and Auto have no row, so the result is null for them and the caller has to supply its own
// fallback.
const TierRow* FindTier(BmadTier tier) {
  for (const TierRow& row : kTiers) {
    if (row.tier == tier) return &row;
  }
  return nullptr;
}

bool ContainsAny(std::string_view text, std::initializer_list<std::string_view> words) {
  for (std::string_view word : words) {
    if (text.find(word) != std::string_view::npos) return true;
  }
  return false;
}

// Size tags of a model name, largest first: "17B" reads as Light because it contains "7B".
BmadTier TierOfModelName(std::string_view modelName) {
  // Tags are found anywhere in the name, so the order settles names with two hits:
  // "model-70b-8bit" holds "70B" and, within "8BIT", also "8B". It is Large because the larger
  // tags are tried first.
  const std::string model = UpperTrim(modelName);
  if (ContainsAny(model, {"70B", "72B", "120B", "180B"})) return kBmadTierLarge;
  if (ContainsAny(model, {"13B", "14B", "20B", "30B", "32B", "35B"})) return kBmadTierMedium;
  if (ContainsAny(model, {"7B", "8B", "9B"})) return kBmadTierLight;
  return kBmadTierMedium;
}

// The placeholders every stage template shares.
std::string ReplaceProjectPlaceholders(std::string text, bool withTemplateKey) {
  text = ReplaceAll(text, "{project_name}", CurrentProject().ProjectName.str());
  text = ReplaceAll(text, "{primary_language}", ProjectPrimaryLanguage());
  // The stub stage passes false, so a `{template_key}` in its template stays as written.
  if (withTemplateKey) text = ReplaceAll(text, "{template_key}", ProjectTemplateKey());
  return text;
}

std::string Joined(std::string_view first, std::string_view second) {
  std::string text(first);
  text.append(kGap);
  text.append(second);
  return text;
}

// The definition and structure merge, which differ only in stage and description placeholder.
std::string ApplyDescriptionTemplate(BmadTier tier, std::string_view stage, std::string_view placeholder,
                                     std::string_view prompt, std::string_view description) {
  // Without a template path, as for Off and Auto, this is empty and the result is the prompt
  // followed by the description.
  const std::string stageTemplate = ReadBmadTemplate(tier, stage);
  if (tier == kBmadTierLight) {
    // At the Light tier the description stands as a block of its own, so the description
    // placeholder is not filled in the template.
    std::string merged = Joined(prompt, description);
    if (!stageTemplate.empty()) merged = Joined(merged, ReplaceProjectPlaceholders(stageTemplate, true));
    return merged;
  }
  if (stageTemplate.empty()) return Joined(prompt, description);
  // The description goes in last. Text in it that looks like `{project_name}` is left alone,
  // because the shared placeholders have been replaced by then.
  const std::string filled = ReplaceAll(ReplaceProjectPlaceholders(stageTemplate, true), placeholder, description);
  return Joined(filled, prompt);
}

}  // namespace

bool IsBmadEnabled() { return CurrentSettings().BmadEnabled != 0; }

BmadTier EffectiveBmadTier() {
  const AppSettings& settings = CurrentSettings();
  if (settings.BmadEnabled == 0) return kBmadTierOff;
  // A fixed tier in the settings is taken as it is; the provider matters for Auto alone.
  if (settings.BmadTier != kBmadTierAuto) return settings.BmadTier;

  std::string key = UpperTrim(settings.PreferredProviderKey.str());
  if (key.empty()) key = "AGNES";
  // These keys, like the one below, get a fixed tier without a look at a model name.
  if (key == "CODEX" || key == "KIMI" || key == "OPENCODE") return kBmadTierMedium;
  if (key == "KESTRUNE") return kBmadTierLarge;
  const int index = ProviderIndexByKey(key);
  // The index has to be tested before Provider() takes it. A key that the table does not know
  // gives Medium, the same as a model name without a size tag.
  if (!IsProviderIndex(index)) return kBmadTierMedium;
  return TierOfModelName(Provider(index).ModelName.str());
}

std::string BmadTierCaption(BmadTier tier) {
  const TierRow* row = FindTier(tier);
  return row ? std::string(row->caption) : "Off";
}

std::string BmadTemplatePath(BmadTier tier, std::string_view stage) {
  const TierRow* row = FindTier(tier);
  if (!row) return {};
  std::string relative = "Presets/BMAD/tiers/";
  relative.append(row->folder);
  relative.append("/");
  relative.append(stage);
  relative.append(".txt");
  return JoinPath(AppRoot(), relative);
}

std::string ReadBmadTemplate(BmadTier tier, std::string_view stage) {
  const std::string path = BmadTemplatePath(tier, stage);
  return path.empty() ? std::string() : ReadTextFile(path);
}

std::string ApplyBmadDefinitionTemplate(BmadTier tier, std::string_view prompt, std::string_view rawDescription) {
  return ApplyDescriptionTemplate(tier, "definition", "{raw_description}", prompt, rawDescription);
}

std::string ApplyBmadStructureTemplate(BmadTier tier, std::string_view prompt,
                                       std::string_view approvedDescription) {
  return ApplyDescriptionTemplate(tier, "structure", "{approved_description}", prompt, approvedDescription);
}

std::string ApplyBmadStubTemplate(BmadTier tier, std::string_view prompt, std::string_view stubName,
                                  std::string_view stubPurpose, std::string_view stubInterface) {
  const std::string stageTemplate = ReadBmadTemplate(tier, "stub");
  if (stageTemplate.empty()) return std::string(prompt);
  // Light leaves the template out when the stub has no purpose; the larger tiers fill
  // `{stub_purpose}` with an empty text instead.
  if (tier == kBmadTierLight && stubPurpose.empty()) return std::string(prompt);
  std::string filled = ReplaceProjectPlaceholders(stageTemplate, false);
  filled = ReplaceAll(filled, "{stub_name}", stubName);
  filled = ReplaceAll(filled, "{stub_purpose}", stubPurpose);
  filled = ReplaceAll(filled, "{stub_interface}", stubInterface);
  return tier == kBmadTierLight ? Joined(prompt, filled) : Joined(filled, prompt);
}

std::string ApplyBmadReviewTemplate(BmadTier tier, std::string_view prompt) {
  if (tier != kBmadTierMedium && tier != kBmadTierLarge) return std::string(prompt);
  // The review template is used as read: no placeholder in it is replaced.
  const std::string stageTemplate = ReadBmadTemplate(tier, "review");
  return stageTemplate.empty() ? std::string(prompt) : Joined(stageTemplate, prompt);
}

}  // namespace velmaris
