#pragma once
// Turning an accepted force-split outcome into registry rows, dossiers and upstream change requests: a split
// package (new children plus the parent as a frozen coordinator) or a MaxRefined answer (the stub as a frozen
// leaf). Rows are appended to the registry text the force round is building; the registry file is not written.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmaris {

/// Appends one row per child contract line (ids from nextStubNumber + 1 on) and then the parent's row, writes
/// their dossiers and records the dialog's upstream change requests. False with nothing changed when the parent
/// row is blank or the package has fewer than 2 or more than 8 children.
bool ApplyForceSplit(std::string_view parentRow, int expectedCount, std::string_view childContracts,
                     std::string_view purpose, std::string_view interfaceText, std::string_view splitNotes,
                     std::string_view guidance, std::string_view upstreamTodoText, int32_t round,
                     int32_t& nextStubNumber, std::string& registryText, std::string& message,
                     std::string_view needsCleanup);
/// Appends the stub's MaxRefined row, writes its dossier and records the answer's upstream change requests once
/// the answer says Yes, is complete, on target and allowed at the stub's size and depth; false with the refusal
/// otherwise. `branchDepth` is the stub's depth when the caller knows it; without it the depth is read from the
/// registry file when the size asks for it.
bool ApplyMaxRefined(std::string_view stubRow, std::string_view answer, int32_t round, std::string& registryText,
                     std::string& message, std::optional<int> branchDepth = std::nullopt);

}  // namespace velmaris
