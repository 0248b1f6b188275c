#pragma once
// provider:suggest-improvement: asks the provider routed to "Definition" for the single most useful next
// improvement of a project and leaves prompt and answer in the command-line run's folder.

#include <string>
#include <string_view>

namespace velmaris {

/// The prompt for `folder` (the settings' active project folder when blank): the project's approval state and
/// approved artefacts, or, for a folder that holds no project, its root source files. Empty when there is no folder.
std::string BuildImprovementSuggestionPrompt(std::string_view folder, std::string& message);
/// Writes suggestion_prompt.txt and suggestion.txt (or suggestion_error.txt) into the run's folder.
bool SuggestNextImprovement(std::string_view runId, std::string& message, std::string& details);

}  // namespace velmaris
