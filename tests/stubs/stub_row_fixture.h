#pragma once
// A registry row for the renderer tests: a stub below the root S000001 (the root itself without parent), with
// coverage GRAPH and a purpose named after the stub.

#include <string>

#include "stubs/stub_registry.h"

namespace velmaris {

inline StubRegistryRow StubRow(std::string id, std::string name, std::string owner, std::string role = "Leaf",
                               std::string children = "") {
  StubRegistryRow row;
  row.StubID = std::move(id);
  row.StubName = std::move(name);
  row.StubType = "ExecutionGraph";
  row.ParentID = row.StubID == "S000001" ? "" : "S000001";
  row.OwnerFile = std::move(owner);
  row.NodeRole = std::move(role);
  row.CoverageRefs = "GRAPH";
  row.PurposeSummary = "Purpose of " + row.StubName;
  row.ChildIDs = std::move(children);
  return row;
}

}  // namespace velmaris
