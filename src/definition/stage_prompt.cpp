/*
 * Builds prompt text by appending to the caller's string. Each piece begins with an empty line, so
 * blocks can follow one another in any order without the caller adding separators, and a block
 * whose text is blank leaves the prompt untouched, title included.
 */
#include "definition/stage_prompt.h"

#include "definition/pe32_template.h"
#include "foundation/project_paths.h"
#include "foundation/project_profile.h"
#include "foundation/text_helpers.h"

namespace velmaris::detail {

void AppendPromptBlock(std::string& prompt, std::string_view title, std::string_view text) {
  // The trimmed text only decides whether there is a block; what is appended is the text as given,
  // with its own surrounding spaces and line ends.
  if (TrimLine(text).empty()) return;
  AppendDescription(prompt, title);
  prompt.append("\r\n");
  prompt.append(text);
}

void AppendTemplateAndReworkBlocks(std::string& prompt, std::string_view boardReworkGuidance) {
  if (NormalizeTemplateKey(ProjectTemplateKey()) == "PE32_LINKER") {
    AppendPromptBlock(prompt, "PE32_LINKER minimum structure terms that must appear across the sections:",
                      "COFF objects, COFF archives or .lib libraries, symbols, layout or sections, relocations, "
                      "imports or exports, PE writer, diagnostics.");
  }
  AppendPromptBlock(prompt, "Project template guidance:", ReadTemplateGuidance());
  AppendPromptBlock(prompt, "Board rework guidance:", boardReworkGuidance);
}

bool IsMinGWCProject() {
  const std::string key = UpperTrim(ActivePresetKey());
  return (key == "MINGW32" || key == "MINGW64") && Trim(ProjectTemplateKey()).empty();
}

void AppendDescription(std::string& prompt, std::string_view description) {
  prompt.append("\r\n\r\n");
  prompt.append(description);
}

}  // namespace velmaris::detail
