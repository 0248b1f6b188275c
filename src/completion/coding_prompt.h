#pragma once
// The coding prompt that asks a provider to implement the active completion target (full and compact forms),
// the per-language rules and syntax context it shows, and the result.txt output-ownership checks run on every
// answer before it is applied.

#include <string>
#include <string_view>

namespace velmaris {

/// True for the row "S000001" whose NodeRole is Coordinator.
bool IsRootCoordinatorRow(std::string_view row);
/// "40_Source\coordinator.c" for the root coordinator of a C project, else "40_Source\" + OwnerFile.
std::string CompletionOwnerFile(std::string_view row);
/// The lines of a PowerBASIC SUB/FUNCTION from its header through its END line, or empty.
std::string CurrentProcedureText(std::string_view sourceFile, std::string_view procedureName);
/// True when the text writes result.txt through an absolute, rooted or parent-relative path.
bool HasRootedResultPath(std::string_view text);
std::string LanguageGuidanceText();
std::string CompletionSyntaxContextText();
std::string BuildCompletionCodingPrompt(std::string_view registryText, std::string_view row,
                                        std::string_view packageText, std::string_view guidance);
std::string BuildCompactCodingPrompt(std::string_view row);
/// True when the answer's CODE keeps the result.txt ownership contract; otherwise false with the reason.
bool CheckOutputOwnershipContract(std::string_view row, std::string_view answer, std::string& message);

}  // namespace velmaris
