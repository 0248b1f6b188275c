#pragma once
// The requirements of a target-scoped project come from its target-scope manifest: the target acceptance ledger
// (30_Requirements/AcceptanceLedger.csv) and the program graph's target requirement map
// (31_ProgramGraph/31_07_Requirement_Map.csv), both canonical quoted CSV written through validated candidates.

#include <string>
#include <string_view>

namespace velmaris {

std::string RequirementMapHeader();
/// The ledger id of target requirement `row` (1-based): REQ- and 100000 + row.
std::string LedgerIdOfTargetRequirement(int row);
/// Regenerates the ledger, the map and the reports from the manifest; every ledger row starts Pending.
bool GenerateTargetAcceptanceLedger(std::string& message);
/// Writes the map of every target requirement to its ledger id and graph nodes.
bool WriteRequirementMap(std::string& message);
/// Writes `text` to the ledger's candidate, validates it there, then replaces the ledger with it; the candidate is
/// deleted when it fails validation (the old ledger stays) and after the replacement.
bool ReplaceLedgerThroughCandidate(const std::string& text, std::string_view candidateFailure,
                                   std::string_view persistFailure, std::string& message);

}  // namespace velmaris
