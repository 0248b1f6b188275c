#pragma once

#include <string>
#include <string_view>

namespace velmaris {

/// Turns the open project's approved description into the five structure lists of 20_Structure, from
/// explicit labels or from the provider routed to "Structure". True when the files were written.
bool GenerateStructure(std::string& message, std::string_view boardReworkGuidance);

/// Writes the five lists from the labels "Feature:", "Flow:", "Subsystem:" and "Command:" when all four
/// have a usable value; otherwise writes nothing and returns false.
bool WriteStructureFiles(std::string_view approvedText);

/// The cleaned value written after `label` (found in any case); empty when the label is absent.
std::string ExtractLabelledValue(std::string_view text, std::string_view label);

/// The cleaned item lines of one reply section joined with CR LF; `fallback` replaces a blank section.
std::string CleanStructureSection(std::string_view sectionText, std::string_view fallback);

/// One cleaned list item, or empty when the line carries none.
std::string CleanStructureItem(std::string_view line);

namespace detail {
/// The structure prompt for the open project: fixed head, constraint, template and rework blocks, approved
/// description.
std::string BuildStructurePrompt(std::string_view approvedDescription, std::string_view boardReworkGuidance);
}  // namespace detail

}  // namespace velmaris
