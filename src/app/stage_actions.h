#pragma once
// Actions of the definition, structure and code-context stages, and the two approvals that turn a board-approved
// stage result into the approved artefact.

#include <string>

#include "app/action_input.h"
#include "definition/stage_approvals.h"

namespace velmaris {

int RunDefinitionSeed(const CliActionInput& input, std::string& details, std::string& message);
int RunDefinitionRefine(const CliActionInput& input, std::string& details, std::string& message);
int RunDefinitionApprove(const CliActionInput& input, std::string& details, std::string& message);
int RunDefinitionBoardRetry(const CliActionInput& input, std::string& details, std::string& message);
int RunDefinitionBoardOverride(const CliActionInput& input, std::string& details, std::string& message);
int RunDefinitionStatus(const CliActionInput& input, std::string& details, std::string& message);
int RunStructureGenerate(const CliActionInput& input, std::string& details, std::string& message);
int RunStructureExpectedRuns(const CliActionInput& input, std::string& details, std::string& message);
int RunStructureApprove(const CliActionInput& input, std::string& details, std::string& message);
int RunStructureBoardRetry(const CliActionInput& input, std::string& details, std::string& message);
int RunStructureBoardOverride(const CliActionInput& input, std::string& details, std::string& message);
int RunStructureStatus(const CliActionInput& input, std::string& details, std::string& message);
/// `<stage>:board-review` and `<stage>:board-review-once` of the four board stages: the stage's board review alone
/// (with the setting's retries, or once), nothing approved whatever its verdict. A stage window runs its Approve's
/// and its Retry's review as such a child and approves in the window afterwards. Exit 0 when the board approved,
/// 5 when it did not; the board status is the details.
int RunStageBoardReview(const CliActionInput& input, std::string& details, std::string& message);
int RunStageBoardReviewOnce(const CliActionInput& input, std::string& details, std::string& message);
int RunCodeContextApplyPreset(const CliActionInput& input, std::string& details, std::string& message);
int RunCodeContextRefresh(const CliActionInput& input, std::string& details, std::string& message);
int RunCodeContextMarkReady(const CliActionInput& input, std::string& details, std::string& message);
int RunCodeContextStatus(const CliActionInput& input, std::string& details, std::string& message);
int RunCodeContextEditNotes(const CliActionInput& input, std::string& details, std::string& message);
int RunCodeContextEditSamples(const CliActionInput& input, std::string& details, std::string& message);

}  // namespace velmaris
