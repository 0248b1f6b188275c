#pragma once
// The completion workspace (35_Completion, 50_Completion, 90_Logs/completion.log): its paths, the placeholder
// package and status files, the completion stage gate, and the completion runtime 35_10_Execution_Runtime.cfg
// with its one section [Execution], the record of the latest implementation attempt.

#include <cstdint>
#include <string>
#include <string_view>

namespace velmaris {

std::string CompletionFolder();
std::string CompletionAttemptsFolder();
std::string ActiveCompletionPackagePath();
std::string CompletionStatusPath();
std::string InvalidationLogPath();
std::string CompletionLogPath();

/// Attempts/<SafeIdentifier(runToken)>/attempt_NN, NN the last two digits of the number (100 gives 00).
std::string CompletionAttemptFolder(std::string_view runToken, int32_t attemptNumber);

/// The [Execution] text a rewrite writes (keys in their fixed order; AssignmentManifestHash only when
/// `assignmentHash` is not blank; CandidateOrigin never).
std::string ExecutionRuntimeText(std::string_view runToken, int32_t attemptNumber, std::string_view activeTargetId,
                                 std::string_view state, std::string_view touchedFiles, std::string_view buildResult,
                                 std::string_view testResult, std::string_view inspectResult,
                                 std::string_view boardResult, std::string_view lastStatus,
                                 std::string_view lastAttemptFolder, std::string_view assignmentHash,
                                 std::string_view lastUpdated);
/// Rewrites the completion runtime atomically, keeping an AssignmentManifestHash it held. False when the write
/// failed.
bool WriteExecutionRuntime(std::string_view runToken, int32_t attemptNumber, std::string_view activeTargetId,
                           std::string_view state, std::string_view touchedFiles, std::string_view buildResult,
                           std::string_view testResult, std::string_view inspectResult, std::string_view boardResult,
                           std::string_view lastStatus, std::string_view lastAttemptFolder);
/// A key of [Execution] (empty when the file or key is missing).
std::string ExecutionRuntimeValue(std::string_view key);
std::string ReadLastAttemptFolder();
/// The "Latest implementation attempt" lines, or empty while the runtime has no State.
std::string LatestAttemptSummary();
/// The same lines with the target's name looked up in the given registry text.
std::string LatestAttemptSummary(std::string_view registryText);
/// Copies the attempt's progress into the run manifest of an active command-line run.
void RecordAttemptRunProgress(std::string_view targetId, std::string_view targetName, std::string_view state,
                              std::string_view statusText, std::string_view attemptFolder, int exitCode);

std::string PackageUnavailableText(std::string_view reason);
std::string StatusUnavailableText(std::string_view reason);

/// True with "Completion stage is ready." when the frozen graph and the structural approval allow completion;
/// otherwise false with the first failing check.
bool CheckCompletionStageGate(std::string& message);
/// Creates the workspace and its placeholders, synchronises completion metadata and rebuilds the dependency
/// order. True when the workspace is consistent (the message then holds a failing gate's reason, else is empty);
/// false with the reason otherwise.
bool EnsureCompletionWorkspace(std::string& message);

}  // namespace velmaris
