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

bool CliPrepareStage(const std::string& stage_key, const std::string&, std::string& message) {
  message = PendingOperationMessage("The " + stage_key + " stage dialog");
  return false;
}

void CliLaunchStage(const std::string&) {}

}  // namespace velmaris
