/*
 * Runs the definition, structure and code-context actions, mostly through DispatchAction, and
 * compares exit code, message and details with the files and the project state they leave behind.
 * Each test builds a StageProject first, because the actions work on the project that
 * CurrentProject() and the workspace paths refer to. The stages build on each other: a refined
 * description is approved, then the structure lists, then the code context is prepared. Approvals
 * reached by an action pass a board before their own checks. The codes tell the outcomes apart: 0
 * is success, 2 a wrong input, 3 a refusal by the action itself and 5 a stop by the board.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/action_runner.h"
#include "app/action_test_support.h"
#include "app/cli_usage.h"
#include "app/cli_vocabulary.h"
#include "app/stage_actions.h"
#include "app/stage_status.h"
#include "definition/board_routing.h"
#include "definition/boards_library.h"
#include "definition/experts_library.h"
#include "definition/structure_stage.h"
#include "foundation/app_settings.h"
#include "foundation/checkpoints.h"
#include "foundation/project_state.h"
#include "foundation/project_paths.h"
#include "platform/files.h"
#include "providers/provider_dispatch.h"
#include "providers/test_provider.h"
#include "stubs/acceptance_ledger.h"
#include "support/stage_project.h"

namespace velmaris {
namespace {

// A new raw description makes everything derived from the old one stale. So the test starts with
// later files present and all five flags at 1, and expects seeding to delete the files and clear
// the flags.
TEST(StageActions, SeedingWritesTheBriefAndResetsTheWholeApprovalChain) {
  StageProject project;
  project.Write("10_Definition/11_AI_Refined_Description.txt", "old refined");
  project.Write("10_Definition/12_Approved_Description.txt", "old approved");
  // This is a reference to the live record, not a copy, so the loop after the dispatch reads what
  // the action left there.
  ProjectStateRecord& state = CurrentProject();
  state.DescriptionApproved = state.StructureApproved = state.CodeContextReady = 1;
  state.StubStructureApproved = state.StubForceApproved = 1;

  const ActionOutcome outcome = DispatchAction("definition:seed", "  A word counter.");
  EXPECT_EQ(outcome.code, 0);
  EXPECT_EQ(outcome.message, "Definition raw text seeded.");
  // The text is stored untrimmed with one line end added: the two leading spaces survive and
  // "\r\n" follows the full stop.
  EXPECT_EQ(project.Read("10_Definition/10_User_Description.txt"), "  A word counter.\r\n");
  EXPECT_FALSE(project.Exists("10_Definition/11_AI_Refined_Description.txt"));
  EXPECT_FALSE(project.Exists("10_Definition/12_Approved_Description.txt"));
  for (int32_t flag : {state.DescriptionApproved, state.StructureApproved, state.CodeContextReady,
                       state.StubStructureApproved, state.StubForceApproved}) {
    EXPECT_EQ(flag, 0);
  }
  // The flags above were read from memory; this looks into the state file to show that the reset
  // was saved as well.
  EXPECT_NE(project.Read("00_Project_State.cfg").find("StubForceApproved=0"), std::string::npos);
  EXPECT_EQ(outcome.details, DefinitionStatusLines());

  // An empty text counts as no input at all, so neither source is given and the "exactly one" rule
  // fails with code 2.
  const ActionOutcome both = DispatchAction("definition:seed", "");
  EXPECT_EQ(both.code, 2);
  EXPECT_EQ(both.message, "Provide exactly one of --input-file or --input-text.");
}

// Walks through three states of the refined description: missing, present without text, and
// present with text. The first two are refused with different messages, so the user learns whether
// refinement never ran or gave nothing.
TEST(StageActions, DefinitionApprovalNeedsARefinedDescriptionWithText) {
  StageProject project;
  std::string message;
  EXPECT_FALSE(ApproveDefinition(message));
  EXPECT_EQ(message, "Run definition refinement first.");
  // The file exists and has bytes, but only spaces and line ends. A check for existence or size
  // alone would let it through.
  project.Write("10_Definition/11_AI_Refined_Description.txt", "  \r\n\r\n   \r\n");
  EXPECT_FALSE(ApproveDefinition(message));
  EXPECT_EQ(message, "Run definition refinement first. The refined description is still empty.");
  EXPECT_EQ(CurrentProject().DescriptionApproved, 0);

  project.Write("10_Definition/11_AI_Refined_Description.txt", "Counts words.\r\n");
  EXPECT_TRUE(ApproveDefinition(message));
  EXPECT_EQ(message, "Approved description saved.");
  EXPECT_EQ(project.Read("10_Definition/12_Approved_Description.txt"), "Counts words.\r\n");
  EXPECT_EQ(CurrentProject().DescriptionApproved, 1);
  // A granted approval also takes a checkpoint, found here by its label in the workspace's list.
  EXPECT_NE(ListCheckpoints(project.Workspace()).find("DefinitionApproved"), std::string::npos);
}

// The completeness check runs before the structure rules. With the languages list deleted and the
// feature list emptied, the message must speak of the missing file, not of the broken feature
// list.
TEST(StageActions, StructureApprovalStopsAtTheFirstMissingList) {
  StageProject project;
  WriteWordCounterStructure(project);
  ASSERT_TRUE(DeleteFileIfAny(JoinPath(project.Workspace(), "20_Structure/24_Languages.txt")));
  // A feature list that breaks the structure rules is not consulted while a list is missing.
  project.Write("20_Structure/20_Feature_List.txt", "");
  std::string message;
  EXPECT_FALSE(ApproveStructure(message));
  EXPECT_EQ(message, "Complete the structure files first.");
  EXPECT_EQ(CurrentProject().StructureApproved, 0);

  // Writing the fixture again restores both the deleted languages list and the emptied feature
  // list, so the same call now succeeds.
  WriteWordCounterStructure(project);
  EXPECT_TRUE(ApproveStructure(message)) << message;
  EXPECT_EQ(message, "Structure approved and code-context templates refreshed.");
  EXPECT_EQ(CurrentProject().StructureApproved, 1);
  // Approving the structure also writes the code-context templates, so no separate
  // codecontext:refresh is needed for this file to exist.
  EXPECT_TRUE(project.Exists("25_CodeContext/25_00_Project_Code_Context.md"));
  EXPECT_NE(ListCheckpoints(project.Workspace()).find("StructureApproved"), std::string::npos);
}

// Checks the order of the two decisions. The refined description is valid from the start, so the
// first refusal can only come from the board; later the structure board lets the approval through
// and the approval itself refuses.
TEST(StageActions, BoardDecidesBeforeTheApproval) {
  StageProject project;
  EnsureBuiltInExperts();
  EnsureBuiltInBoards();
  project.Write("10_Definition/11_AI_Refined_Description.txt", "Counts words.\r\n");

  // No board routed: the board blocks and nothing is approved.
  ActionOutcome outcome = DispatchAction("definition:approve");
  EXPECT_EQ(outcome.code, 5);
  EXPECT_EQ(outcome.details, "");
  EXPECT_EQ(CurrentProject().DescriptionApproved, 0);
  // An override needs something to override. With no escalation recorded, both stages answer with
  // the board's code 5 again.
  EXPECT_EQ(DispatchAction("structure:board-override").code, 5);
  EXPECT_EQ(DispatchAction("definition:board-override").code, 5);

  // A pending escalation that the user overrides lets the approval decide.
  std::string message;
  ASSERT_TRUE(SelectStageBoard("Definition", "TASK_SCRATCH_BOARD", message)) << message;
  CurrentSettings().ReliabilityEnabled = 0;
  // The escalation is written straight into the stage's runtime state instead of being provoked by
  // a review. It names the board that was just selected for the stage.
  BoardRuntimeRecord record;
  record.PendingEscalation = true;
  record.LastBoardId = "TASK_SCRATCH_BOARD";
  ASSERT_TRUE(WriteBoardRuntimeState("Definition", record));
  outcome = DispatchAction("definition:board-override");
  EXPECT_EQ(outcome.code, 0) << outcome.message;
  EXPECT_EQ(outcome.message, "Approved description saved.");
  EXPECT_EQ(outcome.details, DefinitionStatusLines());

  // The board of the structure stage approves in test-provider mode; the missing lists refuse the approval.
  ASSERT_TRUE(SelectStageBoard("Structure", "TASK_SCRATCH_BOARD", message)) << message;
  outcome = DispatchAction("structure:approve");
  // Code 3 instead of the earlier 5 shows that the board was passed and that the approval's own
  // check gave the refusal.
  EXPECT_EQ(outcome.code, 3) << outcome.message;
  EXPECT_EQ(outcome.message, "Complete the structure files first.");
  EXPECT_EQ(outcome.details, "");
}

// On the terminal a C program's structure without its runs is refused before its board is asked, with the way on;
// structure:expected-runs asks for the runs alone, and the structure is approved with them.
TEST(StageActions, AStructureWithoutRunsIsRefusedAndTheRunsAreAskedForAlone) {
  StageProject project;
  EnsureBuiltInExperts();
  EnsureBuiltInBoards();
  InstallRequirementRows();
  project.SetProfile("MinGW64", "MINGW64", "");
  project.Write("10_Definition/12_Approved_Description.txt", "A tool that adds numbers; --self-test prints \"SUM=5\".");
  std::string message;
  ASSERT_TRUE(GenerateStructure(message, "")) << message;
  // No runs were written (the runs request failed before any answer).
  ASSERT_TRUE(DeleteFileIfAny(ExpectedRunsPath()));
  // Both places where runs can lie are emptied, so the approval finds neither accepted nor
  // held-back ones.
  ASSERT_TRUE(DeleteFileIfAny(HeldBackRunsPath()));
  ASSERT_TRUE(SelectStageBoard("Structure", "TASK_SCRATCH_BOARD", message)) << message;
  std::vector<std::string> prompts;
  // Every provider request from here on is recorded and then answered by the fixture. The script
  // is installed after GenerateStructure, so the requests of that step do not appear in prompts
  // and the counts below start at zero.
  detail::SetScriptedProvider([&](int, std::string_view prompt, std::string_view, std::string& result, std::string&) {
    // The prompt arrives as a view, so its text is copied into the vector, which is read after the
    // call has ended.
    prompts.emplace_back(prompt);
    result = FixtureProviderAnswer(prompt);
    return 0;
  });

  ActionOutcome outcome = DispatchAction("structure:approve");
  EXPECT_EQ(outcome.code, 3);
  // rfind with start position 0 can only match at the beginning, so a result of 0 means that the
  // message starts with this text. The rest of the message is checked separately below.
  EXPECT_EQ(outcome.message.rfind("The structure is not approved without its expected runs. The expected runs " +
                                      ExpectedRunsPath() + " are missing. Ask for the runs alone",
                                  0),
            0u)
      << outcome.message;
  EXPECT_NE(outcome.message.find("`velmaris --run structure:expected-runs --project-folder"), std::string::npos);
  EXPECT_TRUE(prompts.empty()) << "no board is asked about a structure the approval refuses";

  outcome = DispatchAction("structure:expected-runs");
  EXPECT_EQ(outcome.code, 0) << outcome.message;
  EXPECT_EQ(outcome.message, "Expected runs written with Test Provider.");
  EXPECT_EQ(outcome.details, StructureStatusLines());
  // Exactly one request proves that the runs were asked for alone, without generating the
  // structure again. It is an ASSERT because prompts[0] is read next.
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_NE(prompts[0].find("Write the expected runs of the program"), std::string::npos);

  // The same action that was refused above now passes, and the only step in between was the
  // request for the runs.
  outcome = DispatchAction("structure:approve");
  EXPECT_EQ(outcome.code, 0) << outcome.message;
  EXPECT_EQ(CurrentProject().StructureApproved, 1);
  // The script holds a reference to the local prompts vector, so it has to be removed before the
  // test returns; otherwise a later request would write into a destroyed object.
  detail::SetScriptedProvider({});

  // The action is a word of the vocabulary, of the stage's list and of the usage.
  EXPECT_EQ(NormalizeCliAction("EXPECTED-RUNS"), "expected-runs");
  EXPECT_TRUE(CliActionKnown("structure:expected-runs"));
  EXPECT_NE(CliStageActionsText("structure").find("expected-runs"), std::string::npos);
  EXPECT_NE(CliUsageText().find("--run structure:expected-runs --project-folder \"ProjectFolder\""), std::string::npos);
}

TEST(StageActions, StatusActionsLoadTheirLines) {
  StageProject project;
  // Each row holds the action key, the expected message and the expected details. The details are
  // computed here, before any action is dispatched, so they describe the untouched project.
  const std::vector<std::vector<std::string>> cases = {
      {"definition:status", "Definition status loaded.", DefinitionStatusLines()},
      {"structure:status", "Structure status loaded.", StructureStatusLines()},
      {"codecontext:status", "Code-context status loaded.", CodeContextStatusLines()},
  };
  for (const auto& c : cases) {
    const ActionOutcome outcome = DispatchAction(c[0]);
    EXPECT_EQ(outcome.code, 0) << c[0];
    EXPECT_EQ(outcome.message, c[1]) << c[0];
    EXPECT_EQ(outcome.details, c[2]) << c[0];
  }
}

// The flag matters more than the checkpoint: a checkpoint that cannot be written does not turn the
// action into a failure. An unsaved project state does, as the last test of the file shows.
TEST(StageActions, MarkReadySucceedsEvenWhenTheCheckpointCannotBeWritten) {
  StageProject project;
  // A plain file with the folder's name keeps the checkpoints folder from being created, so
  // writing a checkpoint fails.
  project.Write("15_Checkpoints", "a file where the checkpoints folder belongs");
  const ActionOutcome outcome = DispatchAction("codecontext:mark-ready");
  EXPECT_EQ(outcome.code, 0);
  EXPECT_EQ(outcome.message, "Code context marked ready.");
  EXPECT_EQ(CurrentProject().CodeContextReady, 1);
  EXPECT_NE(outcome.details.find("- CodeContextReady: yes"), std::string::npos) << outcome.details;
}

// Refreshing the templates works on a new project, while applying a preset first needs the
// languages list. One line, "PowerBASIC", is enough to turn code 3 into 0.
TEST(StageActions, CodeContextRefreshAndPresetApplication) {
  StageProject project;
  ActionOutcome outcome = DispatchAction("codecontext:refresh");
  EXPECT_EQ(outcome.code, 0);
  EXPECT_EQ(outcome.message, "Code-context templates refreshed.");
  EXPECT_TRUE(project.Exists("25_CodeContext/25_00_Project_Code_Context.md"));
  outcome = DispatchAction("codecontext:apply-preset");
  EXPECT_EQ(outcome.code, 3);  // no 24_Languages.txt yet
  EXPECT_EQ(outcome.details, "");
  project.Write("20_Structure/24_Languages.txt", "PowerBASIC\r\n");
  outcome = DispatchAction("codecontext:apply-preset");
  EXPECT_EQ(outcome.code, 0) << outcome.message;
  EXPECT_EQ(outcome.details, CodeContextStatusLines());
}

TEST(StageActions, EditActionsReportThePathAndNeverWaitInCommandLineMode) {
  StageProject project;
  // Marks the process as started from the command line. In this mode the edit actions only name
  // the path, which the closing sentence of the expected details says.
  SetStartedWithArguments(true);
  const std::string snapshot = JoinPath(project.Workspace(), "25_CodeContext/Presets/01_Powerbasic");
  ActionOutcome outcome = DispatchAction("codecontext:edit-notes");
  EXPECT_EQ(outcome.code, 0);
  EXPECT_EQ(outcome.message, "Local language notes path resolved for PowerBASIC.");
  EXPECT_EQ(outcome.details,
            "Local language notes for the AI prompt:\r\n" + JoinPath(snapshot, "50_Project_Local_Notes.md") +
                "\r\nEdit this file to add project-specific language guidance, overrides, and extra samples;\r\n"
                "its content is composed into every coding prompt.\r\n"
                "Folder not opened (command-line mode or no display); edit the file at the path above.");
  // The action has to leave the project's preset folder in place, not just print a path into it.
  EXPECT_EQ(GetPathKind(snapshot), PathKind::Folder);

  // Without a project copy of the samples the global preset's file is named.
  outcome = DispatchAction("codecontext:edit-samples");
  EXPECT_EQ(outcome.message, "Language reference samples path resolved for PowerBASIC.");
  EXPECT_NE(outcome.details.find(project.folder.File("Presets/Languages/POWERBASIC/70_Samples.md")),
            std::string::npos)
      << outcome.details;
  // Once the project has its own samples file, that file is named instead of the global preset's,
  // so a project copy takes precedence.
  project.Write("25_CodeContext/Presets/01_Powerbasic/70_Samples.md", "sample");
  outcome = DispatchAction("codecontext:edit-samples");
  EXPECT_EQ(outcome.details, "Language reference samples for the AI prompt:\r\n" +
                                 JoinPath(snapshot, "70_Samples.md") +
                                 "\r\nEdit this file to curate the concrete code samples the AI mirrors.\r\n"
                                 "Folder not opened (command-line mode or no display); edit the file at the path "
                                 "above.");
}

}  // namespace
}  // namespace velmaris

namespace velmaris {
namespace {

// Shows that seeding, marking ready and approving the definition each report a state file that
// cannot be written, all with the same message, rather than claiming success.
TEST(StageActions, AProjectStateThatCannotBeSavedIsReported) {
  StageProject project;
  const std::string state = JoinPath(project.Workspace(), "00_Project_State.cfg");
  ASSERT_TRUE(DeleteFileIfAny(state));
  // A folder under the state file's name makes the save fail while the rest of the workspace stays
  // writable.
  ASSERT_TRUE(MakeFolderTree(state));  // a folder where the state file belongs
  project.Write("10_Definition/11_AI_Refined_Description.txt", "Counts words.\r\n");
  for (const char* key : {"definition:seed", "codecontext:mark-ready"}) {
    const ActionOutcome outcome = DispatchAction(key, "A word counter.");
    EXPECT_EQ(outcome.code, 3) << key;
    EXPECT_EQ(outcome.message, "Could not save the project state.") << key;
  }
  std::string message;
  // Seeding deletes the refined description, as the first test shows, so it is written again.
  // Without it the approval would stop earlier, at "Run definition refinement first.", and never
  // reach the save.
  project.Write("10_Definition/11_AI_Refined_Description.txt", "Counts words.\r\n");
  EXPECT_FALSE(ApproveDefinition(message));
  EXPECT_EQ(message, "Could not save the project state.");
}

}  // namespace
}  // namespace velmaris
