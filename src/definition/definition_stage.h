#pragma once

#include <string>
#include <string_view>

namespace velmaris {

/// Asks the provider routed to "Definition" to rewrite the open project's raw description and stores the
/// answer as the refined description. True when it was written; `message` holds the result sentence.
bool RefineDefinition(std::string& message, std::string_view boardReworkGuidance);

namespace detail {
/// The definition prompt for the open project: instruction, template and rework blocks, raw description.
std::string BuildDefinitionPrompt(std::string_view rawDescription, std::string_view boardReworkGuidance);
}  // namespace detail

}  // namespace velmaris
