#pragma once
// Work of the readiness stage that the program graph's semantic gate and the initial stub batch call. Readiness
// installs it at start-up (InstallReadinessServices in readiness/readiness_services.h); until then the evidence
// check fails and the ledger refresh is skipped.

#include <functional>
#include <string>

namespace velmaris {

struct StubsStageServices {
  /// CheckRequirementEvidence: true when every ledger requirement has fresh, verified evidence; else false with
  /// the first failure.
  std::function<bool(std::string& message)> checkRequirementEvidence;
  /// RefreshRequirementLedgers: rebuilds the dependency order, the requirement ledgers, the semantic graph report
  /// and the reliability verdict; the message keeps the first failure.
  std::function<void(bool coreOk, std::string& message)> refreshRequirementLedgers;
};

/// The process-wide services record.
StubsStageServices& StubsServices();

}  // namespace velmaris
