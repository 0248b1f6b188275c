#pragma once
// Built-in target kinds named by the open project's approved description (10_Definition/
// 12_Approved_Description.txt): substring tests on the upper-cased text, read at every call; a missing file
// reads as empty, so every detector answers false.

namespace velmaris {

bool IsMiniCompilerTarget();
bool IsMiniBasicTarget();
bool IsFormsLibraryTarget();
/// False for a mini-compiler description; else any of the CompilerX32 words (the last being "COMPILER").
bool IsCompilerX32Target();
bool IsLinker32Target();
bool IsMiniBasicOrFormsTarget();

}  // namespace velmaris
