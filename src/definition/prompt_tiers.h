#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmaris {

/// Prompt tier: 0 off, 1 Auto (resolved at use), 2 Light, 3 Medium, 4 Large.
using BmadTier = int32_t;

inline constexpr BmadTier kBmadTierOff = 0;
inline constexpr BmadTier kBmadTierAuto = 1;
inline constexpr BmadTier kBmadTierLight = 2;
inline constexpr BmadTier kBmadTierMedium = 3;
inline constexpr BmadTier kBmadTierLarge = 4;

/// The tier switch of the settings.
bool IsBmadEnabled();
/// The tier in use: 0 when the switch is off, Auto resolved from the preferred provider's model.
BmadTier EffectiveBmadTier();
std::string BmadTierCaption(BmadTier tier);
/// <AppRoot>/Presets/BMAD/tiers/<folder>/<stage>.txt; empty for a tier without folder.
std::string BmadTemplatePath(BmadTier tier, std::string_view stage);
/// The template text for tiers 2 to 4 when its file exists, else empty.
std::string ReadBmadTemplate(BmadTier tier, std::string_view stage);

std::string ApplyBmadDefinitionTemplate(BmadTier tier, std::string_view prompt, std::string_view rawDescription);
std::string ApplyBmadStructureTemplate(BmadTier tier, std::string_view prompt,
                                       std::string_view approvedDescription);
std::string ApplyBmadStubTemplate(BmadTier tier, std::string_view prompt, std::string_view stubName,
                                  std::string_view stubPurpose, std::string_view stubInterface);
/// Only tiers 3 and 4 use review templates; any other tier gives the prompt unchanged.
std::string ApplyBmadReviewTemplate(BmadTier tier, std::string_view prompt);

}  // namespace velmaris
