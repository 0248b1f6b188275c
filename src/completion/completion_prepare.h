#pragma once
// Preparing a completion target (todos:prepare): choosing the master and active targets, marking them in the
// registry (InWork, DeferredByCaller), and writing the Active Completion Package
// 35_Completion/35_00_Active_Completion_Package.md and the status file 35_Completion/35_01_Completion_Status.txt.
// Also the completion-state counts.

#include <cstdint>
#include <string>
#include <string_view>

namespace velmaris {

/// True with "Prepared completion package. Master target: X. Active target: Y." when a package was written;
/// otherwise false with the reason (workspace, gate, unknown request, no target, or "Completion blocked: ...").
bool PrepareCompletion(std::string& message, std::string_view requestedTarget);
std::string BuildActiveCompletionPackage(std::string_view registryText, std::string_view masterId,
                                         std::string_view activeId, std::string_view callerChain,
                                         std::string_view contextRefs, std::string_view deferralReason,
                                         int32_t depth);
/// Writes the status file atomically; false when the write failed.
bool CompletionStatusFile(std::string_view registryText, std::string_view masterId, std::string_view activeId,
                          std::string_view deferralReason, std::string_view callerChain,
                          std::string_view contextRefs);
int32_t CountStubsByCompletionState(std::string_view state);
/// The rows of the registry text in that (normalised) completion state.
int32_t CountStubsByCompletionState(std::string_view state, std::string_view registryText);
std::string CompletionStateCountsText();
/// The counts of the registry text, for a caller that has read the registry already.
std::string CompletionStateCountsText(std::string_view registryText);

std::string CompletedCallerContext(std::string_view registryText, std::string_view contextRefs);
std::string ProjectCodeContextBlock();
std::string PresetSnapshotsBlock();

}  // namespace velmaris
