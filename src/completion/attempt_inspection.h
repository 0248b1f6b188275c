#pragma once
// Judging a built and tested completion attempt: the deterministic native gate, the Inspector provider's review
// and the guards on its verdict, and the independent-oracle binding that marking a target complete needs.

#include <string>
#include <string_view>

namespace velmaris {

bool InspectCompletionAttempt(std::string_view target, std::string_view attemptFolder, std::string& verdict,
                              std::string& summary, std::string& message);
/// The verdict an inspector's answer carries when it has no VERDICT section ("" when none is found).
std::string FallbackInspectorVerdict(std::string_view answer);
/// The verdict word by its first line: "REJECT", "FAILED", "ApproveWithNotes", "Approve" or the text unchanged.
std::string NormalizeInspectorVerdict(std::string_view verdict);
/// The inspect_result.md record: the three marked sections, each line ended by CR LF.
std::string InspectRecordText(std::string_view verdict, std::string_view summary, std::string_view improvements);
bool CheckIndependentOracleBinding(std::string_view target, std::string& message);

}  // namespace velmaris
