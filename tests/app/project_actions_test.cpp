/*
 * Runs project, requirements, provider and task actions through DispatchAction, and project
 * creation through CliCreateTestProject, and checks the code, message and details that come back.
 * In these cases 0 is success, 2 a word or input that is missing or not accepted, 3 a requirements
 * action that cannot go ahead, and 4 a provider that cannot be used. A test first builds a
 * WorkspaceSandbox or StageProject, since the actions take no project argument and work on the
 * open one, which the tests reach through CurrentProject(). What an action changes is then read
 * back from files, settings or the status text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/action_runner.h"
#include "app/action_test_support.h"
#include "app/project_actions.h"
#include "app/stage_status.h"
#include "definition/board_routing.h"
#include "foundation/app_settings.h"
#include "foundation/cli_run_records.h"
#include "foundation/project_profile.h"
#include "foundation/project_state.h"
#include "foundation/provider_table.h"
#include "platform/files.h"
#include "stubs/acceptance_ledger.h"
#include "support/stage_project.h"

namespace velmaris {
namespace {

// The first three rows give one bad word and leave the rest blank, so the message can only come
// from that word. The last row pairs a known language with a known template that do not go
// together.
TEST(ProjectActions, TestProjectWordsAreCheckedBeforeAnythingIsCreated) {
  WorkspaceSandbox sandbox;
  struct Case {
    std::string language, preset, templateKey;
    int code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"Klingon", "", "", 2, "Unknown primary language: Klingon"},
      {"", "NOPRESET", "", 2, "Unknown preset key: NOPRESET"},
      {"", "", "ELF64", 2, "Unknown template key: ELF64"},
      {"PowerBASIC", "", "PE32_LINKER", 2, "PE32_LINKER currently requires MinGW32 as the primary language."},
  };
  // All rows share one sandbox, so the check after the loop covers every refusal: had any of them
  // created something, the projects root would exist.
  for (const Case& c : cases) {
    std::string details;
    std::string message;
    EXPECT_EQ(CliCreateTestProject("Demo", c.language, c.preset, c.templateKey, details, message), c.code);
    EXPECT_EQ(message, c.message);
  }
  // Missing is stricter than empty: a refusal must come before even the root folder is made.
  EXPECT_EQ(GetPathKind(ProjectsRootFolder()), PathKind::Missing);
  // A name of two blanks counts as no name.
  EXPECT_EQ(DispatchAction("project:create", "", "  ").message, "--test-project is required for project:create.");
}

// Each row shows one source of the defaults. A template alone sets language and preset, and
// `pe32linker` is matched to PE32_LINKER without regard to case or underscore. A preset alone sets
// the language and leaves the template at `(none)`. With nothing given, PowerBASIC is used for
// both.
TEST(ProjectActions, DefaultsFollowTheTemplateThenThePreset) {
  struct Case {
    std::string language, preset, templateKey;
    std::string wantLanguage, wantPreset, wantTemplate;
  };
  const std::vector<Case> cases = {
      {"", "", "pe32linker", "MinGW32", "MINGW32", "PE32_LINKER"},
      {"", "mingw64", "", "MinGW64", "MINGW64", "(none)"},
      {"", "", "", "PowerBASIC", "POWERBASIC", "(none)"},
  };
  for (const Case& c : cases) {
    // A new sandbox for each row, so that `Demo` is created anew and nothing of the row before is
    // open.
    WorkspaceSandbox sandbox;
    std::string details;
    std::string message;
    ASSERT_EQ(CliCreateTestProject("Demo", c.language, c.preset, c.templateKey, details, message), 0) << message;
    EXPECT_EQ(message.rfind("Created project at ", 0), 0u) << message;
    // ProjectStatusLines takes no folder, so equal text also shows that the created project is the
    // open one.
    EXPECT_EQ(details, ProjectStatusLines());
    EXPECT_NE(details.find("- Primary language: " + c.wantLanguage + "\r\n"), std::string::npos) << details;
    EXPECT_NE(details.find("- Primary preset: " + c.wantPreset + "\r\n"), std::string::npos) << details;
    EXPECT_NE(details.find("- Template: " + c.wantTemplate + "\r\n"), std::string::npos) << details;
  }
}

TEST(ProjectActions, ProjectStatusAddsTheFiveFlags) {
  StageProject project;
  // Only one of the five flags is set, so a flag printed under another's label would show up as a
  // misplaced `yes`.
  CurrentProject().StructureApproved = 1;
  const ActionOutcome outcome = DispatchAction("project:status");
  EXPECT_EQ(outcome.code, 0);
  EXPECT_EQ(outcome.message, "Project status loaded.");
  // Each flag line brings its line break in front, so the details end without one.
  EXPECT_EQ(outcome.details, ProjectStatusLines() +
                                 "\r\n- DescriptionApproved: no\r\n- StructureApproved: yes\r\n- CodeContextReady: no"
                                 "\r\n- StubStructureApproved: no\r\n- StubForceApproved: no");
}

// The order matters: first all four actions are refused without an approved structure, then the
// structure is written and approved, and `requirements:generate` makes the ledger that the later
// actions read.
TEST(ProjectActions, RequirementActionsReportTheLedgerOrItsProblem) {
  StageProject project;
  ActionOutcome outcome = DispatchAction("requirements:generate");
  EXPECT_EQ(outcome.code, 3);
  EXPECT_EQ(outcome.message, "Cannot generate acceptance ledger before structure approval.");
  EXPECT_EQ(outcome.details, "");
  EXPECT_EQ(DispatchAction("requirements:validate").code, 3);
  EXPECT_EQ(DispatchAction("requirements:reports").code, 3);
  EXPECT_EQ(DispatchAction("requirements:selftest").code, 3);

  WriteWordCounterStructure(project);
  CurrentProject().DescriptionApproved = 1;
  CurrentProject().StructureApproved = 1;
  outcome = DispatchAction("requirements:generate");
  ASSERT_EQ(outcome.code, 0) << outcome.message;
  EXPECT_TRUE(project.Exists("30_Requirements/AcceptanceLedger.csv"));
  const std::string report = project.Read("30_Requirements/RequirementCoverageReport.md");
  EXPECT_EQ(report.rfind("# Requirement Coverage Report", 0), 0u) << report;
  EXPECT_EQ(outcome.details,
            ReadTextFile(JoinPath(project.Workspace(), "30_Requirements/RequirementCoverageReport.md")));
  // Needs the CSV written by the generate step above, as the reports are rebuilt from it.
  outcome = DispatchAction("requirements:reports");
  EXPECT_EQ(outcome.code, 0) << outcome.message;
  EXPECT_EQ(outcome.message, "Acceptance-ledger reports regenerated from canonical CSV.");
  EXPECT_EQ(DispatchAction("requirements:validate").code, 0);
  outcome = DispatchAction("requirements:selftest");
  EXPECT_EQ(outcome.code, 0) << outcome.message;
  EXPECT_NE(outcome.details.find("CsvRoundTrip=Passed"), std::string::npos) << outcome.details;

  // Comes last because it overwrites the good ledger. The approvals still stand, so code 3 here is
  // due to the file's content, and the details stay empty as in the refusal before approval.
  project.Write("30_Requirements/AcceptanceLedger.csv", "not,a,ledger\r\n");
  outcome = DispatchAction("requirements:validate");
  EXPECT_EQ(outcome.code, 3);
  EXPECT_EQ(outcome.details, "");
}

TEST(ProjectActions, ModelTestsNeedAProviderWithAModelList) {
  StageProject project;
  // An empty word gets the same refusal as an unknown name; there is no separate message for
  // missing input.
  for (const char* word : {"kimi", "codex", "nobody", ""}) {
    const ActionOutcome outcome = DispatchAction("provider:model-test", word);
    EXPECT_EQ(outcome.code, 2) << word;
    EXPECT_EQ(outcome.message, "--input-text must name a model-test provider (LMSTUDIO, DEEPSEEK, or AGNES).");
  }
  // A known provider whose run cannot start fails as a provider failure, never as success.
  const ActionOutcome outcome = DispatchAction("provider:model-test", "agnes");
  // The lower-case `agnes` passes the name check, so the code moves from 2 (wrong word) to 4 (the
  // provider could not be run).
  EXPECT_EQ(outcome.code, 4);
  EXPECT_EQ(outcome.message, "No model list available. Refresh models first.");
}

// The same request is sent twice, first outside a run and then inside one. Both return the refined
// text in the details, but only the second writes a file.
TEST(ProjectActions, RefinedPromptGoesToTheRunFolderOnlyInsideARun) {
  StageProject project;
  ActionOutcome outcome = DispatchAction("provider:refine-prompt");
  EXPECT_EQ(outcome.code, 2);
  EXPECT_EQ(outcome.message, "Provide exactly one of --input-file or --input-text.");

  outcome = DispatchAction("provider:refine-prompt", "Make the brief clearer.");
  EXPECT_EQ(outcome.code, 0) << outcome.message;
  EXPECT_EQ(outcome.message, "Prompt refinement ready from Test Provider.");  // it answered, whatever the route
  EXPECT_FALSE(outcome.details.empty());
  EXPECT_EQ(GetPathKind(project.folder.File("Build/Tests/CliRuns")), PathKind::Missing);

  // The first argument is the run's id and becomes the name of its folder under
  // Build/Tests/CliRuns.
  SetCliRunContext("refine_run", "--run provider:refine-prompt", "");
  outcome = DispatchAction("provider:refine-prompt", "Make the brief clearer.");
  EXPECT_EQ(outcome.code, 0);
  EXPECT_EQ(project.folder.Read("Build/Tests/CliRuns/refine_run/refined_prompt.txt"), outcome.details + "\r\n");
  // The context is set by a free function and is not held by `project`, so it is cleared by hand.
  // The checks above are EXPECTs, which do not leave the test when they fail, so this line is
  // still reached.
  ClearCliRunContext();
}

// The input is the same as in the working case above, so code 4 comes from the provider setup
// alone and not from the arguments.
TEST(ProjectActions, RefinementWithoutAUsableProviderFails) {
  StageProject project;
  project.UseTestProviders(false);
  SetStageProviderKey("Definition", "NOBODY");
  const ActionOutcome outcome = DispatchAction("provider:refine-prompt", "Make the brief clearer.");
  EXPECT_EQ(outcome.code, 4);
  EXPECT_EQ(outcome.message, "No AI provider configured for prompt refinement.");
}

// The selector is trimmed and upper-cased before the lookup: ` bug_fix ` becomes BUG_FIX, and its
// board is TASK_BUG_FIX_BOARD.
TEST(ProjectActions, TaskBoardDefaultsRouteTheTaskBoardToAllFourStages) {
  StageProject project;
  ActionOutcome outcome = DispatchAction("task:apply-board-defaults", " bug_fix ");
  EXPECT_EQ(outcome.code, 0) << outcome.message;
  EXPECT_EQ(outcome.details,
            "Task=BUG_FIX\r\nDefinitionBoard=TASK_BUG_FIX_BOARD\r\nStructureBoard=TASK_BUG_FIX_BOARD\r\n"
            "StubsBoard=TASK_BUG_FIX_BOARD\r\nTodosBoard=TASK_BUG_FIX_BOARD");
  // Reads the stored routing back, so that the details above are not just text about a change that
  // was never made.
  EXPECT_EQ(StageBoardId("TODOS"), "TASK_BUG_FIX_BOARD");
  outcome = DispatchAction("task:apply-board-defaults", "nope");
  EXPECT_EQ(outcome.code, 2);
  EXPECT_EQ(outcome.message, "Unknown task selector key: NOPE");
}

}  // namespace
}  // namespace velmaris
