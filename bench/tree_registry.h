#pragma once
// A binary-tree stub registry for the benchmarks that grow with the registry: every row frozen and ready to
// implement, coordinators above leaves, callers and callees along the tree, completion state NotStarted.

#include <string>

#include "stubs/stub_registry.h"

namespace velmaris {

inline std::string TreeRegistry(int rows) {
  std::string text = StubRegistryHeader() + "\r\n";
  for (int n = 1; n <= rows; ++n) {
    StubRegistryRow row;
    row.StubID = FormatStubId(n);
    row.StubName = "Procedure_" + std::to_string(n);
    row.StubType = "ExecutionGraph";
    row.ParentID = n == 1 ? "" : FormatStubId(n / 2);
    row.OwnerFile = "unit" + std::to_string(n % 97) + ".c";
    row.NodeRole = 2 * n <= rows ? "Coordinator" : "Leaf";
    row.LifecycleState = "Frozen";
    row.ImplementationReady = "Yes";
    row.PurposeSummary = "Owns one bounded responsibility, number " + std::to_string(n);
    if (2 * n <= rows) row.ChildIDs = FormatStubId(2 * n);
    if (2 * n + 1 <= rows) row.ChildIDs += ";" + FormatStubId(2 * n + 1);
    row.CompletionIndex = n;
    row.CallerIDs = row.ParentID;
    row.CalleeIDs = row.ChildIDs;
    row.CompletionState = "NotStarted";
    AppendStubRegistryRow(text, row);
  }
  return text;
}

}  // namespace velmaris
