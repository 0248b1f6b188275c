#pragma once
// Target derivation: which built-in target kind the open project's approved description (10_Definition/
// 12_Approved_Description.txt) names, and the target name, root procedure and root source file derived from it.
// The detectors are substring tests on the upper-cased text, read at every call; a missing file reads as empty,
// so every detector answers false. Nothing is stored.

#include <string>
#include <string_view>

namespace velmaris {

bool IsMiniCompilerTarget();
bool IsMiniBasicTarget();
bool IsFormsLibraryTarget();
/// False for a mini-compiler description; else any of the CompilerX32 words (the last being "COMPILER").
bool IsCompilerX32Target();
/// Tests the render pass's description while a C render pass holds one, else the approved description.
bool IsLinker32Target();
bool IsMiniBasicOrFormsTarget();

/// The project's target name: the manifest's TargetName for a target-scoped project, else by target kind.
std::string ProgramTargetName();
/// "MAIN_" and the identifier form of the target name ("-" as "_"), at most 48 characters.
std::string RootProcedureName();
/// "main.c" for the C source family, else "00_PBMAIN.bas".
std::string RootOwnerFileName();
/// "20_" + identifier form of the name (at most 32 characters) + ".inc".
std::string NodeIncludeFileName(std::string_view name);

/// The approved description a C render pass holds for its length; an empty text ends the pass.
void SetRenderPassDescription(std::string_view text);

}  // namespace velmaris
