#pragma once
// The dependency order of the completion targets, 50_Completion/DependencyOrder.csv (quoted CSV): a callee-first
// order of every registry row, Ready rows in placement order and then the rows that could not be placed (a
// cycle, a callee without a row, no completion index) as Cycle rows.

#include <string>
#include <string_view>

namespace velmaris {

/// The open project's 50_Completion/DependencyOrder.csv; empty without a project. Existence is not tested.
std::string DependencyOrderPath();
std::string DependencyOrderHeader();
/// The file text for a registry text: each step places, among the rows whose callees are all placed, the one
/// with the lowest index (then the smaller upper-case StubID); a row with an index of 999999 or more is never
/// placed. O(n log n). `cycleMessage` gets "Cycle members: ..." when rows are left, else stays empty.
std::string DependencyOrderText(std::string_view registryText, std::string& cycleMessage);
/// Rebuilds the file from the registry. True when every row was placed; false with "Cycle members: ..." (the
/// file then holds the Cycle rows too), a missing registry or a failed write.
bool BuildDependencyOrder(std::string& message);
/// True when the file has the header, at least one row and no row in state Cycle or Blocked; otherwise false
/// with the reason (a Cycle or Blocked row gives its Blocker text, or "Dependency order is blocked for <id>."
/// when that is blank).
bool CheckDependencyOrder(std::string& message);

}  // namespace velmaris
