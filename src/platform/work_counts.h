#pragma once
// Counts of tool-chain work for the benchmarks: with VELMARIS_WORK_COUNTS naming a file, each counted piece of work
// appends "<what> <count>" as one line to it, from this process and from the helper processes it starts (they
// inherit the variable). Without the variable nothing is written.

#include <string_view>

namespace velmaris {

/// The environment entry that names the count file.
inline constexpr const char* kWorkCountsVariable = "VELMARIS_WORK_COUNTS";

/// Appends "<what> <count>" to the count file, when one is named.
void CountWork(std::string_view what, int count = 1);

}  // namespace velmaris
