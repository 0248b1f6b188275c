#pragma once
// Plain text rules that fit provider code to the generated source tree before it is checked and applied:
// reducing a procedure to its body, rewriting commonly invented names and constants, dropping lines that must not
// stand inside a generated wrapper, declaring a few undeclared names, closing braces, escaping raw line breaks in
// C strings, and adding missing standard includes to a changed C file. Nothing here parses the languages.

#include <string>
#include <string_view>
#include <vector>

namespace velmaris {

/// A C leaf's CODE with its preprocessor lines taken out. A leaf's CODE is the body of a function, where no
/// preprocessor line can stand: an `#include <name.h>` of a standard C header is kept for the top of the file
/// (`headers`, each once); any other preprocessor line (`#pragma`, `#define`, an include of another file) is
/// refused, the first one named with its line number in the CODE.
struct LeafDirectives {
  std::string body;
  std::vector<std::string> headers;  // "math.h"
  std::string refusedLine;
  int refusedLineNumber = 0;
};
LeafDirectives TakeLeafDirectives(std::string_view code);
/// The refusal of a leaf's CODE that holds the preprocessor line, naming the line and the way on.
std::string LeafDirectiveRefusal(const LeafDirectives& directives);

/// Normalises a C body; a second pass changes nothing more.
std::string NormalizeCBody(std::string_view code);
/// Normalises a PowerBASIC body. A body without statements stays without them (the mutation refuses it).
std::string NormalizePbBody(std::string_view body);
std::string StripCFunctionWrapper(std::string_view code);
std::string StripPbProcedureWrapper(std::string_view code, std::string_view symbol);
/// Prepends the missing string.h, stdlib.h and stdbool.h includes, and those of `headers` (standard header names
/// such as "math.h") the file does not include yet, to a .c file and escapes raw line breaks in its strings; the
/// file is rewritten (atomically) only when something changed. False when that rewrite failed.
[[nodiscard]] bool AddMissingCIncludes(std::string_view path, const std::vector<std::string>& headers = {});
std::string EscapeNewlinesInStrings(std::string_view text);
int CodeBraceBalance(std::string_view text);
std::string CloseOpenBraces(std::string_view text);
bool IsDeclaredStubWrapper(std::string_view name);
std::string RemoveUndeclaredStubCalls(std::string_view line);
std::string PrefixBareStubCalls(std::string_view line);
std::string DeclareGlobalAssignmentTarget(std::string_view line);
bool HasCDeclaration(std::string_view text, std::string_view name);
std::string PrependMissingDeclaration(std::string_view text, std::string_view name, std::string_view declaration);
std::string DeclareCommonLocals(std::string_view text);

}  // namespace velmaris
