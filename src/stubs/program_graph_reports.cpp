/*
 * Produces the text reports around the program graph and checks that the graph, the requirements
 * and the reports agree. The derivation reports come from the approved wish and the project
 * profile, and a level report shows the state of one level. The semantic report gathers counts
 * from the acceptance ledger, the requirement map, the graph and the dependency and reliability
 * checks into one Passed or Blocked status. Files are read again on each call, so the runtime
 * section, graph and ledger must be up to date before a report on them is made.
 * CheckSemanticGraphReport later judges the saved semantic report by its text alone.
 */
#include "stubs/program_graph_reports.h"

#include <initializer_list>
#include <unordered_set>
#include <vector>

#include "definition/target_scope.h"
#include "foundation/project_paths.h"
#include "foundation/project_profile.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "stubs/acceptance_ledger.h"
#include "stubs/csv_data_records.h"
#include "stubs/dependency_order.h"
#include "stubs/program_graph.h"
#include "stubs/quoted_csv.h"
#include "stubs/reliability_gates.h"
#include "stubs/stage_services.h"
#include "stubs/stub_registry.h"
#include "stubs/target_derivation.h"

namespace velmaris {
namespace {

bool IsBlank(std::string_view text) { return TrimView(text).empty(); }

/// The readiness stage's requirement evidence check, installed at start-up; false while it is not installed.
bool RequirementEvidenceChecks(std::string& message) {
  // An absent check counts as a failure, so the semantic report shows MissingRequirementEvidence:
  // 1 instead of passing over it.
  const auto& check = StubsServices().checkRequirementEvidence;
  if (!check) {
    message = "The requirement evidence check is not installed.";
    return false;
  }
  return check(message);
}

/// Lines joined by CR LF, with a CR LF after the last.
std::string JoinReportLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

void AddLines(std::vector<std::string>& lines, std::initializer_list<std::string> more) {
  lines.insert(lines.end(), more.begin(), more.end());
}

// Trailing line breaks go because JoinReportLines adds its own after the wish; line breaks inside
// the text are kept.
std::string ApprovedWish() { return StripTrailingNewlines(ReadTextFile(ApprovedDescriptionPath())); }

std::string DerivationPromptText() {
  std::vector<std::string> lines = {
      "# Program Target Derivation Prompt",
      "",
      "Derive exactly one target program from the approved program wish.",
      "",
      "Return or verify these fields:",
      "- TargetName",
      "- RootProcedure in MAIN_<Target>() form",
      "- Root stub purpose",
      "- First split stubs, still without implementation code",
      "- Acceptance checks proving the target and first split match the wish",
      "",
      "Rules:",
      "- Do not write implementation code.",
      "- Do not approve graph initialization unless the target is concrete and the first split is complete for this "
      "level.",
      "- If the wish asks for Linker32 or a PE32 linker, the root must be MAIN_Linker32 and the first split must cover "
      "CLI, COFF reader, symbol resolver, section planner, relocation applier, PE writer, map writer, diagnostics, "
      "and self-tests.",
      "- If the wish asks for a compiler, the root must be MAIN_Compiler and the first split must cover lexer, "
      "parser, AST/IR, assembler/linker, and result evidence.",
      "",
      "## Approved Program Wish",
      ApprovedWish(),
  };
  return JoinReportLines(lines);
}

// The linker and compiler lists cover the same parts as the rules in DerivationPromptText, so the
// two have to be changed together. The linker test comes first and decides if both targets should
// match; other targets get a general four-part split.
std::vector<std::string> FirstSplitIntent() {
  if (IsLinker32Target()) {
    return {"- CommandLine",        "- CoffReader", "- SymbolResolver", "- SectionPlanner", "- RelocationApplier",
            "- PEWriter",           "- MapWriter",  "- Diagnostics",    "- SelfTests"};
  }
  if (IsCompilerX32Target()) {
    return {"- Lexer", "- Parser", "- AST", "- IR", "- Assembler", "- Linker", "- ResultReporter"};
  }
  return {"- DefinitionStage", "- ProcessingStage", "- VerificationStage", "- ResultReporter"};
}

std::string DerivationReportText() {
  const std::string target = ProgramTargetName();
  const std::string root = RootProcedureName();
  const std::string family = ActiveSourceFamily();
  // The interface line depends on the source family: a root MAIN_Linker32 is shown as "void
  // MAIN_Linker32(void)" for family C and as "SUB MAIN_Linker32()" for any other.
  std::vector<std::string> lines = {
      "# Program Target Derivation",
      "",
      "- Generated: " + TimeStampText(),
      "- DerivationPrompt: " + TargetDerivationPromptPath(),
      "- DerivationSource: Approved definition after Definition/AI refinement stage",
      "- TargetName: " + target,
      "- RootProcedure: " + root,
      "- SourceFamily: " + family,
      "- PrimaryLanguage: " + ProjectPrimaryLanguage(),
      "- CompilerFamilyDetected: " + YesNoText(IsCompilerX32Target()),
      "",
      "- Linker32FamilyDetected: " + YesNoText(IsLinker32Target()),
      "",
      "## Approved Program Wish",
      ApprovedWish(),
      "",
      "## Root Stub Contract",
      "- StubID: S000001",
      "- Procedure: " + root,
      "- Purpose: Root coordinator for the approved " + target + " target program.",
      "- Interface: " + (family == "C" ? "void " + root + "(void)" : "SUB " + root + "()"),
      "",
      "## First Split Intent",
  };
  for (std::string& line : FirstSplitIntent()) lines.push_back(std::move(line));
  AddLines(lines, {"", "## Review Instruction",
                   "Use this report and the target derivation prompt as the board/local-AI checklist for target "
                   "derivation. Do not initialize the ProgramGraph unless the target name, root procedure, and first "
                   "split intent match the approved wish."});
  return JoinReportLines(lines);
}

std::string TableCell(std::string_view text) { return IsBlank(text) ? std::string("(none)") : std::string(text); }

/// The node table rows of the nodes whose Level equals `level`.
std::vector<std::string> LevelNodeRows(std::string_view graphText, int32_t level) {
  std::vector<std::string> rows;
  for (const std::string& line : ProgramGraphDataLines(graphText)) {
    const ProgramGraphNode node = ParseProgramGraphRow(line);
    if (node.Level != level) continue;
    // A bar inside the acceptance checks would open another table column, so "a|b" is shown as
    // "a/b".
    rows.push_back("| " + node.NodeID + " | " + node.ProcedureName + " | " + node.NodeRole + " | " + node.Status +
                   " | " + TableCell(node.ChildIDs) + " | " +
                   TableCell(ReplaceAll(node.AcceptanceChecks, "|", "/")) + " |");
  }
  // A text without matching nodes, including the empty text passed for a missing graph file, still
  // gives one row, so the table is never a header alone.
  if (rows.empty()) rows.emplace_back("| (none) | (none) | (none) | (none) | (none) | (none) |");
  return rows;
}

/// The first fields of the graph's node lines, for membership tests.
std::unordered_set<std::string> GraphNodeIds(std::string_view graphText) {
  std::unordered_set<std::string> ids;
  for (const std::string& line : ProgramGraphDataLines(graphText)) {
    // The id is the first column, so the text up to the first comma is enough and the row needs no
    // full parse: "S000002,S000001,1" gives "S000002". Without a comma, find returns npos and the
    // whole line is taken.
    ids.insert(line.substr(0, line.find(',')));
  }
  return ids;
}

/// Checks one map row's node list; empty when every node exists.
std::string MissingMappedNode(std::string_view targetId, std::string_view nodeList,
                              const std::unordered_set<std::string>& nodes) {
  // Only the first missing node is reported. With S000002 as the sole known node, the list
  // "S000002;;S000009" yields a message naming S000009, and no empty entry is looked up. Ids must
  // match in case.
  for (const std::string& item : SplitFields(nodeList, ';')) {
    const std::string node = TrimLine(item);
    if (!node.empty() && nodes.count(node) == 0) {
      return "Target requirement " + std::string(targetId) + " maps to missing graph node " + node + ".";
    }
  }
  return {};
}

struct SemanticCounters {
  int requirementCount = 0;
  // Counts nodes whose status is not settled, one for each node, not distinct levels.
  int unverifiedLevels = 0;
  // Ledger records with a blank mapping field; a failed target mapping replaces this with the
  // number of target requirements.
  int unmappedRequirements = 0;
  // A flag rather than a count: 1 when the dependency order check fails.
  int unresolvedCycles = 0;
  int missingRequirementEvidence = 0;
  int hollowLeaves = 0;
  int pendingGraphNodes = 0;
};

void CountLedger(SemanticCounters& counters, std::string& blocker) {
  const std::string ledgerText = ReadCsvFile(AcceptanceLedgerPath());
  std::string message;
  if (!ValidateAcceptanceLedgerText(ledgerText, message)) {
    blocker = "Acceptance ledger is invalid.";
    return;
  }
  for (const std::string& record : CsvDataRecords(ledgerText)) {
    ++counters.requirementCount;
    // One record adds at most 1, even with both fields blank.
    if (IsBlank(CsvField(record, 8)) || IsBlank(CsvField(record, 9))) ++counters.unmappedRequirements;
  }
}

// Expects the status already trimmed and upper-cased, as CountGraph passes it.
bool IsSettledStatus(std::string_view status) {
  for (std::string_view settled : {"COMPLETE", "COMPLETED", "VERIFIED", "PASSED", "SPLITAPPROVED", "LEAFAPPROVED"}) {
    if (status == settled) return true;
  }
  return false;
}

// The tests are independent, so one node can raise several counters: a Pending leaf with no
// acceptance checks adds 1 to pendingGraphNodes, hollowLeaves and unverifiedLevels.
void CountGraph(SemanticCounters& counters, std::string& blocker) {
  const std::string graphPath = ProgramGraphCsvPath();
  if (!FileExists(graphPath)) {
    blocker = "ProgramGraph is missing.";
    return;
  }
  for (const std::string& line : ProgramGraphDataLines(ReadTextFile(graphPath))) {
    const ProgramGraphNode node = ParseProgramGraphRow(line);
    const std::string status = UpperTrim(node.Status);
    if (status == "PENDING" || status == "SPLITPENDING") ++counters.pendingGraphNodes;
    if (UpperTrim(node.NodeRole) == "LEAF" && IsBlank(node.AcceptanceChecks)) ++counters.hollowLeaves;
    if (!IsSettledStatus(status)) ++counters.unverifiedLevels;
  }
}

std::string SemanticReportText(bool passed, bool frozen, const SemanticCounters& c, std::string_view boardBlocker,
                               std::string_view blocker) {
  std::string shownBlocker = !IsBlank(boardBlocker) ? std::string(boardBlocker)
                             : !IsBlank(blocker)    ? std::string(blocker)
                                                    : std::string("(none)");
  // CheckSemanticGraphReport searches for several of these lines word for word, so a changed label
  // or spacing would make it reject a passing report.
  return JoinReportLines({
      "# ProgramGraph Semantic Report",
      "",
      "Generated: " + TimeStampText(),
      std::string("SemanticStatus: ") + (passed ? "Passed" : "Blocked"),
      std::string("GraphFrozen: ") + (frozen ? "Yes" : "No"),
      "RequirementCount: " + std::to_string(c.requirementCount),
      "UnverifiedLevels: " + std::to_string(c.unverifiedLevels),
      "UnmappedRequirements: " + std::to_string(c.unmappedRequirements),
      "UnresolvedCycles: " + std::to_string(c.unresolvedCycles),
      "MissingRequirementEvidence: " + std::to_string(c.missingRequirementEvidence),
      "HollowLeaves: " + std::to_string(c.hollowLeaves),
      "PendingGraphNodes: " + std::to_string(c.pendingGraphNodes),
      std::string("BoardApproval: ") + (IsBlank(boardBlocker) ? "Approved" : "Blocked"),
      "Blocker: " + shownBlocker,
      "",
      "CanonicalSources:",
      "- " + AcceptanceLedgerPath(),
      "- " + ProgramGraphCsvPath(),
      "- " + RequirementEvidencePath(),
      "- " + DependencyOrderPath(),
  });
}

}  // namespace

bool DeriveProgramTarget(std::string& message) {
  const std::string folder = ProgramGraphFolder();
  if (!folder.empty()) MakeFolderTree(folder);
  if (IsBlank(ReadTextFile(ApprovedDescriptionPath()))) {
    message = "Approved definition is missing; target derivation cannot run.";
    return false;
  }
  if (IsBlank(ProgramTargetName()) || IsBlank(RootProcedureName())) {
    message = "Target derivation did not produce a target name and root procedure.";
    return false;
  }
  if (!WriteTextFileAtomic(TargetDerivationPromptPath(), DerivationPromptText()) ||
      !WriteTextFileAtomic(TargetDerivationReportPath(), DerivationReportText())) {
    message = "Could not write the program target derivation report.";
    return false;
  }
  message = "Program target derivation report is available.";
  return true;
}

// GraphFrozen and PendingVerifyLevel are read back from the runtime section, so callers record a
// verdict there first. The two frontier counts can differ: with round 3 open and holding 4 stubs,
// a report on a fully expanded level 2 shows CurrentFrontierCount 4 and 0 frontier stubs in its
// own level.
std::string LevelReportText(int32_t level, std::string_view verdict, std::string_view blocker) {
  const std::string graphPath = ProgramGraphCsvPath();
  const bool graphExists = FileExists(graphPath);
  const int32_t frontierRound = CurrentFrontierRound();
  std::vector<std::string> lines = {
      "# ProgramGraph Level Verification",
      "",
      "- Generated: " + TimeStampText(),
      "- TargetName: " + ProgramTargetName(),
      "- RootProcedure: " + RootProcedureName(),
      "- Level: " + std::to_string(level),
      "- Verdict: " + std::string(verdict),
      "- GraphFrozen: " + ReadGraphFrozen(),
      "- PendingVerifyLevel: " + std::to_string(ReadPendingVerifyLevel()),
      "- CurrentFrontierRound: " + std::to_string(frontierRound),
      "- CurrentFrontierCount: " + std::to_string(CountFrontierForRound(frontierRound)),
      "- Blocker: " + (IsBlank(blocker) ? std::string("(none)") : ReplaceAll(blocker, "\r\n", " | ")),
      "",
      "## Deterministic Checks",
      "- Graph file exists: " + YesNoText(graphExists),
      "- Registry file exists: " + YesNoText(FileExists(StubRegistryPath())),
      "- Blocked stubs: " + std::to_string(CountStubRowsByValue(kLifecycleStateColumn, "Blocked")),
      "- Frontier stubs in this level: " + std::to_string(CountFrontierForRound(level)),
      "",
      "## Level Nodes",
      "| NodeID | Procedure | Role | Status | Children | Acceptance |",
      "|---|---|---|---|---|---|",
  };
  for (std::string& row : LevelNodeRows(graphExists ? ReadTextFile(graphPath) : std::string(), level)) {
    lines.push_back(std::move(row));
  }
  AddLines(lines, {"", "## Review Instruction",
                   "Use this report as the board/local-AI checklist for this level. Do not expand the next level "
                   "unless the verdict is Passed and the blocker is empty."});
  return JoinReportLines(lines);
}

// Without an open project the folder is empty and nothing is written. A new verdict replaces the
// level's earlier report; because the file name holds just the last three digits, levels 1 and
// 1001 share one file.
bool WriteLevelReport(int32_t level, std::string_view verdict, std::string_view blocker) {
  const std::string folder = ProgramGraphFolder();
  if (folder.empty() || !MakeFolderTree(folder)) return false;
  return WriteTextFileAtomic(LevelReportPath(level), LevelReportText(level, verdict, blocker));
}

// Passes at once when the project is not target-scoped. Otherwise each map record needs an id, a
// node list and the state MAPPED, and its listed nodes must be in the graph; the first record that
// fails ends the check.
bool CheckTargetRequirementMapping(std::string& message) {
  message.clear();
  if (!IsTargetScopedProject()) return true;
  if (!FileExists(RequirementMapPath())) {
    message = "ProgramGraph target requirement map is missing.";
    return false;
  }
  if (!FileExists(ProgramGraphCsvPath())) {
    message = "ProgramGraph is missing while target requirements are being mapped.";
    return false;
  }
  const std::unordered_set<std::string> nodes = GraphNodeIds(ReadTextFile(ProgramGraphCsvPath()));
  int32_t count = 0;
  for (const std::string& record : CsvDataRecords(ReadCsvFile(RequirementMapPath()))) {
    ++count;
    const std::string targetId = CsvField(record, 1);
    const std::string nodeList = CsvField(record, 3);
    if (IsBlank(targetId) || IsBlank(nodeList) || UpperTrim(CsvField(record, 5)) != "MAPPED") {
      message = "Target requirement has no approved graph mapping: " + targetId;
      return false;
    }
    // The returned text is both result and message: empty means the record is fine, which also
    // leaves `message` empty on success.
    message = MissingMappedNode(targetId, nodeList, nodes);
    if (!message.empty()) return false;
  }
  // Equality is required: with 9 target requirements, a map of 8 records fails and one of 10 fails
  // too.
  if (count != TargetRequirementCount()) {
    message = "ProgramGraph target requirement map is incomplete.";
    return false;
  }
  return true;
}

bool GraphHasNode(std::string_view graphText, std::string_view nodeId) {
  for (const std::string& line : ProgramGraphDataLines(graphText)) {
    if (std::string_view(line).substr(0, line.find(',')) == nodeId) return true;
  }
  return false;
}

bool WriteSemanticGraphReport(std::string& message) {
  const std::string folder = ProgramGraphFolder();
  if (!folder.empty()) MakeFolderTree(folder);
  const bool frozen = ReadGraphFrozen() == "Yes";
  std::string blocker;
  SemanticCounters counters;
  CountLedger(counters, blocker);
  std::string detail;
  // An earlier ledger blocker is kept; the mapping failure is used only if there is none.
  // CountGraph below replaces either one when the graph file is missing.
  if (!CheckTargetRequirementMapping(detail)) {
    if (IsBlank(blocker)) blocker = detail;
    counters.unmappedRequirements = TargetRequirementCount();
  }
  CountGraph(counters, blocker);
  // The file test comes first, so the evidence check is not run without its file. `detail` is
  // scratch: the texts of this check and the next are dropped, and only the board's is kept.
  counters.missingRequirementEvidence =
      !FileExists(RequirementEvidencePath()) || !RequirementEvidenceChecks(detail) ? 1 : 0;
  counters.unresolvedCycles = CheckDependencyOrder(detail) ? 0 : 1;
  std::string boardBlocker;
  if (!CheckReliabilityStubGates(detail)) boardBlocker = detail;

  // Before the freeze, unmapped requirements, unverified nodes and missing evidence are reported
  // without blocking; once frozen, each must be 0. An unfrozen graph with unverifiedLevels 2 can
  // pass, while the same graph frozen is blocked. A failed target mapping blocks in both cases,
  // because it leaves a blocker set.
  const bool passed = IsBlank(blocker) && counters.pendingGraphNodes == 0 && counters.hollowLeaves == 0 &&
                      counters.unresolvedCycles == 0 && IsBlank(boardBlocker) &&
                      (!frozen || (counters.unmappedRequirements == 0 && counters.unverifiedLevels == 0 &&
                                   counters.missingRequirementEvidence == 0));
  // Written for a blocked result too, so the counts behind it can be read. If the write fails, the
  // function returns false even when the gates passed.
  const bool written =
      WriteTextFileAtomic(SemanticGraphReportPath(), SemanticReportText(passed, frozen, counters, boardBlocker, blocker));
  if (!written) {
    message = "Could not write the semantic graph report.";
    return false;
  }
  if (passed) {
    message = "Semantic graph report passed.";
  } else {
    message = "Semantic graph report is blocked: " + (IsBlank(boardBlocker) ? blocker : boardBlocker);
  }
  return passed;
}

bool CheckSemanticGraphReport(std::string& message) {
  message.clear();
  const std::string path = SemanticGraphReportPath();
  if (!FileExists(path)) {
    message = "Semantic graph report is missing.";
    return false;
  }
  const std::string report = ReadTextFile(path);
  struct GateLine {
    std::string_view text;
    std::string_view failure;
  };
  // Each text must occur in the report. "UnmappedRequirements: 10" does not satisfy
  // "UnmappedRequirements: 0", because the digit after the space is 1.
  constexpr GateLine kGateLines[] = {
      {"SemanticStatus: Passed", "Semantic graph status is not Passed."},
      {"UnverifiedLevels: 0", "Semantic graph has unverified levels."},
      {"UnmappedRequirements: 0", "Semantic graph has unmapped requirements."},
      {"UnresolvedCycles: 0", "Semantic graph has unresolved dependency cycles."},
      {"MissingRequirementEvidence: 0", "Semantic graph has missing requirement evidence."},
  };
  for (const GateLine& gate : kGateLines) {
    // A later failure overwrites an earlier one, so a Blocked report whose only other failing line
    // is the unmapped count gives the message about unmapped requirements, not the general one
    // about the status.
    if (report.find(gate.text) == std::string::npos) message = gate.failure;
  }
  return IsBlank(message);
}

}  // namespace velmaris
