/*
 * Passes force-round progress to the run manifest, and does nothing unless a command-line run is
 * active, so callers can report without checking for one themselves.
 */
#include "rounds/force_round_heartbeat.h"

#include "foundation/cli_run_records.h"

namespace velmaris {

void ReportForceRoundHeartbeat(std::string_view phase, int round, int frontier, int processed,
                               std::string_view stubId, std::string_view stubName, std::string_view detail,
                               int exitCode) {
  if (!IsCliRunActive()) return;
  UpdateRunManifest("stubs:force-round", phase, exitCode, round, frontier, processed, stubId, stubName, detail);
}

}  // namespace velmaris
