/*
 * One constant table of usage lines feeds both help texts, so a line added or reworded there
 * changes the file text and the terminal text together. CliUsageText joins the bare lines with CR
 * LF, while CliTerminalHelpText walks the same rows with LF and puts each description under its
 * line. The functions share no changing state and can be called in any order; they build and
 * return text, and writing or printing it is left to the caller. The table has no say in what is
 * accepted: spellings are matched by the tables of cli_vocabulary.cpp, so a new word has to be
 * added there too.
 */
#include "app/cli_usage.h"

#include <iterator>
#include <string_view>

#include "foundation/text_helpers.h"
#include "platform/environment.h"

namespace velmaris {
namespace {

// Kept out of kUsageRows because CliUsageText emits every row: as a row, this sentence would also
// land in the usage file.
constexpr std::string_view kGuiStartLine = "velmaris with no arguments starts the desktop GUI (it needs a display).";

/// One line of the usage file, and what it does in a few words for the terminal (empty for the examples).
struct UsageRow {
  // The first row must stay the title, since CliTerminalHelpText prints row 0 apart from the rest
  // and puts the GUI sentence right after it. The views point into string literals, which live as
  // long as the program.
  std::string_view line;
  // The empty default lets the title, the blank separator, the "Examples:" heading and the
  // examples be written as one string each. Text put here reaches the terminal only; CliUsageText
  // never reads it.
  std::string_view description = {};
};

// The usage file holds the lines alone, in this order; the terminal shows each option with its description.
constexpr UsageRow kUsageRows[] = {
    {"Velmaris command-line options"},
    {"--stage <settings|project|definition|structure|codecontext|graph|stubs|todos|readiness|consolidation|logs|dashboard>",
     "Opens the dialog of one stage (preparing the stages before it), then ends."},
    {"--run <stage:action>",
     "Runs one action of a stage on the project and ends; a wrong action lists the stage's actions."},
    {"--until <milestone>",
     "Drives the project's workflow until the milestone holds (e.g. workflow:project-ready)."},
    {"--smoke-test <powerbasic>",
     "Runs the built-in PowerBASIC smoke test."},
    {"--provider-smoke-test <lmstudio|deepseek|kestrune|agnes-ai|codex|kimi|opencode>",
     "Sends one test prompt to the provider."},
    {"--run provider:queue-smoke",
     "Checks the provider request queue."},
    {"--run provider:model-test --input-text <lmstudio|agnes-ai|deepseek>",
     "Tests the models of a provider."},
    {"--run provider:suggest-improvement --project-folder \"ProjectFolder\"",
     "Asks the AI for the project's next improvement."},
    {"--run provider:refine-prompt --input-file \"Prompt.txt\"",
     "Has the AI refine a prompt."},
    {"--run task:apply-board-defaults --project-folder \"ProjectFolder\" --input-text <task-key>",
     "Routes the review boards of a task kind (e.g. SCRATCH) to the project's stages."},
    {"--run structure:expected-runs --project-folder \"ProjectFolder\"",
     "Asks the structure stage's provider for the expected runs alone, for the structure as it stands."},
    {"--run acceptance:a2z",
     "Creates a project and drives it from brief to published result."},
    {"--test-project \"Project Name\"",
     "Names the test project to create or use."},
    {"--project-folder \"/absolute/path/to/TargetProject\"",
     "The project to work on."},
    {"--target-spec \"Plan/Targets/Target.manifest.cfg\"",
     "The target manifest of an acceptance run."},
    {"--primary-language <PowerBASIC|MinGW32|...>",
     "The language of a new project."},
    {"--preset <preset-key>",
     "The language preset of a new project."},
    {"--template <template-key>",
     "The template of a new project."},
    {"--run-id \"CustomRunId\"",
     "Names the run folder of the run records (a new id by default)."},
    {"--input-file \"/absolute/path/to/Input.txt\"",
     "The text an action reads, from a file."},
    {"--input-text \"Some text\"",
     "The text an action reads, given inline."},
    {"--stub-id <S000123>",
     "The stub an action works on."},
    {"--coding-provider <lmstudio|deepseek|kestrune|agnes-ai|codex|kimi|opencode>",
     "Routes the coding stages to this provider for this run."},
    {"--inspector-provider <lmstudio|deepseek|kestrune|agnes-ai|codex|kimi|opencode>",
     "Routes the board reviews to this provider for this run."},
    {"--stub-provider <lmstudio|deepseek|kestrune|agnes-ai|codex|kimi|opencode>",
     "Routes the stub stage to this provider for this run."},
    {"--run graph:init",
     "Starts the program graph."},
    {"--run graph:verify-level",
     "Checks the current level of the program graph."},
    {"--run graph:freeze",
     "Freezes the program graph."},
    {"--run graph:status",
     "Reports the program graph's state."},
    {"--run stubs:create",
     "Creates the stubs of the approved structure."},
    {"--run stubs:run-round",
     "Runs one stub round."},
    {"--run stubs:run-all",
     "Runs stub rounds until none is left."},
    {"--run stubs:force-round",
     "Forces one stub round."},
    {"--run stubs:force-all",
     "Forces every remaining stub round."},
    {"--run stubs:approve",
     "Approves the stubs through their board."},
    {"--run stubs:force-approve",
     "Approves the stubs without the board."},
    {"--run stubs:status",
     "Reports the stubs' state."},
    {"--run stubs:board-retry",
     "Retries the stubs' board review once."},
    {"--run stubs:board-override",
     "Overrides the stubs' board verdict."},
    {"--run stubs:render-source",
     "Writes the source files from the stubs."},
    {"--run readiness:check",
     "Checks the project's readiness."},
    {"--run ui-test:stubs:all",
     "Runs the stub dialog's self-test."},
    {"--run readiness:finalize",
     "Runs the final readiness check and writes its report."},
    {"--run consolidation:analyze",
     "Analyses the project for consolidation."},
    {"--run cleanup:run-one",
     "Runs the next queued clean-up."},
    {"--run cleanup:run-all",
     "Runs every queued clean-up."},
    {"--use-test-providers",
     "Answers every stage with the offline test provider."},
    {"--max-iterations <n>",
     "Caps the supervisor's iterations."},
    {"--help",
     "Prints this text (also -h, /?, -help, /help); --version prints the version."},
    {""},
    {"Examples:"},
    {"velmaris --run project:create --test-project \"CLI PB Demo\""},
    {"velmaris --run project:create --test-project \"Linker_001\" --primary-language MINGW32 --template PE32_LINKER"},
    {"velmaris --run definition:seed --project-folder \"/home/user/Projects/Demo_001\" --input-file \"/home/user/Brief.txt\""},
    {"velmaris --until stubs:approved --project-folder \"/home/user/Projects/Demo_001\" --run-id \"pb_stubs_01\""},
    {"velmaris --stage settings"},
    {"velmaris --stage stubs --test-project \"CLI Stub Test\""},
    {"velmaris --stage structure --project-folder \"/home/user/Projects/MyCompiler_001\""},
    {"velmaris --smoke-test powerbasic --test-project \"Auto PB Smoke\""},
    {"velmaris --provider-smoke-test lmstudio"},
    {"velmaris --run provider:queue-smoke"},
    {"velmaris --run acceptance:a2z --test-project \"A2Z_PB_Smoke\" --primary-language POWERBASIC --run-id \"a2z_pb_01\""},
    {"velmaris --run readiness:finalize --project-folder \"/home/user/Projects/Demo_001\""},
    {"velmaris --until workflow:project-ready --project-folder \"/home/user/Projects/Demo_001\""},
    {"velmaris --run consolidation:analyze --project-folder \"/home/user/Projects/Demo_001\""},
};

}  // namespace

// Anchored at the executable's folder, so the location does not change with the directory the
// command is started from.
std::string CliUsagePath() { return JoinPath(ExecutableFolder(), "Logs/Velmaris-CLI-usage.txt"); }

// Goes through every row by index, the title and the blank separator included, so the order of the
// table is the order of the file.
std::string CliUsageText() {
  std::string text;
  for (std::size_t i = 0; i < std::size(kUsageRows); ++i) {
    // The break goes before each row except the first, which leaves none after the last. The empty
    // row still gets its own break, so the last option and "Examples:" end up with two CR LF pairs
    // between them, seen as one blank line.
    if (i > 0) text += "\r\n";
    text += kUsageRows[i].line;
  }
  return text;
}

// Unlike CliUsageText, ends every line with a break, the last one included, so a caller can print
// the result as it is and the shell prompt starts on a fresh line.
std::string CliTerminalHelpText() {
  // The views are turned into strings first because the + operator does not join a
  // std::string_view with a string literal. This line relies on the table having at least one row.
  std::string text = std::string(kUsageRows[0].line) + "\n" + std::string(kGuiStartLine) + "\n";
  // Starts at 1 because row 0 is already in the text; starting at 0 would print the title twice.
  for (std::size_t i = 1; i < std::size(kUsageRows); ++i) {
    text += std::string(kUsageRows[i].line) + "\n";
    // Without this test, rows that have no description would each be followed by a line of four
    // spaces. With it, the "--run graph:freeze" row gives two lines, the option and then "
    // Freezes the program graph.", while an example gives one.
    if (!kUsageRows[i].description.empty()) text += "    " + std::string(kUsageRows[i].description) + "\n";
  }
  return text;
}

// Returns a view and copies nothing, so the macro has to expand to text that outlives the call,
// such as a string literal.
std::string_view VelmarisVersion() { return VELMARIS_VERSION; }

}  // namespace velmaris
