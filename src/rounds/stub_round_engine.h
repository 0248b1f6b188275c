#pragma once
// One one-shot stub round over the registry: every Frontier stub of the lowest open round is split into child
// stubs or frozen as a leaf (or blocked with its reason) by the StubRefinement provider, judged by the Inspector;
// the registry is rewritten once at the end and everything derived from it refreshed.

#include <cstdint>
#include <string>
#include <string_view>

namespace velmaris {

/// Performs one round under the registry lock. True when at least one stub was processed and one decided; the
/// message is always set ("Completed frontier round V. New children, if any, were assigned to round V+1.",
/// "Round finished with no new decomposition.", "Create the initial stub batch first.", "No frontier stubs remain.
/// Structural approval may be possible.", "Could not write the stub registry.", the provider check's sentence or
/// the lock's busy message).
bool RunCurrentStubRound(std::string& message);

/// Stores the round's progress in the run manifest under "stubs:run-round" while a command-line run is active.
void ReportStubRoundHeartbeat(std::string_view status, int32_t round, int32_t frontier, int32_t processed,
                              std::string_view lastStubId, std::string_view lastStubName, std::string_view detail,
                              int32_t exitCode);

/// Five progress lines ("- Current round: " ...), then the project stub summary.
std::string StubRoundProgressText(int32_t round, int32_t frontierBefore, int32_t frontierAfter, int32_t processed,
                                  std::string_view lastStubId, std::string_view lastStubName);
/// Total and non-root stubs, primary language, root family, preset and template as six "- " lines.
std::string ProjectStubSummary();

}  // namespace velmaris
