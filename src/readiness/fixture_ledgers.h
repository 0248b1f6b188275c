#pragma once
// The offline target fixture's stand-in for provider evidence once every completion target is done: the
// acceptance ledger marked verified, the independent oracle written as passed with origin TestFixture, the
// last attempt's receipts copied into the readiness evidence folder and fresh requirement evidence rows.

#include <string>
#include <string_view>

namespace velmaris {

/// Succeeds without writing outside fixture mode or while a completion target is open; otherwise the receipts
/// check, the behaviour manifest, the verified ledger, the oracle, the receipt copies and the evidence rows.
bool RefreshFixtureLedgers(std::string& message);
/// Rewrites the acceptance ledger with every row Verified, its evidence path and the current version.
bool MarkFixtureLedgerVerified(std::string_view evidencePath, std::string& message);
/// One fresh, verified RequirementEvidence.csv row per ledger row, bound to the oracle file's digest.
bool WriteFixtureRequirementEvidence(std::string& message);

}  // namespace velmaris
