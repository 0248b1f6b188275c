#pragma once
// Keeping the program graph in step with the stub registry and deciding when it is final: the graph rewritten from
// the registry, the root-owner repair, the verification of the level in work, the freeze for top-down coding with
// its milestone checkpoint, and the completion of a single-node productive-target graph. The exit codes of the two
// graph actions of the command line (graph:verify-level, graph:freeze) are here; the actions are in
// app/graph_actions.h.

#include <cstdint>
#include <string>
#include <string_view>

namespace velmaris {

/// Exit codes of the graph actions (app/graph_actions.h).
inline constexpr int kGraphActionPassed = 0;
inline constexpr int kGraphActionFailed = 3;
inline constexpr int kGraphActionBoardNotApproved = 5;

/// Rewrites 31_ProgramGraph/31_00_Program_Graph.csv from the registry's ExecutionGraph rows (every row when
/// there is none of that type).
bool SyncProgramGraphFromRegistry(std::string& message);
/// Gives the root stub the root owner file of the source family and the other rows owner files of that family,
/// then regenerates the graph, coverage, dossiers and source tree.
bool RepairRootOwnerFiles(std::string& message);
/// Checks that the level in work is fully expanded and decided, and records the verdict.
bool VerifyProgramGraphLevel(std::string& message);
/// Node checks of one level.
bool VerifyGraphLevelNodes(int32_t level, std::string& message);
/// Node checks of the whole graph.
bool VerifyGraphStructure(std::string& message);
/// True when the integer of the line's Level column is level - 1 (0 for a level of 1 or less).
bool IsNodeAtLevel(std::string_view graphLine, int32_t level);
/// Runs every gate and, when all pass, freezes the graph, approves the stub structure and takes a checkpoint.
bool ProgramGraphFreeze(std::string& message);
/// Marks the single coordinator node of a MiniBasic or forms-library graph as passed and coded.
bool CompleteProductiveTargetGraph(std::string& message);

}  // namespace velmaris
