#pragma once
// todos:mark-complete and the supervisor's reopening of an exhausted target: the registry rewrites (under the
// registry lock) with their follow-up synchronisation.

#include <string>

namespace velmaris {

/// Marks the in-work target Completed once its latest attempt, generated body and oracle evidence all pass.
bool MarkCompletionTargetComplete(std::string& message);
/// Puts the in-work (or the runtime's active) target back to NotStarted with NeedsRevisit Yes.
bool ReopenExhaustedCompletionTarget(std::string& message);

}  // namespace velmaris
