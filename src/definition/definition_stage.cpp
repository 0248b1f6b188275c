#include "definition/definition_stage.h"

#include "definition/prompt_tiers.h"
#include "definition/stage_prompt.h"
#include "foundation/internal_log.h"
#include "foundation/project_paths.h"
#include "foundation/provider_table.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "providers/provider_dispatch.h"

namespace velmaris {
namespace detail {

std::string BuildDefinitionPrompt(std::string_view rawDescription, std::string_view boardReworkGuidance) {
  std::string prompt =
      "Rewrite the following project description so it becomes shorter, clearer, and more precise while "
      "preserving intent. Return only the refined description text.";
  detail::AppendTemplateAndReworkBlocks(prompt, boardReworkGuidance);
  if (IsBmadEnabled()) return ApplyBmadDefinitionTemplate(EffectiveBmadTier(), prompt, rawDescription);
  detail::AppendDescription(prompt, rawDescription);
  return prompt;
}

}  // namespace detail

bool RefineDefinition(std::string& message, std::string_view boardReworkGuidance) {
  const std::string rawDescription = ReadTextFile(UserDescriptionPath());
  if (Trim(rawDescription).empty()) {
    message = "Write the raw description first.";
    return false;
  }

  const int index = CheckStageProvider("Definition", message);
  if (index == 0) return false;

  const std::string prompt = detail::BuildDefinitionPrompt(rawDescription, boardReworkGuidance);
  std::string answer;
  std::string error;
  const int code = RunProviderPrompt(index, Provider(index).WorkingDir.str(), prompt, answer, error);
  if (TrimLine(answer).empty()) {
    message = "Definition refinement failed. " + error + " ExitCode=" + std::to_string(code);
    return false;
  }

  // A provider answer is outside text: a key it echoes back never reaches the workspace.
  if (!WriteTextFile(RefinedDescriptionPath(), RedactSecrets(answer) + "\r\n")) {
    message = "Could not write " + RefinedDescriptionPath() + ".";
    return false;
  }
  message = "Refined description written with " + ProviderDisplayName(index) + ".";
  AppendLogLine(JoinPath(ProjectLogsFolder(), "definition.log"), message);
  return true;
}

}  // namespace velmaris
