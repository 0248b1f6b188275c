#pragma once
// The two Markdown reports regenerated from the canonical acceptance ledger:
// 30_Requirements/AcceptanceLedger.md and 30_Requirements/RequirementCoverageReport.md.

#include <string>
#include <string_view>

namespace velmaris {

std::string AcceptanceLedgerReportText(std::string_view ledgerText);
std::string RequirementCoverageReportText(std::string_view ledgerText);
/// Rewrites both reports from AcceptanceLedger.csv (a missing ledger gives the heads and zero counts); the
/// ledger is never changed. False when a report could not be written.
bool WriteRequirementReports();

}  // namespace velmaris
