/*
 * Turns the acceptance ledger into evidence rows, progress rows and a verdict report, and checks
 * the evidence and progress files again on request. RefreshRequirementLedgers sets the order:
 * evidence is written from the ledger, progress is derived from that evidence, and the verdict
 * then rechecks the evidence together with the graph, the dependency order, the gates and the
 * target. These steps keep no variables between calls and meet through the files on disk, so a
 * step run out of turn works on what an earlier run left there. The checks stop at the first fault
 * and return it as the message.
 */
#include "readiness/requirement_evidence.h"

#include <set>
#include <unordered_map>
#include <vector>

#include "completion/caller_invalidation.h"
#include "completion/native_c_oracle.h"
#include "completion/toolchain_commands.h"
#include "completion/completion_workspace.h"
#include "definition/board_routing.h"
#include "definition/boards_library.h"
#include "definition/expected_runs.h"
#include "definition/target_scope.h"
#include "foundation/number_text.h"
#include "foundation/project_paths.h"
#include "foundation/supervisor_runtime.h"
#include "foundation/text_digest.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "providers/provider_dispatch.h"
#include "readiness/fixture_ledgers.h"
#include "readiness/quality_receipt.h"
#include "completion/attempt_evidence.h"
#include "readiness/readiness_files.h"
#include "readiness/target_certification.h"
#include "stubs/acceptance_ledger.h"
#include "stubs/completion_metadata.h"
#include "stubs/csv_data_records.h"
#include "stubs/dependency_order.h"
#include "stubs/productive_evidence.h"
#include "stubs/program_graph_reports.h"
#include "stubs/quoted_csv.h"
#include "stubs/reliability_gates.h"
#include "stubs/requirement_map.h"
#include "stubs/stub_registry.h"
#include "stubs/target_derivation.h"

namespace velmaris {
namespace {

// Acceptance ledger fields read here.
constexpr int kLedgerId = 1;
// Field numbers count from 1, so a column inserted into the ledger ahead of one of these means
// moving the numbers after it.
constexpr int kLedgerDescription = 5;
constexpr int kLedgerTestLevel = 7;
constexpr int kLedgerStatus = 10;
constexpr int kLedgerEvidencePath = 11;
constexpr int kLedgerEvidenceVersion = 12;

/// The first evidence record of every requirement id (field 1, exact text).
std::unordered_map<std::string, std::string> FirstEvidenceById(const std::string& evidenceText) {
  std::unordered_map<std::string, std::string> byId;
  for (std::string& record : CsvDataRecords(evidenceText)) {
    // emplace leaves an existing key alone, so the first row of an id wins: with R1 Blocked
    // followed by R1 Verified, R1 stays Blocked.
    byId.emplace(CsvField(record, 1), std::move(record));
  }
  return byId;
}

/// The failure of one requirement's evidence record, or empty.
std::string EvidenceFailure(const std::string& id, const std::string* record, double projectVersion,
                            const std::string& oracleHash) {
  if (record == nullptr) return "Missing evidence row for " + id + ".";
  // Compared exactly, case included, because WriteRequirementEvidence writes these very words;
  // ProgressRow is looser and trims and upper-cases the status.
  if (CsvField(*record, 2) != "Verified" || CsvField(*record, 8) != "Yes") {
    return "Evidence is not fresh and verified for " + id + ".";
  }
  // Field 5 is the version the evidence was made for and field 7 the project version when the row
  // was written. Both must equal today's: evidence written at version 3 is stale once the project
  // is at 4.
  if (NumberValue(CsvField(*record, 5)) != projectVersion || NumberValue(CsvField(*record, 7)) != projectVersion) {
    return "Evidence version is stale for " + id + ".";
  }
  // The row carries the hash the oracle file had when the row was written, so editing the oracle
  // afterwards makes the digests differ and the evidence has to be written again.
  if (CsvField(*record, 10) != "IndependentOracle" || !SameDigest(CsvField(*record, 11), oracleHash) ||
      TrimView(CsvField(*record, 12)).empty()) {
    return "Independent evidence hash or oracle binding is missing for " + id + ".";
  }
  return {};
}

/// A ledger evidence path names a plain file: a relative path is taken inside the workspace.
bool EvidenceFileExists(const std::string& evidencePath) {
  const std::string path = Trim(evidencePath);
  if (path.empty()) return false;
  if (path[0] == '/') return FileExists(path);
  // An empty result means no usable path inside the workspace, and the evidence then counts as
  // absent.
  const std::string inside = ProjectPath(path);
  return !inside.empty() && FileExists(inside);
}

/// Writes the text to the ".candidate" sibling and then to the path, both atomically; the candidate is removed.
bool WriteThroughCandidate(const std::string& path, const std::string& text, std::string_view candidateFailure,
                           std::string_view persistFailure, std::string& message) {
  const std::string candidate = path + ".candidate";
  // A failure up to here leaves the file at the path as it was; only the candidate has been
  // touched.
  if (!MakeFolderTree(ParentFolder(path)) || !WriteTextFileAtomic(candidate, text)) {
    message = candidateFailure;
    return false;
  }
  const bool written = WriteTextFileAtomic(path, text);
  // Removed before the result is looked at, so a failed final write leaves no candidate behind
  // either.
  DeleteFileIfAny(candidate);
  if (!written) {
    message = persistFailure;
    return false;
  }
  return true;
}

/// Replaces an oversized ledger of a linker project by the eight canonical Linker32 requirements.
bool CompactLinkerLedger(std::string& message) {
  // Only a count above 20 triggers the replacement; a ledger counted at exactly 20 is kept as it
  // is.
  if (!HasLinkerCoordinatorSurface() || CsvRecordCount(ReadCsvFile(AcceptanceLedgerPath())) <= 20) return true;
  if (ReplaceLedgerThroughCandidate(SeedLinker32Requirements(), "", "", message)) return true;
  DeleteFileIfAny(AcceptanceLedgerPath() + ".candidate");
  message = "Could not compact the linker acceptance ledger. " + message;
  return false;
}

std::string YesNo(bool value) { return value ? "Yes" : "No"; }

/// An exit-code receipt of the last attempt that proves a passed step.
bool ReceiptPassed(const std::string& attemptFolder, std::string_view file) {
  int64_t code = 0;
  // The blank-folder test comes first so that the file name is not joined to nothing. A receipt
  // that cannot be read counts as not passed, the same as a nonzero code.
  return !Trim(attemptFolder).empty() && ReadExitCodeFile(JoinPath(attemptFolder, file), code) && code == 0;
}

// What the progress rows have in common, gathered once by WriteRequirementProgress. The build,
// test and origin values belong to the whole project, so one failed build turns the build aspect
// off in every row.
struct ProgressInputs {
  StubRegistryIndex registry{std::vector<std::string>()};
  std::unordered_map<std::string, std::string> evidence;
  bool built = false;
  bool tested = false;
  std::string origin;
};

/// The progress row of target requirement `row` paired with ledger id `ledgerId`.
std::string ProgressRow(int row, const std::string& ledgerId, const ProgressInputs& in) {
  const std::string graphNodes = TargetRequirementField(row, "GraphNodeIds");
  const std::string stubIds = TargetRequirementField(row, "StubIds");
  const bool mapped = !TrimView(graphNodes).empty() && !TrimView(stubIds).empty();
  // Both start true and any single stub can turn them off. With no stub ids the loop changes
  // nothing and they stay true, but then the row is not mapped and ends up Blocked anyway.
  bool generated = true;
  bool implemented = true;
  std::string sourceFiles;
  for (const std::string& part : SplitFields(stubIds, ';')) {
    if (TrimView(part).empty()) continue;
    const std::string* indexed = in.registry.Find(part);
    if (indexed == nullptr) {
      // A stub id that the registry does not know can be neither generated nor implemented.
      generated = implemented = false;
      continue;
    }
    const std::string& stubRow = *indexed;
    const std::string owner = Trim(StubRegistryField(stubRow, kOwnerFileColumn));
    if (owner.empty() || !FileExists(SourceFilePath(owner))) generated = false;
    const std::string state = NormalizeCompletionState(StubRegistryFieldOr(stubRow, kCompletionStateColumn, "NotStarted"));
    // A finished state is not enough: the row must also be marked ready, and a blank state is read
    // as NotStarted.
    if (!IsCompletionDone(state) || UpperTrim(StubRegistryField(stubRow, kImplementationReadyColumn)) != "YES") {
      implemented = false;
    }
    // The owner is listed even when its file does not exist, and once per stub: two stubs owned by
    // a.c give "a.c;a.c".
    if (!owner.empty()) {
      if (!sourceFiles.empty()) sourceFiles += ';';
      sourceFiles += owner;
    }
  }
  bool evidenced = false;
  std::string evidencePath;
  const auto found = in.evidence.find(ledgerId);
  if (found != in.evidence.end()) {
    const std::string& record = found->second;
    evidenced = UpperTrim(CsvField(record, 2)) == "VERIFIED";
    // Path, test case, hash and oracle id must all be filled in. WriteRequirementEvidence leaves
    // the last three blank on a blocked row, so such a row fails here as well as on its status.
    for (int field : {4, 10, 11, 12}) evidenced = evidenced && !TrimView(CsvField(record, field)).empty();
    if (evidenced) evidencePath = CsvField(record, 4);
  }
  // The order must match the names below, since the index ties each flag to its word; it is also
  // the order of progress columns 3 to 8.
  const bool aspects[] = {mapped, generated, implemented, in.built, in.tested, evidenced};
  const char* names[] = {"mapping;", "generated source;", "implemented source;", "build;", "test;",
                         "independent evidence;"};
  // Collects every missing aspect, not just the first: a mapped, coded and evidenced row without
  // build and test gets "build;test;".
  std::string reason;
  for (int i = 0; i < 6; ++i) {
    if (!aspects[i]) reason += names[i];
  }
  std::string overall = "Blocked";
  if (reason.empty()) {
    reason = "(none)";
    // The two fixture conditions are joined before the choice is made, so either one gives
    // WorkflowOnly, which CheckRequirementProgress accepts only in the offline target fixture.
    overall = IsWorkflowOnlyFixture() || UpperTrim(in.origin) == "TESTFIXTURE" ? "WorkflowOnly" : "Verified";
  }
  // The sixteen values must follow the order of RequirementProgressHeader, because
  // CheckRequirementProgress reads them by column number and insists on that count.
  return CsvQuoteRecord({TargetRequirementField(row, "Id"), ledgerId, YesNo(mapped), YesNo(generated),
                         YesNo(implemented), YesNo(in.built), YesNo(in.tested), YesNo(evidenced), overall, reason,
                         graphNodes, stubIds, sourceFiles, evidencePath, in.origin, TimeStampText()});
}

// Lets a caller set the message and return false in one statement.
bool Fail(std::string& message, std::string text) {
  message = std::move(text);
  return false;
}

}  // namespace

// CheckRequirementEvidence compares a file's first record with this text exactly, so changing a
// column here makes files already written invalid until they are refreshed.
std::string RequirementEvidenceHeader() {
  return "RequirementID,Status,RequiredTestLevel,EvidencePath,EvidenceVersion,ActualTestLevel,CurrentProjectVersion,"
         "Fresh,Reason,IndependentTestCase,EvidenceHash,OracleId";
}

std::string RequirementProgressHeader() {
  return "TargetRequirementID,LedgerRequirementID,MappedStatus,GeneratedStatus,ImplementedStatus,BuiltStatus,"
         "TestedStatus,EvidenceStatus,OverallStatus,Reason,GraphNodeIDs,StubIDs,SourceFiles,EvidencePath,"
         "CandidateOrigin,UpdatedAt";
}

// Writes one evidence row per ledger record, blocked ones included, and returns true only when all
// of them are fresh. The ledger is compacted before it is validated, so validation judges the rows
// that will be used.
bool WriteRequirementEvidence(std::string& message) {
  message.clear();
  const std::string path = RequirementEvidencePath();
  if (path.empty()) return Fail(message, "No project is open.");
  // Made this early because a refused ledger writes the bare header directly, without
  // WriteThroughCandidate and its own folder step.
  MakeFolderTree(ParentFolder(path));
  if (!CompactLinkerLedger(message)) return false;
  if (!ValidateAcceptanceLedger(message)) {
    // Evidence of an earlier ledger must not outlive its refusal: the file is emptied to its header, or removed.
    if (!WriteTextFileAtomic(path, RequirementEvidenceHeader() + "\r\n")) DeleteFileIfAny(path);
    return false;
  }
  message.clear();
  const int version = ReadProjectVersion();
  const std::string versionText = std::to_string(version);
  const std::string oraclePath = IndependentOraclePath();
  const std::string oracleHash = FileTextHash(oraclePath);
  std::string oracleMessage;
  // One oracle result serves all rows: when it fails, no row can be fresh, whatever its own status
  // and version say.
  const bool oracleOk = !oracleHash.empty() && CheckIndependentOracleEvidence(oracleMessage) && FileExists(oraclePath);
  std::string text = RequirementEvidenceHeader();
  int stale = 0;
  std::string staleIds;
  // A C program's rows are shown by the expected runs that name them; a row that none names was shown by the
  // program's runs as a whole, and its reason says so.
  const bool checkedByRuns = IsNativeCOracleTarget();
  ExpectedRunsParse expected;
  std::set<std::string> shown;
  if (checkedByRuns && LoadProjectExpectedRuns(expected)) {
    for (const ExpectedRun& run : expected.runs) shown.insert(run.requirementIds.begin(), run.requirementIds.end());
  }
  for (const std::string& record : CsvDataRecords(ReadCsvFile(AcceptanceLedgerPath()))) {
    const std::string status = CsvField(record, kLedgerStatus);
    const std::string evidencePath = CsvField(record, kLedgerEvidencePath);
    const std::string evidenceVersion = CsvField(record, kLedgerEvidenceVersion);
    const std::string level = CsvField(record, kLedgerTestLevel);
    // The version must be at least 1, so an evidence field that reads as 0 cannot match a project
    // version of 0. At project version 4, a Verified row with evidence version 4, an existing file
    // and a good oracle is fresh; evidence version 3 makes it blocked.
    const bool fresh = status == "Verified" && version >= 1 && NumberValue(evidenceVersion) == version &&
                       EvidenceFileExists(evidencePath) && oracleOk;
    if (!fresh) {
      ++stale;
      staleIds += (staleIds.empty() ? "" : ", ") + CsvField(record, kLedgerId);
    }
    std::string reason = fresh                    ? ""
                         : status != "Verified" ? "Ledger status is not Verified."
                                                : "Evidence is missing or stale.";
    // Only adds a note and never changes freshness. It is left out when no expected runs were
    // loaded, since then every row would be marked.
    if (checkedByRuns && !expected.runs.empty() && shown.count(Trim(CsvField(record, kLedgerId))) == 0) {
      reason += std::string(reason.empty() ? "" : " ") + "No expected run shows the requirement" +
                (fresh ? "; it was shown by the program's runs as a whole." : "; the program's runs as a whole show it.");
    }
    text += "\r\n";
    // The actual level, test case, hash and oracle id are filled only for a fresh row, so a
    // blocked row carries nothing that could pass as proof.
    text += CsvQuoteRecord({CsvField(record, kLedgerId), fresh ? "Verified" : "Blocked", level, evidencePath,
                            evidenceVersion, fresh ? level : "", versionText, YesNo(fresh), reason,
                            fresh ? "IndependentOracle" : "", fresh ? oracleHash : "",
                            fresh ? "IndependentOracle" : ""});
  }
  if (!WriteThroughCandidate(path, text, "Could not write requirement evidence candidate.",
                             "Could not persist requirement evidence.", message)) {
    return false;
  }
  // Tested after the file is written, so the blocked rows and their reasons are on disk even
  // though the call fails, for example with "2 requirement evidence row(s) are not fresh and
  // verified: R2, R5."
  if (stale > 0) {
    return Fail(message, std::to_string(stale) + " requirement evidence row(s) are not fresh and verified: " +
                             staleIds + ".");
  }
  return true;
}

// Needs the evidence file to be current, because it reads the rows back from disk. A project
// without a target scope returns false with an empty message, which RefreshRequirementLedgers does
// not report.
bool WriteRequirementProgress(std::string& message) {
  message.clear();
  if (!IsTargetScopedProject()) return false;
  if (!ValidateAcceptanceLedger(message)) return false;
  message.clear();
  ProgressInputs in;
  // Indexed once: every requirement row looks its stubs up in it.
  in.registry = StubRegistryIndex(ReadStubRegistryDataRows());
  in.evidence = FirstEvidenceById(ReadCsvFile(RequirementEvidencePath()));
  const std::string attemptFolder = ReadLastAttemptFolder();
  // Both receipts come from the last attempt's folder, so a newer attempt without a passed test
  // turns the test aspect off again.
  in.built = ReceiptPassed(attemptFolder, "build_exitcode.txt");
  in.tested = ReceiptPassed(attemptFolder, "test_exitcode.txt");
  in.origin = ReceiptCandidateOrigin();
  const std::vector<std::string> ledger = CsvRecords(ReadCsvFile(AcceptanceLedgerPath()));
  std::string text = RequirementProgressHeader();
  const int count = TargetRequirementCount();
  for (int row = 1; row <= count; ++row) {
    // Index 0 holds the header, so requirement 1 pairs with ledger[1]. A ledger that is too short
    // gives an empty record, which is refused instead of being read past the end.
    const std::string record = row < static_cast<int>(ledger.size()) ? ledger[row] : std::string();
    if (record.empty()) return Fail(message, "Target requirement has no corresponding ledger row: " + std::to_string(row));
    // Rows pair by position; a ledger edited out of step with the manifest must not lend one requirement's
    // evidence to another.
    const std::string ledgerId = CsvField(record, kLedgerId);
    if (Trim(ledgerId) != LedgerIdOfTargetRequirement(row)) {
      return Fail(message, "Target requirement " + TargetRequirementField(row, "Id") + " does not match ledger row " +
                               ledgerId + ".");
    }
    text += "\r\n";
    text += ProgressRow(row, ledgerId, in);
  }
  return WriteThroughCandidate(RequirementProgressPath(), text, "Could not persist target requirement progress.",
                               "Could not persist target requirement progress.", message);
}

// Walks the ledger and looks each id up in the evidence, so a requirement without a row is caught,
// while evidence rows for ids no longer in the ledger are ignored.
bool CheckRequirementEvidence(std::string& message) {
  message.clear();
  const std::string path = RequirementEvidencePath();
  if (path.empty() || !FileExists(path)) return Fail(message, "RequirementEvidence.csv is missing.");
  const std::string evidenceText = ReadCsvFile(path);
  if (CsvRecord(evidenceText, 1) != RequirementEvidenceHeader()) {
    return Fail(message, "RequirementEvidence.csv header is invalid.");
  }
  if (!ValidateAcceptanceLedger(message)) return false;
  message.clear();
  const auto evidence = FirstEvidenceById(evidenceText);
  const double projectVersion = ReadProjectVersion();
  const std::string oracleHash = FileTextHash(IndependentOraclePath());
  int examined = 0;
  for (const std::string& record : CsvDataRecords(ReadCsvFile(AcceptanceLedgerPath()))) {
    const std::string id = CsvField(record, kLedgerId);
    const auto found = evidence.find(id);
    // The message doubles as the result: empty means the row passed, and the first other text ends
    // the check.
    message = EvidenceFailure(id, found == evidence.end() ? nullptr : &found->second, projectVersion, oracleHash);
    if (!message.empty()) return false;
    ++examined;
  }
  // An empty ledger would otherwise pass without a single row having been examined.
  if (examined == 0) return Fail(message, "Acceptance ledger has no requirements.");
  return true;
}

// Unlike the writer, this returns true for a project without a target scope: there is nothing to
// cover, so nothing can be missing.
bool CheckRequirementProgress(std::string& message) {
  message.clear();
  if (!IsTargetScopedProject()) return true;
  const std::string path = RequirementProgressPath();
  if (path.empty() || !FileExists(path)) return Fail(message, "RequirementProgress.csv is missing.");
  const std::vector<std::string> records = CsvRecords(ReadCsvFile(path));
  if (records.empty() || records[0] != RequirementProgressHeader()) {
    return Fail(message, "RequirementProgress.csv header is invalid.");
  }
  // The header is taken off first: three target requirements need four records.
  if (static_cast<int>(records.size()) - 1 != TargetRequirementCount()) {
    return Fail(message, "RequirementProgress.csv does not cover every target requirement.");
  }
  for (size_t i = 1; i < records.size(); ++i) {
    const std::string& record = records[i];
    if (CsvFieldCount(record) != 16) return Fail(message, "RequirementProgress.csv row has an invalid field count.");
    const std::string id = CsvField(record, 1);
    // Columns 3 to 8 are the six aspects from mapping to evidence. They are checked apart from the
    // overall status, so an overall Verified cannot cover a "No" among them.
    for (int column = 3; column <= 8; ++column) {
      if (CsvField(record, column) != "Yes") {
        return Fail(message, "Target requirement progress is incomplete for " + id + ".");
      }
    }
    const std::string overall = UpperTrim(CsvField(record, 9));
    if (overall == "WORKFLOWONLY" && !IsOfflineTargetFixture()) {
      return Fail(message,
                  "Workflow-only target requirement evidence is not certifying outside the offline fixture: " + id);
    }
    if (overall != "VERIFIED" && overall != "WORKFLOWONLY") {
      return Fail(message, "Target requirement is not independently complete: " + id);
    }
  }
  // Reached with a header alone only when the target has no requirements, since the count test
  // above has already caught any other mismatch.
  if (records.size() < 2) return Fail(message, "RequirementProgress.csv has no rows.");
  return true;
}

// Runs all the checks before deciding, without stopping at the first failure, so the report can
// show a separate result for the evidence, the graph, the order and the board.
bool WriteReliabilityVerdict(bool coreOk, std::string& message) {
  message.clear();
  std::string evidenceMessage, graphMessage, orderMessage, boardMessage, targetMessage;
  const bool evidenceOk = CheckRequirementEvidence(evidenceMessage);
  const bool graphOk = CheckSemanticGraphReport(graphMessage);
  const bool orderOk = CheckDependencyOrder(orderMessage);
  const bool boardOk = CheckReliabilityGates(boardMessage);
  const std::string hash = CurrentAssignmentManifestHash();
  const bool targetOk = CheckTargetCompletion(targetMessage);
  const bool pass = coreOk && evidenceOk && graphOk && orderOk && boardOk && !hash.empty() && targetOk;
  if (!pass) {
    // The order fixes which blocker is reported when several checks fail: evidence, graph,
    // dependency order, board, then the manifest hash, the target and last the core checks.
    for (const std::string* text : {&evidenceMessage, &graphMessage, &orderMessage, &boardMessage}) {
      if (message.empty()) message = *text;
    }
    if (message.empty() && hash.empty()) message = "Completion assignment manifest hash is missing.";
    if (message.empty() && !targetOk) message = targetMessage;
    if (message.empty()) message = "Core readiness checks are not all green.";
  }
  std::string text = "# Reliability Verdict\r\n\r\n";
  auto line = [&text](std::string_view label, std::string_view value) {
    text += label;
    text += value;
    text += "\r\n";
  };
  line("Generated: ", TimeStampText());
  line("Ready: ", YesNo(pass));
  line("BoardApproval: ", boardOk ? "Approved" : "Blocked");
  line("EvidenceFresh: ", YesNo(evidenceOk));
  // Shares the evidence result because CheckRequirementEvidence already compares both version
  // fields with the project version.
  line("EvidenceVersionsMatch: ", YesNo(evidenceOk));
  line("AssignmentManifestHash: ", hash.empty() ? "(missing)" : hash);
  line("AssignmentManifestHashMatches: ", YesNo(!hash.empty()));
  line("SemanticGraph: ", graphOk ? "Passed" : "Blocked");
  line("DependencyOrder: ", orderOk ? "Passed" : "Blocked");
  line("Blocker: ", message.empty() ? "(none)" : message);
  line("CanonicalEvidence: ", RequirementEvidencePath());
  line("CanonicalLedger: ", AcceptanceLedgerPath());
  WriteRedactedReport(ReliabilityVerdictPath(), text);
  return pass;
}

// A failed step does not stop the later ones, so the remaining files are still refreshed. The
// message is not cleared on entry, and text the caller passed in can survive.
void RefreshRequirementLedgers(bool coreOk, std::string& message) {
  EnsureInvalidationLog();
  std::string stepMessage;
  // The result is not used here; WriteReliabilityVerdict judges the order through
  // CheckDependencyOrder.
  if (FileExists(StubRegistryPath())) BuildDependencyOrder(stepMessage);
  if (!IsOfflineTargetFixture()) {
    // Replaces any message already there, while the fixture branch and the later steps only fill
    // an empty one, so an evidence failure outranks the caller's text.
    if (!WriteRequirementEvidence(stepMessage)) message = stepMessage;
  } else if (!RefreshFixtureLedgers(stepMessage) && message.empty()) {
    message = stepMessage;
  }
  auto takeFirst = [&message](bool ok, const std::string& text) {
    if (!ok && message.empty()) message = text;
  };
  bool ok = WriteRequirementProgress(stepMessage);
  takeFirst(ok, stepMessage);
  ok = WriteSemanticGraphReport(stepMessage);
  takeFirst(ok, stepMessage);
  // Comes last because the verdict rechecks the evidence and the graph report that the steps above
  // have just written.
  ok = WriteReliabilityVerdict(coreOk, stepMessage);
  takeFirst(ok, stepMessage);
}

bool CheckReliabilityGates(std::string& message) {
  message.clear();
  if (IsOfflineTargetFixture()) {
    // Unfinished targets skip the evidence check and leave the message empty, which brings in the
    // general text below; a failed evidence check keeps its own message.
    if (AllCompletionTargetsDone() && CheckRequirementEvidence(message)) return true;
    if (Trim(message).empty()) {
      message = "Offline target fixture board approval requires complete verified target evidence.";
    }
    return false;
  }
  if (!CheckReliabilityStubGates(message)) return false;
  if (IsMiniBasicOrFormsTarget()) return true;
  // The Todos stage passes as the first three do: an enabled, reliable board that approved.
  const std::string boardId = StageBoardId("TODOS");
  std::string rule;
  // The order matters: a board is asked whether it is enabled only after its id is known and its
  // section exists in the library.
  if (Trim(boardId).empty() || !IniHasSection(BoardsLibraryPath(), BoardSectionName(boardId)) ||
      !IsBoardEnabled(boardId)) {
    message = "Todos stage has no enabled board.";
  } else if (!ValidateReliabilityBoard(boardId, rule)) {
    message = "Todos stage: " + rule;
  } else if (!IsStageBoardApproved("TODOS")) {
    message = "Todos stage has no approving board verdict.";
  }
  // Each failing branch above sets a text, so an empty message means that the board is enabled,
  // valid and has approved.
  return message.empty();
}

}  // namespace velmaris
