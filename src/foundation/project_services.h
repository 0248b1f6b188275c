#pragma once
// Services of the stub and board subsystems that loading a project calls. Their owners install them at
// start-up; until then a gate counts as passing (no approval is withdrawn) and the board import does nothing.

#include <functional>
#include <string>

namespace velmaris {

struct ProjectLoadServices {
  /// StubStructureGate: true when the registry supports the stub approval; else false with the reason.
  std::function<bool(std::string& reason)> stubStructureGate;
  /// CheckForceApprovalReadiness: the same for the approval after force rounds.
  std::function<bool(std::string& reason)> forceApprovalReadiness;
  /// ImportLegacyActiveBoard: turns an older single-board file into the project's board routing.
  std::function<void()> importLegacyActiveBoard;
};

/// The process-wide services record.
ProjectLoadServices& ProjectServices();

}  // namespace velmaris
