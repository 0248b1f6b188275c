#pragma once
// The questions that shape a force split (how many children, which children, each with its retry form) and the
// MaxRefined decision question; reading the child count; recording the upstream change requests of the
// dialog's answers.

#include <cstdint>
#include <string>
#include <string_view>

namespace velmaris {

std::string BuildSplitCountPrompt(std::string_view stubRow);
/// "The previous response was not a valid integer." and the split-count prompt.
std::string BuildSplitCountRetryPrompt(std::string_view stubRow);
std::string BuildChildListPrompt(std::string_view stubRow, int count, std::string_view rationale);
/// The rejected list quoted before the child-list prompt.
std::string BuildChildListRetryPrompt(std::string_view stubRow, int count, std::string_view rationale,
                                      std::string_view rejectedList);
std::string BuildMaxRefinedDecisionPrompt(std::string_view stubRow, std::string_view priorTranscript,
                                          std::string_view openGaps);
/// The CHILD_COUNT section read as a number and rounded; 0 for a blank answer or a section without a number.
int ParseChildCount(std::string_view answer);
/// Records every "Target|ChangeType|RequestedChange|Reason" line of the text (";" also separates requests) as
/// an Open row of the upstream change-request ledger; a blank target takes the default. Always true.
bool RecordForceUpstreamTodos(std::string_view sourceStubId, std::string_view defaultTargetStubId, int32_t round,
                              std::string_view todoText);

}  // namespace velmaris
