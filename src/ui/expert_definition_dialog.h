#pragma once
// The Expert Definition dialog: creates or edits one reviewer persona of the experts library, typed or filled by
// the Inspector provider from a dictated description.

#include <string>
#include <string_view>

#include "platform/dialog_host.h"

namespace velmaris {

inline constexpr int kExpertNameId = 3501;
inline constexpr int kExpertRoleId = 3502;
inline constexpr int kExpertExpertiseId = 3503;
inline constexpr int kExpertFocusId = 3504;
inline constexpr int kExpertStyleId = 3505;
inline constexpr int kExpertRulesId = 3506;
inline constexpr int kExpertPromptId = 3507;
inline constexpr int kExpertEnabledId = 3508;
inline constexpr int kExpertSaveId = 3509;
inline constexpr int kExpertCancelId = 3510;
inline constexpr int kExpertStatusId = 3511;
inline constexpr int kExpertTranscribeId = 3512;

DialogSpec ExpertDefinitionDialogSpec();

/// Edits the expert `expertId` (a new one when blank). 1 when Save ended the dialog, with the id in `savedId` and
/// "Expert saved."; else 0 with "Expert editing canceled.".
int ShowExpertDefinitionDialog(std::string_view expertId, std::string& savedId, std::string& message);

void ExpertDefinitionDialogCallback(DialogHost& dialog, const DialogMessage& message);

/// Records, transcribes and sends the description with the current fields to the Inspector provider; fills the
/// fields its answer gives. True when at least one field was filled; `message` says what happened.
bool FillExpertFromDictation(DialogHost& dialog, std::string& message);

/// The prompt that asks for an expert profile from a dictated description and the current field values.
std::string ExpertProfilePrompt(std::string_view transcript, std::string_view name, std::string_view role,
                                std::string_view expertise, std::string_view focus, std::string_view style,
                                std::string_view rules, std::string_view promptTemplate);

}  // namespace velmaris
