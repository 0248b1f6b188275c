#include "app/pending_operations.h"

#include "app/cli_vocabulary.h"
#include "app/milestones.h"
#include "foundation/command_line.h"
#include "foundation/project_state.h"
#include "foundation/text_helpers.h"

namespace velmaris {

std::string PendingOperationMessage(const std::string& what) {
  return what + " is not available in this build yet.";
}

int CliRunUntil(const std::string& milestone, const std::string&, const std::string& run_id, int,
                std::string& message) {
  if (milestone.empty() || NormalizeMilestone(milestone) != milestone) {
    message = "Unknown until milestone.";
    return kCliBadArgs;
  }
  const bool projectMilestone = milestone == "workflow:project-completed" || milestone == "workflow:project-ready";
  if (!projectMilestone && CliMilestoneSatisfied(milestone)) {
    message = "Milestone already satisfied.";
    const std::string now = TimeStampText();
    WriteStepReport(run_id, "workflow", "already-satisfied", CommandLineText(), CurrentProject().ProjectFolder.str(),
                    now, now, "", message, kCliOk);
    return kCliOk;
  }
  message = PendingOperationMessage("The supervised run to " + milestone);
  return kCliPrecondition;
}

int CliAcceptanceA2Z(const std::string&, const std::string&, const std::string&, const std::string&,
                     const std::string&, const std::string&, const std::string&, int, const std::string&,
                     std::string& details, std::string& message) {
  details.clear();
  message = PendingOperationMessage("The acceptance run");
  return kCliPrecondition;
}

bool CliPrepareStage(const std::string& stage_key, const std::string&, std::string& message) {
  message = PendingOperationMessage("The " + stage_key + " stage dialog");
  return false;
}

void CliLaunchStage(const std::string&) {}

}  // namespace velmaris
