#pragma once
// Blocks that the definition and structure prompts share.

#include <string>
#include <string_view>

namespace velmaris::detail {

/// After an empty line: the title line, CR LF and the text; nothing when the text is blank.
void AppendPromptBlock(std::string& prompt, std::string_view title, std::string_view text);

/// The PE32_LINKER terms (for a project of that template), the project's template guidance and the board's
/// rework guidance, each as a block when present.
void AppendTemplateAndReworkBlocks(std::string& prompt, std::string_view boardReworkGuidance);

/// A plain MinGW C project: preset MINGW32 or MINGW64 and no project template (a template such as the PE32 linker
/// brings its own checks).
bool IsMinGWCProject();

/// Appends an empty line and the description.
void AppendDescription(std::string& prompt, std::string_view description);

}  // namespace velmaris::detail
