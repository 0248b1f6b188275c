#include "readiness/requirement_evidence.h"

#include <unordered_map>

#include "foundation/number_text.h"
#include "foundation/supervisor_runtime.h"
#include "foundation/text_digest.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "stubs/acceptance_ledger.h"
#include "stubs/productive_evidence.h"
#include "stubs/csv_data_records.h"
#include "stubs/quoted_csv.h"

namespace velmaris {
namespace {

/// The first evidence record of every requirement id (field 1, exact text).
std::unordered_map<std::string, std::string> FirstEvidenceById(const std::string& evidenceText) {
  std::unordered_map<std::string, std::string> byId;
  for (std::string& record : CsvDataRecords(evidenceText)) {
    byId.emplace(CsvField(record, 1), std::move(record));
  }
  return byId;
}

/// The failure of one requirement's evidence record, or empty.
std::string EvidenceFailure(const std::string& id, const std::string* record, double projectVersion,
                            const std::string& oracleHash) {
  if (record == nullptr) return "Missing evidence row for " + id + ".";
  if (CsvField(*record, 2) != "Verified" || CsvField(*record, 8) != "Yes") {
    return "Evidence is not fresh and verified for " + id + ".";
  }
  if (NumberValue(CsvField(*record, 5)) != projectVersion || NumberValue(CsvField(*record, 7)) != projectVersion) {
    return "Evidence version is stale for " + id + ".";
  }
  if (CsvField(*record, 10) != "IndependentOracle" || CsvField(*record, 11) != oracleHash ||
      TrimView(CsvField(*record, 12)).empty()) {
    return "Independent evidence hash or oracle binding is missing for " + id + ".";
  }
  return {};
}

}  // namespace

std::string RequirementEvidenceHeader() {
  return "RequirementID,Status,RequiredTestLevel,EvidencePath,EvidenceVersion,ActualTestLevel,CurrentProjectVersion,"
         "Fresh,Reason,IndependentTestCase,EvidenceHash,OracleId";
}

bool CheckRequirementEvidence(std::string& message) {
  message.clear();
  const std::string path = RequirementEvidencePath();
  if (path.empty() || !FileExists(path)) {
    message = "RequirementEvidence.csv is missing.";
    return false;
  }
  const std::string evidenceText = ReadCsvFile(path);
  if (CsvRecord(evidenceText, 1) != RequirementEvidenceHeader()) {
    message = "RequirementEvidence.csv header is invalid.";
    return false;
  }
  if (!ValidateAcceptanceLedger(message)) return false;
  message.clear();
  const auto evidence = FirstEvidenceById(evidenceText);
  const double projectVersion = ReadProjectVersion();
  const std::string oracleHash = Sha256Hex(ReadTextFile(IndependentOraclePath()));
  int examined = 0;
  for (const std::string& record : CsvDataRecords(ReadCsvFile(AcceptanceLedgerPath()))) {
    const std::string id = CsvField(record, 1);
    const auto found = evidence.find(id);
    message = EvidenceFailure(id, found == evidence.end() ? nullptr : &found->second, projectVersion, oracleHash);
    if (!message.empty()) return false;
    ++examined;
  }
  return examined > 0;
}

}  // namespace velmaris
