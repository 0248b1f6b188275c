#include "completion/completion_workspace.h"

#include <gtest/gtest.h>

#include "completion/completion_fixture.h"
#include "completion/completion_views.h"
#include "completion/caller_invalidation.h"
#include "completion/completion_prepare.h"
#include "foundation/supervisor_runtime.h"
#include "stubs/file_size_limit.h"

#include <unistd.h>

namespace velmaris {
namespace {

TEST(CompletionWorkspace, AttemptFolderSuffix) {
  FrozenCompletionProject project;
  const std::string base = project.Workspace() + "/35_Completion/Attempts/";
  EXPECT_EQ(CompletionAttemptFolder("run1", 7), base + "run1/attempt_07");
  EXPECT_EQ(CompletionAttemptFolder("run1", 12), base + "run1/attempt_12");
  // The suffix is the last two digits of the attempt number, zero padded: 7 gives 07 and 100 gives
  // 00.
  EXPECT_EQ(CompletionAttemptFolder("run1", 100), base + "run1/attempt_00");
  // The space and the colon in the run token each become an underscore, so the token forms a
  // single folder name.
  EXPECT_EQ(CompletionAttemptFolder("run 1:2", 1), base + "run_1_2/attempt_01");
}

TEST(CompletionWorkspace, RuntimeKeepsTheAssignmentHashAndDropsCandidateOrigin) {
  FrozenCompletionProject project;
  const std::string hash(64, 'a');
  // Two keys that WriteExecutionRuntime takes no argument for: the rewrite must carry the hash
  // over from the old file and let CandidateOrigin go.
  project.Write("35_Completion/35_10_Execution_Runtime.cfg",
                "[Execution]\r\nCandidateOrigin=Provider\r\nAssignmentManifestHash=" + hash + "\r\n");
  ASSERT_TRUE(WriteExecutionRuntime("tok", 2, "S000001", "Built", "a.c", "Passed", "Failed", "", "", "Test failed.",
                                    "/f"));
  const std::string text = project.Read("35_Completion/35_10_Execution_Runtime.cfg");
  // The comparison stops at LastUpdated, whose value changes from run to run. Everything before it
  // is fixed, including the key order, the empty values and the carried hash in last place.
  EXPECT_EQ(text.substr(0, text.find("LastUpdated=")),
            "[Execution]\r\nRunToken=tok\r\nAttemptNumber=2\r\nActiveTargetId=S000001\r\nState=Built\r\n"
            "TouchedFiles=a.c\r\nBuildResult=Passed\r\nTestResult=Failed\r\nInspectResult=\r\nBoardResult=\r\n"
            "LastStatus=Test failed.\r\nLastAttemptFolder=/f\r\nAssignmentManifestHash=" + hash + "\r\n");
  EXPECT_EQ(text.find("CandidateOrigin"), std::string::npos);
  EXPECT_EQ(ReadLastAttemptFolder(), "/f");

  // An empty old file has no hash to carry over, and the key is then left out rather than written
  // with an empty value.
  project.Write("35_Completion/35_10_Execution_Runtime.cfg", "");
  ASSERT_TRUE(WriteExecutionRuntime("tok", 0, "", "", "", "", "", "", "", "", ""));
  EXPECT_EQ(project.Read("35_Completion/35_10_Execution_Runtime.cfg").find("AssignmentManifestHash"),
            std::string::npos);
  // The runtime file exists but names no target and no state, so there is no attempt to summarise.
  EXPECT_EQ(LatestAttemptSummary(), "");
}

TEST(CompletionWorkspace, LatestAttemptSummary) {
  FrozenCompletionProject project;
  project.SetRegistry({{"S000001", "", 1, "", ""}});
  WriteExecutionRuntime("tok", 1, "S000001", "Generated", "", "Failed", "", "", "", "Build failed.", "");
  // The stub name is looked up in the registry, as the runtime was given the id alone. Empty
  // results show as (n/a), and the whole-text comparison also proves that the board result and
  // last status are not part of the summary.
  EXPECT_EQ(LatestAttemptSummary(),
            "Latest implementation attempt\r\n- Active target: S000001 Name001\r\n- State: Generated\r\n"
            "- Build: Failed\r\n- Test: (n/a)\r\n- Inspect: (n/a)");
}

TEST(CompletionWorkspace, GateChecksInOrder) {
  FrozenCompletionProject project;
  project.SetRegistry({{"S000001", "", 1, "", ""}});
  std::string message;
  EXPECT_TRUE(CheckCompletionStageGate(message));
  EXPECT_EQ(message, "Completion stage is ready.");
  // GraphFrozen is accepted in lower case, so the frozen check passes and the gate gets as far as
  // the pending level.
  project.Write("31_ProgramGraph/31_10_Program_Graph_Runtime.cfg",
                "[ProgramGraph]\r\nGraphFrozen=yes\r\nPendingVerifyLevel=2\r\n");
  EXPECT_FALSE(CheckCompletionStageGate(message));
  EXPECT_EQ(message, "ProgramGraph gate not satisfied: pending level 2 must be verified before coding.");
  // The pending level is still set in the runtime file, yet the message is now about the missing
  // graph, which shows that its check comes first.
  DeleteFileIfAny(project.Workspace() + "/31_ProgramGraph/31_00_Program_Graph.csv");
  EXPECT_FALSE(CheckCompletionStageGate(message));
  EXPECT_EQ(message, "ProgramGraph gate not satisfied: run graph:init and verify all levels before coding.");
}

TEST(CallerInvalidation, ChainOfCallersIsRevisitedOnce) {
  FrozenCompletionProject project;
  // S000001 calls S000002, which calls S000003. S000004 stands outside the chain and must stay
  // untouched.
  project.SetRegistry({{"S000001", "", 1, "", "S000002", "Certified"},
                       {"S000002", "", 2, "S000001", "S000003", "Completed"},
                       {"S000003", "", 3, "S000002", "", "Completed"},
                       {"S000004", "", 4, "", "", "NotStarted"}});
  // The change climbs from S000003 to its caller S000002 and on to S000001, marking finished
  // callers for a revisit.
  ASSERT_TRUE(InvalidateCompletedCallers("S000003", "Callee completion changed caller contract."));
  // A Certified caller drops to Completed, so its certification does not outlive the change
  // beneath it.
  EXPECT_EQ(project.StateOf("S000001"), "Completed");
  EXPECT_EQ(project.FieldOf("S000001", kNeedsRevisitColumn), "Yes");
  EXPECT_EQ(project.FieldOf("S000002", kNeedsRevisitColumn), "Yes");
  // The source of the change is not marked, only those that call it.
  EXPECT_EQ(project.FieldOf("S000003", kNeedsRevisitColumn), "No");
  EXPECT_EQ(project.FieldOf("S000004", kNeedsRevisitColumn), "No");
  const std::string ledger = project.Read("50_Completion/InvalidationLog.csv");
  EXPECT_EQ(ledger.substr(0, ledger.find("\r\n")), "ProjectVersion,Timestamp,SourceStubID,AffectedCallerID,Reason");
  // Three lines are the header and one row for each of the two affected callers.
  EXPECT_EQ(CountLines(StripTrailingNewlines(ledger)), 3);
  // Rows carry the project version from before the change, 0, and the version then rises once for
  // the whole batch, not once per caller.
  EXPECT_NE(ledger.find("\"0\","), std::string::npos);
  EXPECT_EQ(ReadProjectVersion(), 1);
}

TEST(CallerInvalidation, CycleEndsAndNoCallerMeansNoBump) {
  FrozenCompletionProject project;
  project.SetRegistry({{"S000001", "", 1, "S000002", "S000002", "Completed"},
                       {"S000002", "", 2, "S000001", "S000001", "Completed"}});
  // Walking up from S000001 reaches S000002 and then S000001 again. The walk has to stop there,
  // and the source gets no row of its own, which leaves the header and one row.
  ASSERT_TRUE(InvalidateCompletedCallers("S000001", "r"));
  EXPECT_EQ(project.FieldOf("S000002", kNeedsRevisitColumn), "Yes");
  EXPECT_EQ(CountLines(StripTrailingNewlines(project.Read("50_Completion/InvalidationLog.csv"))), 2);

  project.SetRegistry({{"S000005", "", 1, "", "", "Completed"}});
  const int32_t version = ReadProjectVersion();
  // Having no callers counts as success and leaves the version alone, while the blank id below is
  // refused.
  ASSERT_TRUE(InvalidateCompletedCallers("S000005", "r"));
  EXPECT_EQ(ReadProjectVersion(), version);
  EXPECT_FALSE(InvalidateCompletedCallers(" ", "r"));
}

TEST(CallerInvalidation, BlockedListAndUpstreamTodos) {
  FrozenCompletionProject project;
  project.SetRegistry({{"S000001", "", 1, "", ""}, {"S000002", "", 2, "", ""}});
  std::string message;
  // The list is split at semicolons and matched without regard to case, so both entries name the
  // same stub and it is blocked once without error.
  ASSERT_TRUE(MarkCompletionBlocked("s000002;S000002", "Caller X is blocked.", message));
  EXPECT_EQ(message, "Completion blocked: Caller X is blocked.");
  EXPECT_EQ(project.StateOf("S000002"), "Blocked");
  EXPECT_EQ(project.StateOf("S000001"), "NotStarted");

  // Only the first row is both open and addressed to S000002 in its second column. The second is
  // already closed and the third belongs to S000001, so both must come back byte for byte, with
  // their own letter case.
  project.Write("34_UpstreamTodo/34_00_Upstream_Todo.csv",
                UpstreamTodoHeader() + "\r\nT000001,S000002,S000001,1,Change,a,b,Open\r\n"
                                       "T000002,S000002,S000001,1,Change,a,b,closed\r\n"
                                       "T000003,S000001,S000002,1,Change,a,b,APPLIED\r\n");
  CloseUpstreamTodos("s000002", "Applied");
  EXPECT_EQ(project.Read("34_UpstreamTodo/34_00_Upstream_Todo.csv"),
            UpstreamTodoHeader() + "\r\nT000001,S000002,S000001,1,Change,a,b,Applied\r\n"
                                   "T000002,S000002,S000001,1,Change,a,b,closed\r\n"
                                   "T000003,S000001,S000002,1,Change,a,b,APPLIED\r\n");
}

TEST(CallerInvalidation, ARegistryOrLedgerThatCannotBeWrittenIsReportedAndKept) {
  FrozenCompletionProject project;
  project.SetRegistry({{"S000001", "", 1, "", ""}, {"S000002", "", 2, "", ""}});
  const std::string todo = UpstreamTodoHeader() + "\r\nT000001,S000002,S000001,1,Change,a,b,Open\r\n";
  project.Write("34_UpstreamTodo/34_00_Upstream_Todo.csv", todo);
  std::string message;
  // Both flags start as true, so the false expected below can come only from the calls.
  bool blocked = true;
  bool closed = true;
  {
    // The limit covers just the two calls. Their results are kept in variables and checked after
    // the block, once files can be written normally again.
    const FileSizeLimit full(8);  // as a full disk: no whole file fits
    blocked = MarkCompletionBlocked("S000002", "Caller X is blocked.", message);
    closed = CloseUpstreamTodos("s000002", "Applied");
  }
  EXPECT_FALSE(blocked);
  EXPECT_EQ(message, "Could not write the stub registry.");
  // A failed write leaves the former registry in place, not a cut-off or half-changed one.
  EXPECT_EQ(project.StateOf("S000002"), "NotStarted");
  EXPECT_FALSE(closed);
  EXPECT_EQ(project.Read("34_UpstreamTodo/34_00_Upstream_Todo.csv"), todo);
}

TEST(CompletionViews, ProtocolSectionsAndFilters) {
  std::string text = "Header";
  // A body of nothing but line breaks counts as empty: the call returns false and leaves the text
  // as it was, which the full comparison two lines on confirms.
  EXPECT_FALSE(AppendProtocolSection(text, "Empty", "\r\n"));
  ASSERT_TRUE(AppendProtocolSection(text, "Recent App Log", "line one\r\nline two\r\n"));
  // The underline is as long as the title, 14 characters for "Recent App Log", and the body loses
  // its final line break so that the next section can add its own spacing.
  EXPECT_EQ(text, "Header\r\n\r\nRecent App Log\r\n" + std::string(14, '-') + "\r\nline one\r\nline two");
  EXPECT_EQ(ProtocolTailLines("a\r\nb\r\nc\r\n", 2), "b\r\nc");
  // Zero means no limit rather than no lines, and a limit above the line count returns the text
  // whole.
  EXPECT_EQ(ProtocolTailLines("a\r\nb", 0), "a\r\nb");
  EXPECT_EQ(ProtocolTailLines("a\r\nb", 5), "a\r\nb");
  // With errors only, the failed build stays while the plain and the success line are dropped.
  EXPECT_EQ(FilterProtocolLines("ok\r\nBuild Failed\r\nMarked complete.", true), "Build Failed");
  EXPECT_TRUE(IsProtocolErrorLine("access denied"));
  EXPECT_FALSE(IsProtocolErrorLine("   "));
}

TEST(CompletionViews, PreviewAndErrorsOnlyView) {
  FrozenCompletionProject project;
  project.SetEnv("VL_INTERNAL_LOGGING", "0");
  project.SetRegistry({{"S000001", "", 1, "", "", "InWork"}, {"S000002", "", 2, "", ""}});
  const std::string preview = SchedulerPreviewText();
  EXPECT_EQ(preview.substr(0, preview.find("\r\n")), "Selected master-list target: S000001 Name001");
  EXPECT_NE(preview.find("In work: 1"), std::string::npos);
  const std::string view = BuildCompletionProtocolView(true);
  // The 29 characters are the 26 of the mode line, its CRLF and the first letter of the next line,
  // so no blank line may come between them.
  EXPECT_EQ(view.substr(0, 29), "Protocol mode: Errors only\r\nP");
  // Only error-level lines stay: the count of blocked stubs is one of them, the other counts are not.
  EXPECT_NE(view.find("Blocked: 0"), std::string::npos);
  EXPECT_EQ(view.find("In work: 1"), std::string::npos);
  // No attempt has been recorded in this project, and the status text says (none) instead of
  // leaving the value empty.
  EXPECT_NE(CompletionRuntimeStatusText().find("- Runtime state: (none)"), std::string::npos);
}

}  // namespace
}  // namespace velmaris

namespace velmaris {
namespace {

// A hard link to a file that is written in place would change with it; the runtime, the package and the status
// file are replaced whole, so the link keeps the old bytes.
TEST(CompletionWorkspace, RuntimePackageAndStatusAreReplacedWhole) {
  FrozenCompletionProject project;
  project.SetRegistry({{"S000001", "", 1, "", ""}});
  std::string message;
  // Creates the package and status files, which must exist before they can be linked.
  ASSERT_TRUE(EnsureCompletionWorkspace(message)) << message;
  project.Write("35_Completion/35_10_Execution_Runtime.cfg", "[Execution]\r\nState=Old\r\n");
  const char* files[] = {"35_Completion/35_10_Execution_Runtime.cfg", "35_Completion/35_00_Active_Completion_Package.md",
                         "35_Completion/35_01_Completion_Status.txt"};
  std::string before[3];
  for (int i = 0; i < 3; ++i) {
    before[i] = project.Read(files[i]);
    ASSERT_EQ(::link((project.Workspace() + "/" + files[i]).c_str(),
                     (project.Workspace() + "/link" + std::to_string(i)).c_str()),
              0);
  }
  // This call replaces the runtime file, and PrepareCompletion below replaces the package and the
  // status file.
  WriteExecutionRuntime("tok", 1, "S000001", "Prepared", "", "", "", "", "", "Prepared.", "");
  ASSERT_TRUE(PrepareCompletion(message, "")) << message;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(project.Read("link" + std::to_string(i)), before[i]) << files[i];
    // Without this check the test would also pass if nothing had been written at all, since the
    // link and the file would still hold the same bytes.
    EXPECT_NE(project.Read(files[i]), before[i]) << files[i];
  }
}

}  // namespace
}  // namespace velmaris

namespace velmaris {
namespace {

TEST(CompletionWorkspace, AttemptProgressReachesTheRunManifestOnlyDuringARun) {
  FrozenCompletionProject project;
  project.SetRegistry({{"S000001", "", 1, "", ""}});
  WriteExecutionRuntime("tok", 1, "S000001", "Built", "", "Passed", "", "", "", "Built.", "/a");
  // No run context is set yet, so the progress is dropped without even creating the run folder.
  RecordAttemptRunProgress("S000001", "Name001", "Built", "Built.", "/a", 0);
  EXPECT_FALSE(FolderExists(project.AppRootFolder() + "/Build/Tests/CliRuns"));
  // The token "run 9" becomes the folder run_9, and the item in the manifest is the command
  // without its leading --run.
  SetCliRunContext("run 9", "--run todos:implement", project.Workspace());
  RecordAttemptRunProgress("S000001", "Name001", "Built", "Built.", "/a", 0);
  const std::string manifest = project.folder.Read("Build/Tests/CliRuns/run_9/run_manifest.cfg");
  EXPECT_NE(manifest.find("LastItem=todos:implement\r\nLastStatus=Built.\r\nStepExitCode=0"), std::string::npos);
  // The detail lines are joined with " | " because a cfg value has to stay on one line.
  EXPECT_NE(manifest.find("Detail=- Active target: S000001 Name001 | - State: Built | - Attempt folder: /a | "
                          "- Primary language: "),
            std::string::npos)
      << manifest;
  EXPECT_NE(manifest.find("- Runtime state: Built"), std::string::npos);
  // The run context lives outside the fixture, so it must be cleared or later tests in the same
  // process would record into this run.
  ClearCliRunContext();
}

}  // namespace
}  // namespace velmaris
