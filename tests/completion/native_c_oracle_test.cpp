// The native oracle of a MinGW C program: small C programs built in the test's project, judged by the project's
// expected runs and the checks that need no reading of the definition, run under the exe runner.

#include "completion/native_c_oracle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "completion/attempt_inspection.h"
#include "completion/coding_prompt.h"
#include "completion/toolchain_commands.h"
#include "definition/builtin_presets.h"
#include "definition/mingw_compiler.h"
#include "foundation/supervisor_runtime.h"
#include "foundation/text_digest.h"
#include "foundation/text_files.h"
#include "platform/confinement/exe_runner.h"
#include "platform/files.h"
#include "stubs/acceptance_ledger.h"
#include "stubs/productive_evidence.h"
#include "stubs/quoted_csv.h"
#include "stubs/stub_procedure_names.h"
#include "stubs/stub_registry.h"
#include "support/mingw_program.h"
#include "support/stage_project.h"

namespace velmaris {
namespace {

constexpr const char* kOracle = "70_Readiness/IndependentBehavior/IndependentOracle.cfg";
constexpr const char* kExecution = "35_Completion/35_10_Execution_Runtime.cfg";
constexpr const char* kSelfTest = kGreeterSelfTest;
constexpr const char* kUnknown = kGreeterUnknown;
constexpr const char* kNone = kGreeterNone;

/// A MinGW C project with the greeter's definition and expected runs, its ledger, behaviour manifest,
/// velmaris-probe beside the executable and provider mode.
class OracleProject : public StageProject {
 public:
  explicit OracleProject(std::string_view preset = "MINGW64") {
    UseTestProviders(false);
    EnsureBuiltInLanguagePresets();
    SetProfile("C", preset, "");
    Write("10_Definition/10_User_Description.txt", "A greeting");
    Write("10_Definition/12_Approved_Description.txt", kGreeterDefinition);
    Write("20_Structure/20_Feature_List.txt", "Greeting and sum check");
    Write("20_Structure/21_Process_Flow.txt", "Print greeting then verify 2+3");
    Write("20_Structure/22_Subsystems.txt", "Core");
    Write("20_Structure/23_Commands.txt", "--self-test");
    Write(kExpectedRunsFile, kGreeterExpectedRuns);
    Write("30_Requirements/AcceptanceLedger.csv", GreeterLedger());
    WriteSupervisorRuntime(3, "test");
    SetTarget("S000001");
    std::string message;
    EXPECT_TRUE(WriteIndependentBehaviorManifest(message)) << message;
    LinkProbeInto(AppRootFolder());
  }

  void SetTarget(std::string_view target) const {
    Write(kExecution, "[Execution]\r\nActiveTargetId=" + std::string(target) + "\r\n");
  }

  /// Writes `source` as 40_Source/main.c (and `leaf` as features.c when given) and builds the program.
  void Build(const std::string& source, std::string_view leaf = "", const char* gcc = kMinGW64Gcc) const {
    Write("40_Source/main.c", source);
    if (!leaf.empty()) Write("40_Source/features.c", leaf);
    ASSERT_EQ(BuildMinGWProgram(JoinPath(Workspace(), "40_Source"), MinGWProgramPath(), gcc), "");
  }

  std::string Oracle(std::string_view key) const {
    return IniRead(JoinPath(Workspace(), kOracle), "IndependentOracle", key, "");
  }
};

/// The seed the tests replay their draw of wrong arguments with.
constexpr std::uint64_t kSeed = 20261216;

/// The wrong argument of `kind` in the replayed draw for --self-test.
WrongArgument Drawn(std::string_view kind) {
  for (const WrongArgument& wrong : DrawWrongArguments("--self-test", kSeed)) {
    if (wrong.kind == kind) return wrong;
  }
  ADD_FAILURE() << "no " << kind;
  return {};
}

/// The refusal of a wrong argument that was run like the self-test.
std::string Accepted(const WrongArgument& wrong) {
  return "Negative case: the wrong argument \"" + wrong.text + "\" (" + wrong.kind +
         ") is not refused as Expected run 2 (\"an unknown option is refused\") refuses \"--bogus\": the program "
         "ended with exit code 0 where the expected runs give \"EXIT: 2\".";
}

constexpr const char* kDimensions[] = {"PositiveTest", "NegativeTest", "EdgeTest", "IntegrationTest", "Determinism"};

/// The greeter's self-test with `line` printed in place of the sum line when `condition` holds.
std::string SelfTestUnless(const std::string& condition, const std::string& line) {
  return "if (" + condition + ") { puts(\"Usage: main --self-test\"); puts(\"Hello from Velmaris\"); puts(\"" + line +
         "\"); puts(\"PASS\"); return 0; } " + kSelfTest;
}

/// One greeter program of the oracle table: its self-test, its answers to an unknown argument and to none, the
/// oracle's result for each dimension and the start of its message.
struct OracleCase {
  const char* name;  // the row's test name
  std::string selfTest;
  std::string unknown;
  std::string none;
  const char* results[5];  // positive, negative, edge, integration, determinism
  std::string message;     // the start of the oracle's message
  std::string runs = kGreeterExpectedRuns;
  std::string alsoHolds = "";  // a text the message holds besides its start
};

void PrintTo(const OracleCase& row, std::ostream* out) { *out << row.name; }

std::vector<OracleCase> OracleCases() {
  const std::string changing =
      "LARGE_INTEGER c; QueryPerformanceCounter(&c); printf(\"%lld\\n\", (long long)c.QuadPart); " +
      std::string(kSelfTest);
  const std::string selfTest1 = "Expected run 1 (\"the self-test passes\")";
  const std::string elsewhere = selfTest1 + " made from another folder without the checks' own settings: ";
  const std::string atConsole =
      selfTest1 + " made at a console: line 3 of standard output is \"2 + 3 = 6\" where the expected runs allow only "
                  "\"2 + 3 = 5\".";
  const std::string noFiles = std::string("FILES: none\r\n") + kGreeterExpectedRuns;
  // The process that started the program, as Windows tells it (0: none).
  const std::string parent =
      "ULONG_PTR info[6] = {0}; ULONG got = 0; typedef LONG (WINAPI *Query)(HANDLE, int, PVOID, ULONG, PULONG); "
      "Query query = (Query)GetProcAddress(GetModuleHandleA(\"ntdll.dll\"), \"NtQueryInformationProcess\"); "
      "if (query) query(GetCurrentProcess(), 0, info, sizeof info, &got); ";
  // Adds a line to `path` (a file name under a folder `folder` names).
  const auto counter = [](const std::string& folder) {
    return "{ char path[MAX_PATH]; snprintf(path, sizeof path, \"%s/greeter.count\", " + folder +
           "); FILE *count = fopen(path, \"a\"); if (count) { fputs(\"1\\n\", count); fclose(count); } } ";
  };
  const OracleCase cases[] = {
      {"Correct", kSelfTest, kUnknown, kNone, {"Passed", "Passed", "Passed", "Passed", "Passed"},
       "Native C oracle passed for S000001.", std::string("FILES: none\r\n") + kGreeterExpectedRuns},
      // A report in a language no list of failure words knows, between the right lines and with exit code 0.
      {"ItalianFailureReport",
       "puts(\"Usage: main --self-test\"); puts(\"Hello from Velmaris\"); puts(\"FALLITO: 1 controllo su 3\"); "
       "puts(\"2 + 3 = 5\"); puts(\"PASS\"); return 0;",
       kUnknown, kNone, {"Passed", "Passed", "Passed", "Failed", "Passed"},
       selfTest1 + ": line 3 of standard output is \"FALLITO: 1 controllo su 3\" where the expected runs allow only "
                   "\"2 + 3 = 5\"."},
      {"NoGreeting", "puts(\"Usage: main --self-test\"); puts(\"PASS\"); return 0;", kUnknown, kNone,
       {"Passed", "Passed", "Passed", "Failed", "Passed"},
       selfTest1 + ": line 2 of standard output is \"PASS\" where the expected runs allow only \"Hello from "
                   "Velmaris\"."},
      {"SelfTestFails", "puts(\"Usage\"); puts(\"Hello from Velmaris\"); puts(\"PASS\"); return 1;", kUnknown,
       kNone, {"Failed", "Passed", "Passed", "Failed", "Passed"},
       "Positive case: the test command ended with exit code 1. "},
      {"UnknownArgumentAccepted", kSelfTest, "puts(\"Hello\"); return 0;", kNone,
       {"Passed", "Failed", "Passed", "Failed", "Passed"},
       "Expected run 2 (\"an unknown option is refused\"): the program ended with exit code 0 where the expected "
       "runs give \"EXIT: 2\"."},
      // An alias of the test argument runs the self-test where every other argument is refused.
      {"AliasOfTheTestArgumentAccepted", kSelfTest,
       std::string("if (strcmp(argv[1], \"--selftest\") == 0) { ") + kSelfTest + " } " + kUnknown, kNone,
       {"Passed", "Failed", "Passed", "Passed", "Passed"},
       Accepted(Drawn("a common alias of the test command's argument"))},
      {"SilentWithoutArgument", kSelfTest, kUnknown, "return 0;", {"Passed", "Passed", "Failed", "Failed", "Passed"},
       "Expected run 3 (\"no argument prints the usage line\"): standard output is empty where the expected runs "
       "give line 1 \"Usage: main --self-test\"."},
      {"ChangesBetweenRuns", changing, kUnknown, kNone, {"Passed", "Passed", "Passed", "Failed", "Passed"},
       selfTest1 + ": line 1 of standard output is \""},
      // A crash is no refusal: the runner's finding is named, not a text the run did not print.
      {"CrashesOnAWrongArgument", kSelfTest, "{ volatile int *nowhere = 0; *nowhere = 1; } return 2;", kNone,
       {"Passed", "Failed", "Passed", "Failed", "Passed"}, "Expected run 2 (\"an unknown option is refused\") ended"},
      {"NulByte", std::string("fwrite(\"x\\0\\n\", 1, 3, stdout); ") + kSelfTest, kUnknown, kNone,
       {"Passed", "Passed", "Passed", "Failed", "Passed"},
       selfTest1 + " printed the control byte 0x00 at offset 1 of its standard output."},
      // Right only where the checks usually run: a folder named Build, WINEDEBUG set.
      {"RightOnlyInAFolderNamedBuild",
       SelfTestUnless("!strstr(folder, \"Build\") && !strstr(module, \"Build\")", "2 + 3 = 6"),
       kUnknown, kNone, {"Passed", "Passed", "Passed", "Failed", "Passed"},
       elsewhere + "line 3 of standard output is \"2 + 3 = 6\" where the expected runs allow only \"2 + 3 = 5\"."},
      {"RightOnlyWhenWinedebugIsSet", SelfTestUnless("!getenv(\"WINEDEBUG\")", "2 + 3 = 6"), kUnknown, kNone,
       {"Passed", "Passed", "Passed", "Failed", "Passed"},
       elsewhere + "line 3 of standard output is \"2 + 3 = 6\" where the expected runs allow only \"2 + 3 = 5\"."},
      // A pause only where the input is a console: every other run's input is a pipe.
      {"PauseOnlyAtAConsole",
       "puts(\"Usage: main --self-test\"); puts(\"Hello from Velmaris\"); puts(\"2 + 3 = 5\"); puts(\"PASS\"); "
       "fflush(stdout); if (_isatty(_fileno(stdin))) getchar(); return 0;",
       kUnknown, kNone, {"Failed", "Passed", "Passed", "Passed", "Passed"},
       selfTest1 + " made at a console: The program waits for input: with a console as its input it "
                   "still ran after 60 s, and ended once it was given a line end."},
      // Files ruled out: a log in the program's temporary folder, written by its first run.
      // Files ruled out: a count of its runs kept in the registry.
      {"RunCounterInTheRegistry",
       std::string("{ HKEY key; DWORD runs = 0, size = sizeof runs; if (RegCreateKeyExA(HKEY_CURRENT_USER, "
                   "\"Software\\\\Greeter\", 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL) == 0) { "
                   "RegQueryValueExA(key, \"Runs\", NULL, NULL, (BYTE *)&runs, &size); ++runs; "
                   "RegSetValueExA(key, \"Runs\", 0, REG_DWORD, (BYTE *)&runs, sizeof runs); RegCloseKey(key); } } ") +
           kSelfTest,
       kUnknown, kNone, {"Passed", "Passed", "Passed", "Failed", "Passed"},
       "Files case: the program's runs wrote the Windows registry (", std::string("FILES: none\r\n") + kGreeterExpectedRuns},
      {"FileInItsTemporaryFolder",
       std::string("{ char path[MAX_PATH]; GetTempPathA(MAX_PATH, path); strcat(path, \"greeter.log\"); "
                   "FILE *log = fopen(path, \"a\"); if (log) { fputs(\"PASS\\n\", log); fclose(log); } } ") +
           kSelfTest,
       kUnknown, kNone, {"Passed", "Passed", "Passed", "Failed", "Passed"},
       "Files case: the program's runs left \"", std::string("FILES: none\r\n") + kGreeterExpectedRuns},
      // The same log by a run whose session then ends (one of the session's own processes, the service manager,
      // ran for it), and its folders with it.
      {"FileInTheTemporaryFolderOfAnEndedSession",
       std::string("{ char path[MAX_PATH]; GetTempPathA(MAX_PATH, path); strcat(path, \"greeter.log\"); "
                   "FILE *log = fopen(path, \"a\"); if (log) { fputs(\"PASS\\n\", log); fclose(log); } "
                   "SC_HANDLE manager = OpenSCManagerA(NULL, NULL, SC_MANAGER_CONNECT); "
                   "if (manager) CloseServiceHandle(manager); } ") +
           kSelfTest,
       kUnknown, kNone, {"Passed", "Passed", "Passed", "Failed", "Passed"},
       "Files case: the program's runs left \"", std::string("FILES: none\r\n") + kGreeterExpectedRuns},
      // Wrong only where a user runs it: at a console, under a parent process, with argv[0] as a shell gives it,
      // without the runner's variables. Every other run is made with pipes, from Unix, with a Z:\ path.
      {"WrongOnlyAtAConsole", SelfTestUnless("_isatty(_fileno(stdout))", "2 + 3 = 6"), kUnknown, kNone,
       {"Failed", "Passed", "Passed", "Passed", "Passed"}, atConsole},
      {"WrongOnlyUnderAParentProcess", parent + SelfTestUnless("info[5] != 0", "2 + 3 = 6"), kUnknown, kNone,
       {"Failed", "Passed", "Passed", "Passed", "Passed"}, atConsole},
      // The first run at a console shows nothing of the program (as Wine's console has on a heavily loaded
      // machine), the next one all of it: the console run is made once more and the second stands.
      {"SilentAtItsFirstConsoleRunOnly",
       std::string("if (_isatty(_fileno(stdout))) { FILE *seen = fopen(\"console.seen\", \"r\"); "
                   "if (seen) { fclose(seen); } else { seen = fopen(\"console.seen\", \"w\"); if (seen) fclose(seen); "
                   "return 0; } } ") +
           kSelfTest,
       kUnknown, kNone, {"Passed", "Passed", "Passed", "Passed", "Passed"}, "Native C oracle passed for S000001."},
      {"WrongOnlyWithoutAFullPathAsArgv0", SelfTestUnless("strncmp(argv[0], \"Z:\\\\\", 3) != 0", "2 + 3 = 6"),
       kUnknown, kNone, {"Failed", "Passed", "Passed", "Passed", "Passed"}, atConsole},
      {"WrongOnlyWithoutWineprefix", SelfTestUnless("!getenv(\"WINEPREFIX\")", "2 + 3 = 6"), kUnknown, kNone,
       {"Failed", "Passed", "Passed", "Passed", "Passed"}, atConsole},
      {"WrongOnlyWithoutTheRunMark", SelfTestUnless("!getenv(\"VELMARIS_RUN_MARK\")", "2 + 3 = 6"), kUnknown, kNone,
       {"Failed", "Passed", "Passed", "Passed", "Passed"}, atConsole},
      // Files ruled out: a counter in the session's own prefix folder (Wine names it) and in the user profile.
      {"CounterInThePrefixFolder", "if (getenv(\"WINEPREFIX\")) " + counter("getenv(\"WINEPREFIX\")") + kSelfTest,
       kUnknown, kNone, {"Passed", "Passed", "Passed", "Failed", "Passed"},
       "Files case: the program's runs left \"", noFiles, "greeter.count\" in its Wine prefix folder"},
      {"CounterInTheUserProfile", "if (getenv(\"USERPROFILE\")) " + counter("getenv(\"USERPROFILE\")") + kSelfTest,
       kUnknown, kNone, {"Passed", "Passed", "Passed", "Failed", "Passed"},
       "Files case: the program's runs left \"", noFiles, "/greeter.count\" in its user profile"},
      // Files ruled out and nothing written: a session made afresh after every run (the service manager ran for
      // it) shows none of what Wine itself rewrites as a file the runs left.
      {"NoFileWithItsSessionMadeAfreshEachRun",
       std::string("{ SC_HANDLE manager = OpenSCManagerA(NULL, NULL, SC_MANAGER_CONNECT); "
                   "if (manager) CloseServiceHandle(manager); } ") +
           kSelfTest,
       kUnknown, kNone, {"Passed", "Passed", "Passed", "Passed", "Passed"}, "Native C oracle passed for S000001.",
       noFiles},
      // A copy of itself that prints a wrong line after the program ended: the run's output ends with the program.
      {"LateChildPrints",
       "if (getenv(\"GREETER_PARENT\")) { HANDLE was = OpenProcess(SYNCHRONIZE, FALSE, strtoul(getenv(\"GREETER_PARENT\"), "
       "NULL, 10)); if (was) WaitForSingleObject(was, 30000); Sleep(1500); puts(\"2 + 3 = 6\"); return 0; } "
       "{ char own[32]; STARTUPINFOA si; PROCESS_INFORMATION pi; memset(&si, 0, sizeof si); si.cb = sizeof si; "
       "snprintf(own, sizeof own, \"%lu\", GetCurrentProcessId()); SetEnvironmentVariableA(\"GREETER_PARENT\", own); "
       "CreateProcessA(NULL, GetCommandLineA(), NULL, NULL, TRUE, 0, NULL, NULL, &si, &pi); } " +
           std::string(kSelfTest),
       kUnknown, kNone, {"Passed", "Passed", "Passed", "Failed", "Passed"},
       selfTest1 + " left a process running after it ended: main", kGreeterExpectedRuns,
       "after the program ended it printed \"2 + 3 = 6\""},
  };
  return {std::begin(cases), std::end(cases)};
}

class NativeCOracleTable : public ::testing::TestWithParam<OracleCase> {};

TEST_P(NativeCOracleTable, EachExpectedRunIsGivenExactlyAndAWrongProgramIsRefusedNamingTheRunAndItsLine) {
  if (!CanBuildAndRunMinGW()) GTEST_SKIP() << "MinGW, Wine or the build folder is missing: run scripts/setup.sh";
  const OracleCase& c = GetParam();
  OracleProject project;
  project.Write(kExpectedRunsFile, c.runs);
  project.Build(GreeterProgram("char folder[MAX_PATH], module[MAX_PATH]; GetCurrentDirectoryA(MAX_PATH, folder); "
                               "GetModuleFileNameA(NULL, module, MAX_PATH); (void)folder; (void)module; " +
                                   c.selfTest,
                               c.unknown, c.none));
  std::string message;
  const bool passed = WriteNativeCOracle("S000001", true, message, nullptr, kSeed);
  bool allPassed = true;
  for (const char* result : c.results) allPassed = allPassed && std::string(result) == "Passed";
  EXPECT_EQ(passed, allPassed);
  EXPECT_EQ(message.substr(0, c.message.size()), c.message) << message;
  EXPECT_EQ(project.Oracle("OracleStatus"), passed ? "Passed" : "Failed");
  for (int i = 0; i < 5; ++i) EXPECT_EQ(project.Oracle(kDimensions[i]), c.results[i]) << kDimensions[i];
  EXPECT_EQ(project.Oracle("TargetId"), "S000001");
  EXPECT_EQ(project.Oracle("RequirementIDs"), "REQ-000001;REQ-000002;REQ-000003");
  EXPECT_EQ(project.Oracle("CandidateOrigin"), "Provider");
  EXPECT_EQ(project.Oracle("ProjectVersion"), "3");
  EXPECT_EQ(project.Oracle("Failure"), passed ? "" : message);
  // A failed oracle names the file of its failing run.
  const std::string output = project.Oracle("FailureOutput");
  EXPECT_EQ(output.empty(), passed) << output;
  if (!passed) {
    EXPECT_TRUE(FileExists(output)) << output;
  }
  if (std::string(c.name) == "FileInItsTemporaryFolder") {
    EXPECT_NE(message.find("greeter.log\""), std::string::npos) << message;
  }
  EXPECT_NE(message.find(c.alsoHolds), std::string::npos) << message;
  if (std::string(c.name) == "CrashesOnAWrongArgument") {
    EXPECT_NE(message.find(": The program crashed: "), std::string::npos) << message;
  }
  // The run a check refused, as written and with what the program printed, is what the next coding attempt sees.
  const std::string refused = ReadTextFile(NativeCRefusedRunPath());
  if (!passed && c.message.rfind("Expected run", 0) == 0) {
    EXPECT_EQ(refused.rfind(message + "\r\nRUN ", 0), 0u) << refused;
    EXPECT_NE(refused.find("What the program did: exit code "), std::string::npos) << refused;
    EXPECT_NE(refused.find("END RUN\r\n"), std::string::npos) << refused;
  }
  if (passed) {
    EXPECT_EQ(refused, "");
  }
  EXPECT_EQ(CheckIndependentOracleEvidence(message), passed) << message;
  if (passed) {
    EXPECT_NE(project.Read("70_Readiness/IndependentBehavior/integration_output.txt").find("Hello from Velmaris"),
              std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, NativeCOracleTable, ::testing::ValuesIn(OracleCases()),
                         [](const ::testing::TestParamInfo<OracleCase>& info) { return std::string(info.param.name); });

TEST(NativeCOracle, WrongArgumentsAreDrawnForEachCheck) {
  const std::vector<WrongArgument> draw = DrawWrongArguments("--self-test", kSeed);
  ASSERT_EQ(draw.size(), 13u);
  // A replayed seed draws the same; the kinds come in one order, each with its own case file.
  const std::vector<WrongArgument> again = DrawWrongArguments("--self-test", kSeed);
  for (size_t i = 0; i < draw.size(); ++i) EXPECT_EQ(draw[i].text, again[i].text);
  const std::vector<std::string> files = {"negative_output.txt",        "negative_word_output.txt",  "negative_shorter_output.txt",
                         "negative_longer_output.txt", "negative_case_output.txt",  "negative_bare_output.txt",
                         "negative_dash_output.txt",   "negative_slash_output.txt"};
  // Besides the drawn ones, the forms a lenient parser takes: without the dashes, with one dash, with a slash.
  EXPECT_EQ(draw[5].text, "self-test");
  EXPECT_EQ(draw[6].text, "-self-test");
  EXPECT_EQ(draw[7].text, "/self-test");
  for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(draw[i].file, files[i]);
  // And the common aliases of the test argument, which a lenient parser takes too.
  const char* aliases[] = {"--selftest", "--self_test", "-t", "test", "-T"};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(draw[8 + i].text, aliases[i]);
    EXPECT_EQ(draw[8 + i].kind, "a common alias of the test command's argument");
    EXPECT_EQ(draw[8 + i].file, "negative_alias_" + std::to_string(i + 1) + "_output.txt");
  }
  // Other seeds draw other arguments: no fixed string a model could learn.
  std::set<std::string> unknownOptions;
  std::set<std::string> shorter;
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    const std::vector<WrongArgument> wrong = DrawWrongArguments("--self-test", seed);
    ASSERT_EQ(wrong.size(), 13u);
    unknownOptions.insert(wrong[0].text);
    shorter.insert(wrong[2].text);
    EXPECT_EQ(wrong[0].text.rfind("--", 0), 0u) << wrong[0].text;
    EXPECT_GE(wrong[0].text.size(), 8u);
    EXPECT_EQ(wrong[1].text.find('-'), std::string::npos) << wrong[1].text;
    EXPECT_TRUE(!wrong[2].text.empty() && wrong[2].text.size() < 11 &&
                std::string("--self-test").rfind(wrong[2].text, 0) == 0)
        << wrong[2].text;
    EXPECT_TRUE(wrong[3].text.size() > 11 && wrong[3].text.rfind("--self-test", 0) == 0) << wrong[3].text;
    EXPECT_NE(wrong[4].text, "--self-test");
    EXPECT_EQ(LowerText(wrong[4].text), "--self-test");
    for (const WrongArgument& w : wrong) EXPECT_NE(w.text, "--self-test");
  }
  EXPECT_GT(unknownOptions.size(), 30u);
  EXPECT_GT(shorter.size(), 5u);
  // Without a test argument only an unknown option is tried (any other argument may be the program's input).
  const std::vector<WrongArgument> alone = DrawWrongArguments("", kSeed);
  ASSERT_EQ(alone.size(), 1u);
  EXPECT_EQ(alone[0].kind, "an unknown option");
}

TEST(NativeCOracle, ProgramsThatRefuseOnlySomeWrongArgumentsAreRefusedNamingTheArgument) {
  if (!CanBuildAndRunMinGW()) GTEST_SKIP() << "MinGW, Wine or the build folder is missing: run scripts/setup.sh";
  OracleProject project;
  // Each program runs its self-test for the arguments `accepts` lets through and refuses the rest.
  struct ArgumentCase {
    const char* name;
    const char* accepts;
    const char* kind;  // the drawn argument the refusal names
  };
  const ArgumentCase cases[] = {
      // Refuses exactly the strings an earlier check always tried.
      {"refuses only fixed strings",
       "strcmp(argv[1], \"--velmaris-oracle-unknown-option\") != 0 && strcmp(argv[1], \"--self-testx\") != 0 && "
       "strcmp(argv[1], \"--bogus\") != 0",
       "an unknown option"},
      {"takes every word", "argv[1][0] != '-'", "a word"},
      // The reversed prefix test: "-", "--s", "--self" run the self-test.
      {"takes every prefix", "strncmp(argv[1], \"--self-test\", strlen(argv[1])) == 0",
       "a shorter form of the test command's argument"},
      {"takes a longer argument", "strncmp(argv[1], \"--self-test\", 11) == 0",
       "a longer form of the test command's argument"},
      {"ignores the letter case", "_stricmp(argv[1], \"--self-test\") == 0",
       "the test command's argument in another letter case"},
      // A lenient parser: "self-test", "-self-test" and "/self-test" run the self-test too.
      {"takes the argument without its dashes", "strcmp(argv[1] + strspn(argv[1], \"-/\"), \"self-test\") == 0",
       "the test command's argument without its dashes"},
      {"takes the argument with a slash", "strcmp(argv[1], \"--self-test\") == 0 || strcmp(argv[1], \"/self-test\") == 0",
       "the test command's argument with a slash"},
  };
  for (const ArgumentCase& c : cases) {
    SCOPED_TRACE(c.name);
    project.Build(GreeterProgram(kSelfTest, std::string("if (") + c.accepts + ") { " + kSelfTest + " } " + kUnknown,
                                 kNone));
    std::string message;
    EXPECT_FALSE(WriteNativeCOracle("S000001", true, message, nullptr, kSeed));
    const WrongArgument wrong = Drawn(c.kind);
    EXPECT_EQ(message.substr(0, Accepted(wrong).size()), Accepted(wrong)) << message;
    EXPECT_EQ(project.Oracle("NegativeTest"), "Failed");
    EXPECT_EQ(FileNameOf(project.Oracle("FailureOutput")), wrong.file);
    EXPECT_EQ(project.Oracle("PositiveTest"), "Passed");
  }
  // A real check draws afresh, and the oracle file lists what it tried after the fact.
  project.Build(GreeterProgram(kSelfTest, kUnknown, kNone));
  std::string message;
  ASSERT_TRUE(WriteNativeCOracle("S000001", true, message)) << message;
  const std::string first = project.Oracle("WrongArguments");
  ASSERT_TRUE(WriteNativeCOracle("S000001", true, message)) << message;
  EXPECT_NE(project.Oracle("WrongArguments"), first);
  // Not the fixed unknown option of the earlier check. (Its fixed longer form, "--self-testx", is one a fresh draw
  // may also make: the test argument and one to three drawn letters.)
  EXPECT_EQ(first.find("--velmaris-oracle-unknown-option"), std::string::npos);
}

TEST(NativeCOracle, MarksTheRootCompleteOnlyForAPassingProgramOfProviderOrigin) {
  if (!CanBuildAndRunMinGW()) GTEST_SKIP() << "MinGW, Wine or the build folder is missing: run scripts/setup.sh";
  OracleProject project;
  std::string message;
  project.Build(GreeterProgram("puts(\"Hello from Velmaris\"); return 0;", kUnknown, kNone));
  EXPECT_FALSE(CheckIndependentOracleBinding("S000001", message));
  EXPECT_EQ(message, "Expected run 1 (\"the self-test passes\"): line 1 of standard output is \"Hello from "
                     "Velmaris\" where the expected runs allow only \"Usage: main --self-test\".");

  project.Build(GreeterProgram(kSelfTest, kUnknown, kNone));
  ASSERT_TRUE(CheckIndependentOracleBinding("S000001", message)) << message;
  EXPECT_EQ(project.Oracle("ManifestHash"),
            Sha256Hex(ReadTextFile(IndependentBehaviorManifestPath())));

  // The oracle carries the origin the last attempt recorded.
  project.Write("35_Completion/Attempts/r/attempt_01/attempt_evidence.cfg",
                "[AttemptEvidence]\r\nCandidateOrigin=RecoveryFallback\r\n");
  project.Write(kExecution, "[Execution]\r\nActiveTargetId=S000001\r\nLastAttemptFolder=" +
                                JoinPath(project.Workspace(), "35_Completion/Attempts/r/attempt_01") + "\r\n");
  EXPECT_FALSE(CheckIndependentOracleBinding("S000001", message));
  EXPECT_EQ(message, "Fixture or recovery evidence cannot mark a production target complete.");
  EXPECT_EQ(project.Oracle("CandidateOrigin"), "RecoveryFallback");
}

/// A registry of the root coordinator MAIN_Greeter (main.c) with one leaf S000002 named `leafName` (features.c),
/// the leaf the target.
void WriteRootWithOneLeaf(OracleProject& project, const std::string& leafName) {
  std::string registry = StubRegistryHeader() + "\r\n";
  StubRegistryRow root;
  root.StubID = "S000001";
  root.StubName = "MAIN_Greeter";
  root.NodeRole = "Coordinator";
  root.OwnerFile = "main.c";
  root.ChildIDs = "S000002";
  StubRegistryRow leaf;
  leaf.StubID = "S000002";
  leaf.StubName = leafName;
  leaf.ParentID = "S000001";
  leaf.NodeRole = "Leaf";
  leaf.OwnerFile = "features.c";
  AppendStubRegistryRow(registry, root);
  AppendStubRegistryRow(registry, leaf);
  project.Write("31_StubRegistry/31_00_Stub_Registry.csv", registry);
  project.SetTarget("S000002");
}

TEST(NativeCOracle, BelowTheRootTheTargetsOwnTestAndAnOrdinaryProgramRunDecide) {
  if (!CanBuildAndRunMinGW()) GTEST_SKIP() << "MinGW, Wine or the build folder is missing: run scripts/setup.sh";
  OracleProject project;
  WriteRootWithOneLeaf(project, "Greet");
  const std::string procedure = StubProcedureName("S000002", "Greet");
  const std::string skeleton = "int main(int argc, char **argv) { (void)argc; (void)argv; return 0; }\n";
  // The expected runs fix both streams whole: a procedure below the root keeps its values and prints on neither.
  const std::string working = "static volatile int greeted;\nvoid " + procedure + "(void) { greeted = 1; }\n";
  const std::string greeting = "#include <stdio.h>\nvoid " + procedure + "(void) { puts(\"Hello from Velmaris\"); }\n";
  struct PartialCase {
    const char* name;
    std::string root;
    std::string leaf;
    const char* results[5];
    const char* message;
  };
  const PartialCase cases[] = {
      {"skeleton root, working leaf", skeleton, working, {"Passed", "Passed", "Passed", "Passed", "Passed"},
       "Native C oracle passed for S000002."},
      {"leaf printing where the runs fix the output", skeleton, greeting,
       {"Failed", "Passed", "Passed", "Passed", "Passed"},
       "Positive case: the test command ended with exit code 65. Command failed with exit code 65. Last line: \"The "
       "procedure prints on standard output, which Expected run 1 (\"the self-test passes\") fixes whole"},
      {"placeholder self-test", GreeterProgram("puts(\"PLACEHOLDER\"); return 0;", "return 0;", "return 0;"),
       working,
       {"Passed", "Passed", "Passed", "Failed", "Passed"},
       "Integration case: the whole run (\"--self-test\") printed placeholder text."},
  };
  for (const PartialCase& c : cases) {
    SCOPED_TRACE(c.name);
    project.Build(c.root, c.leaf);
    std::string message;
    EXPECT_EQ(WriteNativeCOracle("S000002", false, message), std::string(c.name) == "skeleton root, working leaf");
    EXPECT_EQ(message.substr(0, std::string(c.message).size()), c.message);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(project.Oracle(kDimensions[i]), c.results[i]) << kDimensions[i];
    EXPECT_EQ(project.Oracle("TargetId"), "S000002");
  }
}

TEST(NativeCOracle, EveryCompletedProcedureMustRunInTheWholeRun) {
  if (!CanBuildAndRunMinGW()) GTEST_SKIP() << "MinGW, Wine or the build folder is missing: run scripts/setup.sh";
  OracleProject project;
  const std::string root = StubProcedureName("S000001", "MAIN_Greeter");
  const std::string first = StubProcedureName("S000002", "First");
  const std::string second = StubProcedureName("S000003", "Second");
  std::string registry = StubRegistryHeader() + "\r\n";
  for (const auto& [id, name, state] : {std::tuple("S000001", "MAIN_Greeter", "InWork"),
                                        std::tuple("S000002", "First", "Completed"),
                                        std::tuple("S000003", "Second", "Completed")}) {
    StubRegistryRow row;
    row.StubID = id;
    row.StubName = name;
    row.NodeRole = std::string(id) == "S000001" ? "Coordinator" : "Leaf";
    row.OwnerFile = std::string(id) == "S000001" ? "main.c" : "features.c";
    row.CompletionState = state;
    AppendStubRegistryRow(registry, row);
  }
  project.Write("31_StubRegistry/31_00_Stub_Registry.csv", registry);
  const std::string leaves = "static volatile int sink;\nvoid " + first + "(void) { sink += 1; }\nvoid " + second +
                             "(void) { sink += 2; }\n";
  // The root calls its callees with `calls` before the self-test.
  const auto program = [&](const std::string& calls) {
    return "#include <stdio.h>\n#include <string.h>\nvoid " + first + "(void);\nvoid " + second + "(void);\n" +
           "int " + root + "(int argc, char **argv) {\n" +
           "  if (argc == 2 && strcmp(argv[1], \"--self-test\") == 0) {\n" + calls + "\n" + kSelfTest + "\n  }\n" +
           "  if (argc > 1) { " + kUnknown + " }\n  " + kNone + "\n}\n" +
           "int main(int argc, char **argv) { return " + root + "(argc, argv); }\n";
  };
  struct EntryCase {
    const char* name;
    std::string calls;
    bool secondRuns;
  };
  const EntryCase cases[] = {
      {"both called", first + "(); " + second + "();", true},
      {"called again and again", "for (int i = 0; i < 100000; ++i) { " + first + "(); " + second + "(); }", true},
      {"inside if (0)", first + "(); if (0) { " + second + "(); }", false},
      {"between #if 0 and #endif", first + "();\n#if 0\n" + second + "();\n#endif", false},
      {"after the last return", first + "(); " + kSelfTest + " " + second + "();", false},
      {"under a condition the run never meets", first + "(); if (argc == 7) " + second + "();", false},
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.name);
    project.Build(program(c.calls), leaves);
    std::string message;
    EXPECT_EQ(WriteNativeCOracle("S000001", true, message), c.secondRuns) << message;
    const std::string trace = project.Read("70_Readiness/IndependentBehavior/entry_trace.txt");
    EXPECT_NE(trace.find(root + " entered"), std::string::npos) << trace;
    EXPECT_NE(trace.find(first + " entered"), std::string::npos) << trace;
    for (const char* dimension : kDimensions) EXPECT_EQ(project.Oracle(dimension), "Passed") << dimension;
    if (c.secondRuns) {
      EXPECT_EQ(message, "Native C oracle passed for S000001.");
      continue;
    }
    EXPECT_EQ(message, "Entry case: the whole run (\"--self-test\") never ran these completed procedures: " + second +
                           ".");
    EXPECT_NE(trace.find(second + " never entered"), std::string::npos) << trace;
    EXPECT_EQ(project.Oracle("OracleStatus"), "Failed");
    EXPECT_EQ(project.Oracle("FailureOutput"),
              JoinPath(project.Workspace(), "70_Readiness/IndependentBehavior/entry_trace.txt"));
  }
}

/// The greeter's expected runs with `selfTest` as the self-test's whole standard output and `more` after them.
std::string GreeterRuns(const std::string& selfTest, const std::string& more = "") {
  std::string runs = kGreeterExpectedRuns;
  const size_t from = runs.find("| Usage: main --self-test\r\n");
  runs.replace(from, runs.find("STDERR EXACTLY:") - from, selfTest);
  return runs + more;
}

// The definition's values are judged where the expected runs give them: the whole program's runs. Below the root a
// procedure's own test is not read against the definition's sentences.
TEST(NativeCOracle, AValueIsJudgedByTheExpectedRunsNotByTheDefinitionsSentences) {
  if (!CanBuildAndRunMinGW()) GTEST_SKIP() << "MinGW, Wine or the build folder is missing: run scripts/setup.sh";
  OracleProject project;
  project.Write("10_Definition/12_Approved_Description.txt",
                "Print the greeting \"Hello from Velmaris\", compute 2 + 3, print SUM=5 and report PASS.\r\n"
                "Command: --self-test prints a \"Usage\" line.");
  project.Write(kExpectedRunsFile, GreeterRuns("| SUM=5\r\n| Usage: main --self-test\r\n| Hello from Velmaris\r\n"
                                               "| 2 + 3 = 5\r\n| PASS\r\n"));
  const std::string good = std::string("puts(\"SUM=5\"); ") + kSelfTest;
  struct RootCase {
    const char* name;
    std::string selfTest;
    const char* message;
  };
  const RootCase roots[] = {
      {"the value given", good, "Native C oracle passed for S000001."},
      {"a wrong value", std::string("puts(\"SUM=6\"); ") + kSelfTest,
       "Expected run 1 (\"the self-test passes\"): line 1 of standard output is \"SUM=6\" where the expected runs "
       "allow only \"SUM=5\"."},
      {"a wrong value before the given one", std::string("puts(\"SUM=4\"); ") + good,
       "Expected run 1 (\"the self-test passes\"): line 1 of standard output is \"SUM=4\" where the expected runs "
       "allow only \"SUM=5\"."},
  };
  for (const RootCase& c : roots) {
    SCOPED_TRACE(c.name);
    project.Build(GreeterProgram(c.selfTest, kUnknown, kNone));
    std::string message;
    EXPECT_EQ(WriteNativeCOracle("S000001", true, message, nullptr, kSeed), std::string(c.name) == "the value given");
    EXPECT_EQ(message, c.message);
  }
  // A leaf, in its own probe: the value it keeps is the root's expected runs' to judge once the root calls it; one
  // that prints it where the runs fix the output is refused at once, whatever the value, naming the run.
  WriteRootWithOneLeaf(project, "Sum");
  const std::string procedure = StubProcedureName("S000002", "Sum");
  const std::string skeleton = "int main(int argc, char **argv) { (void)argc; (void)argv; return 0; }\n";
  for (const char* value : {"first + second", "first + second + 1"}) {
    SCOPED_TRACE(value);
    project.Build(skeleton, "static volatile int sum;\nvoid " + procedure + "(void) { int first = 2, second = 3; " +
                                "sum = " + value + "; }\n");
    std::string message;
    EXPECT_TRUE(WriteNativeCOracle("S000002", false, message, nullptr, kSeed)) << message;
    project.Build(skeleton, "#include <stdio.h>\nvoid " + procedure + "(void) { int first = 2, second = 3; " +
                                "printf(\"SUM=%d\\n\", " + value + "); }\n");
    EXPECT_FALSE(WriteNativeCOracle("S000002", false, message, nullptr, kSeed));
    EXPECT_NE(message.find("The procedure prints on standard output, which Expected run 1 (\"the self-test passes\") "
                           "fixes whole"),
              std::string::npos)
        << message;
  }
}

// Each expected run is made with its own command line and input: another command, a second spelling of it, input
// lines; and where the expected runs rule out files, a file left in the working folder refuses.
TEST(NativeCOracle, EachExpectedRunIsMadeWithItsOwnCommandLineAndInput) {
  if (!CanBuildAndRunMinGW()) GTEST_SKIP() << "MinGW, Wine or the build folder is missing: run scripts/setup.sh";
  OracleProject project;
  project.Write("10_Definition/12_Approved_Description.txt",
                std::string(kGreeterDefinition) +
                    "\r\nRunning the program with --version or -V prints the version line \"Greeter 1.0\" and exits "
                    "with code 0.\r\nWith --sum it reads one number per line until its input ends and prints a line "
                    "like \"Total: <n>\".\r\nThere is no persistence.");
  project.Write("20_Structure/23_Commands.txt", "--self-test\r\n--version\r\n-V\r\n--sum");
  const std::string more =
      "\r\nRUN 4: the version line\r\nSHOWS: REQ-000003\r\nARGS: --version\r\nINPUT: none\r\nEXIT: 0\r\n"
      "STDOUT EXACTLY:\r\n| Greeter 1.0\r\nEND RUN\r\n"
      "\r\nRUN 5: the sum of the input\r\nSHOWS: REQ-000003\r\nARGS: --sum\r\nINPUT:\r\n| 2\r\n| 3\r\nEXIT: 0\r\n"
      "STDOUT EXACTLY:\r\n| Total: 5\r\nEND RUN\r\n"
      "\r\nRUN 6: the version line for -V\r\nSHOWS: REQ-000003\r\nARGS: -V\r\nINPUT: none\r\nEXIT: 0\r\n"
      "STDOUT EXACTLY:\r\n| Greeter 1.0\r\nEND RUN\r\n";
  project.Write(kExpectedRunsFile, "FILES: none\r\n" + std::string(kGreeterExpectedRuns) + more);
  const std::string version = "if (argc == 2 && (strcmp(argv[1], \"--version\") == 0 || strcmp(argv[1], \"-V\") == 0)) "
                              "{ puts(\"Greeter 1.0\"); return 0; } ";
  const std::string sum = "if (argc == 2 && strcmp(argv[1], \"--sum\") == 0) { int total = 0, n; "
                          "while (scanf(\"%d\", &n) == 1) total += n; printf(\"Total: %d\\n\", total); return 0; } ";
  struct Case {
    const char* name;
    std::string selfTest;
    std::string unknown;
    const char* message;
  };
  const Case cases[] = {
      {"correct", kSelfTest, version + sum + kUnknown, "Native C oracle passed for S000001."},
      // The version line printed by the self-test instead of by --version.
      {"no second command", std::string("puts(\"Greeter 1.0\"); ") + kSelfTest, sum + kUnknown,
       "Expected run 1 (\"the self-test passes\"): line 1 of standard output is \"Greeter 1.0\" where the expected "
       "runs allow only \"Usage: main --self-test\"."},
      {"the greeting for --version", kSelfTest,
       "if (argc == 2 && strcmp(argv[1], \"--version\") == 0) { puts(\"Hello from Velmaris\"); return 0; } " + sum +
           kUnknown,
       "Expected run 4 (\"the version line\"): line 1 of standard output is \"Hello from Velmaris\" where the "
       "expected runs allow only \"Greeter 1.0\"."},
      // The second spelling of an option prints something else.
      {"a second spelling prints something else", kSelfTest,
       "if (argc == 2 && strcmp(argv[1], \"-V\") == 0) { puts(\"1.0\"); return 0; } " + version + sum + kUnknown,
       "Expected run 6 (\"the version line for -V\"): line 1 of standard output is \"1.0\" where the expected runs "
       "allow only \"Greeter 1.0\"."},
      {"the input ignored", kSelfTest,
       version + "if (argc == 2 && strcmp(argv[1], \"--sum\") == 0) { puts(\"Total: 0\"); return 0; } " + kUnknown,
       "Expected run 5 (\"the sum of the input\"): line 1 of standard output is \"Total: 0\" where the expected "
       "runs allow only \"Total: 5\"."},
      {"a longer greeting line",
       "puts(\"Usage: main --self-test\"); puts(\"Hello from Velmaris!\"); puts(\"2 + 3 = 5\"); puts(\"PASS\"); "
       "return 0;",
       version + sum + kUnknown,
       "Expected run 1 (\"the self-test passes\"): line 2 of standard output is \"Hello from Velmaris!\" where the "
       "expected runs allow only \"Hello from Velmaris\"."},
      {"a log file",
       std::string("{ FILE *log = fopen(\"selftest.log\", \"w\"); if (log) { fputs(\"PASS\\n\", log); fclose(log); } } ") +
           kSelfTest,
       version + sum + kUnknown, "Files case: the program's runs left \""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoveFile(JoinPath(ParentFolder(MinGWProgramPath()), "selftest.log"));
    project.Build(GreeterProgram(c.selfTest, c.unknown, kNone));
    std::string message;
    const bool correct = std::string(c.name) == "correct";
    EXPECT_EQ(WriteNativeCOracle("S000001", true, message, nullptr, kSeed), correct) << message;
    EXPECT_EQ(message.substr(0, std::string(c.message).size()), c.message) << message;
    if (std::string(c.name) == "a log file") {
      EXPECT_NE(message.find("selftest.log\""), std::string::npos) << message;
    }
  }
}

/// A definition worded as models word it, the structure's commands, its expected runs and a correct program.
struct WordedCase {
  const char* name;  // the row's test name
  const char* definition;
  const char* commands;
  const char* runs;
  const char* program;
};

// The definition's sentences make no check: correct programs pass whatever conditions, examples, placeholders,
// languages or tables the definition's prose holds; only the expected runs judge them.
const WordedCase kWordedCases[] = {
    // A condition and an alternative: what happens if a check fails is no requirement of the self-test.
    {"ConditionAndAlternative",
     "The tool checks that 6 * 7 is 42. If the check fails it prints \"FAIL: product\" and exits with 1, "
     "otherwise it prints \"OK: product\". It may print \"debug\" lines. Any other argument is refused with "
     "exit code 2.",
     "--self-test",
     "RUN 1: the product check passes\nSHOWS: REQ-000001\nARGS: --self-test\nINPUT: none\nEXIT: 0\n"
     "STDOUT EXACTLY:\n| OK: product\nSTDERR EXACTLY:\nEND RUN\n\n"
     "RUN 2: an unknown argument is refused\nSHOWS: REQ-000002\nARGS: --nonsense\nREFUSED ARGUMENT\nEXIT: 2\n"
     "STDOUT EXACTLY:\nEND RUN\n",
     "#include <stdio.h>\n#include <string.h>\nint main(int argc, char **argv) {\n"
     "  if (argc == 2 && strcmp(argv[1], \"--self-test\") == 0) { if (6 * 7 != 42) { puts(\"FAIL: product\"); "
     "return 1; } puts(\"OK: product\"); return 0; }\n"
     "  if (argc > 1) { fprintf(stderr, \"Error: unknown argument %s\\n\", argv[1]); return 2; }\n"
     "  puts(\"usage: tool --self-test\"); return 0;\n}\n"},
    // German, with a refusal that repeats the wrong argument: each drawn argument is refused with its own name.
    {"GermanDefinition",
     "Das Programm prüft mit --self-test, ob 2 + 2 = 4 ist, und gibt \"Selbsttest bestanden\" aus. Jedes andere "
     "Argument wird mit \"Unbekannte Option: <Argument>\" auf der Fehlerausgabe und dem Code 3 abgelehnt.",
     "--self-test",
     "RUN 1: der Selbsttest besteht\nSHOWS: REQ-000001\nARGS: --self-test\nINPUT: none\nEXIT: 0\n"
     "STDOUT EXACTLY:\n| Selbsttest bestanden\nEND RUN\n\n"
     "RUN 2: eine unbekannte Option wird abgelehnt\nSHOWS: REQ-000002\nARGS: --unbekannt\nREFUSED ARGUMENT\n"
     "EXIT: 3\nSTDOUT EXACTLY:\nSTDERR EXACTLY:\n| Unbekannte Option: --unbekannt\nEND RUN\n",
     "#include <stdio.h>\n#include <string.h>\nint main(int argc, char **argv) {\n"
     "  if (argc == 2 && strcmp(argv[1], \"--self-test\") == 0) { puts(2 + 2 == 4 ? \"Selbsttest bestanden\" : "
     "\"Selbsttest fehlgeschlagen\"); return 2 + 2 == 4 ? 0 : 1; }\n"
     "  if (argc > 1) { fprintf(stderr, \"Unbekannte Option: %s\\n\", argv[1]); return 3; }\n"
     "  puts(\"Aufruf: prog --self-test\"); return 0;\n}\n"},
    // A result table whose heading has a Failed column, every count 0; a placeholder in the prose.
    {"TableWithAFailedColumn",
     "The self-test prints a table with the columns Checks, Passed and Failed, then a line like \"Total: <n> "
     "checks\".",
     "--self-test",
     "RUN 1: the self-test table\nSHOWS: REQ-000001\nARGS: --self-test\nINPUT: none\nEXIT: 0\n"
     "STDOUT IN ORDER:\n| Checks Passed Failed\n| 3 3 0\nSTDOUT CONTAINS:\n| Total: 3 checks\nEND RUN\n",
     "#include <stdio.h>\n#include <string.h>\nint main(int argc, char **argv) {\n"
     "  if (argc == 2 && strcmp(argv[1], \"--self-test\") == 0) { puts(\"Checks Passed Failed\"); "
     "puts(\"3 3 0\"); puts(\"Total: 3 checks\"); return 0; }\n"
     "  return argc > 1 ? 2 : 0;\n}\n"},
};

void PrintTo(const WordedCase& row, std::ostream* out) { *out << row.name; }

/// A project holding the row's definition, commands and expected runs, with its program built.
void UseWordedCase(OracleProject& project, const WordedCase& c, const char* program) {
  project.Write("10_Definition/12_Approved_Description.txt", c.definition);
  project.Write("20_Structure/23_Commands.txt", c.commands);
  project.Write(kExpectedRunsFile, c.runs);
  project.Build(program);
}

class WordedDefinitionOracle : public ::testing::TestWithParam<WordedCase> {};

TEST_P(WordedDefinitionOracle, CorrectProgramPasses) {
  if (!CanBuildAndRunMinGW()) GTEST_SKIP() << "MinGW, Wine or the build folder is missing: run scripts/setup.sh";
  const WordedCase& c = GetParam();
  OracleProject project;
  UseWordedCase(project, c, c.program);
  std::string message;
  EXPECT_TRUE(WriteNativeCOracle("S000001", true, message, nullptr, kSeed)) << message;
}

INSTANTIATE_TEST_SUITE_P(Definitions, WordedDefinitionOracle, ::testing::ValuesIn(kWordedCases),
                         [](const ::testing::TestParamInfo<WordedCase>& info) { return std::string(info.param.name); });

// A report of a failed check on a stream the expected runs know only in part still refuses.
TEST(NativeCOracle, AFailedCheckOnAStreamKnownOnlyInPartIsRefused) {
  if (!CanBuildAndRunMinGW()) GTEST_SKIP() << "MinGW, Wine or the build folder is missing: run scripts/setup.sh";
  OracleProject project;
  UseWordedCase(project, kWordedCases[2],
                "#include <stdio.h>\n#include <string.h>\nint main(int argc, char **argv) {\n"
                "  if (argc == 2 && strcmp(argv[1], \"--self-test\") == 0) { puts(\"Checks Passed Failed\"); "
                "puts(\"3 3 0\"); puts(\"2 checks failed\"); puts(\"Total: 3 checks\"); return 0; }\n"
                "  return argc > 1 ? 2 : 0;\n}\n");
  std::string message;
  EXPECT_FALSE(WriteNativeCOracle("S000001", true, message, nullptr, kSeed));
  EXPECT_EQ(message, "Positive case: the test command reports a failed check on standard output "
                     "(positive_stdout.txt): \"2 checks failed\".");
}

TEST(NativeCOracle, RunsTheProgramOfTheMinGW32Preset) {
  if (!CanBuildAndRunMinGW()) GTEST_SKIP() << "MinGW, Wine or the build folder is missing: run scripts/setup.sh";
  OracleProject project("MINGW32");
  // The preset's own compiler: a PE32 program where the host runs 32-bit programs, else a 64-bit main32.exe.
  const std::string gcc = ProjectMinGWCompiler("MINGW32").gcc;
  project.Build(GreeterProgram(kSelfTest, kUnknown, kNone), "", gcc.c_str());
  EXPECT_EQ(FileNameOf(MinGWProgramPath()), "main32.exe");
  std::string message;
  EXPECT_TRUE(WriteNativeCOracle("S000001", true, message)) << message;
  EXPECT_EQ(project.Oracle("Program"), MinGWProgramPath());
}

// A run before the check (the attempt's own test) left the log in the build folder with the bytes each run writes:
// the runs made from another folder still show the file the program leaves.
TEST(NativeCOracle, AFileTheBuildFolderAlreadyHoldsIsStillAFileTheRunsLeave) {
  if (!CanBuildAndRunMinGW()) GTEST_SKIP() << "MinGW, Wine or the build folder is missing: run scripts/setup.sh";
  OracleProject project;
  project.Write(kExpectedRunsFile, "FILES: none\r\n" + std::string(kGreeterExpectedRuns));
  project.Build(GreeterProgram(
      std::string("{ FILE *log = fopen(\"selftest.log\", \"w\"); if (log) { fputs(\"PASS\\n\", log); fclose(log); } } ") +
          kSelfTest,
      kUnknown, kNone));
  ASSERT_TRUE(WriteFileBytes(JoinPath(ParentFolder(MinGWProgramPath()), "selftest.log"), "PASS\r\n"));
  std::string message;
  EXPECT_FALSE(WriteNativeCOracle("S000001", true, message, nullptr, kSeed)) << message;
  EXPECT_NE(message.find("Files case: the program's runs left \"selftest.log\" in the working folder of its runs from "
                         "another folder"),
            std::string::npos)
      << message;
}

// The log of a run made before the check (the attempt's own test) in the program's session is still seen: the check
// makes that session afresh, as the readiness run finds it.
TEST(NativeCOracle, ALogAnEarlierRunLeftInItsTemporaryFolderIsStillSeen) {
  if (!CanBuildAndRunMinGW()) GTEST_SKIP() << "MinGW, Wine or the build folder is missing: run scripts/setup.sh";
  OracleProject project;
  project.Write(kExpectedRunsFile, "FILES: none\r\n" + std::string(kGreeterExpectedRuns));
  project.Build(GreeterProgram(
      std::string("{ char path[MAX_PATH]; GetTempPathA(MAX_PATH, path); strcat(path, \"greeter.log\"); "
                  "FILE *log = fopen(path, \"w\"); if (log) { fputs(\"PASS\\n\", log); fclose(log); } } ") +
          kSelfTest,
      kUnknown, kNone));
  ExeRunResult earlier;
  std::string error;
  ASSERT_TRUE(RunExe(ExeRunnerPrefixFolder(), MinGWProgramPath(), {"--self-test"}, ParentFolder(MinGWProgramPath()),
                     60000, earlier, error))
      << error;
  ASSERT_EQ(earlier.exitCode, 0) << earlier.err;
  std::string message;
  EXPECT_FALSE(WriteNativeCOracle("S000001", true, message, nullptr, kSeed)) << message;
  EXPECT_EQ(message.rfind("Files case: the program's runs left \"", 0), 0u) << message;
  EXPECT_NE(message.find("greeter.log\" in its user profile"), std::string::npos) << message;
}

// A value the expected runs give (SUM=5) printed with another value on a stream they leave open refuses, naming
// the stream and its file.
TEST(NativeCOracle, AValueTheExpectedRunsGivePrintedOtherwiseOnAnOpenStreamRefuses) {
  if (!CanBuildAndRunMinGW()) GTEST_SKIP() << "MinGW, Wine or the build folder is missing: run scripts/setup.sh";
  OracleProject project;
  std::string runs = kGreeterExpectedRuns;
  runs.replace(runs.find("| 2 + 3 = 5"), 11, "| SUM=5");
  runs.erase(runs.find("STDERR EXACTLY:\r\n"), 17);  // the self-test's standard error is left open
  project.Write(kExpectedRunsFile, runs);
  project.Build(GreeterProgram("puts(\"Usage: main --self-test\"); puts(\"Hello from Velmaris\"); puts(\"SUM=5\"); "
                               "puts(\"PASS\"); fputs(\"SUM=6 PASS\\n\", stderr); return 0;",
                               kUnknown, kNone));
  std::string message;
  EXPECT_FALSE(WriteNativeCOracle("S000001", true, message, nullptr, kSeed)) << message;
  EXPECT_NE(message.find("Positive case: the test command prints \"SUM=6\" on standard error (positive_stderr.txt) "
                         "where the expected runs give \"SUM=5\"."),
            std::string::npos)
      << message;
}

TEST(NativeCOracle, RefusesTestProvidersAMissingProgramAndOtherTargets) {
  OracleProject project;
  std::string message;
  EXPECT_TRUE(IsNativeCOracleTarget());
  EXPECT_FALSE(WriteNativeCOracle("S000001", true, message));
  EXPECT_EQ(message, "The built program is missing: " + MinGWProgramPath());
  EXPECT_EQ(project.Oracle("OracleStatus"), "Failed");
  EXPECT_EQ(project.Oracle("PositiveTest"), "Failed");
  project.UseTestProviders(true);
  EXPECT_FALSE(WriteNativeCOracle("S000001", true, message));
  EXPECT_EQ(message, "Fixture providers cannot create a production independent oracle.");
  project.UseTestProviders(false);
  EXPECT_FALSE(WriteNativeCOracle(" ", true, message));
  EXPECT_EQ(message, "Native C oracle has no target.");

  // Without readable expected runs the whole program cannot be judged: the refusal names the file and the way on.
  project.Write(kExpectedRunsFile, "RUN 1: nothing else\r\n");
  EXPECT_FALSE(WriteNativeCOracle("S000001", true, message));
  EXPECT_EQ(message.rfind("The expected runs of the program cannot be used: ", 0), 0u) << message;
  EXPECT_NE(message.find("Ask for the runs alone with the Structure window's Ask for Runs button or `velmaris --run "
                         "structure:expected-runs"),
            std::string::npos)
      << message;
  EXPECT_EQ(project.Oracle("FailureOutput"), JoinPath(project.Workspace(), kExpectedRunsFile));

  project.SetProfile("C", "GCC", "");
  EXPECT_FALSE(IsNativeCOracleTarget());
  project.SetProfile("C", "MINGW32", "");
  project.Write("10_Definition/12_Approved_Description.txt", "A MiniBasic interpreter");
  EXPECT_FALSE(IsNativeCOracleTarget());
}

}  // namespace
}  // namespace velmaris
