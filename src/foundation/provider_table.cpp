/*
 * Holds the live settings of the providers in one process-wide table, addressed by an index that
 * starts at 1, with 0 meaning no provider. A constant table of the same order supplies names and
 * defaults; ApplyDefaultProviderSettings copies it into the live table, which the searches by key
 * and name read. Stages store a provider key in the application settings, and CheckStageProvider
 * turns that key into a usable index or a message. The last functions turn a record into
 * configuration text.
 */
#include "foundation/provider_table.h"

#include <stdexcept>

#include "foundation/app_settings.h"
#include "foundation/config_text.h"
#include "foundation/project_services.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"

namespace velmaris {
namespace {

struct ProviderDefaults {
  std::string_view key;
  std::string_view displayName;
  bool isCliAgent;
  std::string_view pathOrUrl;
  std::string_view modelName;
  int32_t parallelWidth;
  int32_t timeoutMinutes;
};

// The order is part of the contract: the row at position n belongs to provider index n + 1, so
// CODEX is 1 and AGNES is 7. The kProvider constants must agree with it, and the four endpoint
// rows must stay together for the range test in IsEndpointProvider.
constexpr std::array<ProviderDefaults, kProviderCount> kProviderDefaults{{
    {"CODEX", "Codex", true, "", "", 1, 10},
    {"KIMI", "Kimi", true, "", "", 1, 30},
    {"OPENCODE", "OpenCode", true, "", "", 1, 10},
    {"LMSTUDIO", "LM Studio", false, kLmStudioDefaultUrl, LockedLmStudioModelId, 4, 30},
    {"KESTRUNE", "Kestrune", false, kKestruneDefaultUrl, "Default", 2, 5},
    {"DEEPSEEK", "DeepSeek", false, kDeepSeekApiBaseUrl, "", 2, 10},
    {"AGNES", "Agnes AI", false, kAgnesApiBaseUrl, kAgnesDefaultModel, 2, 10},
}};

// Returns a pointer into the current settings, found through a member pointer in the route table,
// so writing through it changes the live route. An unknown stage gives nullptr.
FixedText<32>* StageSlot(std::string_view stage) {
  const std::string word = UpperTrim(stage);
  for (const detail::StageRouteSlot& route : detail::kStageRouteSlots) {
    if (UpperText(route.key) == word) return &(CurrentSettings().*route.field);
  }
  return nullptr;
}

std::array<ProviderSettings, kProviderCount>& TableStorage() {
  static std::array<ProviderSettings, kProviderCount> table;
  return table;
}

}  // namespace

std::array<ProviderSettings, kProviderCount>& ProviderTable() { return TableStorage(); }

bool IsProviderIndex(int index) { return index >= 1 && index <= kProviderCount; }

// Throws for an index outside the table, including the 0 that the searches return for no match, so
// test a search result before passing it here.
ProviderSettings& Provider(int index) {
  if (!IsProviderIndex(index)) throw std::out_of_range("provider index " + std::to_string(index));
  return TableStorage()[static_cast<std::size_t>(index - 1)];
}

void ApplyDefaultProviderSettings() {
  for (int index = 1; index <= kProviderCount; ++index) ApplyProviderDefaults(index);
}

// Replaces the whole record, so a field not set below goes back to its initial value and user
// changes are lost. An index out of range is ignored rather than thrown.
void ApplyProviderDefaults(int index) {
  if (!IsProviderIndex(index)) return;
  const std::string root = AppRoot();
  const ProviderDefaults& defaults = kProviderDefaults[static_cast<std::size_t>(index - 1)];
  ProviderSettings record;
  record.Key = defaults.key;
  record.DisplayName = defaults.displayName;
  record.Enabled = 1;
  record.IsCliAgent = defaults.isCliAgent ? 1 : 0;
  record.PathOrUrl = defaults.pathOrUrl;
  record.WorkingDir = root;
  // Each provider gets its own folder by key, for example Build/ProviderRuns/CODEX under the
  // application root.
  record.OutputDir = JoinPath(root, "Build/ProviderRuns/" + std::string(defaults.key));
  record.ModelName = defaults.modelName;
  record.AutoDetected = 0;
  record.LastStatus = "Not Configured";
  record.MaxParallelReviews = defaults.parallelWidth;
  record.MaxParallelTasks = defaults.parallelWidth;
  record.TimeoutMinutes = defaults.timeoutMinutes;
  Provider(index) = record;
}

// Gives an empty text for command-line agents and for an index out of range.
std::string DefaultProviderUrl(int index) {
  if (!IsEndpointProvider(index)) return {};
  return std::string(kProviderDefaults[static_cast<std::size_t>(index - 1)].pathOrUrl);
}

// Reads the constant table, so it works before the defaults are applied, unlike
// ProviderIndexByKey.
std::string ProviderKeyOf(int index) {
  return IsProviderIndex(index) ? std::string(kProviderDefaults[static_cast<std::size_t>(index - 1)].key)
                                : std::string();
}

std::string ProviderDisplayName(int index) {
  return IsProviderIndex(index) ? std::string(kProviderDefaults[static_cast<std::size_t>(index - 1)].displayName)
                                : std::string();
}

// Searches the live records, so the defaults must have been applied first. Letter case is ignored
// and 0 means not found.
int ProviderIndexByKey(std::string_view key) {
  for (int index = 1; index <= kProviderCount; ++index) {
    if (SameTextIgnoringCase(Provider(index).Key, key)) return index;
  }
  return 0;
}

int ProviderIndexByName(std::string_view name) {
  for (int index = 1; index <= kProviderCount; ++index) {
    if (SameTextIgnoringCase(Provider(index).DisplayName, name)) return index;
  }
  return 0;
}

// A range test: a new endpoint provider must get an index inside this range, and a command-line
// agent one outside it.
bool IsEndpointProvider(int index) { return index >= kProviderLmStudio && index <= kProviderAgnes; }

// The endpoint providers except Kestrune, which has the fixed model label "Default".
bool ProviderHasModelList(int index) {
  return index == kProviderLmStudio || index == kProviderDeepSeek || index == kProviderAgnes;
}

bool ProviderShowsModelPicker(int index) { return ProviderHasModelList(index); }

bool ProviderHasKeyField(int index) { return ProviderHasModelList(index); }

std::string DefaultModelLabel(int index) { return index == kProviderKestrune ? "Default" : "n/a"; }

std::string StageProviderKey(std::string_view stage) {
  const FixedText<32>* slot = StageSlot(stage);
  return slot != nullptr ? slot->str() : std::string();
}

// An unknown stage is ignored. The key is not checked against the table, and the change stays in
// memory until the settings are saved.
void SetStageProviderKey(std::string_view stage, std::string_view key) {
  if (FixedText<32>* slot = StageSlot(stage)) *slot = key;
}

// Checks in order that the stage names a known provider, that it is enabled and that it has a path
// or URL. The result is the provider index, or 0 with the reason in the message.
int CheckStageProvider(std::string_view stage, std::string& message) {
  message.clear();
  const std::string word = LowerText(stage);
  const int index = ProviderIndexByKey(StageProviderKey(stage));
  if (index == 0) {
    message = "No provider is configured for the " + word + " stage.";
    return 0;
  }
  const ProviderSettings& record = Provider(index);
  if (record.Enabled == 0) {
    message = record.DisplayName + " is selected for " + word + " but is disabled.";
    return 0;
  }
  if (!TrimView(record.PathOrUrl).empty()) return index;
  const ProjectLoadServices& services = ProjectServices();
  // Detection is tried only for a command-line agent with a blank path. If it finds nothing, its
  // message is replaced by the one below.
  if (record.IsCliAgent != 0 && services.detectProvider && services.detectProvider(index, message)) return index;
  message = record.DisplayName + " is selected for " + word + " but is not configured yet.";
  return 0;
}

void CopyProviderSettings(ProviderSettings& target, const ProviderSettings& source) {
  // Works on a copy so that the target's identity fields can be put back before the single
  // assignment; otherwise a record would take over another provider's key.
  ProviderSettings copy = source;
  copy.Key = target.Key;
  copy.DisplayName = target.DisplayName;
  copy.IsCliAgent = target.IsCliAgent;
  target = copy;
}

// Key, DisplayName and IsCliAgent are left out because they come from the built-in table. The
// ApiKey line is written blank whatever the record holds.
std::string ProviderSectionText(std::string_view name, const ProviderSettings& record) {
  const std::pair<std::string_view, std::string> lines[] = {
      {"Enabled", std::to_string(record.Enabled)},
      {"PathOrUrl", record.PathOrUrl},
      {"WorkingDir", record.WorkingDir},
      {"OutputDir", record.OutputDir},
      {"ApiKey", ""},
      {"ModelName", record.ModelName},
      {"AutoDetected", std::to_string(record.AutoDetected)},
      {"LastStatus", record.LastStatus},
      {"LastMessage", record.LastMessage},
      {"LastTestStamp", record.LastTestStamp},
      {"MaxParallelReviews", std::to_string(record.MaxParallelReviews)},
      {"MaxParallelTasks", std::to_string(record.MaxParallelTasks)},
      {"TimeoutMinutes", std::to_string(record.TimeoutMinutes)},
  };
  std::string text = "[";
  text += name;
  text += "]\r\n";
  for (const auto& [key, value] : lines) AddConfigLine(text, key, value);
  return text + "\r\n";
}

// The closing newlines are stripped before splitting, so they add no empty lines of their own; the
// last append supplies the one blank line between sections. Nothing here looks for an earlier
// section of the same name.
void WriteProviderSection(const std::string& path, std::string_view name, const ProviderSettings& record) {
  for (const std::string& line : SplitLines(StripTrailingNewlines(ProviderSectionText(name, record)))) {
    AppendText(path, line);
  }
  AppendText(path, "");
}

}  // namespace velmaris
