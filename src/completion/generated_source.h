#pragma once
// Reading one generated procedure back out of 40_Source: a C function by its brace-balanced text, a PowerBASIC
// SUB or FUNCTION through its END line.

#include <string>
#include <string_view>

namespace velmaris {

/// The C function of that name in the text, from the start of its header line through its closing brace (or the
/// unbalanced lines of a line scan); empty when absent.
std::string ExtractCFunctionText(std::string_view text, std::string_view name);
/// ExtractCFunctionText's worker, given the upper-case copy of the text.
std::string ExtractCFunction(std::string_view text, std::string_view upper, std::string_view name);
/// True when the NAME( whose "(" is at `paren` in `text` opens a definition: a "{" comes before any ";". Calls,
/// prototypes and the CALL lines a coordinator's comment lists all reach a ";" first.
bool OpensCFunctionDefinition(std::string_view text, size_t paren);
/// The position of the NAME( that defines the function in `upper`: the first one that opens a definition, else the
/// first one at all; npos when the name is never followed by "(".
size_t CFunctionDefinitionAt(std::string_view upper, std::string_view upperName);
/// The same with the upper-cased name and the position of its NAME( in `upper` already found (npos when
/// absent), for callers that look up many names in one text.
std::string ExtractCFunctionAt(std::string_view text, std::string_view upper, std::string_view upperName,
                               size_t at);
/// The text of one generated procedure of the open project, empty when it is not found.
std::string ReadGeneratedProcedureText(std::string_view procedureName);

/// A line of C text that says the work on it is unfinished; number 0 when there is none.
struct UnfinishedLine {
  size_t number = 0;  // 1-based within the text
  std::string text;   // the whole line, trimmed
};
/// The first line of C text with a comment that holds TODO or FIXME as a word, or a comment or string literal that
/// says "not implemented", "fixed for now" or "placeholder" (any letter case). Code outside comments and strings
/// does not count: a variable named placeholder_count is no such remark.
UnfinishedLine FindUnfinishedLine(std::string_view cText);

}  // namespace velmaris
