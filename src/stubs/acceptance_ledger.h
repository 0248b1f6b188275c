#pragma once
// The acceptance ledger 30_Requirements/AcceptanceLedger.csv: the project's requirements derived
// deterministically from the approved definition and the four structure files, stored as canonical quoted CSV
// and replaced only through a validated candidate file; the record of blocked requirement proposals; the
// production self-test.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmaris {

// ---- files of the open project (none is checked for existence) ----

std::string RequirementsFolder();
std::string AcceptanceLedgerPath();
std::string AcceptanceLedgerReportPath();
std::string RequirementCoverageReportPath();
std::string BlockedRequirementProposalsPath();
std::string RequirementEvidencePath();
std::string RequirementProgressPath();
std::string ReliabilityVerdictPath();

// ---- format and vocabularies ----

/// The 12-column header line (unquoted, no line break).
std::string AcceptanceLedgerHeader();
/// "REQ-" and the last six digits of n with leading zeros.
std::string RequirementIdText(int64_t n);
/// The number of a well-formed id (REQ- and six digits, at least 1); else 0.
int32_t RequirementIdNumber(std::string_view id);
/// The largest RequirementIdNumber of field 1 over the records from the second on; 0 when none.
int32_t MaxRequirementNumber(std::string_view ledgerText);
/// Upper-cased text keeping digits, A to Z and bytes of 128 or more; every run of other bytes one blank; trimmed.
std::string NormalizedRequirementKey(std::string_view text);
/// Not a bare placeholder word and naming something observable (TEST, EXPECTED, RETURNS, ...).
bool IsMeasurableCriterion(std::string_view text);
bool IsRequirementType(std::string_view value);
bool IsRequiredTestLevel(std::string_view value);
bool IsRequirementStatus(std::string_view value);
/// The canonical row (every field quoted, joined by commas), without a line break.
std::string BuildAcceptanceLedgerRow(std::string_view id, std::string_view type, std::string_view sourceArtifact,
                                     int32_t sourceLine, std::string_view description, std::string_view criterion,
                                     std::string_view testLevel, std::string_view graphNodeIds,
                                     std::string_view stubIds, std::string_view status,
                                     std::string_view evidencePath, std::string_view evidenceVersion);

// ---- derivation ----

/// The requirement text of one source line; empty for blanks, comments, sections and headings.
std::string CleanStructureLine(std::string_view line);
std::string DefaultTestLevel(std::string_view type);
std::string DefaultAcceptanceCriterion(std::string_view type, std::string_view text);
/// Derives, validates and atomically replaces the ledger, then regenerates the reports. On success the message
/// is "Generated and validated <n> canonical requirements."; every failure leaves the previous ledger in place.
bool GenerateAcceptanceLedger(std::string& message);
/// True when the ledger on disk was derived from another approved description than the one on disk now: its rows
/// from the description are not the description's lines (a new brief was approved since). False without a ledger
/// and for a target-scoped project. The stage that makes the ledger makes it again then, with its manifest.
bool AcceptanceLedgerOfAnotherBrief();
/// The (id, text) pairs GenerateAcceptanceLedger would write now, from the sources that hold text, with the ids a
/// valid ledger already gives; empty for a target-scoped project. Writes nothing.
std::vector<std::pair<std::string, std::string>> ProjectRequirementRows();
/// Puts ProjectRequirementRows into the project services at start-up (the structure stage names the rows).
void InstallRequirementRows();

// ---- validation ----

/// The checks of ValidateAcceptanceLedgerFile on the open project's ledger.
bool ValidateAcceptanceLedger(std::string& message);
/// Header, record count and every row (12 canonical fields, unique ids and descriptions, vocabularies,
/// measurable criteria); the first failure sets the message. On success the message is left as it was.
bool ValidateAcceptanceLedgerFile(std::string_view path, std::string& message);
/// The checks of ValidateAcceptanceLedgerFile on a ledger's bytes already read, for callers that go on to use them.
bool ValidateAcceptanceLedgerText(std::string_view ledgerText, std::string& message);

// ---- proposals and self-test ----

/// Appends a proposal to BlockedRequirementProposals.csv; true only when its citation is valid (the source file
/// in the workspace, a line above 0 whose text has the citation's key) and the verdict is APPROVED. The ledger
/// itself is never touched.
bool RecordRequirementProposal(std::string_view description, std::string_view sourceArtifact, int32_t sourceLine,
                               std::string_view citation, std::string_view boardVerdict, std::string& reason);
/// The production self-test of requirements:selftest. Tampered ledgers are copies in a scratch folder; the live
/// ledger keeps its bytes.
bool RunAcceptanceLedgerSelfTest(std::string& output, std::string& message);

}  // namespace velmaris
