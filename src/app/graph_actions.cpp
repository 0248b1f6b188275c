#include "app/graph_actions.h"

#include "boards/board_gates.h"
#include "stubs/stub_registry_lock.h"
#include "stubs/target_derivation.h"

namespace velmaris {
namespace {

/// The Stubs board review that both graph actions start with; false with exit code 5 when it does not approve.
bool StubsBoardApproves(std::string& message, int& exitCode) {
  if (RunBoardReviewWithRetries("Stubs", message)) return true;
  exitCode = kGraphActionBoardNotApproved;
  return false;
}

}  // namespace

int RunGraphVerifyLevelAction(std::string& message) {
  int exitCode = kGraphActionPassed;
  if (!StubsBoardApproves(message, exitCode)) return exitCode;
  // Verification reads the runtime section and rewrites it: two processes must not interleave their passes.
  const StubRegistryLock lock;
  if (!lock.held()) {
    message = lock.refusal();
    return kGraphActionFailed;
  }
  return VerifyProgramGraphLevel(message) ? kGraphActionPassed : kGraphActionFailed;
}

int RunGraphFreezeAction(std::string& message) {
  int exitCode = kGraphActionPassed;
  if (!IsMiniBasicOrFormsTarget() && !StubsBoardApproves(message, exitCode)) return exitCode;
  const StubRegistryLock lock;
  if (!lock.held()) {
    message = lock.refusal();
    return kGraphActionFailed;
  }
  return ProgramGraphFreeze(message) ? kGraphActionPassed : kGraphActionFailed;
}

}  // namespace velmaris
