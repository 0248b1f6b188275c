// The stage actions through the real executable: every `--run <stage>:<action>` of the definition, structure,
// code-context, project, requirement, provider and task groups, in test-provider mode, from a fresh executable
// folder; and `--until` answering each milestone on a project in several states.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/files.h"
#include "stubs/stub_registry.h"
#include "support/action_run_sandbox.h"
#include "support/stub_rows.h"
#include "support/velmaris_process.h"

namespace velmaris {
namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

using Step = RunStep;

/// The word-counter project "Demo" and the way the tests bring it through the first stages.
class ActionRunSandbox : public ActionRunProject {
 public:
  ActionRunSandbox() : ActionRunProject("Demo") {}

  /// Creates the project and brings it as far as `stage` ("definition", "structure" or "codecontext").
  void Advance(const std::string& stage) {
    ASSERT_EQ(Action("project:create", {"--test-project", "Demo"}).code, 0);
    ASSERT_EQ(Action("definition:seed", {"--input-text", kBrief}).code, 0);
    if (stage.empty()) return;
    ASSERT_EQ(Action("definition:refine").code, 0);
    ASSERT_EQ(Action("task:apply-board-defaults", {"--input-text", "scratch"}).code, 0);
    ASSERT_EQ(Action("definition:approve").code, 0);
    if (stage == "definition") return;
    ASSERT_EQ(Action("structure:generate").code, 0);
    ASSERT_EQ(Action("structure:approve").code, 0);
    if (stage == "structure") return;
    ASSERT_EQ(Action("codecontext:apply-preset").code, 0);
    ASSERT_EQ(Action("codecontext:mark-ready").code, 0);
  }

  static constexpr const char* kBrief = "A command-line tool that counts the words of a text file.";
};

std::string DefinitionLines(const ActionRunSandbox& s, const char* raw, const char* refined, const char* approved,
                            const char* flag) {
  return "- Raw: " + s.WorkspaceFile("10_Definition/10_User_Description.txt") + "\n- Raw non-empty: " + raw +
         "\n- Refined non-empty: " + refined + "\n- Approved non-empty: " + approved +
         "\n- DescriptionApproved: " + flag;
}

const char* kCodeContextReadyLines =
    "- Project context: yes\n- CodeContextReady: yes\n- Primary language: PowerBASIC\n"
    "- Resolved preset: POWERBASIC\n- Template: (none)";

TEST(RunActions, ProjectAndDefinitionActions) {
  ActionRunSandbox s;
  Step step = s.Action("project:create", {"--test-project", "Demo"});
  EXPECT_EQ(step.code, 0);
  EXPECT_EQ(step.status, "Created project at " + s.sandbox().File("TargetProjects/Testing/Demo_001") +
                             " (its files in " + s.Workspace() + ").");
  const std::string projectLines = "- Project: " + s.Workspace() +
                                   "\n- Primary language: PowerBASIC\n- Primary preset: POWERBASIC\n"
                                   "- Template: (none)\n- Root family: PB";
  // The review boards of "Create Plan, Then Code" are routed to the project made here, as Quick Start routes its
  // task's boards.
  EXPECT_EQ(step.details, projectLines + "\n- Review boards: Plan Then Code Board (task PLAN_THEN_CODE)");
  for (const char* file : {"00_Project_State.cfg", "10_Definition/10_User_Description.txt",
                           "20_Structure/24_Languages.txt", "31_StubRegistry/31_00_Stub_Registry.csv"}) {
    EXPECT_TRUE(s.WorkspaceHas(file)) << file;
  }

  step = s.Action("project:status");
  EXPECT_EQ(step.status, "Project status loaded.");
  EXPECT_EQ(step.details, projectLines +
                              "\n- DescriptionApproved: no\n- StructureApproved: no\n- CodeContextReady: no\n"
                              "- StubStructureApproved: no\n- StubForceApproved: no");

  step = s.Action("definition:status");
  EXPECT_EQ(step.code, 0);
  EXPECT_EQ(step.status, "Definition status loaded.");
  EXPECT_EQ(step.details, DefinitionLines(s, "no", "no", "no", "no"));

  step = s.Action("definition:seed", {"--input-text", "x", "--input-file", s.sandbox().File("brief.txt")});
  EXPECT_EQ(step.code, 2);
  EXPECT_EQ(step.status, "Provide exactly one of --input-file or --input-text.");
  EXPECT_EQ(step.details, "");
  s.sandbox().Write("brief.txt", ActionRunSandbox::kBrief);
  step = s.Action("definition:seed", {"--input-file", s.sandbox().File("brief.txt")});
  EXPECT_EQ(step.code, 0);
  EXPECT_EQ(step.status, "Definition raw text seeded.");
  EXPECT_EQ(step.details, DefinitionLines(s, "yes", "no", "no", "no"));
  EXPECT_EQ(s.ReadWorkspace("10_Definition/10_User_Description.txt"), std::string(ActionRunSandbox::kBrief) + "\r\n");

  step = s.Action("definition:refine");
  EXPECT_EQ(step.code, 0);
  EXPECT_EQ(step.status, "Refined description written with Test Provider.");  // the test provider answered
  EXPECT_EQ(step.details, DefinitionLines(s, "yes", "yes", "no", "no"));
  EXPECT_FALSE(s.ReadWorkspace("10_Definition/11_AI_Refined_Description.txt").empty());

  step = s.Action("task:apply-board-defaults", {"--input-text", "painting"});
  EXPECT_EQ(step.code, 2);
  EXPECT_EQ(step.status, "Unknown task selector key: PAINTING");

  for (const char* key : {"definition:approve", "definition:board-retry"}) {
    step = s.Action(key);
    EXPECT_EQ(step.code, 0) << key;
    EXPECT_EQ(step.status, "Approved description saved.") << key;
    EXPECT_EQ(step.details, DefinitionLines(s, "yes", "yes", "yes", "yes")) << key;
  }
  EXPECT_EQ(s.ReadWorkspace("10_Definition/12_Approved_Description.txt"),
            s.ReadWorkspace("10_Definition/11_AI_Refined_Description.txt"));
  step = s.Action("definition:board-override");
  EXPECT_EQ(step.code, 5);
  EXPECT_EQ(step.status, "No pending board escalation exists for this stage.");
}

TEST(RunActions, ProjectCreationRefusesUnknownWordsAndFollowsTheTemplate) {
  ActionRunSandbox s;
  Step step = s.Action("project:create", {"--test-project", "Demo", "--primary-language", "Klingon"});
  EXPECT_EQ(step.code, 2);
  EXPECT_EQ(step.status, "Unknown primary language: Klingon");
  EXPECT_EQ(GetPathKind(s.sandbox().File("TargetProjects")), PathKind::Missing);
  step = s.Action("project:create", {"--test-project", "Demo", "--template", "ELF"});
  EXPECT_EQ(step.status, "Unknown template key: ELF");
  step = s.Action("project:create", {"--test-project", "Demo", "--template", "pe32_linker"});
  EXPECT_EQ(step.code, 0);
  EXPECT_TRUE(Contains(step.details, "- Primary language: MinGW32\n- Primary preset: MINGW32\n"
                                     "- Template: PE32_LINKER\n- Root family: C"))
      << step.details;
  step = s.Action("project:create");
  EXPECT_EQ(step.code, 2);
  EXPECT_EQ(step.status, "--test-project is required for project:create.");
}

TEST(RunActions, StructureAndCodeContextActions) {
  ActionRunSandbox s;
  s.Advance("definition");
  Step step = s.Action("structure:approve");
  EXPECT_EQ(step.code, 3);
  EXPECT_EQ(step.status, "20_Feature_List.txt is empty.");  // the scaffold's lists are still empty

  step = s.Action("structure:generate");
  EXPECT_EQ(step.code, 0);
  EXPECT_EQ(step.status, "Structure files generated with Test Provider.");
  EXPECT_EQ(step.details.rfind("- Features: yes\n- Flow: yes\n- Subsystems: yes\n- Commands: yes\n- Languages: yes\n"
                               "- StructureApproved: no\n- Features items: ",
                               0),
            0u)
      << step.details;
  for (const char* file : {"20_Feature_List.txt", "21_Process_Flow.txt", "22_Subsystems.txt", "23_Commands.txt",
                           "24_Languages.txt"}) {
    EXPECT_FALSE(s.ReadWorkspace(std::string("20_Structure/") + file).empty()) << file;
  }

  for (const char* key : {"structure:approve", "structure:board-retry"}) {
    step = s.Action(key);
    EXPECT_EQ(step.code, 0) << key;
    EXPECT_EQ(step.status, "Structure approved and code-context templates refreshed.") << key;
    EXPECT_TRUE(Contains(step.details, "\n- StructureApproved: yes\n")) << step.details;
  }
  step = s.Action("structure:status");
  EXPECT_EQ(step.status, "Structure status loaded.");
  EXPECT_TRUE(
      Contains(step.details, "- Primary language: PowerBASIC\n- Primary preset: POWERBASIC\n- Template: (none)"));
  EXPECT_EQ(s.Action("structure:board-override").code, 5);

  step = s.Action("codecontext:apply-preset");
  EXPECT_EQ(step.code, 0);
  EXPECT_EQ(step.status, "Applied presets for 1 language entries.");
  step = s.Action("codecontext:refresh");
  EXPECT_EQ(step.status, "Code-context templates refreshed.");
  EXPECT_TRUE(s.WorkspaceHas("25_CodeContext/25_00_Project_Code_Context.md"));
  step = s.Action("codecontext:mark-ready");
  EXPECT_EQ(step.code, 0);
  EXPECT_EQ(step.status, "Code context marked ready.");
  EXPECT_EQ(step.details, kCodeContextReadyLines);
  step = s.Action("codecontext:status");
  EXPECT_EQ(step.status, "Code-context status loaded.");
  EXPECT_EQ(step.details, kCodeContextReadyLines);

  // Command-line mode never starts or waits for an editor: the path is reported and the action ends.
  step = s.Action("codecontext:edit-notes");
  EXPECT_EQ(step.code, 0);
  EXPECT_EQ(step.status, "Local language notes path resolved for PowerBASIC.");
  EXPECT_EQ(step.details, "Local language notes for the AI prompt:\n" +
                              s.WorkspaceFile("25_CodeContext/Presets/01_Powerbasic/50_Project_Local_Notes.md") +
                              "\nEdit this file to add project-specific language guidance, overrides, and extra "
                              "samples;\nits content is composed into every coding prompt.\n"
                              "Folder not opened (command-line mode or no display); edit the file at the path above.");
  step = s.Action("codecontext:edit-samples");
  EXPECT_EQ(step.code, 0);
  EXPECT_EQ(step.status, "Language reference samples path resolved for PowerBASIC.");
  EXPECT_TRUE(Contains(step.details, "/70_Samples.md\nEdit this file to curate the concrete code samples the AI "
                                     "mirrors.\nFolder not opened (command-line mode or no display); edit the "
                                     "file at the path above."))
      << step.details;
}

TEST(RunActions, RequirementActions) {
  ActionRunSandbox s;
  s.Advance("");
  Step step = s.Action("requirements:generate");
  EXPECT_EQ(step.code, 3);
  EXPECT_EQ(step.status, "Cannot generate acceptance ledger before structure approval.");
  EXPECT_EQ(s.Action("requirements:validate").code, 3);

  s.Advance("structure");
  step = s.Action("requirements:generate");
  EXPECT_EQ(step.code, 0);
  EXPECT_EQ(step.status.rfind("Generated and validated ", 0), 0u) << step.status;
  EXPECT_EQ(step.details.rfind("# Requirement Coverage Report\n", 0), 0u) << step.details;
  EXPECT_TRUE(s.WorkspaceHas("30_Requirements/AcceptanceLedger.csv"));
  EXPECT_TRUE(s.WorkspaceHas("30_Requirements/AcceptanceLedger.md"));
  const std::string report = step.details;
  step = s.Action("requirements:validate");
  EXPECT_EQ(step.code, 0);
  EXPECT_EQ(step.details, report);
  step = s.Action("requirements:reports");
  EXPECT_EQ(step.status, "Acceptance-ledger reports regenerated from canonical CSV.");
  EXPECT_EQ(step.details, report);
  step = s.Action("requirements:selftest");
  EXPECT_EQ(step.code, 0);
  EXPECT_EQ(step.status, "Acceptance-ledger production runtime self-test passed.");
  EXPECT_EQ(step.details,
            "CsvRoundTrip=Passed\nDeterministicDerivation=Passed\nInvalidStatusRejected=Passed\n"
            "EmptyCriterionRejected=Passed\nNonMeasurableCriterionRejected=Passed\nReportsFromCanonicalCsv=Passed\n"
            "BlockedProposalDidNotMutateLedger=Passed");
}

TEST(RunActions, ProviderActions) {
  ActionRunSandbox s;
  s.Advance("");
  Step step = s.Action("provider:refine-prompt", {"--input-text", "Make this brief sharper."});
  EXPECT_EQ(step.code, 0);
  EXPECT_EQ(step.status, "Prompt refinement ready from Test Provider.");
  EXPECT_FALSE(step.details.empty());
  EXPECT_EQ(WithoutCr(s.ReadRunFile("refined_prompt.txt")), step.details + "\n");
  step = s.Action("provider:refine-prompt");
  EXPECT_EQ(step.code, 2);
  EXPECT_EQ(step.status, "Provide exactly one of --input-file or --input-text.");

  step = s.Action("provider:suggest-improvement");
  EXPECT_EQ(step.code, 0);
  EXPECT_EQ(step.status, "Improvement suggestion ready.");
  EXPECT_TRUE(Contains(s.ReadRunFile("suggestion_prompt.txt"), "Project: Demo"));
  const std::vector<std::string> reports = s.StepReportNames();
  ASSERT_FALSE(reports.empty());
  EXPECT_TRUE(Contains(s.ReadRunFile(reports.front()), "- Provider: Test Provider\r\n")) << s.ReadRunFile(reports.front());
  EXPECT_FALSE(s.ReadRunFile("suggestion.txt").empty());

  step = s.Action("provider:model-test", {"--input-text", "kimi"});
  EXPECT_EQ(step.code, 2);
  EXPECT_EQ(step.status, "--input-text must name a model-test provider (LMSTUDIO, DEEPSEEK, or AGNES).");
  step = s.Action("provider:model-test", {"--input-text", "deepseek"});
  EXPECT_EQ(step.code, 4);

  step = s.Action("provider:queue-smoke");
  EXPECT_TRUE(step.code == 0 || step.code == 4) << step.code;
  EXPECT_TRUE(Contains(step.status, "Provider queue smoke")) << step.status;
}

TEST(RunActions, ReadinessConsolidationAndHollowStubActions) {
  ActionRunSandbox s;
  s.Advance("");
  Step step = s.Action("stubs:reopen-hollow");
  EXPECT_EQ(step.code, 7);
  EXPECT_EQ(step.status, "No completed stubs needed source-body recovery.");
  EXPECT_EQ(step.details.rfind("Current round: 0\n", 0), 0u) << step.details;

  const std::string summary = "- Ready: No\n- Report: " + s.WorkspaceFile("37_Readiness/37_00_Readiness_Report.md") +
                              "\n- Runtime: " + s.WorkspaceFile("37_Readiness/37_90_Readiness_Runtime.cfg");
  for (const char* key : {"readiness:check", "readiness:finalize"}) {
    step = s.Action(key);
    EXPECT_EQ(step.code, 3) << key;
    // The status names the first failing check and ends with the report.
    EXPECT_EQ(step.status.rfind("Readiness failed. See readiness report. First failing gate: ", 0), 0u)
        << step.status;
    const std::string reportLine = "Readiness report: " + s.WorkspaceFile("37_Readiness/37_00_Readiness_Report.md");
    EXPECT_EQ(step.status.substr(step.status.size() - std::min(step.status.size(), reportLine.size())), reportLine)
        << step.status;
    EXPECT_EQ(step.details, summary) << key;
  }
  EXPECT_TRUE(Contains(s.ReadWorkspace("37_Readiness/37_00_Readiness_Report.md"), "- Ready: No"));

  step = s.Action("consolidation:analyze");
  const std::string report = s.WorkspaceFile("36_Consolidation/36_00_Mini_Function_Candidates.md");
  EXPECT_EQ(step.code, 0) << step.status;
  EXPECT_EQ(step.status, "Optional consolidation analysis complete. Report: " + report);
  EXPECT_EQ(step.details, "- Candidate report: " + report);
  EXPECT_FALSE(Contains(s.sandbox().Log(), "CLI action awaiting its stage"));
}

TEST(RunActions, GraphAndStubActions) {
  ActionRunSandbox s;
  s.Advance("");
  // Before the definition board approved: the board runs (or target derivation refuses) and no batch is made.
  Step step = s.Action("graph:init");
  EXPECT_TRUE(step.code == 3 || step.code == 5) << step.code << " " << step.status;
  EXPECT_EQ(StubRegistryDataRows(s.ReadWorkspace("31_StubRegistry/31_00_Stub_Registry.csv")).size(), 0u);

  s.Advance("codecontext");
  step = s.Action("stubs:create");
  EXPECT_EQ(step.code, 0) << step.status;
  EXPECT_TRUE(Contains(step.details, "- Total stubs: ")) << step.details;
  EXPECT_TRUE(Contains(step.details, "- StubForceApproved: no")) << step.details;
  EXPECT_FALSE(StubRegistryDataRows(s.ReadWorkspace("31_StubRegistry/31_00_Stub_Registry.csv")).empty());

  // The fresh frontier does not pass the structural gate: the approval is refused before the board is asked, and
  // the refusal says where a GUI user goes on.
  for (const char* action : {"stubs:approve", "stubs:board-retry"}) {
    SCOPED_TRACE(action);
    step = s.Action(action);
    EXPECT_EQ(step.code, 3);
    EXPECT_EQ(step.status.rfind("Structural gate not yet satisfied. ", 0), 0u) << step.status;
    EXPECT_TRUE(Contains(step.status, "In the GUI: the dashboard's Stub System window")) << step.status;
    EXPECT_TRUE(Contains(step.status, "The board was not asked.")) << step.status;
    EXPECT_FALSE(Contains(step.status, "velmaris --run")) << step.status;
    EXPECT_TRUE(Contains(step.details, "\n- Total stubs: ")) << step.details;
    const std::string boardRuntime = WithoutCr(s.ReadWorkspace("05_Experts/05_20_Board_Runtime.cfg"));
    EXPECT_EQ(boardRuntime.find("[Stage.STUBS]\n"), std::string::npos) << boardRuntime;  // no review of the stubs
  }

  step = s.Action("stubs:force-one");
  EXPECT_EQ(step.code, 2);
  EXPECT_EQ(step.status, "--stub-id is required for stubs:force-one.");
  step = s.Action("ui-test:stubs:all");
  EXPECT_EQ(step.code, 0);
  EXPECT_TRUE(Contains(step.details, "[PASS] Create First Stubs\n")) << step.details;
  // The board approves and the structural gate refuses: still exit code 0, the failure is in the counts.
  EXPECT_TRUE(Contains(step.details, "[FAIL] Approve Stub Structure: Structural gate not yet satisfied. "))
      << step.details;
  EXPECT_TRUE(Contains(step.details, "\n\nResults: 2 passed, 1 failed.")) << step.details;
  EXPECT_EQ(step.status, "UI test completed: 2 passed, 1 failed.");
  step = s.Action("stubs:status");
  EXPECT_EQ(step.code, 0);
  EXPECT_EQ(step.status, "Stub status loaded.");
  step = s.Action("graph:status");
  EXPECT_EQ(step.status, "Program graph status loaded.");
  EXPECT_TRUE(Contains(step.details, "- ProgramGraph: ")) << step.details;
  step = s.Action("cleanup:run-one");
  EXPECT_EQ(step.code, 2);
  EXPECT_EQ(step.status, "--stub-id is required for cleanup:run-one.");
  step = s.Action("cleanup:run-one", {"--stub-id", "S000001"});
  EXPECT_EQ(step.code, 0);
  EXPECT_EQ(step.details, "- Cleanup completed for stub: S000001");

  // The graph is not frozen: the completion stage may not start. The Todos board still reviews, and its approval
  // marks nothing complete.
  step = s.Action("todos:prepare");
  EXPECT_EQ(step.code, 3);
  EXPECT_EQ(step.status, "ProgramGraph gate not satisfied: graph must be frozen before coding.");
  const std::string registry = s.ReadWorkspace("31_StubRegistry/31_00_Stub_Registry.csv");
  step = s.Action("todos:approve");
  EXPECT_EQ(step.code, 0) << step.status;
  EXPECT_EQ(step.details.rfind("- Primary language: PowerBASIC\n", 0), 0u) << step.details;
  EXPECT_EQ(s.ReadWorkspace("31_StubRegistry/31_00_Stub_Registry.csv"), registry);
  step = s.Action("todos:status");
  EXPECT_EQ(step.code, 0);
  EXPECT_EQ(step.status, "Todo status loaded.");
}

TEST(RunActions, UntilAnswersEveryMilestoneByTheProjectsState) {
  const std::vector<std::string> milestones = {
      "definition:approved", "structure:approved", "codecontext:ready", "stubs:created", "stubs:approved",
      "stubs:force-approved", "todos:prepared", "todos:implemented", "todos:completed",
      "workflow:next-completion-completed", "readiness:passed", "workflow:project-completed",
      "workflow:project-ready"};
  // Completion files a seeded project is given: a registry whose second stub is in work or completed, the active
  // package and status file, and the completion runtime naming the last attempt.
  auto completion = [](const std::string& secondState) {
    return [secondState](ActionRunSandbox& s) {
      StubRegistryRow root = FinishedStubRow("S000001", "Coordinator");
      root.CompletionState = "Completed";
      StubRegistryRow leaf = FinishedStubRow("S000002");
      leaf.CompletionState = secondState;
      s.sandbox().Write(s.RelativeWorkspaceFile("31_StubRegistry/31_00_Stub_Registry.csv"),
                        BuildStubRegistryText({root, leaf}));
      s.sandbox().Write(s.RelativeWorkspaceFile("35_Completion/35_00_Active_Completion_Package.md"), "# package\r\n");
      s.sandbox().Write(s.RelativeWorkspaceFile("35_Completion/35_01_Completion_Status.txt"), "status\r\n");
      s.sandbox().Write(s.RelativeWorkspaceFile("35_Completion/35_10_Execution_Runtime.cfg"),
                        "[Execution]\r\nLastAttemptFolder=Attempt_0001\r\n");
    };
  };
  struct State {
    std::string stage;
    std::function<void(ActionRunSandbox&)> addFiles;
    std::set<std::string> holding;
  };
  const std::vector<State> states = {
      {"", nullptr, {}},
      {"definition", nullptr, {"definition:approved"}},
      {"codecontext", nullptr, {"definition:approved", "structure:approved", "codecontext:ready"}},
      {"", completion("InWork"), {"todos:prepared"}},
      {"", completion("Completed"), {"todos:completed", "workflow:next-completion-completed"}},
  };
  for (const State& state : states) {
    ActionRunSandbox s;
    s.Advance(state.stage);
    if (state.addFiles) state.addFiles(s);
    int n = 0;
    for (const std::string& milestone : milestones) {
      const std::string runId = "until_" + std::to_string(++n);
      SCOPED_TRACE(state.stage + ": " + milestone);
      const bool holds = state.holding.count(milestone) == 1;
      // A milestone that does not hold is driven by real actions: the first project state shows that it is not
      // answered from the state (its first definition step ends the limited run); the driving itself is covered
      // by the supervisor's scripted tests.
      const bool first = state.stage.empty() && !state.addFiles;
      if (!holds && !first) continue;
      const VelmarisRun run = s.sandbox().Run(
          {"--use-test-providers", "--until", milestone, "--project-folder", s.Workspace(), "--run-id", runId,
           "--max-iterations", "1"},
          120000);
      if (holds) {
        EXPECT_EQ(run.exit_code, 0);
      } else {
        EXPECT_NE(run.exit_code, 0);
      }
      const std::string report =
          s.sandbox().Read("Build/Tests/CliRuns/" + runId + "/step_001_workflow_already-satisfied.md");
      EXPECT_EQ(Contains(report, "Milestone already satisfied."), holds) << state.stage << ": " << milestone;
    }
  }
}

TEST(RunActions, ConfigurationFixtureRoundTripRedactsEveryKeyAndKeepsTheSettings) {
  const std::string tree = "Build/Tests/ReliabilityConfig_01";
  VelmarisSandbox s(tree + "/ProducerNegative");
  s.SetAppRoot(s.File(tree + "/ProducerNegative"));  // the producer keeps its settings in its own folder
  const std::string input = s.Write(tree + "/Input/Velmaris-App.cfg", "[App]\r\n");
  ScopedEnvironment lm("LMSTUDIO_API_KEY", "lm-key-0123456789abcdef");
  ScopedEnvironment deepSeek("DEEPSEEK_API_KEY", "ds-key-0123456789abcdef");
  ScopedEnvironment speech("OPENAI_API_KEY", "sp-key-0123456789abcdef");
  const std::vector<std::string> args = {"--run", "config:fixture-roundtrip", "--input-file", input, "--input-text",
                                         "negativeleak"};
  ASSERT_EQ(s.Run(args).exit_code, 0) << s.Log();
  const std::string producer = tree + "/ProducerNegative/";
  const std::string settings = s.Read(producer + "Config/Velmaris-App.cfg");
  ASSERT_FALSE(settings.empty());
  ASSERT_EQ(s.Run(args).exit_code, 0);
  EXPECT_EQ(s.Read(producer + "Config/Velmaris-App.cfg"), settings);  // byte-identical after the round trip
  EXPECT_EQ(s.Read(producer + "Outputs/Velmaris-App.cfg"), settings);   // no key was in the file to blank

  EXPECT_TRUE(Contains(s.Read(producer + "Outputs/fixture_status.txt"),
                       "VELMARIS_CONFIG_FIXTURE_CONTRACT=1\r\nModel=")) ;
  EXPECT_TRUE(Contains(s.Read(producer + "Outputs/fixture_status.txt"), "\r\nMode=NEGATIVELEAK\r\n"));
  EXPECT_TRUE(Contains(s.Read(producer + "Outputs/provider_append.cfg"), "[Provider.LMSTUDIO]"));
  EXPECT_FALSE(s.Read(producer + "Outputs/provider_text.cfg").empty());
  for (const char* file : {"Outputs/Velmaris-App.cfg", "Outputs/provider_append.cfg", "Outputs/provider_text.cfg",
                           "Artifacts/Application/application.log", "Artifacts/Provider/provider_prompt.txt",
                           "Artifacts/Provider/provider_result.txt", "Artifacts/Board/board_packet.md",
                           "Artifacts/Report/reliability_report.txt", "Artifacts/Provider/raw.json",
                           "Artifacts/Provider/error.txt", "Artifacts/Board/expert_prompt.txt",
                           "Artifacts/Board/expert_result.txt"}) {
    const std::string text = s.Read(producer + file);
    EXPECT_FALSE(text.empty()) << file;
    for (const char* key : {"lm-key-", "ds-key-", "sp-key-"}) EXPECT_FALSE(Contains(text, key)) << file;
    if (std::string(file).find("Artifacts/") == 0) {
      EXPECT_TRUE(Contains(text, "[REDACTED_SECRET]")) << file << "\n" << text;
    }
  }
  for (const std::string& line : {std::string("ApiKey=lm"), std::string("ApiKey=ds"), std::string("ApiKey=sp")}) {
    EXPECT_FALSE(Contains(s.Read(producer + "Outputs/Velmaris-App.cfg"), line));
  }

  const std::vector<std::string> badMode = {"--run", "config:fixture-roundtrip", "--input-file", input,
                                            "--input-text", "Dirty"};
  EXPECT_EQ(s.Run(badMode).exit_code, 2);
}

TEST(RunActions, ConfigurationFixtureProducerUsesItsOwnSettingsWhateverTheRootAround) {
  const std::string tree = "Build/Tests/ReliabilityConfig_02";
  const std::string producer = tree + "/ProducerClean/";
  for (const bool rootNamed : {false, true}) {
    SCOPED_TRACE(rootNamed ? "VELMARIS_APP_ROOT names the outer root" : "the root is found from the executable");
    VelmarisSandbox s(tree + "/ProducerClean");
    if (rootNamed) s.SetAppRoot(s.folder());
    const std::string outer = "[App]\r\nProjectsRoot=/outer/projects\r\n";
    s.Write("Config/Velmaris-App.cfg", outer);
    s.Write(producer + "Config/Velmaris-App.cfg", "[App]\r\nProjectsRoot=/producer/projects\r\n");
    const std::string input = s.Write(tree + "/Input/Velmaris-App.cfg", "[App]\r\n");
    const VelmarisRun run =
        s.Run({"--run", "config:fixture-roundtrip", "--input-file", input, "--input-text", "Clean"});
    ASSERT_EQ(run.exit_code, 0) << s.Read(producer + "Logs/Velmaris-App.log");
    EXPECT_EQ(s.Read("Config/Velmaris-App.cfg"), outer);  // the outer application's settings are untouched
    const std::string saved = s.Read(producer + "Config/Velmaris-App.cfg");
    EXPECT_TRUE(Contains(saved, "ProjectsRoot=/producer/projects\r\n")) << saved;
    EXPECT_EQ(s.Read(producer + "Outputs/Velmaris-App.cfg"), saved);
  }
}

TEST(RunActions, ConfigurationFixtureOutsideTheReliabilityTreeWritesNothing) {
  VelmarisSandbox s;
  const std::string input = s.Write("Build/Tests/ReliabilityConfig_01/Input/Velmaris-App.cfg", "[App]\r\n");
  EXPECT_EQ(s.Run({"--run", "config:fixture-roundtrip", "--input-file", input, "--input-text", "Clean"}).exit_code, 3);
  EXPECT_EQ(GetPathKind(s.File("Outputs")), PathKind::Missing);
  EXPECT_TRUE(Contains(s.Log(), "CLI run config fixture | PRECONDITION"));
}

}  // namespace
}  // namespace velmaris
