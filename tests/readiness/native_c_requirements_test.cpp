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

/// The release-ready project with the greeter's definition, a three-row ledger from it, a fresh manifest and no
/// oracle or evidence yet, on the MINGW64 preset.
class GreeterProject : public ReadinessProject {
 public:
  GreeterProject() {
    EnsureBuiltInLanguagePresets();
    SetProfile("C", "MINGW64", "");
    Write("10_Definition/12_Approved_Description.txt", kGreeterDefinition);
    Write("20_Structure/23_Commands.txt", "--self-test");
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
  EXPECT_EQ(message, "Positive case: the test command does not print \"Hello from Velmaris\".");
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

TEST(NativeCRequirements, ALineThatClaimsNothingOfItsOwnIsShownByTheWholeRunAndTheEvidenceSaysSo) {
  if (!CanBuildAndRunMinGW()) GTEST_SKIP() << "MinGW, Wine or the build folder is missing: run scripts/setup.sh";
  struct Case {
    const char* line;  // the ledger's third row
    bool verified;     // the oracle verifies every row
    const char* message;
    const char* status;
    const char* evidenceReason;
  };
  const Case cases[] = {
      // A correct program is not refused for a line a run cannot check; the evidence says how the row was judged.
      {"It keeps no state.", true, "", "Verified",
       "The requirement names no printed text, exit code, command or input case of its own; it was shown by the "
       "whole run alone."},
      {"Subsystem: Core", true, "", "Verified", "it was shown by the whole run alone."},
      // A line about an argument case that names nothing to check still stops publication, by its id.
      {"An unknown option is refused.", false,
       "Requirements with no check of their own (no marker, exit code or command named): REQ-000003.", "Pending",
       "Ledger status is not Verified. The requirement names no marker, exit code or command to check."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    GreeterProject project;
    project.Write(kLedger, GreeterLedger("S000001", c.line));
    project.Build(GreeterProgram());
    std::string message;
    EXPECT_EQ(VerifyNativeCRequirements(message), c.verified) << message;
    if (!c.verified) {
      EXPECT_EQ(message, c.message);
    }
    EXPECT_EQ(project.LedgerStatus(1), "Verified");
    EXPECT_EQ(project.LedgerStatus(3), c.status);
    EXPECT_EQ(WriteRequirementEvidence(message), c.verified) << message;
    if (!c.verified) {
      EXPECT_EQ(message, "1 requirement evidence row(s) are not fresh and verified: REQ-000003.");
    }
    const std::string evidence = project.Read(kEvidence);
    EXPECT_NE(CsvField(CsvRecord(evidence, 4), 9).find(c.evidenceReason), std::string::npos) << evidence;
    EXPECT_EQ(CheckRequirementEvidence(message), c.verified) << message;
  }
}

TEST(NativeCRequirements, ARowAboutAnInvalidInputStaysPendingWithItsReasonUntilARunExercisesIt) {
  if (!CanBuildAndRunMinGW()) GTEST_SKIP() << "MinGW, Wine or the build folder is missing: run scripts/setup.sh";
  GreeterProject project;
  project.Write(kLedger,
                GreeterLedger("S000001", "It prints \"ERROR: invalid input\" for an invalid input and exits with code 0."));
  // The run with an unknown argument prints the usage text: it never judges the row.
  project.Build(GreeterProgram());
  std::string message;
  EXPECT_FALSE(VerifyNativeCRequirements(message));
  EXPECT_EQ(message, "Requirements left Pending: REQ-000003 (no run of the program exercises the case \"invalid "
                     "input\": the exit code 0 it names is shown by none.).");
  EXPECT_EQ(project.LedgerStatus(3), "Pending");
  EXPECT_FALSE(WriteRequirementEvidence(message));
  EXPECT_EQ(message, "1 requirement evidence row(s) are not fresh and verified: REQ-000003.");
  EXPECT_NE(project.Read(kEvidence).find("No run of the program exercises the case \"\"invalid input\"\"."),
            std::string::npos)
      << project.Read(kEvidence);

  // A self-test that goes through the case and prints its text shows a row that names no exit code; the text the
  // definition quotes is output, not an error report.
  const char* row = "It prints \"ERROR: invalid input\" for an invalid input.";
  project.Write("10_Definition/12_Approved_Description.txt", std::string(kGreeterDefinition) + "\r\n" + row);
  project.Write(kExecution, "[Execution]\r\nActiveTargetId=S000001\r\nAssignmentManifestHash=" +
                                ComputeDefinitionAssignmentHash() + "\r\n");
  project.Write(kLedger, GreeterLedger("S000001", row));
  for (const char* stale : {kManifest, kOracle, kEvidence}) DeleteFileIfAny(JoinPath(project.Workspace(), stale));
  project.Build(GreeterProgram(std::string("puts(\"ERROR: invalid input\"); ") + kGreeterSelfTest));
  EXPECT_TRUE(VerifyNativeCRequirements(message)) << message;
  EXPECT_EQ(project.LedgerStatus(3), "Verified");
}

TEST(NativeCRequirements, TheReadinessRunVerifiesTheLedgerFromTheProgram) {
  if (!CanBuildAndRunMinGW()) GTEST_SKIP() << "MinGW, Wine or the build folder is missing: run scripts/setup.sh";
  struct Case {
    const char* name;
    std::string program;
    const char* evidenceLine;
    const char* status;
  };
  const Case cases[] = {
      {"correct", GreeterProgram(), "- Semantic test evidence ready: yes\r\n- Requirement evidence ready: yes\r\n",
       "Verified"},
      {"no greeting", GreeterProgram("puts(\"Usage: main --self-test\"); puts(\"PASS\"); return 0;"),
       "- Semantic test evidence ready: no | Positive case: the test command does not print "
       "\"Hello from Velmaris\".\r\n- Requirement evidence ready: no | ",
       "Pending"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GreeterProject project;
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
