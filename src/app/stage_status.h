#pragma once
// Status lines of the workflow stages: one fact per line, "- label: value", lines joined by CR LF with no line
// break after the last one. The action runner returns them as the details of its actions. Read only.

#include <string>
#include <string_view>
#include <vector>

namespace velmaris {

std::string ProjectStatusLines();
std::string StructureItemCountLines();
std::string DefinitionStatusLines();
std::string StructureStatusLines();
std::string CodeContextStatusLines();
std::string StubApprovalStatusLines();
/// The completion runtime, the scheduler preview and the latest attempt, separated by one empty line each. The
/// preview brings the completion workspace up to date first unless `readOnly` (another run holds the project).
std::string TodoStatusLines(bool readOnly = false);

/// True when the text holds something besides blanks, tabs and line breaks.
bool HasNonBlankText(std::string_view text);
/// The text without blanks, tabs and line breaks at either end.
std::string TrimBlankEdges(std::string_view text);
/// The lines joined by CR LF, no trailing line break.
std::string JoinStatusLines(const std::vector<std::string>& lines);
/// "- " + label + ": " + value.
std::string StatusLine(const std::string& label, const std::string& value);

}  // namespace velmaris
