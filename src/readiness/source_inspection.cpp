/*
 * Inspects generated source as plain text, without parsing it, and reports the first rule that
 * fails. CheckSourceImplementation runs the remnant and line rules over the *.bas and *.inc files,
 * then matches the stub registry against the procedures found. For the C family that second step
 * looks functions up through CSourceFiles, which reads a file once and keeps a CSourceIndex of it;
 * other families read one procedure at a time through the completion stage. A coverage failure can
 * change project state, because a completed stub is then reopened.
 */
#include "readiness/source_inspection.h"

#include <vector>

#include "completion/completion_text.h"
#include "completion/generated_source.h"
#include "foundation/internal_log.h"
#include "foundation/project_paths.h"
#include "foundation/project_profile.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/files.h"
#include "readiness/readiness_repair.h"
#include "stubs/stub_procedure_names.h"
#include "stubs/stub_registry.h"

namespace velmaris {
namespace {

using detail::ContainsAnyText;
using detail::ContainsText;

// The order decides which text wins when two files define the same function, because
// CSourceFiles::Find returns the first non-blank hit.
constexpr const char* kCFamilyFiles[] = {"main.c",     "coordinator.c", "infrastructure_01.c",
                                         "infrastructure_02.c", "infrastructure.c", "commands.c",
                                         "features.c", "flow.c",        "subsystems.c"};


bool IsIdentifierChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

/// The visible plain files of 40_Source matching the mask, in listing order.
std::vector<std::string> SourceFiles(std::string_view mask) {
  std::vector<std::string> files;
  const std::string folder = SourceFolder();
  if (folder.empty()) return files;
  for (const FolderEntry& entry : ListFolder(folder)) {
    if (entry.kind == PathKind::File && MatchesPattern(entry.name, mask)) files.push_back(JoinPath(folder, entry.name));
  }
  return files;
}

/// The remnant rules 1 to 8 on the upper-case text: the message prefix of the first that fails, or empty.
std::string RemnantFailure(const std::string& upper, bool cFamily) {
  if (ContainsAnyText(upper, {"NO IMPLEMENTATION CODE YET", "STUB-ONLY ENTRY POINT"})) {
    return "Stub-only placeholder remains in ";
  }
  if (ContainsText(upper, "PROVIDER RETURNED NO MARKED CODE SECTION")) return "Completion fallback code remains in ";
  if (ContainsAnyText(upper, {"POWERBASIC STATEMENTS ONLY", "THE IMPLEMENTATION BODY OR FULL FILE CONTENT"})) {
    return "Prompt instruction text leaked into generated source in ";
  }
  if (ContainsText(upper, "PROCEDURE/FUNCTION NAME FOR REPLACEPROCEDUREBODY")) {
    return "Mutation template text leaked into generated source in ";
  }
  if (ContainsText(upper, "```")) return "Markdown code fence remains in generated source in ";
  // The quoted literal alone is not enough: it must occur together with a printf or a status text
  // somewhere in the same file, though not necessarily on the same line.
  if (cFamily && ContainsText(upper, "\"READY\"") && ContainsAnyText(upper, {"PRINTF", "CONST CHAR *STATUS", "STATUS ="})) {
    return "Generated C source still contains generic Ready/status implementation in ";
  }
  if (!cFamily && ContainsText(upper, "MSGBOX")) {
    return "PowerBASIC acceptance source still uses MSGBOX instead of deterministic file output in ";
  }
  if (!cFamily && ContainsAnyText(upper, {"\"PROJECTCOORDINATOR READY\"", "\" COMPLETED.\"", "\"READY\""})) {
    return "PowerBASIC acceptance source still contains generic ready/completed output in ";
  }
  return {};
}

/// The line scan (rules 9 to 13): the message prefix of the first failing rule, or empty.
std::string LineScanFailure(std::string_view text, bool powerBasic) {
  int procedures = 0;
  int statements = 0;
  bool inside = false;
  int procedureStatements = 0;
  std::string lastStatement;
  for (const std::string& raw : SplitLines(text)) {
    const std::string line = Trim(raw);
    const std::string upper = UpperText(line);
    if (upper.starts_with("SUB ") || upper.starts_with("FUNCTION ")) {
      ++procedures;
      inside = true;
      procedureStatements = 0;
      lastStatement.clear();
      continue;
    }
    if (inside) {
      if (upper == "END SUB" || upper == "END FUNCTION") {
        // A body of one counted line fails when that line does no work: SUB A, EXIT SUB, END SUB
        // arrives here with procedureStatements at 1 and lastStatement at EXIT SUB. Comment lines
        // are not counted, so adding remarks does not change the result.
        if (procedureStatements == 1 &&
            (lastStatement == "EXIT SUB" || lastStatement == "(VOID)0;" || lastStatement.starts_with("LOCAL "))) {
          return "Trivial one-line implementation remains in ";
        }
        inside = false;
        procedureStatements = 0;
        lastStatement.clear();
        continue;
      }
      if (!line.empty() && line[0] != '\'') {
        ++procedureStatements;
        ++statements;
        lastStatement = upper;
      }
    }
    if (upper == "[STATEMENTS]") return "Template placeholder [statements] remains in ";
    if (line == "...") return "Ellipsis placeholder remains in ";
  }
  // These totals are tested after the whole scan, and just for the PB family; for other families a
  // file of declarations alone passes.
  if (powerBasic && procedures == 0) return "Generated source file contains no procedures: ";
  if (powerBasic && statements == 0) return "Generated source file contains no executable statements: ";
  return {};
}

/// The coverage failure of one registry row (and whether its stub is to be reopened), or empty.
std::string RowCoverageFailure(std::string_view row, bool cFamily, CSourceFiles& files, bool& reopen) {
  const std::string id = StubRegistryField(row, kStubIdColumn);
  const std::string name = StubRegistryField(row, kStubNameColumn);
  const std::string procedure = StubProcedureName(id, name);
  const bool done = IsCompletionDone(NormalizeCompletionState(StubRegistryFieldOr(row, kCompletionStateColumn,
                                                                                   "NotStarted")));
  std::string text;
  if (cFamily) {
    const std::string owner = Trim(StubRegistryField(row, kOwnerFileColumn));
    const std::string ownerPath = owner.empty() ? std::string() : SourceFilePath(owner);
    // The owner file is tried first, so that a function of the same name elsewhere does not stand
    // in for it. The general search runs when the owner is blank, its file is absent or the
    // function is not in it.
    if (!ownerPath.empty() && FileExists(ownerPath)) text = files.Of(ownerPath).FunctionText(procedure);
    if (TrimView(text).empty()) text = files.Find(procedure);
  } else {
    text = ReadGeneratedProcedureText(procedure);
  }
  // From here a failure return asks for a completed stub to be reopened, while a stub still in
  // work is reported without that; the flag is cleared once the row has passed.
  reopen = done;
  if (TrimView(text).empty()) {
    return "Registry procedure " + procedure + " for " + id + " is missing from generated source.";
  }
  if (cFamily && done) {
    if (IsGenericStatusImplementation(text)) {
      return "Completed C stub " + id + " " + name + " still contains a generic Ready/status implementation.";
    }
    if (CountMeaningfulCStatements(text) < 1) {
      return "Completed C stub " + id + " " + name + " has no executable implementation in generated source.";
    }
  }
  // A row without child ids is a leaf. Outside the C family, a completed leaf whose body is LOCAL
  // n AS LONG and n = 1 counts 1 line and fails; a parent with the same body passes.
  const bool leaf = TrimView(StubRegistryField(row, kChildIdsColumn)).empty();
  if (!cFamily && leaf && done && CountMeaningfulLines(text) < 2) {
    return "Completed leaf " + id + " " + name + " has too little executable work.";
  }
  reopen = false;
  return {};
}

}  // namespace

// The map keys are views into upper_, so upper_ must not change and the object must not be copied
// once this has run. Members are initialised in declaration order, which lets upper_ be built from
// the text already moved into text_. One position is later handed on for both strings, so
// upper-casing must keep the length.
CSourceIndex::CSourceIndex(std::string text) : text_(std::move(text)), upper_(UpperText(text_)) {
  for (size_t at = upper_.find('('); at != std::string::npos; at = upper_.find('(', at + 1)) {
    size_t start = at;
    while (start > 0 && IsIdentifierChar(upper_[start - 1])) --start;
    // A parenthesis with no identifier character directly before it, as in "IF (" or "((", names
    // nothing and is passed over.
    if (start == at) continue;
    // The first NAME( that opens a definition wins over calls and mentions before it; without one, the first NAME(.
    const auto [slot, added] = firstCall_.emplace(std::string_view(upper_).substr(start, at - start), start);
    if (!added && OpensCFunctionDefinition(upper_, at)) {
      // The held position plus the name's length is the position of its parenthesis: ADD held at
      // 10 has it at 13. If that entry already opens a definition it stays, so of two definitions
      // the earlier one is kept.
      const size_t held = slot->second + slot->first.size();
      if (!OpensCFunctionDefinition(upper_, held)) slot->second = start;
    }
  }
}

std::string CSourceIndex::FunctionText(std::string_view name) const {
  const std::string upperName = UpperTrim(name);
  if (upperName.empty()) return {};
  const auto found = firstCall_.find(upperName);
  return ExtractCFunctionAt(text_, upper_, upperName, found == firstCall_.end() ? std::string::npos : found->second);
}

const CSourceIndex& CSourceFiles::Of(const std::string& path) {
  // An empty slot means the path has not been read yet. The map holds pointers, so a returned
  // reference stays valid while further files are added; a file changed on disk later is not read
  // again by this object.
  auto& slot = files_[path];
  if (!slot) slot = std::make_unique<CSourceIndex>(ReadTextFile(path));
  return *slot;
}

std::string CSourceFiles::Find(std::string_view functionName) {
  for (const char* file : kCFamilyFiles) {
    const std::string path = SourceFilePath(file);
    if (path.empty() || !FileExists(path)) continue;
    std::string text = Of(path).FunctionText(functionName);
    if (!TrimView(text).empty()) return text;
  }
  for (const std::string& path : SourceFiles("*.c")) {
    std::string text = Of(path).FunctionText(functionName);
    if (!TrimView(text).empty()) return text;
  }
  return {};
}

bool CheckSourceImplementation(std::string& message) {
  for (const char* mask : {"*.bas", "*.inc"}) {
    for (const std::string& path : SourceFiles(mask)) {
      if (!InspectGeneratedSourceFile(path, message)) return false;
    }
  }
  AppendLogLine(AppLogPath(), "Readiness check: registry procedure coverage starting.");
  if (!CheckRegistryProcedureCoverage(message)) {
    AppendLogLine(AppLogPath(), "Readiness check: registry procedure coverage failed. " + message);
    return false;
  }
  AppendLogLine(AppLogPath(), "Readiness check: registry procedure coverage finished.");
  return true;
}

bool InspectGeneratedSourceFile(std::string_view path, std::string& message) {
  const std::string text = ReadTextFile(path);
  const bool cFamily = ActiveSourceFamily() == "C";
  std::string failure = RemnantFailure(UpperText(text), cFamily);
  if (failure.empty()) failure = LineScanFailure(text, ActiveSourceFamily() == "PB");
  if (failure.empty()) return true;
  message = failure + std::string(path) + ".";
  return false;
}

bool CheckRegistryProcedureCoverage(std::string& message) {
  const std::string registry = StubRegistryPath();
  if (registry.empty() || !FileExists(registry)) return true;
  const bool cFamily = ActiveSourceFamily() == "C";
  // One cache serves the whole pass over the rows, so many functions in one file cost a single
  // read.
  CSourceFiles files;
  for (const std::string& row : ReadStubRegistryDataRows()) {
    bool reopen = false;
    const std::string failure = RowCoverageFailure(row, cFamily, files, reopen);
    if (failure.empty()) continue;
    // The reopening result goes to a string of its own, so the caller still gets the coverage
    // failure. The pass ends at this row, so one call reopens at most one stub.
    if (reopen) {
      std::string reopenMessage;
      ReopenCompletedStub(StubRegistryField(row, kStubIdColumn), reopenMessage);
    }
    message = failure;
    return false;
  }
  return true;
}

std::string CollectCSourceText() {
  std::string text;
  for (const char* mask : {"*.c", "*.h"}) {
    for (const std::string& path : SourceFiles(mask)) {
      // The line break keeps the last line of one file from joining the first line of the next.
      text += "\r\n";
      text += ReadTextFile(path);
    }
  }
  return text;
}

std::string FindCFunctionText(std::string_view functionName) {
  CSourceFiles files;
  return files.Find(functionName);
}

std::string StripCComments(std::string_view line, bool& inComment) {
  std::string kept;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    const char next = i + 1 < line.size() ? line[i + 1] : '\0';
    if (inComment) {
      if (c == '*' && next == '/') {
        inComment = false;
        ++i;
      }
      continue;
    }
    if (c == '/' && next == '*') {
      inComment = true;
      ++i;
      continue;
    }
    if (c == '/' && next == '/') break;
    kept += c;
  }
  return Trim(kept);
}

int32_t CountMeaningfulCStatements(std::string_view text) {
  int32_t count = 0;
  bool inComment = false;
  for (const std::string& line : SplitLines(text)) {
    std::string q = Trim(StripCComments(line, inComment));
    if (q.empty()) continue;
    const size_t open = q.find('{');
    // What is judged is the text after the first opening brace and before the next closing one, so
    // "int f() { return 1; }" shrinks to "return 1;" and counts 1, while "} else {" shrinks to
    // nothing. Counting is per line, so two statements on one line count 1.
    if (open != std::string::npos) q = Trim(q.substr(open + 1));
    const size_t close = q.find('}');
    if (close != std::string::npos) q = Trim(q.substr(0, close));
    if (q.empty() || q == "{" || q == "}" || q.ends_with("{")) continue;
    const std::string upper = UpperText(q);
    if (upper.starts_with("#INCLUDE")) continue;
    if ((upper.starts_with("STATIC ") || upper.starts_with("VOID ")) && q.ends_with(";")) continue;
    ++count;
  }
  return count;
}

int32_t CountMeaningfulLines(std::string_view text) {
  if (ActiveSourceFamily() == "C") return CountMeaningfulCStatements(text);
  int32_t count = 0;
  for (const std::string& raw : SplitLines(text)) {
    const std::string line = Trim(raw);
    const std::string upper = UpperText(line);
    if (line.empty() || line[0] == '\'') continue;
    if (upper.starts_with("SUB ") || upper.starts_with("FUNCTION ") || upper.starts_with("LOCAL ")) continue;
    if (upper == "END SUB" || upper == "END FUNCTION" || upper == "EXIT SUB" || upper == "EXIT FUNCTION") continue;
    ++count;
  }
  return count;
}

bool IsGenericStatusImplementation(std::string_view text) {
  const std::string upper = UpperText(text);
  if (ContainsText(upper, "\"READY\"") && ContainsAnyText(upper, {"PRINTF", "CONST CHAR *STATUS", "STATUS ="})) return true;
  return ContainsAnyText(upper, {"ROOT COORDINATOR IMPLEMENTATION IS PENDING", "GENERATED CLI SKELETON",
                             "IMPLEMENTATION IS PENDING", "LEAF STUB.", "NO IMPLEMENTATION CODE YET", "STUB-ONLY"});
}

}  // namespace velmaris
