#include "stubs/pb_stub_renderer.h"

#include <array>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/project_paths.h"
#include "foundation/project_profile.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "stubs/source_tree.h"
#include "stubs/stub_procedure_names.h"
#include "stubs/stub_registry.h"
#include "stubs/target_derivation.h"
#include "stubs/upstream_todo.h"

namespace velmaris {
namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kMainFile = "00_PBMAIN.bas";



bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string_view TrimLeadingTabsAndBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

// The procedure text up to the end of its last end keyword; what follows it is not examined.
std::string_view CutAfterLastEnd(std::string_view text, std::string_view upper) {
  size_t end = std::string_view::npos;
  const size_t sub = upper.rfind("END SUB");
  const size_t function = upper.rfind("END FUNCTION");
  if (sub != std::string_view::npos) end = sub + 7;
  if (function != std::string_view::npos && (end == std::string_view::npos || function + 12 > end)) end = function + 12;
  return end == std::string_view::npos ? text : text.substr(0, end);
}

// Whether a line of a procedure is an executable statement.
bool IsStatementLine(std::string_view rawLine, bool familyC) {
  std::string line = ReplaceAll(ReplaceAll(rawLine, "\r", ""), "\n", "");
  line = std::string(TrimLeadingTabsAndBlanks(Trim(line)));
  if (line.empty() || line.front() == '\'') return false;
  const std::string upper = UpperText(line);
  for (std::string_view header : {"SUB ", "FUNCTION ", "LOCAL "}) {
    if (upper.starts_with(header)) return false;
  }
  for (std::string_view exact : {"END SUB", "END FUNCTION", "EXIT SUB", "EXIT FUNCTION", "..."}) {
    if (upper == exact) return false;
  }
  if (!familyC) return true;
  std::string rest = line;
  const size_t open = rest.find('{');
  if (open != std::string::npos) rest = Trim(rest.substr(open + 1));
  const size_t close = rest.find('}');
  if (close != std::string::npos) rest = Trim(rest.substr(0, close));
  if (rest.empty() || rest == "{" || rest == "}" || rest.ends_with("{")) return false;
  if (upper.starts_with("#INCLUDE")) return false;
  if ((upper.starts_with("VOID ") || upper.starts_with("STATIC ")) && rest.ends_with(";")) return false;
  return true;
}

std::string FirstCharacters(std::string_view text, size_t count) { return std::string(text.substr(0, count)); }

// The owner of a row: its OwnerFile, the node include of its name when blank. An owner that is not a plain file
// name in 40_Source is replaced (and noted) by the main file for the root, else by the node include.
std::string RowOwner(std::string_view row, std::string& notes) {
  const std::string name = StubRegistryField(row, kStubNameColumn);
  const std::string owner = Trim(StubRegistryField(row, kOwnerFileColumn));
  if (owner.empty()) return NodeIncludeFileName(name);
  if (IsBareSourceFileName(owner)) return owner;
  const bool root = UpperTrim(StubRegistryField(row, kStubIdColumn)) == "S000001";
  const std::string fallback = root ? std::string(kMainFile) : NodeIncludeFileName(name);
  notes.append(UnsafeOwnerFileNote(Trim(StubRegistryField(row, kStubIdColumn)), owner, fallback));
  return fallback;
}

bool IsLeafRow(std::string_view row) { return Trim(StubRegistryField(row, kChildIdsColumn)).empty(); }

// A source text upper-cased once, with the first position of every "SUB <name>(" and "FUNCTION <name>(" by name,
// so that taking many procedures out of one large file stays linear in its size.
class PbSourceText {
 public:
  explicit PbSourceText(std::string_view text) : text_(text), upper_(UpperText(text)) {
    IndexNamesAfter("SUB ", subs_);
    IndexNamesAfter("FUNCTION ", functions_);
  }

  // The text from "SUB <name>(" (any case) through the next "END SUB", else from "FUNCTION <name>(" through the
  // next "END FUNCTION"; empty when there is neither or it is not ended.
  std::string Procedure(std::string_view procedureName) const {
    const std::string name = UpperText(procedureName);
    size_t start = FirstAfter("SUB ", subs_, name);
    std::string_view endLine = "END SUB";
    if (start == std::string::npos) {
      start = FirstAfter("FUNCTION ", functions_, name);
      endLine = "END FUNCTION";
    }
    if (start == std::string::npos) return {};
    const size_t end = upper_.find(endLine, start);
    if (end == std::string::npos) return {};
    return text_.substr(start, end + endLine.size() - start);
  }

 private:
  using NameIndex = std::unordered_map<std::string, size_t>;

  // Every name between `keyword` and a "(" on the same line, at the first place it occurs.
  void IndexNamesAfter(std::string_view keyword, NameIndex& index) {
    for (size_t at = upper_.find(keyword); at != std::string::npos; at = upper_.find(keyword, at + 1)) {
      const size_t begin = at + keyword.size();
      const size_t end = upper_.find_first_of("(\r\n", begin);
      if (end == std::string::npos) break;
      if (upper_[end] == '(') index.emplace(upper_.substr(begin, end - begin), at);
    }
  }

  // The first place of keyword + name + "(" in the upper-cased text; a name that could cross a "(" or a line
  // break, which the index never holds, is searched for.
  size_t FirstAfter(std::string_view keyword, const NameIndex& index, const std::string& name) const {
    if (name.find_first_of("(\r\n") != std::string::npos) return upper_.find(std::string(keyword) + name + "(");
    const auto found = index.find(name);
    return found == index.end() ? std::string::npos : found->second;
  }

  std::string text_;
  std::string upper_;
  NameIndex subs_;
  NameIndex functions_;
};

// What a render pass reads once: the registry rows by id and the open upstream change requests.
struct PbRenderPass {
  explicit PbRenderPass(std::string_view registryText) : index(StubRegistryDataRows(registryText)) {}
  StubRegistryIndex index;
  OpenUpstreamTodos todos;
};

// The comment lines (each TAB + "' ...", CR LF) and child CALL statements of a stub's procedure.
std::string PbStubCommentLinesOf(const PbRenderPass& pass, std::string_view row) {
  const StubRegistryRow r = ParseStubRegistryRow(row);
  auto orText = [](const std::string& value, std::string_view fallback) {
    return Trim(value).empty() ? std::string(fallback) : value;
  };
  std::string text;
  auto line = [&text](std::string_view content) {
    text.append("\t");
    text.append(content);
    text.append(kCrLf);
  };
  const std::string completionIndex = StubRegistryField(row, kCompletionIndexColumn);
  line("' Stub ID: " + r.StubID);
  line("' Role: " + r.NodeRole);
  line("' Parent: " + (r.ParentID.empty() ? std::string("(root)") : r.ParentID));
  line("' Coverage: " + r.CoverageRefs);
  line("' Completion Index: " + (completionIndex.empty() ? std::string("(unset)") : completionIndex));
  line("' Completion State: " + (r.CompletionState.empty() ? std::string("(unset)") : r.CompletionState));
  line("' Caller IDs: " + orText(r.CallerIDs, "(none)"));
  line("' Callee IDs: " + orText(r.CalleeIDs, "(none)"));
  line("' Needs Revisit: " + orText(r.NeedsRevisit, "No"));
  line("' Purpose: " + FirstCharacters(r.PurposeSummary, 110));
  line("' Interface: " + FirstCharacters(StubDeclaration(r.StubID, r.StubName), 110));
  line("' Companion: " + r.StubID + " dossier");
  if (!Trim(r.BlockedReason).empty()) line("' Blocked Reason: " + r.BlockedReason);
  const std::string todos = pass.todos.For(r.StubID, "\t' TODO ");
  if (!todos.empty()) {
    line("' Pending upstream changes:");
    text.append(todos);
    text.append(kCrLf);
  }
  if (UpperTrim(r.NodeRole) == "COORDINATOR" && !Trim(r.ChildIDs).empty()) {
    line("' Coordinator children:");
    for (const std::string& part : SplitFields(r.ChildIDs, ';')) {
      const std::string childId = Trim(part);
      if (childId.empty()) continue;
      const std::string* childRow = pass.index.Find(childId);
      const std::string childName = childRow ? StubRegistryField(*childRow, kStubNameColumn) : std::string();
      line("CALL " + StubProcedureName(childId, childName) + "()");
    }
  } else {
    line("' Leaf stub. No implementation code yet.");
  }
  return text;
}

}  // namespace

std::string StubDeclaration(std::string_view stubId, std::string_view stubName) {
  const std::string name = StubProcedureName(stubId, stubName);
  if (ActiveSourceFamily() == "C") return "void " + name + "(void)";
  return "SUB " + name + "()";
}

std::string ExtractPbProcedure(std::string_view sourceText, std::string_view procedureName) {
  return PbSourceText(sourceText).Procedure(procedureName);
}

bool ValidateProcedureBody(std::string_view procedureText, bool leaf, std::string& message) {
  if (Trim(procedureText).empty()) {
    message = "Procedure body is empty.";
    return false;
  }
  const std::string_view text = CutAfterLastEnd(procedureText, UpperText(procedureText));
  const std::string upper = UpperText(text);
  for (std::string_view marker : {"NO IMPLEMENTATION CODE YET", "STUB-ONLY ENTRY POINT", "ROOT COORDINATOR PLACEHOLDER",
                                  "PROVIDER RETURNED NO MARKED CODE SECTION", "[STATEMENTS]"}) {
    if (Contains(upper, marker)) {
      message = "Procedure body still contains a stub-only placeholder marker.";
      return false;
    }
  }
  const bool familyC = ActiveSourceFamily() == "C";
  if (familyC) {
    for (std::string_view status : {"STUB IMPLEMENTED", "STUB OPERATIONAL", "STUB READY", "IMPLEMENTATION PENDING"}) {
      if (Contains(upper, status)) {
        message = "Procedure body is a status-only C stub, not domain behavior.";
        return false;
      }
    }
  }
  if (Contains(text, "```")) {
    message = "Procedure body still contains markdown code fences.";
    return false;
  }
  int statements = 0;
  int orchestration = 0;
  for (const std::string& line : SplitLines(text)) {
    if (!IsStatementLine(line, familyC)) continue;
    ++statements;
    if (familyC || !std::string_view(UpperText(TrimLeadingTabsAndBlanks(Trim(line)))).starts_with("CALL ")) ++orchestration;
  }
  if (statements == 0) {
    message = "Procedure body contains no executable statements.";
    return false;
  }
  if (leaf && statements < 2) {
    message = "Completed leaf has too little executable work.";
    return false;
  }
  if (!leaf && !familyC && orchestration == 0) {
    message = "Coordinator body consists only of child CALL statements without orchestration.";
    return false;
  }
  return true;
}

bool RenderPbStubSourceTree(std::string& notes) {
  const std::string registryText = ReadTextFile(StubRegistryPath());
  const PbRenderPass pass(registryText);
  const std::vector<std::string>& rows = pass.index.rows();

  std::vector<std::string> owners;
  owners.reserve(rows.size());
  for (const std::string& row : rows) owners.push_back(RowOwner(row, notes));

  // Pass one: an include line per owner other than the main file, in the order first met, with the rows each
  // include owns in registry order.
  std::string mainText = "#COMPILE EXE\r\n#DIM ALL\r\n";
  std::vector<std::string> includes;
  std::unordered_map<std::string, std::vector<size_t>> rowsByOwner;
  for (size_t i = 0; i < owners.size(); ++i) {
    const std::string key = UpperTrim(owners[i]);
    std::vector<size_t>& owned = rowsByOwner[key];
    owned.push_back(i);
    if (key == UpperText(kMainFile) || owned.size() > 1) continue;
    includes.push_back(owners[i]);
    mainText += "#INCLUDE ONCE \"" + owners[i] + "\"\r\n";
  }
  mainText.append(kCrLf);

  // A row's procedure: the accepted implementation in the existing text, else the stub.
  auto procedureOf = [&pass](std::string_view row, const PbSourceText& existing) {
    const std::string name =
        StubProcedureName(StubRegistryField(row, kStubIdColumn), StubRegistryField(row, kStubNameColumn));
    const std::string kept = existing.Procedure(name);
    std::string refusal;
    if (!Trim(kept).empty() && ValidateProcedureBody(kept, IsLeafRow(row), refusal)) return kept + "\r\n";
    return "SUB " + name + "()\r\n" + PbStubCommentLinesOf(pass, row) + "END SUB\r\n\r\n";
  };

  // Pass two: the procedures owned by the main file; the root names the procedure the entry point calls.
  const PbSourceText existingMain(ReadTextFile(SourceFilePath(kMainFile)));
  std::string rootName = "ProjectCoordinator";
  bool produced = false;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (UpperTrim(owners[i]) != UpperText(kMainFile)) continue;
    if (UpperTrim(StubRegistryField(rows[i], kStubIdColumn)) == "S000001") {
      rootName =
          StubProcedureName(StubRegistryField(rows[i], kStubIdColumn), StubRegistryField(rows[i], kStubNameColumn));
    }
    mainText += procedureOf(rows[i], existingMain);
    produced = true;
  }
  if (!produced) {
    mainText += "SUB ProjectCoordinator()\r\n\t' Root coordinator placeholder.\r\nEND SUB\r\n\r\n";
    rootName = "ProjectCoordinator";
  }
  mainText +=
      "FUNCTION PBMAIN() AS LONG\r\n\t' Program entry point delegates to the generated project "
      "coordinator.\r\n\tCALL " +
      rootName + "()\r\n\tFUNCTION = 0\r\nEND FUNCTION\r\n";
  bool written = WriteTextFileAtomic(SourceFilePath(kMainFile), mainText);

  // The include files, each read once; an include without any SUB is removed.
  std::unordered_set<std::string> writtenIncludes;
  for (const std::string& include : includes) {
    const PbSourceText existing(ReadTextFile(SourceFilePath(include)));
    std::string text = "' Generated procedures for " + include + "\r\n\r\n";
    const std::string key = UpperTrim(include);
    for (size_t i : rowsByOwner[key]) text += procedureOf(rows[i], existing);
    if (!Contains(UpperText(text), "SUB ")) {
      DeleteFileIfAny(SourceFilePath(include));
    } else {
      written = WriteTextFileAtomic(SourceFilePath(include), text) && written;
      writtenIncludes.insert(key);
    }
  }
  static constexpr std::array<std::string_view, 5> kCategoryIncludes = {
      "10_Features.inc", "20_Commands.inc", "30_Flow.inc", "40_Subsystems.inc", "50_Infrastructure.inc"};
  for (std::string_view category : kCategoryIncludes) {
    if (writtenIncludes.count(UpperText(category)) == 0) DeleteFileIfAny(SourceFilePath(category));
  }
  return written;
}

}  // namespace velmaris
