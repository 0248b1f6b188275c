/*
 * Checks the records a command-line run leaves under Build/Tests/CliRuns: numbered step reports
 * and a run_manifest.cfg holding the latest state. Writing a step report also rewrites the
 * manifest, while heartbeats rewrite the manifest alone and carry its counters forward by reading
 * them back. The context behind CurrentCliRun() supplies the heartbeat and target fields, so tests
 * set it before writing and some clear it afterwards. Several tests use child processes, because
 * run folders can be shared or contested between processes.
 */
#include "foundation/cli_run_records.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "foundation/internal_log.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "support/concurrent_children.h"
#include "support/fixed_clock.h"
#include "support/workspace_sandbox.h"

namespace velmaris {
namespace {

std::string ManifestValue(const std::string& runId, const char* key) {
  return IniRead(RunManifestPath(runId), "Run", key, "<none>");
}

TEST(CliRunRecordsTest, StatusNamesAndOneLineText) {
  struct Case {
    int code;
    const char* name;
  };
  // Codes without a name of their own fall back to ERROR_ and the number, negative ones included.
  const Case cases[] = {{0, "OK"},         {1, "RUNNING"},       {2, "BADARGS"},
                        {3, "PRECONDITION"}, {4, "PROVIDER"},    {5, "BOARD_BLOCKED"},
                        {6, "BUILD_OR_TEST"}, {7, "NOTHINGTODO"}, {9, "ERROR_9"},
                        {-1, "ERROR_-1"},    {128, "ERROR_128"}};
  for (const Case& c : cases) EXPECT_EQ(CliStatusName(c.code), c.name) << c.code;

  // A carriage return with a line feed counts as one break, so it gives one separator, not two.
  // The tab becomes a space and the ends are trimmed.
  EXPECT_EQ(OneLineText("  first\r\nsecond\nthird\tend  "), "first | second | third end");
  EXPECT_EQ(OneLineText("lone\rcr"), "lone | cr");
}

TEST(CliRunRecordsTest, WorkflowStateRule) {
  struct Case {
    const char* item;
    const char* status;
    int code;
    const char* state;
  };
  // The item is weighed before the status text: supervisor:limit stays Blocked although its text
  // says completed. Exit code 0 alone is not enough for Complete; "Round done." is Blocked.
  // READY=YES is matched without regard to case, and it counts only with code 0, as the row with
  // code 3 shows. Code 1 gives Running for a heartbeat but not for supervisor:blocked.
  const Case cases[] = {
      {"supervisor:limit", "workflow-only fixture completed", 0, "Blocked"},
      {"supervisor:blocked", "", 1, "Blocked"},
      {"stubs:run-round", "Workflow-only fixture completed.", 0, "Complete"},
      {"workflow:project-completed", "done, ready=yes", 0, "Complete"},
      {"workflow:project-ready", "READY=YES", 0, "Complete"},
      {"workflow:project-completed", "READY=NO", 0, "Blocked"},
      {"workflow:project-completed", "READY=YES", 3, "Blocked"},
      {"stubs:run-round", "Round done.", 0, "Blocked"},
      {"heartbeat:touch", "waiting", 1, "Running"},
      {"stubs:run-round", "no frontier", 7, "Blocked"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WorkflowStateOf(c.item, c.status, c.code), c.state) << c.item << " " << c.status << " " << c.code;
  }
}

TEST(CliRunRecordsTest, RunIdsAreUniqueWithinASecond) {
  WorkspaceSandbox sandbox;
  FixedClock clock(2026, 12, 13, 17, 45, 46);
  // The clock stands still, so the later ids would be equal without the counter, which starts at
  // _2 for the second id.
  EXPECT_EQ(NewRunId(), "12-13-2026_17_45_46");
  EXPECT_EQ(NewRunId(), "12-13-2026_17_45_46_2");
  EXPECT_EQ(NewRunId(), "12-13-2026_17_45_46_3");
  // Spaces and colons in a run id become underscores in the folder name, so this spelling leads to
  // the same folder as the generated id.
  EXPECT_EQ(RunFolderPath("12-13-2026 17:45:46"), sandbox.folder.File("Build/Tests/CliRuns/12-13-2026_17_45_46"));
  EXPECT_EQ(CliRunsFolder(), sandbox.folder.File("Build/Tests/CliRuns"));
}

TEST(CliRunRecordsTest, StepReportsAndTheManifestAfterThem) {
  WorkspaceSandbox sandbox;
  FixedClock clock(2026, 3, 7, 14, 5, 9);
  const std::string run = "run1";
  // The four numbers are the exit code, round, frontier and processed stubs. They are written
  // first so that the checks below can tell whether a step report carries them over.
  WriteRunManifest(run, "/p", "--run stubs:run-round", "stubs:run-round", "working", 1, 4, 6, 2, "S000002", "Parse",
                   "detail");
  EXPECT_EQ(ManifestValue(run, "CurrentRound"), "4");

  ASSERT_TRUE(WriteStepReport(run, "Stubs", "run round", "--run stubs:run-round", "/p", "s", "e", "", "one", 0));
  ASSERT_TRUE(WriteStepReport(run, "Stubs", "run round", "--run stubs:run-round", "/p", "s", "e", "", "two", 0));
  ASSERT_TRUE(WriteStepReport(run, "Stubs", "run round", "--run stubs:run-round", "/p", "03-07-2026 14:05:00",
                              "03-07-2026 14:05:09", "  line a\r\nline b", "Round 3 finished.\r\nSecond line.", 3));
  EXPECT_EQ(CountStepReports(run), 3);
  EXPECT_EQ(NextStepNumber(run), 4);
  // The stage and action are lowercased for the file name, and the space becomes an underscore,
  // but the report body keeps them as given. Details keep their leading spaces and line breaks.
  EXPECT_EQ(sandbox.folder.Read("Build/Tests/CliRuns/run1/step_003_stubs_run_round.md"),
            "# CLI Step Report\r\n\r\n- Run ID: run1\r\n- Step: 3\r\n- Stage: Stubs\r\n- Action: run round\r\n"
            "- Command: --run stubs:run-round\r\n- Project: /p\r\n- Started: 03-07-2026 14:05:00\r\n"
            "- Ended: 03-07-2026 14:05:09\r\n- ExitCode: 3 (PRECONDITION)\r\n\r\n## Status\r\nRound 3 finished.\r\n"
            "Second line.\r\n\r\n## Details\r\n  line a\r\nline b\r\n");
  EXPECT_NE(sandbox.folder.Read("Build/Tests/CliRuns/run1/step_001_stubs_run_round.md").find("## Status\r\none\r\n"),
            std::string::npos);
  // Empty details leave out the whole section, not just its text.
  EXPECT_EQ(sandbox.folder.Read("Build/Tests/CliRuns/run1/step_001_stubs_run_round.md").find("## Details"),
            std::string::npos);

  // The report rewrote the manifest with its own stage, action and status. The round and stub id
  // from before are gone, the frontier and processed count are 0, and exit code 3 makes the
  // workflow Blocked.
  EXPECT_EQ(ManifestValue(run, "LastItem"), "Stubs:run round");
  EXPECT_EQ(ManifestValue(run, "LastStatus"), "Round 3 finished. | Second line.");
  EXPECT_EQ(ManifestValue(run, "CurrentRound"), "<none>");
  EXPECT_EQ(ManifestValue(run, "CurrentFrontier"), "0");
  EXPECT_EQ(ManifestValue(run, "ProcessedStubs"), "0");
  EXPECT_EQ(ManifestValue(run, "LastStubId"), "<none>");
  EXPECT_EQ(ManifestValue(run, "WorkflowState"), "Blocked");

  // Past 999 the number is written whole, so no report overwrites an earlier one.
  EXPECT_EQ(StepReportPath(run, 1000, "Stubs", "run-round"),
            sandbox.folder.File("Build/Tests/CliRuns/run1/step_1000_stubs_run-round.md"));
  // A stage word never leads out of the run folder.
  EXPECT_EQ(StepReportPath(run, 1, "../..", "x/../y"),
            sandbox.folder.File("Build/Tests/CliRuns/run1/step_001_project_x_y.md"));
}

// A stop recorded beside a run that is going on: a step report workflow:stop, and the manifest with the stop as its
// last item, its exit code, Blocked and a stopped heartbeat, every other key as the run left it, in its place.
TEST(CliRunRecordsTest, AStopIsRecordedAsTheRunsLastStepAndKeepsItsManifest) {
  WorkspaceSandbox sandbox;
  FixedClock clock(2026, 3, 7, 14, 5, 9);
  // These fields are set before the manifest is written so that it records an active heartbeat,
  // which the stop must later turn to Stopped.
  CurrentCliRun().HeartbeatOperation = "provider";
  CurrentCliRun().HeartbeatState = "Active";
  WriteRunManifest("run1", "/p", "--until workflow:project-completed", "heartbeat:start", "Provider request started.",
                   1, 4, 6, 2, "S000002", "Parse", "");
  // Emptying the context leaves the manifest on disk as the only source for the project folder,
  // counters and heartbeat operation. RecordRunStop is not given the project, yet its report must
  // name /p.
  CurrentCliRun() = CliRunContext{};
  // 143 follows the shell convention of 128 plus the signal number: SIGTERM is 15. The SIGINT case
  // below uses 128 + 2 = 130.
  ASSERT_TRUE(RecordRunStop("run1", "--until workflow:project-completed", "03-07-2026 14:00:00",
                            "Stopped by SIGTERM.", 143));
  EXPECT_EQ(sandbox.folder.Read("Build/Tests/CliRuns/run1/step_001_workflow_stop.md"),
            "# CLI Step Report\r\n\r\n- Run ID: run1\r\n- Step: 1\r\n- Stage: workflow\r\n- Action: stop\r\n"
            "- Command: --until workflow:project-completed\r\n- Project: /p\r\n- Started: 03-07-2026 14:00:00\r\n"
            "- Ended: 03-07-2026 14:05:09\r\n- ExitCode: 143 (ERROR_143)\r\n\r\n## Status\r\nStopped by SIGTERM.\r\n");
  // The table mixes keys the stop changes, such as LastItem and HeartbeatState, with keys it must
  // leave alone, such as CurrentRound and LastStubId.
  const struct {
    const char* key;
    const char* value;
  } kept[] = {{"LastItem", "workflow:stop"}, {"LastStatus", "Stopped by SIGTERM."}, {"StepExitCode", "143"},
              {"LastExitCode", "143"}, {"WorkflowState", "Blocked"}, {"HeartbeatState", "Stopped"},
              {"HeartbeatOperation", "provider"}, {"CurrentRound", "4"}, {"LastStubId", "S000002"},
              {"ProjectFolder", "/p"}, {"LastUpdated", "03-07-2026 14:05:09"}};
  for (const auto& k : kept) EXPECT_EQ(ManifestValue("run1", k.key), k.value) << k.key;
  const std::string manifest = sandbox.folder.Read("Build/Tests/CliRuns/run1/run_manifest.cfg");
  // Changed keys keep their place. Deleting and appending them would put LastItem after
  // CurrentRound, and LastUpdated must still close the file.
  EXPECT_LT(manifest.find("\r\nLastItem="), manifest.find("\r\nCurrentRound="));
  EXPECT_TRUE(manifest.ends_with("\r\nLastUpdated=03-07-2026 14:05:09\r\n")) << manifest;

  // A run stopped before it wrote a manifest gets one.
  ASSERT_TRUE(RecordRunStop("run2", "--run stubs:run-round", "s", "Stopped by SIGINT.", 130));
  EXPECT_EQ(ManifestValue("run2", "RunId"), "run2");
  EXPECT_EQ(ManifestValue("run2", "LastExitCode"), "130");
  EXPECT_EQ(ManifestValue("run2", "WorkflowState"), "Blocked");
}

// One run folder per run id while its run goes on: the claim is a lock another process cannot take until the claim
// goes (the real executable's refusal of a second run with the same id is in the command-line tests).
TEST(CliRunRecordsTest, ARunFolderIsClaimedByOneRunAtATime) {
  WorkspaceSandbox sandbox;
  // Held by pointer so that the claim can be released in the middle of the test by destroying it.
  auto first = std::make_unique<RunFolderClaim>();
  ASSERT_TRUE(first->Take("run1"));
  // Another process locks the claimed folder's lock file: true when it could.
  const auto lockableElsewhere = [&](const char* run) {
    const std::string folder = RunFolderPath(run);
    const std::string path = folder + "/run.lock";
    // The child opens the file anew, because a flock belongs to the open file description and not
    // to the path. LOCK_NB makes a held lock fail at once instead of hanging the test. The lock
    // goes when the child ends, so a successful probe leaves nothing held.
    return RunInConcurrentChildren(1, [folder, path](int) {
      ::mkdir(folder.c_str(), 0755);
      const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
      return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1;
    });
  };
  EXPECT_FALSE(lockableElsewhere("run1"));
  EXPECT_TRUE(lockableElsewhere("run2"));
  // Destroying the claim must release the lock; otherwise the run id would stay refused for as
  // long as this process lives.
  first.reset();
  EXPECT_TRUE(lockableElsewhere("run1"));
  // The message shows the id in its folder form, with the space turned into an underscore.
  EXPECT_EQ(RunIdInUseText("run 1"),
            "The run id run_1 belongs to a run that is still going on; give this run another --run-id (or none).");
}

TEST(CliRunRecordsTest, ProcessesSharingARunIdNeverOverwriteEachOthersStepReports) {
  WorkspaceSandbox sandbox;
  constexpr int kProcesses = 4;
  constexpr int kReports = 25;
  // Every process uses the same run id, stage and action, so file names differ only in the step
  // number. Two writers choosing the same number would meet at the same file.
  ASSERT_TRUE(RunInConcurrentChildren(kProcesses, [](int index) {
    for (int n = 0; n < kReports; ++n) {
      const std::string status = "process " + std::to_string(index) + " report " + std::to_string(n);
      if (!WriteStepReport("shared", "todos", "implement", "--run todos:implement", "/p", "s", "e", "", status, 0)) {
        return 1;
      }
    }
    return 0;
  }));
  EXPECT_EQ(CountStepReports("shared"), kProcesses * kReports);
  // The count alone would not reveal a status written twice in place of another. Each status is
  // unique, so 4 * 25 = 100 distinct ones prove that no report was lost.
  std::set<std::string> statuses;
  for (int step = 1; step <= kProcesses * kReports; ++step) {
    const std::string text = ReadTextFile(StepReportPath("shared", step, "todos", "implement"));
    // The number inside the report must match the one in its file name, even when the writer had
    // to compete for it.
    EXPECT_NE(text.find("- Step: " + std::to_string(step) + "\r\n"), std::string::npos) << step;
    const size_t status = text.find("## Status\r\n");
    if (status != std::string::npos) statuses.insert(LineAt(text.substr(status), 2));
  }
  EXPECT_EQ(statuses.size(), static_cast<size_t>(kProcesses * kReports));
}

TEST(CliRunRecordsTest, StepReportsAreNeverWrittenIntoAPipeOrThroughALink) {
  WorkspaceSandbox sandbox;
  const std::string outside = sandbox.folder.Write("outside.md", "outside");
  const std::string pipeReport = StepReportPath("run1", 1, "Stubs", "run round");
  ASSERT_TRUE(MakeFolderTree(ParentFolder(pipeReport)));
  // Opening a pipe for writing normally waits until a reader appears, so a writer that treated it
  // as a plain file would hang here. The expected result is a refusal.
  ASSERT_EQ(::mkfifo(pipeReport.c_str(), 0600), 0);
  EXPECT_FALSE(WriteStepReport("run1", "Stubs", "run round", "--run x", "/p", "s", "e", "", "one", 0));
  const std::string linkReport = StepReportPath("run2", 1, "Stubs", "run round");
  ASSERT_TRUE(MakeFolderTree(ParentFolder(linkReport)));
  std::filesystem::create_symlink(outside, linkReport);
  // The link counts as step 1, so the report becomes step 2; nothing is written through the link.
  EXPECT_TRUE(WriteStepReport("run2", "Stubs", "run round", "--run x", "/p", "s", "e", "", "one", 0));
  EXPECT_EQ(sandbox.folder.Read("outside.md"), "outside");
}

TEST(CliRunRecordsTest, ManifestWithHeartbeatResumeAndCompletionKeys) {
  WorkspaceSandbox sandbox;
  FixedClock clock(2026, 3, 7, 14, 5, 9);
  const std::string workspace = sandbox.MakeProject("Tool");
  ASSERT_TRUE(LoadProjectState(workspace));
  // The Completion keys of the manifest come from this file in the loaded project, which is why
  // the project state is loaded first.
  sandbox.folder.Write("Tool/.Velmaris/35_Completion/35_10_Execution_Runtime.cfg",
                       "[Execution]\r\nActiveTargetId=S000003\r\nState=InWork\r\nBuildResult=PASS\r\n"
                       "LastAttemptFolder=/a/attempt_001\r\n");

  SetCliRunContext("run 2", "--until x", "/proj");
  CurrentCliRun().TargetSpecPath = "/specs/target.cfg";
  StartHeartbeat("provider request", "asking");
  // Advancing by 12500 milliseconds moves the tick behind the elapsed seconds but not the calendar
  // time: the manifest shows 12.5 while LastUpdated still reads 14:05:09.
  clock.Advance(12500);
  // Round 0, counters of -1 and empty stub names mean no value, so their keys are left out of the
  // manifest.
  UpdateRunManifest("stubs:run-round", "multi\r\nline", 1, 0, -1, -1, "", "", "");
  // The full comparison pins the order of the keys and the line endings. Completion keys absent
  // from the execution file are still written, the attempt number as 0 and the others empty, and
  // the receipt paths are built from LastAttemptFolder.
  EXPECT_EQ(sandbox.folder.Read("Build/Tests/CliRuns/run_2/run_manifest.cfg"),
            "[Run]\r\nRunId=run_2\r\nCommand=--until x\r\nProjectFolder=/proj\r\nLastItem=stubs:run-round\r\n"
            "LastStatus=multi | line\r\nStepExitCode=1\r\nLastExitCode=1\r\nWorkflowState=Running\r\n"
            "HeartbeatOperation=provider request\r\nHeartbeatStartedAt=03-07-2026 14:05:09\r\n"
            "HeartbeatLastActivity=03-07-2026 14:05:09\r\nHeartbeatElapsedSeconds=12.5\r\nHeartbeatState=Active\r\n"
            "TargetSpecPath=/specs/target.cfg\r\nResumeSupported=Yes\r\nResumeCommand=Velmaris.exe --until x\r\n"
            "ProviderPreflightReceipt=target_spec_provider_preflight.cfg\r\nCompletionActiveTargetId=S000003\r\n"
            "CompletionAttemptNumber=0\r\nCompletionState=InWork\r\nCompletionBuildResult=PASS\r\n"
            "CompletionTestResult=\r\nCompletionInspectResult=\r\nCompletionCandidateOrigin=\r\n"
            "CompletionLastAttemptFolder=/a/attempt_001\r\nCompletionBuildReceipt=/a/attempt_001/build_exitcode.txt\r\n"
            "CompletionTestReceipt=/a/attempt_001/test_exitcode.txt\r\n"
            "CompletionAttemptEvidence=/a/attempt_001/attempt_evidence.cfg\r\nLastUpdated=03-07-2026 14:05:09\r\n");
}

TEST(CliRunRecordsTest, TheRecordedCommandIsRedacted) {
  WorkspaceSandbox sandbox;
  FixedClock clock(2026, 3, 7, 14, 5, 9);
  // The source is replaced for the whole process, so it has to be reset after the write, or later
  // tests would redact with this list.
  SetSecretListSource([] { return std::vector<std::string>{"sk-live-42"}; });
  const std::string command = "--run provider:model-test --input-text \"key sk-live-42\"";
  CurrentCliRun().TargetSpecPath = "/specs/target.cfg";
  ASSERT_TRUE(WriteStepReport("r", "provider", "model-test", command, "", "s", "e", "", "done", 0));
  SetSecretListSource(nullptr);
  CurrentCliRun().TargetSpecPath.clear();

  const std::string report = sandbox.folder.Read("Build/Tests/CliRuns/r/step_001_provider_model-test.md");
  const std::string manifest = sandbox.folder.Read("Build/Tests/CliRuns/r/run_manifest.cfg");
  // Only the secret itself is replaced; the rest of the command stays readable. The command is
  // recorded in the report and in the manifest's Command and ResumeCommand, so each is checked.
  EXPECT_NE(report.find("- Command: --run provider:model-test --input-text \"key [REDACTED_SECRET]\"\r\n"),
            std::string::npos);
  EXPECT_EQ(ManifestValue("r", "Command"), "--run provider:model-test --input-text \"key [REDACTED_SECRET]\"");
  EXPECT_EQ(ManifestValue("r", "ResumeCommand"),
            "Velmaris.exe --run provider:model-test --input-text \"key [REDACTED_SECRET]\"");
  // Searching the whole files also catches a copy in a field that is not compared above.
  EXPECT_EQ(report.find("sk-live-42"), std::string::npos);
  EXPECT_EQ(manifest.find("sk-live-42"), std::string::npos);
}

TEST(CliRunRecordsTest, HeartbeatLifecycle) {
  WorkspaceSandbox sandbox;
  FixedClock clock(2026, 3, 7, 14, 5, 9);
  // Without an active run the heartbeat calls must neither create a folder nor leave an operation
  // in the context.
  StartHeartbeat("op", "d");
  TouchHeartbeat("d");
  StopHeartbeat("d");
  EXPECT_FALSE(FolderExists(CliRunsFolder())) << "no run, nothing written";
  EXPECT_EQ(CurrentCliRun().HeartbeatOperation, "");
  EXPECT_EQ(RunManifestValue("LastItem", "dflt"), "dflt");

  SetCliRunContext("hb", "cmd", "/p");
  // This gives the manifest round 2, frontier 5 and 3 processed stubs. The heartbeat below is
  // given none of them and has to read them back before it rewrites the file.
  WriteRunManifest("hb", "/p", "cmd", "stubs:run-round", "s", 1, 2, 5, 3, "S000004", "Name", "");
  StartHeartbeat("Stub round", "round 2");
  EXPECT_EQ(ManifestValue("hb", "LastItem"), "heartbeat:start");
  EXPECT_EQ(ManifestValue("hb", "CurrentRound"), "2") << "counters repeated from the manifest";
  EXPECT_EQ(ManifestValue("hb", "CurrentFrontier"), "5");
  EXPECT_EQ(ManifestValue("hb", "ProcessedStubs"), "3");
  EXPECT_EQ(ManifestValue("hb", "LastStubName"), "Name");
  EXPECT_EQ(ProcessedStubsCount(), 3);
  EXPECT_EQ(LastStubIdOfRun(), "S000004");
  EXPECT_EQ(LastStubNameOfRun(), "Name");

  // Stopping changes the state but keeps the operation, so the manifest still tells what ran last.
  StopHeartbeat("done");
  EXPECT_EQ(ManifestValue("hb", "LastItem"), "heartbeat:stop");
  EXPECT_EQ(ManifestValue("hb", "HeartbeatState"), "Stopped");
  EXPECT_EQ(ManifestValue("hb", "HeartbeatOperation"), "Stub round");

  // A touch with no active heartbeat has no operation to continue, so it starts one named
  // supervisor. The next touch finds it active and is recorded as heartbeat:touch.
  TouchHeartbeat("again");
  EXPECT_EQ(ManifestValue("hb", "LastItem"), "heartbeat:start") << "a touch after a stop starts anew";
  EXPECT_EQ(ManifestValue("hb", "HeartbeatOperation"), "supervisor");
  EXPECT_EQ(ManifestValue("hb", "HeartbeatState"), "Active");
  TouchHeartbeat("more");
  EXPECT_EQ(ManifestValue("hb", "LastItem"), "heartbeat:touch");
  EXPECT_EQ(ManifestValue("hb", "WorkflowState"), "Running");

  // A long operation's progress stays in every manifest, also those of the heartbeats started inside it, until it
  // is ended.
  SetHeartbeatProgress("Board review attempt 2 of 4\r\nLast rejection: none");
  StartHeartbeat("provider", "asking");
  EXPECT_EQ(ManifestValue("hb", "HeartbeatProgress"), "Board review attempt 2 of 4 | Last rejection: none");
  StopHeartbeat("answered");
  EXPECT_EQ(ManifestValue("hb", "HeartbeatProgress"), "Board review attempt 2 of 4 | Last rejection: none");
  // Empty text ends the progress, and the touch after it writes a manifest without the key.
  SetHeartbeatProgress("");
  TouchHeartbeat("more");
  EXPECT_EQ(ManifestValue("hb", "HeartbeatProgress"), "<none>");
  // Left set on purpose, so that the last check shows ClearCliRunContext emptying it.
  SetHeartbeatProgress("left over");

  // Without counters in the manifest a heartbeat leaves them out.
  WriteRunManifest("hb", "/p", "cmd", "x:y", "s", 0, 0, -1, -1, "", "", "");
  TouchHeartbeat("t");
  EXPECT_EQ(ManifestValue("hb", "CurrentFrontier"), "<none>");
  EXPECT_EQ(ManifestValue("hb", "ProcessedStubs"), "<none>");

  // Elapsed seconds, also across a wrap of the 32-bit tick.
  const double now = static_cast<double>(TickCount32());
  CurrentCliRun().HeartbeatStartTick = now - 12500;
  EXPECT_EQ(HeartbeatElapsedText(), "12.5");
  // The start lies 1000 ticks ahead of now, which is read as a wrap: 4294967296 - 1000 =
  // 4294966296 milliseconds, shown as 4294966.3 seconds.
  CurrentCliRun().HeartbeatStartTick = now + 1000;  // the 32-bit counter wrapped since the start
  EXPECT_EQ(HeartbeatElapsedText(), "4294966.3");
  CurrentCliRun().HeartbeatStartTick = 0;
  EXPECT_EQ(HeartbeatElapsedText(), "0.0");

  // Clearing ends the run and drops its heartbeat operation and progress, so the next run in this
  // process does not inherit them.
  ClearCliRunContext();
  EXPECT_FALSE(IsCliRunActive());
  EXPECT_EQ(CurrentCliRun().HeartbeatOperation, "");
  EXPECT_EQ(CurrentCliRun().HeartbeatProgress, "");
}

}  // namespace
}  // namespace velmaris
