/*
 * Finds the text of one generated procedure in C or PowerBASIC-style source, and finds lines of C
 * text that call themselves unfinished. For C, a definition is located in an upper-cased copy and
 * cut from the original at the same offsets, by counting braces first and by scanning lines if
 * that yields nothing. ReadGeneratedProcedureText chooses the path by the active source family.
 * The search for unfinished lines first separates comments and strings from code, so that
 * identifiers don't count.
 */
#include "completion/generated_source.h"

#include <vector>

#include "completion/completion_mutation.h"
#include "foundation/project_paths.h"
#include "foundation/project_profile.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"

namespace velmaris {
namespace {

// `at` must be an offset that holds in both `text` and `upper`. The result starts at the beginning
// of that line, so a return type written before the name is kept. It is empty when no brace opens
// or the braces never balance.
std::string BraceBalancedFunction(std::string_view text, std::string_view upper, size_t at) {
  if (at == std::string::npos) return {};
  const size_t lineStart = upper.rfind('\n', at);
  const size_t start = lineStart == std::string::npos ? 0 : lineStart + 1;
  const size_t open = upper.find('{', at);
  if (open == std::string::npos) return {};
  int depth = 0;
  for (size_t i = open; i < text.size(); ++i) {
    if (text[i] == '{') ++depth;
    if (text[i] == '}' && --depth == 0) return std::string(text.substr(start, i - start + 1));
  }
  return {};
}

// `name` must be upper-case already, as it is sought in upper-cased lines. Collection starts at a
// line with NAME( and an opening brace but no semicolon, and ends once the depth is back to zero;
// if that never happens, everything up to the end of the text is returned.
std::string LineScannedFunction(std::string_view text, std::string_view name) {
  std::vector<std::string> collected;
  int depth = 0;
  for (const std::string& line : SplitLines(text)) {
    const std::string upper = UpperText(line);
    if (collected.empty()) {
      const bool header = upper.find(std::string(name) + "(") != std::string::npos && line.find('{') != std::string::npos &&
                          line.find(';') == std::string::npos;
      if (!header) continue;
    }
    collected.push_back(line);
    for (char ch : line) depth += ch == '{' ? 1 : ch == '}' ? -1 : 0;
    if (depth <= 0) break;
  }
  return StripTrailingNewlines(JoinCrLf(collected));
}

// `name` must be upper-case. A SUB is looked for before a FUNCTION, and a procedure without its
// END line is returned up to the end of the text.
std::string PbProcedureIn(std::string_view text, const std::string& name) {
  const std::string upper = UpperText(text);
  const std::pair<std::string, std::string_view> headers[] = {
      {"SUB " + name + "(", "END SUB"},
      {"SUB " + name + "()", "END SUB"},
      {"FUNCTION " + name + "(", "END FUNCTION"},
      {"FUNCTION " + name + "()", "END FUNCTION"},
  };
  for (const auto& [header, end] : headers) {
    const size_t at = upper.find(header);
    if (at == std::string::npos) continue;
    const size_t stop = upper.find(end, at);
    return std::string(text.substr(at, stop == std::string::npos ? std::string::npos : stop + end.size() - at));
  }
  return {};
}

/// The comments and the string literals of one line, lower-cased.
struct LineRemarks {
  std::string comments;
  std::string strings;
};

/// Splits C text into the comment and string text of each line: a block comment or a string continued by a
/// backslash counts on every line it covers.
std::vector<LineRemarks> RemarksByLine(std::string_view text) {
  enum class In { kCode, kLineComment, kBlockComment, kString, kChar };
  // Starts with one line and adds one at each line feed, so index i belongs to line i + 1 even
  // where a line has no remarks.
  std::vector<LineRemarks> lines(1);
  In in = In::kCode;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (c == '\n') {
      lines.emplace_back();
      // Only a line comment ends with its line; block comments and literals carry their state into
      // the next one.
      if (in == In::kLineComment) in = In::kCode;
      continue;
    }
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    switch (in) {
      case In::kCode:
        if (c == '/' && next == '/') {
          in = In::kLineComment;
          ++i;
        } else if (c == '/' && next == '*') {
          in = In::kBlockComment;
          ++i;
        } else if (c == '"') {
          in = In::kString;
        } else if (c == '\'') {
          in = In::kChar;
        }
        break;
      case In::kLineComment:
        lines.back().comments += lower;
        break;
      case In::kBlockComment:
        if (c == '*' && next == '/') {
          in = In::kCode;
          lines.back().comments += ' ';
          ++i;
        } else {
          lines.back().comments += lower;
        }
        break;
      case In::kString:
      case In::kChar:
        // A backslash directly before a line feed is not skipped with its successor, because that
        // line feed must still open a new entry or later line numbers would shift.
        if (c == '\\' && next != '\n') {
          ++i;  // an escape: the character after it belongs to the literal
        } else if ((in == In::kString && c == '"') || (in == In::kChar && c == '\'')) {
          if (in == In::kString) lines.back().strings += ' ';
          in = In::kCode;
        } else if (in == In::kString) {
          lines.back().strings += lower;
        }
        break;
    }
  }
  return lines;
}

bool SaysUnfinished(const LineRemarks& remarks) {
  for (std::string_view word : {"todo", "fixme"}) {
    if (FindWholeWord(remarks.comments, word) != std::string_view::npos) return true;
  }
  for (std::string_view phrase : {"not implemented", "fixed for now", "placeholder"}) {
    if (remarks.comments.find(phrase) != std::string::npos || remarks.strings.find(phrase) != std::string::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace

UnfinishedLine FindUnfinishedLine(std::string_view cText) {
  const std::vector<LineRemarks> remarks = RemarksByLine(cText);
  for (size_t i = 0; i < remarks.size(); ++i) {
    if (!SaysUnfinished(remarks[i])) continue;
    const std::vector<std::string> lines = SplitLines(cText);
    // The number counts from 1. The line is taken from the original text, so its case is kept, and
    // the bounds check covers a SplitLines result shorter than the remarks.
    return {i + 1, i < lines.size() ? Trim(lines[i]) : std::string()};
  }
  return {};
}

std::string ExtractCFunctionText(std::string_view text, std::string_view name) {
  return ExtractCFunction(text, UpperText(text), name);
}

// `upper` must be the UpperText of the same `text`, since offsets found in one are used in the
// other. A caller that extracts several functions can so convert the text once.
std::string ExtractCFunction(std::string_view text, std::string_view upper, std::string_view name) {
  const std::string upperName = UpperTrim(name);
  if (upperName.empty()) return {};
  return ExtractCFunctionAt(text, upper, upperName, CFunctionDefinitionAt(upper, upperName));
}

// Whichever comes first after the parenthesis decides: "Foo(int a);" meets the semicolon and is no
// definition, "Foo(int a) {" meets the brace.
bool OpensCFunctionDefinition(std::string_view text, size_t paren) {
  const size_t end = text.find_first_of("{;", paren);
  return end != std::string_view::npos && text[end] == '{';
}

size_t CFunctionDefinitionAt(std::string_view upper, std::string_view upperName) {
  const std::string needle = std::string(upperName) + "(";
  const size_t first = upper.find(needle);
  for (size_t at = first; at != std::string_view::npos; at = upper.find(needle, at + 1)) {
    if (OpensCFunctionDefinition(upper, at + upperName.size())) return at;
  }
  // With no definition among the occurrences the first one is returned, so a result other than
  // npos does not prove that a definition exists.
  return first;
}

std::string ExtractCFunctionAt(std::string_view text, std::string_view upper, std::string_view upperName,
                               size_t at) {
  // Without any NAME( in the text no line can start the function either.
  if (upperName.empty() || at == std::string::npos) return {};
  std::string found = BraceBalancedFunction(text, upper, at);
  if (found.empty()) found = LineScannedFunction(text, upperName);
  return found;
}

std::string ReadGeneratedProcedureText(std::string_view procedureName) {
  const std::string file = ResolveStubSourceFile("", procedureName);
  if (ActiveSourceFamily() == "C") return file.empty() ? std::string() : ExtractCFunctionText(ReadTextFile(file), procedureName);
  const std::string name = UpperTrim(procedureName);
  std::string text = file.empty() ? std::string() : ReadTextFile(file);
  // The procedure's own file is tried alone first; only if it lacks the procedure are all listed
  // sources read and searched together.
  std::string found = PbProcedureIn(text, name);
  if (!found.empty()) return found;
  for (std::string_view pattern : {"*.inc", "*.bas"}) {
    for (const std::string& entry : SplitLines(ListSourceFiles(pattern))) {
      // The line break keeps the last line of one file from running into the first of the next.
      if (!Trim(entry).empty()) text += "\r\n" + ReadTextFile(JoinPath(SourceFolder(), entry));
    }
  }
  return PbProcedureIn(text, name);
}

}  // namespace velmaris
