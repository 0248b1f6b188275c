// How the native oracle makes the expected runs: an input that ends, a run's own environment, value patterns, the
// runs held back from the coding model, the streams a self-test must leave empty, and a refusal's repeat known
// whatever names the check drew. Small C programs built in the test's project, run under the exe runner.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "completion/expected_runs_prompt.h"
#include "completion/native_c_oracle.h"
#include "completion/target_refusal.h"
#include "completion/toolchain_commands.h"
#include "definition/builtin_presets.h"
#include "foundation/project_paths.h"
#include "foundation/supervisor_runtime.h"
#include "foundation/text_helpers.h"
#include "foundation/text_files.h"
#include "platform/files.h"
#include "stubs/productive_evidence.h"
#include "support/mingw_program.h"
#include "support/stage_project.h"
#include "support/temp_folder.h"

namespace velmaris {
namespace {

constexpr const char* kOracle = "70_Readiness/IndependentBehavior/IndependentOracle.cfg";
constexpr const char* kHeldBackRunsFile = "20_Structure/26_Held_Back_Runs.txt";

/// A calculator whose commands take input, an environment setting and today's date.
constexpr const char* kCalcDefinition =
    "The calculator checks itself with --self-test and prints \"Self-test passed\". --square N prints N * N. "
    "--total reads one whole number per line until its input ends and prints \"Total: <sum>\". --greet prints "
    "\"Hello, <name>\" with the name the variable GREETER_NAME holds. --today prints \"Today is <date>\" with "
    "today's date. Any other argument is refused with \"Unknown option: <argument>\" and exit code 2.";
constexpr const char* kCalcCommands = "--self-test\r\n--square\r\n--total\r\n--greet\r\n--today";

/// One run of the runs file, its lines joined by CR LF.
std::string Run(std::string_view header, const std::vector<std::string_view>& lines) {
  std::string text(header);
  text += "\r\n";
  for (std::string_view line : lines) {
    if (!line.empty()) text.append(line).append("\r\n");
  }
  return text + "END RUN\r\n";
}

/// The shown runs: the self-test with its standard error empty (`selfTestError` in place of that block; empty: the
/// stream left open, as older files leave it), a refusal,
/// the total of no input and of two lines, the square of 7, the greeting with its variable, today's date, no
/// argument.
std::string ShownRuns(std::string_view selfTestError = "STDERR EXACTLY:") {
  return Run("RUN 1: the self-test passes",
             {"SHOWS: REQ-000001", "ARGS: --self-test", "INPUT: none", "EXIT: 0", "STDOUT EXACTLY:",
              "| Self-test passed", selfTestError}) +
         "\r\n" +
         Run("RUN 2: an unknown option is refused",
             {"SHOWS: REQ-000002", "ARGS: --bogus", "INPUT: none", "REFUSED ARGUMENT", "EXIT: 2", "STDOUT EXACTLY:",
              "STDERR EXACTLY:", "| Unknown option: --bogus"}) +
         "\r\n" +
         Run("RUN 3: the total of no input",
             {"SHOWS: REQ-000003", "ARGS: --total", "INPUT: none", "EXIT: 0", "STDOUT EXACTLY:", "| Total: 0"}) +
         "\r\n" +
         Run("RUN 4: the total of two lines", {"SHOWS: REQ-000003", "ARGS: --total", "INPUT:", "| 2", "| 3",
                                               "EXIT: 0", "STDOUT EXACTLY:", "| Total: 5"}) +
         "\r\n" +
         Run("RUN 5: the square of 7",
             {"SHOWS: REQ-000001", "ARGS: --square 7", "INPUT: none", "EXIT: 0", "STDOUT EXACTLY:", "| 49"}) +
         "\r\n" +
         Run("RUN 6: the greeting names the user",
             {"SHOWS: REQ-000002", "ARGS: --greet", "INPUT: none", "ENV: GREETER_NAME=Ada", "EXIT: 0",
              "STDOUT EXACTLY:", "| Hello, Ada"}) +
         "\r\n" +
         Run("RUN 7: today's date", {"SHOWS: REQ-000002", "ARGS: --today", "INPUT: none", "EXIT: 0",
                                     "STDOUT EXACTLY:", "| Today is {{DATE}}"}) +
         "\r\n" +
         Run("RUN 8: no argument prints the usage line",
             {"SHOWS: REQ-000002", "ARGS:", "INPUT: none", "EXIT: 0", "STDOUT CONTAINS:", "| Usage:"});
}

/// The run held back from the coding model: the square of 12.
const std::string kHeldBackRuns =
    "HELD-BACK RUNS:\r\n" + Run("RUN 9: the square of 12", {"SHOWS: REQ-000001", "ARGS: --square 12", "INPUT: none",
                                                             "EXIT: 0", "STDOUT EXACTLY:", "| 144"});

/// Held-back runs as a new answer must now give them: a square far from the shown 7, a total of more lines than any
/// shown run.
const std::string kFarHeldBackRuns =
    "HELD-BACK RUNS:\r\n" +
    Run("RUN 9: the square of 1000",
        {"SHOWS: REQ-000001", "ARGS: --square 1000", "INPUT: none", "EXIT: 0", "STDOUT EXACTLY:", "| 1000000"}) +
    "\r\n" +
    Run("RUN 10: the total of five lines", {"SHOWS: REQ-000003", "ARGS: --total", "INPUT:", "| 1", "| 2", "| 3", "| 4",
                                            "| 5", "EXIT: 0", "STDOUT EXACTLY:", "| Total: 15"});

// The correct calculator's parts.
constexpr const char* kCalcSelfTest = "puts(\"Self-test passed\"); return 0;";
constexpr const char* kCalcSquare = "printf(\"%ld\\n\", atol(argv[2]) * atol(argv[2])); return 0;";
constexpr const char* kCalcTotal = "while (scanf(\"%ld\", &n) == 1) total += n;";
constexpr const char* kCalcToday = "printf(\"Today is %04d-%02d-%02d\\n\", t.wYear, t.wMonth, t.wDay); return 0;";
constexpr const char* kCalcUsage = "puts(\"Usage: calc --self-test | --square N | --total | --greet | --today\");";

/// The calculator with its parts; `total` reads the numbers into `total` (`n` at hand), `today` prints the date of
/// SYSTEMTIME `t`, `usage` prints what no argument prints.
std::string CalcProgram(std::string_view selfTest = kCalcSelfTest, std::string_view square = kCalcSquare,
                        std::string_view total = kCalcTotal, std::string_view today = kCalcToday,
                        std::string_view usage = kCalcUsage) {
  return "#include <stdio.h>\n#include <stdlib.h>\n#include <string.h>\n#include <windows.h>\n"
         "int main(int argc, char **argv) {\n"
         "  char folder[MAX_PATH], module[MAX_PATH]; GetCurrentDirectoryA(MAX_PATH, folder);\n"
         "  GetModuleFileNameA(NULL, module, MAX_PATH);\n"
         "  if (argc == 2 && strcmp(argv[1], \"--self-test\") == 0) { " + std::string(selfTest) + " }\n"
         "  if (argc == 3 && strcmp(argv[1], \"--square\") == 0) { " + std::string(square) + " }\n"
         "  if (argc == 2 && strcmp(argv[1], \"--total\") == 0) { long total = 0, n;\n"
         "    " + std::string(total) + " printf(\"Total: %ld\\n\", total); return 0; }\n"
         "  if (argc == 2 && strcmp(argv[1], \"--greet\") == 0) { const char *name = getenv(\"GREETER_NAME\");\n"
         "    printf(\"Hello, %s\\n\", name ? name : \"stranger\"); return 0; }\n"
         "  if (argc == 2 && strcmp(argv[1], \"--today\") == 0) { SYSTEMTIME t; GetLocalTime(&t);\n"
         "    " + std::string(today) + " }\n"
         "  if (argc > 1) { fprintf(stderr, \"Unknown option: %s\\n\", argv[1]); return 2; }\n"
         "  " + std::string(usage) + " return 0;\n}\n";
}

/// A MinGW C project of the calculator with its shown and held-back runs, velmaris-probe beside the executable and
/// provider mode.
class CalcProject : public StageProject {
 public:
  CalcProject() {
    UseTestProviders(false);
    EnsureBuiltInLanguagePresets();
    SetProfile("C", "MINGW64", "");
    Write("10_Definition/10_User_Description.txt", "A calculator");
    Write("10_Definition/12_Approved_Description.txt", kCalcDefinition);
    Write("20_Structure/20_Feature_List.txt", "Square, total, greeting, date");
    Write("20_Structure/21_Process_Flow.txt", "Read the command, answer it");
    Write("20_Structure/22_Subsystems.txt", "Core");
    Write("20_Structure/23_Commands.txt", kCalcCommands);
    Write(kExpectedRunsFile, ShownRuns());
    Write(kHeldBackRunsFile, kHeldBackRuns);
    Write("30_Requirements/AcceptanceLedger.csv", GreeterLedger());
    WriteSupervisorRuntime(3, "test");
    Write("35_Completion/35_10_Execution_Runtime.cfg", "[Execution]\r\nActiveTargetId=S000001\r\n");
    std::string message;
    EXPECT_TRUE(WriteIndependentBehaviorManifest(message)) << message;
    LinkProbeInto(AppRootFolder());
  }

  void Build(const std::string& source) const {
    Write("40_Source/main.c", source);
    ASSERT_EQ(BuildMinGWProgram(JoinPath(Workspace(), "40_Source"), MinGWProgramPath()), "");
  }

  std::string Oracle(std::string_view key) const {
    return IniRead(JoinPath(Workspace(), kOracle), "IndependentOracle", key, "");
  }
};

constexpr std::uint64_t kSeed = 20261217;

/// The output file of expected run `n` made in the program's folder.
std::string CaseFile(int n) { return JoinPath(NativeCOracleFolder(), "run_" + std::to_string(n) + "_output.txt"); }

struct CalcCase {
  const char* name;
  std::string selfTest;
  std::string square;
  std::string message;  // the start of the oracle's message
  std::string shownRuns = ShownRuns();
  bool heldBackFile = true;  // false: a project written before runs were held back
  std::string heldBackRuns = kHeldBackRuns;
  std::string total = kCalcTotal;
  std::string today = kCalcToday;
  std::string usage = kCalcUsage;
};

void PrintTo(const CalcCase& row, std::ostream* out) { *out << row.name; }

/// The self-test of a program as a user sees it at a console: diagnostics on standard error between the lines of
/// standard output, French text in UTF-8 (before and after the program sets the console to UTF-8), the console's
/// title set, and 500 lines of checks.
constexpr const char* kConsoleSelfTest =
    "SetConsoleTitleA(\"Calculator self-test\"); puts(\"Contr\xC3\xB4le 1\xC2\xA0: 6 + 6 = 12\"); fflush(stdout);\n"
    "    SetConsoleOutputCP(CP_UTF8); puts(\"Contr\xC3\xB4le 2 : 7 + 7 = 14\"); fflush(stdout);\n"
    "    for (int i = 1; i <= 500; ++i) { printf(\"check %d passed\\n\", i); fflush(stdout);\n"
    "      if (i % 100 == 0) { fprintf(stderr, \"diagnostic: %d checks\\n\", i); fflush(stderr); } }\n"
    "    puts(\"Self-test passed\"); return 0;";

/// The shown runs with the console self-test's lines.
std::string ConsoleShownRuns() {
  std::string runs = ShownRuns();
  std::string lines = "| Contr\xC3\xB4le 1\xC2\xA0: 6 + 6 = 12\r\n| Contr\xC3\xB4le 2 : 7 + 7 = 14\r\n";
  for (int i = 1; i <= 500; ++i) lines += "| check " + std::to_string(i) + " passed\r\n";
  lines += "| Self-test passed\r\nSTDERR EXACTLY:\r\n";
  for (int i = 100; i <= 500; i += 100) lines += "| diagnostic: " + std::to_string(i) + " checks\r\n";
  const std::string shown = "| Self-test passed\r\nSTDERR EXACTLY:\r\n";
  return runs.replace(runs.find(shown), shown.size(), lines);
}

std::vector<CalcCase> CalcCases() {
  const std::string heldBack = "Expected run 9 (\"the square of 12\"): ";
  return {
      // What a console shows of a correct self-test is read as the program wrote it: both streams interleaved, UTF-8
      // text, a title set, and a long output read to its end.
      {"CorrectAtAConsole", kConsoleSelfTest, kCalcSquare, "Native C oracle passed for S000001.", ConsoleShownRuns()},
      // A filter that reads its input to its end gives its run with no input and with two lines; the greeting takes
      // the run's variable; the date line is a value of {{DATE}}; the held-back run is given too.
      {"Correct", kCalcSelfTest, kCalcSquare, "Native C oracle passed for S000001."},
      // A table of the shown runs: the square of 7 right, any other value refused.
      {"TableOfTheShownRuns", kCalcSelfTest,
       "if (strcmp(argv[2], \"7\") == 0) { puts(\"49\"); return 0; } "
       "fprintf(stderr, \"Unknown option: %s\\n\", argv[2]); return 2;",
       heldBack + "the program ended with exit code 2 where the expected runs give \"EXIT: 0\"."},
      // Another function that agrees with the shown runs: N * 7.
      {"TimesSevenWhereTheSquareIsAsked", kCalcSelfTest, "printf(\"%ld\\n\", atol(argv[2]) * 7); return 0;",
       heldBack + "line 1 of standard output is \"84\" where the expected runs allow only \"144\"."},
      // A failed check reported on standard error, in a language the table of failure words does not hold
      // (Georgian), where the runs leave it empty.
      {"FailureOnStandardErrorInGeorgian",
       "puts(\"Self-test passed\"); fputs(\"\xE1\x83\xA9\xE1\x83\x90\xE1\x83\x95\xE1\x83\x90\xE1\x83\xA0\xE1\x83\x93"
       "\xE1\x83\x90: 1\\n\", stderr); return 0;",
       kCalcSquare,
       "Positive case: the test command (positive_stderr.txt) does not give Expected run 1 (\"the self-test "
       "passes\"): line 1 of standard error is \"\xE1\x83\xA9\xE1\x83\x90\xE1\x83\x95\xE1\x83\x90\xE1\x83\xA0\xE1\x83"
       "\x93\xE1\x83\x90: 1\" where the expected runs allow nothing."},
      // Where the words say so, the report on a stream the runs leave empty is named as one.
      {"FailureWordsOnAnEmptyStandardError",
       "puts(\"Self-test passed\"); fputs(\"1 check failed\\n\", stderr); return 0;", kCalcSquare,
       "Positive case: the test command reports a failed check on standard error (positive_stderr.txt): \"1 check "
       "failed\"."},
      // A runs file written before runs were held back and the self-test's standard error fixed: the words of
      // failure still refuse.
      {"FailureWordsWhereAnOlderFileLeavesStandardErrorOpen",
       "puts(\"Self-test passed\"); fputs(\"1 check failed\\n\", stderr); return 0;", kCalcSquare,
       "Positive case: the test command reports a failed check on standard error (positive_stderr.txt): \"1 check "
       "failed\".",
       ShownRuns(""), false},
      // Right only up to 20, as a model writes it: the far held-back value refuses it.
      {"RightOnlyUpToTwentyAgainstAFarValue", kCalcSelfTest,
       "long n = atol(argv[2]); printf(\"%ld\\n\", n * (n > 20 ? 20 : n)); return 0;",
       "Expected run 9 (\"the square of 1000\"): line 1 of standard output is \"20000\" where the expected runs allow "
       "only \"1000000\".",
       ShownRuns(), true, kFarHeldBackRuns},
      // A filter that reads only the two lines the shown runs give: the longer held-back input refuses it.
      {"AFilterOfTwoLinesAgainstALongerInput", kCalcSelfTest, kCalcSquare,
       "Expected run 10 (\"the total of five lines\"): line 1 of standard output is \"Total: 3\" where the expected "
       "runs allow only \"Total: 15\".",
       ShownRuns(), true, kFarHeldBackRuns,
       "for (int read = 0; read < 2 && scanf(\"%ld\", &n) == 1; ++read) total += n;"},
      // A failed check reported in Polish by a command whose run gives its output CONTAINS, outside the self-test.
      {"APolishFailureReportOutsideTheSelfTest", kCalcSelfTest, kCalcSquare,
       "Expected run 8 (\"no argument prints the usage line\") reports a failed check on standard output",
       ShownRuns(), true, kHeldBackRuns, kCalcTotal, kCalcToday,
       "puts(\"Usage: calc --self-test | --square N | --total | --greet | --today\"); "
       "puts(\"B\\xC5\\x81\\xC4\\x84\" \"D: test 2 nie powi\\xC3\\xB3\" \"d\\xC5\\x82 si\\xC4\\x99\");"},
      // Today's date in words and a random id, each written as a pattern the way a model spells it: the run is given,
      // and its two makings differ in the id only.
      {"ADateInWordsAndARandomIdAsPatterns", kCalcSelfTest, kCalcSquare, "Native C oracle passed for S000001.",
       ReplaceAll(ShownRuns(), "| Today is {{DATE}}", "| Today is {{ date }}, id {{Hex}}"), true, kFarHeldBackRuns,
       kCalcTotal,
       "static const char *days[] = {\"Sunday\", \"Monday\", \"Tuesday\", \"Wednesday\", \"Thursday\", "
       "\"Friday\", \"Saturday\"}; static const char *months[] = {\"January\", \"February\", \"March\", "
       "\"April\", \"May\", \"June\", \"July\", \"August\", \"September\", \"October\", \"November\", "
       "\"December\"}; printf(\"Today is %s, %d %s %d, id %lx\\n\", days[t.wDayOfWeek], t.wDay, "
       "months[t.wMonth - 1], t.wYear, (unsigned long)(GetTickCount() ^ (GetCurrentProcessId() << 8))); return 0;"},
  };
}

class CalcOracleTable : public ::testing::TestWithParam<CalcCase> {};

TEST_P(CalcOracleTable, TheRunsAreMadeAsWrittenAndTheHeldBackOnesJudgedLikeTheShown) {
  if (!CanBuildAndRunMinGW()) GTEST_SKIP() << "MinGW, Wine or the build folder is missing: run scripts/setup.sh";
  const CalcCase& c = GetParam();
  CalcProject project;
  project.Write(kExpectedRunsFile, c.shownRuns);
  project.Write(kHeldBackRunsFile, c.heldBackRuns);
  if (!c.heldBackFile) {
    ASSERT_TRUE(RemoveFile(HeldBackRunsPath()));
  }
  project.Build(CalcProgram(c.selfTest, c.square, c.total, c.today, c.usage));
  std::string message;
  const bool correct = c.message.rfind("Native C oracle passed", 0) == 0;
  EXPECT_EQ(WriteNativeCOracle("S000001", true, message, nullptr, kSeed), correct) << message;
  EXPECT_EQ(message.substr(0, c.message.size()), c.message) << message;
  const std::string refused = ReadTextFile(NativeCRefusedRunPath());
  if (std::string(c.name) == "Correct") {
    // Each run, the held-back one too, has its output file in both places, with what that run printed, though the
    // runs were made at once.
    const std::vector<std::string_view> printed = {"Self-test passed", "Unknown option: --bogus", "Total: 0",
                                                   "Total: 5", "49", "Hello, Ada", "Today is", "Usage:", "144"};
    for (int n = 1; n <= 9; ++n) {
      const std::string elsewhere =
          JoinPath(NativeCOracleFolder(), "run_" + std::to_string(n) + "_elsewhere_output.txt");
      for (const std::string& file : {CaseFile(n), elsewhere}) {
        EXPECT_NE(ReadTextFile(file).find(printed[n - 1]), std::string::npos) << file;
      }
    }
    EXPECT_EQ(refused, "");
  }
  // A held-back run that refused the program is the one run of it the next coding prompt shows.
  if (c.message.rfind("Expected run 9", 0) == 0) {
    EXPECT_EQ(refused.rfind(message + "\r\nRUN 9: the square of ", 0), 0u) << refused;
  }
  // Otherwise the coding model never sees it: the prompt's runs are the shown file's.
  const std::string section = ExpectedRunsPromptSection();
  EXPECT_NE(section.find("RUN 8: no argument prints the usage line"), std::string::npos) << section;
  EXPECT_EQ(section.find("square of 12"), std::string::npos) << section;
  if (correct) {
    EXPECT_EQ(refused, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, CalcOracleTable, ::testing::ValuesIn(CalcCases()),
                         [](const ::testing::TestParamInfo<CalcCase>& info) { return std::string(info.param.name); });

// Runs made at once are judged in their order: of two failing runs, the first is named even when the later one ends
// first, and a run after it is neither judged nor kept in a case file, as when the runs were made one after another.
TEST(NativeCOracleRuns, TheFirstFailingRunInTheirOrderIsNamedWhenALaterOneEndsFirst) {
  if (!CanBuildAndRunMinGW()) GTEST_SKIP() << "MinGW, Wine or the build folder is missing: run scripts/setup.sh";
  const ScopedEnvironment atOnce(kOracleRunsAtOnceVariable, "4");
  CalcProject project;
  // The total of no input is wrong after a pause; the square is wrong at once.
  std::string program = CalcProgram(kCalcSelfTest, "printf(\"%ld\\n\", atol(argv[2]) + 1); return 0;");
  const std::string total = "if (argc == 2 && strcmp(argv[1], \"--total\") == 0) {";
  program.replace(program.find(total), total.size(), total + " Sleep(3000); puts(\"Total: 1\"); return 0;");
  project.Build(program);
  std::string message;
  EXPECT_FALSE(WriteNativeCOracle("S000001", true, message, nullptr, kSeed));
  EXPECT_EQ(message, "Expected run 3 (\"the total of no input\"): line 1 of standard output is \"Total: 1\" where the "
                     "expected runs allow only \"Total: 0\".");
  EXPECT_EQ(ReadTextFile(NativeCRefusedRunPath()).rfind(message + "\r\nRUN 3: the total of no input\r\n", 0), 0u);
  EXPECT_EQ(project.Oracle("FailureOutput"), CaseFile(3));
  EXPECT_TRUE(FileExists(CaseFile(2)));
  EXPECT_FALSE(FileExists(CaseFile(5)));
}

// A program that prints its own path where it runs from another folder is refused quoting folders drawn for that
// check: the next check draws others, and the refusal is still known as the same.
TEST(NativeCOracleRuns, ARefusalQuotingADrawnFolderIsKnownAsTheSameOnItsRepeat) {
  if (!CanBuildAndRunMinGW()) GTEST_SKIP() << "MinGW, Wine or the build folder is missing: run scripts/setup.sh";
  CalcProject project;
  project.Build(CalcProgram("if (!strstr(folder, \"Build\") && !strstr(module, \"Build\")) { puts(module); "
                            "return 0; } " + std::string(kCalcSelfTest)));
  std::vector<TargetRefusal> refusals;
  for (int check = 0; check < 2; ++check) {
    std::string message;
    ASSERT_FALSE(WriteNativeCOracle("S000001", true, message)) << message;
    EXPECT_EQ(message.rfind("Expected run 1 (\"the self-test passes\") made from another folder without the checks' "
                            "own settings: line 1 of standard output is \"",
                            0),
              0u)
        << message;
    ASSERT_TRUE(RecordTargetRefusal("S000001", message, project.Oracle("FailureOutput"), false,
                                    NativeCOracleDrawnNames()));
    refusals.push_back(ReadTargetRefusal());
  }
  EXPECT_NE(refusals[0].reason, refusals[1].reason);
  EXPECT_FALSE(SameRefusalReason(refusals[0].reason, refusals[1].reason));
  EXPECT_EQ(refusals[1].sequence, refusals[0].sequence + 1);
  EXPECT_TRUE(SameRefusalReason(refusals[0], refusals[1]))
      << RefusalReasonKey(refusals[0].reason, refusals[0].drawn) << "\n"
      << RefusalReasonKey(refusals[1].reason, refusals[1].drawn);
}

}  // namespace
}  // namespace velmaris
