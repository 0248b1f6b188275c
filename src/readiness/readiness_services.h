#pragma once
// The readiness stage's work that earlier stages call through their services records.

namespace velmaris {

/// Called at start-up: puts the requirement evidence check and the ledger refresh into the stubs' services record
/// and the offline target fixture's rules into the test provider's answers.
void InstallReadinessServices();

}  // namespace velmaris
