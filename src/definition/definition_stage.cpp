#include "definition/definition_stage.h"

#include "definition/prompt_tiers.h"
#include "definition/stage_prompt.h"
#include "foundation/internal_log.h"
#include "foundation/project_paths.h"
#include "foundation/project_profile.h"
#include "foundation/provider_table.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "providers/answer_cleaning.h"
#include "providers/answer_refusal.h"
#include "providers/provider_dispatch.h"

namespace velmaris {
namespace detail {

namespace {

/// What the completion and readiness gates of a MinGW C program need the refined description to say, and no more:
/// the self-test command, the printed texts as quoted, the usage text and non-zero exit on an unknown argument.
constexpr std::string_view kCheckedProgramBlock =
    "The finished program is checked by running it, so the refined description must say what a run shows. "
    "Give the program a --self-test command that runs the whole program and exits with code 0. Write every text "
    "the program prints exactly as it appears, in double quotes. Give the usage text the program prints for an "
    "unknown argument, and say that it then exits with a non-zero code.";

/// A plain MinGW C project: no project template (a template such as the PE32 linker brings its own checks).
bool IsMinGWCProject() {
  const std::string key = UpperTrim(ActivePresetKey());
  return (key == "MINGW32" || key == "MINGW64") && Trim(ProjectTemplateKey()).empty();
}

}  // namespace

std::string BuildDefinitionPrompt(std::string_view rawDescription, std::string_view boardReworkGuidance) {
  std::string prompt =
      "Rewrite the following project description so it becomes shorter, clearer, and more precise while "
      "preserving intent. Return only the refined description text.";
  if (IsMinGWCProject()) prompt += " " + std::string(kCheckedProgramBlock);
  detail::AppendTemplateAndReworkBlocks(prompt, boardReworkGuidance);
  if (IsBmadEnabled()) return ApplyBmadDefinitionTemplate(EffectiveBmadTier(), prompt, rawDescription);
  detail::AppendDescription(prompt, rawDescription);
  return prompt;
}

}  // namespace detail

namespace {

constexpr std::string_view kPlainTextAgain =
    "\r\n\r\nReturn the refined description as plain text only: no tags, no code fences and no JSON.";

/// What makes a definition answer no description, as the start of a sentence: a wrapper still in it after
/// cleaning, or an answer that is none (a tool call, a repetition loop, the prompt echoed back); empty for a
/// description.
std::string DefinitionAnswerFault(std::string_view answer, std::string_view prompt) {
  if (const std::string left = WrapperLeftIn(answer); !left.empty()) {
    return "The answer still holds " + left + " after its wrappers were removed";
  }
  if (const std::string fault = AnswerFault(answer, prompt); !fault.empty()) return "The provider returned " + fault;
  return {};
}

}  // namespace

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
  int code = RunProviderPrompt(index, Provider(index).WorkingDir.str(), prompt, answer, error);
  // A refusal ("I can't help with that."), a description that still holds a wrapper after cleaning (a tag, a
  // fence, JSON, a chat-template token), or an answer that is none (a repetition loop, the prompt echoed back), is
  // no description: asked once more, and never stored.
  const bool refused = !RefusalIn(answer).empty();
  if (!TrimLine(answer).empty() && (refused || !DefinitionAnswerFault(answer, prompt).empty())) {
    const std::string again = refused ? "\r\n\r\n" + AfterRefusalInstruction() : std::string(kPlainTextAgain);
    code = RunProviderPrompt(index, Provider(index).WorkingDir.str(), prompt + again, answer, error);
  }
  if (TrimLine(answer).empty()) {
    message = "Definition refinement failed. " + error + " ExitCode=" + std::to_string(code);
    return false;
  }
  const std::string refusal = RefusalIn(answer);
  const std::string fault = refusal.empty() ? DefinitionAnswerFault(answer, prompt) : std::string();
  if (!refusal.empty() || !fault.empty()) {
    const std::string refusedPath = RefinedDescriptionPath() + ".refused.txt";
    WriteTextFile(refusedPath, RedactSecrets(answer) + "\r\n");
    message = refusal.empty() ? "Definition refinement failed. " + fault + ", so it was not stored. First line: \"" +
                                    FirstAnswerLine(answer) + "\". Raw answer: " + refusedPath + "."
                              : "Definition refinement failed, so nothing was stored. " +
                                    RefusalStopMessage("The definition provider", refusal, refusedPath);
    return false;
  }

  // A provider answer is outside text: a key it echoes back never reaches the workspace.
  if (!WriteTextFile(RefinedDescriptionPath(), RedactSecrets(answer) + "\r\n")) {
    message = "Could not write " + RefinedDescriptionPath() + ".";
    return false;
  }
  message = "Refined description written with " + AnsweringProviderName(index) + ".";
  AppendLogLine(JoinPath(ProjectLogsFolder(), "definition.log"), message);
  return true;
}

}  // namespace velmaris
