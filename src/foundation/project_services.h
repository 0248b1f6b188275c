#pragma once
// Services of the stub subsystem that loading a project calls. Their owner installs them at start-up; until then
// a gate counts as passing (no approval is withdrawn).

#include <functional>
#include <string>

namespace velmaris {

struct ProjectLoadServices {
  /// StubStructureGate: true when the registry supports the stub approval; else false with the reason.
  std::function<bool(std::string& reason)> stubStructureGate;
  /// CheckForceApprovalReadiness: the same for the approval after force rounds.
  std::function<bool(std::string& reason)> forceApprovalReadiness;
};

/// The process-wide services record.
ProjectLoadServices& ProjectServices();

}  // namespace velmaris
