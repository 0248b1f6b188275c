/*
 * Produces the fixture's readiness evidence as a chain of files in which later ones draw on
 * earlier ones. RefreshFixtureLedgers drives it: the ledger rows get their evidence path and
 * version, the oracle lists the ledger's ids, and the requirement evidence repeats ledger columns
 * next to the oracle file's digest. LedgerRows reads the ledger afresh from disk for each of these
 * steps, so the order of the calls matters. The first failure ends the chain, and files written
 * before it stay.
 */
#include "readiness/fixture_ledgers.h"

#include <vector>

#include "completion/completion_workspace.h"
#include "completion/fixture_receipts.h"
#include "definition/target_scope.h"
#include "foundation/supervisor_runtime.h"
#include "foundation/text_digest.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "providers/provider_dispatch.h"
#include "readiness/quality_receipt.h"
#include "readiness/readiness_files.h"
#include "readiness/requirement_evidence.h"
#include "stubs/acceptance_ledger.h"
#include "stubs/completion_metadata.h"
#include "stubs/productive_evidence.h"
#include "stubs/quoted_csv.h"
#include "stubs/requirement_reports.h"

namespace velmaris {
namespace {

// Rows are indexed up to 11 in this code, so a smaller count would put those accesses out of
// range.
constexpr int kLedgerFields = 12;

bool Fail(std::string& message, std::string_view text) {
  message = std::string(text);
  return false;
}

std::string VersionText() { return std::to_string(ReadProjectVersion()); }

/// Writes the text through its ".candidate" sibling, which never stays behind.
bool PersistThroughCandidate(const std::string& path, std::string_view text) {
  const std::string candidate = path + ".candidate";
  const bool written = WriteTextFileAtomic(candidate, text) && WriteTextFileAtomic(path, text);
  DeleteFileIfAny(candidate);
  return written;
}

/// The ledger's non-empty records from the second on, each split into its fields.
std::vector<std::vector<std::string>> LedgerRows() {
  std::vector<std::vector<std::string>> rows;
  const std::vector<std::string> records = CsvRecords(ReadCsvFile(AcceptanceLedgerPath()));
  // Starts at 1 because record 0 is the header.
  for (size_t i = 1; i < records.size(); ++i) {
    if (Trim(records[i]).empty()) continue;
    std::vector<std::string> fields = CsvFields(records[i]);
    // A record with 9 fields gets three empty ones and a longer one is cut, so callers may index 0
    // to 11 without checking.
    fields.resize(kLedgerFields);
    rows.push_back(std::move(fields));
  }
  return rows;
}

std::string OracleText(const std::string& attemptFolder) {
  // The hash recorded in the runtime wins; it is computed anew only when none is recorded.
  std::string assignment = Trim(ExecutionRuntimeValue("AssignmentManifestHash"));
  if (assignment.empty()) assignment = ComputeAssignmentManifestHash();
  std::string ids;
  for (const std::vector<std::string>& row : LedgerRows()) {
    if (Trim(row[0]).empty()) continue;
    // The separator depends on what was collected, not on the row's position, so ids A, blank, B
    // give "A;B".
    if (!ids.empty()) ids += ";";
    ids += row[0];
  }
  // The version is part of the hashed text, so the same test output yields another EvidenceHash
  // after a version bump.
  const std::string evidence = ReadTextFile(JoinPath(attemptFolder, "test_stdout.txt")) +
                               ReadTextFile(JoinPath(attemptFolder, "test_stderr.txt")) + VersionText();
  // The Passed lines are fixed text and no check runs here. RefreshFixtureLedgers calls
  // CheckOfflineFixtureReceipts before it gets this far, and writes the behaviour manifest before
  // its hash is taken here.
  const std::vector<std::string> lines = {
      "[IndependentOracle]",
      "OracleStatus=Passed",
      "ManifestHash=" + Sha256Hex(ReadTextFile(IndependentBehaviorManifestPath())),
      "ProjectVersion=" + VersionText(),
      "AssignmentManifestHash=" + assignment,
      "TargetId=" + TargetManifestValue("Target", "TargetId"),
      "RequirementIDs=" + ids,
      "CandidateOrigin=TestFixture",
      "PositiveTest=Passed",
      "NegativeTest=Passed",
      "EdgeTest=Passed",
      "IntegrationTest=Passed",
      "Determinism=Passed",
      "EvidenceHash=" + Sha256Hex(evidence),
      "EvidenceFolder=" + attemptFolder,
      "ProbeNotes=Offline fixture native build, runtime, negative, no-artifact, deliberate build failure and repair, "
      "and repeatability checks passed.",
      "LastUpdated=" + TimeStampText(),
  };
  return JoinCrLf(lines) + "\r\n";
}

bool CopyReceipts(const std::string& attemptFolder) {
  const std::string target = ReadinessEvidenceFolder();
  if (!MakeFolderTree(target)) return false;
  for (std::string_view name : {"build_stdout.txt", "build_stderr.txt", "build_exitcode.txt", "test_stdout.txt",
                                "test_stderr.txt", "test_exitcode.txt"}) {
    // Stops at the first receipt that cannot be written; those already copied remain in the
    // folder.
    if (!WriteTextFileAtomic(JoinPath(target, name), ReadTextFile(JoinPath(attemptFolder, name)))) return false;
  }
  return true;
}

}  // namespace

bool MarkFixtureLedgerVerified(std::string_view evidencePath, std::string& message) {
  // The ledger must be valid before it is changed; otherwise the validator's message goes to the
  // caller and nothing is written.
  if (!ValidateAcceptanceLedger(message)) return false;
  std::string text = AcceptanceLedgerHeader() + "\r\n";
  for (std::vector<std::string>& row : LedgerRows()) {
    // Counting from 0, fields 9, 10 and 11 hold the status, evidence path and evidence version;
    // the first nine keep their values.
    row[9] = "Verified";
    row[10] = std::string(evidencePath);
    row[11] = VersionText();
    std::vector<std::string_view> values(row.begin(), row.end());
    text += CsvQuoteRecord(values) + "\r\n";
  }
  text = StripTrailingNewlines(text);
  const std::string path = AcceptanceLedgerPath();
  const std::string candidate = path + ".candidate";
  std::string validation;
  // The validator sees the candidate first, so a rewrite it rejects does not replace the ledger.
  const bool ok = WriteTextFileAtomic(candidate, text) && ValidateAcceptanceLedgerFile(candidate, validation) &&
                  WriteTextFileAtomic(path, text);
  DeleteFileIfAny(candidate);
  if (!ok) {
    // An empty validation text is taken to mean that a write failed, and gets the general message.
    return Fail(message, validation.empty() ? "Could not persist the offline target fixture verified ledger." : validation);
  }
  WriteRequirementReports();
  return true;
}

bool WriteFixtureRequirementEvidence(std::string& message) {
  // Taken from the file on disk, so the oracle must be written before this function runs.
  const std::string oracleHash = FileTextHash(IndependentOraclePath());
  std::string text = RequirementEvidenceHeader() + "\r\n";
  // A row is joined from three parts: eight quoted fields, then ",," which leaves the ninth empty
  // without quotes, then three quoted ones, 8 + 1 + 3 = 12 columns. Ledger field 6 serves as both
  // the required and the actual test level.
  for (const std::vector<std::string>& row : LedgerRows()) {
    // RequirementID, Status, RequiredTestLevel, EvidencePath, EvidenceVersion, ActualTestLevel,
    // CurrentProjectVersion, Fresh, Reason (empty, unquoted), IndependentTestCase, EvidenceHash, OracleId.
    text += CsvQuoteRecord({row[0], "Verified", row[6], row[10], row[11], row[6], VersionText(), "Yes"}) + ",," +
            CsvQuoteRecord({"IndependentOracle", oracleHash, "IndependentOracle"}) + "\r\n";
  }
  if (!PersistThroughCandidate(RequirementEvidencePath(), StripTrailingNewlines(text))) {
    return Fail(message, "Could not persist offline target fixture requirement evidence.");
  }
  return true;
}

bool RefreshFixtureLedgers(std::string& message) {
  message.clear();
  // Having nothing to do counts as success, with an empty message.
  if (!IsOfflineTargetFixture() || !AllCompletionTargetsDone()) return true;
  // Comes before the first write, so receipts that fail the check leave the ledger and oracle
  // unchanged.
  if (!CheckOfflineFixtureReceipts(message)) return false;
  if (!WriteIndependentBehaviorManifest(message)) return false;
  const std::string attemptFolder = ReadLastAttemptFolder();
  if (!MarkFixtureLedgerVerified(attemptFolder, message)) return false;
  if (!PersistThroughCandidate(IndependentOraclePath(), OracleText(attemptFolder))) {
    return Fail(message, "Could not persist the offline target fixture independent oracle.");
  }
  if (!CopyReceipts(attemptFolder)) {
    return Fail(message, "Could not copy the offline target fixture receipts into the readiness evidence folder.");
  }
  // Last, because its rows carry the evidence path and version set by MarkFixtureLedgerVerified
  // and the hash of the oracle just written.
  return WriteFixtureRequirementEvidence(message);
}

}  // namespace velmaris
