#pragma once
// Progress of a force round (and of the force dialog inside it) for a running command-line run.

#include <string_view>

namespace velmaris {

/// Stores the phase and counters in the run manifest under the item "stubs:force-round" while a command-line
/// run is active; nothing otherwise.
void ReportForceRoundHeartbeat(std::string_view phase, int round, int frontier, int processed,
                               std::string_view stubId, std::string_view stubName, std::string_view detail,
                               int exitCode);

}  // namespace velmaris
