/*
 * Walks the source tree for BASIC and C files, splits each file into procedures line by line, and
 * lists the very short ones in a Markdown report. The tree scan hands each file to a BASIC or C
 * scanner. Both gather a procedure's meaningful lines and let the classifier decide when it ends.
 * Candidate lines travel back up as one string, while the file and candidate totals grow through
 * reference parameters. Source files are only read; the writes go to the report and the workflow
 * log.
 */
#include "readiness/consolidation.h"

#include "completion/completion_text.h"
#include "completion/completion_workspace.h"
#include "foundation/internal_log.h"
#include "foundation/project_paths.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/files.h"

namespace velmaris {
namespace {



std::string ProjectRelativePath(std::string_view path) {
  const std::string prefix = ToDiskPath(CurrentProject().ProjectFolder.str()) + "/";
  const std::string disk = ToDiskPath(path);
  // The trailing slash keeps a sibling such as "Proj2" from matching "Proj". The size test covers
  // an empty project folder, where a prefix of just "/" would strip the root from absolute paths.
  // Case is ignored in the match, but the result keeps the path's own case.
  if (prefix.size() > 1 && UpperText(disk).rfind(UpperText(prefix), 0) == 0) return disk.substr(prefix.size());
  return disk;
}

// One procedure being gathered: `first` is the 1-based line of its head, `count` its meaningful
// lines. The head's text never enters `body`.
struct Procedure {
  std::string name;
  int first = 0;
  std::string body;
  int count = 0;
};

/// Classifies a finished procedure and appends its candidate line when it is one.
void FinishProcedure(std::string_view file, const Procedure& p, int last, std::string& lines, int& candidates) {
  // An empty kind leaves both the text and the total alone, so `candidates` stays equal to the
  // number of lines listed.
  const std::string kind = ClassifyMiniBody(p.body, p.count);
  if (kind.empty()) return;
  lines += "- `" + ProjectRelativePath(file) + ":" + std::to_string(p.first) + "` `" + p.name + "` (" +
           std::to_string(p.count) + " meaningful lines, ends " + std::to_string(last) + ") - " + kind + "\r\n";
  ++candidates;
}

// Lines are joined trimmed, with CRLF between them, so a pattern the classifier looks for cannot
// match across two lines.
void AddBodyLine(Procedure& p, std::string_view line) {
  if (IsBlankOrCommentLine(line)) return;
  p.body += Trim(line);
  p.body += "\r\n";
  ++p.count;
}

// Alternates between looking for a head and gathering a body. A procedure still open when the file
// ends is not reported.
std::string ScanBasicSourceFile(std::string_view file, int& candidates) {
  std::string lines;
  bool inside = false;
  Procedure p;
  int number = 0;
  for (const std::string& line : SplitLines(ReadTextFile(file))) {
    ++number;
    if (!inside) {
      const std::string name = BasicProcedureHeadName(line);
      if (name.empty()) continue;
      // Replaces the whole record, so no body text or count carries over from the procedure
      // before.
      p = Procedure{name, number, {}, 0};
      inside = true;
      continue;
    }
    const std::string upper = UpperTrim(line);
    if (upper == "END FUNCTION" || upper == "END SUB") {
      FinishProcedure(file, p, number, lines, candidates);
      inside = false;
      continue;
    }
    AddBodyLine(p, line);
  }
  return lines;
}

std::string ScanCSourceFile(std::string_view file, int& candidates) {
  std::string lines;
  bool inside = false;
  Procedure p;
  int depth = 0;
  int number = 0;
  for (const std::string& line : SplitLines(ReadTextFile(file))) {
    ++number;
    if (!inside) {
      const std::string name = CProcedureHeadName(line);
      if (name.empty()) continue;
      // The count starts at 1 because the head line holds the opening brace.
      p = Procedure{name, number, {}, 1};
      depth = BraceBalance(line);
      inside = true;
      continue;
    }
    depth += BraceBalance(line);
    // Added before the depth test, so the closing brace line counts too: a head, "return 1;" and
    // "}" make 3, which is classified as a small return helper rather than a tiny body.
    AddBodyLine(p, line);
    if (depth <= 0) {
      FinishProcedure(file, p, number, lines, candidates);
      inside = false;
    }
  }
  return lines;
}

}  // namespace

std::string ConsolidationFolderPath() { return ProjectPath("36_Consolidation"); }
std::string ConsolidationReportPath() { return ProjectPath("36_Consolidation/36_00_Mini_Function_Candidates.md"); }

// The whole ending is compared, without regard to case, so "main.cpp" is passed over.
bool IsConsolidationSourceFile(std::string_view name) {
  const std::string upper = UpperTrim(name);
  return upper.ends_with(".BAS") || upper.ends_with(".INC") || upper.ends_with(".C") || upper.ends_with(".H");
}

bool IsBlankOrCommentLine(std::string_view line) {
  const std::string upper = UpperTrim(line);
  if (upper.empty()) return true;
  for (std::string_view start : {"'", ";", "REM", "//", "/*", "*"}) {
    if (upper.starts_with(start)) return true;
  }
  return false;
}

// The first matching rule wins: a 4-line body with both "FUNCTION =" and "CALL " is a pass-through
// helper. From 6 lines up nothing matches.
std::string ClassifyMiniBody(std::string_view body, int count) {
  const std::string upper = UpperText(body);
  if (count <= 2) return "tiny body with " + std::to_string(count) + " meaningful lines";
  if (upper.find("FUNCTION =") != std::string::npos && count <= 5) return "small pass-through result helper";
  if (upper.find("CALL ") != std::string::npos && count <= 4) return "small call-through helper";
  if (upper.find("RETURN ") != std::string::npos && count <= 5) return "small return helper";
  return {};
}

std::string BasicProcedureHeadName(std::string_view line) {
  const std::string trimmed = Trim(line);
  const std::string upper = UpperText(trimmed);
  size_t start = 0;
  if (upper.starts_with("FUNCTION ")) {
    start = 9;
  } else if (upper.starts_with("SUB ")) {
    start = 4;
  } else {
    return {};
  }
  const std::string rest = trimmed.substr(start);
  const size_t paren = rest.find('(');
  // Without a parenthesis the name ends at the first space, or takes the whole rest when there is
  // none. "FUNCTION Add(BYVAL a AS LONG) AS LONG" gives "Add".
  return Trim(rest.substr(0, paren != std::string::npos ? paren : rest.find(' ')));
}

std::string CProcedureHeadName(std::string_view line) {
  const std::string trimmed = Trim(line);
  // Requiring the brace on the same line keeps prototypes from being taken as heads.
  if (trimmed.find('(') == std::string::npos || trimmed.find('{') == std::string::npos) return {};
  const std::string upper = UpperText(trimmed);
  for (std::string_view keyword : {"IF ", "FOR ", "WHILE ", "SWITCH "}) {
    if (upper.starts_with(keyword)) return {};
  }
  const size_t paren = trimmed.find('(');
  // Walks back from the parenthesis to a space, tab or asterisk, so "static int *Next(void) {"
  // gives "Next".
  size_t start = paren;
  while (start > 0 && trimmed[start - 1] != ' ' && trimmed[start - 1] != '*' && trimmed[start - 1] != '\t') --start;
  return Trim(trimmed.substr(start, paren - start));
}

int BraceBalance(std::string_view line) {
  int balance = 0;
  // Opening minus closing braces: "} else {" gives 0 and leaves the caller's depth unchanged.
  for (char c : line) balance += c == '{' ? 1 : c == '}' ? -1 : 0;
  return balance;
}

std::string ScanConsolidationFile(std::string_view file, int& candidates) {
  const std::string upper = UpperTrim(file);
  if (upper.ends_with(".BAS") || upper.ends_with(".INC")) return ScanBasicSourceFile(file, candidates);
  if (upper.ends_with(".C") || upper.ends_with(".H")) return ScanCSourceFile(file, candidates);
  return {};
}

std::string ScanConsolidationTree(std::string_view folder, int& filesScanned, int& candidates) {
  std::string lines;
  // A missing folder adds nothing and leaves both totals as they were.
  if (folder.empty() || !FolderExists(folder)) return lines;
  const auto entries = ListFolder(folder);
  for (const FolderEntry& entry : entries) {
    if (entry.kind != PathKind::File || !IsConsolidationSourceFile(entry.name)) continue;
    ++filesScanned;
    lines += ScanConsolidationFile(JoinPath(folder, entry.name), candidates);
  }
  for (const FolderEntry& entry : entries) {
    if (entry.kind == PathKind::Folder) lines += ScanConsolidationTree(JoinPath(folder, entry.name), filesScanned, candidates);
  }
  return lines;
}

bool RunConsolidationAnalysis(std::string& reportPath, std::string& message) {
  if (!IsProjectOpen()) {
    message = "No project is loaded.";
    return false;
  }
  const std::string source = SourceFolder();
  if (!FolderExists(source)) {
    message = "Project source folder is missing: " + source;
    return false;
  }
  // Made only after both checks pass, so a refused run leaves no empty report folder.
  MakeFolderTree(ConsolidationFolderPath());
  int files = 0;
  int candidates = 0;
  // Runs before the text is built, because the totals stand above the candidate list in the
  // report.
  const std::string lines = ScanConsolidationTree(source, files, candidates);
  const std::string summary = LatestAttemptSummary();
  const std::string crlf = "\r\n";
  std::string text = "# Optional Function Consolidation Candidate Report" + crlf + crlf;
  text += "- Started: " + TimeStampText() + crlf;
  text += "- Project: " + std::string(CurrentProject().ProjectName.str()) + crlf;
  text += "- Project folder: " + CurrentProject().ProjectFolder.str() + crlf;
  text += "- Source root: " + source + crlf;
  text += "- Files scanned: " + std::to_string(files) + crlf;
  text += "- Candidates found: " + std::to_string(candidates) + crlf + crlf;
  text += "## Safety Gate" + crlf + crlf;
  text += "This command is read-only. It creates a reviewable candidate list only and does not join or rewrite "
          "functions." + crlf + crlf;
  text += summary.empty() ? "Latest completion evidence: none recorded. Run build/test before accepting any future "
                            "join operation."
                          : "Latest completion evidence:" + crlf + summary;
  text += crlf + crlf + "## Candidate List" + crlf + crlf;
  text += lines.empty() ? "No obvious mini-function consolidation candidates were found." + crlf : lines;
  text += crlf + "## Next Step" + crlf + crlf;
  text += "Review each candidate manually. A later optional mutating pass may join approved candidates only after a "
          "compiling and tested baseline is retained." + crlf;
  // Set before the write, so the caller has the path even when writing fails; the earlier failures
  // leave it untouched.
  reportPath = ConsolidationReportPath();
  if (!WriteTextFileAtomic(reportPath, text)) {
    message = "Could not write " + reportPath + ".";
    return false;
  }
  AppendLogLine(JoinPath(ProjectLogsFolder(), "workflow.log"), "Optional consolidation analysis wrote " + reportPath);
  message = "Optional consolidation analysis complete. Report: " + reportPath;
  return true;
}

}  // namespace velmaris
