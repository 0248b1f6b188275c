/*
 * These tests run the final readiness check against a throwaway project and read back the files it
 * leaves: the runtime record, the report, the quality receipt and the quality cycle. The larger
 * tests write sources and a profile first, call RunFinalReadiness, and then compare the returned
 * path and message with the text on disk. Smaller ones call single steps directly: the choice of
 * failure kind, the staleness of a ready state, the cancel flag and the judgement of runtime test
 * output. The ready state rests on a receipt and a runtime record together, so those tests write
 * the receipt first and the runtime after it.
 */
#include "readiness/readiness_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "completion/attempt_evidence.h"
#include "completion/toolchain_commands.h"
#include "definition/runs_contract.h"
#include "foundation/run_cancel.h"
#include "foundation/supervisor_runtime.h"
#include "readiness/quality_receipt.h"
#include "readiness/readiness_fixture.h"
#include "stubs/stub_procedure_names.h"
#include "support/fixed_clock.h"

namespace velmaris {
namespace {

// Both paths are relative to the workspace, as project.Read expects. Code that needs a full path
// puts the workspace and a slash in front.
constexpr const char* kRuntime = "37_Readiness/37_90_Readiness_Runtime.cfg";
constexpr const char* kReport = "37_Readiness/37_00_Readiness_Report.md";

/// The lines of the report's "## Checks" block.
std::vector<std::string> CheckLines(const std::string& report) {
  // The heading itself is not collected, and the first empty line after it ends the block. A
  // report without the heading gives an empty list, which the size check in the caller then
  // catches.
  std::vector<std::string> lines;
  bool inside = false;
  for (const std::string& line : SplitLines(report)) {
    if (line == "## Checks") {
      inside = true;
    } else if (inside && line.empty()) {
      break;
    } else if (inside) {
      lines.push_back(line);
    }
  }
  return lines;
}

/// Puts the built velmaris-probe (the MinGW build runs through it) beside the sandbox's executable; false when
/// the build folder is unknown (outside ctest).
bool InstallProbe(const ReadinessProject& project) {
  const char* build = std::getenv("VELMARIS_BUILD_DIR");
  if (build == nullptr) return false;
  std::error_code error;
  // The overload with an error code reports a failed link through the return value instead of
  // throwing, so the calling test is skipped and not aborted.
  std::filesystem::create_symlink(std::filesystem::path(build) / "velmaris-probe",
                                  std::filesystem::path(project.AppRootFolder()) / "velmaris-probe", error);
  return !error;
}

// Two things go wrong at once here: the leaf has no statements and the link fails. The test pins
// down which of them the runtime record names, and that the evidence of the other is still kept.
TEST(ReadinessRun, HollowCSourceOnAMinGW64ProjectIsRecordedWithItsStub) {
  ReadinessProject project;
  if (!InstallProbe(project)) GTEST_SKIP() << "VELMARIS_BUILD_DIR is not set";
  // The clock stands still for the whole test, so the stamp taken after the run equals the one
  // written during it, and whole files can be compared.
  const FixedClock clock(2026, 3, 4, 5, 6, 7);
  project.SetProfile("C", "MINGW64", "");
  project.Rows()[1].OwnerFile = "features.c";
  project.WriteRows();
  // The names are derived from stub id and stub name just as the coverage check derives them.
  // Functions under other names would be reported as missing instead of hollow.
  const std::string root = StubProcedureName("S000001", "MAIN_Demo");
  const std::string leaf = StubProcedureName("S000002", "Demo_Parser");
  // The build links against a helper nobody defines, so it fails and no test (and no exe runner) is started.
  project.Write("40_Source/main.c", "int missing_helper(void);\r\nint " + leaf + "(void);\r\nint " + root +
                                        "(void) {\r\n  return " + leaf + "() + missing_helper();\r\n}\r\n"
                                        "int main(void) {\r\n  return " + root + "();\r\n}");
  project.Write("40_Source/features.c", "int " + leaf + "(void) {\r\n  /* later */\r\n  return 0;\r\n}");
  DeleteFileIfAny(JoinPath(project.Workspace(), "40_Source/helper.c"));
  // This is the text the run sees. The body holds a comment and no statement, so its statement
  // count is 0 and the completed stub S000002 counts as hollow.
  project.Write("40_Source/features.c", "int " + leaf + "(void) {\r\n  /* later */\r\n}");

  std::string reportPath;
  std::string message;
  // The message is the same general sentence that goes into Status. The particular reason is found
  // only in FirstFailure and in the report's check lines.
  EXPECT_FALSE(RunFinalReadiness(reportPath, message));
  // The active mark must be lowered on the failing path too, or the process would go on looking
  // busy after the run.
  EXPECT_FALSE(ReadinessRunActive());
  EXPECT_EQ(message, "Readiness failed. See readiness report.");
  const std::string ws = project.Workspace();
  EXPECT_EQ(reportPath, ws + "/37_Readiness/37_00_Readiness_Report.md");
  const std::string evidence = ws + "/37_Readiness/Readiness/";
  const std::string stamp = TimeStampText();
  // Comparing the whole file fixes the order of the keys and their CRLF endings. The version is 4
  // because the project starts at 3 and reopening the hollow stub raises it before this record is
  // written. HollowSource wins although BuildExitCode is 1, since the source check ranks before
  // the build. TestExitCode=0 does not mean that tests passed: none were started.
  EXPECT_EQ(project.Read(kRuntime),
            "[Readiness]\r\n"
            "Ready=No\r\n"
            "Status=Readiness failed. See readiness report.\r\n"
            "Report=" + reportPath + "\r\n"
            "InputProjectVersion=4\r\n"
            "Contract=" + RunsContractDigest() + "\r\n"
            "QualityReceipt=" + ws + "/70_Readiness/QualityReceipt.cfg\r\n"
            "QualityStatus=NotReady\r\n"
            "CandidateOrigin=Provider\r\n"
            "FailureKind=HollowSource\r\n"
            "FailureStubId=S000002\r\n"
            "NextAction=todos:prepare\r\n"
            "FirstFailure=Source implementation ready: Completed C stub S000002 Demo_Parser has no executable "
            "implementation in generated source.\r\n"
            "BuildExitCode=1\r\n"
            "TestExitCode=0\r\n"
            "BuildStdout=" + evidence + "build_stdout.txt\r\n"
            "BuildStderr=" + evidence + "build_stderr.txt\r\n"
            "TestStdout=" + evidence + "test_stdout.txt\r\n"
            "TestStderr=" + evidence + "test_stderr.txt\r\n"
            "LastUpdated=" + stamp + "\r\n");

  const std::string report = project.Read(kReport);
  const std::vector<std::string> checks = CheckLines(report);
  // The checks below go by position, so a line added to or removed from the report shifts them.
  // The count is asserted first to stop the test before a wrong index is read.
  ASSERT_EQ(checks.size(), 22u) << report;
  EXPECT_EQ(checks[0], "- Project loaded: yes");
  EXPECT_EQ(checks[3], "- Source implementation ready: no | Completed C stub S000002 Demo_Parser has no executable "
                       "implementation in generated source.");
  EXPECT_EQ(checks[5], "- Build command configured: yes");
  EXPECT_EQ(checks[6], "- Pre-build CRLF normalization: disabled");
  // The build ran but exited 1: the runner did not report success, so the line reads no.
  EXPECT_EQ(checks[8], "- Build command started: no");
  EXPECT_EQ(checks[9], "- Build exit code: 1");
  EXPECT_EQ(checks[10], "- Test command started: no");
  EXPECT_EQ(checks[11], "- Test exit code: 0");
  // Searching backwards from position 0 is a prefix test. Only the start is fixed, because the
  // reason after the bar comes from the receipt.
  EXPECT_EQ(checks[16].rfind("- Release-quality receipt ready: no | ", 0), 0u);
  EXPECT_EQ(report.rfind("# Final Readiness Report\r\n\r\n- Generated: " + stamp + "\r\n", 0), 0u);
  EXPECT_NE(report.find("\r\n- Ready: No\r\n\r\n## Checks\r\n"), std::string::npos);
  EXPECT_NE(report.find("\r\n## Retained Runtime Evidence\r\n- Build stdout: " + evidence + "build_stdout.txt\r\n"),
            std::string::npos);
  // The hollow stub was reopened and the refused receipt and the quality cycle record the failure.
  EXPECT_EQ(StubRegistryField(ReadStubRegistryDataRows()[1], kCompletionStateColumn), "NotStarted");
  EXPECT_NE(project.Read(kReceipt).find("Ready=No\r\n"), std::string::npos);
  EXPECT_NE(project.Read(kCycle).find("NoProgressCount=0\r\n"), std::string::npos);
  EXPECT_EQ(ReadinessSummaryText(), "- Ready: No\r\n- Report: " + reportPath + "\r\n- Runtime: " + ws + "/" + kRuntime);
}

// No probe is installed and the run is expected to fail. What matters is the working directory in
// the report, which must be the Build folder under the workspace even when nothing succeeds.
TEST(ReadinessRun, ThirtyTwoBitMinGWBuildsInTheProjectsBuildFolder) {
  ReadinessProject project;
  project.SetProfile("C", "MINGW32", "");
  std::string reportPath;
  std::string message;
  EXPECT_FALSE(RunFinalReadiness(reportPath, message));
  EXPECT_NE(project.Read(kReport).find("\r\n- Working dir: " + JoinPath(project.Workspace(), "Build") + "\r\n"),
            std::string::npos)
      << project.Read(kReport);
}

TEST(ReadinessRun, ReadyStateTurnsStaleWithAVersionBumpOrAStaleReceipt) {
  ReadinessProject project;
  std::string message;
  ASSERT_TRUE(WriteQualityReceipt(true, "Release-grade quality gate passed.", message)) << message;
  // A good receipt alone is not enough. Readiness needs the runtime record as well, which is
  // written next.
  EXPECT_FALSE(IsReadinessReady());
  ASSERT_TRUE(WriteReadinessRuntime(true, "Readiness passed.", 0, 0, "", "", ""));
  // With an empty failure kind the key is left out altogether, not written with an empty value.
  EXPECT_EQ(project.Read(kRuntime).find("FailureKind"), std::string::npos);
  EXPECT_TRUE(IsReadinessReady());
  project.Write("40_Source/main.c", "int main(void){return 2;}");
  EXPECT_FALSE(IsReadinessReady());
  // Putting the old text back restores readiness without a new run. The receipt is therefore
  // judged by the content of the sources, not by when they were written.
  project.Write("40_Source/main.c", "int main(void){return 0;}");
  EXPECT_TRUE(IsReadinessReady());
  // The sources are unchanged at this point, so the version alone makes the state stale.
  BumpProjectVersion("test");
  EXPECT_FALSE(IsReadinessReady());
}

// A readiness run judged the program by the contract of its time: changed runs make it stale, as does a new
// approved description, and a run of the new contract is ready again.
TEST(ReadinessRun, ReadyStateTurnsStaleWhenTheContractChanges) {
  ReadinessProject project;
  std::string message;
  project.Write("20_Structure/26_Expected_Runs.txt", "RUN 1: the self-test passes\r\n");
  ASSERT_TRUE(WriteQualityReceipt(true, "Release-grade quality gate passed.", message)) << message;
  ASSERT_TRUE(WriteReadinessRuntime(true, "Readiness passed.", 0, 0, "", "", ""));
  ASSERT_TRUE(IsReadinessReady());
  // One added word is enough, since the runtime record carries a digest of the contract.
  project.Write("20_Structure/26_Expected_Runs.txt", "RUN 1: the self-test passes quietly\r\n");
  EXPECT_FALSE(IsReadinessReady());
  // Only the runtime record is written again. The receipt from before the change is still
  // accepted, so the contract is bound to the runtime record and not to the receipt.
  ASSERT_TRUE(WriteReadinessRuntime(true, "Readiness passed.", 0, 0, "", "", ""));
  EXPECT_TRUE(IsReadinessReady());
  // The file of held-back runs belongs to the contract too, even when it holds nothing but its
  // heading.
  project.Write("20_Structure/26_Held_Back_Runs.txt", "HELD-BACK RUNS:\r\n");
  EXPECT_FALSE(IsReadinessReady());
}

TEST(ReadinessRun, FailureKindFollowsTheDecisionOrder) {
  struct Case {
    const char* name;
    // Switches off single results in an outcome that starts with everything passed.
    std::function<void(ReadinessOutcome&)> change;
    const char* kind;
    const char* next;
  };
  // Rows with two results off show which one ranks first: source and graph both off give
  // HollowSource, build and test both off give BuildFailed. A cancel turns what would be
  // QualityGateFailed into Cancelled and changes the next action as well. The last row changes
  // nothing, so every check has passed and HumanBlocked is what remains.
  const std::vector<Case> cases = {
      {"source and graph", [](ReadinessOutcome& o) { o.sourceOk = o.graphOk = false; }, "HollowSource", "todos:prepare"},
      {"graph", [](ReadinessOutcome& o) { o.graphOk = false; }, "GraphIncomplete", "todos:prepare"},
      {"build", [](ReadinessOutcome& o) { o.buildOk = o.testOk = false; }, "BuildFailed", "todos:prepare"},
      {"test", [](ReadinessOutcome& o) { o.testOk = false; }, "TestFailed", "todos:prepare"},
      {"semantic", [](ReadinessOutcome& o) { o.semanticOk = false; }, "SemanticTestFailed", "todos:prepare"},
      {"verdict", [](ReadinessOutcome& o) { o.verdictOk = o.gateOk = false; }, "ReliabilityArtifactsMissing",
       "todos:prepare"},
      {"behaviour", [](ReadinessOutcome& o) { o.behaviourOk = false; }, "BehaviorFailed", "todos:prepare"},
      {"binary", [](ReadinessOutcome& o) { o.artifactOk = false; }, "BadOutputArtifact", "todos:prepare"},
      // The entry point has no kind of its own: its failure turns the verdict off and the gate refuses.
      {"entry point alone", [](ReadinessOutcome& o) { o.gateOk = false; }, "QualityGateFailed", "todos:prepare"},
      {"cancelled", [](ReadinessOutcome& o) { o.gateOk = false; o.cancelRequested = true; }, "Cancelled",
       "cancelled"},
      {"no artifact", [](ReadinessOutcome& o) { o.artifactFound = false; }, "MissingOutput", "todos:prepare"},
      {"publication failed", [](ReadinessOutcome&) {}, "HumanBlocked", "blocked"},
  };
  for (const Case& c : cases) {
    // A fresh outcome for each row keeps a result switched off by one case from deciding the next.
    ReadinessOutcome outcome;
    c.change(outcome);
    const ReadinessFailure failure = ChooseReadinessFailure(outcome);
    EXPECT_EQ(failure.kind, c.kind) << c.name;
    EXPECT_EQ(failure.nextAction, c.next) << c.name;
  }
}

/// Raises the process-wide cancel flag as the pipeline window's Cancel does, and lowers it again.
struct PipelineCancelled {
  PipelineCancelled() { SetRunCancelRequested(-1); }
  // The flag belongs to the process, so it must come down even when an assertion leaves the test
  // early. Otherwise later tests would run as cancelled.
  ~PipelineCancelled() { SetRunCancelRequested(0); }
};

TEST(ReadinessRun, TheCancelOfThePipelineWindowReachesTheQualityCycleAndTheRun) {
  ReadinessProject project;
  project.SetProfile("C", "MINGW32", "");
  // Declared after the project and so destroyed before it: the flag is already lowered when the
  // project is torn down.
  const PipelineCancelled cancelled;

  // A completion attempt of this process that fails afterwards.
  UpdateQualityCycle("S000002", "Build failed for S000002.");
  // The text passed in speaks of a failed build, yet the status is Cancelled. The raised flag
  // outranks the failure reported with it.
  EXPECT_NE(project.Read(kCycle).find("QualityStatus=Cancelled\r\n"), std::string::npos) << project.Read(kCycle);

  // The readiness run of this process stops at its gate.
  std::string reportPath;
  std::string message;
  EXPECT_FALSE(RunFinalReadiness(reportPath, message));
  const std::string cycle = project.Read(kCycle);
  EXPECT_NE(cycle.find("QualityStatus=Cancelled\r\nLastFailure=Quality cycle cancelled.\r\n"), std::string::npos)
      << cycle;
  EXPECT_NE(project.Read(kReceipt).find("FailureText=Quality cycle cancelled.\r\n"), std::string::npos);
  // The failure kind "Cancelled" follows only when no earlier check failed (FailureKindFollowsTheDecisionOrder);
  // this small project already fails its source check.
  EXPECT_NE(project.Read(kRuntime).find("FailureKind=HollowSource\r\n"), std::string::npos);
}

TEST(ReadinessRun, StatusStaysOnOneLine) {
  ReadinessProject project;
  // A line break inside the status would start a new line in a file of keys and values, so CRLF is
  // folded into a visible separator.
  ASSERT_TRUE(WriteReadinessRuntime(false, "first\r\nsecond", 2, 0, "BuildFailed", "", "todos:prepare"));
  const std::string text = project.Read(kRuntime);
  EXPECT_NE(text.find("Status=first || second\r\n"), std::string::npos);
  // NextAction follows FailureKind directly, and BuildExitCode follows NextAction. An empty stub
  // id and a missing first failure thus leave no lines behind.
  EXPECT_NE(text.find("FailureKind=BuildFailed\r\nNextAction=todos:prepare\r\nBuildExitCode=2\r\n"), std::string::npos);
}

TEST(ReadinessRun, SemanticRuntimeTestEvidence) {
  struct Case {
    const char* description;
    const char* command;
    int32_t exitCode;
    const char* output;
    bool resultFile;
    const char* message;
  };
  // The first row passes with no command and exit code 1 because its description does not ask for
  // runtime proof. For the others the rules are tried one by one: a command, exit code 0, more
  // than a help call, no placeholder text, and some output. White space such as a lone line break
  // counts as no output, and in the last row a result file stands in for it.
  const Case cases[] = {
      {"A tool", "", 1, "", false, ""},
      {"A deterministic tool", "", 0, "x", false, "Semantic project has no runtime test command."},
      {"A deterministic tool", "run", 3, "x", false, "Semantic runtime test returned exit code 3."},
      {"A deterministic tool", "tool --help", 0, "usage", false,
       "Help-only test evidence cannot certify a project with acceptance requirements."},
      {"A deterministic tool", "run", 0, "Generated CLI skeleton", false,
       "Semantic runtime test output still contains generated placeholder text."},
      {"A deterministic tool", "run", 0, "sum=3", false, ""},
      {"A deterministic tool", "run", 0, " \r\n ", false,
       "Semantic runtime test produced no stdout evidence; no validated result-file evidence was available."},
      {"A deterministic MiniBasic", "run", 0, "\r\n", true, ""},
  };
  for (const Case& c : cases) {
    // Each case gets its own project, so a result file written for one cannot serve as evidence
    // for another.
    ReadinessProject project;
    project.Write("10_Definition/12_Approved_Description.txt", c.description);
    if (c.resultFile) project.Write("40_Source/result.txt", "SUM=15");
    std::string message;
    // An empty expected message means that the check must pass, so one column covers both the
    // return value and the text.
    EXPECT_EQ(CheckSemanticRuntimeTest(c.command, c.exitCode, c.output, message), std::string(c.message).empty())
        << c.description << " " << c.command;
    EXPECT_EQ(message, c.message) << c.description << " " << c.command;
  }
}

}  // namespace
}  // namespace velmaris
