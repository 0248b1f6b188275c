#pragma once
// Actions of the completion stage, readiness, consolidation and cleanup. The completion and readiness engines
// report build and test failures only in the wording of their messages; the exit code of a failure is chosen
// here from fixed phrases.

#include <string>
#include <string_view>

#include "app/action_input.h"

namespace velmaris {

/// The exit code of a failed action: the code of the first phrase of that action (in table order) found in the
/// upper-cased message, else `fallback`.
int ClassifyActionFailure(std::string_view actionKey, std::string_view message, int fallback);

int RunTodosPrepare(const CliActionInput& input, std::string& details, std::string& message);
int RunTodosImplement(const CliActionInput& input, std::string& details, std::string& message);
int RunTodosApprove(const CliActionInput& input, std::string& details, std::string& message);
int RunTodosMarkComplete(const CliActionInput& input, std::string& details, std::string& message);
int RunTodosBoardRetry(const CliActionInput& input, std::string& details, std::string& message);
int RunTodosBoardOverride(const CliActionInput& input, std::string& details, std::string& message);
int RunTodosStatus(const CliActionInput& input, std::string& details, std::string& message);
int RunReadinessCheck(const CliActionInput& input, std::string& details, std::string& message);
int RunReadinessFinalize(const CliActionInput& input, std::string& details, std::string& message);
int RunConsolidationAnalyze(const CliActionInput& input, std::string& details, std::string& message);
int RunCleanupRunOne(const CliActionInput& input, std::string& details, std::string& message);
int RunCleanupRunAllQueued(const CliActionInput& input, std::string& details, std::string& message);

}  // namespace velmaris
