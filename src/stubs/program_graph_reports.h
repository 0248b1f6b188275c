#pragma once
// Reports of the program graph in 31_ProgramGraph: the target derivation prompt and report, the verification
// report of each level, and the semantic graph report whose counters decide whether the graph may be frozen
// (the semantic gate), with the check that reads that report back. Every report is written atomically.

#include <cstdint>
#include <string>
#include <string_view>

namespace velmaris {

/// Writes 31_04_Target_Derivation_Prompt.md and 31_05_Target_Derivation.md from the approved description.
bool DeriveProgramTarget(std::string& message);
/// The level report body; `verdict` is Passed, Failed or Pending.
std::string LevelReportText(int32_t level, std::string_view verdict, std::string_view blocker);
/// Writes LevelReportPath(level); false when the write failed.
bool WriteLevelReport(int32_t level, std::string_view verdict, std::string_view blocker);
/// Computes the semantic counters, writes 31_06_Graph_Semantic_Report.md and answers whether the gate passes.
bool WriteSemanticGraphReport(std::string& message);
/// Reads the semantic report back and checks its five gate lines.
bool CheckSemanticGraphReport(std::string& message);
/// For a target-scoped project: every mapped requirement of 31_07_Requirement_Map.csv names graph nodes that
/// exist, and the map covers every target requirement. True for other projects.
bool CheckTargetRequirementMapping(std::string& message);
/// True when a graph line from the second on has exactly `nodeId` as its first field.
bool GraphHasNode(std::string_view graphText, std::string_view nodeId);

}  // namespace velmaris
