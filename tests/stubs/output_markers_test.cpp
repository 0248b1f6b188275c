/*
 * Pins down how a program's written definition is turned into checks and how captured runs are
 * judged against them. Text becomes markers, given values or, sentence by sentence through
 * RequirementCheckOf, a check; JudgeRequirement sets that check against a ProgramRunEvidence and
 * answers with a status, a reason and the output file that decided. ProgramExpectationsOf gathers
 * demands of the same kind from a whole definition. The evidence is filled in by hand with literal
 * exit codes and outputs, and variants are copies of a good one with a trait changed. Reasons are
 * compared as complete strings, so rewording one fails a test.
 */
#include "stubs/output_markers.h"

#include "stubs/failure_reports.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmaris {
namespace {

// Quoted texts come ahead of bare capital tokens in the result, and a repeated marker is listed
// once. In the case with VELMARIS_SELFTEST=PASS the quoted PASS therefore leads, the token that
// stands first in the text comes second, and the bare PASS adds nothing.
TEST(OutputMarkers, NamedByQuotesCapitalTokensAndPass) {
  struct Case {
    std::string text;
    std::vector<std::string> markers;
  };
  // Curly quotes, written here as UTF-8 bytes, work like straight ones. A quoted text of 81
  // letters is already too long to be a marker.
  const Case cases[] = {
      {"Print the greeting \"Hello from Velmaris\", compute 2 + 3 and report PASS.", {"Hello from Velmaris", "PASS"}},
      {"It prints \xE2\x80\x9CHello, world!\xE2\x80\x9D then SUM=5 and RESULT=OK.",
       {"Hello, world!", "SUM=5", "RESULT=OK"}},
      {"VELMARIS_SELFTEST=PASS is printed; PASS again; \"PASS\"", {"PASS", "VELMARIS_SELFTEST=PASS"}},
      // Options, empty or overlong quotes, lower-case words, and a line that says what must not happen name none.
      {"Command: \"--self-test\" or \"/?\" or \"\" or \" , \"; pass, Pass, sum=5, x=1", {}},
      {"\"" + std::string(81, 'a') + "\"", {}},
      {"It must not print \"Error\" and never PASS.\r\nIt doesn't print \"Oops\".", {}},
      // Each line stands alone; an unclosed quote names nothing.
      {"Says \"Hi\r\nthere\" and PASS", {"PASS"}},
      {"Feature: Greeting and sum check", {}},
      // What a line says the program prints: after the verb and plain describing words, from a capital letter to
      // the end of the clause.
      {"Running the program prints the deterministic greeting line Hello from Velmaris.", {"Hello from Velmaris"}},
      {"Any other argument prints Usage: program --self-test and exits with code 2.",
       {"Usage: program --self-test"}},
      {"It prints SUM=5 and prints PASS when the result is 5.", {"SUM=5", "PASS"}},
      {"Flow: Print greeting then verify 2+3", {}},
      {"It prints the greeting in English, then stops.", {}},
      {"It prints its result; Displays Done, then ends.", {"Done"}},
  };
  // Vectors are equal only with the same markers in the same order, so a duplicate or a changed
  // order fails the case.
  for (const Case& c : cases) EXPECT_EQ(OutputMarkersOf(c.text), c.markers) << c.text;
}

// A marker is held when no letter or digit runs on from either end of it: "SUM=5" is not held by
// "SUM=50", nor "PASS" by "PASSED" or "BYPASS". Punctuation ends a word, so "Result: PASS." holds
// PASS, and "Hello, world!!" holds the text with one exclamation mark.
TEST(OutputMarkers, HeldWithTheirLetterCaseButNotRunIntoAWord) {
  struct Case {
    const char* output;
    const char* marker;
    // An empty marker is expected not to be held, so a blank text cannot count as shown.
    bool held;
  };
  const Case cases[] = {
      {"Hello from Velmaris\r\n", "Hello from Velmaris", true},
      // The letter case is the one the definition quotes; blanks and line ends at the marker's ends do not count.
      {"hello from velmaris\r\n", "Hello from Velmaris", false},
      {"Hello From Velmaris\r\n", "Hello from Velmaris", false},
      {"Hello\r\n", " Hello\r\n", true},
      {"2 + 3 = 5\r\nPASS\r\n", "PASS", true},
      {"Result: pass.", "PASS", false},
      {"Result: PASS.", "PASS", true},
      {"PASSED", "PASS", false},
      {"BYPASS", "PASS", false},
      {"SUM=50", "SUM=5", false},
      {"SUM=5\r\n", "SUM=5", true},
      {"Hello, world!!", "Hello, world!", true},
      {"anything", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(OutputHoldsMarker(c.output, c.marker), c.held) << c.output << " / " << c.marker;
  // The answer follows the marker list, not the output: PASS and Hi are both found although the
  // output prints Hi first, and SUM=5 is the first one absent.
  EXPECT_EQ(FirstMissingMarker("Hi\r\nPASS", {"PASS", "Hi", "SUM=5"}), "SUM=5");
  // An empty answer is the sign that both markers were found.
  EXPECT_EQ(FirstMissingMarker("Hi PASS", {"PASS", "Hi"}), "");
}

// The first reporting line comes back without its line end, or an empty string when there is none.
// The first case has two such lines, "CHECK 2: FAIL" and "FAIL"; the earlier one is returned, and
// the PASS above it does not outweigh it.
TEST(OutputMarkers, ALineThatReportsAFailedCheck) {
  struct Case {
    const char* output;
    // Letter case alone does not decide: lower-case "failed." after a colon is a report, while
    // upper-case "FAILED=0" is a count and gives an empty line here.
    const char* line;
  };
  const Case cases[] = {
      {"PASS\r\nCHECK 2: FAIL\r\nFAIL\r\n", "CHECK 2: FAIL"},
      {"SUM=5 FAIL\n", "SUM=5 FAIL"},
      {"TESTS FAILED: 1\n", "TESTS FAILED: 1"},
      {"second check: failed.\n", "second check: failed."},
      // Ordinary text, counts and names that only contain the word are no reports.
      {"All checks passing\nPASS\n", ""},
      {"FAILED=0\nFAILURES=0\n", ""},
      {"No failure was recorded; the fail-safe is off.\n", ""},
      {"VELMARIS_FAIL_COUNT=0 PASSED\n", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FailureReportLine(c.output), c.line) << c.output;
}

// Goes with Verified when a sentence holds nothing of its own that a run could show. Rows whose
// own claim was checked get an empty reason instead, so the two kinds of Verified can be told
// apart.
constexpr const char* kShownByTheWholeRun =
    "names no printed text, exit code, command or input case of its own; shown by the whole run, which ended with 0 "
    "and reported no failed check.";

TEST(OutputMarkers, ARequirementRowIsShownOnlyByItsOwnCheck) {
  // The initialisers below give, in this order, whether the run took place, its exit code, its
  // standard output, the name of its output file and its standard error.
  ProgramRunEvidence good;
  good.wholeArgument = "--self-test";
  good.whole =
      ProgramCaseRun{true, 0, "Hello from Velmaris\nSUM=5\nPASS\nUsage: program --self-test\n", "whole.txt", ""};
  good.wrongArgument = ProgramCaseRun{true, 2, "Usage: program --self-test\n", "wrong.txt", ""};
  good.noArgument = ProgramCaseRun{true, 2, "Usage: program --self-test\n", "none.txt", ""};
  // A program that ignores its arguments: every run is the self-test.
  ProgramRunEvidence ignoring = good;
  // The copied output also contains the usage line, so the text that the sentence asks for is
  // found; it is the exit code, 0 in place of 2, that gives this program away.
  ignoring.wrongArgument = ProgramCaseRun{true, 0, good.whole.output, "wrong.txt", ""};
  ignoring.noArgument = ProgramCaseRun{true, 0, good.whole.output, "none.txt", ""};
  // A self-test that reports a failed check and still ends with 0.
  ProgramRunEvidence failing = good;
  // The greeting and PASS are printed and the exit code is 0, so it is the line "CHECK 2: FAIL"
  // that turns the row about the greeting to Blocked.
  failing.whole = ProgramCaseRun{true, 0, "Hello from Velmaris\nSUM=5\nPASS\nCHECK 2: FAIL\nFAIL\n", "whole.txt", ""};
  // Rows about an input case other than the command line: the self-test shows them when it prints their texts.
  ProgramRunEvidence calculator = good;
  // The added line and its entry in quotedOutput are the whole difference from good. They turn the
  // sentence about an invalid expression from Pending to Verified.
  calculator.whole.output += "ERROR: invalid expression\n";
  calculator.quotedOutput = {"ERROR: invalid expression"};
  struct Case {
    const char* description;
    // Bound to one of the evidence objects above, not copied, so those must stay in scope and hold
    // their final values when the loop runs.
    const ProgramRunEvidence& runs;
    // Verified when a run shows the claim, Blocked when the run it speaks of contradicts it,
    // Pending when no run exercises the case it names.
    const char* status;
    const char* reason;
    const char* file;  // the run that decided
  };
  // A sentence that covers both an unknown argument and no argument is reported with none.txt, the
  // file of the run without one. The "missing file" row stays Pending although the whole run
  // prints the usage text, because that run ended with 0 and the row asks for 1.
  const Case cases[] = {
      {"Running it with --self-test prints the greeting line \"Hello from Velmaris\".", good, "Verified", "",
       "whole.txt"},
      {"The self-test prints SUM=5 and exits with code 0.", good, "Verified", "", "whole.txt"},
      {"Command: --self-test", good, "Verified", "", "whole.txt"},
      {"Any other argument or no argument prints \"Usage: program --self-test\" and exits with code 2.", good,
       "Verified", "", "none.txt"},
      {"An unknown option prints \"Usage: program --self-test\".", good, "Verified", "", "wrong.txt"},
      // Rows that claim nothing of their own are shown by the whole run as such, and say so.
      {"Build a minimal C command-line smoke program.", good, "Verified", kShownByTheWholeRun, "whole.txt"},
      {"Subsystem: Core", good, "Verified", kShownByTheWholeRun, "whole.txt"},
      {"The greeting \"Hello from Velmaris\" is printed first.", failing, "Blocked",
       "the whole run reports a failed check on standard output: \"CHECK 2: FAIL\".", "whole.txt"},
      {"Any other argument prints \"Usage: program --self-test\" and exits with code 2.", ignoring, "Blocked",
       "the run with an unknown argument ended with exit code 0, not 2.", "wrong.txt"},
      {"It prints \"Goodbye\" when run with --self-test.", good, "Blocked",
       "the whole run does not print \"Goodbye\" on standard output.", "whole.txt"},
      // An input case is never judged by the run with an unknown argument (which prints the usage text).
      {"It prints \"ERROR: invalid expression\" for an invalid expression.", good, "Pending",
       "no run of the program exercises the case \"invalid expression\": the whole run does not print \"ERROR: "
       "invalid expression\" on standard output.",
       "whole.txt"},
      {"It prints \"ERROR: invalid expression\" for an invalid expression.", calculator, "Verified", "", "whole.txt"},
      {"A missing file makes it print \"Usage: program --self-test\" and exit with code 1.", good, "Pending",
       "no run of the program exercises the case \"missing file\": the exit code 1 it names is shown by none.",
       "whole.txt"},
      {"A value out of range prints \"ERROR: invalid expression\".", calculator, "Verified", "", "whole.txt"},
  };
  for (const Case& c : cases) {
    // Reading a sentence needs the self-test's own argument: with it, "--self-test" points to the
    // whole run and not to a further command of the program.
    const RequirementCheck check = RequirementCheckOf(c.description, c.runs.wholeArgument);
    const RequirementVerdict verdict = JudgeRequirement(check, c.runs);
    EXPECT_EQ(verdict.status, c.status) << c.description;
    EXPECT_EQ(verdict.reason, c.reason) << c.description;
    // The file is compared too, since a right status reached from the wrong run would otherwise go
    // unnoticed.
    EXPECT_EQ(verdict.outputFile, c.file) << c.description;
  }
}

TEST(OutputMarkers, ALineThatClaimsNothingOfItsOwnIsJudgedByTheWholeRun) {
  ProgramRunEvidence good;
  good.wholeArgument = "--self-test";
  good.whole = ProgramCaseRun{true, 0, "Hello from Velmaris\nSUM=5\nPASS\n", "whole.txt", ""};
  good.wrongArgument = ProgramCaseRun{true, 2, "Usage: program --self-test\n", "wrong.txt", ""};
  // Copied so that both refusals behave alike; the file name is changed next to keep the two runs
  // distinguishable in a verdict.
  good.noArgument = good.wrongArgument;
  good.noArgument.outputFile = "none.txt";
  ProgramRunEvidence failing = good;
  // Exit code 0 and PASS on standard output stay as they are. The failed check shows on standard
  // error alone, which is why the expected reason names that stream.
  failing.whole.error = "Assertion failed: sum == 5, file main.c, line 12\n";
  ProgramRunEvidence crashed = good;
  // An exit code of 3 blocks even a line that names no code. Where the line does name code 0, the
  // reason adds "not 0".
  crashed.whole.exitCode = 3;
  ProgramRunEvidence notRun = good;
  // Output and exit code keep their good values, so the verdict has to look at ran before it
  // trusts them. The result is Pending, not Blocked, as nothing was contradicted.
  notRun.whole.ran = false;
  // Shared start of the reasons for lines without a claim. The constant kShownByTheWholeRun opens
  // with the same words, so a change here has to be made there too.
  const std::string lead = "names no printed text, exit code, command or input case of its own; ";
  struct Case {
    const char* line;
    const ProgramRunEvidence& runs;
    const char* status;
    // Held as a std::string because some reasons are joined from lead at run time; a pointer into
    // such a temporary would dangle once the table is built.
    std::string reason;
  };
  const Case cases[] = {
      // No claim a run could check: the whole run as such decides, and the reason says how.
      {"It keeps no state.", good, "Verified", kShownByTheWholeRun},
      {"The code is easy to read and split into small procedures.", good, "Verified", kShownByTheWholeRun},
      {"It never writes to the disk.", good, "Verified", kShownByTheWholeRun},
      {"It keeps no state.", failing, "Blocked",
       lead + "the whole run reports a failed check on standard error: \"Assertion failed: sum == 5, file main.c, "
              "line 12\"."},
      {"It keeps no state.", crashed, "Blocked", lead + "the whole run ended with exit code 3."},
      {"It keeps no state.", notRun, "Pending", lead + "the whole run did not run."},
      // A line that names what a run shows is still checked by that, and never passes on the whole run alone.
      {"It prints \"Goodbye\" at the end.", good, "Blocked",
       "the whole run does not print \"Goodbye\" on standard output."},
      {"The self-test exits with code 0.", good, "Verified", ""},
      {"The self-test exits with code 0.", crashed, "Blocked", "the whole run ended with exit code 3, not 0."},
      // An argument or input case with no check of its own stays Pending: the whole run does not speak of it.
      {"An invalid expression is rejected.", good, "Pending", "names no marker, exit code or command to check."},
      {"An unknown option is refused.", good, "Pending", "names no marker, exit code or command to check."},
  };
  for (const Case& c : cases) {
    const RequirementVerdict verdict = JudgeRequirement(RequirementCheckOf(c.line, "--self-test"), c.runs);
    EXPECT_EQ(verdict.status, c.status) << c.line;
    EXPECT_EQ(verdict.reason, c.reason) << c.line;
    // Pending verdicts name the whole run's file as well, including those about an invalid
    // expression and an unknown option, for which there was nothing to check.
    EXPECT_EQ(verdict.outputFile, "whole.txt") << c.line;
  }
}

// Sorts the sentences of one definition by the run they speak of. The texts for "each input" and
// for an invalid expression stay out of the whole run's markers, as nothing says that the
// self-test prints them.
TEST(OutputMarkers, WhatADefinitionExpectsOfEachRun) {
  // The semicolon in the last sentence parts two cases: "Ready" belongs to the run without an
  // argument and must not become a refusal marker.
  const ProgramExpectations expected = ProgramExpectationsOf(
      "Running --self-test prints \"Hello from Velmaris\" and SUM=5. For each input it prints \"PASS\" or "
      "\"FAIL\".\r\nAn invalid expression prints \"ERROR: invalid expression\". With an unknown argument it "
      "prints \"Usage: calc --self-test\" and exits with code 2; no argument prints \"Ready\".",
      "--self-test");
  EXPECT_EQ(expected.wholeRunMarkers, (std::vector<std::string>{"Hello from Velmaris", "SUM=5"}));
  EXPECT_EQ(expected.refusalMarkers, std::vector<std::string>{"Usage: calc --self-test"});
  EXPECT_EQ(expected.refusalExitCode, 2);
  // Quoted texts are collected from all the sentences, whichever run they belong to, in the order
  // of the text. SUM=5 is absent because it stands without quotes.
  EXPECT_EQ(expected.quotedOutput,
            (std::vector<std::string>{"Hello from Velmaris", "PASS", "FAIL", "ERROR: invalid expression",
                                      "Usage: calc --self-test", "Ready"}));
}

TEST(OutputMarkers, TheWholeRunsTextsAreLookedForOnStandardOutputUnlessTheDefinitionSaysStandardError) {
  ProgramRunEvidence runs;
  runs.wholeArgument = "--self-test";
  // The greeting sits in the last field, standard error, while PASS is on standard output. Each
  // text is thus found on one stream alone, and a row shows which stream was searched: "prints the
  // greeting" is Blocked, "writes it to standard error" is Verified.
  runs.whole = ProgramCaseRun{true, 0, "SUM=5\nPASS\n", "whole.txt", "Hello from Velmaris\n"};
  // Standard output is empty here, so the usage row can pass only through standard error.
  runs.wrongArgument = ProgramCaseRun{true, 2, "", "wrong.txt", "Usage: program --self-test\n"};
  struct Case {
    const char* line;
    const char* status;
    const char* reason;
  };
  const Case cases[] = {
      // A greeting only on standard error: "program > out.txt" loses it.
      {"Running it with --self-test prints the greeting \"Hello from Velmaris\".", "Blocked",
       "the whole run does not print \"Hello from Velmaris\" on standard output."},
      {"The self-test writes \"Hello from Velmaris\" to standard error.", "Verified", ""},
      {"The self-test prints \"PASS\" on stderr.", "Blocked",
       "the whole run does not print \"PASS\" on standard error."},
      // A usage text of a wrong argument may go to either stream.
      {"Any other argument prints \"Usage: program --self-test\" and exits with code 2.", "Verified", ""},
  };
  for (const Case& c : cases) {
    const RequirementVerdict verdict = JudgeRequirement(RequirementCheckOf(c.line, "--self-test"), runs);
    EXPECT_EQ(verdict.status, c.status) << c.line;
    EXPECT_EQ(verdict.reason, c.reason) << c.line;
  }
  // Texts of a sentence that names standard error go into a list of their own, so that "working"
  // is not asked of standard output.
  const ProgramExpectations expected = ProgramExpectationsOf(
      "The self-test prints \"Hello\" and SUM=5. Progress goes to standard error: \"working\".", "--self-test");
  EXPECT_EQ(expected.wholeRunMarkers, (std::vector<std::string>{"Hello", "SUM=5"}));
  EXPECT_EQ(expected.wholeRunErrorMarkers, std::vector<std::string>{"working"});
}

// Pairs are compared by name: a printed value conflicts when its name has given values and none of
// them equals it.
TEST(OutputMarkers, APrintedValueIsComparedWithTheValuesTheDefinitionGives) {
  // PASS has no value and SUM=0 stands in a "never" line, so neither is given. SUM keeps two
  // values, 5 and 8, because two sentences state one each.
  const std::vector<std::string> given =
      GivenValuesOf("The self-test prints \"SUM=5\" and PASS.\r\nFor 4 and 4 it prints SUM=8 and COUNT=2.\r\n"
                    "It never prints SUM=0.");
  EXPECT_EQ(given, (std::vector<std::string>{"SUM=5", "SUM=8", "COUNT=2"}));
  struct Case {
    const char* output;
    const char* printed;  // empty: no conflict
    // The first value given for that name: SUM=6 is set against SUM=5 although SUM=8 is given as
    // well.
    const char* with;
  };
  // A right value does not make up for a wrong one: "SUM=4" is reported even though SUM=5 follows
  // it. The full stop after "COUNT=3." is not part of the value.
  const Case cases[] = {
      {"SUM=5\nPASS\n", "", ""},
      {"SUM=8 COUNT=2\n", "", ""},
      // A wrong value, or a constant one, where the definition gives another.
      {"SUM=6\nPASS\n", "SUM=6", "SUM=5"},
      {"step 1: SUM=4\nSUM=5\nPASS\n", "SUM=4", "SUM=5"},
      {"COUNT=3.\n", "COUNT=3", "COUNT=2"},
      // Names the definition gives no value for, and names run into a word, are not compared.
      {"TOTAL=7 VELMARIS_LEAF_PROBE=PASS\n", "", ""},
      {"MYSUM=6 sum=6\n", "", ""},
  };
  for (const Case& c : cases) {
    const ValueConflict conflict = FirstValueConflict(c.output, given);
    EXPECT_EQ(conflict.printed, c.printed) << c.output;
    EXPECT_EQ(conflict.given, c.with) << c.output;
  }
}

}  // namespace
}  // namespace velmaris

namespace velmaris {
namespace {

/// What a sentence gives: the run it speaks of and what that run must show.
TEST(RequirementCases, EachSentenceFormGivesItsCase) {
  // Each row states all the parts of the check, including those the sentence must leave unset, so
  // a rule that starts to fire on the wrong wording fails here.
  struct Case {
    const char* sentence;
    const char* command;  // another command's run ("" for the run the flags below name)
    // With both flags false and no command the sentence speaks of the whole run. "Any other
    // argument or no argument" sets both flags at once.
    bool wrongArgument;
    bool noArgument;
    std::vector<std::string> markers;  // in the order the case checks them
    // Quoted texts become whole lines unless the sentence speaks of a part, as "a line containing"
    // does. Bare tokens such as SUM=5 are left out, so they may share a line with other text.
    std::vector<std::string> lines;    // the markers that are whole lines
    // Set by a "then" between printed texts, as in the Flow row. A "then" before "computes 2 + 3"
    // orders nothing, so that row keeps it false.
    bool ordered;
    // True in each row that has whole lines, except the one where "for each check" allows the line
    // to come back.
    bool once;
    // Filled by "ends with"; the same text is then also a marker and a whole line.
    const char* lastLine;
    int exitCode;  // -1 for none
    // Changes where the text is looked for and nothing else: the row with "Done" keeps its
    // whole-line and once rules.
    bool onStandardError;
    // Set by "no persistence" as well as by "writes no files"; neither sentence yields a marker.
    bool noFiles;
  };
  const Case cases[] = {
      {"Flow: Print \"Hello from Velmaris\" then SUM=5 then PASS", "", false, false,
       {"Hello from Velmaris", "SUM=5", "PASS"}, {"Hello from Velmaris"}, true, true, "", -1, false, false},
      {"Running the program with --self-test prints the deterministic greeting line \"Hello from Velmaris\".", "",
       false, false, {"Hello from Velmaris"}, {"Hello from Velmaris"}, false, true, "", -1, false, false},
      {"The self-test output ends with the usage line \"Usage: program --self-test\".", "", false, false,
       {"Usage: program --self-test"}, {"Usage: program --self-test"}, false, true, "Usage: program --self-test", -1,
       false, false},
      {"Running the program with --version prints the version line \"Velmaris smoke 1.0\" and exits with code 0.",
       "--version", false, false, {"Velmaris smoke 1.0"}, {"Velmaris smoke 1.0"}, false, true, "", 0, false, false},
      {"Command: --version", "--version", false, false, {}, {}, false, false, "", -1, false, false},
      {"Any other argument or no argument prints \"Usage: program --self-test\" and exits with code 2.", "", true,
       true, {"Usage: program --self-test"}, {"Usage: program --self-test"}, false, true, "", 2, false, false},
      // Part of a line where the sentence says so; a repetition lifts the once.
      {"The self-test prints a line containing \"checks done\".", "", false, false, {"checks done"}, {}, false,
       false, "", -1, false, false},
      {"It prints \"PASS\" for each check.", "", false, false, {"PASS"}, {"PASS"}, false, false, "", -1, false, false},
      {"Command: --self-test prints a \"Usage\" line.", "", false, false, {"Usage"}, {}, false, false, "", -1, false,
       false},
      {"The self-test then computes 2 + 3, prints SUM=5 and prints PASS when the result is 5, and exits with code 0.",
       "", false, false, {"SUM=5", "PASS"}, {}, false, false, "", 0, false, false},
      {"The self-test prints \"Done\" on standard error.", "", false, false, {"Done"}, {"Done"}, false, true, "", -1,
       true, false},
      {"There is no interactive input, no persistence and no other arithmetic in --self-test.", "", false, false, {},
       {}, false, false, "", -1, false, true},
      {"It writes no files.", "", false, false, {}, {}, false, false, "", -1, false, true},
  };
  for (const Case& c : cases) {
    const RequirementCheck check = RequirementCheckOf(c.sentence, "--self-test");
    EXPECT_EQ(check.command, c.command) << c.sentence;
    EXPECT_EQ(check.wrongArgument, c.wrongArgument) << c.sentence;
    EXPECT_EQ(check.noArgument, c.noArgument) << c.sentence;
    EXPECT_EQ(check.markers, c.markers) << c.sentence;
    EXPECT_EQ(check.lines, c.lines) << c.sentence;
    EXPECT_EQ(check.ordered, c.ordered) << c.sentence;
    EXPECT_EQ(check.once, c.once) << c.sentence;
    EXPECT_EQ(check.lastLine, c.lastLine) << c.sentence;
    // The exit code is optional, and -1 stands for its absence so that "names no code" cannot be
    // mistaken for "names code 0".
    EXPECT_EQ(check.exitCode.value_or(-1), c.exitCode) << c.sentence;
    EXPECT_EQ(check.onStandardError, c.onStandardError) << c.sentence;
    EXPECT_EQ(check.noFiles, c.noFiles) << c.sentence;
  }
  // The definition's second command is not the self-test's: its texts are not asked of the whole run.
  const ProgramExpectations expected = ProgramExpectationsOf(
      "Running the program with --self-test prints \"Hello from Velmaris\" and PASS.\n"
      "Running the program with --version prints the version line \"Velmaris smoke 1.0\" and exits with code 0.\n"
      "There is no persistence.\n",
      "--self-test");
  // If the version line slipped in here, a correct self-test would be blocked for not printing it.
  EXPECT_EQ(expected.wholeRunMarkers, (std::vector<std::string>{"Hello from Velmaris", "PASS"}));
  EXPECT_EQ(expected.commands, std::vector<std::string>{"--version"});
  ASSERT_EQ(expected.commandChecks.size(), 1u);
  // A ban on files in one sentence counts for the definition as a whole.
  EXPECT_TRUE(expected.noFiles);
}

/// What a run must print for a sentence's case, against outputs of programs a model could write.
TEST(RequirementCases, ARunShowsASentenceOnlyAsItIsWritten) {
  constexpr const char* kFlow = "Flow: Print \"Hello from Velmaris\" then SUM=5 then PASS";
  constexpr const char* kEnds = "The self-test output ends with the usage line \"Usage: program --self-test\".";
  // Satisfies both sentences: the greeting and the usage text are lines of their own and appear
  // once, and the usage line is last even though a line end follows it. SUM=5 and PASS come twice,
  // which is allowed because they are not quoted.
  constexpr const char* kGood = "Hello from Velmaris\r\nSUM=5 PASS\r\nSUM=5\r\nPASS\r\nUsage: program --self-test\r\n";
  struct Case {
    const char* sentence;
    const char* output;
    int exitCode;
    // Starts at the verb, without a subject that names the run. Empty means the output shows the
    // sentence.
    const char* failure;
  };
  // The failing rows break one rule each. With the greeting moved to the end, all texts are
  // present but no SUM=5 follows it. With the output doubled, the order holds but the greeting is
  // counted 2 times. With "Hello from Velmaris!" the marker is held but the line differs. Blanks
  // around a line are ignored.
  const Case cases[] = {
      {kFlow, kGood, 0, ""},
      {kEnds, kGood, 0, ""},
      {kFlow, "SUM=5\nPASS\nUsage: program --self-test\nHello from Velmaris\n", 0,
       "does not print \"SUM=5\" after \"Hello from Velmaris\", where the definition gives that order."},
      {kEnds, "SUM=5\nPASS\nUsage: program --self-test\nHello from Velmaris\n", 0,
       "ends with \"Hello from Velmaris\", not with \"Usage: program --self-test\"."},
      {kFlow, "Hello from Velmaris\nSUM=5\nPASS\nHello from Velmaris\nSUM=5\nPASS\n", 0,
       "prints the line \"Hello from Velmaris\" 2 times, where the definition names it once."},
      {kFlow, "Hello from Velmaris!\nSUM=5\nPASS\n", 0,
       "prints \"Hello from Velmaris\" only inside the line \"Hello from Velmaris!\", not as a line of its own."},
      {kFlow, "   Hello from Velmaris  \nSUM=5\nPASS\n", 0, ""},
      {"Running the program with --version prints the version line \"Velmaris smoke 1.0\" and exits with code 0.",
       "Velmaris smoke 1.0\n", 3, "ended with exit code 3, not 0."},
      {"The self-test prints a line containing \"checks done\".", "12 checks done\n", 0, ""},
  };
  for (const Case& c : cases) {
    // Gets just the check, the output and the exit code; choosing the run is left to the caller,
    // so the sentence about --version can be tried on a literal output here.
    EXPECT_EQ(RunCheckFailure(RequirementCheckOf(c.sentence, "--self-test"), c.output, c.exitCode), c.failure)
        << c.sentence << "\n" << c.output;
  }
}

TEST(RequirementCases, AnotherCommandAndFilesAreJudgedByTheirOwnRuns) {
  ProgramRunEvidence runs;
  runs.wholeArgument = "--self-test";
  runs.whole = ProgramCaseRun{true, 0, "Hello from Velmaris\nPASS\n", "whole.txt", ""};
  const RequirementCheck version = RequirementCheckOf(
      "Running the program with --version prints the version line \"Velmaris smoke 1.0\" and exits with code 0.",
      "--self-test");
  // No run of the command: the row waits, naming it.
  RequirementVerdict verdict = JudgeRequirement(version, runs);
  // Pending and not Blocked, because a run that was not made contradicts nothing.
  EXPECT_EQ(verdict.status, "Pending");
  EXPECT_EQ(verdict.reason, "no run of the program with \"--version\" was made.");
  // Runs of further commands are kept as pairs, and the verdict finds the right one by its command
  // text.
  runs.commands.emplace_back("--version", ProgramCaseRun{true, 0, "Velmaris smoke 1.0\n", "command_1.txt", ""});
  verdict = JudgeRequirement(version, runs);
  EXPECT_EQ(verdict.status, "Verified") << verdict.reason;
  EXPECT_EQ(verdict.outputFile, "command_1.txt");
  // A program that runs its self-test for --version does not show it.
  runs.commands.back().second.output = "Hello from Velmaris\nPASS\n";
  // The exit code is still the 0 that the sentence asks for, so the missing version line is what
  // decides.
  verdict = JudgeRequirement(version, runs);
  EXPECT_EQ(verdict.status, "Blocked");
  EXPECT_EQ(verdict.reason, "the run with \"--version\" does not print \"Velmaris smoke 1.0\" on standard output.");
  // A file left in the working folder blocks a row that rules out files, naming it.
  const RequirementCheck noFiles = RequirementCheckOf("There is no persistence in --self-test.", "--self-test");
  // The --version run still holds the wrong output at this point, which does not touch a check
  // about files.
  EXPECT_EQ(JudgeRequirement(noFiles, runs).status, "Verified");
  // No run changes here; the name of the left file alone turns Verified into Blocked.
  runs.leftFiles = {"selftest.log"};
  verdict = JudgeRequirement(noFiles, runs);
  EXPECT_EQ(verdict.status, "Blocked");
  EXPECT_EQ(verdict.reason, "the program's runs left the file \"selftest.log\" in its working folder, where the "
                            "definition rules out files.");
}

// Tab, carriage return and line feed are accepted. The finding names the first offending byte,
// with an offset counted from 0.
TEST(RequirementCases, AControlByteIsNamedWithItsOffset) {
  struct Case {
    // A std::string with an explicit length, since a plain C string would end at the first zero
    // byte. "PASS" and the line feed fill offsets 0 to 4, so the first zero is at 5.
    std::string output;
    // A control byte that the definition itself quotes is accepted: with "\x1b" listed, the same
    // kind of byte gives no finding.
    std::vector<std::string> quoted;
    const char* finding;
  };
  const Case cases[] = {
      {"PASS\r\n\tSUM=5\n", {}, ""},
      {std::string("PASS\n\0\0", 7), {}, "the control byte 0x00 at offset 5"},
      {"\x1b[32mPASS\x1b[0m\n", {}, "the control byte 0x1B at offset 0"},
      {"A\x7f\n", {}, "the control byte 0x7F at offset 1"},
      {"A\x1b\n", {"\x1b"}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ControlByteFinding(c.output, c.quoted), c.finding) << c.output;
}

}  // namespace
}  // namespace velmaris
