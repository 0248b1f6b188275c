#pragma once
// The reliability rule for a board of experts and the gate over the Definition, Structure and Stubs board
// stages that the program graph's semantic report reads.

#include <string>
#include <string_view>

namespace velmaris {

/// At least three distinct reviewers, among them ARCHITECT, QA_REVIEWER and SECURITY_REVIEWER or
/// ADVERSARIAL_REVIEWER.
bool ValidateReliabilityBoard(std::string_view boardId, std::string& message);
/// Reliability mode is on and the Definition, Structure and Stubs stages (Stubs not for a MiniBasic or
/// forms-library target) each have an enabled reliable board whose last verdict approves.
bool CheckReliabilityStubGates(std::string& message);

}  // namespace velmaris
