#pragma once
// The final readiness run: rebuild and re-test the project from 40_Source with the preset's own commands, inspect
// the generated source, check the program graph, the output artifact and the runtime behaviour, refresh the
// requirement ledgers and the reliability verdict, issue or refuse the quality receipt, publish the visible
// artifacts, and record the outcome in 37_Readiness/37_00_Readiness_Report.md and [Readiness] of
// 37_Readiness/37_90_Readiness_Runtime.cfg (with the failure kind, the stub to repair and the next action).

#include <cstdint>
#include <string>
#include <string_view>

namespace velmaris {

/// The whole run; the result is true when the project is ready. The message is "Readiness passed." or
/// "Readiness failed. See readiness report.".
bool RunFinalReadiness(std::string& reportPath, std::string& message);
/// The "readiness:finalize" forwarder.
bool RunFinalReadinessCommand(std::string& reportPath, std::string& message);
/// "- Ready: ", "- Report: " and "- Runtime: " lines joined by CR LF.
std::string ReadinessSummaryText();
/// [Readiness] Ready is Yes for the current project version and the quality receipt still checks.
bool IsReadinessReady();
/// Rewrites [Readiness] whole (atomically); the failure lines only when not blank.
/// `testedExecutableSha256`, when given, is the digest of the final executable the test step ran
/// (TestedExecutableSha256: the completed-result publication publishes only that executable).
bool WriteReadinessRuntime(bool ready, std::string_view status, int32_t buildExitCode, int32_t testExitCode,
                           std::string_view failureKind, std::string_view failureStubId, std::string_view nextAction,
                           std::string_view testedExecutableSha256 = {}, std::string_view firstFailure = {});
/// Why the last run was not ready, on one line: "First failing gate: <check>: <why>. Readiness report: <path>"
/// (FirstFailure of [Readiness]); empty when it was ready or no run recorded a failure.
std::string ReadinessFirstFailure();
/// Step 14 of the run: the semantic runtime test evidence.
bool CheckSemanticRuntimeTest(std::string_view testCommand, int32_t testExitCode, std::string_view testOutput,
                              std::string& message);

/// The flags of one run the failure kind is chosen from.
struct ReadinessOutcome {
  bool sourceOk = true, graphOk = true, buildOk = true, testOk = true, semanticOk = true, verdictOk = true;
  bool behaviourOk = true, artifactOk = true, gateOk = true, outputPatternSet = true, artifactFound = true;
  bool cancelRequested = false;
};
struct ReadinessFailure {
  std::string kind;
  std::string nextAction;
};
/// The first failure kind that applies, in the order of the decision, with its next action; every failure
/// without a kind of its own has turned the verdict off before the gate, so it lands on the gate's kind, and a
/// run that passed every check but did not publish is HumanBlocked.
ReadinessFailure ChooseReadinessFailure(const ReadinessOutcome& outcome);

}  // namespace velmaris
