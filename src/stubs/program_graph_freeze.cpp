/*
 * Regenerates the program graph from the stub registry and decides whether one level, or the whole
 * graph, is final. The registry is the source: owner names are repaired there, the graph is
 * rewritten from it, and the node checks read the rewritten file. The freeze runs these steps from
 * a table, stops at the first failure, and then saves the approvals and the runtime section,
 * taking the approvals back if either write fails. Steps return a bool and leave their reason in
 * `message`. Verdicts go to the runtime section before the level report, because the report reads
 * that section.
 */
#include "stubs/program_graph_freeze.h"

#include <unordered_map>
#include <vector>

#include "foundation/checkpoints.h"
#include "foundation/internal_log.h"
#include "foundation/number_text.h"
#include "foundation/project_paths.h"
#include "foundation/project_profile.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "stubs/coverage_matrix.h"
#include "stubs/program_graph.h"
#include "stubs/program_graph_reports.h"
#include "stubs/structural_gates.h"
#include "stubs/stub_dossier_sync.h"
#include "stubs/stub_registry.h"
#include "stubs/stub_registry_lock.h"
#include "stubs/source_tree.h"
#include "stubs/graph_templates.h"
#include "stubs/target_derivation.h"

namespace velmaris {
namespace {

/// The child ids of every parent in registry order (ids compared trimmed and upper-cased), built in one walk so
/// that filling the child lists of coordinators stays linear in the registry's size.
std::unordered_map<std::string, IdListBuilder> ChildrenByParent(const std::vector<StubRegistryRow>& rows) {
  // operator[] creates a parent's entry when its first child turns up, so a stub without children
  // has none and lookups must use find. Only the key is normalised; child ids are added as the row
  // spells them.
  std::unordered_map<std::string, IdListBuilder> children;
  for (const StubRegistryRow& row : rows) children[UpperTrim(row.ParentID)].Add(row.StubID);
  return children;
}

ProgramGraphNode GraphNodeFromRow(const std::string& line, const StubRegistryRow& row,
                                  const std::unordered_map<std::string, IdListBuilder>& children) {
  ProgramGraphNode node;
  node.NodeID = row.StubID;
  node.ParentID = row.ParentID;
  // Registry rounds count from 1 and graph levels from 0: round 3 becomes level 2, round 1 becomes
  // level 0, and a round of 0 is held at 0 instead of going to -1.
  node.Level = row.RoundAssigned - 1 < 0 ? 0 : row.RoundAssigned - 1;
  node.ProcedureName = row.StubName;
  node.OwnerFile = row.OwnerFile;
  node.NodeRole = row.NodeRole;
  node.Purpose = row.PurposeSummary;
  node.Interface = row.InterfaceSummary;
  node.Dependencies = row.CallerIDs;
  node.AcceptanceChecks = row.QaState;
  node.ChildIDs = row.ChildIDs;
  // A child list in the registry wins. Only a coordinator with a blank one gets the list gathered
  // from the ParentID links, since VerifyGraphNodes can refuse a coordinator without children.
  if (Trim(node.ChildIDs).empty() && UpperText(row.NodeRole) == "COORDINATOR") {
    const auto found = children.find(UpperTrim(row.StubID));
    if (found != children.end()) node.ChildIDs = found->second.text();
  }
  node.Status = GraphNodeStatusFromStub(line);
  node.SourceRendered = "Yes";
  node.CodeCompleted = GraphCodeCompletedFromStub(line);
  node.BoardStatus = row.QaState;
  return node;
}

bool IsCFamilyIncludeOrBasic(const std::string& ownerFile) {
  const std::string upper = UpperText(ownerFile);
  return upper.find(".BAS") != std::string::npos || upper.find(".INC") != std::string::npos;
}

/// The file name of an owner file (after the last separator) with its extension replaced by ".c".
std::string AsCFile(const std::string& ownerFile) {
  // Only the last dot counts: "lexer.v2.inc" gives "lexer.v2.c", and a name without a dot just
  // gains ".c".
  std::string name = FileNameOf(ownerFile);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  return name + ".c";
}

/// Walks the graph's node lines; `level` 0 checks every node, else only the nodes of that level.
bool VerifyGraphNodes(int32_t level, bool levelVariant, std::string& message) {
  // `levelVariant`, not the number, decides whether nodes are filtered: with the flag set, levels
  // 0 and 1 both pick the nodes whose Level column is 0. The first failing node ends the walk and
  // is named in the message.
  const std::string path = ProgramGraphCsvPath();
  if (!FileExists(path)) {
    message = "ProgramGraph is missing.";
    return false;
  }
  const bool singleNodeTarget = IsMiniBasicOrFormsTarget();
  int counted = 0;
  for (const std::string& line : ProgramGraphDataLines(ReadTextFile(path))) {
    if (levelVariant && !IsNodeAtLevel(line, level)) continue;
    const ProgramGraphNode node = ParseProgramGraphRow(line);
    const std::string status = UpperTrim(node.Status);
    if (status == "SPLITPENDING" || status == "PENDING") {
      message = "ProgramGraph node " + node.NodeID + " " + node.ProcedureName + " is still " + node.Status +
                (levelVariant ? " in this level." : ".");
      return false;
    }
    ++counted;
    if (UpperTrim(node.NodeRole) == "COORDINATOR" && Trim(node.ChildIDs).empty() && !singleNodeTarget) {
      message = "ProgramGraph coordinator " + node.NodeID +
                (levelVariant ? " has no child list in this level." : " has no child list.");
      return false;
    }
  }
  // An empty selection must fail, otherwise a graph holding just its header, or a level without
  // nodes, would count as verified.
  if (counted == 0) {
    message = levelVariant ? "ProgramGraph has no rows for level " + std::to_string(level) + "."
                           : std::string("ProgramGraph has no node rows.");
    return false;
  }
  return true;
}

/// Records a Failed or Pending level verdict and fails.
bool RecordLevelVerdict(int32_t level, bool pending, const std::string& message) {
  // Written before the report because LevelReportText reads GraphFrozen and PendingVerifyLevel
  // back from the runtime section; the other order would print the values from before this
  // verdict.
  WriteProgramGraphRuntime(level, "No", pending ? "Level verification pending." : "Level verification failed.",
                           message);
  WriteLevelReport(level, pending ? "Pending" : "Failed", message);
  return false;
}

/// Records a failed freeze step: message = prefix + the step's message.
bool FreezeFails(std::string_view prefix, const std::string& stepMessage, std::string& message) {
  message = std::string(prefix) + stepMessage;
  const int32_t level = CurrentGraphLevel();
  WriteProgramGraphRuntime(level, "No", "Graph freeze failed.", message);
  WriteLevelReport(level, "Failed", message);
  return false;
}

void LogFreeze(std::string_view text) { AppendLogLine(AppLogPath(), text); }

/// One gate of the freeze: the log lines around it and the prefix of its failure message (empty: the step's own
/// message stands alone).
struct FreezeStep {
  std::string_view before, after, failurePrefix;
  bool (*run)(std::string& message);
};

/// The gates of the freeze in order; the first that fails ends it.
constexpr FreezeStep kFreezeSteps[] = {
    {"ProgramGraphFreeze: root-owner repair starting.", "ProgramGraphFreeze: root-owner repair passed.",
     "Graph structural gate is not clean: ", RepairRootOwnerFiles},
    {"ProgramGraphFreeze: structural gate starting.", "ProgramGraphFreeze: structural gate passed.",
     "Graph structural gate is not clean: ", StubStructureGate},
    {"ProgramGraphFreeze: graph sync starting.", "ProgramGraphFreeze: graph sync passed.",
     "Canonical ProgramGraph could not be synchronized from registry: ", SyncProgramGraphFromRegistry},
    {"ProgramGraphFreeze: level verification starting.", "ProgramGraphFreeze: level verification passed.", "",
     VerifyProgramGraphLevel},
    {"", "ProgramGraphFreeze: structure verification passed.", "Canonical ProgramGraph is not final: ",
     VerifyGraphStructure},
    {"ProgramGraphFreeze: semantic report starting.", "ProgramGraphFreeze: semantic report passed.",
     "Graph semantic gate is not clean: ", WriteSemanticGraphReport},
};

}  // namespace

// Parses the whole registry first, since the row filter and the child lists both depend on all
// rows. The existing graph is left as it was when the registry is missing or yields no node.
bool SyncProgramGraphFromRegistry(std::string& message) {
  if (!FileExists(StubRegistryPath())) {
    message = "Stub registry is missing; cannot sync ProgramGraph.";
    return false;
  }
  const std::vector<std::string> lines = ReadStubRegistryDataRows();
  std::vector<StubRegistryRow> rows;
  rows.reserve(lines.size());
  // One ExecutionGraph row is enough to switch the filter on: of 10 rows with 7 of that type, 7
  // become nodes; with none of that type, all 10 do.
  int executionGraphRows = 0;
  for (const std::string& line : lines) {
    rows.push_back(ParseStubRegistryRow(line));
    if (UpperTrim(rows.back().StubType) == "EXECUTIONGRAPH") ++executionGraphRows;
  }
  const auto children = ChildrenByParent(rows);
  std::string text = ProgramGraphHeader() + "\r\n";
  int appended = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (executionGraphRows > 0 && UpperTrim(rows[i].StubType) != "EXECUTIONGRAPH") continue;
    AppendProgramGraphRow(text, GraphNodeFromRow(lines[i], rows[i], children));
    ++appended;
  }
  if (appended == 0) {
    message = "No ExecutionGraph registry rows were available to sync.";
    return false;
  }
  // Other processes read the graph (graph:status, the dashboard): it is replaced whole.
  if (!WriteTextFileAtomic(ProgramGraphCsvPath(), text)) {
    message = "Could not write synced ProgramGraph.";
    return false;
  }
  message = "Synced ProgramGraph from " + std::to_string(appended) + " registry rows.";
  return true;
}

bool RepairRootOwnerFiles(std::string& message) {
  const std::string target = RootOwnerFileName();
  const std::string family = ActiveSourceFamily();
  if (Trim(target).empty()) {
    message = "Root owner repair has no target owner file.";
    return false;
  }
  if (!FileExists(StubRegistryPath())) {
    message = "Stub registry is missing; cannot repair root owner.";
    return false;
  }
  // Taken before the rows are read and kept until the function returns, so the read, the rewrite
  // and the regeneration happen while it is held.
  const StubRegistryLock lock;
  if (!lock.held()) {
    message = lock.refusal();
    return false;
  }
  std::string text = StubRegistryHeader() + "\r\n";
  int rows = 0;
  int repairs = 0;
  for (const std::string& line : ReadStubRegistryDataRows()) {
    StubRegistryRow row = ParseStubRegistryRow(line);
    std::string owner = row.OwnerFile;
    if (UpperTrim(row.StubID) == "S000001" && UpperTrim(owner) != UpperTrim(target)) {
      owner = target;
      ++repairs;
    } else if (family == "C" && IsCFamilyIncludeOrBasic(owner)) {
      owner = AsCFile(owner);
      ++repairs;
    }
    const std::string normalized = NormalizeOwnerFile(row.StubID, row.StubName, owner);
    if (UpperTrim(normalized) != UpperTrim(owner)) {
      owner = normalized;
      ++repairs;
    }
    row.OwnerFile = owner;
    AppendStubRegistryRow(text, row);
    ++rows;
  }
  if (rows == 0) {
    message = "Stub registry has no rows to repair.";
    return false;
  }
  // `repairs` counts changes, not rows: one row can add two, for its extension and for the
  // normalised name. At zero, neither the registry nor the derived files are touched.
  if (repairs == 0) {
    message = "Owner files already match " + family + " source family.";
    return true;
  }
  if (!WriteTextFileAtomic(StubRegistryPath(), text)) {
    message = "Could not write repaired stub registry.";
    return false;
  }
  // The registry is already saved, so the outcome of these steps does not change the result. In
  // the freeze the graph sync runs again as a gate of its own.
  std::string ignored;
  SyncProgramGraphFromRegistry(ignored);
  RebuildCoverageMatrix();
  SyncStubDossiers();
  RenderStubSourceTree(ignored);
  message = "Repaired stale owner files for " + family + " source family.";
  return true;
}

bool IsNodeAtLevel(std::string_view graphLine, int32_t level) {
  // Matches the shift made in GraphNodeFromRow: stubs of round 3 are stored with Level 2, so
  // asking for level 3 looks for 2.
  const int32_t wanted = level <= 1 ? 0 : level - 1;
  return static_cast<int32_t>(NumberValue(Trim(ProgramGraphField(graphLine, kGraphLevelColumn)))) == wanted;
}

bool VerifyGraphLevelNodes(int32_t level, std::string& message) { return VerifyGraphNodes(level, true, message); }

bool VerifyGraphStructure(std::string& message) { return VerifyGraphNodes(0, false, message); }

// A level marked as waiting takes precedence over the level in work. Each exit records its own
// verdict in the runtime section and the level report, so a caller need not write them again.
bool VerifyProgramGraphLevel(std::string& message) {
  int32_t level = CurrentGraphLevel();
  const int32_t pendingLevel = ReadPendingVerifyLevel();
  if (pendingLevel > 0) level = pendingLevel;

  if (!WriteExecutionGraph(message)) return RecordLevelVerdict(level, false, message);
  if (!FileExists(StubRegistryPath())) {
    message = "Stub registry is missing; run graph:init or stubs:create first.";
    return RecordLevelVerdict(level, false, message);
  }
  if (CountStubRowsByValue(kLifecycleStateColumn, "Blocked") > 0) {
    message = "Level " + std::to_string(level) + " has blocked stubs.";
    return RecordLevelVerdict(level, false, message);
  }
  const int32_t frontier = CountFrontierForRound(level);
  if (frontier > 0) {
    message = "Level " + std::to_string(level) + " still has " + std::to_string(frontier) +
              " frontier stubs. Expand every stub in this level before verification.";
    return RecordLevelVerdict(level, true, message);
  }
  const int32_t openRound = CurrentFrontierRound();
  // Nodes are checked when a level was waiting for verification or no round is open any more.
  // Otherwise the open round is reported: with nothing waiting, level 2 expanded and 4 frontier
  // stubs in round 3, the Pending verdict is for level 3.
  if (pendingLevel > 0 || openRound < 1) {
    std::string nodes;
    if (!VerifyGraphLevelNodes(level, nodes)) {
      message = "ProgramGraph level " + std::to_string(level) + " is not verified: " + nodes;
      return RecordLevelVerdict(level, false, message);
    }
    message = "Program graph level " + std::to_string(level) +
              " verification passed. Expand the next level or freeze when no frontier remains.";
    // Rewriting the section sets PendingVerifyLevel back to 0, so a pass uses up the waiting mark.
    WriteProgramGraphRuntime(level, "No", message, "");
    WriteLevelReport(level, "Passed", "");
    return true;
  }
  message = "Level " + std::to_string(openRound) + " still has " + std::to_string(CountFrontierForRound(openRound)) +
            " frontier stubs. Expand and verify this level before advancing.";
  return RecordLevelVerdict(openRound, true, message);
}

// The order of the gates matters: the repair changes the registry, the sync carries it into the
// graph, and the level and structure checks read that graph. A passing level check writes
// GraphFrozen as No, so the semantic report after it judges a graph not yet frozen.
bool ProgramGraphFreeze(std::string& message) {
  for (const FreezeStep& freezeStep : kFreezeSteps) {
    if (!freezeStep.before.empty()) LogFreeze(freezeStep.before);
    std::string step;
    if (!freezeStep.run(step)) {
      // The level verification has written its own runtime section and level report.
      if (freezeStep.failurePrefix.empty()) {
        message = step;
        return false;
      }
      return FreezeFails(freezeStep.failurePrefix, step, message);
    }
    LogFreeze(freezeStep.after);
  }
  // Nothing is marked frozen unless the whole freeze is saved: the approvals first, then the runtime.
  ProjectStateRecord& project = CurrentProject();
  // The approvals may have been set before this freeze, so undoing it has to restore the old
  // values, not clear them.
  const int32_t structureApproved = project.StubStructureApproved;
  const int32_t forceApproved = project.StubForceApproved;
  const auto withdrawApprovals = [&] {
    project.StubStructureApproved = structureApproved;
    project.StubForceApproved = forceApproved;
  };
  project.StubStructureApproved = 1;
  project.StubForceApproved = 1;
  if (!SaveProjectState()) {
    withdrawApprovals();
    return FreezeFails("", "Could not save the project state.", message);
  }
  if (!WriteProgramGraphRuntime(0, "Yes", "Graph frozen for top-down coding.", "")) {
    withdrawApprovals();
    // The approvals are already on disk at this point, so the restored values have to be saved
    // again.
    SaveProjectState();
    return FreezeFails("Graph freeze failed: ", "Could not write " + ProgramGraphRuntimePath() + ".", message);
  }
  std::string checkpointMessage;
  // The freeze is complete before the checkpoint is taken; what the checkpoint reports stays in
  // its own text and does not change the result.
  SaveCheckpoint("ProgramGraphFrozen", "ProgramGraph", "Milestone", 0, "Level-verified graph frozen for coding.",
                 checkpointMessage);
  message = "Program graph frozen for top-down coding.";
  return true;
}

// Other targets have nothing to complete and pass at once. For a single-node target every line is
// checked before anything is written, so a graph of unexpected shape is rejected unchanged.
bool CompleteProductiveTargetGraph(std::string& message) {
  message.clear();
  if (!IsMiniBasicOrFormsTarget()) return true;
  const std::string path = ProgramGraphCsvPath();
  if (!FileExists(path)) {
    message = "Productive target graph is missing.";
    return false;
  }
  const std::string graph = ReadTextFile(path);
  if (TrimLine(LineAt(graph, 1)) != ProgramGraphHeader()) {
    message = "Productive target graph header is invalid.";
    return false;
  }
  std::string text = ProgramGraphHeader() + "\r\n";
  int nodes = 0;
  for (const std::string& line : ProgramGraphDataLines(graph)) {
    ProgramGraphNode node = ParseProgramGraphRow(line);
    if (node.NodeRole != "Coordinator" || node.NodeID != "S000001") {
      message = "Productive target graph contains an unexpected node.";
      return false;
    }
    node.Status = "Passed";
    node.SourceRendered = "Yes";
    node.CodeCompleted = "Yes";
    node.BoardStatus = "Passed";
    AppendProgramGraphRow(text, node);
    ++nodes;
  }
  // The loop has already pinned the id, so this catches an empty graph and a repeated S000001 row.
  if (nodes != 1) {
    message = "Productive target graph must contain exactly one coordinator node.";
    return false;
  }
  text = StripTrailingNewlines(text);
  // The same text is first written beside the graph: if that write fails, the graph itself has not
  // been touched. The extra file is deleted whether or not the second write succeeds.
  const std::string candidate = path + ".candidate";
  if (!WriteTextFileAtomic(candidate, text)) {
    message = "Could not write productive target graph candidate.";
    return false;
  }
  if (!WriteTextFileAtomic(path, text)) {
    DeleteFileIfAny(candidate);
    message = "Could not persist productive target graph completion.";
    return false;
  }
  DeleteFileIfAny(candidate);
  return true;
}

}  // namespace velmaris
