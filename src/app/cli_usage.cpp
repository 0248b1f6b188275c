#include "app/cli_usage.h"

#include <iterator>
#include <string_view>

#include "foundation/text_helpers.h"
#include "platform/environment.h"

namespace velmaris {
namespace {

constexpr std::string_view kUsageLines[] = {
    "Velmaris command-line options",
    "--stage <settings|project|definition|structure|codecontext|graph|stubs|todos|readiness|consolidation|logs|dashboard>",
    "--run <stage:action>",
    "--until <milestone>",
    "--smoke-test <powerbasic>",
    "--provider-smoke-test <lmstudio|deepseek|kestrune|agnes-ai|codex|kimi|opencode>",
    "--run provider:queue-smoke",
    "--run provider:model-test --input-text <lmstudio|agnes-ai|deepseek>",
    "--run provider:suggest-improvement --project-folder \"ProjectFolder\"",
    "--run provider:refine-prompt --input-file \"Prompt.txt\"",
    "--run task:apply-board-defaults --project-folder \"ProjectFolder\" --input-text <task-key>",
    "--run acceptance:a2z",
    "--test-project \"Project Name\"",
    "--project-folder \"/absolute/path/to/TargetProject\"",
    "--target-spec \"Plan/Targets/Target.manifest.cfg\"",
    "--primary-language <PowerBASIC|MinGW32|...>",
    "--preset <preset-key>",
    "--template <template-key>",
    "--run-id \"CustomRunId\"",
    "--input-file \"/absolute/path/to/Input.txt\"",
    "--input-text \"Some text\"",
    "--stub-id <S000123>",
    "--coding-provider <lmstudio|deepseek|kestrune|agnes-ai|codex|kimi|opencode>",
    "--inspector-provider <lmstudio|deepseek|kestrune|agnes-ai|codex|kimi|opencode>",
    "--stub-provider <lmstudio|deepseek|kestrune|agnes-ai|codex|kimi|opencode>",
    "--run graph:init",
    "--run graph:verify-level",
    "--run graph:freeze",
    "--run graph:status",
    "--run stubs:create",
    "--run stubs:run-round",
    "--run stubs:run-all",
    "--run stubs:force-round",
    "--run stubs:force-all",
    "--run stubs:approve",
    "--run stubs:force-approve",
    "--run stubs:status",
    "--run stubs:board-retry",
    "--run stubs:board-override",
    "--run stubs:render-source",
    "--run readiness:check",
    "--run ui-test:stubs:all",
    "--run readiness:finalize",
    "--run consolidation:analyze",
    "--run cleanup:run-one",
    "--run cleanup:run-all",
    "--use-test-providers",
    "--max-iterations <n>",
    "--help",
    "",
    "Examples:",
    "velmaris --run project:create --test-project \"CLI PB Demo\"",
    "velmaris --run project:create --test-project \"Linker_001\" --primary-language MINGW32 --template PE32_LINKER",
    "velmaris --run definition:seed --project-folder \"/home/user/Projects/Demo_001\" --input-file \"/home/user/Brief.txt\"",
    "velmaris --until stubs:approved --project-folder \"/home/user/Projects/Demo_001\" --run-id \"pb_stubs_01\"",
    "velmaris --stage settings",
    "velmaris --stage stubs --test-project \"CLI Stub Test\"",
    "velmaris --stage structure --project-folder \"/home/user/Projects/MyCompiler_001\"",
    "velmaris --smoke-test powerbasic --test-project \"Auto PB Smoke\"",
    "velmaris --provider-smoke-test lmstudio",
    "velmaris --run provider:queue-smoke",
    "velmaris --run acceptance:a2z --test-project \"A2Z_PB_Smoke\" --primary-language POWERBASIC --run-id \"a2z_pb_01\"",
    "velmaris --run readiness:finalize --project-folder \"/home/user/Projects/Demo_001\"",
    "velmaris --until workflow:project-ready --project-folder \"/home/user/Projects/Demo_001\"",
    "velmaris --run consolidation:analyze --project-folder \"/home/user/Projects/Demo_001\"",
};

}  // namespace

std::string CliUsagePath() { return JoinPath(ExecutableFolder(), "Logs/Velmaris-CLI-usage.txt"); }

std::string CliUsageText() {
  std::string text;
  for (std::size_t i = 0; i < std::size(kUsageLines); ++i) {
    if (i > 0) text += "\r\n";
    text += kUsageLines[i];
  }
  return text;
}

}  // namespace velmaris
