#pragma once
// Rewrites the child contract lines of a force split into one canonical form per active language: one export
// naming family, one parameter model and one status convention derived from the parent contract. C mode for
// the four MinGW presets, PowerBASIC mode for every other preset.

#include <string>
#include <string_view>

namespace velmaris {

/// Rewrites every non-blank line of the text (in place) and returns how many were rewritten. Only each child's
/// name and estimated size survive.
int CanonicalizeChildContracts(std::string& childContractLines, std::string_view parentInterface,
                               std::string_view parentGuidance, std::string_view parentRow);
/// True when the child is the designated writer of the approved result file.
bool IsResultWriterChild(std::string_view name, std::string_view purpose, std::string_view interfaceText,
                         std::string_view guidance);

bool IsMinGwPreset();
std::string ChildStatusType(std::string_view interfaceText, std::string_view guidance);
std::string CParameterList(std::string_view text);
std::string ChildParameterList(std::string_view interfaceText, std::string_view guidance);
std::string ChildParameterListForAction(std::string_view interfaceText, std::string_view guidance,
                                        std::string_view childName);
std::string CommandDirectiveFamily(std::string_view interfaceText, std::string_view guidance);
std::string KnownChildExportName(std::string_view interfaceText, std::string_view guidance,
                                 std::string_view childName);
std::string CChildExportName(std::string_view interfaceText, std::string_view guidance, std::string_view childName);
std::string InstructionVerb(std::string_view childName);
std::string StubIdToken(std::string_view text);
std::string ModuleActionName(std::string_view childName);
std::string ChildSignature(std::string_view exportName, std::string_view parameters, std::string_view statusType);

}  // namespace velmaris
