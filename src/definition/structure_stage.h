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

/// The first line of a commands list written from the fallback items (the answer named no commands), followed by
/// those items, comma separated. The line is a comment: no list reader takes it for an item.
inline constexpr std::string_view kFallbackCommandsNote = "# Written by default, not named by the definition: ";

/// The commands list without the fallback items its note names (and without the note): the commands the
/// definition and its structure name. A list without the note is returned as it is.
std::string WithoutFallbackCommands(std::string_view commandsList);

namespace detail {
/// The structure prompt for the open project: fixed head, constraint, template and rework blocks, approved
/// description.
std::string BuildStructurePrompt(std::string_view approvedDescription, std::string_view boardReworkGuidance);
}  // namespace detail

}  // namespace velmaris
