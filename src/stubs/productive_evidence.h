#pragma once
// Independent behaviour evidence: the assignment hash over the approved inputs, the immutable
// 30_Requirements/IndependentBehaviorManifest.json written once from the acceptance ledger, the check of the
// oracle evidence 70_Readiness/IndependentBehavior/IndependentOracle.cfg, and, for the built-in productive targets
// (MiniBasic, the forms library, Linker32), the mapping of the ledger to the graph root, the native oracle and the
// verification of the ledger from runtime evidence. Every file is written atomically; ledger rewrites go through
// a validated candidate.

#include <string>
#include <string_view>

#include <utility>
#include <vector>

namespace velmaris {

std::string IndependentBehaviorManifestPath();
std::string IndependentOraclePath();

/// SHA-256 of the user description, approved definition and four structure lists joined by CR LF.
std::string ComputeDefinitionAssignmentHash();
/// Sets AssignmentManifestHash inside [Execution] of the completion runtime (one key line, rewritten atomically).
bool RecordAssignmentHash(std::string_view hash);
/// Backslashes doubled, quotes escaped, every line break (CR LF, CR, LF) as backslash and n.
std::string JsonEscapeText(std::string_view text);
/// The manifest text for a ledger text (quoted CSV), the assignment hash and the project version.
std::string IndependentBehaviorManifestText(std::string_view ledgerText, std::string_view assignmentHash,
                                            int projectVersion);

/// Writes the manifest once and records the assignment hash in the completion runtime; later calls only compare.
bool WriteIndependentBehaviorManifest(std::string& message);
/// A new brief was approved: the independent behaviour manifest of the earlier one and its hash in the completion
/// runtime are let go, so the next WriteIndependentBehaviorManifest writes and binds the new brief's.
void ForgetEvidenceOfEarlierBrief();
bool CheckIndependentOracleEvidence(std::string& message);
/// Maps every ledger row of a productive target to the graph root (pending rows become Mapped).
bool MapProductiveRequirements(std::string& message);
/// The ledger header and the eight canonical Linker32 requirement rows.
std::string SeedLinker32Requirements();
/// 40_Source/coordinator.c holds both VL_EMIT_PE and VL_RUN_LINKER (any case).
bool HasLinkerCoordinatorSurface();
/// One independent oracle result as IndependentOracle.cfg holds it.
struct IndependentOracleRecord {
  bool passed = false;
  std::string targetId;
  std::string candidateOrigin = "Provider";
  bool positive = false;
  bool negative = false;
  bool edge = false;
  bool integration = false;
  bool determinism = false;
  std::string evidenceHash;
  std::string evidenceFolder;
  std::string resultPath;
  std::string probeNotes;
  std::vector<std::pair<std::string, std::string>> extra;  // written after ProbeNotes, in this order
};
/// The ledger's requirement ids (blank ones skipped) joined by ";".
std::string LedgerRequirementIdList();
/// The [IndependentOracle] section: status, manifest hash, project version, assignment hash, target, requirement
/// ids, origin, the five quality dimensions, the evidence keys, the notes, the extra keys and LastUpdated.
std::string IndependentOracleText(const IndependentOracleRecord& record);
/// Writes the oracle file through its ".candidate" sibling, both atomically.
bool PersistIndependentOracle(std::string_view text, std::string& message);
/// Writes the oracle evidence from native build and test receipts of a MiniBasic project.
bool WriteNativeMiniBasicOracle(std::string_view evidenceFolder, std::string_view resultPath, std::string& message);
/// Marks the ledger rows of a productive target Verified from the runtime evidence file.
bool VerifyProductiveRequirements(std::string_view evidencePath, std::string& message);
/// One expected run of a C program as the native oracle made it.
struct ExpectedRunEvidence {
  int number = 0;
  std::string title;
  std::vector<std::string> requirementIds;  // the rows it shows (SHOWS)
  bool passed = false;                      // the program gave it
  std::string outputFile;                   // where its output is kept
};
/// How a verdict and the reports describe a row that no expected run shows.
inline constexpr std::string_view kShownByNoExpectedRun = "no expected run shows them";
/// Verifies the ledger rows of a C program from its expected runs: a row is Verified when every expected run that
/// shows it was given (its evidence the first such run's output file), Blocked when one was not (its evidence that
/// run's file). Prose never refuses: a row that no expected run shows is Verified by the runs as a whole (evidence
/// `wholeRunFile`) and named in the message. Every row records the project version. False, naming the blocked rows
/// and the first failed run, when any row is not verified.
bool VerifyRequirementsFromExpectedRuns(const std::vector<ExpectedRunEvidence>& runs, std::string_view wholeRunFile,
                                        std::string& message);
/// The runtime marker a ledger record's type and description call for; empty when none.
std::string RequirementRuntimeMarker(std::string_view record);

}  // namespace velmaris
