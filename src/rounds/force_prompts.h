#pragma once
// Prompt texts of the force split's contract questions (parent contract, one contract per child, and their
// corrections after the package check), the pieces they share with the other force questions, and the two
// normalisers of a freshly received parent contract. Lines end in CR LF. Builders read the open project's files
// and profile and write nothing.

#include <string>
#include <string_view>

namespace velmaris {

/// Four lines: "You are <role>.", "Your assignee is <assignee>.", "Your task: <task>.", "Constraints: <...>.".
std::string PromptRoleHeader(std::string_view role, std::string_view assignee, std::string_view task,
                             std::string_view constraints);
/// The active language and preset sentence with the preset family's rule block (one paragraph).
std::string LanguageContractRules();
/// The approved description and structure with the rule to stay inside the active project.
std::string TargetBoundaryBlock();
std::string DiagnosticsCanonicalRule(std::string_view stubRow);
std::string ContractAuthorityRule(std::string_view stubRow);
std::string ParentStubContextBlock(std::string_view stubRow);
/// The parent contract summarised for every child contract prompt.
std::string BuildParentPolicyBrief(std::string_view row, std::string_view purpose, std::string_view interfaceText,
                                   std::string_view splitNotes, std::string_view guidance);

std::string BuildParentContractPrompt(std::string_view row, std::string_view chosenChildren, std::string_view issues);
/// childIndex is 1-based, childCount the expected number of children.
std::string BuildChildContractPrompt(std::string_view row, std::string_view childName,
                                     std::string_view childCandidate, std::string_view issues, int childIndex,
                                     int childCount, std::string_view policyBrief);
std::string BuildParentCorrectionPrompt(std::string_view row, std::string_view chosenChildren,
                                        std::string_view purpose, std::string_view interfaceText,
                                        std::string_view splitNotes, std::string_view guidance,
                                        std::string_view gaps, int followUpNumber);
std::string BuildChildCorrectionPrompt(std::string_view row, std::string_view childCandidate,
                                       std::string_view currentContractLine, std::string_view gaps,
                                       int followUpNumber);

/// Appends the parent-owned status constants when the contract returns raw -1/-2 and names no VL_ERR_ constant.
/// True when something changed.
bool InjectStatusConstants(std::string& interfaceText, std::string& guidance);
/// Moves result.txt writing to the designated writer leaf and settles a raw child-status policy. True when
/// something changed.
bool NormalizeResultOutputPolicy(std::string& purpose, std::string& interfaceText, std::string& splitNotes,
                                 std::string& guidance);

}  // namespace velmaris
