// The offline fixture driven in process in the supervisor's order (force round, level verification, freeze, then
// prepare, implement and MarkFixtureCompletion for each of the eight targets, then one readiness run) on a project
// made from the shipped manifest with the test providers.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "completion/completion_prepare.h"
#include "completion/completion_services.h"
#include "completion/completion_workspace.h"
#include "foundation/cli_run_records.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/confinement/exe_runner.h"
#include "platform/files.h"
#include "platform/process.h"
#include "readiness/fixture_completion.h"
#include "readiness/output_artifact.h"
#include "readiness/readiness_run.h"
#include "stubs/quoted_csv.h"
#include "stubs/stub_registry.h"
#include "support/offline_fixture_project.h"

namespace velmaris {
namespace {

bool CanRunWindowsPrograms() {
  return GetPathKind("/usr/bin/i686-w64-mingw32-gcc") == PathKind::File &&
         GetPathKind(WineLoader(ExeArch::Win64)) == PathKind::File;
}

/// The value of `key` in the text of a configuration file ("" when the key is missing).
std::string ConfigValue(const std::string& text, const std::string& key) {
  for (const std::string& line : SplitLines(text)) {
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  }
  return {};
}

/// Every record of a CSV text after its header.
std::vector<std::string> DataRecords(const std::string& text) {
  std::vector<std::string> records = CsvRecords(text);
  if (!records.empty()) records.erase(records.begin());
  return records;
}

/// Processor seconds this process spent so far, in user and in system mode.
double OwnProcessorSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

/// Folders and files below `folder` whose name begins with `prefix`.
std::vector<std::string> NamesBeginningWith(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> found;
  std::vector<std::string> pending{folder};
  while (!pending.empty()) {
    const std::string current = pending.back();
    pending.pop_back();
    for (const FolderEntry& entry : ListFolder(current)) {
      const std::string path = JoinPath(current, entry.name);
      if (entry.name.rfind(prefix, 0) == 0) found.push_back(path);
      if (entry.kind == PathKind::Folder) pending.push_back(path);
    }
  }
  return found;
}

TEST(OfflineFixtureDriver, SupervisorOrderCompletesEveryTargetAndReadinessStaysWorkflowOnly) {
  if (!CanRunWindowsPrograms()) GTEST_SKIP() << "MinGW or Wine is missing: run scripts/setup.sh";
  const double childSecondsBefore = ChildProcessSeconds();
  const double processorSecondsBefore = OwnProcessorSeconds();
  const auto started = std::chrono::steady_clock::now();

  OfflineFixtureProject project;
  std::string message;
  ASSERT_TRUE(project.Create(message)) << message;
  ASSERT_EQ(project.Dispatch("stubs:force-round", message), kCliOk) << message;
  ASSERT_EQ(project.Dispatch("graph:verify-level", message), kCliOk) << message;
  ASSERT_EQ(project.Dispatch("graph:freeze", message), kCliOk) << message;

  std::set<std::string> completed;
  for (int target = 1; target <= 8; ++target) {
    ASSERT_TRUE(EnsureCompletionWorkspace(message)) << message;
    ASSERT_TRUE(PrepareCompletion(message, "")) << "target " << target << ": " << message;
    ASSERT_TRUE(RunCompletionAttempt("", message)) << "target " << target << ": " << message;
    const std::string id = ExecutionRuntimeValue("ActiveTargetId");
    ASSERT_TRUE(MarkFixtureCompletion(message)) << id << ": " << message;
    EXPECT_EQ(message, "Marked " + id + " complete.");
    completed.insert(id);
  }
  EXPECT_EQ(completed, (std::set<std::string>{"S000001", "S000002", "S000003", "S000004", "S000005", "S000006",
                                              "S000007", "S000008"}));

  // Every row of the registry is completed; completing the root passed every other row.
  const std::vector<std::string> rows = DataRecords(project.Read("31_StubRegistry/31_00_Stub_Registry.csv"));
  ASSERT_EQ(rows.size(), 8u);
  for (const std::string& row : rows) {
    EXPECT_EQ(StubRegistryField(row, kCompletionStateColumn), "Completed") << row;
    if (StubRegistryField(row, kStubIdColumn) == "S000001") continue;
    EXPECT_EQ(StubRegistryField(row, kQaStateColumn), "Passed") << row;
  }

  // The one injected empty provider response, and the force dialog's result for the root.
  const std::string marker = project.Read("35_Completion/ProviderFixtureFailureInjected.cfg");
  ASSERT_EQ(SplitLines(marker).size(), 5u) << marker;
  EXPECT_EQ(marker.substr(0, marker.find("Timestamp=")),
            "[ProviderFixtureFailure]\r\nFailureKind=EmptyProviderResponse\r\nRecovery=CompletionRetry\r\n"
            "InjectedBy=VelmarisOfflineFixture\r\n");
  EXPECT_NE(ConfigValue(marker, "Timestamp"), "");
  EXPECT_TRUE(project.Exists("32_StubDossiers/ForceDialogs/S000001/target_maxrefined_result.md"));

  // The last attempt passed the acceptance script, and its executable is a sound PE file.
  const std::string execution = project.Read("35_Completion/35_10_Execution_Runtime.cfg");
  const std::string attempt = ConfigValue(execution, "LastAttemptFolder");
  const std::string testOut = ReadTextFile(JoinPath(attempt, "test_stdout.txt"));
  EXPECT_NE(testOut.find("OFFLINE_BUILD_REPAIR=PASS"), std::string::npos) << testOut;
  EXPECT_NE(testOut.find("ISO_MODULA2_X86_ACCEPTANCE=PASS"), std::string::npos) << testOut;
  EXPECT_TRUE(ValidateBinaryArtifact(JoinPath(project.Workspace(), "Build/main32.exe"), message)) << message;
  EXPECT_TRUE(execution.find("\r\nActiveTargetId=\r\n") != std::string::npos) << execution;
  EXPECT_EQ(ConfigValue(execution, "State"), "Completed") << execution;

  // One readiness run: the workflow-only fixture is never certified, so it is not ready and publishes nothing.
  std::string reportPath;
  EXPECT_FALSE(RunFinalReadiness(reportPath, message));
  const std::string readiness = project.Read("37_Readiness/37_90_Readiness_Runtime.cfg");
  EXPECT_EQ(ConfigValue(readiness, "Ready"), "No") << readiness;
  EXPECT_EQ(ConfigValue(readiness, "FailureKind"), "ReliabilityArtifactsMissing") << readiness;
  EXPECT_EQ(ConfigValue(readiness, "NextAction"), "todos:prepare") << readiness;
  EXPECT_NE(project.Read("70_Readiness/ReliabilityVerdict.md")
                .find("Blocker: Offline target fixture is workflow-only and cannot certify the ISO Modula-2 "
                      "implementation."),
            std::string::npos);
  EXPECT_EQ(NamesBeginningWith(project.folder.path(), "Completed_Result_"), std::vector<std::string>{});
  const double driverChildSeconds = ChildProcessSeconds() - childSecondsBefore;
  const double driverSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const double processorSeconds = OwnProcessorSeconds() - processorSecondsBefore;

  // The run refreshed the fixture ledgers: every requirement verified against the last attempt, its evidence
  // fresh, the oracle a fixture's.
  const std::vector<std::string> ledger = DataRecords(project.Read("30_Requirements/AcceptanceLedger.csv"));
  ASSERT_FALSE(ledger.empty());
  for (const std::string& record : ledger) {
    EXPECT_EQ(CsvField(record, 10), "Verified") << record;
    EXPECT_EQ(CsvField(record, 11), attempt) << record;
  }
  const std::vector<std::string> evidence = DataRecords(project.Read("70_Readiness/RequirementEvidence.csv"));
  EXPECT_EQ(evidence.size(), ledger.size());
  for (const std::string& record : evidence) {
    EXPECT_EQ(CsvField(record, 2), "Verified") << record;
    EXPECT_EQ(CsvField(record, 8), "Yes") << record;
  }
  const std::string oracle = project.Read("70_Readiness/IndependentBehavior/IndependentOracle.cfg");
  EXPECT_EQ(ConfigValue(oracle, "CandidateOrigin"), "TestFixture") << oracle;
  EXPECT_EQ(ConfigValue(oracle, "OracleStatus"), "Passed") << oracle;

  // The driver's own work is everything but the compilers, Wine and the probe that runs them: its wall time
  // outside child processes, and (less sensitive to a busy machine) the processor time of this process.
  const double ownSeconds = driverSeconds - driverChildSeconds;
  RecordProperty("ToolchainSeconds", std::to_string(driverChildSeconds));
  RecordProperty("OwnWorkSeconds", std::to_string(ownSeconds));
  RecordProperty("OwnProcessorSeconds", std::to_string(processorSeconds));
  std::printf("Offline fixture driver: tool-chain time %.2f s, own work %.2f s (%.1f%% of the tool-chain time), "
              "own processor time %.2f s\n",
              driverChildSeconds, ownSeconds, driverChildSeconds > 0 ? 100.0 * ownSeconds / driverChildSeconds : 0.0,
              processorSeconds);
}

}  // namespace
}  // namespace velmaris
