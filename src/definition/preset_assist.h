#pragma once

#include <string>
#include <string_view>

// Preset Assist: a provider proposes a complete language preset in eighteen marked sections; the raw answer and a
// readable preview are kept beside the preset until the user accepts or rejects them with a comment.

namespace velmaris {

/// The text of one "===NAME===" section of an answer (marker case-insensitive); empty when the marker is absent.
std::string PresetAssistValue(std::string_view answer, std::string_view name);
std::string BuildPresetAssistPrompt(std::string_view key, std::string_view comment);
bool WritePresetProposalPreview(std::string_view key, std::string_view answer);
/// Asks the provider routed to "PresetAssist"; true when a non-empty answer was stored.
bool RunPresetAssist(std::string_view key, std::string_view comment, std::string& message);
/// Applies the stored proposal to the preset. Refused when a single-line value holds a line break.
bool AcceptPresetProposal(std::string_view key, std::string& message);

}  // namespace velmaris
