#pragma once
// The PowerBASIC stub renderer: 00_PBMAIN.bas with one include line per owner file, the root procedure and the
// entry point, and one include file per owner; every stub a SUB whose accepted implementation is kept and is
// otherwise rendered as comment lines. Declarations and the body acceptance rules are shared with the C
// renderer, the test provider and the completion stage.

#include <string>
#include <string_view>

namespace velmaris {

/// "SUB " + name + "()" for the BASIC family, "void " + name + "(void)" for C (name = StubProcedureName).
std::string StubDeclaration(std::string_view stubId, std::string_view stubName);
/// The whole SUB or FUNCTION of that name (case-insensitive) through its end line; empty when absent.
std::string ExtractPbProcedure(std::string_view sourceText, std::string_view procedureName);
/// True when the procedure holds real work for a leaf (at least two statements) or a coordinator; else false
/// with the refusal in `message` (left unchanged on acceptance).
bool ValidateProcedureBody(std::string_view procedureText, bool leaf, std::string& message);

/// Renders the PowerBASIC tree of the open project's registry (files only; no inventory). `notes` receives one
/// line per owner file replaced by the default owner. False when a source file could not be written.
[[nodiscard]] bool RenderPbStubSourceTree(std::string& notes);

}  // namespace velmaris
