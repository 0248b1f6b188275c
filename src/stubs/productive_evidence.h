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
/// Verifies the ledger rows of a C program from the output of its independent run, held in the file
/// `evidencePath`: a row is Verified when the output holds every marker its description names (OutputMarkersOf),
/// and a row that names none is shown by the passing run as a whole; any other row becomes Blocked. Every row
/// records the evidence path and the project version. False, naming the first row whose marker is absent, when a
/// row is not verified.
bool VerifyRequirementsFromOutput(std::string_view evidencePath, std::string& message);
/// The runtime marker a ledger record's type and description call for; empty when none.
std::string RequirementRuntimeMarker(std::string_view record);

}  // namespace velmaris
