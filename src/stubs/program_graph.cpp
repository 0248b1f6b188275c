/*
 * Turns program graph nodes into CSV rows and back, and keeps a small runtime section on disk
 * beside them that says which level is current, whether the graph is frozen and whether a level
 * awaits verification. Rows are appended under the header text, and come back through the
 * data-line splitter and then the row parser. No state is cached here: the readers go to disk
 * again, so a runtime write is seen by the next level query. The current level is derived from
 * target kind, pending level, frontier and graph depth, and the status text reports that result.
 */
#include "stubs/program_graph.h"

#include <algorithm>

#include "foundation/config_text.h"
#include "foundation/number_text.h"
#include "foundation/project_paths.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "stubs/program_graph_reports.h"
#include "stubs/quoted_csv.h"
#include "stubs/stub_registry.h"
#include "stubs/target_derivation.h"

namespace velmaris {
namespace {

constexpr std::string_view kRuntimeSection = "ProgramGraph";
// Three leading columns (NodeID, ParentID, Level) plus the fourteen text columns. The header, the
// row writer and the row parser must change together with this number.
constexpr int kGraphColumnCount = 17;

/// The runtime values of one write, in file order.
struct RuntimeValues {
  int32_t level = 0;
  std::string frozen;
  // 0 means that no level awaits verification.
  int32_t pendingLevel = 0;
  std::string lastGate;
  std::string lastBlocker;
};

// A config value must stay on one line, so a gate text of two lines "a" and "b" is stored as "a ||
// b".
std::string OneLineGateText(std::string_view text) { return ReplaceAll(text, "\r\n", " || "); }

// Replaces the whole file rather than single keys, so a caller has to pass along every value it
// wants kept. Target name and root procedure are looked up afresh at each write. Returns false
// when there is no graph folder path or the folder cannot be made.
bool WriteRuntimeSection(const RuntimeValues& values) {
  const std::string folder = ProgramGraphFolder();
  if (folder.empty() || !MakeFolderTree(folder)) return false;
  std::string text = "[ProgramGraph]\r\n";
  AddConfigLine(text, "CurrentLevel", std::to_string(values.level));
  AddConfigLine(text, "GraphFrozen", values.frozen);
  AddConfigLine(text, "PendingVerifyLevel", std::to_string(values.pendingLevel));
  AddConfigLine(text, "TargetName", ProgramTargetName());
  AddConfigLine(text, "RootProcedure", RootProcedureName());
  AddConfigLine(text, "LastGate", OneLineGateText(values.lastGate));
  AddConfigLine(text, "LastBlocker", OneLineGateText(values.lastBlocker));
  AddConfigLine(text, "LastUpdated", TimeStampText());
  return WriteTextFileAtomic(ProgramGraphRuntimePath(), text);
}

std::string RuntimeValue(std::string_view key, std::string_view defaultValue) {
  return IniRead(ProgramGraphRuntimePath(), kRuntimeSection, key, defaultValue);
}

/// The largest Level of the graph's nodes, or `floor` when that is larger.
int32_t DeepestLevel(std::string_view graphText, int32_t floor) {
  // Starting from the floor means an empty graph, or one with only shallower nodes, still yields
  // the floor.
  int32_t deepest = floor;
  for (const std::string& line : ProgramGraphDataLines(graphText)) {
    deepest = std::max(deepest, RoundedNumber(ProgramGraphField(line, kGraphLevelColumn)));
  }
  return deepest;
}

std::string PathOrMissing(const std::string& path) { return FileExists(path) ? path : std::string("(missing)"); }

}  // namespace

bool ProgramGraphModeEnabled() { return true; }

std::string ProgramGraphFolder() { return ProjectPath("31_ProgramGraph"); }

namespace {
std::string GraphFile(std::string_view name) {
  // An empty folder must give an empty path; joining would otherwise leave a bare file name that
  // points outside the project.
  const std::string folder = ProgramGraphFolder();
  return folder.empty() ? std::string() : JoinPath(folder, name);
}
}  // namespace

std::string ProgramGraphCsvPath() { return GraphFile("31_00_Program_Graph.csv"); }
std::string TargetDerivationPromptPath() { return GraphFile("31_04_Target_Derivation_Prompt.md"); }
std::string TargetDerivationReportPath() { return GraphFile("31_05_Target_Derivation.md"); }
std::string SemanticGraphReportPath() { return GraphFile("31_06_Graph_Semantic_Report.md"); }
std::string RequirementMapPath() { return GraphFile("31_07_Requirement_Map.csv"); }
std::string ProgramGraphRuntimePath() { return GraphFile("31_10_Program_Graph_Runtime.cfg"); }

std::string LevelReportPath(int32_t level) {
  // Pads to three digits so that reports sort by level: 7 becomes "0007" and is cut to "007", 12
  // becomes "00012" and then "012". Negative levels count as 0.
  const std::string digits = "000" + std::to_string(std::max(level, 0));
  return GraphFile("31_20_Level_" + digits.substr(digits.size() - 3) + "_Verification.md");
}

std::string ProgramGraphHeader() {
  return "NodeID,ParentID,Level,ProcedureName,OwnerFile,NodeRole,Purpose,Interface,Inputs,Outputs,Dependencies,"
         "AcceptanceChecks,ChildIDs,Status,SourceRendered,CodeCompleted,BoardStatus";
}

void AppendProgramGraphRow(std::string& buffer, const ProgramGraphNode& node) {
  // The order of these pointers is the column order after Level and must match both the header and
  // the same array in ParseProgramGraphRow; a swap in just one of them would silently exchange
  // fields.
  const std::string* texts[] = {&node.ProcedureName, &node.OwnerFile,    &node.NodeRole,     &node.Purpose,
                                &node.Interface,     &node.Inputs,       &node.Outputs,      &node.Dependencies,
                                &node.AcceptanceChecks, &node.ChildIDs,  &node.Status,       &node.SourceRendered,
                                &node.CodeCompleted, &node.BoardStatus};
  buffer += CsvSafeText(node.NodeID);
  buffer += ',';
  buffer += CsvSafeText(node.ParentID);
  buffer += ',';
  buffer += std::to_string(node.Level);
  for (const std::string* text : texts) {
    buffer += ',';
    buffer += CsvSafeText(*text);
  }
  buffer += "\r\n";
}

std::string ProgramGraphField(std::string_view line, int n) { return CsvField(line, n); }

ProgramGraphNode ParseProgramGraphRow(std::string_view line) {
  // Rows are written without quotes, so a plain split reads them; a hand-quoted row goes through the codec.
  std::vector<std::string> fields;
  if (line.find('"') == std::string_view::npos) {
    fields = SplitFields(line, ',');
  } else {
    fields = CsvFields(line);
  }
  // Pads a short row with empty fields and drops surplus ones, so the fixed indexes below stay in
  // range.
  fields.resize(kGraphColumnCount);
  ProgramGraphNode node;
  node.NodeID = fields[0];
  node.ParentID = fields[1];
  node.Level = RoundedNumber(fields[2]);
  std::string* texts[] = {&node.ProcedureName, &node.OwnerFile, &node.NodeRole,     &node.Purpose,
                          &node.Interface,     &node.Inputs,    &node.Outputs,      &node.Dependencies,
                          &node.AcceptanceChecks, &node.ChildIDs, &node.Status,     &node.SourceRendered,
                          &node.CodeCompleted, &node.BoardStatus};
  // Text i comes from column i + 3, so the fourteen texts take columns 3 to 16.
  for (int i = 0; i < kGraphColumnCount - 3; ++i) *texts[i] = std::move(fields[i + 3]);
  return node;
}

// The first line is dropped whatever it holds, so text passed in must start with its header row.
// Blank lines are skipped.
std::vector<std::string> ProgramGraphDataLines(std::string_view graphText) {
  std::vector<std::string> lines;
  bool header = true;
  for (const std::string& raw : SplitLines(graphText)) {
    if (header) {
      header = false;
      continue;
    }
    std::string line = TrimLine(raw);
    if (!line.empty()) lines.push_back(std::move(line));
  }
  return lines;
}

// Stores 0 as the pending level, so recording a gate result this way also ends a pending
// verification.
bool WriteProgramGraphRuntime(int32_t level, std::string_view frozen, std::string_view lastGate,
                              std::string_view lastBlocker) {
  return WriteRuntimeSection({level, NormalizeYesNo(frozen, "No"), 0, std::string(lastGate), std::string(lastBlocker)});
}

bool SetPendingVerifyLevel(int32_t level, std::string_view lastGate) {
  // The frozen flag is read back before the rewrite, since the write would otherwise lose it. The
  // level becomes both current and pending, and the last blocker is cleared.
  const bool runtimeWritten = WriteRuntimeSection({level, ReadGraphFrozen(), level, std::string(lastGate), ""});
  // The report is attempted even when the runtime write failed; the result is true only if both
  // succeeded.
  const bool reportWritten = WriteLevelReport(level, "Pending", "");
  return runtimeWritten && reportWritten;
}

int32_t ReadPendingVerifyLevel() { return RoundedNumber(RuntimeValue("PendingVerifyLevel", "0")); }

std::string ReadGraphFrozen() { return NormalizeYesNo(RuntimeValue("GraphFrozen", "No"), "No"); }

// The first source that applies wins: a fixed level 1 for MiniBasic or forms targets, then a
// pending level, then the open frontier round, and last the stored level raised by the graph's
// depth.
int32_t CurrentGraphLevel() {
  const int32_t current = RoundedNumber(RuntimeValue("CurrentLevel", "0"));
  int32_t result = 0;
  if (IsMiniBasicOrFormsTarget()) {
    result = 1;
  } else if (const int32_t pending = ReadPendingVerifyLevel(); pending > 0) {
    result = pending;
  } else if (const int32_t round = CurrentFrontierRound(); round > 0) {
    result = round;
  } else {
    result = current;
    const std::string graphPath = ProgramGraphCsvPath();
    if (FileExists(graphPath)) {
      // A node's Level column counts from 0, a level number from 1: the nodes of level n sit in column n - 1. The
      // deepest column therefore names level deepest + 1, which the runtime's level number may not lower. (Comparing
      // the column with the level number directly pointed past the last verified level once its round had split
      // nothing further, and every freeze then found "no rows" there.)
      const int32_t deepest = DeepestLevel(ReadTextFile(graphPath), current > 0 ? current - 1 : 0);
      result = deepest + 1;
    }
  }
  // Levels count from 1, so a project with neither a stored level nor a graph starts at 1.
  return result <= 0 ? 1 : result;
}

std::string ProgramGraphStatusText() {
  const IniSnapshot runtime(ProgramGraphRuntimePath());
  // The derived level is shown here, which can differ from the CurrentLevel stored in the runtime
  // file.
  const int32_t level = CurrentGraphLevel();
  const std::string lines[] = {
      "- ProgramGraph: " + PathOrMissing(ProgramGraphCsvPath()),
      "- TargetDerivation: " + PathOrMissing(TargetDerivationReportPath()),
      "- TargetName: " + runtime.Read(kRuntimeSection, "TargetName", ProgramTargetName()),
      "- RootProcedure: " + runtime.Read(kRuntimeSection, "RootProcedure", RootProcedureName()),
      "- CurrentLevel: " + std::to_string(level),
      "- LevelReport: " + LevelReportPath(level),
      "- GraphFrozen: " + NormalizeYesNo(runtime.Read(kRuntimeSection, "GraphFrozen", "No"), "No"),
      "- PendingVerifyLevel: " + std::to_string(ReadPendingVerifyLevel()),
      "- Current frontier: " + std::to_string(CountFrontierForRound(CurrentFrontierRound())),
      "- LastGate: " + runtime.Read(kRuntimeSection, "LastGate", "(none)"),
      "- LastBlocker: " + runtime.Read(kRuntimeSection, "LastBlocker", "(none)"),
  };
  std::string text;
  for (const std::string& line : lines) {
    if (!text.empty()) text += "\r\n";
    text += line;
  }
  return text;
}

// A FRONTIER row is pending whatever its other columns say. Otherwise a row is decided when it
// needs no split, already lists children or is a LEAF. A COORDINATOR marked as needing a split is
// thus SplitPending without child ids and SplitApproved once it has them; decided rows of any
// other role become LeafApproved.
std::string GraphNodeStatusFromStub(std::string_view registryRow) {
  if (UpperTrim(StubRegistryField(registryRow, kLifecycleStateColumn)) == "FRONTIER") return "SplitPending";
  const std::string role = UpperTrim(StubRegistryField(registryRow, kNodeRoleColumn));
  const bool decided = NormalizeYesNo(UpperTrim(StubRegistryField(registryRow, kNeedsSplitColumn)), "No") != "Yes" ||
                       !UpperTrim(StubRegistryField(registryRow, kChildIdsColumn)).empty() || role == "LEAF";
  if (!decided) return "SplitPending";
  return role == "COORDINATOR" ? "SplitApproved" : "LeafApproved";
}

std::string GraphCodeCompletedFromStub(std::string_view registryRow) {
  // A row without a completion state is judged as NotStarted.
  const std::string state = UpperTrim(StubRegistryFieldOr(registryRow, kCompletionStateColumn, "NotStarted"));
  return IsCompletionDone(state) ? "Yes" : "No";
}

}  // namespace velmaris
