#pragma once
// The force dialog of one stub: questions to the StubRefinement provider one at a time, every answer checked by
// rule before the next, ending in a split applied (the stub a frozen coordinator with two to eight new children),
// a MaxRefined leaf, or the stub written back as Blocked with its open gaps.

#include <cstdint>
#include <string>
#include <string_view>

namespace velmaris {

/// Settles one stub. Appends the stub's row (and, for a split, its children's rows) to `registryText`; true for
/// a split applied or a MaxRefined accepted, false for the blocked ending. `message` is emptied first and holds
/// the last step's sentence; `outcome` a short report of the ending. `frontierCount` is what the heartbeats
/// report and `branchDepth` the stub's depth in the registry; the overload without them reads both from the
/// registry file.
bool RunForceDialogForStub(std::string_view stubRow, int stubProvider, int32_t round, int32_t& nextStubNumber,
                           std::string& registryText, std::string& message, std::string& outcome,
                           int32_t frontierCount, int branchDepth);
bool RunForceDialogForStub(std::string_view stubRow, int stubProvider, int32_t round, int32_t& nextStubNumber,
                           std::string& registryText, std::string& message, std::string& outcome);

}  // namespace velmaris
