#pragma once
// The dependency order of the completion targets, 50_Completion/DependencyOrder.csv (quoted CSV): its path, its
// header and the check that every row is placed. The order is built by the completion stage.

#include <string>

namespace velmaris {

/// The open project's 50_Completion/DependencyOrder.csv; empty without a project. Existence is not tested.
std::string DependencyOrderPath();
std::string DependencyOrderHeader();
/// True when the file has the header, at least one row and no row in state Cycle or Blocked; otherwise false
/// with the reason (a Cycle or Blocked row gives its Blocker text).
bool CheckDependencyOrder(std::string& message);

}  // namespace velmaris
