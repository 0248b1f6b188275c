#pragma once
// Actions of the program graph and the stub registry: graph initialisation, level verification and freeze, the
// stub rounds one at a time or in a loop, the force split, the two stub approvals, the reopening of hollow
// completed stubs and the scripted pass over the stub page's buttons.

#include <string>

#include "app/action_input.h"
#include "stubs/stub_approvals.h"

namespace velmaris {

/// The project runs on the program graph: graph-first mode is on and the graph file exists.
bool InGraphMode();

int RunGraphInit(const CliActionInput& input, std::string& details, std::string& message);
int RunGraphVerifyLevel(const CliActionInput& input, std::string& details, std::string& message);
int RunGraphFreeze(const CliActionInput& input, std::string& details, std::string& message);
int RunGraphStatus(const CliActionInput& input, std::string& details, std::string& message);
int RunStubsCreate(const CliActionInput& input, std::string& details, std::string& message);
int RunStubsRunRound(const CliActionInput& input, std::string& details, std::string& message);
int RunStubsRunAll(const CliActionInput& input, std::string& details, std::string& message);
int RunStubsForceRound(const CliActionInput& input, std::string& details, std::string& message);
int RunStubsForceOne(const CliActionInput& input, std::string& details, std::string& message);
int RunStubsForceAll(const CliActionInput& input, std::string& details, std::string& message);
int RunStubsApprove(const CliActionInput& input, std::string& details, std::string& message);
int RunStubsForceApprove(const CliActionInput& input, std::string& details, std::string& message);
int RunStubsRenderSource(const CliActionInput& input, std::string& details, std::string& message);
int RunStubsReopenHollow(const CliActionInput& input, std::string& details, std::string& message);
int RunStubsBoardRetry(const CliActionInput& input, std::string& details, std::string& message);
int RunStubsBoardOverride(const CliActionInput& input, std::string& details, std::string& message);
int RunStubsStatus(const CliActionInput& input, std::string& details, std::string& message);
int RunUiTestStubsAll(const CliActionInput& input, std::string& details, std::string& message);

}  // namespace velmaris
