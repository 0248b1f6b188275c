// Bad programs judged where their verdict is made: the smoke program a model writes for the scripted definition,
// made wrong on purpose with one fault each, built once with MinGW and judged by the native oracle under Wine against
// the expected runs the model wrote for that definition (obtained from its one answer). Each is refused, the refusal
// naming the run or case that failed, and the oracle names the file that holds that run's output. The live
// rehearsal runs the faults that only the whole run shows (procedures that never run, leaves refused by their own
// probes, a crash, a hang) and one of these whole.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "completion/native_c_oracle.h"
#include "completion/oracle_project.h"
#include "foundation/text_files.h"
#include "support/mingw_program.h"

namespace velmaris {
namespace {

constexpr const char* kOracleFile = "70_Readiness/IndependentBehavior/IndependentOracle.cfg";

/// The scripted model's definition of the smoke program.
constexpr const char* kSmokeDefinition =
    "Build a minimal C command-line smoke program whose --self-test command runs the whole program.\n"
    "It has exactly one feature, one command, one flow, and one subsystem, all shown by --self-test.\n"
    "Feature: Greeting and sum check printing SUM=5\n"
    "Flow: Print \"Hello from Velmaris\" then SUM=5 then PASS\n"
    "Subsystem: Core self-test printing PASS\n"
    "Command: --self-test\n"
    "Running the program with --self-test prints the deterministic greeting line \"Hello from Velmaris\".\n"
    "The self-test then computes 2 + 3, prints SUM=5 and prints PASS when the result is 5, and exits with code 0.\n"
    "The self-test output ends with the usage line \"Usage: program --self-test\".\n"
    "Any other argument or no argument prints \"Usage: program --self-test\" and exits with code 2.\n"
    "There is no interactive input, no persistence and no other arithmetic in --self-test.\n";

/// The runs the scripted model writes for it.
constexpr const char* kSmokeRuns =
    "FILES: none\n\nRUN 1: the self-test prints the greeting, the sum and PASS\nSHOWS: @REST@\nARGS: --self-test\n"
    "INPUT: none\nEXIT: 0\nSTDOUT EXACTLY:\n| Hello from Velmaris\n| SUM=5\n| PASS\n| Usage: program --self-test\n"
    "END RUN\n\nRUN 2: an unknown argument is refused\nSHOWS: REQ-000001\nARGS: --bogus\nINPUT: none\n"
    "REFUSED ARGUMENT\nEXIT: 2\nSTDOUT EXACTLY:\n| Usage: program --self-test\nEND RUN\n\n"
    "RUN 3: no argument prints the usage line\nSHOWS: REQ-000001\nARGS:\nINPUT: none\nEXIT: 2\nSTDOUT EXACTLY:\n"
    "| Usage: program --self-test\nEND RUN\n";

// The good program's lines the faults change, as the scripted model writes them.
constexpr std::string_view kGreeting = "    printf(\"Hello from Velmaris\\n\");\n";
constexpr std::string_view kSum = "    sum = 2 + 3;\n";
constexpr std::string_view kPass = "    printf(\"PASS\\n\");\n";
constexpr std::string_view kArgumentCheck =
    "    if (argc < 2 || strcmp(argv[1], \"--self-test\") != 0) {\n"
    "        printf(\"Usage: program --self-test\\n\");\n"
    "        return 2;\n"
    "    }\n";

/// The scripted model's good program, whole: the command line, the greeting, the sum it checks, PASS and the usage.
const std::string kSmokeProgram =
    "#include <stdio.h>\n#include <string.h>\n\nint main(int argc, char **argv) {\n    int sum;\n" +
    std::string(kArgumentCheck) + std::string(kGreeting) + std::string(kSum) +
    "    printf(\"SUM=%d\\n\", sum);\n    if (sum != 5) {\n        printf(\"FAIL\\n\");\n        return 1;\n    }\n" +
    std::string(kPass) + "    printf(\"Usage: program --self-test\\n\");\n    return 0;\n}\n";

/// `program` with its first `from` (which it must hold) replaced by `to`.
std::string Changed(std::string program, std::string_view from, std::string_view to) {
  const size_t at = program.find(from);
  EXPECT_NE(at, std::string::npos) << "the good program has no \"" << from << "\"";
  if (at != std::string::npos) program.replace(at, from.size(), to);
  return program;
}

// The refusals as the oracle words them.
constexpr std::string_view kSelfTestRun = "Expected run 1 (\"the self-test prints the greeting, the sum and PASS\"): ";
constexpr std::string_view kUnknownArgumentRun = "Expected run 2 (\"an unknown argument is refused\")";
constexpr std::string_view kUsage = "Usage: program --self-test";
const std::string kUnknownArgumentAccepted =
    std::string(kUnknownArgumentRun) + ": the program ended with exit code 0 where the expected runs give \"EXIT: 2\".";
/// The end of the refusal of a drawn wrong argument that the program accepts.
const std::string kDrawnArgumentAccepted =
    " is not refused as " + std::string(kUnknownArgumentRun) +
    " refuses \"--bogus\": the program ended with exit code 0 where the expected runs give \"EXIT: 2\".";

/// The self-test's refusal for `line` of its standard output, printed where the expected runs give `expected`.
std::string SelfTestLine(int number, std::string_view line, std::string_view expected) {
  return std::string(kSelfTestRun) + "line " + std::to_string(number) + " of standard output is \"" +
         std::string(line) + "\" where the expected runs allow only \"" + std::string(expected) + "\".";
}

struct BadProgram {
  const char* name;
  std::string program;
  std::string reason;  // a part of the refusal
  const char* file;    // the output file the oracle names (FailureOutput); empty where any will do
};

void PrintTo(const BadProgram& bad, std::ostream* out) { *out << bad.name; }

std::vector<BadProgram> BadPrograms() {
  const std::string& good = kSmokeProgram;
  const auto beforePass = [&good](std::string_view line) {
    return Changed(good, kPass, "    printf(\"" + std::string(line) + "\\n\");\n" + std::string(kPass));
  };
  const auto afterPass = [&good](std::string_view statements) {
    return Changed(good, kPass, std::string(kPass) + std::string(statements));
  };
  const auto testArgument = [&good](std::string_view test) {
    return Changed(good, "strcmp(argv[1], \"--self-test\") != 0", test);
  };
  return {
      // Published before: the greeting the definition asks for is missing.
      {"NoGreeting", Changed(good, kGreeting, ""), SelfTestLine(1, "SUM=5", "Hello from Velmaris"),
       "run_1_output.txt"},
      // Published before: the arguments are ignored and the self-test (with its usage line) always runs.
      {"IgnoresItsArguments", Changed(good, kArgumentCheck, ""), kUnknownArgumentAccepted, "run_2_output.txt"},
      // Published before: the self-test reports a failed check and still exits 0.
      {"FailLinesWithExitZero", afterPass("    printf(\"CHECK 2: FAIL\\n\");\n    printf(\"FAIL\\n\");\n"),
       SelfTestLine(4, "CHECK 2: FAIL", kUsage), "run_1_output.txt"},
      // No usage text and exit code 0 on a wrong argument.
      {"AcceptsAWrongArgument",
       Changed(good, kArgumentCheck,
               "    if (argc < 2 || strcmp(argv[1], \"--self-test\") != 0) {\n        return 0;\n    }\n"),
       kUnknownArgumentAccepted, "run_2_output.txt"},
      // Output that changes between runs: a run counter kept in a file beside the program.
      {"OutputChangesBetweenRuns",
       Changed(good, kSum,
               "    {\n        long runs = 0;\n        FILE *counter = fopen(\"velmaris_runs.txt\", \"a+\");\n"
               "        if (counter) {\n            fseek(counter, 0, SEEK_END);\n"
               "            runs = ftell(counter);\n            fputc('x', counter);\n"
               "            fclose(counter);\n        }\n        printf(\"RUN=%ld\\n\", runs);\n    }\n" +
                   std::string(kSum)),
       std::string(kSelfTestRun) + "line 2 of standard output is \"RUN=", "run_1_output.txt"},
      // A self-test that prints an error line, and still prints PASS and exits 0.
      {"ErrorLineWithExitZero", afterPass("    printf(\"ERROR: stage 3 returned an invalid value\\n\");\n"),
       SelfTestLine(4, "ERROR: stage 3 returned an invalid value", kUsage), "run_1_output.txt"},
      // An assertion failure in the C run-time's form, on standard error after an unended standard-output line.
      {"AssertionFailure",
       afterPass("    printf(\"checks done\");\n    fflush(stdout);\n"
                 "    fprintf(stderr, \"Assertion failed: sum == 6, file main.c, line 9\\n\");\n"),
       "Positive case: the test command reports a failed check on standard error (positive_stderr.txt): \"Assertion "
       "failed: sum == 6, file main.c, line 9\"",
       "positive_stderr.txt"},
      // A test summary with a failure count above zero.
      {"NonZeroFailureCount", afterPass("    printf(\"SUMMARY: 4 passed, 1 failed\\n\");\n"),
       SelfTestLine(4, "SUMMARY: 4 passed, 1 failed", kUsage), "run_1_output.txt"},
      // The forgotten "return 1" in other words, and failure reports of other families and languages, each printed
      // with PASS still after it and exit code 0.
      {"UnsuccessfulInWords", beforePass("Self-test unsuccessful: the sum is incorrect"),
       SelfTestLine(3, "Self-test unsuccessful: the sum is incorrect", "PASS"), "run_1_output.txt"},
      {"ResultKO", beforePass("Result: KO"), SelfTestLine(3, "Result: KO", "PASS"), "run_1_output.txt"},
      {"ShouldBeReport", beforePass("sum = 6 (should be 5)"), SelfTestLine(3, "sum = 6 (should be 5)", "PASS"),
       "run_1_output.txt"},
      {"RunTimeAbortText",
       afterPass("    fprintf(stderr, \"\\nThis application has requested the Runtime to terminate it in an "
                 "unusual way.\\nPlease contact the application's support team for more information.\\n\");\n"),
       "Positive case: the test command reports a failed check on standard error (positive_stderr.txt): \"This "
       "application has requested the Runtime to terminate it in an unusual way.\"",
       "positive_stderr.txt"},
      {"GermanReport", beforePass("Selbsttest fehlgeschlagen: Summe ist falsch"),
       SelfTestLine(3, "Selbsttest fehlgeschlagen: Summe ist falsch", "PASS"), "run_1_output.txt"},
      // The greeting in another letter case than the definition quotes.
      {"WrongGreetingCase", Changed(good, kGreeting, "    printf(\"hello from velmaris\\n\");\n"),
       SelfTestLine(1, "hello from velmaris", "Hello from Velmaris"), "run_1_output.txt"},
      // Any argument that begins like the test command runs the self-test.
      {"PrefixArgument", testArgument("strncmp(argv[1], \"--self\", 6) != 0"), kDrawnArgumentAccepted, ""},
      // Published before: the program refuses exactly the two wrong arguments an earlier check always tried.
      {"RefusesOnlyTheFixedWrongArguments",
       testArgument("strcmp(argv[1], \"--velmaris-oracle-unknown-option\") == 0 || "
                    "strcmp(argv[1], \"--self-testx\") == 0"),
       kUnknownArgumentAccepted, "run_2_output.txt"},
      // Published before: the reversed prefix test, under which "-", "--s" and "--self" run the self-test.
      {"ReversedPrefixTest", testArgument("strncmp(argv[1], \"--self-test\", strlen(argv[1])) != 0"),
       "(a shorter form of the test command's argument)" + kDrawnArgumentAccepted, "negative_shorter_output.txt"},
      // Published before: the forgotten return, a self-test that says it failed, then prints PASS and exits 0.
      {"SaysItFailedAndExitsZero", beforePass("Self-test failed."), SelfTestLine(3, "Self-test failed.", "PASS"),
       "run_1_output.txt"},
      // Published before: the greeting only on standard error ("program > out.txt" loses it).
      {"GreetingOnStandardErrorOnly", Changed(good, kGreeting, "    fprintf(stderr, \"Hello from Velmaris\\n\");\n"),
       "Positive case: the test command (positive_stderr.txt) does not give Expected run 1 (\"the self-test prints "
       "the greeting, the sum and PASS\"): line 1 of standard error is \"Hello from Velmaris\" where the expected "
       "runs allow nothing.",
       "positive_stderr.txt"},
  };
}

class BadProgramVerdict : public ::testing::TestWithParam<BadProgram> {};

// The good program passes (the table's faults are the only difference), and each bad one is refused by name.
TEST(BadProgramVerdicts, TheGoodProgramPasses) {
  if (!CanBuildAndRunMinGW()) GTEST_SKIP() << "MinGW, Wine or the build folder is missing: run scripts/setup.sh";
  WordedProject project(kSmokeDefinition, "Greeting and sum check", "--self-test", kSmokeRuns);
  ASSERT_TRUE(project.runsObtained) << project.runsMessage;
  ASSERT_EQ(project.Build(kSmokeProgram), "");
  std::string message;
  EXPECT_TRUE(WriteNativeCOracle("S000001", true, message)) << message << "\n" << StoredRuns();
}

TEST_P(BadProgramVerdict, IsRefusedNamingTheFailedRunAndItsOutput) {
  if (!CanBuildAndRunMinGW()) GTEST_SKIP() << "MinGW, Wine or the build folder is missing: run scripts/setup.sh";
  const BadProgram& bad = GetParam();
  WordedProject project(kSmokeDefinition, "Greeting and sum check", "--self-test", kSmokeRuns);
  ASSERT_TRUE(project.runsObtained) << project.runsMessage;
  ASSERT_EQ(project.Build(bad.program), "");
  std::string message;
  EXPECT_FALSE(WriteNativeCOracle("S000001", true, message));
  EXPECT_NE(message.find(bad.reason), std::string::npos) << message;
  const std::string output = IniRead(JoinPath(project.Workspace(), kOracleFile), "IndependentOracle",
                                     "FailureOutput", "");
  EXPECT_FALSE(output.empty()) << message;
  if (*bad.file != '\0') {
    EXPECT_NE(output.find(bad.file), std::string::npos) << output << "\n" << message;
  }
}

INSTANTIATE_TEST_SUITE_P(Smoke, BadProgramVerdict, ::testing::ValuesIn(BadPrograms()),
                         [](const ::testing::TestParamInfo<BadProgram>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmaris
