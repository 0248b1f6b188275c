// The native oracle of a MinGW C program: small C programs built in the test's project, each passing or failing one
// of the five cases, run under the exe runner.

#include "completion/native_c_oracle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "completion/attempt_inspection.h"
#include "completion/toolchain_commands.h"
#include "definition/builtin_presets.h"
#include "definition/mingw_compiler.h"
#include "foundation/supervisor_runtime.h"
#include "foundation/text_digest.h"
#include "foundation/text_files.h"
#include "platform/exe_runner.h"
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

/// A MinGW C project whose definition names three markers, with its ledger, behaviour manifest, velmaris-probe
/// beside the executable and provider mode.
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

struct OracleCase {
  const char* name;
  std::string selfTest;
  std::string unknown;
  std::string none;
  const char* results[5];  // positive, negative, edge, integration, determinism
  std::string message;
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
         ") was accepted with exit code 0 and no usage text of its own";
}

constexpr const char* kDimensions[] = {"PositiveTest", "NegativeTest", "EdgeTest", "IntegrationTest", "Determinism"};

TEST(NativeCOracle, EachCasePassesForACorrectProgramAndFailsForAWrongOne) {
  if (!CanBuildAndRunMinGW()) GTEST_SKIP() << "MinGW, Wine or the build folder is missing: run scripts/setup.sh";
  OracleProject project;
  const std::string changing =
      "LARGE_INTEGER c; QueryPerformanceCounter(&c); printf(\"%lld\\n\", (long long)c.QuadPart); " +
      std::string(kSelfTest);
  const std::string noGreeting = "puts(\"Usage: main --self-test\"); puts(\"PASS\"); return 0;";
  const WrongArgument unknown = Drawn("an unknown option");
  const OracleCase cases[] = {
      {"correct", kSelfTest, kUnknown, kNone, {"Passed", "Passed", "Passed", "Passed", "Passed"},
       "Native C oracle passed for S000001."},
      {"no greeting", noGreeting, kUnknown, kNone, {"Failed", "Passed", "Passed", "Failed", "Passed"},
       "Positive case: the test command does not print \"Hello from Velmaris\"."},
      {"self-test fails", "puts(\"Usage\"); puts(\"Hello from Velmaris\"); puts(\"PASS\"); return 1;", kUnknown,
       kNone, {"Failed", "Passed", "Passed", "Failed", "Passed"},
       "Positive case: the test command ended with exit code 1. "},
      {"unknown argument accepted", kSelfTest, "puts(\"Hello\"); return 0;", kNone,
       {"Passed", "Failed", "Passed", "Passed", "Passed"},
       Accepted(unknown)},
      {"silent without argument", kSelfTest, kUnknown, "return 0;", {"Passed", "Passed", "Failed", "Passed", "Passed"},
       "Edge case: no argument printed nothing."},
      {"changes between runs", changing, kUnknown, kNone, {"Passed", "Passed", "Passed", "Passed", "Failed"},
       "Determinism case: two whole runs gave different output or exit codes: standard output differs at line 1: \""},
      // A line that reports a failed check fails the test command and the whole run whatever the exit code.
      {"reports a failed check", std::string(kSelfTest).insert(0, "puts(\"CHECK 2: FAIL\"); "), kUnknown, kNone,
       {"Failed", "Passed", "Passed", "Failed", "Passed"},
       "Positive case: the test command reports a failed check on standard output (positive_stdout.txt): \"CHECK 2: "
       "FAIL\"."},
      // Standard error is read on its own: its line is not joined to an unended last line of standard output.
      {"assertion on standard error",
       std::string("fputs(\"Usage: main --self-test\", stdout); fflush(stdout); fputs(\"Assertion failed: sum == 5, "
                   "file main.c, line 3\\n\", stderr); ") + kSelfTest,
       kUnknown, kNone, {"Failed", "Passed", "Passed", "Failed", "Passed"},
       "Positive case: the test command reports a failed check on standard error (positive_stderr.txt): "
       "\"Assertion failed: sum == 5, file main.c, line 3\"."},
      // A zero failure count, in any word order, is a passing summary.
      {"zero failure count",
       std::string("puts(\"PASSED: 5 FAILED: 0\"); puts(\"FAILED TESTS: 0\"); puts(\"ERROR COUNT: 0\"); "
                   "puts(\"Error: none\"); ") +
           kSelfTest,
       kUnknown, kNone, {"Passed", "Passed", "Passed", "Passed", "Passed"}, "Native C oracle passed for S000001."},
      // The forgotten return: the self-test says it failed, then prints PASS and exits 0.
      {"says it failed and exits 0", std::string(kSelfTest).insert(0, "puts(\"Self-test failed.\"); "), kUnknown,
       kNone, {"Failed", "Passed", "Passed", "Failed", "Passed"},
       "Positive case: the test command reports a failed check on standard output (positive_stdout.txt): "
       "\"Self-test failed.\"."},
      // The greeting only on standard error: "program > out.txt" loses it.
      {"greeting on standard error only",
       "puts(\"Usage: main --self-test\"); fputs(\"Hello from Velmaris\\n\", stderr); puts(\"PASS\"); return 0;",
       kUnknown, kNone, {"Failed", "Passed", "Passed", "Failed", "Passed"},
       "Positive case: the test command prints \"Hello from Velmaris\" only on standard error, not on standard "
       "output."},
      // On standard error, after the last output line: quoted as its own line, not run on from that one.
      {"reports a failed check on standard error",
       std::string(kSelfTest).insert(0, "fputs(\"CHECK 2: FAIL\\n\", stderr); fflush(stderr); "), kUnknown, kNone,
       {"Failed", "Passed", "Passed", "Failed", "Passed"},
       "Positive case: the test command reports a failed check on standard error (positive_stderr.txt): \"CHECK 2: "
       "FAIL\"."},
      // A crash is no refusal: the runner's finding is named, not a text the run did not print.
      {"crashes on a wrong argument", kSelfTest, "{ volatile int *nowhere = 0; *nowhere = 1; } return 2;", kNone,
       {"Passed", "Failed", "Passed", "Passed", "Passed"},
       "Negative case: the wrong argument \"" + unknown.text + "\" (an unknown option) ended "},
      // Ignoring the argument: the usage line the whole run prints does not make a wrong argument refused.
      {"ignores its arguments", kSelfTest, kSelfTest, kNone, {"Passed", "Failed", "Passed", "Passed", "Passed"},
       Accepted(unknown)},
      // A usage text of its own with exit code 0 still refuses the argument; ordinary words about passing stay.
      {"own usage with exit 0", kSelfTest, "puts(\"Usage: main [--self-test]\"); return 0;",
       "puts(\"All checks passing. Usage: main --self-test\"); return 0;",
       {"Passed", "Passed", "Passed", "Passed", "Passed"}, "Native C oracle passed for S000001."},
  };
  for (const OracleCase& c : cases) {
    SCOPED_TRACE(c.name);
    project.Build(GreeterProgram(c.selfTest, c.unknown, c.none));
    std::string message;
    const bool passed = WriteNativeCOracle("S000001", true, message, nullptr, kSeed);
    bool allPassed = true;
    for (const char* result : c.results) allPassed = allPassed && std::string(result) == "Passed";
    EXPECT_EQ(passed, allPassed);
    EXPECT_EQ(message.substr(0, c.message.size()), c.message);
    EXPECT_EQ(project.Oracle("OracleStatus"), passed ? "Passed" : "Failed");
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(project.Oracle(kDimensions[i]), c.results[i])
          << kDimensions[i] << "\nwhole run:\n" << ReadTextFile(JoinPath(NativeCOracleFolder(), "integration_output.txt"))
          << "\nrepeated whole run:\n" << ReadTextFile(JoinPath(NativeCOracleFolder(), "determinism_output.txt"));
    }
    EXPECT_EQ(project.Oracle("TargetId"), "S000001");
    EXPECT_EQ(project.Oracle("RequirementIDs"), "REQ-000001;REQ-000002;REQ-000003");
    EXPECT_EQ(project.Oracle("CandidateOrigin"), "Provider");
    EXPECT_EQ(project.Oracle("ProjectVersion"), "3");
    EXPECT_EQ(project.Oracle("OutputMarkers"), "Hello from Velmaris; PASS; Usage");
    EXPECT_EQ(project.Oracle("Failure"), passed ? "" : message);
    // A failed oracle names the file of its failing case.
    const std::string output = project.Oracle("FailureOutput");
    EXPECT_EQ(output.empty(), passed) << output;
    if (!passed) {
      EXPECT_TRUE(FileExists(output)) << output;
      if (std::string(c.name) == "greeting on standard error only") {
        EXPECT_EQ(FileNameOf(output), "positive_stdout.txt");
      }
      if (std::string(c.name) == "assertion on standard error") {
        EXPECT_EQ(FileNameOf(output), "positive_stderr.txt");
      }
      if (std::string(c.name) == "crashes on a wrong argument") {
        EXPECT_NE(message.find("exit code"), std::string::npos) << message;
        EXPECT_NE(message.find(": The program crashed: "), std::string::npos) << message;
      }
    }
    EXPECT_EQ(CheckIndependentOracleEvidence(message), passed) << message;
  }
  EXPECT_NE(project.Read("70_Readiness/IndependentBehavior/integration_output.txt").find("Hello from Velmaris"),
            std::string::npos);
}

TEST(NativeCOracle, WrongArgumentsAreDrawnForEachCheck) {
  const std::vector<WrongArgument> draw = DrawWrongArguments("--self-test", kSeed);
  ASSERT_EQ(draw.size(), 8u);
  // A replayed seed draws the same; the kinds come in one order, each with its own case file.
  const std::vector<WrongArgument> again = DrawWrongArguments("--self-test", kSeed);
  for (size_t i = 0; i < draw.size(); ++i) EXPECT_EQ(draw[i].text, again[i].text);
  const char* files[] = {"negative_output.txt",        "negative_word_output.txt",  "negative_shorter_output.txt",
                         "negative_longer_output.txt", "negative_case_output.txt",  "negative_bare_output.txt",
                         "negative_dash_output.txt",   "negative_slash_output.txt"};
  // Besides the drawn ones, the forms a lenient parser takes: without the dashes, with one dash, with a slash.
  EXPECT_EQ(draw[5].text, "self-test");
  EXPECT_EQ(draw[6].text, "-self-test");
  EXPECT_EQ(draw[7].text, "/self-test");
  for (size_t i = 0; i < draw.size(); ++i) EXPECT_EQ(draw[i].file, files[i]);
  // Other seeds draw other arguments: no fixed string a model could learn.
  std::set<std::string> unknownOptions;
  std::set<std::string> shorter;
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    const std::vector<WrongArgument> wrong = DrawWrongArguments("--self-test", seed);
    ASSERT_EQ(wrong.size(), 8u);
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
       "strcmp(argv[1], \"--velmaris-oracle-unknown-option\") != 0 && strcmp(argv[1], \"--self-testx\") != 0",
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
  EXPECT_EQ(message, "Positive case: the test command does not print \"PASS\".");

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
  const std::string greeting = "#include <stdio.h>\nvoid " + procedure + "(void) { puts(\"Hello from Velmaris\"); }\n";
  struct PartialCase {
    const char* name;
    std::string root;
    std::string leaf;
    const char* results[5];
    const char* message;
  };
  const PartialCase cases[] = {
      {"skeleton root, working leaf", skeleton, greeting, {"Passed", "Passed", "Passed", "Passed", "Passed"},
       "Native C oracle passed for S000002."},
      {"silent leaf", skeleton, "void " + procedure + "(void) { }\n",
       {"Failed", "Passed", "Passed", "Passed", "Passed"},
       "Positive case: the test command ended with exit code 62."},
      {"placeholder self-test", GreeterProgram("puts(\"PLACEHOLDER\"); return 0;", "return 0;", "return 0;"),
       greeting,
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

TEST(NativeCOracle, AValueTheProgramPrintsIsComparedWithTheOneTheDefinitionGives) {
  if (!CanBuildAndRunMinGW()) GTEST_SKIP() << "MinGW, Wine or the build folder is missing: run scripts/setup.sh";
  OracleProject project;
  project.Write("10_Definition/12_Approved_Description.txt",
                "Print the greeting \"Hello from Velmaris\", compute 2 + 3, print SUM=5 and report PASS.\r\n"
                "Command: --self-test prints a \"Usage\" line.");
  const std::string good = std::string("puts(\"SUM=5\"); ") + kSelfTest;
  // The root: the whole program.
  struct RootCase {
    const char* name;
    std::string selfTest;
    const char* message;
  };
  const RootCase roots[] = {
      {"the value given", good, "Native C oracle passed for S000001."},
      {"a wrong value", std::string("puts(\"SUM=6\"); ") + kSelfTest,
       "Positive case: the test command prints \"SUM=6\" where the definition gives \"SUM=5\"."},
      {"a wrong value before the given one", std::string("puts(\"SUM=4\"); ") + good,
       "Positive case: the test command prints \"SUM=4\" where the definition gives \"SUM=5\"."},
  };
  for (const RootCase& c : roots) {
    SCOPED_TRACE(c.name);
    project.Build(GreeterProgram(c.selfTest, kUnknown, kNone));
    std::string message;
    EXPECT_EQ(WriteNativeCOracle("S000001", true, message, nullptr, kSeed), std::string(c.name) == "the value given");
    EXPECT_EQ(message, c.message);
  }
  // A leaf, in its own probe: a wrong value and a constant one are refused, the given one passes.
  WriteRootWithOneLeaf(project, "Sum");
  const std::string procedure = StubProcedureName("S000002", "Sum");
  const std::string skeleton = "int main(int argc, char **argv) { (void)argc; (void)argv; return 0; }\n";
  const auto leafPrinting = [&procedure](const std::string& body) {
    return "#include <stdio.h>\nvoid " + procedure + "(void) { int first = 2, second = 3; " + body + " }\n";
  };
  struct LeafCase {
    const char* name;
    std::string leaf;
    const char* message;
  };
  const LeafCase leaves[] = {
      {"computes the value", leafPrinting("printf(\"SUM=%d\\n\", first + second);"),
       "Native C oracle passed for S000002."},
      {"a wrong value", leafPrinting("printf(\"SUM=%d\\n\", first + second + 1);"),
       "Positive case: the test command prints \"SUM=6\" where the definition gives \"SUM=5\"."},
      {"a constant", leafPrinting("(void)first; (void)second; printf(\"SUM=4\\n\");"),
       "Positive case: the test command prints \"SUM=4\" where the definition gives \"SUM=5\"."},
  };
  for (const LeafCase& c : leaves) {
    SCOPED_TRACE(c.name);
    project.Build(skeleton, c.leaf);
    std::string message;
    EXPECT_EQ(WriteNativeCOracle("S000002", false, message, nullptr, kSeed),
              std::string(c.name) == "computes the value");
    EXPECT_EQ(message, c.message);
  }
}

// Each sentence's case, in the run of the command it names: another command runs on its own command line, a quoted
// line is a whole line, standard output is text, and a definition that rules out files refuses a file left behind.
TEST(NativeCOracle, EachSentenceIsCheckedInTheRunOfTheCommandItNames) {
  if (!CanBuildAndRunMinGW()) GTEST_SKIP() << "MinGW, Wine or the build folder is missing: run scripts/setup.sh";
  OracleProject project;
  project.Write("10_Definition/12_Approved_Description.txt",
                std::string(kGreeterDefinition) +
                    "\r\nRunning the program with --version prints the version line \"Greeter 1.0\" and exits with "
                    "code 0.\r\nThere is no persistence.");
  const std::string version = "if (argc == 2 && strcmp(argv[1], \"--version\") == 0) { puts(\"Greeter 1.0\"); return 0; } ";
  struct Case {
    const char* name;
    std::string selfTest;
    std::string unknown;
    const char* message;
    const char* file;  // the case file the failure names
  };
  const Case cases[] = {
      {"correct", kSelfTest, version + kUnknown, "Native C oracle passed for S000001.", ""},
      // The version line printed by the self-test instead of by --version.
      {"no second command", std::string("puts(\"Greeter 1.0\"); ") + kSelfTest, kUnknown,
       "Command case: the run with \"--version\" ended with exit code 2, not 0.", "command_1_output.txt"},
      // --version answered by the self-test's greeting: the sentence's line is missing from its run.
      {"the greeting for --version", kSelfTest,
       "if (argc == 2 && strcmp(argv[1], \"--version\") == 0) { puts(\"Hello from Velmaris\"); return 0; } " +
           std::string(kUnknown),
       "Command case: the run with \"--version\" does not print \"Greeter 1.0\" on standard output.",
       "command_1_output.txt"},
      {"a longer greeting line",
       "puts(\"Usage: main --self-test\"); puts(\"Hello from Velmaris!\"); puts(\"PASS\"); return 0;",
       version + kUnknown,
       "Integration case: the whole run (\"--self-test\") prints \"Hello from Velmaris\" only inside the line "
       "\"Hello from Velmaris!\", not as a line of its own on standard output.",
       "integration_output.txt"},
      {"a NUL byte", std::string("fwrite(\"x\\0\\n\", 1, 3, stdout); ") + kSelfTest, version + kUnknown,
       "Integration case: the whole run (\"--self-test\") printed the control byte 0x00 at offset 1 of its standard "
       "output.",
       "integration_output.txt"},
      {"a log file",
       std::string("{ FILE *log = fopen(\"selftest.log\", \"w\"); if (log) { fputs(\"PASS\\n\", log); fclose(log); } } ") +
           kSelfTest,
       version + kUnknown, "Persistence case: the program's runs left \"selftest.log\" in its working folder ",
       "integration_output.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoveFile(JoinPath(ParentFolder(MinGWProgramPath()), "selftest.log"));
    project.Build(GreeterProgram(c.selfTest, c.unknown, kNone));
    std::string message;
    const bool correct = std::string(c.name) == "correct";
    EXPECT_EQ(WriteNativeCOracle("S000001", true, message, nullptr, kSeed), correct) << message;
    EXPECT_EQ(message.substr(0, std::string(c.message).size()), c.message) << message;
    if (!correct) {
      EXPECT_EQ(FileNameOf(project.Oracle("FailureOutput")), c.file);
    }
  }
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

  project.SetProfile("C", "GCC", "");
  EXPECT_FALSE(IsNativeCOracleTarget());
  project.SetProfile("C", "MINGW32", "");
  project.Write("10_Definition/12_Approved_Description.txt", "A MiniBasic interpreter");
  EXPECT_FALSE(IsNativeCOracleTarget());
}

}  // namespace
}  // namespace velmaris
