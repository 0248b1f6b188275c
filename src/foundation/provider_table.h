#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "ai_clients/agnes_state.h"  // kAgnesDefaultModel
#include "foundation/fixed_text.h"

namespace velmaris {

/// Provider indexes, 1 to 7 in the fixed table order.
inline constexpr int kProviderCodex = 1;
inline constexpr int kProviderKimi = 2;
inline constexpr int kProviderOpenCode = 3;
inline constexpr int kProviderLmStudio = 4;
inline constexpr int kProviderKestrune = 5;
inline constexpr int kProviderDeepSeek = 6;
inline constexpr int kProviderAgnes = 7;
inline constexpr int kProviderCount = 7;

/// The model whose loaded instance LM Studio must serve; also LM Studio's default model.
inline constexpr std::string_view LockedLmStudioModelId = "qwen2.5-coder-14b-instruct@q4_k_m";
inline constexpr std::string_view kLmStudioDefaultUrl = "http://127.0.0.1:1234/v1";
inline constexpr std::string_view kKestruneDefaultUrl = "http://127.0.0.1:8091/v1";
inline constexpr std::string_view kDeepSeekApiBaseUrl = "https://api.deepseek.com";
inline constexpr std::string_view kAgnesApiBaseUrl = "https://api.agnes-ai.com/v1";

/// One provider record of the process-wide table.
struct ProviderSettings {
  FixedText<32> Key;
  FixedText<64> DisplayName;
  int32_t Enabled = 1;
  int32_t IsCliAgent = 0;
  FixedText<512> PathOrUrl;
  PathText WorkingDir;
  PathText OutputDir;
  FixedText<256> ApiKey;
  FixedText<128> ModelName;
  int32_t AutoDetected = 0;
  FixedText<64> LastStatus;
  FixedText<512> LastMessage;
  FixedText<64> LastTestStamp;
  int32_t MaxParallelReviews = 1;
  int32_t MaxParallelTasks = 1;
  int32_t TimeoutMinutes = 10;
};

/// The process-wide provider table (element 0 is provider 1).
std::array<ProviderSettings, kProviderCount>& ProviderTable();

/// True for 1 to 7.
bool IsProviderIndex(int index);

/// Record of provider `index`, 1 to 7; any other index is a programming error (std::out_of_range).
/// Indexes from outside input are checked with IsProviderIndex first.
ProviderSettings& Provider(int index);

/// Fills the seven records with their defaults (the provider part of ApplyDefaultSettings).
void ApplyDefaultProviderSettings();
/// Puts the defaults back into the record of provider `index`; any other index changes nothing.
void ApplyProviderDefaults(int index);

/// The default base URL of an endpoint provider (4 to 7); empty for the agents and any other index.
std::string DefaultProviderUrl(int index);

std::string ProviderKeyOf(int index);
std::string ProviderDisplayName(int index);
int ProviderIndexByKey(std::string_view key);
int ProviderIndexByName(std::string_view name);
bool IsEndpointProvider(int index);
bool ProviderHasModelList(int index);
bool ProviderShowsModelPicker(int index);
/// True for the providers whose key is typed in the settings (LM Studio, DeepSeek, Agnes AI).
bool ProviderHasKeyField(int index);
std::string DefaultModelLabel(int index);

/// The provider key routed to a stage word (DEFINITION, STRUCTURE, STUBREFINEMENT, CODING, INSPECTOR,
/// PRESETASSIST, compared after UpperTrim); empty for any other word.
std::string StageProviderKey(std::string_view stage);
void SetStageProviderKey(std::string_view stage, std::string_view key);

/// The index of the usable provider routed to `stage`, or 0 with the reason in `message`.
int CheckStageProvider(std::string_view stage, std::string& message);

/// Copies every field except Key, DisplayName and IsCliAgent.
void CopyProviderSettings(ProviderSettings& target, const ProviderSettings& source);

/// The configuration block of one record; its ApiKey line is always empty.
std::string ProviderSectionText(std::string_view name, const ProviderSettings& record);
void WriteProviderSection(const std::string& path, std::string_view name, const ProviderSettings& record);

}  // namespace velmaris
