#pragma once
// Small builders of program graph texts and acceptance ledger rows for the graph and evidence tests.

#include <initializer_list>
#include <string>
#include <string_view>

#include "stubs/acceptance_ledger.h"
#include "stubs/program_graph.h"

namespace velmaris {

/// A node below the root S000001 (the root itself at level 0) with acceptance text and plain defaults.
inline ProgramGraphNode GraphNode(std::string id, int32_t level, std::string role = "Leaf",
                                  std::string status = "LeafApproved", std::string acceptance = "Returns 0") {
  ProgramGraphNode node;
  node.NodeID = std::move(id);
  node.ParentID = level == 0 ? "" : "S000001";
  node.Level = level;
  node.ProcedureName = "Proc_" + node.NodeID;
  node.OwnerFile = "main.c";
  node.NodeRole = std::move(role);
  node.Purpose = "Purpose";
  node.AcceptanceChecks = std::move(acceptance);
  node.Status = std::move(status);
  node.SourceRendered = "No";
  node.CodeCompleted = "No";
  node.BoardStatus = "Pending";
  return node;
}

/// The header line and one row per node.
inline std::string GraphOf(std::initializer_list<ProgramGraphNode> nodes) {
  std::string text = ProgramGraphHeader() + "\r\n";
  for (const ProgramGraphNode& node : nodes) AppendProgramGraphRow(text, node);
  return text;
}

/// A canonical ledger row REQ-<n> of a feature, mapped to `graphNodes` (graph nodes and stubs alike).
inline std::string LedgerRow(int n, std::string_view criterion = "The unit test returns exit code 0.",
                             std::string_view level = "Unit", std::string_view graphNodes = "S000002",
                             std::string_view status = "Pending") {
  return BuildAcceptanceLedgerRow(RequirementIdText(n), "Functional", "20_Structure\\20_Feature_List.txt", n,
                                  "Feature " + std::to_string(n), criterion, level, graphNodes, graphNodes, status, "",
                                  "0");
}

}  // namespace velmaris
