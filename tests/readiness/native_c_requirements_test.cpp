// A MinGW C project's requirements are verified by running its program: a correct program gets Verified ledger
// rows, passing requirement evidence and a Ready receipt; a wrong one gets none of them.

#include <gtest/gtest.h>

#include <string>

#include "completion/native_c_oracle.h"
#include "completion/toolchain_commands.h"
#include "definition/builtin_presets.h"
#include "readiness/quality_receipt.h"
#include "readiness/readiness_run.h"
#include "readiness/readiness_fixture.h"
#include "readiness/requirement_evidence.h"
#include "stubs/quoted_csv.h"
#include "support/mingw_program.h"

namespace velmaris {
namespace {

constexpr const char* kLedger = "30_Requirements/AcceptanceLedger.csv";
/// The refusal of a greeter that never greets.
constexpr const char* kNoGreeting =
    "Expected run 1 (\"the self-test passes\"): line 2 of standard output is \"PASS\" where the expected runs allow "
    "only \"Hello from Velmaris\".";

/// The release-ready project with the greeter's definition, a three-row ledger from it, a fresh manifest and no
/// oracle or evidence yet, on the MINGW64 preset.
class GreeterProject : public ReadinessProject {
 public:
  GreeterProject() {
    EnsureBuiltInLanguagePresets();
    SetProfile("C", "MINGW64", "");
    Write("10_Definition/12_Approved_Description.txt", kGreeterDefinition);
    Write("20_Structure/23_Commands.txt", "--self-test");
    Write(kExpectedRunsFile, kGreeterExpectedRuns);
    Write(kLedger, GreeterLedger("S000001"));
    Write(kExecution, "[Execution]\r\nActiveTargetId=S000001\r\nAssignmentManifestHash=" +
                          ComputeDefinitionAssignmentHash() + "\r\n");
    for (const char* stale : {kManifest, kOracle, kEvidence}) DeleteFileIfAny(JoinPath(Workspace(), stale));
    LinkProbeInto(AppRootFolder());
  }
  /// The greeter `program` as the registry's root coordinator (its main renamed) and its leaf in helper.c, under a
  /// main that enters both, so every completed procedure runs.
  void WriteSources(const std::string& program) const {
    Write("40_Source/main.c", "#define main VL_S000001_MAIN_Demo\n" + program +
                                  "#undef main\nvoid VL_S000002_Demo_Parser(void);\n"
                                  "int main(int argc, char **argv) {\n  VL_S000002_Demo_Parser();\n"
                                  "  return VL_S000001_MAIN_Demo(argc, argv);\n}\n");
    Write("40_Source/helper.c", "void VL_S000002_Demo_Parser(void) {}\n");
  }
  void Build(const std::string& source) const {
    WriteSources(source);
    ASSERT_EQ(BuildMinGWProgram(JoinPath(Workspace(), "40_Source"), MinGWProgramPath()), "");
  }
  std::string LedgerStatus(int row) const { return CsvField(CsvRecord(Read(kLedger), row + 1), 10); }
};

TEST(NativeCRequirements, ACorrectProgramEarnsVerifiedRowsEvidenceAndAReadyReceipt) {
  if (!CanBuildAndRunMinGW()) GTEST_SKIP() << "MinGW, Wine or the build folder is missing: run scripts/setup.sh";
  GreeterProject project;
  project.Build(GreeterProgram());
  std::string message;
  ASSERT_TRUE(VerifyNativeCRequirements(message)) << message;
  for (int row = 1; row <= 3; ++row) EXPECT_EQ(project.LedgerStatus(row), "Verified") << row;
  ASSERT_TRUE(WriteRequirementEvidence(message)) << message;
  ASSERT_TRUE(CheckRequirementEvidence(message)) << message;
  ASSERT_TRUE(CheckReleaseQualityGate(true, true, true, message)) << message;
  ASSERT_TRUE(WriteQualityReceipt(true, "Release-grade quality gate passed.", message)) << message;
  EXPECT_NE(project.Read(kReceipt).find("Ready=Yes\r\n"), std::string::npos);
  EXPECT_NE(project.Read(kReceipt).find("CandidateOrigin=Provider\r\n"), std::string::npos);
}

TEST(NativeCRequirements, AWrongProgramEarnsNone) {
  if (!CanBuildAndRunMinGW()) GTEST_SKIP() << "MinGW, Wine or the build folder is missing: run scripts/setup.sh";
  GreeterProject project;
  // It computes and reports, but never greets.
  project.Build(GreeterProgram("puts(\"Usage: main --self-test\"); puts(\"PASS\"); return 0;"));
  std::string message;
  EXPECT_FALSE(VerifyNativeCRequirements(message));
  EXPECT_EQ(message, kNoGreeting);
  EXPECT_EQ(project.LedgerStatus(1), "Pending");
  EXPECT_FALSE(WriteRequirementEvidence(message));
  EXPECT_EQ(message, "3 requirement evidence row(s) are not fresh and verified: REQ-000001, REQ-000002, REQ-000003.");
  EXPECT_FALSE(CheckRequirementEvidence(message));
  EXPECT_EQ(message, "Evidence is not fresh and verified for REQ-000001.");
  // Even a caller that claims fresh evidence meets the failed oracle at the release gate.
  EXPECT_FALSE(CheckReleaseQualityGate(true, true, true, message));
  EXPECT_EQ(message, "Independent oracle result is not Passed.");
  WriteQualityReceipt(false, message, message);
  EXPECT_FALSE(CheckQualityReceipt(message));
  EXPECT_EQ(message, "Quality receipt is not ready.");
}

// Prose never refuses: a row that no expected run shows is shown by the program's runs as a whole, whatever it says,
// and the evidence says so.
TEST(NativeCRequirements, ARowNoExpectedRunShowsIsShownByTheRunsAsAWholeAndTheEvidenceSaysSo) {
  if (!CanBuildAndRunMinGW()) GTEST_SKIP() << "MinGW, Wine or the build folder is missing: run scripts/setup.sh";
  std::string runs = kGreeterExpectedRuns;
  runs.replace(runs.find("SHOWS: REQ-000001, REQ-000003"), 29, "SHOWS: REQ-000001");
  for (const char* line : {"It keeps no state.", "Subsystem: Core", "An unknown option is refused."}) {
    SCOPED_TRACE(line);
    GreeterProject project;
    project.Write(kLedger, GreeterLedger("S000001", line));
    project.Write(kExpectedRunsFile, runs);
    project.Build(GreeterProgram());
    std::string message;
    EXPECT_TRUE(VerifyNativeCRequirements(message)) << message;
    for (int row = 1; row <= 3; ++row) EXPECT_EQ(project.LedgerStatus(row), "Verified") << row;
    EXPECT_TRUE(WriteRequirementEvidence(message)) << message;
    const std::string evidence = project.Read(kEvidence);
    EXPECT_EQ(CsvField(CsvRecord(evidence, 4), 9),
              "No expected run shows the requirement; it was shown by the program's runs as a whole.")
        << evidence;
    EXPECT_EQ(CsvField(CsvRecord(evidence, 2), 9), "") << evidence;
    EXPECT_TRUE(CheckRequirementEvidence(message)) << message;
  }
}

// A row is shown by the expected run that names it, with that run's output as its evidence: an input case is shown
// by a run that gives the input, and a program that does not give the run leaves the row unverified.
TEST(NativeCRequirements, ARowIsVerifiedByTheExpectedRunThatShowsIt) {
  if (!CanBuildAndRunMinGW()) GTEST_SKIP() << "MinGW, Wine or the build folder is missing: run scripts/setup.sh";
  GreeterProject project;
  const char* row = "It prints \"ERROR: invalid input\" for an invalid input and exits with code 1.";
  project.Write("10_Definition/12_Approved_Description.txt", std::string(kGreeterDefinition) + "\r\n" + row);
  project.Write("20_Structure/23_Commands.txt", "--self-test\r\n--check");
  project.Write(kExecution, "[Execution]\r\nActiveTargetId=S000001\r\nAssignmentManifestHash=" +
                                ComputeDefinitionAssignmentHash() + "\r\n");
  project.Write(kLedger, GreeterLedger("S000001", row));
  std::string runs = kGreeterExpectedRuns;
  runs.replace(runs.find("SHOWS: REQ-000001, REQ-000003"), 29, "SHOWS: REQ-000001");
  project.Write(kExpectedRunsFile, runs + "\r\nRUN 4: an invalid input is refused\r\nSHOWS: REQ-000003\r\n"
                                          "ARGS: --check\r\nINPUT:\r\n| 2 +\r\nEXIT: 1\r\nSTDOUT EXACTLY:\r\n"
                                          "| ERROR: invalid input\r\nEND RUN\r\n");
  const std::string check = "if (argc == 2 && strcmp(argv[1], \"--check\") == 0) { char line[64]; "
                            "if (fgets(line, sizeof line, stdin) && strchr(line, '+')) { "
                            "puts(\"ERROR: invalid input\"); return 1; } return 0; } ";
  // The run with the input is missing: the oracle names it, and the rows stay as they were.
  project.Build(GreeterProgram(kGreeterSelfTest, kGreeterUnknown, kGreeterNone));
  std::string message;
  EXPECT_FALSE(VerifyNativeCRequirements(message));
  EXPECT_EQ(message, "Expected run 4 (\"an invalid input is refused\"): the program ended with exit code 2 where the "
                     "expected runs give \"EXIT: 1\".");
  EXPECT_EQ(project.LedgerStatus(3), "Pending");
  for (const char* stale : {kOracle, kEvidence}) DeleteFileIfAny(JoinPath(project.Workspace(), stale));
  project.Build(GreeterProgram(kGreeterSelfTest, check + kGreeterUnknown, kGreeterNone));
  EXPECT_TRUE(VerifyNativeCRequirements(message)) << message;
  EXPECT_EQ(project.LedgerStatus(3), "Verified");
  EXPECT_EQ(FileNameOf(CsvField(CsvRecord(project.Read(kLedger), 4), 11)), "run_4_output.txt");
}

TEST(NativeCRequirements, TheReadinessRunVerifiesTheLedgerFromTheProgram) {
  if (!CanBuildAndRunMinGW()) GTEST_SKIP() << "MinGW, Wine or the build folder is missing: run scripts/setup.sh";
  struct Case {
    const char* name;
    std::string program;
    std::string evidenceLine;
    const char* status;
    std::string runs = kGreeterExpectedRuns;
  };
  // A self-test as a user sees it at a console: its title set, French text in UTF-8, 500 lines of checks with
  // diagnostics on standard error between them.
  std::string consoleRuns = kGreeterExpectedRuns;
  std::string lines = "| PASS\r\n| Contr\xC3\xB4le 1\xC2\xA0: 6 + 6 = 12\r\n";
  for (int i = 1; i <= 500; ++i) lines += "| check " + std::to_string(i) + " passed\r\n";
  lines += "STDERR EXACTLY:\r\n";
  for (int i = 100; i <= 500; i += 100) lines += "| diagnostic: " + std::to_string(i) + " checks\r\n";
  const std::string shown = "| PASS\r\nSTDERR EXACTLY:\r\n";
  consoleRuns.replace(consoleRuns.find(shown), shown.size(), lines);
  const std::string consoleSelfTest =
      "SetConsoleTitleA(\"Greeter\"); puts(\"Usage: main --self-test\"); puts(\"Hello from Velmaris\"); "
      "puts(\"2 + 3 = 5\"); puts(\"PASS\"); puts(\"Contr\xC3\xB4le 1\xC2\xA0: 6 + 6 = 12\"); fflush(stdout);\n"
      "    for (int i = 1; i <= 500; ++i) { printf(\"check %d passed\\n\", i); fflush(stdout);\n"
      "      if (i % 100 == 0) fprintf(stderr, \"diagnostic: %d checks\\n\", i); }\n"
      "    return 0;";
  const Case cases[] = {
      {"correct at a console", GreeterProgram(consoleSelfTest),
       "- Semantic test evidence ready: yes\r\n- Requirement evidence ready: yes\r\n", "Verified", consoleRuns},
      {"correct", GreeterProgram(), "- Semantic test evidence ready: yes\r\n- Requirement evidence ready: yes\r\n",
       "Verified"},
      {"no greeting", GreeterProgram("puts(\"Usage: main --self-test\"); puts(\"PASS\"); return 0;"),
       std::string("- Semantic test evidence ready: no | ") + kNoGreeting + "\r\n- Requirement evidence ready: no | ",
       "Pending"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GreeterProject project;
    project.Write(kExpectedRunsFile, c.runs);
    // The readiness run builds the program itself.
    project.WriteSources(c.program);
    std::string reportPath;
    std::string message;
    RunFinalReadiness(reportPath, message);
    const std::string report = ReadTextFile(reportPath);
    EXPECT_NE(report.find("- Test exit code: 0\r\n"), std::string::npos) << report;
    EXPECT_NE(report.find(c.evidenceLine), std::string::npos) << report;
    EXPECT_EQ(project.LedgerStatus(1), c.status);
  }
}

}  // namespace
}  // namespace velmaris
