#pragma once
// Readiness findings turned into registry changes: reopening a completed stub whose source is hollow, opening
// the repair stub a behaviour failure names, and recovering completed rows that no valid quality receipt backs.
// Every change holds the stub registry lock, replaces the registry atomically, bumps the project version and
// resynchronises the completion metadata and the program graph.

#include <cstdint>
#include <string>
#include <string_view>

namespace velmaris {

/// Reopens the stub (exact id) when it is done.
bool ReopenCompletedStub(std::string_view stubId, std::string& message);
/// Reopens the stub (any case) whatever its state and parks the rows in progress.
bool OpenBehaviorRepairStub(std::string_view stubId, std::string& message);
/// Opens the repair stub named (or implied) by [Readiness] FailureKind and FailureStubId.
bool RouteReadinessFailureToRepair(std::string& message);
/// C projects: reopens done rows whose function is missing, empty or a generic status body.
int32_t ReopenEmptyCompletedCStubs(std::string& message);
/// Reopens every done row as legacy work when a ready readiness state is no longer backed by a valid receipt;
/// otherwise reopens the done rows whose procedure body fails validation (never in fixture mode).
int32_t RecoverHollowCompletedStubs(std::string& message);
/// Reopens every done row with CompletionBlockedBy "QualityReceiptRequired".
int32_t ReopenLegacyCompletedRows(std::string& message);

}  // namespace velmaris
