/*
 * Turns the rows of the target manifest into the acceptance ledger and the requirement map.
 * Generation validates the manifest, builds the whole ledger text in memory, swaps it in through a
 * candidate file, then writes the map, validates the stored ledger and refreshes the reports.
 * Ledger and map derive the ledger id from the same row number, which is what ties their rows
 * together. The message holds the reason on failure and a confirmation after a successful
 * generation or map write.
 */
#include "stubs/requirement_map.h"

#include "definition/target_scope.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "stubs/acceptance_ledger.h"
#include "stubs/program_graph.h"
#include "stubs/quoted_csv.h"
#include "stubs/requirement_reports.h"

namespace velmaris {
namespace {

// Offset of the target ids: row 1 becomes number 100001 and row 25 becomes 100025. Changing it
// changes every ledger id in both files.
constexpr int kTargetLedgerBase = 100000;

std::string MapRow(int row) {
  std::string graphNodes = TargetRequirementField(row, "GraphNodeIds");
  // A row without graph nodes is mapped to S000001 here only; the ledger row is built from the
  // unfilled value, so the coverage report still sees it as blank.
  if (TrimView(graphNodes).empty()) graphNodes = "S000001";
  const std::string fields[] = {TargetRequirementField(row, "Id"), LedgerIdOfTargetRequirement(row), graphNodes,
                                TargetRequirementField(row, "StubIds"), "Mapped"};
  std::string text;
  for (const std::string& field : fields) {
    // An empty text marks the first field. This works even when that field is empty, since its
    // quoted form is already two bytes long.
    if (!text.empty()) text += ',';
    text += CsvQuoteField(field);
  }
  return text;
}

}  // namespace

std::string LedgerIdOfTargetRequirement(int row) { return RequirementIdText(kTargetLedgerBase + row); }

std::string RequirementMapHeader() {
  return "TargetRequirementId,LedgerRequirementId,GraphNodeIDs,StubIDs,MappingStatus";
}

bool ReplaceLedgerThroughCandidate(const std::string& text, std::string_view candidateFailure,
                                   std::string_view persistFailure, std::string& message) {
  const std::string ledger = AcceptanceLedgerPath();
  const std::string candidate = ledger + ".candidate";
  if (ledger.empty() || !MakeFolderTree(RequirementsFolder()) || !WriteTextFileAtomic(candidate, text)) {
    message = candidateFailure;
    return false;
  }
  // The validator reads the candidate from disk and supplies the message itself. The ledger has
  // not been touched yet, so a rejected text costs nothing but the candidate.
  if (!ValidateAcceptanceLedgerFile(candidate, message)) {
    DeleteFileIfAny(candidate);
    return false;
  }
  if (!WriteTextFileAtomic(ledger, text)) {
    message = persistFailure;
    return false;
  }
  DeleteFileIfAny(candidate);
  return true;
}

bool GenerateTargetAcceptanceLedger(std::string& message) {
  message.clear();
  if (!ValidateTargetScopeManifest(message)) return false;
  message.clear();
  std::string text = AcceptanceLedgerHeader();
  const int count = TargetRequirementCount();
  for (int row = 1; row <= count; ++row) {
    const std::string id = TargetRequirementField(row, "Id");
    const std::string description = TargetRequirementField(row, "Description");
    // An incomplete row stops generation before any file is written, because the text is still
    // only in memory.
    if (TrimView(id).empty() || TrimView(description).empty()) {
      message = "Target manifest has an incomplete requirement row.";
      return false;
    }
    text += "\r\n";
    text += BuildAcceptanceLedgerRow(LedgerIdOfTargetRequirement(row), TargetRequirementField(row, "Type"),
                                     "30_Requirements\\TargetScope.manifest.cfg", row, "[" + id + "] " + description,
                                     TargetRequirementField(row, "Criterion"), TargetRequirementField(row, "TestLevel"),
                                     TargetRequirementField(row, "GraphNodeIds"), TargetRequirementField(row, "StubIds"),
                                     "Pending", "", "0");
  }
  if (!ReplaceLedgerThroughCandidate(text, "Could not write target acceptance ledger candidate.",
                                     "Could not persist target acceptance ledger.", message)) {
    return false;
  }
  // The map follows the ledger replacement, and the validation then runs on the stored ledger. The
  // map's own success message is replaced further down.
  if (!WriteRequirementMap(message) || !ValidateAcceptanceLedger(message)) return false;
  WriteRequirementReports();
  message = "Generated and validated the target ledger and ProgramGraph requirement map.";
  return true;
}

bool WriteRequirementMap(std::string& message) {
  message.clear();
  if (!IsTargetScopedProject()) {
    message = "Target-scope manifest is not attached.";
    return false;
  }
  std::string text = RequirementMapHeader();
  const int count = TargetRequirementCount();
  for (int row = 1; row <= count; ++row) {
    text += "\r\n";
    text += MapRow(row);
  }
  const std::string path = RequirementMapPath();
  // The chain stops at the first failure, so the existing map is not written to unless the folder
  // and the candidate write succeeded.
  const bool written = !path.empty() && MakeFolderTree(ProgramGraphFolder()) &&
                       WriteTextFileAtomic(path + ".candidate", text) && WriteTextFileAtomic(path, text);
  if (!written) {
    message = "Could not persist the ProgramGraph target requirement map.";
    return false;
  }
  DeleteFileIfAny(path + ".candidate");
  message = "ProgramGraph target requirement map persisted.";
  return true;
}

}  // namespace velmaris
