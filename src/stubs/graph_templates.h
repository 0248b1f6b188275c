#pragma once
// Graph-first planning: the six built-in execution-graph templates (chosen by the target kind), the initial
// program graph written from one of them, the structural gate of the graph, and the projection of every graph
// node into one row of the stub registry.

#include <string>

namespace velmaris {

/// The whole program graph text of the chosen template: the header and one row per node, lines ending CR LF.
std::string SeedTargetGraphTemplates();
/// Writes 31_ProgramGraph/31_00_Program_Graph.csv and its runtime section unless the graph exists.
/// True with "Execution graph is available." when the graph exists afterwards.
bool WriteExecutionGraph(std::string& message);
/// True when every node has procedure, owner, purpose and interface, coordinators name existing children and
/// the graph is large enough (a single-file target has exactly one node).
bool ExecutionGraphGate(std::string& message);
/// Rewrites the stub registry with one row per graph node and maps the productive requirements.
bool ProjectExecutionGraphToRegistry(std::string& message);

}  // namespace velmaris
