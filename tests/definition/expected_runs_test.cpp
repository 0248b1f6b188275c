#include "definition/expected_runs.h"

#include <gtest/gtest.h>

#include <string>

#include "support/stage_project.h"

namespace velmaris {
namespace {

constexpr const char* kGood =
    "# written from the approved definition\n"
    "FILES: none\n"
    "\n"
    "RUN 1: the self-test passes\n"
    "SHOWS: REQ-000001, REQ-000002\n"
    "ARGS: --self-test\n"
    "INPUT: none\n"
    "EXIT: 0\n"
    "STDOUT EXACTLY:\n"
    "| Self-test: 3 checks\n"
    "|\n"
    "| All checks passed.\n"
    "STDERR EXACTLY:\n"
    "END RUN\n"
    "\n"
    "RUN 2: an unknown option is refused\n"
    "SHOWS: REQ-000003\n"
    "ARGS: --bogus\n"
    "REFUSED ARGUMENT\n"
    "EXIT: 2\n"
    "STDOUT EXACTLY:\n"
    "STDERR CONTAINS:\n"
    "| Usage:\n"
    "END RUN\n"
    "\n"
    "RUN 3: sums the numbers read\n"
    "SHOWS: REQ-000002 REQ-000003\n"
    "ARGS: --sum \"two words\" \"say \\\"hi\\\" \\\\ there\"\n"
    "INPUT:\n"
    "| 4\n"
    "| 5\n"
    "EXIT: 0\n"
    "STDOUT IN ORDER:\n"
    "| Total: 9\n"
    "STDOUT CONTAINS:\n"
    "| 9\n"
    "END RUN\n";

ExpectedRunsContext Context() {
  ExpectedRunsContext context;
  context.namedCommands = {"--self-test", "--sum"};
  context.requirementIds = {"REQ-000001", "REQ-000002", "REQ-000003"};
  context.definitionText = "The tool prints \"Usage: tool <number>\" and sums numbers with --sum.";
  return context;
}

TEST(ParseExpectedRuns, ReadsEveryPartOfAGoodText) {
  const ExpectedRunsParse parsed = ParseExpectedRuns(kGood, Context());
  ASSERT_EQ(parsed.error, "");
  EXPECT_TRUE(parsed.writesNoFiles);
  ASSERT_EQ(parsed.runs.size(), 3u);

  const ExpectedRun& first = parsed.runs[0];
  EXPECT_EQ(first.number, 1);
  EXPECT_EQ(first.firstLine, 4);
  EXPECT_EQ(first.title, "the self-test passes");
  EXPECT_EQ(first.requirementIds, (std::vector<std::string>{"REQ-000001", "REQ-000002"}));
  EXPECT_EQ(first.arguments, (std::vector<std::string>{"--self-test"}));
  EXPECT_FALSE(first.hasInput);
  EXPECT_EQ(first.exitCode, 0);
  ASSERT_EQ(first.standardOutput.size(), 1u);
  EXPECT_EQ(first.standardOutput[0].mode, ExpectedLinesMode::Exactly);
  EXPECT_EQ(first.standardOutput[0].lines, (std::vector<std::string>{"Self-test: 3 checks", "", "All checks passed."}));
  ASSERT_EQ(first.standardError.size(), 1u);
  EXPECT_TRUE(first.standardError[0].lines.empty());

  const ExpectedRun& second = parsed.runs[1];
  EXPECT_TRUE(second.refusedArgument);
  EXPECT_EQ(second.exitCode, 2);
  ASSERT_EQ(second.standardError.size(), 1u);
  EXPECT_EQ(second.standardError[0].mode, ExpectedLinesMode::Contains);

  const ExpectedRun& third = parsed.runs[2];
  EXPECT_EQ(third.arguments, (std::vector<std::string>{"--sum", "two words", "say \"hi\" \\ there"}));
  EXPECT_TRUE(third.hasInput);
  EXPECT_EQ(third.inputLines, (std::vector<std::string>{"4", "5"}));
  ASSERT_EQ(third.standardOutput.size(), 2u);
  EXPECT_EQ(third.standardOutput[0].mode, ExpectedLinesMode::InOrder);
  EXPECT_EQ(third.standardOutput[1].mode, ExpectedLinesMode::Contains);
  EXPECT_TRUE(third.standardError.empty());
}

// The formatted runs parse back to the same runs: the coding prompt and the refusals show what the oracle reads.
TEST(ParseExpectedRuns, FormattedRunsParseBackTheSame) {
  const ExpectedRunsParse parsed = ParseExpectedRuns(kGood, Context());
  ASSERT_EQ(parsed.error, "");
  const std::string text = FormatExpectedRuns(parsed);
  EXPECT_EQ(text.substr(0, 13), "FILES: none\r\n");
  EXPECT_NE(FormatExpectedRun(parsed.runs[2]).find("ARGS: --sum \"two words\" \"say \\\"hi\\\" \\\\ there\"\r\n"),
            std::string::npos);
  const ExpectedRunsParse again = ParseExpectedRuns(text, Context());
  ASSERT_EQ(again.error, "");
  ASSERT_EQ(again.runs.size(), parsed.runs.size());
  for (size_t i = 0; i < parsed.runs.size(); ++i) {
    EXPECT_EQ(FormatExpectedRun(again.runs[i]), FormatExpectedRun(parsed.runs[i]));
  }
  EXPECT_EQ(FormatExpectedRun(parsed.runs[1]),
            "RUN 2: an unknown option is refused\r\nSHOWS: REQ-000003\r\nARGS: --bogus\r\nINPUT: none\r\n"
            "REFUSED ARGUMENT\r\nEXIT: 2\r\nSTDOUT EXACTLY:\r\nSTDERR CONTAINS:\r\n| Usage:\r\nEND RUN\r\n");
}

/// A one-run text around `body` (the lines between the header and END RUN).
std::string OneRun(const std::string& body) { return "RUN 1: the self-test\nSHOWS: REQ-000001\n" + body + "END RUN\n"; }

TEST(ParseExpectedRuns, RefusesEachKindOfBadTextByLineAndName) {
  const std::string selfTest = "ARGS: --self-test\nEXIT: 0\n";
  const struct {
    const char* name;
    std::string text;
    const char* error;
  } cases[] = {
      {"placeholder", OneRun(selfTest + "STDOUT EXACTLY:\n| Total: <n>\n"),
       "Line 6: the line \"Total: <n>\" holds the placeholder \"<n>\"; write the exact text the program prints."},
      {"brace placeholder", OneRun(selfTest + "STDOUT CONTAINS:\n| Hello {name}\n"),
       "Line 6: the line \"Hello {name}\" holds the placeholder \"{name}\"; write the exact text the program prints."},
      {"bracket placeholder", OneRun(selfTest + "STDOUT CONTAINS:\n| Wrote [file name]\n"),
       "Line 6: the line \"Wrote [file name]\" holds the placeholder \"[file name]\"; write the exact text the program "
       "prints."},
      {"placeholder in an argument", OneRun("ARGS: --sum <a>\nEXIT: 0\n"),
       "Line 3: the argument \"<a>\" holds the placeholder \"<a>\"; write the exact text the program prints."},
      {"ellipsis", OneRun(selfTest + "STDOUT IN ORDER:\n| Checking...\n"),
       "Line 6: the line \"Checking...\" holds an ellipsis; write every line as the program prints it."},
      {"unicode ellipsis", OneRun(selfTest + "STDOUT CONTAINS:\n| Done\xE2\x80\xA6\n"),
       "Line 6: the line \"Done\xE2\x80\xA6\" holds an ellipsis; write every line as the program prints it."},
      {"tab", OneRun(selfTest + "STDOUT CONTAINS:\n| a\tb\n"), "Line 6: the line \"a\tb\" holds a tab."},
      {"unknown command",
       "RUN 1: the self-test\nSHOWS: REQ-000001\nARGS: --self-test\nEXIT: 0\nEND RUN\n"
       "RUN 2: lists\nSHOWS: REQ-000001\nARGS: --list\nEXIT: 0\nEND RUN\n",
       "Line 6: run 2 names a command the definition does not name: \"--list\" (a run of an argument the program must "
       "refuse says \"REFUSED ARGUMENT\")."},
      {"refused named command", OneRun("ARGS: --sum\nREFUSED ARGUMENT\nEXIT: 2\n"),
       "Line 1: run 1 says \"REFUSED ARGUMENT\" for \"--sum\", a command the definition names."},
      {"line that does not parse", OneRun(selfTest + "PRINTS: hello\n"),
       "Line 5: \"PRINTS: hello\" is no line of a run (SHOWS:, ARGS:, INPUT:, REFUSED ARGUMENT, EXIT:, STDOUT or "
       "STDERR "
       "EXACTLY:, IN ORDER:, CONTAINS:, END RUN)."},
      {"text outside a run", "Here are the runs:\n" + OneRun(selfTest),
       "Line 1: \"Here are the runs:\" stands outside a run; a run starts with \"RUN <number>: <title>\"."},
      {"bar without a space", OneRun(selfTest + "STDOUT CONTAINS:\n|hello\n"),
       "Line 6: a line of a block starts with \"| \" (or is \"|\" alone for an empty line)."},
      {"missing EXIT", OneRun("ARGS: --self-test\n"), "Line 1: run 1 has no \"EXIT:\" line."},
      {"missing ARGS", OneRun("EXIT: 0\n"), "Line 1: run 1 has no \"ARGS:\" line (\"ARGS:\" alone for no argument)."},
      {"missing SHOWS", "RUN 1: t\nARGS: --self-test\nEXIT: 0\nEND RUN\n",
       "Line 1: run 1 has no \"SHOWS:\" line naming the requirement rows it shows."},
      {"exit out of range", OneRun("ARGS: --self-test\nEXIT: 300\n"),
       "Line 4: \"EXIT: 300\" is no exit code from 0 to 255."},
      {"bad REQ id", "RUN 1: t\nSHOWS: REQ-1\nARGS: --self-test\nEXIT: 0\nEND RUN\n",
       "Line 2: \"REQ-1\" is no requirement id (REQ- and six digits, as REQ-000001)."},
      {"REQ id of no row", "RUN 1: t\nSHOWS: REQ-000009\nARGS: --self-test\nEXIT: 0\nEND RUN\n",
       "Line 2: REQ-000009 is no requirement row of the definition."},
      {"EXACTLY mixed with another block", OneRun(selfTest + "STDOUT CONTAINS:\n| a\nSTDOUT EXACTLY:\n| a\n"),
       "Line 7: STDOUT EXACTLY: is the only block of its stream in a run."},
      {"block after EXACTLY", OneRun(selfTest + "STDERR EXACTLY:\nSTDERR IN ORDER:\n| a\n"),
       "Line 6: STDERR EXACTLY: is the only block of its stream in a run."},
      {"empty CONTAINS", OneRun(selfTest + "STDOUT CONTAINS:\n"),
       "Line 5: \"STDOUT CONTAINS:\" has no \"| \" line below it."},
      {"runs out of order", "RUN 2: t\nSHOWS: REQ-000001\nARGS: --self-test\nEXIT: 0\nEND RUN\n",
       "Line 1: the run is numbered 2 where 1 comes next."},
      {"no END RUN", "RUN 1: t\nSHOWS: REQ-000001\nARGS: --self-test\nEXIT: 0\n", "Line 1: run 1 has no \"END RUN\"."},
      {"no self-test run", OneRun("ARGS: --sum 3\nEXIT: 0\n"),
       "Line 5: no run gives the test argument \"--self-test\"."},
      {"no run", "# nothing\n", "Line 1: the text holds no run."},
      {"empty input block", OneRun("ARGS: --self-test\nINPUT:\nEXIT: 0\n"),
       "Line 4: \"INPUT:\" has no \"| \" line; write \"INPUT: none\"."},
      {"FILES after a run", OneRun(selfTest) + "FILES: none\n",
       "Line 6: \"FILES: none\" may stand once, before the first run."},
      {"unclosed quote", OneRun("ARGS: --sum \"3\nEXIT: 0\n"),
       "Line 3: \"ARGS:\" has a double quote that is not closed."},
      {"blank line inside a run", OneRun(selfTest + "\n"),
       "Line 5: a blank line inside run 1; an empty printed line is \"|\" alone."},
  };
  for (const auto& c : cases) {
    const ExpectedRunsParse parsed = ParseExpectedRuns(c.text, Context());
    EXPECT_EQ(parsed.error, c.error) << c.name;
    EXPECT_TRUE(parsed.runs.empty()) << c.name;
  }
}

// What the definition itself writes is printable: its quoted usage line with "<number>", "[PASS]" and "[1/3]" as
// printed texts, a CR LF text, an id list in any separator.
TEST(ParseExpectedRuns, AcceptsWhatTheDefinitionWritesItself) {
  const std::string text =
      "RUN 1: the self-test\r\nSHOWS: REQ-000001 ,REQ-000002\r\nARGS: --self-test\r\nEXIT: 0\r\nSTDOUT EXACTLY:\r\n"
      "| [PASS] [1/3] add   \r\nEND RUN\r\n\r\nRUN 2: no argument\r\nSHOWS: REQ-000003\r\nARGS:\r\nEXIT: 1\r\n"
      "STDERR EXACTLY:\r\n| Usage: tool <number>\r\nEND RUN\r\n";
  const ExpectedRunsParse parsed = ParseExpectedRuns(text, Context());
  ASSERT_EQ(parsed.error, "");
  ASSERT_EQ(parsed.runs.size(), 2u);
  EXPECT_EQ(parsed.runs[0].standardOutput[0].lines, (std::vector<std::string>{"[PASS] [1/3] add"}));
  EXPECT_TRUE(parsed.runs[1].arguments.empty());
  ExpectedRunsContext anyRow = Context();
  anyRow.requirementIds.clear();
  EXPECT_EQ(ParseExpectedRuns("RUN 1: t\nSHOWS: REQ-000777\nARGS: --self-test\nEXIT: 0\nEND RUN\n", anyRow).error, "");
}

TEST(ExpectedRuns, NamedCommandsComeFromTheListAndTheDefinitionsOptions) {
  const std::string commands = "# commands\n- `--sum` adds numbers\n--help: usage\nreport\n";
  const std::string definition =
      "The tool takes --verbose or -v, reads a well-known file, prints -5 and accepts --self-test. Use --sum.";
  EXPECT_EQ(NamedCommandsOf(commands, definition),
            (std::vector<std::string>{"--self-test", "--sum", "--help", "report", "--verbose", "-v"}));
}

TEST(ExpectedRuns, RowsNoRunShowsAreNamedInOrder) {
  const ExpectedRunsParse parsed = ParseExpectedRuns(kGood, Context());
  ASSERT_EQ(parsed.error, "");
  EXPECT_TRUE(RequirementRowsNotShown(parsed.runs, Context().requirementIds).empty());
  EXPECT_EQ(RequirementRowsNotShown(parsed.runs, {"REQ-000004", "REQ-000001", "REQ-000005"}),
            (std::vector<std::string>{"REQ-000004", "REQ-000005"}));
}

TEST(ExpectedRuns, LoadNamesAMissingFileAndReadsTheProjectsFile) {
  StageProject project;
  project.SetProfile("MinGW64", "MINGW64", "");
  project.Write("10_Definition/12_Approved_Description.txt", "A tool with --self-test.");
  ExpectedRunsParse parsed;
  EXPECT_FALSE(LoadProjectExpectedRuns(parsed));
  EXPECT_NE(parsed.error.find("26_Expected_Runs.txt are missing."), std::string::npos) << parsed.error;
  project.Write("20_Structure/26_Expected_Runs.txt",
                "RUN 1: t\nSHOWS: REQ-000001\nARGS: --self-test\nEXIT: 0\nEND RUN\n");
  EXPECT_TRUE(LoadProjectExpectedRuns(parsed)) << parsed.error;
  ASSERT_EQ(parsed.runs.size(), 1u);
  project.Write("20_Structure/26_Expected_Runs.txt", "RUN 1: t\nSHOWS: REQ-000001\nARGS: --list\nEXIT: 0\nEND RUN\n");
  EXPECT_FALSE(LoadProjectExpectedRuns(parsed));
  EXPECT_NE(parsed.error.find("26_Expected_Runs.txt: Line 1: run 1 names a command the definition does not name"),
            std::string::npos)
      << parsed.error;
}

// Commands the structure stage wrote by default are none the definition names: no run may run them.
TEST(ExpectedRuns, CommandsWrittenByDefaultAreNotNamed) {
  StageProject project;
  project.SetProfile("MinGW64", "MINGW64", "");
  project.Write("10_Definition/12_Approved_Description.txt", "A tool with --self-test.");
  project.Write("20_Structure/23_Commands.txt",
                "# Written by default, not named by the definition: --help, --version\r\n--help\r\n--version\r\n");
  EXPECT_EQ(ProjectExpectedRunsContext().namedCommands, std::vector<std::string>{"--self-test"});
  project.Write("20_Structure/26_Expected_Runs.txt",
                "RUN 1: t\nSHOWS: REQ-000001\nARGS: --self-test\nEXIT: 0\nEND RUN\n\n"
                "RUN 2: v\nSHOWS: REQ-000001\nARGS: --version\nEXIT: 0\nEND RUN\n");
  ExpectedRunsParse parsed;
  EXPECT_FALSE(LoadProjectExpectedRuns(parsed));
  EXPECT_NE(parsed.error.find("run 2 names a command the definition does not name"), std::string::npos)
      << parsed.error;
  project.Write("20_Structure/23_Commands.txt", "--self-test\r\n--version\r\n");
  EXPECT_EQ(ProjectExpectedRunsContext().namedCommands, (std::vector<std::string>{"--self-test", "--version"}));
}

// An option the definition writes only as an example of a refused argument may be refused; a COMMANDS item may not.
TEST(ExpectedRuns, AnOptionTheDefinitionGivesAsARefusedExampleMayBeRefused) {
  StageProject project;
  project.SetProfile("MinGW64", "MINGW64", "");
  project.Write("10_Definition/12_Approved_Description.txt",
                "A tool with --self-test. Any other argument is refused with an error such as \"Unknown option: "
                "--colour\" and exit code 2.");
  project.Write("20_Structure/23_Commands.txt", "--self-test\r\n");
  project.Write("20_Structure/26_Expected_Runs.txt",
                "RUN 1: t\nSHOWS: REQ-000001\nARGS: --self-test\nEXIT: 0\nEND RUN\n\n"
                "RUN 2: r\nSHOWS: REQ-000001\nARGS: --colour\nREFUSED ARGUMENT\nEXIT: 2\nEND RUN\n");
  ExpectedRunsParse parsed;
  EXPECT_TRUE(LoadProjectExpectedRuns(parsed)) << parsed.error;
  project.Write("20_Structure/23_Commands.txt", "--self-test\r\n--colour\r\n");
  EXPECT_FALSE(LoadProjectExpectedRuns(parsed));
  EXPECT_NE(parsed.error.find("run 2 says \"REFUSED ARGUMENT\" for \"--colour\", a command the definition names"),
            std::string::npos)
      << parsed.error;
}

}  // namespace
}  // namespace velmaris
