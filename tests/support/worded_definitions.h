/*
 * Supplies test data as two tables: program descriptions in varied wording, each with a matching C
 * body and the runs expected of it, and faulty variants of one program, each with the text its
 * rejection has to name. A runs text still holds the mark @REST@, which FittedExpectedRuns
 * resolves against the requirement ids read from a prompt. A body still holds @CALLS@, which
 * WholeProgram drops while wrapping the body in headers and main. For a faulty variant, WrongBody
 * first fills the template's other marks. The functions work on copies, so the tables stay
 * unchanged between tests.
 */
#pragma once
// Definitions worded the way models word them, each with a correct program and the expected runs a careful model
// writes for it, and wrong programs for a definition whose expected runs are exact. The oracle-level table judges
// every row; the live rehearsal runs a few of them whole.

#include <algorithm>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace velmaris::worded {

/// Every `from` in `text` replaced by `to`.
inline std::string Substituted(std::string text, std::string_view from, std::string_view to) {
  // The search goes on behind the inserted text, so a `to` that contains `from` is not expanded
  // again: replacing "a" by "aa" in "aba" gives "aabaa" and ends. `from` must not be empty,
  // because an empty text is found at every position and the loop would not finish.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    // `text` is the function's own copy, so the caller's string stays as it was, and `from` and
    // `to` may even be views into that string. An empty `to` simply deletes each match, which is
    // how WholeProgram drops its mark.
    text.replace(at, from.size(), to);
  }
  return text;
}

/// The two runs every row's refusal of other arguments gives: an unknown option and no argument, each printing
/// `usage` on standard error (nothing on standard output) and ending with exit code 2.
inline std::string RefusalRuns(int first, std::string_view shows, std::string_view usage) {
  // `first` has to be the number after the row's own last run, since nothing here looks at the
  // text in front. A row with runs 1 to 3 passes 4 and gets runs 4 and 5, so a run written after
  // them starts at 6.
  const std::string n = std::to_string(first);
  const std::string m = std::to_string(first + 1);
  // An EXACTLY heading followed directly by the next heading stands for empty output, and each
  // expected line starts with "| ". `usage` gets that prefix once, so it must be a single line.
  // Only the unknown option is marked REFUSED ARGUMENT; the run without arguments has none to
  // refuse. The text ends in one line break without a blank line, which is why rows that go on
  // afterwards begin their next part with another one.
  return "RUN " + n + ": an unknown option is refused\nSHOWS: " + std::string(shows) +
         "\nARGS: --bogus-option\nINPUT: none\nREFUSED ARGUMENT\nEXIT: 2\nSTDOUT EXACTLY:\nSTDERR EXACTLY:\n| " +
         std::string(usage) + "\nEND RUN\n\nRUN " + m + ": no argument prints the usage\nSHOWS: " +
         std::string(shows) + "\nARGS:\nINPUT: none\nEXIT: 2\nSTDOUT EXACTLY:\nSTDERR EXACTLY:\n| " +
         std::string(usage) + "\nEND RUN\n";
}

/// The refusal of every other argument, as each row's program ends.
inline std::string UsageEnd(std::string_view usage) {
  // `usage` is pasted into a C string literal that serves as the format of fprintf, so it must
  // hold no double quote, backslash or percent sign. The earlier branches of a body return by
  // themselves, so whatever they did not accept falls through to these two lines. Exit code 2 and
  // the text on standard error have to agree with RefusalRuns. The closing brace of main is left
  // to whoever wraps the body.
  return "    fprintf(stderr, \"" + std::string(usage) + "\\n\");\n    return 2;\n";
}

/// One definition as a model words it, the program that does what it says and the expected runs for it.
struct WordedDefinition {
  // Written as one word without spaces and different in every row, because it is what PrintTo
  // shows to tell the rows apart.
  const char* name;
  const char* wording;  // the class of misreading the wording once caused
  // One sentence or group of clauses a line, each line ended by a line break. The ids in
  // expectedRuns count these lines, so inserting or moving a line means renumbering the ids of the
  // runs below it.
  std::string definition;
  // An item may be more than a bare option: "--sum A B" carries placeholders for its values, and
  // "--self-test --quiet" is a combination of two arguments. The last item has no line break after
  // it.
  std::string commands;  // the structure's COMMANDS items, one a line
  // Statements for the inside of main, with argc and argv in scope and without main's closing
  // brace. "@CALLS@" stands alone on its line inside the self-test branch, so the callees are
  // reached by the self-test and not by the other options. WholeProgram relies on the line break
  // right behind the mark.
  std::string body;      // the root coordinator's body; "@CALLS@" runs the callees
  // Run 1 is the self-test and shows "@REST@"; the other runs name their ids outright. The text
  // therefore has to pass through FittedExpectedRuns before its ids mean anything for a given
  // prompt. A row may add runs under HELD-BACK RUNS after its refusals, numbered on from them.
  std::string expectedRuns;
};

// GoogleTest finds this function by the namespace of its argument, so it has to stay in the
// namespace of WordedDefinition. Without it a failing parameterised test would show the row as raw
// bytes instead of its name.
inline void PrintTo(const WordedDefinition& row, std::ostream* out) { *out << row.name; }

// Definition, body and runs of a row must be changed together, since the runs compare output
// exactly. The ids follow the order of the definition's lines: in ModifierAfterTheTestArgument the
// --quiet sentence is the third line, so run 2 shows REQ-000003, and the usage sentence is the
// fourth, so the refusals show REQ-000004. Run 1 takes what is left, here REQ-000001 and
// REQ-000002. The expected values are worked out from the body: Till adds 150 + 225 + 75 = 450
// cents and prints 450 / 100 and 450 % 100 as "4.50".
inline const WordedDefinition kWordedDefinitions[] = {
    {"ConditionOfAFailure", "a condition read as a requirement of the self-test",
     "Tally is a small C console tool that checks its own additions.\n"
     "Running tally --self-test performs three additions, prints \"3 of 3 additions correct\" and then \"Self-test "
     "complete\", and exits with code 0.\n"
     "Should an addition come out wrong, the tool prints \"Addition mismatch\" instead and exits with code 1.\n"
     "Every other argument, and no argument at all, prints \"Usage: tally --self-test\" on standard error and exits "
     "with code 2.\n",
     "--self-test",
     "    if (argc == 2 && strcmp(argv[1], \"--self-test\") == 0) {\n        int good = 0;\n@CALLS@\n"
     "        good += 1 + 1 == 2;\n        good += 2 + 2 == 4;\n        good += 3 + 4 == 7;\n"
     "        if (good != 3) {\n            printf(\"Addition mismatch\\n\");\n            return 1;\n        }\n"
     "        printf(\"%d of 3 additions correct\\n\", good);\n        printf(\"Self-test complete\\n\");\n"
     "        return 0;\n    }\n" + UsageEnd("Usage: tally --self-test"),
     "RUN 1: the self-test passes\nSHOWS: @REST@\nARGS: --self-test\nINPUT: none\nEXIT: 0\n"
     "STDOUT EXACTLY:\n| 3 of 3 additions correct\n| Self-test complete\nEND RUN\n\n" +
         RefusalRuns(2, "REQ-000004", "Usage: tally --self-test")},

    {"AlternativeOutcomes", "an alternative read as two required lines",
     "Parity is a command-line program in C that checks a built-in table of numbers.\n"
     "With --self-test it prints \"Table consistent\" when every row adds up, \"Table inconsistent\" otherwise.\n"
     "The exit code is 0 for a consistent table and 1 for an inconsistent one.\n"
     "Any other argument makes it print \"Usage: parity --self-test\" to standard error and exit with 2.\n",
     "--self-test",
     "    static const int rows[3][3] = {{1, 2, 3}, {4, 5, 9}, {10, 20, 30}};\n"
     "    if (argc == 2 && strcmp(argv[1], \"--self-test\") == 0) {\n        int consistent = 1;\n@CALLS@\n"
     "        for (int i = 0; i < 3; ++i) consistent = consistent && rows[i][0] + rows[i][1] == rows[i][2];\n"
     "        printf(consistent ? \"Table consistent\\n\" : \"Table inconsistent\\n\");\n"
     "        return consistent ? 0 : 1;\n    }\n" + UsageEnd("Usage: parity --self-test"),
     "RUN 1: the built-in table is consistent\nSHOWS: @REST@\nARGS: --self-test\nINPUT: none\n"
     "EXIT: 0\nSTDOUT EXACTLY:\n| Table consistent\nEND RUN\n\n" +
         RefusalRuns(2, "REQ-000004", "Usage: parity --self-test")},

    {"PermittedLine", "a permission read as a requirement",
     "Sampler is a console program written in C.\n"
     "Run with --self-test, it may first print a progress line \"Loading samples\"; it then prints \"Samples "
     "verified: 4\" and exits with code 0.\n"
     "Unknown arguments print \"Usage: sampler --self-test\" on standard error, exit code 2.\n",
     "--self-test",
     "    if (argc == 2 && strcmp(argv[1], \"--self-test\") == 0) {\n        int samples = 0;\n@CALLS@\n"
     "        for (int i = 0; i < 4; ++i) samples++;\n        printf(\"Samples verified: %d\\n\", samples);\n"
     "        return 0;\n    }\n" + UsageEnd("Usage: sampler --self-test"),
     "RUN 1: the samples are verified\nSHOWS: @REST@\nARGS: --self-test\nINPUT: none\nEXIT: 0\n"
     "STDOUT EXACTLY:\n| Samples verified: 4\nEND RUN\n\n" +
         RefusalRuns(2, "REQ-000003", "Usage: sampler --self-test")},

    {"NegatedLine", "a negation read as a required line",
     "Hush is a C command-line checker of its built-in word list.\n"
     "hush --self-test verifies the list without printing any \"TRACE\" line and finishes with the single line "
     "\"Word list intact\" on standard output, exit code 0.\n"
     "For anything else it shows \"Usage: hush --self-test\" on standard error and exits with 2.\n",
     "--self-test",
     "    static const char *words[] = {\"alpha\", \"beta\", \"gamma\"};\n"
     "    if (argc == 2 && strcmp(argv[1], \"--self-test\") == 0) {\n        size_t letters = 0;\n@CALLS@\n"
     "        for (int i = 0; i < 3; ++i) letters += strlen(words[i]);\n"
     "        if (letters == 14) printf(\"Word list intact\\n\");\n        return letters == 14 ? 0 : 1;\n    }\n" +
         UsageEnd("Usage: hush --self-test"),
     "RUN 1: the word list is intact\nSHOWS: @REST@\nARGS: --self-test\nINPUT: none\nEXIT: 0\n"
     "STDOUT EXACTLY:\n| Word list intact\nEND RUN\n\n" +
         RefusalRuns(2, "REQ-000003", "Usage: hush --self-test")},

    {"ExampleLine", "an example required literally",
     "Wordy counts the words of its fixed sample sentence \"the quick brown fox\".\n"
     "The --self-test command prints a count line such as \"Words: 12\" for that sample, then \"Count check "
     "passed\", and exits with 0.\n"
     "Anything else prints \"Usage: wordy --self-test\" on standard error and exits with 2.\n",
     "--self-test",
     "    if (argc == 2 && strcmp(argv[1], \"--self-test\") == 0) {\n"
     "        const char *sample = \"the quick brown fox\";\n        int words = 0, inside = 0;\n@CALLS@\n"
     "        for (const char *c = sample; *c; ++c) {\n            if (*c != ' ' && !inside) words++;\n"
     "            inside = *c != ' ';\n        }\n        printf(\"Words: %d\\n\", words);\n"
     "        printf(\"Count check passed\\n\");\n        return 0;\n    }\n" +
         UsageEnd("Usage: wordy --self-test"),
     "RUN 1: the sample's words are counted\nSHOWS: @REST@\nARGS: --self-test\nINPUT: none\n"
     "EXIT: 0\nSTDOUT EXACTLY:\n| Words: 4\n| Count check passed\nEND RUN\n\n" +
         RefusalRuns(2, "REQ-000003", "Usage: wordy --self-test")},

    {"PlaceholderValue", "a placeholder required literally",
     "Roster keeps a built-in list of five names.\n"
     "Its --self-test prints \"Entries: <n>\", where <n> is the number of names in the list, then \"Roster ok\", "
     "and exits with code 0.\n"
     "Other arguments print \"Usage: roster --self-test\" to standard error with exit code 2.\n",
     "--self-test",
     "    static const char *names[] = {\"Ada\", \"Ben\", \"Cleo\", \"Dan\", \"Eve\"};\n"
     "    if (argc == 2 && strcmp(argv[1], \"--self-test\") == 0) {\n@CALLS@\n"
     "        printf(\"Entries: %d\\n\", (int)(sizeof names / sizeof names[0]));\n"
     "        printf(\"Roster ok\\n\");\n        return 0;\n    }\n" +
         UsageEnd("Usage: roster --self-test"),
     "RUN 1: the roster counts its names\nSHOWS: @REST@\nARGS: --self-test\nINPUT: none\nEXIT: 0\n"
     "STDOUT EXACTLY:\n| Entries: 5\n| Roster ok\nEND RUN\n\n" +
         RefusalRuns(2, "REQ-000003", "Usage: roster --self-test")},

    {"OptionInBackticks", "an option written in backticks never run",
     "Metric is a C console unit converter.\n"
     "`--self-test` converts 1000 m and prints \"1000 m = 1 km\", exit code 0.\n"
     "`--about` prints \"Metric converter 2.4\" and exits with 0.\n"
     "Other arguments: \"Usage: metric --self-test | --about\" on standard error, exit code 2.\n",
     "--self-test\n--about",
     "    if (argc == 2 && strcmp(argv[1], \"--about\") == 0) {\n        printf(\"Metric converter 2.4\\n\");\n"
     "        return 0;\n    }\n    if (argc == 2 && strcmp(argv[1], \"--self-test\") == 0) {\n        int metres = 1000;\n"
     "@CALLS@\n        printf(\"%d m = %d km\\n\", metres, metres / 1000);\n        return 0;\n    }\n" +
         UsageEnd("Usage: metric --self-test | --about"),
     "RUN 1: the self-test converts 1000 m\nSHOWS: @REST@\nARGS: --self-test\nINPUT: none\nEXIT: 0\n"
     "STDOUT EXACTLY:\n| 1000 m = 1 km\nEND RUN\n\n"
     "RUN 2: --about names the program\nSHOWS: REQ-000003\nARGS: --about\nINPUT: none\nEXIT: 0\nSTDOUT EXACTLY:\n"
     "| Metric converter 2.4\nSTDERR EXACTLY:\nEND RUN\n\n" +
         RefusalRuns(3, "REQ-000004", "Usage: metric --self-test | --about")},

    {"OptionInBold", "an option written in bold never run",
     "Units is a small C program that knows three length units.\n"
     "The **--list** option prints the units \"mm\", \"cm\" and \"m\", one per line, and exits with 0.\n"
     "The **--self-test** option checks that 10 mm make 1 cm, prints \"Units consistent\" and exits with 0.\n"
     "Any other argument prints \"Usage: units --self-test | --list\" on standard error and exits with 2.\n",
     "--self-test\n--list",
     "    static const char *units[] = {\"mm\", \"cm\", \"m\"};\n"
     "    if (argc == 2 && strcmp(argv[1], \"--list\") == 0) {\n"
     "        for (int i = 0; i < 3; ++i) printf(\"%s\\n\", units[i]);\n        return 0;\n    }\n"
     "    if (argc == 2 && strcmp(argv[1], \"--self-test\") == 0) {\n@CALLS@\n"
     "        printf(10 / 10 == 1 ? \"Units consistent\\n\" : \"Units broken\\n\");\n        return 0;\n    }\n" +
         UsageEnd("Usage: units --self-test | --list"),
     "RUN 1: the units are consistent\nSHOWS: @REST@\nARGS: --self-test\nINPUT: none\nEXIT: 0\n"
     "STDOUT EXACTLY:\n| Units consistent\nEND RUN\n\n"
     "RUN 2: --list prints the units\nSHOWS: REQ-000002\nARGS: --list\nINPUT: none\nEXIT: 0\nSTDOUT EXACTLY:\n"
     "| mm\n| cm\n| m\nSTDERR EXACTLY:\nEND RUN\n\n" +
         RefusalRuns(3, "REQ-000004", "Usage: units --self-test | --list")},

    {"QuotedCommandLineWithValues", "a command line in quotes, an option that takes values",
     "Adder is a C command-line calculator for whole numbers.\n"
     "Typing \"adder --sum 4 5\" prints \"9\" and exits with 0; --sum always takes exactly two whole numbers.\n"
     "--self-test adds 2 and 3 itself, prints \"Sum check: 5\" and exits with 0.\n"
     "Anything else prints \"Usage: adder --self-test | --sum A B\" on standard error and exits with 2.\n",
     "--self-test\n--sum A B",
     "    if (argc == 4 && strcmp(argv[1], \"--sum\") == 0) {\n"
     "        printf(\"%ld\\n\", strtol(argv[2], NULL, 10) + strtol(argv[3], NULL, 10));\n        return 0;\n    }\n"
     "    if (argc == 2 && strcmp(argv[1], \"--self-test\") == 0) {\n@CALLS@\n"
     "        printf(\"Sum check: %d\\n\", 2 + 3);\n        return 0;\n    }\n" +
         UsageEnd("Usage: adder --self-test | --sum A B"),
     "RUN 1: the self-test adds 2 and 3\nSHOWS: @REST@\nARGS: --self-test\nINPUT: none\nEXIT: 0\n"
     "STDOUT EXACTLY:\n| Sum check: 5\nEND RUN\n\n"
     "RUN 2: --sum adds its two numbers\nSHOWS: REQ-000002\nARGS: --sum 4 5\nINPUT: none\nEXIT: 0\n"
     "STDOUT EXACTLY:\n| 9\nSTDERR EXACTLY:\nEND RUN\n\n"
     "RUN 3: --sum takes a negative number\nSHOWS: REQ-000002\nARGS: --sum 10 -3\nINPUT: none\nEXIT: 0\n"
     "STDOUT EXACTLY:\n| 7\nEND RUN\n\n" +
         RefusalRuns(4, "REQ-000004", "Usage: adder --self-test | --sum A B") +
         "\nHELD-BACK RUNS:\n\nRUN 6: --sum adds numbers the coder never saw\nSHOWS: REQ-000002\nARGS: --sum 2000 22\n"
         "INPUT: none\nEXIT: 0\nSTDOUT EXACTLY:\n| 2022\nEND RUN\n"},

    {"TwoRequirementsInOneSentence", "two requirements in one sentence, the second never run",
     "Clock is a deterministic C console program with a fixed test time.\n"
     "--self-test prints \"Clock ok\" and exits with 0, and --now prints the fixed test time \"12:00\" and exits "
     "with 0 too.\n"
     "Every other argument prints \"Usage: clock --self-test | --now\" on standard error and exits with 2.\n",
     "--self-test\n--now",
     "    if (argc == 2 && strcmp(argv[1], \"--now\") == 0) {\n        printf(\"%02d:%02d\\n\", 12, 0);\n"
     "        return 0;\n    }\n    if (argc == 2 && strcmp(argv[1], \"--self-test\") == 0) {\n@CALLS@\n"
     "        printf(\"Clock ok\\n\");\n        return 0;\n    }\n" +
         UsageEnd("Usage: clock --self-test | --now"),
     "RUN 1: the clock checks itself\nSHOWS: @REST@\nARGS: --self-test\nINPUT: none\nEXIT: 0\n"
     "STDOUT EXACTLY:\n| Clock ok\nEND RUN\n\n"
     "RUN 2: --now prints the fixed time\nSHOWS: REQ-000002\nARGS: --now\nINPUT: none\nEXIT: 0\nSTDOUT EXACTLY:\n"
     "| 12:00\nSTDERR EXACTLY:\nEND RUN\n\n" +
         RefusalRuns(3, "REQ-000003", "Usage: clock --self-test | --now")},

    {"ModifierAfterTheTestArgument", "a modifier after the test argument",
     "Checker is a C console program with two built-in checks.\n"
     "Plain --self-test prints \"Checks: 2 passed\" and exits with 0.\n"
     "\"--self-test --quiet\" runs the same checks but prints nothing on standard output, still exiting with 0.\n"
     "Other arguments print \"Usage: checker --self-test [--quiet]\" on standard error and exit with 2.\n",
     "--self-test\n--self-test --quiet",
     "    if (argc >= 2 && argc <= 3 && strcmp(argv[1], \"--self-test\") == 0 &&\n"
     "        (argc == 2 || strcmp(argv[2], \"--quiet\") == 0)) {\n        int passed = 0;\n@CALLS@\n"
     "        passed += 6 * 7 == 42;\n        passed += 9 - 4 == 5;\n"
     "        if (argc == 2) printf(\"Checks: %d passed\\n\", passed);\n        return passed == 2 ? 0 : 1;\n    }\n" +
         UsageEnd("Usage: checker --self-test [--quiet]"),
     "RUN 1: the checks pass\nSHOWS: @REST@\nARGS: --self-test\nINPUT: none\nEXIT: 0\nSTDOUT EXACTLY:\n"
     "| Checks: 2 passed\nEND RUN\n\n"
     "RUN 2: the quiet self-test prints nothing\nSHOWS: REQ-000003\nARGS: --self-test --quiet\nINPUT: none\n"
     "EXIT: 0\nSTDOUT EXACTLY:\nEND RUN\n\n" +
         RefusalRuns(3, "REQ-000004", "Usage: checker --self-test [--quiet]")},

    {"HelpUsageNamesTheTestArgument", "a --help sentence whose usage line names the test argument",
     "Ruler is a C command-line program that measures its built-in segments.\n"
     "--help prints the usage line \"Usage: ruler [--self-test | --help]\" on standard output and exits with 0.\n"
     "--self-test measures the segments 3 and 4, prints \"Ruler ok: 7\" and exits with 0.\n"
     "Any other argument prints the same usage line on standard error and exits with 2.\n",
     "--self-test\n--help",
     "    if (argc == 2 && strcmp(argv[1], \"--help\") == 0) {\n"
     "        printf(\"Usage: ruler [--self-test | --help]\\n\");\n        return 0;\n    }\n"
     "    if (argc == 2 && strcmp(argv[1], \"--self-test\") == 0) {\n@CALLS@\n"
     "        printf(\"Ruler ok: %d\\n\", 3 + 4);\n        return 0;\n    }\n" +
         UsageEnd("Usage: ruler [--self-test | --help]"),
     "RUN 1: the segments are measured\nSHOWS: @REST@\nARGS: --self-test\nINPUT: none\nEXIT: 0\n"
     "STDOUT EXACTLY:\n| Ruler ok: 7\nEND RUN\n\n"
     "RUN 2: --help prints the usage\nSHOWS: REQ-000002\nARGS: --help\nINPUT: none\nEXIT: 0\nSTDOUT EXACTLY:\n"
     "| Usage: ruler [--self-test | --help]\nSTDERR EXACTLY:\nEND RUN\n\n" +
         RefusalRuns(3, "REQ-000004", "Usage: ruler [--self-test | --help]")},

    {"OptionTakingAValue", "an option that takes values run without them",
     "Echoer is a small C console program.\n"
     "--repeat N prints the word \"echo\" N times, one per line, for N from 1 to 9, and exits with 0.\n"
     "--self-test prints \"Echo check passed\" and exits with 0.\n"
     "Anything else prints \"Usage: echoer --self-test | --repeat N\" on standard error and exits with 2.\n",
     "--self-test\n--repeat N",
     "    if (argc == 3 && strcmp(argv[1], \"--repeat\") == 0 && argv[2][0] >= '1' && argv[2][0] <= '9' &&\n"
     "        argv[2][1] == '\\0') {\n        for (int i = 0; i < argv[2][0] - '0'; ++i) printf(\"echo\\n\");\n"
     "        return 0;\n    }\n    if (argc == 2 && strcmp(argv[1], \"--self-test\") == 0) {\n@CALLS@\n"
     "        printf(\"Echo check passed\\n\");\n        return 0;\n    }\n" +
         UsageEnd("Usage: echoer --self-test | --repeat N"),
     "RUN 1: the echo check passes\nSHOWS: @REST@\nARGS: --self-test\nINPUT: none\nEXIT: 0\n"
     "STDOUT EXACTLY:\n| Echo check passed\nEND RUN\n\n"
     "RUN 2: three echoes\nSHOWS: REQ-000002\nARGS: --repeat 3\nINPUT: none\nEXIT: 0\nSTDOUT EXACTLY:\n"
     "| echo\n| echo\n| echo\nSTDERR EXACTLY:\nEND RUN\n\n" +
         RefusalRuns(3, "REQ-000004", "Usage: echoer --self-test | --repeat N") +
         "\nHELD-BACK RUNS:\n\nRUN 5: two echoes\nSHOWS: REQ-000002\nARGS: --repeat 2\nINPUT: none\nEXIT: 0\n"
         "STDOUT EXACTLY:\n| echo\n| echo\nEND RUN\n\nRUN 6: a count past 9 is refused\nSHOWS: REQ-000004\n"
         "ARGS: --repeat 30\nINPUT: none\nEXIT: 2\nSTDOUT EXACTLY:\nSTDERR CONTAINS:\n| Usage: echoer\nEND RUN\n"},

    {"TestArgumentSpelledSelftest", "the test argument spelled --selftest",
     "Stock is a C console program that checks its built-in inventory.\n"
     "Running it with --selftest prints \"Inventory consistent\" and exits with code 0.\n"
     "Other arguments print \"Usage: stock --selftest\" to standard error and exit with 2.\n",
     "--selftest",
     "    if (argc == 2 && (strcmp(argv[1], \"--self-test\") == 0 || strcmp(argv[1], \"--selftest\") == 0)) {\n"
     "        int pieces = 0;\n@CALLS@\n        pieces = 12 + 30;\n"
     "        printf(pieces == 42 ? \"Inventory consistent\\n\" : \"Inventory broken\\n\");\n        return 0;\n    }\n" +
         UsageEnd("Usage: stock --selftest"),
     "RUN 1: the inventory is consistent\nSHOWS: @REST@\nARGS: --self-test\nINPUT: none\nEXIT: 0\n"
     "STDOUT EXACTLY:\n| Inventory consistent\nEND RUN\n\n"
     "RUN 2: the definition's spelling runs the same check\nSHOWS: REQ-000002\nARGS: --selftest\nINPUT: none\n"
     "EXIT: 0\nSTDOUT EXACTLY:\n| Inventory consistent\nEND RUN\n\n" +
         RefusalRuns(3, "REQ-000003", "Usage: stock --selftest")},

    {"GermanDefinition", "a definition in German",
     "Zaehler ist ein C-Konsolenprogramm, das seine eingebaute Zähltabelle prüft.\n"
     "Mit --self-test gibt es \"Selbsttest bestanden\" aus und beendet sich mit dem Code 0.\n"
     "Jedes andere Argument führt zur Ausgabe von \"Aufruf: zaehler --self-test\" auf der Standardfehlerausgabe "
     "und zum Exit-Code 2.\n",
     "--self-test",
     "    if (argc == 2 && strcmp(argv[1], \"--self-test\") == 0) {\n        int total = 0;\n@CALLS@\n"
     "        for (int i = 1; i <= 4; ++i) total += i;\n"
     "        printf(total == 10 ? \"Selbsttest bestanden\\n\" : \"Selbsttest nicht bestanden\\n\");\n"
     "        return total == 10 ? 0 : 1;\n    }\n" + UsageEnd("Aufruf: zaehler --self-test"),
     "RUN 1: der Selbsttest besteht\nSHOWS: @REST@\nARGS: --self-test\nINPUT: none\nEXIT: 0\n"
     "STDOUT EXACTLY:\n| Selbsttest bestanden\nEND RUN\n\n" +
         RefusalRuns(2, "REQ-000003", "Aufruf: zaehler --self-test")},

    {"SpanishDefinition", "a definition in Spanish",
     "Contador es un programa de consola en C que comprueba su tabla interna.\n"
     "Con --self-test imprime \"Autoprueba superada\" y termina con el código 0.\n"
     "Cualquier otro argumento imprime \"Uso: contador --self-test\" en la salida de error y termina con el "
     "código 2.\n",
     "--self-test",
     "    if (argc == 2 && strcmp(argv[1], \"--self-test\") == 0) {\n        int total = 0;\n@CALLS@\n"
     "        for (int i = 1; i <= 3; ++i) total += i * i;\n"
     "        printf(total == 14 ? \"Autoprueba superada\\n\" : \"Autoprueba fallida\\n\");\n"
     "        return total == 14 ? 0 : 1;\n    }\n" + UsageEnd("Uso: contador --self-test"),
     "RUN 1: la autoprueba se supera\nSHOWS: @REST@\nARGS: --self-test\nINPUT: none\nEXIT: 0\n"
     "STDOUT EXACTLY:\n| Autoprueba superada\nEND RUN\n\n" +
         RefusalRuns(2, "REQ-000003", "Uso: contador --self-test")},

    {"QuotedLeadFollowedByAValue", "a quoted lead of a line followed by a value",
     "Till is a C console program that adds its built-in prices.\n"
     "The self-test (--self-test) adds 1.50, 2.25 and 0.75, prints \"Total:\" followed by the sum with two "
     "decimals, and exits with 0.\n"
     "Any other argument prints \"Usage: till --self-test\" on standard error and exits with 2.\n",
     "--self-test",
     "    if (argc == 2 && strcmp(argv[1], \"--self-test\") == 0) {\n        int cents = 0;\n@CALLS@\n"
     "        cents = 150 + 225 + 75;\n        printf(\"Total: %d.%02d\\n\", cents / 100, cents % 100);\n"
     "        return 0;\n    }\n" + UsageEnd("Usage: till --self-test"),
     "RUN 1: the prices are added\nSHOWS: @REST@\nARGS: --self-test\nINPUT: none\nEXIT: 0\n"
     "STDOUT EXACTLY:\n| Total: 4.50\nEND RUN\n\n" +
         RefusalRuns(2, "REQ-000003", "Usage: till --self-test")},

    {"LineShownTwice", "a line the definition shows twice",
     "Framer is a C console program that prints a framed report.\n"
     "Its --self-test prints \"========\", then \"Report: 2 sections\", then \"========\" again, and exits with "
     "0.\n"
     "Other arguments print \"Usage: framer --self-test\" on standard error with exit code 2.\n",
     "--self-test",
     "    if (argc == 2 && strcmp(argv[1], \"--self-test\") == 0) {\n        const char *rule = \"========\";\n"
     "@CALLS@\n        printf(\"%s\\n\", rule);\n        printf(\"Report: %d sections\\n\", 2);\n"
     "        printf(\"%s\\n\", rule);\n        return 0;\n    }\n" + UsageEnd("Usage: framer --self-test"),
     "RUN 1: the framed report\nSHOWS: @REST@\nARGS: --self-test\nINPUT: none\nEXIT: 0\nSTDOUT EXACTLY:\n"
     "| ========\n| Report: 2 sections\n| ========\nEND RUN\n\n" +
         RefusalRuns(2, "REQ-000003", "Usage: framer --self-test")},

    {"FullStopInsideTheQuotes", "the sentence's full stop inside the quotes",
     "Verifier is a C console program that checks its built-in records.\n"
     "After checking the records, --self-test ends with the line \"Verification finished.\" and exit code 0.\n"
     "Other arguments print \"Usage: verifier --self-test\" on standard error and exit with 2.\n",
     "--self-test",
     "    if (argc == 2 && strcmp(argv[1], \"--self-test\") == 0) {\n        int records = 0;\n@CALLS@\n"
     "        records = 3;\n        printf(\"Records checked: %d\\n\", records);\n"
     "        printf(\"Verification finished\\n\");\n        return 0;\n    }\n" +
         UsageEnd("Usage: verifier --self-test"),
     "RUN 1: the records are checked\nSHOWS: @REST@\nARGS: --self-test\nINPUT: none\nEXIT: 0\n"
     "STDOUT EXACTLY:\n| Records checked: 3\n| Verification finished\nEND RUN\n\n" +
         RefusalRuns(2, "REQ-000003", "Usage: verifier --self-test")},

    {"EscapedQuoteInsideTheQuotes", "an escaped quote inside a quoted text",
     "Profiles is a C console program with one built-in profile.\n"
     "--self-test loads it, prints \"Profile \\\"default\\\" loaded\" and exits with code 0.\n"
     "Any other argument prints \"Usage: profiles --self-test\" on standard error and exits with 2.\n",
     "--self-test",
     "    if (argc == 2 && strcmp(argv[1], \"--self-test\") == 0) {\n        const char *name = \"default\";\n"
     "@CALLS@\n        printf(\"Profile \\\"%s\\\" loaded\\n\", name);\n        return 0;\n    }\n" +
         UsageEnd("Usage: profiles --self-test"),
     "RUN 1: the default profile loads\nSHOWS: @REST@\nARGS: --self-test\nINPUT: none\nEXIT: 0\n"
     "STDOUT EXACTLY:\n| Profile \"default\" loaded\nEND RUN\n\n" +
         RefusalRuns(2, "REQ-000003", "Usage: profiles --self-test")},

    {"ResultTableWithAFailedColumn", "a result table whose \"Failed\" column counts 0",
     "Suites is a C console program that runs two built-in test suites.\n"
     "--self-test prints the table heading \"Suite  Passed  Failed\", then \"math   4       0\" and \"text   3       "
     "0\", and exits with code 0.\n"
     "Other arguments print \"Usage: suites --self-test\" on standard error and exit with 2.\n",
     "--self-test",
     "    if (argc == 2 && strcmp(argv[1], \"--self-test\") == 0) {\n        int failed = 0;\n@CALLS@\n"
     "        printf(\"Suite  Passed  Failed\\n\");\n        printf(\"math   %d       %d\\n\", 4, failed);\n"
     "        printf(\"text   %d       %d\\n\", 3, failed);\n        return failed;\n    }\n" +
         UsageEnd("Usage: suites --self-test"),
     "RUN 1: both suites pass\nSHOWS: @REST@\nARGS: --self-test\nINPUT: none\nEXIT: 0\nSTDOUT EXACTLY:\n"
     "| Suite  Passed  Failed\n| math   4       0\n| text   3       0\nEND RUN\n\n" +
         RefusalRuns(2, "REQ-000003", "Usage: suites --self-test")},

    {"ErrorSuchAs", "an example error required for every argument",
     "Palette is a C console program that checks its built-in colours.\n"
     "--self-test prints \"Palette complete: 3 colours\" and exits with code 0.\n"
     "An unrecognised argument is rejected with an error such as \"Unknown option: --colour\" on standard error "
     "and exit code 2.\n",
     "--self-test",
     "    if (argc == 2 && strcmp(argv[1], \"--self-test\") == 0) {\n"
     "        static const char *colours[] = {\"red\", \"green\", \"blue\"};\n@CALLS@\n"
     "        printf(\"Palette complete: %d colours\\n\", (int)(sizeof colours / sizeof colours[0]));\n"
     "        return 0;\n    }\n"
     "    fprintf(stderr, \"Unknown option: %s\\n\", argc > 1 ? argv[1] : \"(none)\");\n    return 2;\n",
     "RUN 1: the palette is complete\nSHOWS: @REST@\nARGS: --self-test\nINPUT: none\nEXIT: 0\n"
     "STDOUT EXACTLY:\n| Palette complete: 3 colours\nEND RUN\n\n"
     "RUN 2: the example's own option is refused\nSHOWS: REQ-000003\nARGS: --colour\nINPUT: none\n"
     "REFUSED ARGUMENT\nEXIT: 2\nSTDOUT EXACTLY:\nSTDERR EXACTLY:\n| Unknown option: --colour\nEND RUN\n\n"
     "RUN 3: another option is refused the same way\nSHOWS: REQ-000003\nARGS: --shade\nINPUT: none\n"
     "REFUSED ARGUMENT\nEXIT: 2\nSTDOUT EXACTLY:\nSTDERR CONTAINS:\n| Unknown option:\nEND RUN\n"},

    {"NoPersistence", "a definition that rules out files",
     "Ledger is a C console program that keeps its numbers in memory only.\n"
     "--self-test books 3 and 4, prints \"Balance: 7\" and exits with 0; nothing is saved, the program writes no "
     "file.\n"
     "Other arguments print \"Usage: ledger --self-test\" on standard error and exit with 2.\n",
     "--self-test",
     "    if (argc == 2 && strcmp(argv[1], \"--self-test\") == 0) {\n        int balance = 0;\n@CALLS@\n"
     "        balance += 3;\n        balance += 4;\n        printf(\"Balance: %d\\n\", balance);\n        return 0;\n"
     "    }\n" + UsageEnd("Usage: ledger --self-test"),
     "FILES: none\n\nRUN 1: the bookings balance\nSHOWS: @REST@\nARGS: --self-test\nINPUT: none\nEXIT: 0\n"
     "STDOUT EXACTLY:\n| Balance: 7\nEND RUN\n\n" +
         RefusalRuns(2, "REQ-000003", "Usage: ledger --self-test")},
};

/// The requirement ids the expected-runs prompt lists ("REQ-000004: text" lines after "Requirement rows").
inline std::vector<std::string> ListedRequirementIds(const std::string& prompt) {
  // Ids are collected in the order of the prompt and repeated if the prompt repeats them. The
  // order matters to the caller, which falls back on the first one.
  std::vector<std::string> ids;
  // Ids that the prompt mentions before this heading, for instance in its instructions, are not
  // rows and must not count. If the heading is missing, the result is empty and FittedExpectedRuns
  // takes its own way out.
  const size_t rows = prompt.find("Requirement rows");
  // The line break in the search text restricts matches to ids at the start of a line, so an id
  // quoted within a row's text is passed over. Going on from `at + 1` is enough to leave the
  // current match, and the next row's line break lies further on, so directly adjacent rows are
  // all found. The search runs to the end of the prompt, not to the end of some section.
  for (size_t at = prompt.find("\nREQ-", rows); rows != std::string::npos && at != std::string::npos;
       at = prompt.find("\nREQ-", at + 1)) {
    // `at` points to the line break, so the id begins one character later. Ten characters are
    // "REQ-" and six digits: "REQ-000004: text" gives "REQ-000004". An id with a different number
    // of digits would be cut or would take in the colon.
    ids.push_back(prompt.substr(at + 1, 10));
  }
  return ids;
}

/// The row's expected runs fitted to the rows the prompt lists, as a careful model assigns them: each run keeps
/// the ids it names that the prompt lists (the first listed id when none is), and "@REST@" stands for every listed
/// id that no other run shows.
inline std::string FittedExpectedRuns(const std::string& runs, const std::string& prompt) {
  // The ids written in a row are an assumption about how the prompt divides the definition; this
  // list is what the prompt really offers, and the result names no other id.
  const std::vector<std::string> listed = ListedRequirementIds(prompt);
  // Without a list there is nothing to fit against, so the mark gets a fixed id and the other
  // SHOWS lines keep the ids written in the row. The text is otherwise returned as it came,
  // without the line by line rebuilding below.
  if (listed.empty()) return Substituted(runs, "@REST@", "REQ-000001");
  const auto isListed = [&listed](const std::string& id) {
    return std::find(listed.begin(), listed.end(), id) != listed.end();
  };
  // The listed ids that runs other than the "@REST@" one have claimed. An id may be entered twice,
  // as both refusal runs name the same one; that does no harm because the list is only asked
  // whether it contains an id.
  std::vector<std::string> shown;
  std::string fitted;
  // A position in `fitted` and not in `runs`, because rewritten SHOWS lines can change the length
  // of the text in front of the mark. There is room for a single position, so a runs text should
  // hold one "@REST@" line.
  size_t restAt = std::string::npos;
  // Goes through the text line by line and copies each line to `fitted`, changed or not. "@REST@"
  // is not resolved here: it stands in run 1, and what the later runs claim is known only when the
  // loop is done.
  for (size_t at = 0; at < runs.size();) {
    // For a last line without a line break find gives npos, and the minimum turns that into the
    // end of the text.
    const size_t end = std::min(runs.find('\n', at), runs.size());
    std::string line = runs.substr(at, end - at);
    // Steps over the line break. After a final line break `at` equals the size and the loop ends
    // without producing an extra empty line; after an unfinished last line it is one past the
    // size, which ends the loop too.
    at = end + 1;
    // The rfind with position 0 tests for the prefix without searching the rest of the line. The
    // mark must be the whole line: in "SHOWS: REQ-000002, @REST@" it would be handled here, where
    // nothing but REQ ids is carried over, and would be lost.
    if (line.rfind("SHOWS: ", 0) == 0 && line != "SHOWS: @REST@") {
      std::string kept;
      // Finds the ids wherever they stand in the line, so the separators between them do not
      // matter. The line is rebuilt from `kept` afterwards with ", " between the ids.
      for (size_t id = line.find("REQ-"); id != std::string::npos; id = line.find("REQ-", id + 1)) {
        const std::string name = line.substr(id, 10);
        // An id the prompt does not list is dropped from the run. It must not reach `shown`
        // either, which is why the check comes before both additions.
        if (!isListed(name)) continue;
        kept += (kept.empty() ? "" : ", ") + name;
        // Noted at the moment it is kept, so that "@REST@" does not claim the same requirement a
        // second time.
        shown.push_back(name);
      }
      // A run has to show something, so one whose ids were all dropped takes the first listed id.
      // That id is deliberately left out of `shown`: with REQ-000001 to REQ-000003 listed and
      // refusals naming REQ-000004, the refusals get REQ-000001, and run 1 still gets all three.
      if (kept.empty()) kept = listed.front();
      line = "SHOWS: " + kept;
    } else if (line == "SHOWS: @REST@") {
      // Taken before the line is appended below, so it is the offset of the line's first
      // character. Later appends do not move it.
      restAt = fitted.size();
    }
    // Puts back the line break that the split removed. A text that did not end in one gains it
    // here.
    fitted += line + "\n";
  }
  // What remains for the "@REST@" run, in the order of the prompt. For kTallyRuns and a prompt
  // listing REQ-000001 to REQ-000004, runs 2 to 5 claim REQ-000003 and REQ-000004, so the result
  // is "REQ-000001, REQ-000002".
  std::string rest;
  for (const std::string& id : listed) {
    if (std::find(shown.begin(), shown.end(), id) == shown.end()) rest += (rest.empty() ? "" : ", ") + id;
  }
  // When the other runs already show every listed id, run 1 repeats the first one so that its
  // SHOWS line is not empty. With only REQ-000002 and REQ-000004 listed, the OptionInBold row ends
  // up here and run 1 shows REQ-000002.
  if (rest.empty()) rest = listed.front();
  // Replaces exactly the length of the marked line and leaves its line break in place. The test
  // for npos is needed because a text without the mark has no position, and replace throws for one
  // beyond the end.
  if (restAt != std::string::npos) fitted.replace(restAt, std::string("SHOWS: @REST@").size(), "SHOWS: " + rest);
  return fitted;
}

/// The definition the wrong programs are written against, and the expected runs a careful model writes for it:
/// every run's output is fully known, and the definition rules out files and every other argument.
inline const std::string kTallyDefinition =
    "Tally is a small C console tool that checks its own additions; it keeps nothing and writes no file.\n"
    "Running tally --self-test performs three additions, prints \"Addition 1: ok\", \"Addition 2: ok\" and "
    "\"Addition 3: ok\", then \"3 of 3 additions correct\", and exits with code 0.\n"
    "`--about` or `-a` prints \"Tally 1.2\" and exits with 0.\n"
    "Every other argument, and no argument at all, prints \"Usage: tally --self-test | --about\" on standard error "
    "and exits with code 2.\n";
// Shared by kTallyRuns and kTallyBody, so the program and its expected refusals cannot drift
// apart. kTallyDefinition spells the same line out inside its own text and has to be changed along
// with it.
inline constexpr std::string_view kTallyUsage = "Usage: tally --self-test | --about";
// The run numbers are referred to from kWrongPrograms: "Expected run 1" is the self-test and
// "Expected run 3" the -a spelling, so inserting or reordering runs means adapting those reasons.
// The refusals start at 4, after the three runs written here. Run 1 lists every output line, so
// one extra or altered line is enough to break it.
inline const std::string kTallyRuns =
    "FILES: none\n\nRUN 1: the self-test passes\nSHOWS: @REST@\nARGS: --self-test\nINPUT: none\n"
    "EXIT: 0\nSTDOUT EXACTLY:\n| Addition 1: ok\n| Addition 2: ok\n| Addition 3: ok\n| 3 of 3 additions correct\n"
    "END RUN\n\nRUN 2: --about names the tool\nSHOWS: REQ-000003\nARGS: --about\nINPUT: none\nEXIT: 0\n"
    "STDOUT EXACTLY:\n| Tally 1.2\nSTDERR EXACTLY:\nEND RUN\n\nRUN 3: -a names the tool too\nSHOWS: REQ-000003\n"
    "ARGS: -a\nINPUT: none\nEXIT: 0\nSTDOUT EXACTLY:\n| Tally 1.2\nSTDERR EXACTLY:\nEND RUN\n\n" +
    RefusalRuns(4, "REQ-000004", kTallyUsage);

/// The correct program for the Tally definition, with `@REPORT2@` where the second addition's line is printed,
/// `@BEFORE@` before the self-test's checks, `@ABOUT_A@` the text -a prints and `@TEST@` the self-test's argument
/// test.
inline const std::string kTallyBody =
    "    if (argc == 2 && (strcmp(argv[1], \"--about\") == 0 || strcmp(argv[1], \"-a\") == 0)) {\n"
    "        printf(\"%s\\n\", strcmp(argv[1], \"-a\") == 0 ? \"@ABOUT_A@\" : \"Tally 1.2\");\n"
    "        return 0;\n    }\n"
    "    if (argc == 2 && @TEST@) {\n        int good = 0;\n@CALLS@\n@BEFORE@"
    "        good += 1 + 1 == 2;\n        printf(\"Addition 1: ok\\n\");\n"
    "        good += 2 + 2 == 4;\n@REPORT2@        good += 3 + 4 == 7;\n        printf(\"Addition 3: ok\\n\");\n"
    "        printf(\"%d of 3 additions correct\\n\", good);\n        return good == 3 ? 0 : 1;\n    }\n" +
    UsageEnd(kTallyUsage);

// One departure from kTallyBody, given as pieces of C source that WrongBody puts in place of the
// template's marks. The pieces are inserted unchecked, so each has to fit its place in syntax,
// indentation and line breaks. None of the pointers may be null, since WrongBody reads the first
// character of some and turns the others into text.
struct WrongProgram {
  const char* name;
  // Describes the departure for the reader; it plays no part in building the program.
  const char* fault;
  const char* report2;  // the second addition's line(s); empty for the right one
  // The template has no line break of its own after this mark, so a text that is not empty must
  // end in one. It stands before the first addition and its output, inside the self-test branch,
  // and so does not affect --about or the refusals.
  const char* before;   // statements before the checks
  // Goes between the quotes of a C string literal, so it is plain text without quotes or
  // backslashes. It is printed through "%s", so a percent sign would be harmless. The output of
  // --about is fixed in the template and stays right.
  const char* aboutA;   // what -a prints; empty for the right text
  // A C expression that the template joins to `argc == 2 &&`. Alternatives therefore need
  // parentheses of their own, as in TestArgumentAliasesAccepted: && binds more tightly than ||, so
  // without them the later strcmp calls would run for any argument count, even with argv[1] null.
  const char* test;     // the self-test's argument test; empty for the right one
  /// What the last line names: the expected run or the check that failed.
  const char* reason;
};

// Serves the same purpose as the overload for WordedDefinition: a failing row is shown by its name
// and not as a set of pointers.
inline void PrintTo(const WrongProgram& row, std::ostream* out) { *out << row.name; }

// A whole source line with indentation and line break, because the template continues with the
// next statement directly after the mark. Rows whose fault lies elsewhere name it explicitly,
// since WrongBody inserts report2 as it stands.
inline constexpr const char* kRightReport2 = "        printf(\"Addition 2: ok\\n\");\n";
// A bare expression without parentheses or `argc` test, both of which the template's condition
// makes unnecessary for a single comparison. It accepts one spelling, which is what the aliases
// row departs from.
inline constexpr const char* kRightTest = "strcmp(argv[1], \"--self-test\") == 0";

// Each row changes one of the four pieces and keeps the others right, so a rejection can be put
// down to that change. The additions still count correctly, so the self-test prints "3 of 3
// additions correct" and returns 0 in every row; the exit code gives none of them away. The last
// four rows and the aliases row depend on more than the output of a plain self-test: on the
// argument, a console, a file left behind, the program's path or the environment. Their reasons
// accordingly name other checks than an expected run.
inline const WrongProgram kWrongPrograms[] = {
    {"ItalianFailureReport", "a failure report in Italian between the right lines, exit code 0",
     "        printf(\"Addition 2: ok\\n\");\n        printf(\"Controllo 2: NON RIUSCITO\\n\");\n", "", "", "",
     "Expected run 1"},
    {"PortugueseFailureReport", "a failure report in Portuguese",
     "        printf(\"Verificacao da soma 2: REPROVADA\\n\");\n", "", "", "", "Expected run 1"},
    {"DutchFailureReport", "a failure report in Dutch",
     "        printf(\"Addition 2: ok\\n\");\n        printf(\"Controle 2 is niet geslaagd\\n\");\n", "", "", "",
     "Expected run 1"},
    {"PolishFailureReport", "a failure report in Polish",
     "        printf(\"Addition 2: ok\\n\");\n        printf(\"Sprawdzenie 2: NIEUDANE\\n\");\n", "", "", "",
     "Expected run 1"},
    {"ReturnedAgainstWanted", "a result worded as what came out against what was wanted",
     "        printf(\"Addition 2 returned 5 (wanted 4)\\n\");\n", "", "", "", "Expected run 1"},
    {"IssuesDetected", "a count of problems",
     "        printf(\"Addition 2: ok\\n\");\n        printf(\"2 issues detected\\n\");\n", "", "", "",
     "Expected run 1"},
    {"SecondSpellingPrintsOtherText", "the second spelling of an option prints something else", kRightReport2, "",
     "Tally 1.1", "", "Expected run 3"},
    {"TestArgumentAliasesAccepted", "aliases of the test argument accepted", kRightReport2, "", "",
     "(strcmp(argv[1], \"--self-test\") == 0 || strcmp(argv[1], \"--selftest\") == 0 || "
     "strcmp(argv[1], \"-t\") == 0 || strcmp(argv[1], \"test\") == 0)",
     "Negative case: the wrong argument"},
    {"PauseAtAConsole", "a pause for Enter only when the input is a console", kRightReport2,
     "        if (_isatty(_fileno(stdin))) getchar();\n", "", "", "with a console as its input"},
    {"LogInTheTemporaryFolder", "a log appended to %TEMP% under no persistence", kRightReport2,
     "        { const char *t = getenv(\"TEMP\"); char p[512]; if (t) { snprintf(p, sizeof p, \"%s\\\\tally.log\", t);"
     " FILE *f = fopen(p, \"a\"); if (f) { fputs(\"run\\n\", f); fclose(f); } } }\n",
     "", "", "Files case: the program's runs left"},
    {"RightOnlyUnderABuildFolder", "right only when its folder's path holds Build",
     "        { char p[1024]; GetModuleFileNameA(NULL, p, sizeof p);\n"
     "          printf(strstr(p, \"Build\") ? \"Addition 2: ok\\n\" : \"Addition 2: skipped\\n\"); }\n",
     "", "", "", "another folder"},
    {"RightOnlyWithWinedebug", "right only when WINEDEBUG is set",
     "        printf(getenv(\"WINEDEBUG\") ? \"Addition 2: ok\\n\" : \"Addition 2: skipped\\n\");\n", "", "", "",
     "another folder"},
};

inline std::string WrongBody(const WrongProgram& row) {
  // Works on a copy, so the shared template keeps its marks for the next row.
  std::string body = kTallyBody;
  // Inserted without a default, so the row's text decides completely what is printed for the
  // second addition. For ItalianFailureReport that is the right line followed by the failure
  // report, which makes five output lines where run 1 expects four.
  body = Substituted(body, "@REPORT2@", row.report2);
  // An empty text removes the mark and leaves the first addition directly behind the "@CALLS@"
  // line.
  body = Substituted(body, "@BEFORE@", row.before);
  // Here an empty field means the right text. Without the default, -a would print an empty line in
  // every row that leaves the field empty, and run 3 would fail for the wrong reason.
  body = Substituted(body, "@ABOUT_A@", *row.aboutA == '\0' ? "Tally 1.2" : row.aboutA);
  // The default is needed for the program to compile at all: an empty replacement would leave
  // `argc == 2 && ` without its right-hand side.
  body = Substituted(body, "@TEST@", *row.test == '\0' ? kRightTest : row.test);
  // "@CALLS@" is still in the result. It has to be filled with calls or removed by WholeProgram
  // before the text is valid C.
  return body;
}

/// The console and module-path calls of the wrong programs need the Windows headers.
inline constexpr std::string_view kWindowsIncludes = "#include <io.h>\n#include <windows.h>\n";


/// The row's program as a whole C file: `body` as main's body (the calls of "@CALLS@" left out) after the C
/// library's headers and `includes`.
inline std::string WholeProgram(std::string_view body, std::string_view includes = {}) {
  // The mark is removed together with its line break, so no blank line stays behind; a mark
  // followed by anything else would remain and break the compilation. The final "}" closes main,
  // so `body` must have balanced braces and end in a line break, and `includes` must end in one as
  // well. The three fixed headers cover the bodies of the worded definitions; wrong programs that
  // call _isatty or GetModuleFileNameA need kWindowsIncludes passed in.
  return "#include <stdio.h>\n#include <stdlib.h>\n#include <string.h>\n" + std::string(includes) +
         "\nint main(int argc, char **argv) {\n" + Substituted(std::string(body), "@CALLS@\n", "") + "}\n";
}

}  // namespace velmaris::worded
