#pragma once
// Bulk changes of completion state: invalidating the completed callers of a changed stub (with the ledger
// 50_Completion/InvalidationLog.csv), marking the stubs of a failed target resolution Blocked, and giving the
// upstream requests of a completed stub a new status.

#include <string>
#include <string_view>

namespace velmaris {

std::string InvalidationLogHeader();
/// Creates the ledger with its header when missing; true when it exists afterwards.
bool EnsureInvalidationLog();
/// Marks every transitive caller of the source for revisiting (a done caller falls back to Completed), one ledger
/// row each; bumps the project version and re-renders dossiers and source when any caller was affected. False
/// with nothing changed when the registry is missing, the source is blank or another process holds the registry.
bool InvalidateCompletedCallers(std::string_view sourceStubId, std::string_view reason);
/// Sets CompletionState Blocked with the reason on every stub of the list; message "Completion blocked: " +
/// reason. True unless another process holds the registry (then false with the lock's busy message).
bool MarkCompletionBlocked(std::string_view blockedIdList, std::string_view reason, std::string& message);
/// Sets the status of the target's requests that are not CLOSED. Always true; a missing ledger stays missing.
bool CloseUpstreamTodos(std::string_view targetStubId, std::string_view newStatus);

}  // namespace velmaris
