/*
 * Renders the acceptance ledger as two Markdown texts, a table of its rows and a list of counters,
 * and writes them to disk. Both renderers take the ledger text as an argument and split it with
 * the same helper, so they agree on what counts as a row. The writer reads the ledger once and
 * feeds the same bytes to both. Fields are addressed by position, so a change in the ledger's
 * column order must be repeated here.
 */
#include "stubs/requirement_reports.h"

#include <array>
#include <vector>

#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "stubs/acceptance_ledger.h"
#include "stubs/quoted_csv.h"

namespace velmaris {
namespace {

// The order here is the order of the report lines, and the counters share its indexes. A status
// outside this list, or in different letter case, adds to the total but to no counter.
constexpr std::array<std::string_view, 5> kCountedStatuses = {"Pending", "Mapped", "Implemented", "Verified",
                                                              "Blocked"};

// The ledger's rows (records from the second on, non-empty), each split into its fields once.
std::vector<std::vector<std::string>> LedgerRows(std::string_view ledgerText) {
  std::vector<std::vector<std::string>> rows;
  const std::vector<std::string> records = CsvRecords(ledgerText);
  for (size_t i = 1; i < records.size(); ++i) {
    if (records[i].empty()) continue;
    std::vector<std::string> fields = CsvFields(records[i]);
    // Pads short rows with empty fields up to 12, so the fixed indexes used below, up to 9, stay
    // in range. Longer rows keep all their fields.
    fields.resize(std::max<size_t>(fields.size(), 12));
    rows.push_back(std::move(fields));
  }
  return rows;
}

// A bare bar would end the Markdown table cell, so it is written as \|.
std::string EscapeBars(std::string_view text) { return ReplaceAll(text, "|", "\\|"); }

void AddLine(std::string& text, std::string_view line) {
  text.append(line);
  text.append("\r\n");
}

}  // namespace

std::string AcceptanceLedgerReportText(std::string_view ledgerText) {
  std::string text;
  for (std::string_view line : {"# Acceptance Ledger", "", "CanonicalSource: AcceptanceLedger.csv", "",
                                "| ID | Type | Description | Criterion | Level | Status |", "|---|---|---|---|---|---|"}) {
    AddLine(text, line);
  }
  for (const std::vector<std::string>& f : LedgerRows(ledgerText)) {
    AddLine(text, "| " + f[0] + " | " + f[1] + " | " + EscapeBars(f[4]) + " | " + EscapeBars(f[5]) + " | " + f[6] +
                      " | " + f[9] + " |");
  }
  return text;
}

std::string RequirementCoverageReportText(std::string_view ledgerText) {
  const std::vector<std::vector<std::string>> rows = LedgerRows(ledgerText);
  std::array<size_t, kCountedStatuses.size()> counts{};
  size_t mapped = 0;
  for (const std::vector<std::string>& f : rows) {
    for (size_t s = 0; s < kCountedStatuses.size(); ++s) {
      if (f[9] == kCountedStatuses[s]) ++counts[s];
    }
    // Counts rows by their filled fields 7 and 8, not by the Mapped status. With three rows of
    // which two have both filled, the report gives 2 mapped and 1 uncovered, whatever their
    // statuses.
    if (!TrimView(f[7]).empty() && !TrimView(f[8]).empty()) ++mapped;
  }
  std::string text;
  AddLine(text, "# Requirement Coverage Report");
  AddLine(text, "");
  AddLine(text, "CanonicalSource: AcceptanceLedger.csv");
  AddLine(text, "TotalRequirements: " + std::to_string(rows.size()));
  for (size_t s = 0; s < kCountedStatuses.size(); ++s) {
    AddLine(text, std::string(kCountedStatuses[s]) + ": " + std::to_string(counts[s]));
  }
  AddLine(text, "MappedRequirements: " + std::to_string(mapped));
  AddLine(text, "UncoveredRequirements: " + std::to_string(rows.size() - mapped));
  return text;
}

bool WriteRequirementReports() {
  const std::string ledger = ReadCsvFile(AcceptanceLedgerPath());
  const std::string ledgerReport = AcceptanceLedgerReportPath();
  const std::string coverageReport = RequirementCoverageReportPath();
  if (ledgerReport.empty() || coverageReport.empty()) return false;
  // Both results are stored before they are combined, so a failed first write does not keep the
  // second report from being written.
  const bool first = WriteTextFileAtomic(ledgerReport, AcceptanceLedgerReportText(ledger));
  const bool second = WriteTextFileAtomic(coverageReport, RequirementCoverageReportText(ledger));
  return first && second;
}

}  // namespace velmaris
