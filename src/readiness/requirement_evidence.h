#pragma once
// The requirement ledgers of the readiness stage in 70_Readiness: RequirementEvidence.csv (is each acceptance
// requirement verified by fresh, independent evidence), RequirementProgress.csv (how far each target requirement
// has come) and ReliabilityVerdict.md, their checks, and the refresh that rebuilds all three.

#include <string>

namespace velmaris {

std::string RequirementEvidenceHeader();
std::string RequirementProgressHeader();

/// One evidence row per ledger requirement, written through a ".candidate" sibling; fails while any row is not
/// fresh and verified.
bool WriteRequirementEvidence(std::string& message);
/// One progress row per target requirement, paired with the ledger row in the same position; a project that is
/// not target-scoped fails with an empty message and no file.
bool WriteRequirementProgress(std::string& message);
/// True when every ledger requirement has a fresh, verified evidence row bound to the current independent
/// oracle; otherwise false with the first failure.
bool CheckRequirementEvidence(std::string& message);
/// CheckReliabilityStubGates (stubs/reliability_gates.h) and then the Todos stage the same way; in the offline target
/// fixture, complete verified target evidence instead.
bool CheckReliabilityGates(std::string& message);
bool CheckRequirementProgress(std::string& message);
/// Writes ReliabilityVerdict.md and returns the verdict; the message is the first blocker.
bool WriteReliabilityVerdict(bool coreOk, std::string& message);
/// Rebuilds the dependency order, the three ledgers, the semantic graph report and the verdict; every step runs,
/// the message keeps the first failure (the evidence writer's outside fixture mode).
void RefreshRequirementLedgers(bool coreOk, std::string& message);

}  // namespace velmaris
