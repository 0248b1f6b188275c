/*
 * Builds the log text for an operation this build cannot perform.
 */
#include "app/pending_operations.h"

namespace velmaris {

std::string PendingOperationMessage(const std::string& what) {
  return what + " is not available in this build yet.";
}

}  // namespace velmaris
