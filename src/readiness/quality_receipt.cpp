/*
 * Writes the project's quality receipt and later decides whether it still holds.
 * WriteQualityReceipt stores a pass or a failure together with digests of the assignment, sources,
 * behavior manifest and evidence; CheckQualityReceipt obtains the current digests and refuses the
 * receipt once one differs. Those inputs must therefore be final before a passing receipt is
 * written, and a later edit to them calls for a new one. Outside fixture mode an assignment digest
 * must also be recorded in the execution runtime first. State lives in the project's files, not in
 * memory, so a check sees changes made since the receipt was written.
 */
#include "readiness/quality_receipt.h"

#include <array>

#include "completion/attempt_evidence.h"
#include "completion/completion_workspace.h"
#include "completion/fixture_receipts.h"
#include "foundation/number_text.h"
#include "foundation/project_paths.h"
#include "foundation/run_cancel.h"
#include "foundation/supervisor_runtime.h"
#include "foundation/text_digest.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/files.h"
#include "providers/provider_dispatch.h"
#include "stubs/acceptance_ledger.h"
#include "stubs/productive_evidence.h"
#include "stubs/stub_registry.h"

namespace velmaris {
namespace {

constexpr std::string_view kFailureSeparator = " || ";

std::string VersionText() { return std::to_string(ReadProjectVersion()); }

// Keeps a multi-line failure on one INI line: "A\r\nB" becomes "A || B". A raw CRLF would end the
// FailureText value early and leave the rest as stray lines in the receipt.
std::string OneLine(std::string_view text) { return ReplaceAll(text, "\r\n", kFailureSeparator); }

/// A receipt origin that may pass: a provider candidate, or the fixture's own candidate in fixture mode.
bool OriginMayPass(std::string_view origin) {
  // Applied both when a receipt is written and when it is checked, so a receipt earned by the
  // fixture's candidate stops passing as soon as fixture mode is off.
  const std::string upper = UpperTrim(origin);
  return upper == "PROVIDER" || (upper == "TESTFIXTURE" && IsOfflineTargetFixture());
}

/// The cycle file's id, or a fresh "QC-" id that is not saved.
std::string FreshCycleId() { return "QC-" + SafeIdentifier(TimeStampText()); }

// The id labels the receipt with its cycle; CheckQualityReceipt does not compare it, so a fresh id
// does not make a receipt stale.
std::string ReceiptCycleId() {
  const std::string stored = Trim(IniRead(QualityCyclePath(), "QualityCycle", "QualityCycleId", ""));
  return stored.empty() ? FreshCycleId() : stored;
}

// The key is only a view and must outlive the list, as the string literals used here do; the value
// is owned.
struct KeyValue {
  std::string_view key;
  std::string value;
};

// Values are written as they are, without escaping, so a caller must flatten line breaks first
// (see OneLine).
std::string SectionText(std::string_view section, const std::vector<KeyValue>& lines) {
  std::string text(1, '[');
  text += section;
  text += "]\r\n";
  for (const KeyValue& line : lines) {
    text += line.key;
    text += '=';
    text += line.value;
    text += "\r\n";
  }
  return text;
}

// Completion excuses MaxRefined only. A completed row with QA state MaxRefined passes the first
// test, but the same row still blocks release if either state is Blocked, if completeness is
// NeedsRevisit, or if its revisit column says Yes.
bool RowIsUnresolved(std::string_view row) {
  const std::string completeness = UpperTrim(StubRegistryField(row, kCompletenessStateColumn));
  const std::string qa = UpperTrim(StubRegistryField(row, kQaStateColumn));
  // A MaxRefined row that has since been completed is settled; only an unfinished one still blocks release.
  const bool done = IsCompletionDone(Trim(StubRegistryField(row, kCompletionStateColumn)));
  if (!done && (completeness == "MAXREFINED" || qa == "MAXREFINED")) return true;
  if (completeness == "BLOCKED" || completeness == "NEEDSREVISIT" || qa == "BLOCKED") return true;
  return NormalizeYesNo(StubRegistryField(row, kNeedsRevisitColumn), "No") == "Yes";
}

// Returns false in every case, so a caller can set the reason and leave in one return statement.
bool Fail(std::string& message, std::string text) {
  message = std::move(text);
  return false;
}

}  // namespace

std::string QualityReceiptPath() { return ProjectPath("70_Readiness/QualityReceipt.cfg"); }

// A missing file gives an empty string, not the digest of empty text, so absence stays
// distinguishable from an empty file.
std::string FileTextHash(std::string_view path) {
  if (path.empty() || !FileExists(path)) return {};
  return Sha256Hex(ReadTextFile(path));
}

// The recorded digest wins; it is computed on the spot only in fixture mode with nothing recorded.
// Otherwise the result may be empty, which CheckQualityReceipt rejects.
std::string CurrentAssignmentManifestHash() {
  const std::string stored = Trim(ExecutionRuntimeValue("AssignmentManifestHash"));
  if (stored.empty() && IsOfflineTargetFixture()) return ComputeAssignmentManifestHash();
  return stored;
}

// Digests the root source, then the name and text of each regular file directly in the source
// folder, then the project version. Subfolders and dot files do not count. Renaming a file or
// raising the version changes the digest even when no source text changed, and the result depends
// on the order ListFolder returns.
std::string ComputeSourceHash() {
  std::string text = ReadTextFile(RootSourcePath());
  const std::string folder = SourceFolder();
  if (!folder.empty()) {
    for (const FolderEntry& entry : ListFolder(folder)) {
      if (entry.kind != PathKind::File || entry.name.empty() || entry.name[0] == '.') continue;
      text += entry.name;
      text += ReadTextFile(JoinPath(folder, entry.name));
    }
  }
  text += VersionText();
  return Sha256Hex(text);
}

std::string ComputeBehaviorManifestHash() { return FileTextHash(IndependentBehaviorManifestPath()); }

std::string ComputeEvidenceHash() {
  return Sha256Hex(ReadTextFile(RequirementEvidencePath()) + ReadTextFile(IndependentOraclePath()));
}

std::string ReceiptCandidateOrigin() { return LastAttemptCandidateOrigin(); }

// The first successful call records the digest; later calls only compare, so a changed assignment
// is refused and the recorded value is never overwritten here.
bool BindAssignmentManifestHash(std::string& message) {
  message.clear();
  const std::string digest = Trim(ComputeDefinitionAssignmentHash());
  // A SHA-256 digest in hex has 64 characters; any other length counts as a failed calculation and
  // must not be recorded.
  if (digest.size() != 64) return Fail(message, "Could not calculate the immutable assignment manifest hash.");
  // The recorded value itself: the fixture's stand-in digest of CurrentAssignmentManifestHash is no binding.
  const std::string recorded = Trim(ExecutionRuntimeValue("AssignmentManifestHash"));
  if (!recorded.empty()) {
    if (recorded != digest) return Fail(message, "Assignment manifest changed after completion began.");
    return true;
  }
  if (!RecordAssignmentHash(digest)) {
    return Fail(message, "Could not record the assignment manifest hash in the completion runtime.");
  }
  return true;
}

// Stops at the first unresolved row and names its stub. A missing registry fails, while an
// existing one without data rows passes.
bool CheckUnresolvedQualityStates(std::string& message) {
  message.clear();
  const std::string path = StubRegistryPath();
  if (path.empty() || !FileExists(path)) return Fail(message, "Stub registry is missing.");
  for (const std::string& row : ReadStubRegistryDataRows()) {
    if (RowIsUnresolved(row)) {
      return Fail(message, "Unresolved quality state remains for " + StubRegistryField(row, kStubIdColumn) + ".");
    }
  }
  return true;
}

// Judges the caller's three results and the evidence files without reading or writing the receipt.
// Cancellation is tested first, so a cancelled run reports that and not an incomplete verdict.
bool CheckReleaseQualityGate(bool coreOk, bool evidenceOk, bool verdictOk, std::string& message) {
  message.clear();
  if (CancelRequested()) return Fail(message, "Quality cycle cancelled.");
  if (!coreOk || !evidenceOk || !verdictOk) {
    return Fail(message, "Core, independent evidence, or reliability verdict is incomplete.");
  }
  if (!FileExists(IndependentBehaviorManifestPath())) return Fail(message, "Independent behavior manifest is missing.");
  const std::string oracle = IndependentOraclePath();
  if (!FileExists(oracle)) return Fail(message, "Independent oracle evidence is missing.");
  // A missing status reads as empty and so fails like any other value than Passed.
  if (UpperTrim(IniRead(oracle, "IndependentOracle", "OracleStatus", "")) != "PASSED") {
    return Fail(message, "Independent oracle result is not Passed.");
  }
  return CheckUnresolvedQualityStates(message);
}

// Returns true only for a pass that also survives CheckQualityReceipt. With `pass` false the
// receipt is still written, but the result is false and `message` carries the failure text, so
// false does not mean that nothing was saved.
bool WriteQualityReceipt(bool pass, std::string_view text, std::string& message) {
  message.clear();
  const std::string path = QualityReceiptPath();
  if (path.empty()) return Fail(message, "No project is open.");
  MakeFolderTree(ParentFolder(path));
  MakeFolderTree(ParentFolder(IndependentOraclePath()));
  const std::string assignment = CurrentAssignmentManifestHash();
  const std::string source = ComputeSourceHash();
  const std::string behavior = ComputeBehaviorManifestHash();
  const std::string evidence = ComputeEvidenceHash();
  const std::string origin = ReceiptCandidateOrigin();
  const std::string cycleId = ReceiptCycleId();
  std::string failureText(text);
  // The downgrade must come before `passed` and the lines are built, because every verdict below
  // derives from `pass`. It also replaces the caller's text with the origin reason.
  if (pass && !OriginMayPass(origin)) {
    failureText = "Fixture and recovery-fallback candidates cannot receive a production quality receipt.";
    pass = false;
  }
  const std::string passed = pass ? "Passed" : "Failed";
  std::vector<KeyValue> lines = {
      {"Ready", pass ? "Yes" : "No"},
      {"QualityStatus", pass ? "Passed" : "NotReady"},
      {"QualityCycleId", cycleId},
      {"AssignmentManifestHash", assignment},
      {"SourceHash", source},
      {"BehaviorManifestHash", behavior},
      {"EvidenceHash", evidence},
      {"ProjectVersion", VersionText()},
      {"CandidateOrigin", origin},
      {"IndependentOracleResult", passed},
  };
  // The eight release dimensions are not measured one by one: they follow the single pass flag.
  for (std::string_view dimension : {"PositiveTest", "NegativeTest", "EdgeTest", "IntegrationTest", "Determinism",
                                     "BuildPackaging", "SecurityInputValidation", "HelpDocumentation"}) {
    lines.push_back({dimension, passed});
  }
  lines.push_back({"UnresolvedFindings", pass ? "0" : "1"});
  lines.push_back({"BoardVerdict", pass ? "Approved" : "Pending"});
  lines.push_back({"InspectorVerdict", pass ? "Approved" : "Pending"});
  lines.push_back({"FailureText", OneLine(failureText)});
  lines.push_back({"LastUpdated", TimeStampText()});
  if (!WriteTextFileAtomic(path, SectionText("QualityReceipt", lines))) {
    return Fail(message, "QualityReceipt.cfg could not be written.");
  }
  // Reading the receipt back tests it against the current files and the stub registry. One
  // unresolved stub row makes this call return false although the file already says Ready=Yes, so
  // readiness is decided by CheckQualityReceipt and not by that key alone.
  if (pass) return CheckQualityReceipt(message);
  return Fail(message, failureText);
}

// A missing key reads as empty and does not pass.
bool ReceiptDimensionPassed(std::string_view receiptPath, std::string_view key) {
  const std::string value = UpperTrim(IniRead(receiptPath, "QualityReceipt", key, ""));
  return value == "PASSED" || value == "APPROVED" || value == "YES";
}

// Cheap status and origin tests come first, then the digests, then the individual results; the
// first mismatch sets `message` and ends the check.
bool CheckQualityReceipt(std::string& message) {
  message.clear();
  const std::string path = QualityReceiptPath();
  if (path.empty() || !FileExists(path)) return Fail(message, "QualityReceipt.cfg is missing.");
  const IniSnapshot receipt(path);
  auto value = [&](std::string_view key, std::string_view fallback = "") {
    return receipt.Read("QualityReceipt", key, fallback);
  };
  if (UpperTrim(value("Ready", "No")) != "YES") return Fail(message, "Quality receipt is not ready.");
  if (UpperTrim(value("QualityStatus")) != "PASSED") return Fail(message, "Quality receipt status is not Passed.");
  if (!OriginMayPass(value("CandidateOrigin"))) {
    return Fail(message, "Only provider-origin candidates may pass production readiness.");
  }
  const std::string assignment = Trim(value("AssignmentManifestHash"));
  // The empty test is needed because a receipt without a digest would otherwise equal a runtime
  // that has none recorded.
  if (assignment.empty() || assignment != CurrentAssignmentManifestHash()) {
    return Fail(message, "Quality receipt assignment hash is stale.");
  }
  if (!SameDigest(ComputeBehaviorManifestHash(), value("BehaviorManifestHash"))) {
    return Fail(message, "Quality receipt behavior manifest hash is stale.");
  }
  if (!SameDigest(ComputeEvidenceHash(), value("EvidenceHash"))) {
    return Fail(message, "Quality receipt evidence hash is stale.");
  }
  if (!SameDigest(value("SourceHash"), ComputeSourceHash())) {
    return Fail(message, "Quality receipt source hash is stale.");
  }
  // A missing version counts as -1. The version is also part of the source digest, so a raised
  // version is normally reported above as a stale source hash.
  if (NumberValue(value("ProjectVersion", "-1")) != ReadProjectVersion()) {
    return Fail(message, "Quality receipt project version is stale.");
  }
  if (UpperTrim(value("IndependentOracleResult")) != "PASSED") return Fail(message, "Independent oracle did not pass.");
  for (std::string_view dimension : {"PositiveTest", "NegativeTest", "EdgeTest", "IntegrationTest", "Determinism",
                                     "BuildPackaging", "SecurityInputValidation", "HelpDocumentation"}) {
    if (!ReceiptDimensionPassed(path, dimension)) {
      return Fail(message, "One or more release-quality dimensions did not pass.");
    }
  }
  // A missing count defaults to 1 and so blocks, instead of passing as zero findings.
  if (NumberValue(value("UnresolvedFindings", "1")) != 0) {
    return Fail(message, "Quality receipt contains unresolved findings.");
  }
  if (UpperTrim(value("BoardVerdict")) != "APPROVED" || UpperTrim(value("InspectorVerdict")) != "APPROVED") {
    return Fail(message, "Required approval verdicts are missing.");
  }
  // None of the receipt's digests covers the stub registry, so its rows are examined afresh; a
  // stub blocked after the receipt was written still stops release.
  return CheckUnresolvedQualityStates(message);
}

// Counts consecutive runs that end with the same sources and the same failure text. With the
// previous run's digests stored, a stored count of 2 becomes 3 on an identical failure and 0 once
// either digest differs; a new project version also resets it, being part of the source digest.
// The result is true in every case and says nothing about the write.
bool UpdateReadinessQualityCycle(std::string_view status, std::string_view failureText) {
  QualityCycleRecord record;
  record.candidateHash = ComputeSourceHash();
  record.failureFingerprint = Sha256Hex(failureText);
  const std::string path = QualityCyclePath();
  // The stored digests must be compared before WriteQualityCycle replaces the record, or the run
  // would be measured against itself.
  const bool repeated =
      SameDigest(record.candidateHash, IniRead(path, "QualityCycle", "LastCandidateHash", "")) &&
      SameDigest(record.failureFingerprint, IniRead(path, "QualityCycle", "LastFailureFingerprint", ""));
  record.noProgressCount = repeated ? QualityCycleNoProgressCount() + 1 : 0;
  record.status = status.empty() ? "NotReady" : std::string(status);
  record.lastFailure = std::string(failureText);
  WriteQualityCycle(record);
  return true;
}

}  // namespace velmaris
