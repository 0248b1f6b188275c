#pragma once
// Result contracts of the two built-in test projects: the lines their generated program must write to
// result.txt, chosen by the marker word in the approved description of the open project.

#include <string>
#include <string_view>

namespace velmaris {

/// The open project's contract lines joined by CR LF, or empty.
std::string ExpectedResultContract();
/// True when every contract line stands, trimmed and in any letter case, as a whole trimmed line of the
/// result text; else false with "Missing required result contract line: " + the line.
bool CheckResultContract(std::string_view resultText, std::string& message);
bool ResultContractSatisfied(std::string_view resultText, std::string_view contractText);
std::string ResultContractPromptBlock();

}  // namespace velmaris
