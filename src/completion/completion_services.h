#pragma once
// What the board review of the Todos stage needs of the completion stage: the completion folder with its active
// package and status file, the scheduler preview and one implementation attempt (completion_attempt.cpp).

#include <string>
#include <string_view>

#include "completion/completion_views.h"
#include "completion/completion_workspace.h"

namespace velmaris {

/// Runs one implementation attempt of the active completion target; false with the reason in `message`.
bool RunCompletionAttempt(std::string_view guidance, std::string& message);

}  // namespace velmaris
