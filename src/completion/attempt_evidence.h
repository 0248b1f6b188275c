#pragma once
// What a completion attempt leaves beside its files: attempt_evidence.cfg (after an inspector verdict) and
// attempt_metrics.cfg (at its end), the candidate-origin vocabulary, the quality cycle 70_Readiness/
// QualityCycle.cfg with its completion-side update, and the check that the latest attempt proves an approved,
// built and tested provider candidate.

#include <cstdint>
#include <string>
#include <string_view>

namespace velmaris {

std::string QualityCyclePath();
/// The seven [QualityCycle] keys, written whole and atomically.
struct QualityCycleRecord {
  std::string candidateHash;
  std::string failureFingerprint;
  int32_t noProgressCount = 0;
  std::string status;
  std::string lastFailure;
};
bool WriteQualityCycle(const QualityCycleRecord& record);
/// [QualityCycle] NoProgressCount as a number (0 when missing).
int32_t QualityCycleNoProgressCount();

/// "Provider", "TestFixture" or "RecoveryFallback".
std::string CurrentCandidateOrigin();
/// The origin the last attempt recorded in its attempt_evidence.cfg; the current origin when it is not Provider
/// or when no attempt recorded one.
std::string LastAttemptCandidateOrigin();
void WriteAttemptEvidence(std::string_view attemptFolder, std::string_view target, std::string_view touchedFiles,
                          std::string_view verdict, std::string_view summary);
struct AttemptCounts {
  int32_t attempts = 0;
  int32_t providerFailures = 0;
  int32_t buildFailures = 0;
  int32_t testFailures = 0;
};
void WriteAttemptMetrics(std::string_view attemptFolder, std::string_view target, const AttemptCounts& counts,
                         std::string_view reason, bool approved);
void UpdateQualityCycle(std::string_view target, std::string_view failureText);
bool CheckLatestAttemptEvidence(std::string_view target, std::string_view expectedVerdict, std::string& message);
/// True with the value for a file that holds a whole decimal number (blanks around it allowed); false for a
/// missing, empty or non-numeric file.
bool ReadExitCodeFile(std::string_view path, int64_t& value);

}  // namespace velmaris
