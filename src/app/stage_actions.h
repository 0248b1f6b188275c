#pragma once
// Actions of the definition, structure and code-context stages, and the two approvals that turn a board-approved
// stage result into the approved artefact.

#include <string>

#include "app/action_input.h"

namespace velmaris {

/// Copies the refined description to the approved one, sets DescriptionApproved and takes a milestone checkpoint.
bool ApproveDefinition(std::string& message);
/// Checks the five structure lists, sets StructureApproved, refreshes the code context and takes a checkpoint.
bool ApproveStructure(std::string& message);

int RunDefinitionSeed(const CliActionInput& input, std::string& details, std::string& message);
int RunDefinitionRefine(const CliActionInput& input, std::string& details, std::string& message);
int RunDefinitionApprove(const CliActionInput& input, std::string& details, std::string& message);
int RunDefinitionBoardRetry(const CliActionInput& input, std::string& details, std::string& message);
int RunDefinitionBoardOverride(const CliActionInput& input, std::string& details, std::string& message);
int RunDefinitionStatus(const CliActionInput& input, std::string& details, std::string& message);
int RunStructureGenerate(const CliActionInput& input, std::string& details, std::string& message);
int RunStructureApprove(const CliActionInput& input, std::string& details, std::string& message);
int RunStructureBoardRetry(const CliActionInput& input, std::string& details, std::string& message);
int RunStructureBoardOverride(const CliActionInput& input, std::string& details, std::string& message);
int RunStructureStatus(const CliActionInput& input, std::string& details, std::string& message);
int RunCodeContextApplyPreset(const CliActionInput& input, std::string& details, std::string& message);
int RunCodeContextRefresh(const CliActionInput& input, std::string& details, std::string& message);
int RunCodeContextMarkReady(const CliActionInput& input, std::string& details, std::string& message);
int RunCodeContextStatus(const CliActionInput& input, std::string& details, std::string& message);
int RunCodeContextEditNotes(const CliActionInput& input, std::string& details, std::string& message);
int RunCodeContextEditSamples(const CliActionInput& input, std::string& details, std::string& message);

}  // namespace velmaris
