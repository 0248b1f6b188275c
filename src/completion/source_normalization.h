#pragma once
// Plain text rules that fit provider code to the generated source tree before it is checked and applied:
// reducing a procedure to its body, rewriting commonly invented names and constants, dropping lines that must not
// stand inside a generated wrapper, declaring a few undeclared names, closing braces, escaping raw line breaks in
// C strings, and adding missing standard includes to a changed C file. Nothing here parses the languages.

#include <string>
#include <string_view>

namespace velmaris {

/// Normalises a C body; a second pass changes nothing more.
std::string NormalizeCBody(std::string_view code);
/// Normalises a PowerBASIC body. A body without statements stays without them (the mutation refuses it).
std::string NormalizePbBody(std::string_view body);
std::string StripCFunctionWrapper(std::string_view code);
std::string StripPbProcedureWrapper(std::string_view code, std::string_view symbol);
/// Prepends the missing string.h, stdlib.h and stdbool.h includes to a .c file and escapes raw line breaks in its
/// strings; the file is rewritten (atomically) only when something changed. False when that rewrite failed.
[[nodiscard]] bool AddMissingCIncludes(std::string_view path);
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
