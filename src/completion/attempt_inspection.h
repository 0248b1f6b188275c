#pragma once
// Judging a built and tested completion attempt: the deterministic native gate, the Inspector provider's review
// and the guards on its verdict, and the independent-oracle binding that marking a target complete needs.

#include <string>
#include <string_view>

namespace velmaris {

/// The opening of the message of an inspection that stopped because the inspector's verdict could not be read, even
/// when asked once more.
inline constexpr std::string_view kInspectionStopped = "Inspection stopped. ";
/// The opening of the message of a completion attempt whose coding provider refused the request twice in a row.
inline constexpr std::string_view kCodingStopped = "Coding stopped. ";

bool InspectCompletionAttempt(std::string_view target, std::string_view attemptFolder, std::string& verdict,
                              std::string& summary, std::string& message);
/// True when `message` is that of an inspection stopped on a verdict that could not be read: no rejection, and
/// another attempt would ask the same inspector again, so the completion ends there instead of trying again.
bool InspectionStopped(std::string_view message);
/// True when a completion attempt stopped on an answer that is none, the inspection's (`InspectionStopped`) or the
/// coding provider's refusal asked again (`kCodingStopped`): another attempt would ask the same provider the same
/// question, so the run ends with that message instead of reopening the target.
bool CompletionStoppedOnAnswer(std::string_view message);
/// The verdict an inspector's answer carries when it has no VERDICT section ("" when none is found).
std::string FallbackInspectorVerdict(std::string_view answer);
/// The verdict word by its first line: "REJECT", "FAILED", "ApproveWithNotes", "Approve" or the text unchanged.
std::string NormalizeInspectorVerdict(std::string_view verdict);
/// The inspect_result.md record: the three marked sections, each line ended by CR LF.
std::string InspectRecordText(std::string_view verdict, std::string_view summary, std::string_view improvements);
bool CheckIndependentOracleBinding(std::string_view target, std::string& message);

}  // namespace velmaris
