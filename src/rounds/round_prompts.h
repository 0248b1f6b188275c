#pragma once
// The five prompts of a one-shot stub round (split decision and the two contracts for the StubRefinement
// provider, split and detail review for the Inspector), the two context blocks they share and the split-threshold
// test. Every prompt is plain text with CR LF line ends and asks for a tagged reply (===NAME=== sections).

#include <cstdint>
#include <string>
#include <string_view>

namespace velmaris {

/// `row` in every builder is the stub's registry line as the round holds it (cleaned, all 30 columns).
std::string BuildStubSplitDecisionPrompt(std::string_view row);
std::string BuildSplitReviewPrompt(std::string_view row, std::string_view decisionAnswer);
/// The prior issues block is left out when the issues are blank; prompt tiers apply their stub template.
std::string BuildLeafContractPrompt(std::string_view row, std::string_view decisionAnswer,
                                    std::string_view priorIssues);
std::string BuildRoundChildContractsPrompt(std::string_view row, std::string_view decisionAnswer,
                                           std::string_view priorIssues);
/// Medium and Large prompt tiers put their review template first.
std::string BuildDetailReviewPrompt(std::string_view row, std::string_view contractAnswer);

/// "Editable language syntax context for stub phase:" and the stub syntax context of the project's snapshot,
/// else of its preset, else the preset's built-in text; QRZB64 projects add their AI syntax reference.
std::string BuildStubSyntaxContext();
/// The feature, flow, subsystem and command lists of the structure as "- " lines under [Features], [Flow],
/// [Subsystems] and [Commands].
std::string BuildStructureCoverageContext();

/// True when the size is strictly greater than the effective split threshold.
bool ExceedsSplitThreshold(int32_t size);

}  // namespace velmaris
