#pragma once
// Actions that belong to no single workflow stage: creating a test project and its status, the acceptance-ledger
// requirement actions, the provider actions and the task kind's board defaults.

#include <string>

#include "app/action_input.h"

namespace velmaris {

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
int RunProjectCreate(const CliActionInput& input, std::string& details, std::string& message);
int RunProjectStatus(const CliActionInput& input, std::string& details, std::string& message);

}  // namespace velmaris
