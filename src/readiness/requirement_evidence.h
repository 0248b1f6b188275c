#pragma once
// The check of the requirement evidence 70_Readiness/RequirementEvidence.csv against the acceptance ledger, the
// project version and the independent oracle. The evidence itself is written by the readiness stage.

#include <string>

namespace velmaris {

std::string RequirementEvidenceHeader();
/// True when every ledger requirement has a fresh, verified evidence row bound to the current independent
/// oracle; otherwise false with the first failure (an empty message when the ledger has no requirement).
bool CheckRequirementEvidence(std::string& message);

}  // namespace velmaris
