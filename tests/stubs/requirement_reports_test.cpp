/*
 * Writes a ledger into a project, runs WriteRequirementReports and compares the two Markdown files
 * made from it: a table of the requirements and a report of counts. The CSV ledger is the source
 * and is only read. Blank records between rows are neither listed nor counted, and a ledger that
 * is absent or has no rows still gives both files.
 */
#include "stubs/requirement_reports.h"

#include <gtest/gtest.h>

#include "stubs/acceptance_ledger.h"
#include "support/stage_project.h"

namespace velmaris {
namespace {

// Fixes the columns these tests don't vary, leaving the ones the table shows or the counts may
// depend on.
std::string Row(const char* id, const char* description, const char* criterion, const char* graph,
                const char* stubs, const char* status) {
  return BuildAcceptanceLedgerRow(id, "Functional", "a", 1, description, criterion, "Unit", graph, stubs, status, "",
                                  "0");
}

TEST(RequirementReports, TablesAndCountsFromTheLedger) {
  StageProject project;
  // The three rows differ in coverage: the first names a graph node and a stub, the second has no
  // graph node, and the third has only a blank as its stub.
  const std::string ledger = AcceptanceLedgerHeader() + "\r\n" +
                             Row("REQ-000001", "Pipe a|b", "test | passes", "S000001", "S000002", "Mapped") +
                             "\r\n\r\n" + Row("REQ-000002", "Plain", "test", "", "S000003", "Pending") + "\r\n" +
                             Row("REQ-000003", "Odd", "test", "G", " ", "Unknown");
  project.Write("30_Requirements/AcceptanceLedger.csv", ledger);
  ASSERT_TRUE(WriteRequirementReports());
  // A bare pipe would end a Markdown cell, so pipes inside a value are written with a backslash.
  EXPECT_EQ(project.Read("30_Requirements/AcceptanceLedger.md"),
            "# Acceptance Ledger\r\n\r\nCanonicalSource: AcceptanceLedger.csv\r\n\r\n"
            "| ID | Type | Description | Criterion | Level | Status |\r\n|---|---|---|---|---|---|\r\n"
            "| REQ-000001 | Functional | Pipe a\\|b | test \\| passes | Unit | Mapped |\r\n"
            "| REQ-000002 | Functional | Plain | test | Unit | Pending |\r\n"
            "| REQ-000003 | Functional | Odd | test | Unit | Unknown |\r\n");
  // The status Unknown is in the total but under no status line, so Pending 1 and Mapped 1 add up
  // to 2 of 3. Covered and uncovered do add up: 1 + 2 = 3.
  EXPECT_EQ(project.Read("30_Requirements/RequirementCoverageReport.md"),
            "# Requirement Coverage Report\r\n\r\nCanonicalSource: AcceptanceLedger.csv\r\nTotalRequirements: 3\r\n"
            "Pending: 1\r\nMapped: 1\r\nImplemented: 0\r\nVerified: 0\r\nBlocked: 0\r\nMappedRequirements: 1\r\n"
            "UncoveredRequirements: 2\r\n");
  EXPECT_EQ(project.Read("30_Requirements/AcceptanceLedger.csv"), ledger);
}

TEST(RequirementReports, MissingOrHeaderOnlyLedgerGivesZeroCounts) {
  for (const char* ledger : {"", "header only"}) {
    StageProject project;
    // The empty string stands for the case without a ledger file; the other value merely selects
    // writing the header.
    if (*ledger) project.Write("30_Requirements/AcceptanceLedger.csv", AcceptanceLedgerHeader());
    ASSERT_TRUE(WriteRequirementReports());
    const std::string report = project.Read("30_Requirements/RequirementCoverageReport.md");
    EXPECT_NE(report.find("TotalRequirements: 0\r\n"), std::string::npos);
    EXPECT_NE(report.find("UncoveredRequirements: 0\r\n"), std::string::npos);
    EXPECT_EQ(project.Read("30_Requirements/AcceptanceLedger.md"),
              "# Acceptance Ledger\r\n\r\nCanonicalSource: AcceptanceLedger.csv\r\n\r\n"
              "| ID | Type | Description | Criterion | Level | Status |\r\n|---|---|---|---|---|---|\r\n");
  }
}

}  // namespace
}  // namespace velmaris
