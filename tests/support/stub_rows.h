#pragma once
// Registry rows for tests of the gates and milestones over the stub registry.

#include <string>
#include <utility>

#include "stubs/stub_registry.h"

namespace velmaris {

/// A stub that passes every row check of the structural gates: frozen, complete, QA passed, implementation-ready,
/// small, with a real interface, owned by 20_Core.inc and a child of the root S000001.
inline StubRegistryRow FinishedStubRow(std::string id, std::string role = "Leaf") {
  StubRegistryRow row;
  row.StubID = std::move(id);
  row.StubName = "Unit " + row.StubID;
  row.ParentID = row.StubID == "S000001" ? "" : "S000001";
  row.OwnerFile = "20_Core.inc";
  row.NodeRole = std::move(role);
  row.LifecycleState = "Frozen";
  row.CompletenessState = "Complete";
  row.QaState = "Passed";
  row.ImplementationReady = "Yes";
  row.EstimatedSize = 100;
  row.InterfaceSummary = "SUB X()";
  return row;
}

}  // namespace velmaris
