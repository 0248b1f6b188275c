/*
 * Feeds texts of expected program runs to the parser and compares what comes back: the parsed
 * fields, the exact error text, or the text the formatters write from the parse. Many cases are
 * rows of a table run through ParseExpectedRuns with a context that carries the named commands,
 * the requirement rows and the definition's text; its flags earlierFile and newAnswer loosen or
 * tighten the rules. A parse that succeeds can go on to FormatExpectedRuns and FormatHeldBackRuns,
 * whose output has to parse back to itself because that form is stored. The load tests write a
 * StageProject's files first and then call LoadProjectExpectedRuns, which reads them from disk.
 * Expected errors name places in the input, so a line added to a shared sample or helper shifts
 * the numbers in the rows built on it.
 */
#include "definition/expected_runs.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/text_helpers.h"
#include "support/stage_project.h"

namespace velmaris {
namespace {

// A text that uses each block mode, both INPUT forms, a refused argument, an ENV line and a
// held-back run, so one parse covers them together. The "#" line is accepted here because runs
// follow it; alone it is refused, as the "no run" row below shows. Numbering runs on past
// "HELD-BACK RUNS:", so the held-back run is 4 and not 1. Its "--sum 12" gives --sum a value run 3
// does not use, which the default context demands.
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
    "END RUN\n"
    "\n"
    "HELD-BACK RUNS:\n"
    "\n"
    "RUN 4: sums numbers the coder never saw\n"
    "SHOWS: REQ-000002\n"
    "ARGS: --sum 12\n"
    "ENV: TOOL_MODE=fast\n"
    "EXIT: 0\n"
    "STDOUT EXACTLY:\n"
    "| Total: 12\n"
    "END RUN\n";

// The context the parser tests start from. It sets neither earlierFile nor newAnswer, so the rule
// that a command with a value needs a held-back run with another value applies, while the stricter
// demand for a far value does not. A test that checks something else sets earlierFile on its own
// copy.
ExpectedRunsContext Context() {
  ExpectedRunsContext context;
  // "--bogus" is left out on purpose of the sample: run 2 of kGood may say REFUSED ARGUMENT just
  // because its argument is not in this list.
  context.namedCommands = {"--self-test", "--sum"};
  // Rows that SHOWS lines may name. An id outside this list is an error, as REQ-000009 is below;
  // an empty list switches that check off.
  context.requirementIds = {"REQ-000001", "REQ-000002", "REQ-000003"};
  // The quoted "<number>" matters: a printed line that holds it would count as holding a
  // placeholder if the definition did not write it itself.
  context.definitionText = "The tool prints \"Usage: tool <number>\" and sums numbers with --sum.";
  return context;
}

// The size checks are ASSERTs because the lines after them index into the vectors; a wrong count
// has to end the test before an element that is not there is read.
TEST(ParseExpectedRuns, ReadsEveryPartOfAGoodText) {
  const ExpectedRunsParse parsed = ParseExpectedRuns(kGood, Context());
  ASSERT_EQ(parsed.error, "");
  EXPECT_TRUE(parsed.writesNoFiles);
  ASSERT_EQ(parsed.runs.size(), 3u);

  const ExpectedRun& first = parsed.runs[0];
  EXPECT_EQ(first.number, 1);
  // The place of the run's header in the whole text, counted from 1: the comment, the FILES line
  // and the blank line come first, so RUN 1 stands on the fourth. Faults that belong to a whole
  // run, such as a missing EXIT, are reported at this line.
  EXPECT_EQ(first.firstLine, 4);
  EXPECT_EQ(first.title, "the self-test passes");
  EXPECT_EQ(first.requirementIds, (std::vector<std::string>{"REQ-000001", "REQ-000002"}));
  EXPECT_EQ(first.arguments, (std::vector<std::string>{"--self-test"}));
  // "INPUT: none" leaves hasInput false. Run 3, with an INPUT block, has it true and its lines
  // filled, so a run without input is told apart by the flag and not by counting lines.
  EXPECT_FALSE(first.hasInput);
  EXPECT_EQ(first.exitCode, 0);
  ASSERT_EQ(first.standardOutput.size(), 1u);
  EXPECT_EQ(first.standardOutput[0].mode, ExpectedLinesMode::Exactly);
  // A bar alone stands for an empty printed line and has to survive as an empty element. The block
  // therefore has three elements, not two, and an EXACTLY comparison sees the gap between the
  // texts.
  EXPECT_EQ(first.standardOutput[0].lines, (std::vector<std::string>{"Self-test: 3 checks", "", "All checks passed."}));
  // "STDERR EXACTLY:" with nothing below it is one block without lines, which says the stream
  // stays empty. That differs from run 3, which says nothing of standard error and so has no block
  // at all.
  ASSERT_EQ(first.standardError.size(), 1u);
  EXPECT_TRUE(first.standardError[0].lines.empty());

  const ExpectedRun& second = parsed.runs[1];
  // The flag comes from the "REFUSED ARGUMENT" line. It lets the run start with "--bogus", which
  // would otherwise be reported as a command the definition does not name.
  EXPECT_TRUE(second.refusedArgument);
  EXPECT_EQ(second.exitCode, 2);
  ASSERT_EQ(second.standardError.size(), 1u);
  EXPECT_EQ(second.standardError[0].mode, ExpectedLinesMode::Contains);

  const ExpectedRun& third = parsed.runs[2];
  EXPECT_EQ(third.arguments, (std::vector<std::string>{"--sum", "two words", "say \"hi\" \\ there"}));
  EXPECT_TRUE(third.hasInput);
  EXPECT_EQ(third.inputLines, (std::vector<std::string>{"4", "5"}));
  // Two blocks of one stream may stand together as long as neither is EXACTLY. They keep their
  // written order, so index 0 is IN ORDER and index 1 is CONTAINS.
  ASSERT_EQ(third.standardOutput.size(), 2u);
  EXPECT_EQ(third.standardOutput[0].mode, ExpectedLinesMode::InOrder);
  EXPECT_EQ(third.standardOutput[1].mode, ExpectedLinesMode::Contains);
  // No block is added for a stream the run leaves out. The filling in of an empty standard error,
  // tested further below, is for the run of the test argument.
  EXPECT_TRUE(third.standardError.empty());

  ASSERT_EQ(parsed.heldBackRuns.size(), 1u);
  const ExpectedRun& held = parsed.heldBackRuns[0];
  // The flag is set by the run's place after the marker line, not by anything in the run itself;
  // run 3, just before the marker, has it false.
  EXPECT_TRUE(held.heldBack);
  EXPECT_FALSE(third.heldBack);
  EXPECT_EQ(held.number, 4);
  EXPECT_EQ(held.arguments, (std::vector<std::string>{"--sum", "12"}));
  // ENV is cut at the "=" into name and value. "TOOL_MODE=fast" gives TOOL_MODE and fast.
  ASSERT_EQ(held.environment.size(), 1u);
  EXPECT_EQ(held.environment[0].name, "TOOL_MODE");
  EXPECT_EQ(held.environment[0].value, "fast");
}

// The formatted runs parse back to the same runs: the coding prompt and the refusals show what the oracle reads.
TEST(ParseExpectedRuns, FormattedRunsParseBackTheSame) {
  const ExpectedRunsParse parsed = ParseExpectedRuns(kGood, Context());
  ASSERT_EQ(parsed.error, "");
  // The two formatters each write their own part, and the blank line joins them into one text as
  // an answer would hold it. The parser has to accept that joined form although the parts are
  // stored in separate files.
  const std::string text = FormatExpectedRuns(parsed) + "\r\n" + FormatHeldBackRuns(parsed);
  // Thirteen characters are "FILES: none" (11) and its CR LF (2). That they come first also shows
  // that the "#" line of the sample is not carried into the formatted text.
  EXPECT_EQ(text.substr(0, 13), "FILES: none\r\n");
  EXPECT_EQ(FormatExpectedRuns(parsed).find("HELD-BACK"), std::string::npos) << "the coder never sees them";
  // The formatter fills in what the text left out and fixes the order of the keys: the sample's
  // run 4 has no INPUT line, yet "INPUT: none" is written, and ENV goes between INPUT and EXIT.
  // Two spellings of one run thus end as the same text.
  EXPECT_EQ(FormatHeldBackRuns(parsed),
            "HELD-BACK RUNS:\r\n\r\nRUN 4: sums numbers the coder never saw\r\nSHOWS: REQ-000002\r\n"
            "ARGS: --sum 12\r\nINPUT: none\r\nENV: TOOL_MODE=fast\r\nEXIT: 0\r\nSTDOUT EXACTLY:\r\n| Total: 12\r\n"
            "END RUN\r\n");
  // An argument with blanks, quotes or backslashes has to be quoted and escaped again on the way
  // out. Written bare, "two words" would read back as two arguments and the run would start the
  // program differently.
  EXPECT_NE(FormatExpectedRun(parsed.runs[2]).find("ARGS: --sum \"two words\" \"say \\\"hi\\\" \\\\ there\"\r\n"),
            std::string::npos);
  const ExpectedRunsParse again = ParseExpectedRuns(text, Context());
  ASSERT_EQ(again.error, "");
  ASSERT_EQ(again.runs.size(), parsed.runs.size());
  // Runs are compared through their formatted text, which covers the stored content in one check.
  // The place of the header, firstLine, is not written there and may differ between the two texts,
  // as the sample's first comment is gone from the second.
  for (size_t i = 0; i < parsed.runs.size(); ++i) {
    EXPECT_EQ(FormatExpectedRun(again.runs[i]), FormatExpectedRun(parsed.runs[i]));
  }
  EXPECT_EQ(FormatHeldBackRuns(again), FormatHeldBackRuns(parsed));
  // REFUSED ARGUMENT stands after INPUT and before EXIT in the stored form, wherever the run wrote
  // it. "STDOUT EXACTLY:" keeps its header although it has no lines; dropping it would turn
  // "prints nothing" into "may print anything".
  EXPECT_EQ(FormatExpectedRun(parsed.runs[1]),
            "RUN 2: an unknown option is refused\r\nSHOWS: REQ-000003\r\nARGS: --bogus\r\nINPUT: none\r\n"
            "REFUSED ARGUMENT\r\nEXIT: 2\r\nSTDOUT EXACTLY:\r\nSTDERR CONTAINS:\r\n| Usage:\r\nEND RUN\r\n");
}

/// A one-run text around `body` (the lines between the header and END RUN).
std::string OneRun(const std::string& body) { return "RUN 1: the self-test\nSHOWS: REQ-000001\n" + body + "END RUN\n"; }

// (Held-back runs and the test argument's streams are checked apart, below.)
TEST(ParseExpectedRuns, RefusesEachKindOfBadTextByLineAndName) {
  const std::string selfTest = "ARGS: --self-test\nEXIT: 0\n";
  ExpectedRunsContext context = Context();
  // Takes the demands on held-back runs and on the test argument's streams out of this test.
  // Without it, the rows that run "--sum" with a value would gain a further error for the missing
  // held-back run, and the many self-test runs without a standard output block would not pass the
  // rest of their checks alone.
  context.earlierFile = true;
  const struct {
    const char* name;
    std::string text;
    const char* error;
  } cases[] = {
      {"placeholder", OneRun(selfTest + "STDOUT EXACTLY:\n| Total: <n>\n"),
       "Line 6: the line \"Total: <n>\" holds the placeholder \"<n>\"; write the exact text the program prints, or "
       "{{DATE}}, {{TIME}}, {{DATETIME}}, {{NUMBER}}, {{HEX}} or {{UUID}} where that value varies."},
      {"brace placeholder", OneRun(selfTest + "STDOUT CONTAINS:\n| Hello {name}\n"),
       "Line 6: the line \"Hello {name}\" holds the placeholder \"{name}\"; write the exact text the program prints, "
       "or {{DATE}}, {{TIME}}, {{DATETIME}}, {{NUMBER}}, {{HEX}} or {{UUID}} where that value varies."},
      {"bracket placeholder", OneRun(selfTest + "STDOUT CONTAINS:\n| Wrote [file name]\n"),
       "Line 6: the line \"Wrote [file name]\" holds the placeholder \"[file name]\"; write the exact text the program "
       "prints, or {{DATE}}, {{TIME}}, {{DATETIME}}, {{NUMBER}}, {{HEX}} or {{UUID}} where that value varies."},
      {"placeholder in an argument", OneRun("ARGS: --sum <a>\nEXIT: 0\n"),
       "Line 3: the argument \"<a>\" holds the placeholder \"<a>\"; write the exact text the program prints, or "
       "{{DATE}}, {{TIME}}, {{DATETIME}}, {{NUMBER}}, {{HEX}} or {{UUID}} where that value varies.\nLine 5: no run gives the test argument "
       "\"--self-test\"."},
      {"ellipsis", OneRun(selfTest + "STDOUT IN ORDER:\n| Checking...\n"),
       "Line 6: the line \"Checking...\" holds an ellipsis; write every line as the program prints it."},
      {"unicode ellipsis", OneRun(selfTest + "STDOUT CONTAINS:\n| Done\xE2\x80\xA6\n"),
       "Line 6: the line \"Done\xE2\x80\xA6\" holds an ellipsis; write every line as the program prints it."},
      {"tab", OneRun(selfTest + "STDOUT CONTAINS:\n| a\tb\n"),
       "Line 6: the line \"a\tb\" holds a tab; write the spaces the program prints in its place, or in a CONTAINS "
       "block "
       "the text on one side of the tab."},
      {"unknown command",
       "RUN 1: the self-test\nSHOWS: REQ-000001\nARGS: --self-test\nEXIT: 0\nEND RUN\n"
       "RUN 2: lists\nSHOWS: REQ-000001\nARGS: --list\nEXIT: 0\nEND RUN\n",
       "Line 6: run 2 names a command the definition does not name: \"--list\"; a run's first argument is one the "
       "definition names (--self-test, --sum), or the run says \"REFUSED ARGUMENT\" where the definition says the "
       "program refuses it."},
      {"refused named command", OneRun("ARGS: --sum\nREFUSED ARGUMENT\nEXIT: 2\n"),
       "Line 1: run 1 says \"REFUSED ARGUMENT\" for \"--sum\", a command the definition names.\nLine 6: no run gives "
       "the test argument \"--self-test\"."},
      {"line that does not parse", OneRun(selfTest + "PRINTS: hello\n"),
       "Line 5: \"PRINTS: hello\" is no line of a run (SHOWS:, ARGS:, INPUT:, REFUSED ARGUMENT, ENV:, EXIT:, STDOUT or "
       "STDERR "
       "EXACTLY:, IN ORDER:, CONTAINS:, END RUN)."},
      {"a run's line outside a run", "Here are the runs:\nARGS: --self-test\n" + OneRun(selfTest),
       "Line 2: \"ARGS: --self-test\" stands outside a run; a run starts with \"RUN <number>: <title>\"."},
      {"bar without a space", OneRun(selfTest + "STDOUT CONTAINS:\n|hello\n"),
       "Line 6: a line of a block starts with \"| \" (or is \"|\" alone for an empty line)."},
      {"missing EXIT", OneRun("ARGS: --self-test\n"), "Line 1: run 1 has no \"EXIT:\" line."},
      {"missing ARGS", OneRun("EXIT: 0\n"),
       "Line 1: run 1 has no \"ARGS:\" line (\"ARGS:\" alone for no argument).\nLine 4: no run gives the test "
       "argument \"--self-test\"."},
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
      {"no run", "# nothing\n",
       "Line 1: \"# nothing\" stands outside a run; a run starts with \"RUN <number>: <title>\"."},
      {"nothing at all", "\n\n", "Line 1: the text holds no run."},
      {"empty input block", OneRun("ARGS: --self-test\nINPUT:\nEXIT: 0\n"),
       "Line 4: \"INPUT:\" has no \"| \" line; write \"INPUT: none\"."},
      {"FILES after a run", OneRun(selfTest) + "FILES: none\n",
       "Line 6: \"FILES: none\" may stand once, before the first run."},
      {"unclosed quote", OneRun("ARGS: --sum \"3\nEXIT: 0\n"),
       "Line 3: \"ARGS:\" has a double quote that is not closed.\nLine 5: no run gives the test argument "
       "\"--self-test\"."},
      {"blank line inside a block", OneRun(selfTest + "STDOUT EXACTLY:\n| a\n\n| b\n"),
       "Line 7: a blank line between two lines of a block; write \"|\" alone where the program prints an empty line, "
       "or a header such as \"STDOUT CONTAINS:\" above the lines of another block."},
  };
  for (const auto& c : cases) {
    const ExpectedRunsParse parsed = ParseExpectedRuns(c.text, context);
    EXPECT_EQ(parsed.error, c.error) << c.name;
    // A fault anywhere empties the result, even of runs that read well: in the "unknown command"
    // row run 1 has no fault, yet it is not returned. A caller that looks at the runs without the
    // error then finds none, not half a set.
    EXPECT_TRUE(parsed.runs.empty()) << c.name;
  }
}

// What the definition itself writes is printable: its quoted usage line with "<number>", "[PASS]" and "[1/3]" as
// printed texts, a CR LF text, an id list in any separator.
TEST(ParseExpectedRuns, AcceptsWhatTheDefinitionWritesItself) {
  // Both runs obey the rules of a fresh context without help: the self-test gives its standard
  // output, and run 2 has no argument and no input, so no held-back run is asked for. The blanks
  // after "add" and the " ," between the ids are part of what is tested.
  const std::string text =
      "RUN 1: the self-test\r\nSHOWS: REQ-000001 ,REQ-000002\r\nARGS: --self-test\r\nEXIT: 0\r\nSTDOUT EXACTLY:\r\n"
      "| [PASS] [1/3] add   \r\nEND RUN\r\n\r\nRUN 2: no argument\r\nSHOWS: REQ-000003\r\nARGS:\r\nEXIT: 1\r\n"
      "STDERR EXACTLY:\r\n| Usage: tool <number>\r\nEND RUN\r\n";
  const ExpectedRunsParse parsed = ParseExpectedRuns(text, Context());
  ASSERT_EQ(parsed.error, "");
  ASSERT_EQ(parsed.runs.size(), 2u);
  // Trailing blanks are dropped, leading text is kept. "[PASS]" and "[1/3]" pass although this
  // context's definition text does not contain them, while "[file name]" is refused as a
  // placeholder in the table above; brackets alone do not decide it.
  EXPECT_EQ(parsed.runs[0].standardOutput[0].lines, (std::vector<std::string>{"[PASS] [1/3] add"}));
  // "ARGS:" with nothing after it means no argument. It is not the same as a missing ARGS line,
  // which is an error.
  EXPECT_TRUE(parsed.runs[1].arguments.empty());
  ExpectedRunsContext anyRow = Context();
  // With no known rows, an id is checked for its form alone, so REQ-000777 passes. Under the
  // unchanged context it would be reported as no requirement row of the definition.
  anyRow.requirementIds.clear();
  EXPECT_EQ(
      ParseExpectedRuns("RUN 1: t\nSHOWS: REQ-000777\nARGS: --self-test\nEXIT: 0\nSTDOUT EXACTLY:\nEND RUN\n", anyRow)
          .error,
      "");
}

TEST(ExpectedRuns, NamedCommandsComeFromTheListAndTheDefinitionsOptions) {
  // Covers the ways a list item is written: a bullet, backticks, a description after a blank or
  // after a colon, and a bare word. Each is cut down to the command, and the "#" line gives none.
  const std::string commands = "# commands\n- `--sum` adds numbers\n--help: usage\nreport\n";
  const std::string definition =
      "The tool takes --verbose or -v, reads a well-known file, prints -5 and accepts --self-test. Use --sum.";
  // The order is part of the result: the test argument first, then the list's items, then options
  // found in the definition. "--sum" stands in both sources and appears once. The hyphen inside
  // "well-known" and the number "-5" are not taken for options, while "-v" is.
  EXPECT_EQ(NamedCommandsOf(commands, definition),
            (std::vector<std::string>{"--self-test", "--sum", "--help", "report", "--verbose", "-v"}));
}

TEST(ExpectedRuns, RowsNoRunShowsAreNamedInOrder) {
  const ExpectedRunsParse parsed = ParseExpectedRuns(kGood, Context());
  ASSERT_EQ(parsed.error, "");
  // Run 1 shows the first two rows and run 2 the third, so nothing is left over. Rows are counted
  // as shown if at least one run names them.
  EXPECT_TRUE(RequirementRowsNotShown(parsed.runs, Context().requirementIds).empty());
  // The result follows the order of the ids passed in, not the order of the runs, and REQ-000001
  // falls out of the middle because run 1 shows it.
  EXPECT_EQ(RequirementRowsNotShown(parsed.runs, {"REQ-000004", "REQ-000001", "REQ-000005"}),
            (std::vector<std::string>{"REQ-000004", "REQ-000005"}));
}

TEST(ExpectedRuns, LoadNamesAMissingFileAndReadsTheProjectsFile) {
  StageProject project;
  project.SetProfile("MinGW64", "MINGW64", "");
  project.Write("10_Definition/12_Approved_Description.txt", "A tool with --self-test.");
  // One object is used for each load in this test. A load has to replace what an earlier one left,
  // or the error of the first call would still be there after the second succeeds.
  ExpectedRunsParse parsed;
  // A file that does not exist makes the load fail with a message that names it; it does not count
  // as a project with zero runs.
  EXPECT_FALSE(LoadProjectExpectedRuns(parsed));
  EXPECT_NE(parsed.error.find("26_Expected_Runs.txt are missing."), std::string::npos) << parsed.error;
  project.Write("20_Structure/26_Expected_Runs.txt",
                "RUN 1: t\nSHOWS: REQ-000001\nARGS: --self-test\nEXIT: 0\nEND RUN\n");
  // This file has no held-back file beside it, and its self-test run gives no standard output, yet
  // it loads.
  EXPECT_TRUE(LoadProjectExpectedRuns(parsed)) << parsed.error;
  ASSERT_EQ(parsed.runs.size(), 1u);
  project.Write("20_Structure/26_Expected_Runs.txt", "RUN 1: t\nSHOWS: REQ-000001\nARGS: --list\nEXIT: 0\nEND RUN\n");
  EXPECT_FALSE(LoadProjectExpectedRuns(parsed));
  // The loader puts the file's name before the parser's message, so the text reads file, then
  // line, then fault. With two files to read, the line alone would not say where to look.
  EXPECT_NE(parsed.error.find("26_Expected_Runs.txt: Line 1: run 1 names a command the definition does not name"),
            std::string::npos)
      << parsed.error;
}

// Commands the structure stage wrote by default are none the definition names: no run may run them.
TEST(ExpectedRuns, CommandsWrittenByDefaultAreNotNamed) {
  // The two halves of this test differ in the commands file: first its items stand below a line
  // saying they were written by default, then the file is rewritten without that line. The same
  // "--version" is unnamed in the first half and named in the second.
  StageProject project;
  project.SetProfile("MinGW64", "MINGW64", "");
  project.Write("10_Definition/12_Approved_Description.txt", "A tool with --self-test.");
  project.Write("20_Structure/23_Commands.txt",
                "# Written by default, not named by the definition: --help, --version\r\n--help\r\n--version\r\n");
  // The items below the "Written by default" line are left out, so what remains is the option the
  // approved description writes itself.
  EXPECT_EQ(ProjectExpectedRunsContext().namedCommands, std::vector<std::string>{"--self-test"});
  project.Write("20_Structure/26_Expected_Runs.txt",
                "RUN 1: t\nSHOWS: REQ-000001\nARGS: --self-test\nEXIT: 0\nEND RUN\n\n"
                "RUN 2: v\nSHOWS: REQ-000001\nARGS: --version\nEXIT: 0\nEND RUN\n");
  ExpectedRunsParse parsed;
  EXPECT_FALSE(LoadProjectExpectedRuns(parsed));
  // Run 2 reads well and fails on its command alone. If default items counted as named, a run
  // could demand behaviour that the definition does not describe.
  EXPECT_NE(parsed.error.find("run 2 names a command the definition does not name"), std::string::npos)
      << parsed.error;
  project.Write("20_Structure/23_Commands.txt", "--self-test\r\n--version\r\n");
  // Once the marker line is gone, the items count. "--self-test" stands in the list and in the
  // description but is returned once.
  EXPECT_EQ(ProjectExpectedRunsContext().namedCommands, (std::vector<std::string>{"--self-test", "--version"}));
}

// An option the definition writes only as an example of a refused argument may be refused; a COMMANDS item may not.
TEST(ExpectedRuns, AnOptionTheDefinitionGivesAsARefusedExampleMayBeRefused) {
  // The description writes "--colour" inside an example of an error message. NamedCommandsOf also
  // takes options from the definition, so being written there is not enough to forbid a refusal;
  // being in the commands file is.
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
  // Adding "--colour" to the list is the single change. It makes the option a command the program
  // has, and the same run, unchanged on disk, is now contradictory: a named command cannot be a
  // refused argument.
  project.Write("20_Structure/23_Commands.txt", "--self-test\r\n--colour\r\n");
  EXPECT_FALSE(LoadProjectExpectedRuns(parsed));
  EXPECT_NE(parsed.error.find("run 2 says \"REFUSED ARGUMENT\" for \"--colour\", a command the definition names"),
            std::string::npos)
      << parsed.error;
}

// ---- answers as models write them ----

// The canonical text of the two runs most answers below write, each in a form of its own.
const std::string kCanonicalTwoRuns =
    "RUN 1: the self-test passes\r\nSHOWS: REQ-000001\r\nARGS: --self-test\r\nINPUT: none\r\nEXIT: 0\r\n"
    "STDOUT EXACTLY:\r\n| All checks passed.\r\nSTDERR EXACTLY:\r\nEND RUN\r\n\r\n"
    "RUN 2: no argument prints the usage\r\nSHOWS: REQ-000002\r\nARGS:\r\nINPUT: none\r\nEXIT: 2\r\n"
    "STDERR CONTAINS:\r\n| Usage:\r\nEND RUN\r\n";

// Each answer says one thing in a form a model writes; it is stored in the canonical form, so the stored file, the
// coding prompt and the board show what is judged.
TEST(ReadingModelAnswers, FormsThatSayOneThingAreStoredCanonically) {
  // This run leaves out standard error, while the canonical text has "STDERR EXACTLY:" in it: the
  // parser adds that empty block for the test argument. If the filling in were taken away, nearly
  // all rows below would fail at once, whatever form they test.
  const std::string run1 =
      "RUN 1: the self-test passes\nSHOWS: REQ-000001\nARGS: --self-test\nINPUT: none\nEXIT: 0\nSTDOUT EXACTLY:\n"
      "| All checks passed.\nEND RUN\n";
  // A run with no argument and no input, chosen so that no held-back run is needed in these
  // answers. It gives no standard output, and nothing is added for it, as it is not the test
  // argument's run.
  const std::string run2 =
      "RUN 2: no argument prints the usage\nSHOWS: REQ-000002\nARGS:\nINPUT: none\nEXIT: 2\nSTDERR CONTAINS:\n"
      "| Usage:\nEND RUN\n";
  // Each row changes how the same two runs are written, and all have to give one text. Prose and
  // fences outside a run are dropped; keys are read whatever their case and through bullets, bold
  // marks, backticks, tabs or a blank before the colon; notes after an exit code are cut. The
  // printed lines still stand behind bars in each row: what the program prints is not guessed from
  // bare text.
  const struct {
    const char* name;
    std::string answer;
  } cases[] = {
      {"canonical already", run1 + "\n" + run2},
      {"a sentence before the runs", "Here are the expected runs for the tool:\n\n" + run1 + "\n" + run2},
      {"a sentence after the runs", run1 + "\n" + run2 + "\nThese two runs cover every requirement row.\n"},
      {"prose before and after, with a heading",
       "# Expected runs\n\nBelow are the runs.\n\n" + run1 + run2 + "\nLet me know if you need more runs.\n"},
      {"a code fence around the runs", "```\n" + run1 + "\n" + run2 + "```\n"},
      {"a fence with a language, each run fenced apart",
       "```text\n" + run1 + "```\n\nAnd the second one:\n\n```text\n" + run2 + "```\n"},
      {"### headings as run headers",
       "### RUN 1: the self-test passes\nSHOWS: REQ-000001\nARGS: --self-test\nINPUT: none\nEXIT: 0\n"
       "STDOUT EXACTLY:\n| All checks passed.\nEND RUN\n\n### RUN 2: no argument prints the usage\nSHOWS: REQ-000002\n"
       "ARGS:\nINPUT: none\nEXIT: 2\nSTDERR CONTAINS:\n| Usage:\nEND RUN\n"},
      {"bold run number",
       "**RUN 1:** the self-test passes\nSHOWS: REQ-000001\nARGS: --self-test\nINPUT: none\nEXIT: 0\n"
       "STDOUT EXACTLY:\n| All checks passed.\nEND RUN\n**RUN 2:** no argument prints the usage\nSHOWS: REQ-000002\n"
       "ARGS:\nINPUT: none\nEXIT: 2\nSTDERR CONTAINS:\n| Usage:\nEND RUN\n"},
      {"a whole bold header and a heading",
       "## **RUN 1: the self-test passes**\nSHOWS: REQ-000001\nARGS: --self-test\nINPUT: none\nEXIT: 0\n"
       "STDOUT EXACTLY:\n| All checks passed.\nEND RUN\n\n*RUN 2: no argument prints the usage*\nSHOWS: REQ-000002\n"
       "ARGS:\nINPUT: none\nEXIT: 2\nSTDERR CONTAINS:\n| Usage:\nEND RUN\n"},
      {"Run in mixed case, a dash after the number",
       "Run 1: the self-test passes\nSHOWS: REQ-000001\nARGS: --self-test\nINPUT: none\nEXIT: 0\nSTDOUT EXACTLY:\n"
       "| All checks passed.\nEND RUN\n\nRun 2 - no argument prints the usage\nSHOWS: REQ-000002\nARGS:\nINPUT: none\n"
       "EXIT: 2\nSTDERR CONTAINS:\n| Usage:\nEND RUN\n"},
      {"lower-case keys",
       "run 1: the self-test passes\nshows: REQ-000001\nargs: --self-test\ninput: none\nexit: 0\nstdout exactly:\n"
       "| All checks passed.\nend run\n\nrun 2: no argument prints the usage\nshows: REQ-000002\nargs:\ninput: none\n"
       "exit: 2\nstderr contains:\n| Usage:\nend run\n"},
      {"keys in title case",
       "Run 1: the self-test passes\nShows: REQ-000001\nArgs: --self-test\nInput: None\nExit: 0\nStdout Exactly:\n"
       "| All checks passed.\nEnd Run\n\n" +
           run2},
      {"ARGS: none", run1 + "\nRUN 2: no argument prints the usage\nSHOWS: REQ-000002\nARGS: none\nINPUT: none\n"
                            "EXIT: 2\nSTDERR CONTAINS:\n| Usage:\nEND RUN\n"},
      {"ARGS: (none) and INPUT: (none)",
       run1 + "\nRUN 2: no argument prints the usage\nSHOWS: REQ-000002\nARGS: (none)\nINPUT: (none)\nEXIT: 2\n"
              "STDERR CONTAINS:\n| Usage:\nEND RUN\n"},
      {"a note after each exit code",
       "RUN 1: the self-test passes\nSHOWS: REQ-000001\nARGS: --self-test\nINPUT: none\nEXIT: 0 (success)\n"
       "STDOUT EXACTLY:\n| All checks passed.\nEND RUN\n\nRUN 2: no argument prints the usage\nSHOWS: REQ-000002\n"
       "ARGS:\nINPUT: none\nEXIT: 2 - usage error\nSTDERR CONTAINS:\n| Usage:\nEND RUN\n"},
      {"Exit code: as the key",
       "RUN 1: the self-test passes\nSHOWS: REQ-000001\nARGS: --self-test\nINPUT: none\nExit code: 0\n"
       "STDOUT EXACTLY:\n| All checks passed.\nEND RUN\n\n" +
           run2},
      {"END for END RUN",
       "RUN 1: the self-test passes\nSHOWS: REQ-000001\nARGS: --self-test\nINPUT: none\nEXIT: 0\nSTDOUT EXACTLY:\n"
       "| All checks passed.\nEND\n\nRUN 2: no argument prints the usage\nSHOWS: REQ-000002\nARGS:\nINPUT: none\n"
       "EXIT: 2\nSTDERR CONTAINS:\n| Usage:\nEND\n"},
      {"END RUN with its number",
       ReplaceAll(run1, "END RUN\n", "END RUN 1\n") + "\n" + ReplaceAll(run2, "END RUN\n", "END RUN 2\n")},
      {"bullets before the keys",
       "RUN 1: the self-test passes\n- SHOWS: REQ-000001\n- ARGS: --self-test\n- INPUT: none\n- EXIT: 0\n"
       "- STDOUT EXACTLY:\n  | All checks passed.\nEND RUN\n\nRUN 2: no argument prints the usage\n* SHOWS: "
       "REQ-000002\n"
       "* ARGS:\n* INPUT: none\n* EXIT: 2\n* STDERR CONTAINS:\n  | Usage:\nEND RUN\n"},
      {"bold keys",
       "RUN 1: the self-test passes\n**SHOWS:** REQ-000001\n**ARGS:** --self-test\n**INPUT:** none\n**EXIT:** 0\n"
       "**STDOUT EXACTLY:**\n| All checks passed.\n**END RUN**\n\n" +
           run2},
      {"a value in backticks",
       "RUN 1: the self-test passes\nSHOWS: REQ-000001\nARGS: `--self-test`\nINPUT: none\nEXIT: `0`\n"
       "STDOUT EXACTLY:\n| All checks passed.\nEND RUN\n\n" + run2},
      {"keys in backticks",
       "RUN 1: the self-test passes\n`SHOWS: REQ-000001`\n`ARGS: --self-test`\n`INPUT: none`\n`EXIT: 0`\n"
       "`STDOUT EXACTLY:`\n| All checks passed.\n`END RUN`\n\n" +
           run2},
      {"blank lines inside a run",
       "RUN 1: the self-test passes\n\nSHOWS: REQ-000001\nARGS: --self-test\n\nINPUT: none\nEXIT: 0\n\n"
       "STDOUT EXACTLY:\n| All checks passed.\n\nEND RUN\n\n" +
           run2},
      {"runs with no blank line between them", run1 + run2},
      {"CR LF line ends and a byte-order mark", "\xEF\xBB\xBF" + ReplaceAll(run1 + "\n" + run2, "\n", "\r\n")},
      {"blanks before the bars of a block",
       "RUN 1: the self-test passes\nSHOWS: REQ-000001\nARGS: --self-test\nINPUT: none\nEXIT: 0\nSTDOUT EXACTLY:\n"
       "    | All checks passed.\nEND RUN\n\n" +
           run2},
      {"tabs before keys",
       "RUN 1: the self-test passes\n\tSHOWS: REQ-000001\n\tARGS: --self-test\n\tINPUT: none\n\tEXIT: 0\n"
       "\tSTDOUT EXACTLY:\n\t| All checks passed.\nEND RUN\n\n" +
           run2},
      {"an em dash after the run number",
       "RUN 1 \xE2\x80\x94 the self-test passes\nSHOWS: REQ-000001\nARGS: --self-test\nINPUT: none\nEXIT: 0\n"
       "STDOUT EXACTLY:\n| All checks passed.\nEND RUN\n\n" +
           run2},
      {"a closing line after a fenced answer",
       "Sure! Here they are.\n```\n" + run1 + "\n" + run2 + "```\nEach run is numbered in order.\n"},
      {"keys with a space before the colon",
       "RUN 1: the self-test passes\nSHOWS : REQ-000001\nARGS : --self-test\nINPUT : none\nEXIT : 0\n"
       "STDOUT EXACTLY :\n| All checks passed.\nEND RUN\n\n" +
           run2},
      {"the self-test's standard error written empty", ReplaceAll(run1, "END RUN", "STDERR EXACTLY:\nEND RUN") + run2},
      {"a Markdown heading above each run's header",
       "## Run 1\n\n" + run1 + "\n## Run 2: no argument\n" + run2},
  };
  for (const auto& c : cases) {
    const ExpectedRunsParse parsed = ParseExpectedRuns(c.answer, Context());
    // An ASSERT inside the loop ends the whole test at the first form that does not parse, so rows
    // after it are not reported until that one reads again.
    ASSERT_EQ(parsed.error, "") << c.name;
    // Comparing the formatted text, not the parsed fields, also fixes what is stored: titles,
    // order of keys and CR LF ends have to be the same for each way of writing.
    EXPECT_EQ(FormatExpectedRuns(parsed), kCanonicalTwoRuns) << c.name;
    // What is stored reads back as itself.
    EXPECT_EQ(FormatExpectedRuns(ParseExpectedRuns(FormatExpectedRuns(parsed), Context())), kCanonicalTwoRuns)
        << c.name;
  }
}

// A form that could mean two things is asked again; one error names each faulty line and what to write instead.
TEST(ReadingModelAnswers, FormsThatCouldMeanTwoThingsNameEachLine) {
  // Five lines, so a block header added to it is the sixth and the first printed line the seventh.
  // The "two exit codes" row cuts the last eight characters, "EXIT: 0" and its line break, to put
  // another EXIT in their place; a change to the end of this text has to keep that length.
  const std::string head = "RUN 1: the self-test passes\nSHOWS: REQ-000001\nARGS: --self-test\nINPUT: none\nEXIT: 0\n";
  const struct {
    const char* name;
    std::string answer;
    const char* error;
  } cases[] = {
      {"a block whose one line starts with two blanks", head + "STDOUT EXACTLY:\n|  Hello\nEND RUN\n",
       "Line 7: the line \"|  Hello\" starts with blanks after \"| \", as every line of its block does; write \"| "
       "Hello\" "
       "where the program prints \"Hello\" at the start of its line."},
      {"a block whose every line is indented, each named",
       head + "STDOUT EXACTLY:\n|   Self-test\n|\n|   All checks passed.\nEND RUN\n",
       "Line 7: the line \"|   Self-test\" starts with blanks after \"| \", as every line of its block does; write "
       "\"| Self-test\" where the program prints \"Self-test\" at the start of its line.\n"
       "Line 9: the line \"|   All checks passed.\" starts with blanks after \"| \", as every line of its block does; "
       "write \"| All checks passed.\" where the program prints \"All checks passed.\" at the start of its line."},
      {"a tab in a printed line", head + "STDOUT EXACTLY:\n| name\tvalue\nEND RUN\n",
       "Line 7: the line \"name\tvalue\" holds a tab; write the spaces the program prints in its place, or in a "
       "CONTAINS block the text on one side of the tab."},
      {"a blank line between two printed lines", head + "STDOUT EXACTLY:\n| one\n\n| two\nEND RUN\n",
       "Line 8: a blank line between two lines of a block; write \"|\" alone where the program prints an empty line, "
       "or a header such as \"STDOUT CONTAINS:\" above the lines of another block."},
      {"a printed line on the header's own line", head + "STDOUT EXACTLY: All checks passed.\nEND RUN\n",
       "Line 6: \"STDOUT EXACTLY: All checks passed.\" holds text after the header; write each printed line below it "
       "as \"| All checks passed.\"."},
      {"two exit codes", head.substr(0, head.size() - 8) + "EXIT: 0 or 1\nSTDOUT EXACTLY:\n| ok\nEND RUN\n",
       "Line 5: \"EXIT: 0 or 1\" is no exit code from 0 to 255."},
      {"faults in two runs, all named",
       head + "STDOUT EXACTLY:\n| Total: <n>\nEND RUN\n\nRUN 2: sums\nSHOWS: REQ-000002\nARGS: --sum 1 2\n"
              "OUTPUT: 3\nEXIT: 0\nEND RUN\n",
       "Line 7: the line \"Total: <n>\" holds the placeholder \"<n>\"; write the exact text the program prints, or "
       "{{DATE}}, {{TIME}}, {{DATETIME}}, {{NUMBER}}, {{HEX}} or {{UUID}} where that value varies.\n"
       "Line 13: \"OUTPUT: 3\" is no line of a run (SHOWS:, ARGS:, INPUT:, REFUSED ARGUMENT, ENV:, EXIT:, STDOUT or "
       "STDERR EXACTLY:, IN ORDER:, CONTAINS:, END RUN).\n"
       "Line 15: no held-back run gives \"--sum\" a value none of the shown runs uses; add such a run after the line "
       "\"HELD-BACK RUNS:\", numbered on from the shown runs."},
      {"keys after the run ended", head + "STDOUT EXACTLY:\n| ok\nEND RUN\nEXIT: 1\n",
       "Line 9: \"EXIT: 1\" stands outside a run; a run starts with \"RUN <number>: <title>\"."},
      {"a refusal in any language", "Lo siento, no puedo ayudar con eso.\n",
       "Line 1: \"Lo siento, no puedo ayudar con eso.\" stands outside a run; a run starts with \"RUN <number>: "
       "<title>\"."},
      {"a printed line with no block", head + "| ok\nEND RUN\n",
       "Line 6: the line \"| ok\" belongs to no block; write a header such as \"STDOUT EXACTLY:\" or \"INPUT:\" above it."},
  };
  for (const auto& c : cases) {
    // Uses the default context, so the demand for held-back runs is in force here, unlike in the
    // table of bad texts above.
    const ExpectedRunsParse parsed = ParseExpectedRuns(c.answer, Context());
    EXPECT_EQ(parsed.error, c.error) << c.name;
    // No partial result is handed out, even where the meaning of the other lines is plain; the
    // answer has to be given again as a whole.
    EXPECT_TRUE(parsed.runs.empty()) << c.name;
  }
}

// Leading blanks some lines of a block have, and others not, are printed so: kept as written.
TEST(ReadingModelAnswers, BlanksInOnlySomeLinesOfABlockAreKept) {
  // "Totals:" starts right after the bar and its blank, which shows that the two further blanks
  // before "a" belong to the output. Had each line with text been indented, the block would be
  // refused, as the table above shows; a bar alone does not count as a line without indentation.
  const ExpectedRunsParse parsed = ParseExpectedRuns(
      "RUN 1: t\nSHOWS: REQ-000001\nARGS: --self-test\nEXIT: 0\nSTDOUT EXACTLY:\n| Totals:\n|   a  1\n|\nEND RUN\n",
      Context());
  ASSERT_EQ(parsed.error, "");
  // One blank after the bar is taken off and the rest is kept, so "|   a  1" becomes two blanks,
  // "a", two blanks and "1".
  EXPECT_EQ(parsed.runs[0].standardOutput[0].lines, (std::vector<std::string>{"Totals:", "  a  1", ""}));
}

// The test argument's run fixes both its streams: a standard error it does not give is stored as empty; an
// EXACTLY header with no lines formats and reads back.
TEST(ReadingModelAnswers, TheTestArgumentsStandardErrorIsStoredEmpty) {
  // The standard output is given as EXACTLY with no lines, which is a full statement: the
  // self-test prints nothing. Standard error is not mentioned, and that is the part the parser has
  // to complete.
  const ExpectedRunsParse parsed = ParseExpectedRuns(
      "RUN 1: t\nSHOWS: REQ-000001\nARGS: --self-test\nEXIT: 0\nSTDOUT EXACTLY:\nEND RUN\n", Context());
  ASSERT_EQ(parsed.error, "");
  const std::string text = FormatExpectedRuns(parsed);
  EXPECT_EQ(text,
            "RUN 1: t\r\nSHOWS: REQ-000001\r\nARGS: --self-test\r\nINPUT: none\r\nEXIT: 0\r\nSTDOUT EXACTLY:\r\n"
            "STDERR EXACTLY:\r\nEND RUN\r\n");
  // Parsing the stored text again shows that the added block is now an ordinary written one, so a
  // second pass neither loses it nor adds another.
  const ExpectedRunsParse again = ParseExpectedRuns(text, Context());
  ASSERT_EQ(again.error, "");
  // One block, not two: the empty "STDERR EXACTLY:" read from the text stops the parser from
  // filling in its own.
  ASSERT_EQ(again.runs[0].standardError.size(), 1u);
  EXPECT_EQ(again.runs[0].standardError[0].mode, ExpectedLinesMode::Exactly);
  EXPECT_TRUE(again.runs[0].standardError[0].lines.empty());
  ASSERT_EQ(again.runs[0].standardOutput.size(), 1u);
  EXPECT_TRUE(again.runs[0].standardOutput[0].lines.empty());
  // A standard error the run gives stays as given.
  const ExpectedRunsParse given = ParseExpectedRuns(
      "RUN 1: t\nSHOWS: REQ-000001\nARGS: --self-test\nEXIT: 0\nSTDOUT EXACTLY:\nSTDERR CONTAINS:\n| note\nEND RUN\n",
      Context());
  ASSERT_EQ(given.error, "");
  // The empty block is added just where standard error is missing. Next to this CONTAINS block it
  // would break the rule that EXACTLY is the sole block of its stream, and it would contradict the
  // "note" the run requires.
  EXPECT_EQ(given.runs[0].standardError[0].mode, ExpectedLinesMode::Contains);
}

// ---- commands with their value, word commands ----

std::string SelfTestThen(const std::string& runs) {
  // Gives the text the self-test run that it needs, with its standard output, so that `runs` can
  // be about something else. These are six lines: the first line of `runs` is the seventh of the
  // text, and its numbering has to start at RUN 2.
  return "RUN 1: t\nSHOWS: REQ-000001\nARGS: --self-test\nEXIT: 0\nSTDOUT EXACTLY:\nEND RUN\n" + runs;
}

TEST(NamedCommands, AnOptionWithItsValueIsTheNamedCommand) {
  // An option is compared by its part before "=", on both sides, so "--width=N" in the list covers
  // "--width=5" and the bare "--width". The names have to be equal, not just begin alike:
  // "--widths" is another option. A word without dashes is not cut, so "add=5" is not the command
  // "add".
  const struct {
    const char* name;
    std::vector<std::string> named;
    const char* argument;
    bool names;
  } cases[] = {
      {"written with its value form", {"--width=N"}, "--width=5", true},
      {"written bare", {"--width"}, "--width=5", true},
      {"the bare option where the value form is named", {"--width=N"}, "--width", true},
      {"another option's value", {"--width=N"}, "--height=5", false},
      {"a longer option", {"--width=N"}, "--widths=5", false},
      {"a word is never cut at =", {"add"}, "add=5", false},
      {"the word command itself", {"add"}, "add", true},
  };
  for (const auto& c : cases) EXPECT_EQ(NamesCommand(c.named, c.argument), c.names) << c.name;

  ExpectedRunsContext context = Context();
  // The list gives the option in its value form and the definition gives the test argument, so the
  // names used below come from the same function a project uses and not from a hand-written list.
  context.namedCommands = NamedCommandsOf("--width=N\n", "The tool draws a box; --self-test checks it.");
  // Needed since the runs below give "--width" values and none is held back.
  context.earlierFile = true;
  const ExpectedRunsParse parsed =
      ParseExpectedRuns(SelfTestThen("RUN 2: a box\nSHOWS: REQ-000002\nARGS: --width=5\nEXIT: 0\nEND RUN\n"
                                     "RUN 3: a bad width\nSHOWS: REQ-000002\nARGS: --width=x\nEXIT: 2\nEND RUN\n"),
                        context);
  // Run 3 passes a bad value and ends with code 2, without REFUSED ARGUMENT. Its first argument is
  // still a named command, so the parser has nothing to object to.
  EXPECT_EQ(parsed.error, "");
  // A bad value of a named command is no refused argument: its run gives the exit code without REFUSED ARGUMENT.
  const ExpectedRunsParse refused = ParseExpectedRuns(
      SelfTestThen("RUN 2: a bad width\nSHOWS: REQ-000002\nARGS: --width=x\nREFUSED ARGUMENT\nEXIT: 2\nEND RUN\n"),
      context);
  // The seventh line is the header of run 2, right after the six of the self-test run. The message
  // shows the argument as written, with its value, although the comparison used just "--width".
  EXPECT_EQ(refused.error,
            "Line 7: run 2 says \"REFUSED ARGUMENT\" for \"--width=x\", a command the definition names.");
}

TEST(NamedCommands, WordCommandsComeFromTheListAndTheDefinitionsCommandLines) {
  // The word after the program's name is taken as a command, and in "[add|sub|mul]" each
  // alternative is. The name itself, "calc", is learned from the usage line, which lets "calc mul
  // 2 3" in backticks give "mul" later on. The same name in a plain sentence gives nothing, or
  // "prints" would become a command. "<command>" stands for a word and is skipped.
  const struct {
    const char* name;
    const char* commands;
    const char* definition;
    std::vector<std::string> named;
  } cases[] = {
      {"a COMMANDS item with its values", "add A B\nsub A B\n", "", {"--self-test", "add", "sub"}},
      {"a usage line", "", "Usage: calc add A B", {"--self-test", "add"}},
      {"a usage line of alternatives", "", "usage: calc [add|sub|mul] A B", {"--self-test", "add", "sub", "mul"}},
      {"a command line in backticks after a usage line",
       "",
       "Usage: calc <command> A B\nFor example `calc mul 2 3` prints 6; `calc.exe div 8 2` prints 4.",
       {"--self-test", "mul", "div"}},
      {"a program named by .exe in a fence", "", "Run it so:\n```\ncalc.exe add 2 3\n```\n", {"--self-test", "add"}},
      {"prose after the program's name is no command",
       "",
       "Usage: calc add A B. Then calc prints the sum.",
       {"--self-test", "add"}},
      {"a placeholder is no command", "", "Usage: calc <command> [args]", {"--self-test"}},
      {"a usage line in backticks", "", "Usage: `calc add A B`", {"--self-test", "add"}},
  };
  // The whole vector is compared, so the order counts: the test argument leads in each row, and
  // the others follow in the order they are written.
  for (const auto& c : cases) EXPECT_EQ(NamedCommandsOf(c.commands, c.definition), c.named) << c.name;

  ExpectedRunsContext context = Context();
  // "add|sub" without brackets gives both commands, as the bracketed form in the table does.
  context.namedCommands = NamedCommandsOf("", "Usage: calc add|sub A B");
  // The run "add 2 3" passes values, and without this flag it would need a held-back run with
  // another one.
  context.earlierFile = true;
  EXPECT_EQ(
      ParseExpectedRuns(SelfTestThen("RUN 2: adds\nSHOWS: REQ-000002\nARGS: add 2 3\nEXIT: 0\nEND RUN\n"), context)
          .error,
      "");
  // "div" is not on the usage line. The expected part of the message also lists the known
  // commands, so this checks that words found in the definition reach the text that says what may
  // be used.
  EXPECT_NE(
      ParseExpectedRuns(SelfTestThen("RUN 2: divides\nSHOWS: REQ-000002\nARGS: div 8 2\nEXIT: 0\nEND RUN\n"), context)
          .error.find("names a command the definition does not name: \"div\"; a run's first argument is one "
                      "the definition names (--self-test, add, sub)"),
      std::string::npos);
}

// ---- ENV ----

TEST(RunEnvironment, SetsAVariableForItsRunAndRefusesTheChecksOwn) {
  // The names a run may not set are compared without regard to case, so "Path" and "user" are
  // caught like PATH and USER. WINE, LD_ and VELMARIS_ count as beginnings: WINEDEBUG and
  // LD_PRELOAD are refused by them. A blank within the value is kept, and the key itself may be in
  // lower case.
  const struct {
    const char* line;
    const char* error;  // empty: read
  } cases[] = {
      {"ENV: GREETING=Hello there", ""},
      {"env: LANG_CODE=de", ""},
      {"ENV: EMPTY=", ""},
      {"ENV: PATH=C:\\tools",
       "Line 5: the checks set PATH themselves; a run sets no PATH, HOME, TMPDIR, USER, LOGNAME, WINE, LD_ or "
       "VELMARIS_ variable."},
      {"ENV: Path=C:\\tools",
       "Line 5: the checks set Path themselves; a run sets no PATH, HOME, TMPDIR, USER, LOGNAME, WINE, LD_ or "
       "VELMARIS_ variable."},
      {"ENV: WINEDEBUG=-all",
       "Line 5: the checks set WINEDEBUG themselves; a run sets no PATH, HOME, TMPDIR, USER, LOGNAME, WINE, LD_ or "
       "VELMARIS_ variable."},
      {"ENV: user=ada",
       "Line 5: the checks set user themselves; a run sets no PATH, HOME, TMPDIR, USER, LOGNAME, WINE, LD_ or "
       "VELMARIS_ variable."},
      {"ENV: LD_PRELOAD=x.so",
       "Line 5: the checks set LD_PRELOAD themselves; a run sets no PATH, HOME, TMPDIR, USER, LOGNAME, WINE, LD_ or "
       "VELMARIS_ variable."},
      {"ENV: VELMARIS_SEED=1",
       "Line 5: the checks set VELMARIS_SEED themselves; a run sets no PATH, HOME, TMPDIR, USER, LOGNAME, WINE, LD_ or "
       "VELMARIS_ variable."},
      {"ENV: MY-VAR=1", "Line 5: the variable name \"MY-VAR\" holds other than letters, digits and underscores."},
      {"ENV: GREETING", "Line 5: \"ENV: GREETING\" sets no variable; write \"ENV: NAME=value\"."},
      {"ENV: TODAY={{DATE}}",
       "Line 5: the value \"{{DATE}}\" holds a value pattern, which stands only in a printed line."},
  };
  for (const auto& c : cases) {
    // The ENV line is the fifth, after RUN, SHOWS, ARGS and EXIT, which the expected errors rely
    // on. It stands after EXIT here, though the stored form puts it before.
    const std::string text = "RUN 1: t\nSHOWS: REQ-000001\nARGS: --self-test\nEXIT: 0\n" + std::string(c.line) +
                             "\nSTDOUT EXACTLY:\n| Hello\nEND RUN\n";
    const ExpectedRunsParse parsed = ParseExpectedRuns(text, Context());
    EXPECT_EQ(parsed.error, c.error) << c.line;
    // A refused row has no runs to look at; going on would end the test at the next ASSERT and
    // leave the later rows unchecked.
    if (*c.error != 0) continue;
    ASSERT_EQ(parsed.runs.size(), 1u) << c.line;
    ASSERT_EQ(parsed.runs[0].environment.size(), 1u) << c.line;
    const std::string formatted = FormatExpectedRun(parsed.runs[0]);
    const RunEnvironmentSetting& setting = parsed.runs[0].environment[0];
    // The setting has to stand directly above "EXIT: 0" in the formatted run, although the text
    // gave it below. The line breaks on both sides make sure it is a line of its own, with the
    // value unchanged.
    EXPECT_NE(formatted.find("\r\nENV: " + setting.name + "=" + setting.value + "\r\nEXIT: 0\r\n"), std::string::npos)
        << formatted;
  }
  const ExpectedRunsParse twice = ParseExpectedRuns(
      "RUN 1: t\nSHOWS: REQ-000001\nARGS: --self-test\nENV: A=1\nENV: a=2\nEXIT: 0\nSTDOUT EXACTLY:\nEND RUN\n",
      Context());
  // "A" and "a" are one variable here, so the second is a repeat. The error is placed at the
  // second setting, the fifth line, and uses that line's spelling.
  EXPECT_EQ(twice.error, "Line 5: run 1 sets a twice.");
}

// ---- value patterns ----

TEST(ValuePatterns, ALineMatchesWithOneValueOfEachPatternsKind) {
  // Each pattern takes one value of its kind and the rest of the line has to be equal. A date
  // needs one separator throughout, a real month and day, or a month in words; a weekday alone is
  // not enough. A time stays below 24:00 and cannot combine an hour such as 18 with PM. DATETIME
  // needs both parts. In numbers "1,23" is read with a decimal comma, while "12,34,5" is neither
  // grouping nor decimals.
  const struct {
    // The line as a block stores it. A name in double braces that is no known pattern is plain
    // text: "{{COUNT}}" matches itself and not "5".
    const char* expected;
    // The whole line has to be used up, so "42 items" does not match a line that ends with
    // {{NUMBER}}, and "Hello there" does not match "Hello". Where two patterns touch, the first
    // must leave something for the second: "12" matches {{NUMBER}}{{NUMBER}} as 1 and 2.
    const char* actual;
    bool matches;
  } cases[] = {
      {"Today is {{DATE}}.", "Today is 2026-12-17.", true},
      {"Today is {{DATE}}.", "Today is 17.12.2026.", true},
      {"Today is {{DATE}}.", "Today is 12/17/2026.", true},
      {"Today is {{DATE}}.", "Today is 17/12/26.", true},
      {"Today is {{DATE}}.", "Today is 2026/1/5.", true},
      {"Today is {{DATE}}.", "Today is 2026-13-01.", false},
      {"Today is {{DATE}}.", "Today is 2026-12/17.", false},
      {"Today is {{DATE}}.", "Today is soon.", false},
      {"Today is {{DATE}}.", "Today is 20261217.", false},
      {"At {{TIME}}", "At 9:05", true},
      {"At {{TIME}}", "At 09:05:59", true},
      {"At {{TIME}}", "At 24:00", false},
      {"At {{TIME}}", "At 9:5", false},
      {"At {{TIME}}", "At 09:60", false},
      {"Count: {{NUMBER}}", "Count: 42", true},
      {"Count: {{NUMBER}}", "Count: -3.25", true},
      {"Count: {{NUMBER}}", "Count: +7", true},
      {"Count: {{NUMBER}}", "Count: 3.", false},
      {"Count: {{NUMBER}}", "Count: many", false},
      {"Count: {{NUMBER}}", "Count: 42 items", false},
      {"{{NUMBER}} of {{NUMBER}} checks passed", "3 of 3 checks passed", true},
      {"{{DATE}} {{TIME}} started", "2026-12-17 18:55:34 started", true},
      {"{{NUMBER}}{{NUMBER}}", "12", true},
      {"Total: 5", "Total: 5", true},
      {"Total: 5", "Total: 6", false},
      {"Total: {{COUNT}}", "Total: {{COUNT}}", true},
      {"Total: {{COUNT}}", "Total: 5", false},
      {"Hello", "Hello there", false},
      // Dates and times as programs print them.
      {"Today is {{DATE}}.", "Today is Thursday, 17 December 2026.", true},
      {"Today is {{DATE}}.", "Today is Thu Dec 17 2026.", true},
      {"Today is {{DATE}}.", "Today is December 17th, 2026.", true},
      {"Today is {{DATE}}.", "Today is 17 December.", true},
      {"Heute ist {{DATE}}.", "Heute ist Donnerstag, 17. Dezember 2026.", true},
      {"Hoy es {{DATE}}.", "Hoy es jueves, 17 de diciembre de 2026.", true},
      {"Today is {{DATE}}.", "Today is Thursday.", false},
      {"Today is {{DATE}}.", "Today is 32 December 2026.", false},
      {"At {{TIME}}", "At 6:55 PM", true},
      {"At {{TIME}}", "At 6:55:34pm", true},
      {"At {{TIME}}", "At 06:55:34.123", true},
      {"At {{TIME}}", "At 18:55 PM", false},
      {"Now {{DATETIME}}", "Now 2026-12-17T18:55:34.123Z", true},
      {"Now {{DATETIME}}", "Now 2026-12-17T18:55:34+01:00", true},
      {"Now {{DATETIME}}", "Now 2026-12-17 18:55:34 UTC", true},
      {"Now {{DATETIME}}", "Now Thu Dec 17 18:55:34 2026", true},
      {"Now {{DATETIME}}", "Now 17 December 2026, 18:55", true},
      {"Now {{DATETIME}}", "Now 2026-12-17", false},
      // Numbers with signs, grouping and decimals; ids.
      {"Size: {{NUMBER}} bytes", "Size: 1,234,567 bytes", true},
      {"Size: {{NUMBER}} bytes", "Size: 1.234.567,5 bytes", true},
      {"Size: {{NUMBER}} bytes", "Size: -0.5 bytes", true},
      {"Size: {{NUMBER}} bytes", "Size: 1,23 bytes", true},
      {"Size: {{NUMBER}} bytes", "Size: 12,34,5 bytes", false},
      {"Id {{HEX}}", "Id 0x1F3A", true},
      {"Id {{HEX}}", "Id deadbeef", true},
      {"Id {{HEX}}", "Id beefy", false},
      {"Id {{UUID}}", "Id 123e4567-e89b-12d3-a456-426614174000", true},
      {"Id {{UUID}}", "Id 123e4567-e89b-12d3-a456-42661417400", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ExpectedLineMatches(c.expected, c.actual), c.matches) << c.expected << " / " << c.actual;
}

// A pattern stands in a printed line only; another stand-in is refused with the patterns named.
TEST(ValuePatterns, APatternIsReadInPrintedLinesOnly) {
  const std::string head = "RUN 1: t\nSHOWS: REQ-000001\n";
  const ExpectedRunsParse good = ParseExpectedRuns(head +
                                                       "ARGS: --self-test\nEXIT: 0\nSTDOUT EXACTLY:\n| Checked on "
                                                       "{{DATE}} at {{TIME}}: {{NUMBER}} checks\nEND RUN\n",
                                                   Context());
  ASSERT_EQ(good.error, "");
  // The pattern is kept as written and not replaced while parsing, because the value is known only
  // once the program has printed it.
  EXPECT_EQ(good.runs[0].standardOutput[0].lines[0], "Checked on {{DATE}} at {{TIME}}: {{NUMBER}} checks");
  ExpectedRunsContext context = Context();
  // The remaining texts give no standard output for the self-test, or other than an EXACTLY block,
  // so the rules on its streams are left out of them.
  context.earlierFile = true;
  // An argument is what the program is started with, so it has to be one exact text; a pattern
  // gives nothing to pass on. The run then does not count as giving the test argument either,
  // which adds the second error.
  EXPECT_EQ(
      ParseExpectedRuns(head + "ARGS: --self-test {{NUMBER}}\nEXIT: 0\nEND RUN\n", context).error,
      "Line 3: the argument \"{{NUMBER}}\" holds a value pattern, which stands only in a printed line.\nLine 5: no run gives the test argument \"--self-test\".");
  // The same holds for standard input: the lines are fed to the program and cannot stand for a
  // range of values.
  EXPECT_EQ(ParseExpectedRuns(head + "ARGS: --self-test\nINPUT:\n| {{DATE}}\nEXIT: 0\nEND RUN\n", context).error,
            "Line 5: the line \"{{DATE}}\" holds a value pattern, which stands only in a printed line.");
  // An unknown name in double braces is treated as a placeholder and shown with one pair of
  // braces, "{COUNT}". ExpectedLineMatches would compare it as plain text, so it has to be stopped
  // here.
  EXPECT_EQ(
      ParseExpectedRuns(head + "ARGS: --self-test\nEXIT: 0\nSTDOUT CONTAINS:\n| Total: {{COUNT}}\nEND RUN\n", context)
          .error,
      "Line 6: the line \"Total: {{COUNT}}\" holds the placeholder \"{COUNT}\"; write the exact text the program "
      "prints, or {{DATE}}, {{TIME}}, {{DATETIME}}, {{NUMBER}}, {{HEX}} or {{UUID}} where that value varies.");
}

// A pattern spelled as models spell it is stored in its own form; a format or today's date written as a fixed text
// is asked again naming the pattern; a line that names a format, or a date the run's input gives, is kept.
TEST(ValuePatterns, SpellingsAreReadAndAValueThatVariesIsNeverAFixedText) {
  ExpectedRunsContext context = Context();
  // Both halves are used by rows below. That --today prints today's date makes a fixed date in its
  // output an error, and the quoted usage line makes YYYY-MM-DD a text the program may print as it
  // is.
  context.definitionText = "The tool prints today's date with --today, and \"Usage: tool --on YYYY-MM-DD\".";
  context.namedCommands = {"--self-test", "--today", "--on"};
  // Builds three runs around the one under test. The first takes seven lines, so run 2 has its
  // header on the eighth, which is where the errors below are placed, not at the printed line
  // itself. Run 3 gives --on a date that no shown run uses; without it, the row that passes a date
  // to --on would fail for lack of a held-back value.
  const auto runs = [](const std::string& args, const std::string& lines) {
    return "RUN 1: t\nSHOWS: REQ-000001\nARGS: --self-test\nEXIT: 0\nSTDOUT EXACTLY:\n| ok\nEND RUN\n"
           "RUN 2: d\nSHOWS: REQ-000002\nARGS: " + args + "\nEXIT: 0\nSTDOUT CONTAINS:\n" + lines + "END RUN\n"
           "HELD-BACK RUNS:\nRUN 3: h\nSHOWS: REQ-000002\nARGS: --on 2031-01-02\nEXIT: 0\nEND RUN\n";
  };
  // The first rows read different spellings of a pattern and store one form, with "timestamp"
  // becoming DATETIME. The next ones refuse a format or a fixed date, since a program that prints
  // the real date would fail on another day. The last keeps its date, because the run's own
  // argument fixes it and the output does not vary.
  const struct {
    const char* name;
    std::string runs;
    const char* error;
    const char* stored;  // the printed line as stored, where it parses
  } cases[] = {
      {"blanks inside the braces", runs("--today", "| Today is {{ DATE }}\n"), "", "Today is {{DATE}}"},
      {"lower case", runs("--today", "| At {{time}}, id {{Uuid}}\n"), "", "At {{TIME}}, id {{UUID}}"},
      {"a timestamp", runs("--today", "| {{ timestamp }} started\n"), "", "{{DATETIME}} started"},
      {"a format for the value", runs("--today", "| Today is YYYY-MM-DD\n"),
       "Line 8: run 2 prints \"Today is YYYY-MM-DD\", the format \"YYYY-MM-DD\" where the program prints a value; "
       "write {{DATE}} in its place.",
       nullptr},
      {"a format for a time", runs("--today", "| Now: HH:MM:SS\n"),
       "Line 8: run 2 prints \"Now: HH:MM:SS\", the format \"HH:MM:SS\" where the program prints a value; write "
       "{{TIME}} in its place.",
       nullptr},
      {"a line that names the format", runs("--today", "| Usage: tool --on YYYY-MM-DD\n"), "",
       "Usage: tool --on YYYY-MM-DD"},
      {"today's date as it is today", runs("--today", "| Today is 2026-12-17\n"),
       "Line 8: run 2 prints the date \"2026-12-17\" in \"Today is 2026-12-17\", where the definition prints "
       "today's date, which changes from day to day; write {{DATE}} (or {{DATETIME}} for a date with its time) in its "
       "place.",
       nullptr},
      {"today's date in words", runs("--today", "| Today is Thursday, 17 December 2026\n"),
       "Line 8: run 2 prints the date \"Thursday, 17 December 2026\" in \"Today is Thursday, 17 December 2026\", "
       "where the definition prints today's date, which changes from day to day; write {{DATE}} (or {{DATETIME}} for "
       "a date with its time) in its place.",
       nullptr},
      {"a date the run's arguments give", runs("--on 2026-12-17", "| Due 2026-12-17\n"), "", "Due 2026-12-17"},
  };
  for (const auto& c : cases) {
    const ExpectedRunsParse parsed = ParseExpectedRuns(c.runs, context);
    EXPECT_EQ(parsed.error, c.error) << c.name;
    // The check above is an EXPECT and lets the loop go on, so a row that unexpectedly fails to
    // parse would reach this with no runs. The test for an empty error keeps index 1 from being
    // read then.
    if (c.stored != nullptr && parsed.error.empty()) {
      EXPECT_EQ(parsed.runs[1].standardOutput[0].lines[0], c.stored) << c.name;
    }
  }
}

// ---- contradictions ----

TEST(Contradictions, RunsOfTheSameArgumentsInputAndEnvironmentMustBothHold) {
  // Writes a run whose part after ARGS is left to the row. The title takes its number from `n`, so
  // two runs made here differ in number and title, and these two differences do not keep them from
  // being compared.
  const auto run = [](int n, const std::string& args, const std::string& rest) {
    return "RUN " + std::to_string(n) + ": r" + std::to_string(n) + "\nSHOWS: REQ-000002\nARGS: " + args + "\n" + rest +
           "END RUN\n";
  };
  const struct {
    const char* name;
    std::string runs;
    const char* error;  // empty: both may hold
  } cases[] = {
      {"exit codes", run(2, "--sum 1", "EXIT: 0\n") + run(3, "--sum 1", "EXIT: 1\n"),
       "Line 12: run 2 and run 3 give the same arguments, input and environment but cannot both hold: run 2 ends "
       "with exit code 0, run 3 with 1."},
      {"EXACTLY blocks",
       run(2, "--sum 1", "EXIT: 0\nSTDOUT EXACTLY:\n| 1\n") + run(3, "--sum 1", "EXIT: 0\nSTDOUT EXACTLY:\n| one\n"),
       "Line 14: run 2 and run 3 give the same arguments, input and environment but cannot both hold: their standard "
       "output given EXACTLY differs."},
      {"an EXACTLY block and a line another run requires",
       run(2, "--sum 1", "EXIT: 0\nSTDERR EXACTLY:\n") + run(3, "--sum 1", "EXIT: 0\nSTDERR CONTAINS:\n| warning\n"),
       "Line 13: run 2 and run 3 give the same arguments, input and environment but cannot both hold: run 3 requires "
       "\"warning\" on standard error, which run 2 gives EXACTLY without it."},
      {"the EXACTLY run written second",
       run(2, "--sum 1", "EXIT: 0\nSTDOUT IN ORDER:\n| Sum\n") +
           run(3, "--sum 1", "EXIT: 0\nSTDOUT EXACTLY:\n| Total: 1\n"),
       "Line 14: run 2 and run 3 give the same arguments, input and environment but cannot both hold: run 2 requires "
       "\"Sum\" on standard output, which run 3 gives EXACTLY without it."},
      {"the same run twice",
       run(2, "--sum 1", "EXIT: 0\nSTDOUT EXACTLY:\n| 1\n") + run(3, "--sum 1", "EXIT: 0\nSTDOUT EXACTLY:\n| 1\n"), ""},
      {"a line the EXACTLY block holds",
       run(2, "--sum 1", "EXIT: 0\nSTDOUT EXACTLY:\n| Total: 1\n") +
           run(3, "--sum 1", "EXIT: 0\nSTDOUT CONTAINS:\n| Total\n"),
       ""},
      {"a pattern that allows the other's line",
       run(2, "--sum 1", "EXIT: 0\nSTDOUT EXACTLY:\n| Took {{NUMBER}} ms\n") +
           run(3, "--sum 1", "EXIT: 0\nSTDOUT EXACTLY:\n| Took 5 ms\n"),
       ""},
      {"a pattern that does not",
       run(2, "--sum 1", "EXIT: 0\nSTDOUT EXACTLY:\n| Took {{NUMBER}} ms\n") +
           run(3, "--sum 1", "EXIT: 0\nSTDOUT EXACTLY:\n| Took no time\n"),
       "Line 14: run 2 and run 3 give the same arguments, input and environment but cannot both hold: their standard "
       "output given EXACTLY differs."},
      {"different input", run(2, "--sum", "INPUT:\n| 1\nEXIT: 0\n") + run(3, "--sum", "INPUT:\n| x\nEXIT: 2\n"), ""},
      {"different environment",
       run(2, "--sum 1", "ENV: MODE=a\nEXIT: 0\n") + run(3, "--sum 1", "ENV: MODE=b\nEXIT: 2\n"), ""},
      {"the same environment in another order",
       run(2, "--sum 1", "ENV: A=1\nENV: B=2\nEXIT: 0\n") + run(3, "--sum 1", "ENV: B=2\nENV: A=1\nEXIT: 2\n"),
       "Line 14: run 2 and run 3 give the same arguments, input and environment but cannot both hold: run 2 ends "
       "with exit code 0, run 3 with 2."},
  };
  ExpectedRunsContext context = Context();
  // The rows repeat "--sum 1" and hold nothing back; the demand for a held-back value would add
  // its own error to each of them.
  context.earlierFile = true;
  for (const auto& c : cases) {
    EXPECT_EQ(ParseExpectedRuns(SelfTestThen(c.runs), context).error, c.error) << c.name;
  }
  // A held-back run contradicts a shown one as well, named in its own line.
  const ExpectedRunsParse held =
      ParseExpectedRuns(SelfTestThen(run(2, "--sum 1", "EXIT: 0\n") + "HELD-BACK RUNS:\n" +
                                     run(3, "--sum 1", "EXIT: 3\n") + run(4, "--sum 9", "EXIT: 0\n")),
                        Context());
  // The marker is the twelfth line, so run 3 is at 13. The text also holds run 4 with "--sum 9":
  // this context asks for an unseen value of --sum, and run 3 repeats the shown one. Without run 4
  // a second error would join the one expected here.
  EXPECT_EQ(held.error,
            "Line 13: run 2 and run 3 give the same arguments, input and environment but cannot both hold: run 2 ends "
            "with exit code 0, run 3 with 3.");
}

// ---- held-back runs ----

TEST(HeldBackRuns, EachCommandThatTakesAValueHasAHeldBackRunOfAValueNotShown) {
  // Five lines for each run, which together with the six of the self-test run and the marker line
  // gives the places in the errors below.
  const auto run = [](int n, const std::string& args) {
    return "RUN " + std::to_string(n) + ": r" + std::to_string(n) + "\nSHOWS: REQ-000002\nARGS: " + args +
           "\nEXIT: 0\nEND RUN\n";
  };
  ExpectedRunsContext context = Context();
  // "--width=N" is named with its value form, so the rows can check values joined by "=" as well
  // as separate ones. "--list" serves as a command without a value and as a named option that
  // follows another command.
  context.namedCommands = {"--self-test", "--sum", "--width=N", "--list"};
  const struct {
    const char* name;
    std::string runs;
    const char* error;
  } cases[] = {
      {"a value no shown run uses", run(2, "--sum 1 2") + "HELD-BACK RUNS:\n" + run(3, "--sum 7 2"), ""},
      {"a command without a value needs none", run(2, "--list"), ""},
      {"a named option after the command is no value", run(2, "--sum --list"), ""},
      {"the test argument with a modifier needs none",
       "RUN 2: fast\nSHOWS: REQ-000002\nARGS: --self-test --fast\nEXIT: 0\nSTDOUT EXACTLY:\nEND RUN\n", ""},
      {"none held back", run(2, "--sum 1 2"),
       "Line 11: no held-back run gives \"--sum\" a value none of the shown runs uses; add such a run after the line "
       "\"HELD-BACK RUNS:\", numbered on from the shown runs."},
      {"only shown values held back",
       run(2, "--sum 1 2") + run(3, "--sum 3") + "HELD-BACK RUNS:\n" + run(4, "--sum 2 3"),
       "Line 17: no held-back run gives \"--sum\" a value none of the shown runs uses; add such a run after the line "
       "\"HELD-BACK RUNS:\", numbered on from the shown runs."},
      {"a value after =", run(2, "--width=5") + "HELD-BACK RUNS:\n" + run(3, "--width=9"), ""},
      {"the = value shown", run(2, "--width=5") + "HELD-BACK RUNS:\n" + run(3, "--width=5"),
       "Line 12: no held-back run gives \"--width\" a value none of the shown runs uses; add such a run after the line "
       "\"HELD-BACK RUNS:\", numbered on from the shown runs."},
      {"held back for another command",
       run(2, "--sum 1") + run(3, "--width=5") + "HELD-BACK RUNS:\n" + run(4, "--width=6"),
       "Line 17: no held-back run gives \"--sum\" a value none of the shown runs uses; add such a run after the line "
       "\"HELD-BACK RUNS:\", numbered on from the shown runs."},
      {"numbered on from the shown runs", run(2, "--sum 1") + "HELD-BACK RUNS:\n" + run(1, "--sum 4"),
       "Line 13: the run is numbered 1 where 3 comes next."},
      {"the marker twice", run(2, "--sum 1") + "HELD-BACK RUNS:\n" + run(3, "--sum 4") + "HELD-BACK RUNS:\n",
       "Line 18: \"HELD-BACK RUNS:\" stands twice."},
      {"the test argument held back only", "HELD-BACK RUNS:\n", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseExpectedRuns(SelfTestThen(c.runs), context).error, c.error) << c.name;
  }
  // Here the marker is written as a Markdown heading in mixed case. It has to divide the runs as
  // the plain marker does, and not be dropped as prose, which would turn run 3 into a shown run.
  const ExpectedRunsParse parsed =
      ParseExpectedRuns(SelfTestThen(run(2, "--sum 1 2") + "\n## Held-back runs\n\n" + run(3, "--sum 7 2")), context);
  ASSERT_EQ(parsed.error, "");
  ASSERT_EQ(parsed.runs.size(), 2u);
  ASSERT_EQ(parsed.heldBackRuns.size(), 1u);
  // The run keeps its number from the whole text and is not counted again from 1 within its own
  // list.
  EXPECT_EQ(parsed.heldBackRuns[0].number, 3);
  // Whatever the heading looked like, the marker is stored in its plain form, so the file can be
  // read again on its own.
  EXPECT_EQ(FormatHeldBackRuns(parsed),
            "HELD-BACK RUNS:\r\n\r\nRUN 3: r3\r\nSHOWS: REQ-000002\r\nARGS: --sum 7 2\r\nINPUT: none\r\nEXIT: 0\r\n"
            "END RUN\r\n");
}

// A heading in other words that names the held-back or hidden runs opens them; the held-back runs written first are
// named as such, not as a text without runs.
TEST(HeldBackRuns, AHeadingInAnyWordsOpensThemAndTheyMayNotStandFirst) {
  const auto run = [](int n, const std::string& args) {
    return "RUN " + std::to_string(n) + ": r" + std::to_string(n) + "\nSHOWS: REQ-000002\nARGS: " + args +
           "\nEXIT: 0\nEND RUN\n";
  };
  // The headings share the words for held-back or hidden runs and differ in marks, case, word
  // order and added notes.
  for (const char* heading : {"### Held-back runs (never shown to the programmer)", "HIDDEN RUNS:",
                              "**Held back expected runs:**", "## Hidden runs"}) {
    const ExpectedRunsParse parsed =
        ParseExpectedRuns(SelfTestThen(run(2, "--sum 1 2") + "\n" + heading + "\n\n" + run(3, "--sum 7 2")), Context());
    ASSERT_EQ(parsed.error, "") << heading;
    // If a heading were overlooked, this count would be 3 and the held-back list empty: the run
    // would be shown to the very reader it is kept from.
    EXPECT_EQ(parsed.runs.size(), 2u) << heading;
    EXPECT_EQ(parsed.heldBackRuns.size(), 1u) << heading;
  }
  const ExpectedRunsParse first = ParseExpectedRuns(
      "HELD-BACK RUNS:\nRUN 1: t\nSHOWS: REQ-000001\nARGS: --self-test\nEXIT: 0\nEND RUN\n" + run(2, "--sum 4"),
      Context());
  // The text may have further faults, joined by line breaks, and this test is about the first.
  // Cutting at the first break leaves the others free; with a single error find gives npos and the
  // whole text is compared.
  EXPECT_EQ(first.error.substr(0, first.error.find('\n')),
            "Line 1: every run stands after the line \"HELD-BACK RUNS:\", so no run is shown to the programmer; write "
            "the shown runs first, from RUN 1 on, then the line \"HELD-BACK RUNS:\" and the held-back runs numbered on "
            "from them.");
}

// A new answer's held-back runs give each command a number far from the shown ones and each filter more input lines
// than a shown run, so a program right only for what it was shown fails them; a stored file is read as it was
// judged.
TEST(HeldBackRuns, ANewAnswerGivesAFarValueAndALongerInput) {
  // The input block can be set for each run and is "INPUT: none" if it is left out. That is six
  // lines for a run without input, and one more for each input line.
  const auto run = [](int n, const std::string& args, const std::string& input = "INPUT: none\n") {
    return "RUN " + std::to_string(n) + ": r" + std::to_string(n) + "\nSHOWS: REQ-000002\nARGS: " + args + "\n" +
           input + "EXIT: 0\nEND RUN\n";
  };
  const std::string twoLines = "INPUT:\n| 2\n| 3\n";
  const std::string fiveLines = "INPUT:\n| 1\n| 2\n| 3\n| 4\n| 5\n";
  ExpectedRunsContext context = Context();
  // "--total" is used without a value and reads its numbers from the input, so its rows test the
  // demand on the length of the input apart from the one on values.
  context.namedCommands = {"--self-test", "--sum", "--square", "--total"};
  // Switches on the demands tested here. With the flag off, any value not shown is enough, as
  // "--sum 7 2" after "--sum 1 2" is in the test above.
  context.newAnswer = true;
  // A held-back number has to be at least ten times the largest shown one, its sign ignored: after
  // 7, 70 is enough and 12 is not, and -500 passes after 3 and 4. Words are left alone. The number
  // suggested in the message is a hundred times the largest, 700 for 7. For input, the held-back
  // run needs more lines than the longest shown one, and the message suggests three more: 8 after
  // 5, 5 after 2.
  const struct {
    const char* name;
    std::string runs;
    const char* error;
  } cases[] = {
      {"a value ten times the largest shown", run(2, "--square 7") + "HELD-BACK RUNS:\n" + run(3, "--square 70"), ""},
      {"a near value only", run(2, "--square 7") + "HELD-BACK RUNS:\n" + run(3, "--square 12"),
       "Line 13: no held-back run gives \"--square\" a value far from the shown ones; add a run that gives it a number "
       "at least ten times the largest shown (7), such as 700, with the output the definition gives for it after the "
       "line \"HELD-BACK RUNS:\", numbered on from the shown runs."},
      {"a far negative value", run(2, "--sum 3 4") + "HELD-BACK RUNS:\n" + run(3, "--sum -500 1"), ""},
      {"words are no numbers", run(2, "--sum ab") + "HELD-BACK RUNS:\n" + run(3, "--sum cd"), ""},
      {"a longer input", run(2, "--total", twoLines) + "HELD-BACK RUNS:\n" + run(3, "--total", fiveLines), ""},
      {"an input no longer than shown", run(2, "--total", fiveLines) + "HELD-BACK RUNS:\n" + run(3, "--total", twoLines),
       "Line 18: no held-back run gives \"--total\" more input lines than a shown run (5 at most); add a run of it "
       "with 8 or more input lines after the line \"HELD-BACK RUNS:\", numbered on from the shown runs."},
      {"a filter with no argument", run(2, "", twoLines),
       "Line 14: no held-back run gives the run with no argument more input lines than a shown run (2 at most); add a "
       "run of it with 5 or more input lines after the line \"HELD-BACK RUNS:\", numbered on from the shown runs."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseExpectedRuns(SelfTestThen(c.runs), context).error, c.error) << c.name;
    // The same text is parsed once more as a stored file would be. It has to pass, so a project
    // stored with a near value, or with a short held-back input, stays readable.
    context.newAnswer = false;
    EXPECT_EQ(ParseExpectedRuns(SelfTestThen(c.runs), context).error, "") << c.name << " (a stored file)";
    // The context is shared by the rows, so the flag has to be set again; otherwise the rows after
    // the first would be checked without the demands they test.
    context.newAnswer = true;
  }
}

// Where the definition leaves the self-test's lines free, its run gives them in order; its standard error is still
// stored empty.
TEST(ReadingModelAnswers, TheTestArgumentsOutputMayBeGivenInOrder) {
  // Uses the default context, so this also shows that the rules on the test argument's streams
  // accept an IN ORDER block for standard output and do not insist on EXACTLY.
  const ExpectedRunsParse parsed = ParseExpectedRuns(
      "RUN 1: t\nSHOWS: REQ-000001\nARGS: --self-test\nEXIT: 0\nSTDOUT IN ORDER:\n| Self-test\n| All checks "
      "passed.\nEND RUN\n",
      Context());
  ASSERT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.runs[0].standardOutput[0].mode, ExpectedLinesMode::InOrder);
  // How standard output is given makes no difference to the other stream: the missing standard
  // error is still completed with one block.
  ASSERT_EQ(parsed.runs[0].standardError.size(), 1u);
  EXPECT_EQ(parsed.runs[0].standardError[0].mode, ExpectedLinesMode::Exactly);
}

// The project's runs are read from both files; a project without the held-back file has none, as before.
TEST(HeldBackRuns, LoadReadsBothFilesAndNamesTheFileOfAFault) {
  StageProject project;
  project.SetProfile("MinGW64", "MINGW64", "");
  project.Write("10_Definition/12_Approved_Description.txt", "A tool with --self-test and --sum.");
  // "--sum" has to be known as a command, since the second run starts with it. The held-back file
  // is not written yet, which is the state the first load is about.
  project.Write("20_Structure/23_Commands.txt", "--self-test\r\n--sum\r\n");
  const std::string shown =
      "RUN 1: t\r\nSHOWS: REQ-000001\r\nARGS: --self-test\r\nEXIT: 0\r\nEND RUN\r\n\r\n"
      "RUN 2: s\r\nSHOWS: REQ-000001\r\nARGS: --sum 1\r\nEXIT: 0\r\nEND RUN\r\n";
  project.Write("20_Structure/26_Expected_Runs.txt", shown);
  ExpectedRunsParse parsed;
  ASSERT_TRUE(LoadProjectExpectedRuns(parsed)) << parsed.error;
  EXPECT_EQ(parsed.runs.size(), 2u);
  // A missing held-back file gives an empty list and not an error, although "--sum 1" has a value.
  // ParseExpectedRuns under the plain context would ask for a held-back run here.
  EXPECT_TRUE(parsed.heldBackRuns.empty());

  // The shown runs are written again with a standard output block for the self-test before a
  // held-back file is put beside them.
  project.Write("20_Structure/26_Expected_Runs.txt",
                "RUN 1: t\r\nSHOWS: REQ-000001\r\nARGS: --self-test\r\nEXIT: 0\r\nSTDOUT EXACTLY:\r\nEND RUN\r\n\r\n"
                "RUN 2: s\r\nSHOWS: REQ-000001\r\nARGS: --sum 1\r\nEXIT: 0\r\nEND RUN\r\n");
  // The number goes on from the other file: the shown runs end at 2, so this one has to be 3, and
  // the two files only make sense as a pair.
  project.Write("20_Structure/26_Held_Back_Runs.txt",
                "HELD-BACK RUNS:\r\n\r\nRUN 3: h\r\nSHOWS: REQ-000001\r\nARGS: --sum 5\r\nEXIT: 0\r\nEND RUN\r\n");
  ASSERT_TRUE(LoadProjectExpectedRuns(parsed)) << parsed.error;
  ASSERT_EQ(parsed.heldBackRuns.size(), 1u);
  // The flag has to be set for a run read from its own file too, so that later code can tell it
  // from the shown runs.
  EXPECT_TRUE(parsed.heldBackRuns[0].heldBack);
  EXPECT_EQ(parsed.heldBackRuns[0].arguments, (std::vector<std::string>{"--sum", "5"}));

  project.Write(
      "20_Structure/26_Held_Back_Runs.txt",
      "HELD-BACK RUNS:\r\n\r\nRUN 3: h\r\nSHOWS: REQ-000001\r\nARGS: --sum 5\r\nEXIT: 0\r\nPRINTS: 5\r\nEND RUN\r\n");
  EXPECT_FALSE(LoadProjectExpectedRuns(parsed));
  // The place is counted within the held-back file: marker, blank line, RUN, SHOWS, ARGS and EXIT
  // come first, so the faulty line is the seventh. A place counted over both files together would
  // send the reader to the wrong line.
  EXPECT_NE(parsed.error.find("26_Held_Back_Runs.txt: Line 7: \"PRINTS: 5\" is no line of a run"), std::string::npos)
      << parsed.error;
  // The message must not name the shown runs' file as well, since nothing in it is at fault.
  EXPECT_EQ(parsed.error.find("26_Expected_Runs.txt:"), std::string::npos) << parsed.error;

  // The run itself is good and the marker is all that is missing. Read without it, RUN 3 would
  // look like one more shown run, so the load fails and says what the file has to start with.
  project.Write("20_Structure/26_Held_Back_Runs.txt",
                "RUN 3: h\r\nSHOWS: REQ-000001\r\nARGS: --sum 5\r\nEXIT: 0\r\nEND RUN\r\n");
  EXPECT_FALSE(LoadProjectExpectedRuns(parsed));
  EXPECT_NE(parsed.error.find("26_Held_Back_Runs.txt: Line 1: the held-back runs start with a line \"HELD-BACK "
                              "RUNS:\"."),
            std::string::npos)
      << parsed.error;
}

}  // namespace
}  // namespace velmaris
