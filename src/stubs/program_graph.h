#pragma once
// The program graph: one node per procedure of the program being built, level by level, in
// 31_ProgramGraph/31_00_Program_Graph.csv (17 unquoted columns, text cells through CsvSafeText), and the runtime
// section [ProgramGraph] of 31_ProgramGraph/31_10_Program_Graph_Runtime.cfg that records the level in work,
// whether the graph is frozen for coding, a level waiting for verification and the last gate and blocker.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmaris {

/// Column positions of the graph file (1-based).
enum ProgramGraphColumn : int {
  kGraphNodeIdColumn = 1,
  kGraphParentIdColumn = 2,
  kGraphLevelColumn = 3,
  kGraphProcedureNameColumn = 4,
  kGraphOwnerFileColumn = 5,
  kGraphNodeRoleColumn = 6,
  kGraphPurposeColumn = 7,
  kGraphInterfaceColumn = 8,
  kGraphInputsColumn = 9,
  kGraphOutputsColumn = 10,
  kGraphDependenciesColumn = 11,
  kGraphAcceptanceChecksColumn = 12,
  kGraphChildIdsColumn = 13,
  kGraphStatusColumn = 14,
  kGraphSourceRenderedColumn = 15,
  kGraphCodeCompletedColumn = 16,
  kGraphBoardStatusColumn = 17,
};

/// One node of the graph, in column order.
struct ProgramGraphNode {
  std::string NodeID;
  std::string ParentID;
  int32_t Level = 0;
  std::string ProcedureName;
  std::string OwnerFile;
  std::string NodeRole;
  std::string Purpose;
  std::string Interface;
  std::string Inputs;
  std::string Outputs;
  std::string Dependencies;
  std::string AcceptanceChecks;
  std::string ChildIDs;
  std::string Status;
  std::string SourceRendered;
  std::string CodeCompleted;
  std::string BoardStatus;
};

/// Always true: the workflow is graph-first.
bool ProgramGraphModeEnabled();

// ---- folder and files (plain paths of the open project; empty without one) ----

std::string ProgramGraphFolder();
std::string ProgramGraphCsvPath();
std::string TargetDerivationPromptPath();
std::string TargetDerivationReportPath();
std::string SemanticGraphReportPath();
std::string RequirementMapPath();
std::string ProgramGraphRuntimePath();
/// 31_20_Level_<last three digits>_Verification.md; a negative level counts as 0.
std::string LevelReportPath(int32_t level);

// ---- file format ----

std::string ProgramGraphHeader();
/// Appends the node's 17 values joined by commas (texts through CsvSafeText, the level in decimal) and CR LF.
void AppendProgramGraphRow(std::string& buffer, const ProgramGraphNode& node);
/// Field n (1-based) of a graph line, read as a quoted-CSV field so that a hand-quoted line reads the same.
std::string ProgramGraphField(std::string_view line, int n);
/// Every field of a graph line, read once.
ProgramGraphNode ParseProgramGraphRow(std::string_view line);
/// The node lines of a graph text: from the second line on, each through TrimLine, empty ones skipped.
std::vector<std::string> ProgramGraphDataLines(std::string_view graphText);

// ---- runtime section ----

/// Rewrites the runtime section (PendingVerifyLevel 0, the current target name and root procedure, line breaks
/// of the gate texts as " || "); creates the folder. False when the file could not be written.
bool WriteProgramGraphRuntime(int32_t level, std::string_view frozen, std::string_view lastGate,
                              std::string_view lastBlocker);
/// Marks `level` as waiting for verification (keeping GraphFrozen) and writes its Pending level report.
/// False when either file could not be written.
bool SetPendingVerifyLevel(int32_t level, std::string_view lastGate);
/// PendingVerifyLevel, 0 when the file or key is missing.
int32_t ReadPendingVerifyLevel();
/// GraphFrozen of the runtime, normalised to "Yes" or "No" (default "No").
std::string ReadGraphFrozen();
/// The level in work, at least 1.
int32_t CurrentGraphLevel();
/// The eleven status lines of graph:status, joined by CR LF.
std::string ProgramGraphStatusText();

// ---- registry-to-graph rules ----

/// SplitPending, SplitApproved or LeafApproved for a stub registry row.
std::string GraphNodeStatusFromStub(std::string_view registryRow);
/// "Yes" when the row's CompletionState counts as done, else "No".
std::string GraphCodeCompletedFromStub(std::string_view registryRow);

}  // namespace velmaris
