/*
 * Checks the completion, readiness, consolidation and cleanup actions from the dispatcher down to
 * the files they leave in the project. A test prepares registry rows, a target manifest or runtime
 * files first, then dispatches a key and compares code, message and details. Failure messages
 * matter beyond their wording, because phrases in them choose the exit code. The target manifest
 * written by some tests switches the project to an offline fixture, where approval and completion
 * follow different rules. Details are filled beforehand where a test must show that a failure
 * leaves them alone.
 */
#include "app/completion_actions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/action_test_support.h"
#include "app/stage_status.h"
#include "completion/completion_views.h"
#include "completion/completion_workspace.h"
#include "foundation/cli_run_records.h"
#include "foundation/text_files.h"
#include "readiness/readiness_run.h"
#include "stubs/stub_registry.h"
#include "support/stub_rows.h"

namespace velmaris {
namespace {

bool Has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

TEST(CompletionActions, FailurePhrasesChooseTheExitCode) {
  struct Case {
    const char* action;
    const char* message;
    int fallback;
    int code;
  };
  const std::vector<Case> cases = {
      {"todos:implement", "Build failed: missing semicolon.", 4, 6},
      {"todos:implement", "the BUILD FAILED twice", 4, 6},
      {"todos:implement", "bUiLd FaIlEd", 4, 6},
      {"todos:implement", "Test command failed with 2 errors.", 4, 6},
      {"todos:implement", "Linked PE32 output did not run.", 4, 6},
      {"todos:implement", "Linker32 PEWriter CODE must be a hex list.", 4, 6},
      {"todos:implement", "C ReplaceProcedureBody CODE must hold one body.", 4, 6},
      {"todos:implement", "Provider response contains a fence.", 4, 6},
      {"todos:implement", "Inspector did not return a verdict.", 4, 6},
      {"todos:implement", "Inspector did not approve the change.", 4, 6},
      {"todos:implement", "Command failed with exit code 3.", 4, 6},
      {"todos:implement", "No active completion item is currently in work. Prepare the next package first.", 4, 4},
      {"todos:implement", "The build broke.", 4, 4},
      // An inspection stopped on an unreadable verdict is a provider failure, whatever the answer it quotes says.
      {"todos:implement",
       "Inspection stopped. The verdict of the inspector could not be read. First line of the answer: \"Build failed? "
       "No.\". Raw answer: /p/inspect_result_again.md.",
       4, 4},
      {"todos:prepare", "No unfinished completion targets remain.", 3, 7},
      {"todos:prepare", "No runnable completion target is available because blocked items remain.", 3, 7},
      {"todos:prepare", "Completion prepare denied | ProgramGraph gate not satisfied.", 3, 3},
      {"todos:mark-complete", "No active completion item is currently in work. Prepare the next package first.", 3,
       7},
      {"todos:mark-complete", "Inspector approval is missing.", 3, 3},
      {"readiness:check", "Unit test of Parse broke.", 3, 6},
      {"readiness:check", "Rebuild needed.", 3, 6},
      {"readiness:check", "Readiness failed. See readiness report.", 3, 3},
      {"readiness:finalize", "Unit test of Parse broke.", 3, 3},
      {"readiness:finalize", "Readiness failed: Test command failed.", 3, 6},
      {"readiness:finalize", "build failed", 3, 6},
      // A phrase of another action does not count.
      {"todos:prepare", "Build failed.", 3, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClassifyActionFailure(c.action, c.message, c.fallback), c.code) << c.action << " | " << c.message;
  }
}

TEST(CompletionActions, ApproveInFixtureModeWithoutImplementationBlocksAndLeavesTheMessage) {
  StageProject project;
  project.UseTargetManifest("[Target]\r\nTargetName=ISO Modula-2 x86 PE32 Toolchain\r\n");
  // The loop runs once with an old message and once with an empty one, because code 5 must come
  // back with the caller's message unchanged. A caller cannot rely on the message to explain this
  // stop.
  for (const char* before : {"Prepared completion package. Master target: S000002. Active target: S000002.", ""}) {
    ActionOutcome outcome;
    outcome.message = before;
    outcome.code = CliRunAction("todos", "approve", "", "", "", "", "", "", "", outcome.details, outcome.message);
    EXPECT_EQ(outcome.code, 5);
    EXPECT_EQ(outcome.message, before);
    EXPECT_EQ(outcome.details, "");
  }
}

TEST(CompletionActions, FixtureModeMarksTheInWorkTargetThroughTheFixture) {
  struct Case {
    const char* key;
    bool inWork;
    bool implemented;
    int code;
    const char* message;
    const char* state;  // of S000002 afterwards
  };
  // In fixture mode mark-complete needs a target in work but no recorded attempt, while approve
  // needs the attempt as well. The last row therefore stops with code 5 and leaves S000002 in
  // work.
  const Case cases[] = {
      {"todos:mark-complete", true, false, 0, "Marked S000002 complete.", "Completed"},
      {"todos:mark-complete", false, false, 3, "No active completion item is currently in work.", "NotStarted"},
      {"todos:approve", true, true, 0, "Marked S000002 complete.", "Completed"},
      {"todos:approve", true, false, 5, "", "InWork"},
  };
  for (const Case& c : cases) {
    // Each case gets its own project, so attempt receipts or registry changes from one case cannot
    // help the next one pass.
    StageProject project;
    StubRegistryRow root = FinishedStubRow("S000001", "Coordinator");
    // The coordinator is already complete, which leaves S000002 as the one target whose state the
    // case decides.
    root.CompletionState = "Completed";
    StubRegistryRow target = FinishedStubRow("S000002");
    target.CompletionState = c.inWork ? "InWork" : "NotStarted";
    project.Write("31_StubRegistry/31_00_Stub_Registry.csv", BuildStubRegistryText({root, target}));
    project.Write("35_Completion/35_00_Active_Completion_Package.md", "# package\r\n");
    project.Write("35_Completion/35_01_Completion_Status.txt", "InWork\r\n");
    project.UseTargetManifest("[Target]\r\nTargetName=ISO Modula-2 x86 PE32 Toolchain\r\n");
    if (c.implemented) WriteImplementedFixtureAttempt(project, "0");
    const ActionOutcome outcome = DispatchAction(c.key);
    EXPECT_EQ(outcome.code, c.code) << c.key << " " << c.message;
    EXPECT_EQ(outcome.message, c.message) << c.key;
    // Status lines are returned on success; both failing rows leave the details empty.
    EXPECT_EQ(outcome.details, c.code == 0 ? TodoStatusLines() : "") << c.key;
    const std::vector<std::string> rows = ReadStubRegistryDataRows();
    ASSERT_EQ(rows.size(), 2u);
    // The data rows come without the header and in the order written, so index 1 is S000002.
    EXPECT_EQ(StubRegistryField(rows[1], kCompletionStateColumn), c.state) << c.key << " " << c.message;
    // The attempt helper wrote State=Inspected. Finding State=Completed shows that the runtime
    // file moved on together with the registry and the two do not disagree.
    if (c.implemented) {
      EXPECT_TRUE(Has(project.Read("35_Completion/35_10_Execution_Runtime.cfg"), "State=Completed\r\n"));
    }
  }
}

TEST(CompletionActions, ApproveOutsideFixtureModeGoesToTheTodosBoard) {
  StageProject project;
  // Test providers are turned off so that approval takes the path through the review boards.
  project.UseTestProviders(false);
  const ActionOutcome outcome = DispatchAction("todos:approve");
  EXPECT_EQ(outcome.code, 5);
  // The stop says the GUI way first, then the command that routes a task's boards with the task keys there are.
  EXPECT_EQ(outcome.message,
            "No board selected. In the GUI: open the stage's window from the dashboard (Definition, Structure, Stub "
            "System or Todo / Interfaces), choose a board in its Board list, then press Approve there or START "
            "again. Or route a task's review boards to the project: velmaris --run task:apply-board-defaults "
            "--project-folder \"" +
                CurrentProject().ProjectFolder.str() +
                "\" --input-text PLAN_THEN_CODE (the task key, one of SCRATCH, CONTINUE, EXISTING, FROM_PLAN, "
                "PLAN_THEN_CODE, PROMPT, FILE_SET, BUG_FIX, ADD_TESTS or WRITE_DOCS: the tasks of Choose Your Task).");
  // Unlike the blocked approval in fixture mode, this stop with code 5 also fills the details with
  // the current status.
  EXPECT_EQ(outcome.details, TodoStatusLines());
}

// The new project has no finished program graph, so the gate refuses before a package is prepared.
// The reason must be present, but its wording is left open.
TEST(CompletionActions, PrepareRefusesWhileTheCompletionGateIsClosed) {
  StageProject project;
  const ActionOutcome outcome = DispatchAction("todos:prepare");
  EXPECT_EQ(outcome.code, 3);
  EXPECT_FALSE(outcome.message.empty());
  EXPECT_EQ(outcome.details, "");
}

TEST(CompletionActions, ImplementWithoutWorkIsAProviderFailureWithTheDetailsUntouched) {
  StageProject project;
  ActionOutcome outcome;
  outcome.details = "kept";
  // CliRunAction is called directly because DispatchAction starts with empty details and could not
  // show that "kept" survives the failure.
  outcome.code = CliRunAction("todos", "implement", "", "", "", "", "", "", "", outcome.details, outcome.message);
  EXPECT_EQ(outcome.code, 4) << outcome.message;
  EXPECT_FALSE(outcome.message.empty());
  EXPECT_EQ(outcome.details, "kept");
}

TEST(CompletionActions, MarkCompleteWithNothingInWorkIsNothingToDo) {
  StageProject project;
  project.UseTestProviders(false);
  project.Write("31_StubRegistry/31_00_Stub_Registry.csv",
                BuildStubRegistryText({FinishedStubRow("S000001", "Coordinator"), FinishedStubRow("S000002")}));
  ActionOutcome outcome = DispatchAction("todos:mark-complete");
  EXPECT_EQ(outcome.code, 7);
  EXPECT_EQ(outcome.message, "No active completion item is currently in work. Prepare the next package first.");
  EXPECT_EQ(outcome.details, TodoStatusLines());

  // A target in work without an attempt is a precondition failure with the engine's reason.
  StubRegistryRow inWork = FinishedStubRow("S000002");
  inWork.CompletionState = "InWork";
  // Rewriting the registry between two dispatches is enough to change the outcome, so the action
  // has to read the file again and not keep rows from the earlier call.
  project.Write("31_StubRegistry/31_00_Stub_Registry.csv",
                BuildStubRegistryText({FinishedStubRow("S000001", "Coordinator"), inWork}));
  outcome = DispatchAction("todos:mark-complete");
  EXPECT_EQ(outcome.code, 3) << outcome.message;
  EXPECT_FALSE(outcome.message.empty());
}

TEST(CompletionActions, StatusLinesKeepTheEngineTextsApartByOneEmptyLine) {
  StageProject project;
  // The runtime file names a state but no active target, which is why the attempt summary below
  // reads "(none)".
  project.Write("35_Completion/35_10_Execution_Runtime.cfg", "[Execution]\r\nState=Inspected\r\n");
  const ActionOutcome outcome = DispatchAction("todos:status");
  EXPECT_EQ(outcome.code, 0);
  EXPECT_EQ(outcome.message, "Todo status loaded.");
  // The expected text is joined from the same three functions the engine offers, so their wording
  // may change while the order and the single empty line between them stay fixed.
  EXPECT_EQ(outcome.details, CompletionRuntimeStatusText() + "\r\n\r\n" + SchedulerPreviewText() + "\r\n\r\n" +
                                 LatestAttemptSummary());
  EXPECT_EQ(outcome.details.rfind("- Primary language: ", 0), 0u) << outcome.details;
  EXPECT_TRUE(Has(outcome.details, "\r\n\r\nLatest implementation attempt\r\n- Active target: (none)"))
      << outcome.details;
}

TEST(CompletionActions, ReadinessActionsGiveTheSummaryAndOnlyTheCheckMarksTheRunAsRunning) {
  StageProject project;
  // The run context has to be set before the dispatch, because the manifest values read below
  // belong to this run.
  SetCliRunContext("readiness_run", "--run readiness:check", project.Workspace());
  const std::string summary = "- Ready: No\r\n- Report: " + project.Workspace() +
                              "/37_Readiness/37_00_Readiness_Report.md\r\n- Runtime: " + project.Workspace() +
                              "/37_Readiness/37_90_Readiness_Runtime.cfg";
  struct Case {
    const char* key;
    const char* lastItem;    // of the run manifest afterwards
    const char* lastStatus;
  };
  // The order of the rows matters. Finalize goes first and must leave the manifest entries empty;
  // after a check they would already hold its values and the finalize row would fail.
  const Case cases[] = {
      {"readiness:finalize", "", ""},
      {"readiness:check", "readiness:check", "Readiness check is running."},
  };
  for (const Case& c : cases) {
    const ActionOutcome outcome = DispatchAction(c.key);
    EXPECT_EQ(outcome.code, 3) << c.key;
    // The refusal names its first failing check and the report.
    EXPECT_EQ(outcome.message, "Readiness failed. See readiness report. First failing gate: Source folder exists: " +
                                   project.Workspace() + "/40_Source is missing. Readiness report: " +
                                   project.Workspace() + "/37_Readiness/37_00_Readiness_Report.md")
        << c.key;
    // The literal text fixes the format, and the comparison after it fixes that the action returns
    // exactly what ReadinessSummaryText gives.
    EXPECT_EQ(outcome.details, summary) << c.key;
    EXPECT_EQ(outcome.details, ReadinessSummaryText()) << c.key;
    EXPECT_TRUE(project.Exists("37_Readiness/37_00_Readiness_Report.md")) << c.key;
    EXPECT_EQ(RunManifestValue("LastItem", ""), c.lastItem) << c.key;
    EXPECT_EQ(RunManifestValue("LastStatus", ""), c.lastStatus) << c.key;
  }
  // These values are read after the check, the last action dispatched. StepExitCode is 1 although
  // the action itself returned 3, so the two must not be treated as the same number.
  EXPECT_EQ(RunManifestValue("StepExitCode", ""), "1");
  EXPECT_EQ(RunManifestValue("CurrentFrontier", ""), "0");
  EXPECT_EQ(RunManifestValue("ProcessedStubs", ""), "0");
}

TEST(CompletionActions, ConsolidationNamesItsReportOrRefusesWithoutSource) {
  StageProject project;
  ActionOutcome outcome;
  outcome.details = "kept";
  outcome.code = CliRunAction("consolidation", "analyze", "", "", "", "", "", "", "", outcome.details,
                              outcome.message);
  EXPECT_EQ(outcome.code, 3);
  EXPECT_EQ(outcome.message, "Project source folder is missing: " + project.Workspace() + "/40_Source");
  EXPECT_EQ(outcome.details, "kept");

  // One source file is enough to lift the refusal. SUB Tiny starts on its first line, so the
  // report lists it as 40_Source/core.bas:1, with the path relative to the project.
  project.Write("40_Source/core.bas", "SUB Tiny()\r\n  x = 1\r\nEND SUB\r\n");
  outcome = DispatchAction("consolidation:analyze");
  const std::string report = project.Workspace() + "/36_Consolidation/36_00_Mini_Function_Candidates.md";
  EXPECT_EQ(outcome.code, 0) << outcome.message;
  EXPECT_EQ(outcome.details, "- Candidate report: " + report);
  EXPECT_EQ(outcome.message, "Optional consolidation analysis complete. Report: " + report);
  EXPECT_TRUE(Has(ReadTextFile(report), "`40_Source/core.bas:1` `Tiny`")) << ReadTextFile(report);
}

TEST(CompletionActions, CleanupQueuesASessionAndNeedsAStubIdForOne) {
  StageProject project;
  // A plain file under the folder's name makes creating a session folder below it impossible,
  // which forces the failure without changing permissions.
  project.Write("38_Cleanup", "a file where the cleanup folder belongs");
  // A session folder that cannot be made is reported as a failure.
  const ActionOutcome blocked = DispatchAction("cleanup:run-all");
  EXPECT_EQ(blocked.code, 3);
  EXPECT_TRUE(Has(blocked.message, "could not be queued")) << blocked.message;
  // This is an assertion that ends the test, because a file left here would make the later
  // queueing calls fail for the wrong reason.
  ASSERT_TRUE(DeleteFileIfAny(project.Workspace() + "/38_Cleanup"));

  // An id of blanks is treated like a missing one and gives the usage code 2.
  for (const char* blank : {"", "  "}) {
    ActionOutcome outcome;
    outcome.code =
        CliRunAction("cleanup", "run-one", "", "", "", "", "", "", blank, outcome.details, outcome.message);
    EXPECT_EQ(outcome.code, 2);
    EXPECT_EQ(outcome.message, "--stub-id is required for cleanup:run-one.");
  }
  ActionOutcome one;
  // The stub id is trimmed before use: " S000004 " appears as S000004 in both texts. The call is
  // direct because DispatchAction always passes an empty stub id.
  one.code = CliRunAction("cleanup", "run-one", "", "", "", "", "", "", " S000004 ", one.details, one.message);
  EXPECT_EQ(one.code, 0);
  EXPECT_EQ(one.details, "- Cleanup completed for stub: S000004");
  // Just the start of the message is compared, which leaves the rest of the session folder's name
  // open.
  EXPECT_EQ(one.message.rfind("Cleanup for S000004 queued in " + project.Workspace() + "/38_Cleanup/Session_", 0), 0u)
      << one.message;
  const ActionOutcome all = DispatchAction("cleanup:run-all");
  EXPECT_EQ(all.code, 0);
  EXPECT_EQ(all.details, "- Cleanup completed for all queued stubs.");
  EXPECT_TRUE(Has(all.message, "(Full implementation pending.)"));

}

}  // namespace
}  // namespace velmaris
