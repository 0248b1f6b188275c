#pragma once
// Putting stubs that left the frontier back into it for another round: blocked execution-graph stubs into one
// retry round, frozen placeholder stubs into a new splitting round; and whether the open round waits for the
// verification of a program-graph level.

#include <cstdint>
#include <string>

namespace velmaris {

/// Reopens every Blocked ExecutionGraph stub into the pending graph level, else into one round above every round
/// in use. The number reopened; the message is empty when none was ("Reopened N blocked graph stubs for retry
/// round R." otherwise, or the registry lock's busy message).
int32_t ReopenBlockedGraphStubs(std::string& message);
/// While no frontier round is open, reopens every non-root Frozen, Incomplete, Pending stub created after
/// round 1 or still carrying the placeholder interface into a new splitting round.
int32_t ReopenPlaceholderStubs(std::string& message);
/// True when a graph level is pending and every Frontier stub of the open round was created no later than it.
bool FrontierAwaitsLevelVerification();

}  // namespace velmaris
