#pragma once
// The quality receipt 70_Readiness/QualityReceipt.cfg (the release certificate, bound to the digests of the
// assignment, the source, the independent behaviour manifest and the requirement evidence), the release gate in
// front of it, the receipt check every consumer runs before it trusts a ready state, the binding of the
// assignment hash into the completion runtime, and the readiness side of 70_Readiness/QualityCycle.cfg.

#include <string>
#include <string_view>

namespace velmaris {

std::string QualityReceiptPath();

/// The digest of the file's text (as ReadTextFile gives it) when the file exists, else empty.
std::string FileTextHash(std::string_view path);
/// [Execution] AssignmentManifestHash of the completion runtime, trimmed; in fixture mode, while that is empty,
/// the fixture's own digest.
std::string CurrentAssignmentManifestHash();
/// Root source text, then name and text of every plain file directly in 40_Source (sorted by name, hidden files
/// left out), then the project version.
std::string ComputeSourceHash();
std::string ComputeBehaviorManifestHash();
/// RequirementEvidence.csv text followed by IndependentOracle.cfg text.
std::string ComputeEvidenceHash();
/// "TestFixture" in test-provider mode, "RecoveryFallback" when the runtime says so, else "Provider" unless the
/// last attempt's evidence names another origin.
std::string ReceiptCandidateOrigin();

/// Records the assignment hash in the completion runtime once; later calls only verify it.
bool BindAssignmentManifestHash(std::string& message);
/// Fails at the first registry row with an unresolved completeness, QA or revisit state.
bool CheckUnresolvedQualityStates(std::string& message);
bool CheckReleaseQualityGate(bool coreOk, bool evidenceOk, bool verdictOk, std::string& message);
/// Writes the receipt whole (atomically), then checks it when it was written with pass.
bool WriteQualityReceipt(bool pass, std::string_view text, std::string& message);
/// The key upper-trims to PASSED, APPROVED or YES.
bool ReceiptDimensionPassed(std::string_view receiptPath, std::string_view key);
bool CheckQualityReceipt(std::string& message);
/// Rewrites the cycle file for a failed readiness gate; the no-progress count grows while the source and the
/// failure text repeat. Always succeeds.
bool UpdateReadinessQualityCycle(std::string_view status, std::string_view failureText);

}  // namespace velmaris
