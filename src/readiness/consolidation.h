#pragma once
// The read-only consolidation analysis: every BASIC and C source file below 40_Source is scanned for very small
// procedures (tiny bodies, pass-through, call-through and return helpers), listed as candidates for a later
// joining pass in 36_Consolidation/36_00_Mini_Function_Candidates.md. No source file is ever changed.

#include <string>
#include <string_view>
#include <vector>

namespace velmaris {

std::string ConsolidationFolderPath();
std::string ConsolidationReportPath();

/// Writes the report; fails only without an open project or without 40_Source.
bool RunConsolidationAnalysis(std::string& reportPath, std::string& message);

/// The candidate lines of every source file below the folder (a folder's own files before its sub-folders);
/// `filesScanned` and `candidates` are incremented.
std::string ScanConsolidationTree(std::string_view folder, int& filesScanned, int& candidates);
std::string ScanConsolidationFile(std::string_view file, int& candidates);

bool IsConsolidationSourceFile(std::string_view name);
bool IsBlankOrCommentLine(std::string_view line);
/// The candidate kind of a body with `count` meaningful lines; empty when it is no candidate.
std::string ClassifyMiniBody(std::string_view body, int count);
std::string BasicProcedureHeadName(std::string_view line);
std::string CProcedureHeadName(std::string_view line);
int BraceBalance(std::string_view line);

}  // namespace velmaris
