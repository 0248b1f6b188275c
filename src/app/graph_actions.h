#pragma once
// The two graph actions of the command line (graph:verify-level, graph:freeze): the Stubs board review first, then
// the graph's own step under the registry lock. Exit codes in stubs/program_graph_freeze.h.

#include <string>

#include "stubs/program_graph_freeze.h"

namespace velmaris {

/// graph:verify-level: the Stubs board review with its retries, then the level verification. Exit code 5 when the
/// board does not approve (its message), 3 when the verification fails, 0 when it passes.
int RunGraphVerifyLevelAction(std::string& message);
/// graph:freeze: the same board review (skipped for a MiniBasic or forms-library target), then the freeze.
int RunGraphFreezeAction(std::string& message);

}  // namespace velmaris
