#pragma once
// Actions that belong to no single workflow stage: creating a test project and its status, the acceptance-ledger
// requirement actions, the provider actions and the task kind's board defaults.

#include <string>
#include <string_view>

#include "app/action_input.h"

namespace velmaris {

/// The task whose review boards `project:create` routes to the project it makes: its steps are the first steps of a
/// project made on the command line (write the brief, refine it, structure, stubs), and the whole-workflow
/// acceptance run, which starts from `project:create` too, routes the same boards.
inline constexpr std::string_view kNewProjectTaskKey = "PLAN_THEN_CODE";

/// The task keys `task:apply-board-defaults` knows, as "SCRATCH, CONTINUE, ... or PROMPT".
std::string TaskKeysText();

/// Validates the language, preset and template words and creates the project (exit code 0, 2 or 3).
int CliCreateTestProject(const std::string& name, const std::string& primaryLanguage, const std::string& preset,
                         const std::string& templateKey, std::string& details, std::string& message);

int RunRequirementsGenerate(const CliActionInput& input, std::string& details, std::string& message);
int RunRequirementsValidate(const CliActionInput& input, std::string& details, std::string& message);
int RunRequirementsReports(const CliActionInput& input, std::string& details, std::string& message);
int RunRequirementsSelfTest(const CliActionInput& input, std::string& details, std::string& message);
int RunProviderQueueSmoke(const CliActionInput& input, std::string& details, std::string& message);
int RunProviderModelTest(const CliActionInput& input, std::string& details, std::string& message);
int RunProviderRefinePrompt(const CliActionInput& input, std::string& details, std::string& message);
int RunTaskApplyBoardDefaults(const CliActionInput& input, std::string& details, std::string& message);
/// Creates the project (`CliCreateTestProject`), routes the review boards of `kNewProjectTaskKey` to it and says
/// where it made it.
int RunProjectCreate(const CliActionInput& input, std::string& details, std::string& message);
int RunProjectStatus(const CliActionInput& input, std::string& details, std::string& message);

}  // namespace velmaris
