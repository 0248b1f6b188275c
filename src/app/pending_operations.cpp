#include "app/pending_operations.h"

namespace velmaris {

std::string PendingOperationMessage(const std::string& what) {
  return what + " is not available in this build yet.";
}

int CliRunAction(const std::string& stage, const std::string& action, const std::string&, const std::string&,
                 const std::string&, const std::string&, const std::string&, const std::string&, const std::string&,
                 std::string& details, std::string& message) {
  details.clear();
  message = PendingOperationMessage("The action " + stage + ":" + action);
  return kCliPrecondition;
}

int CliRunUntil(const std::string& milestone, const std::string&, const std::string&, int, std::string& message) {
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
