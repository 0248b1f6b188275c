#include "completion/completion_services.h"

namespace velmaris {

bool RunCompletionAttempt(std::string_view guidance, std::string& message) {
  (void)guidance;
  message = "Completion attempts are not available yet.";
  return false;
}

}  // namespace velmaris
