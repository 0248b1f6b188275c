#pragma once
// The registry's completion columns (CompletionIndex to NeedsCleanup) and the registry services of the
// completion stage that read them.

#include <cstdint>
#include <string>
#include <string_view>

namespace velmaris {

/// Recomputes the completion columns of every registry row in one pass (index = row ordinal, callers gain the
/// parent, callees the children, NeedsRevisit Yes while upstream requests are open, a Blocked lifecycle makes
/// the state Blocked, NeedsCleanup emptied) and rewrites the registry atomically. True with "Completion
/// metadata synchronized."; false with "No stub registry is available yet." when the registry file is missing,
/// or with "Could not write the stub registry." when the rewrite failed, or with the registry lock's busy
/// message when another process holds it.
bool SyncCompletionMetadata(std::string& message);

/// Appends the row with columns 1 to 20 kept (numbers re-read, texts through CsvSafeText), columns 21 to 29
/// from the arguments and NeedsCleanup empty. Always returns true.
bool AppendCompletionRegistryRowAsIs(std::string& buffer, std::string_view row, int32_t completionIndex,
                                     std::string_view callerIds, std::string_view calleeIds,
                                     std::string_view completionState, std::string_view completionBlockedBy,
                                     int32_t overrideDepth, std::string_view contextRefs,
                                     std::string_view needsRevisit, std::string_view lastCompletedAt);
/// StubID of the first data row whose CompletionState is INWORK; empty when none.
std::string FindInWorkStubId(std::string_view registryText);
/// True when the row's stub writes the program's result output (judged by its owner file name, else by its
/// name, purpose and interface).
bool ClassifyOutputOwner(std::string_view registryRow);
/// True when the open project's registry has at least one row and every row is done and implementation-ready.
bool AllCompletionTargetsDone();

}  // namespace velmaris
