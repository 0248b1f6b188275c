#pragma once
// Independent behaviour evidence: the assignment hash over the approved inputs, the immutable
// 30_Requirements/IndependentBehaviorManifest.json written once from the acceptance ledger, the check of the
// oracle evidence 70_Readiness/IndependentBehavior/IndependentOracle.cfg, and, for the built-in productive targets
// (MiniBasic, the forms library, Linker32), the mapping of the ledger to the graph root, the native oracle and the
// verification of the ledger from runtime evidence. Every file is written atomically; ledger rewrites go through
// a validated candidate.

#include <string>
#include <string_view>

#include "stubs/output_markers.h"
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
/// Verifies the ledger rows of a C program from its independent runs: each row by its own check
/// (RequirementCheckOf: its markers, the exit code it names, the whole run's command it names) in the run its text
/// speaks of (JudgeRequirement). A row whose check passes is Verified with that run's output file as its evidence; a
/// row whose check fails becomes Blocked; a row that claims nothing of its own is judged by the whole run and named
/// in the message; a row about an argument or input case with no check, or an input case no run exercises, stays
/// Pending. Every row records the project version. False, naming the rows that are not verified and why (a Pending
/// row by its id and reason), when any row is not.
bool VerifyRequirementsFromRuns(const ProgramRunEvidence& runs, std::string& message);
/// The runtime marker a ledger record's type and description call for; empty when none.
std::string RequirementRuntimeMarker(std::string_view record);

}  // namespace velmaris
