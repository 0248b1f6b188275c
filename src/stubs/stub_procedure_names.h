#pragma once
// Names of the generated procedures of stubs, shared by the source renderers, the test provider, the round
// engine and the completion stage.

#include <string>
#include <string_view>

namespace velmaris {

/// The generated procedure of a stub. BASIC family (every family but "C"): the root S000001 is named by the
/// identifier form of its name, every other stub "VL_" + its id upper-cased. C family: a Linker32 child is
/// named by ChildProcedureName; else "VL_" + id + "_" + name (identifier forms, "-" as "_"), at most 48 bytes.
std::string StubProcedureName(std::string_view stubId, std::string_view stubName);
/// "vl_child_" + first part + "_" + second part of the name's identifier token (Lexer_01_Tokenize gives
/// vl_child_lexer_tokenize, CommandLine gives vl_child_commandline_process).
std::string ChildProcedureName(std::string_view stubName);
/// ASCII letters and digits kept, every other byte "_", runs of "_" collapsed, outer "_" removed; "Stub" when
/// nothing is left.
std::string CIdentifierToken(std::string_view text);

}  // namespace velmaris
