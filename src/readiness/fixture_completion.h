#pragma once
// The offline target fixture's way of completing the in-work completion target: the registry rewrite (under the
// registry lock), the root's passed rows, and the completion runtime and attempt metrics it leaves behind.

#include <string>
#include <string_view>

namespace velmaris {

/// Marks the in-work stub Completed (DeferredByCaller rows back to NotStarted) and, for the root S000001, every
/// other row's QaState Passed; then bumps the version, rebuilds the dependency order, syncs the dossiers, closes
/// the stub's upstream todos and finishes the runtime. Fails with an empty message outside fixture mode.
bool MarkFixtureCompletion(std::string& message);
/// The row with all 30 columns kept except QaState "Passed", NeedsRevisit "No" and LastCompletedAt now.
std::string RebuildFixturePassedRow(std::string_view row);
/// Clears ActiveTargetId=<id>, turns State=Inspected into Completed and writes the last attempt's metrics when
/// it has none. False without a runtime file or an id.
bool MarkFixtureExecutionCompleted(std::string_view targetId);

}  // namespace velmaris
