/*
 * Grants the normal and the forced approval through one shared sequence. The gate is asked first,
 * then the flag is stored in the project state, and only after that come the checkpoint, the log
 * line and the success message. The two public functions supply just the gate, flag and texts that
 * differ.
 */
#include "stubs/stub_approvals.h"

#include <cstdint>
#include <functional>

#include "foundation/checkpoints.h"
#include "foundation/internal_log.h"
#include "foundation/project_paths.h"
#include "foundation/project_state.h"
#include "foundation/text_helpers.h"
#include "stubs/structural_gates.h"

namespace velmaris {
namespace {

// Both public functions fill this by position, so the order of the fields must match their
// initialiser lists. The views are not copies; the texts behind them must outlive the call.
struct StubApproval {
  std::function<bool(std::string&)> gate;
  std::string_view refusalPrefix;
  // A pointer to member lets the shared code set either approval flag without knowing which one it
  // is.
  int32_t ProjectStateRecord::*flag;
  const char* checkpointKey;
  std::string_view checkpointNote;
  const char* logLine;
  const char* approvedMessage;
};

bool ApplyStubApproval(const StubApproval& approval, std::string& message) {
  std::string reason;
  if (!approval.gate(reason)) {
    message = std::string(approval.refusalPrefix) + reason;
    return false;
  }
  // Set on what is on disk now: nothing else another run changed meanwhile is written back. Not approved unless
  // the approval is on disk.
  if (!UpdateProjectState([&approval](ProjectStateRecord& project) { project.*approval.flag = 1; })) {
    message = "Could not save the project state.";
    return false;
  }
  // Whatever the checkpoint call leaves in the message is replaced by the approval text below.
  SaveCheckpoint(approval.checkpointKey, "Stubs", "Milestone", 0, approval.checkpointNote, message);
  AppendLogLine(JoinPath(ProjectLogsFolder(), "workflow.log"), approval.logLine);
  message = approval.approvedMessage;
  return true;
}

}  // namespace

bool ApproveStubStructure(std::string& message, std::string_view note) {
  return ApplyStubApproval({StubStructureGate, kStubGateRefusalPrefix, &ProjectStateRecord::StubStructureApproved,
                            "StubStructureApproved", note, "Stub structure approval granted.",
                            "Stub structure approved. Generated coding may begin later."},
                           message);
}

bool ForceApproveStubStructure(std::string& message) {
  return ApplyStubApproval({CheckForceApprovalReadiness, kForceGateRefusalPrefix,
                            &ProjectStateRecord::StubForceApproved, "StubForceApproved",
                            "Stub structure force-approved.", "Stub structure force approval granted.",
                            "Stub structure force-approved. Generated coding may begin later."},
                           message);
}

}  // namespace velmaris
