// The Quick Start wizard on the fake desktop: the provider, folder and goal steps and the finish.

#include "ui/quick_start.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "definition/board_routing.h"
#include "foundation/app_settings.h"
#include "foundation/cli_run_records.h"
#include "foundation/project_state.h"
#include "foundation/provider_table.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "providers/endpoint_models.h"
#include "support/fake_platform_services.h"
#include "support/workspace_sandbox.h"
#include "ui/dialog_controls.h"
#include "ui/task_chooser.h"
#include "ui/text_input_box.h"

namespace velmaris {
namespace {

// Runs the wizard as a user would and checks what it leaves behind in the controls, the global
// records and the sandbox's files. Run queues a script, opens the dialog and returns 1 when Start
// went through or 0 when the wizard was cancelled. Answers to message boxes come from a queue as
// well, so a test queues them before the click that asks; the recorded messages then show how many
// questions came. Settings, providers and the current project are global, so tests set what they
// rely on and some clear the project afterwards.
class QuickStartTest : public ::testing::Test {
 protected:
  QuickStartTest() {
    CurrentTaskChoice() = TaskChoice{};
    CurrentTaskChoice().TaskKey = "SCRATCH";
    sandbox.SetEnv("HOME", sandbox.folder.File("home"));
  }
  ~QuickStartTest() override { CurrentTaskChoice() = TaskChoice{}; }

  int Run(const std::function<void(FakeDialogHost&)>& script) {
    desktop.QueueDialog(script);
    return ShowQuickStartDialog();
  }
  std::vector<std::string> Items(FakeDialogHost& d, int id) {
    std::vector<std::string> items;
    for (int i = 0; i < d.ItemCount(id); ++i) items.push_back(d.ItemText(id, i));
    return items;
  }
  /// Steps 1 and 2 with the folder typed, ending on step 3.
  void ToGoalStep(FakeDialogHost& d, const std::string& folder) {
    d.Click(kQsNextId);
    d.Type(kQsFolderId, folder);
    d.Click(kQsNextId);
    // A fatal assertion leaves this helper but not the script that called it; the hint in its
    // message tells why the wizard refused the step.
    ASSERT_EQ(CurrentQuickStart().Step, 3) << d.Text(kQsHintId);
  }

  // Gives the position in the list, not the provider's number: disabled providers are left out of
  // the list, so the two can differ. -1 means the provider is not listed.
  int ProviderIndexOfItem(FakeDialogHost& d, int provider) {
    const std::vector<std::string> items = Items(d, kQsProviderListId);
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (items[i] == ProviderDisplayName(provider)) return static_cast<int>(i);
    }
    return -1;
  }

  WorkspaceSandbox sandbox;
  FakePlatformServices desktop;
};

TEST_F(QuickStartTest, OpensOnTheProviderStepWithThePreferredProviderSelected) {
  CurrentSettings().PreferredProviderKey = "kestrune";
  Run([&](FakeDialogHost& d) {
    EXPECT_EQ(d.Spec().title, "Velmaris - Quick Start");
    EXPECT_EQ(CurrentQuickStart().Step, 1);
    EXPECT_EQ(d.Text(kQsHintId), "Choose a provider and optionally select a model.");
    EXPECT_EQ(ComboSelectedText(&d, kQsProviderListId), ProviderDisplayName(kProviderKestrune));
    EXPECT_TRUE(d.IsVisible(kQsProviderListId));
    EXPECT_FALSE(d.IsVisible(kQsFolderId));
    EXPECT_FALSE(d.IsVisible(kQsBackId));
    EXPECT_EQ(d.Text(kQsNextId), "&Next >");
    EXPECT_EQ(d.Control(kQsHintId)->colors, (ControlColors{{34, 42, 54}, {241, 230, 184}}));
    EXPECT_EQ(d.Text(kQsTranscribeId), "&Transcribe (Local)");
    EXPECT_EQ(d.Text(kQsProviderNoteId), "LM Studio is recommended for local work.");
  });
  // With the test providers the list still holds the real providers, and the wizard says who answers.
  CurrentCliRun().UseTestProviders = 1;
  Run([&](FakeDialogHost& d) {
    EXPECT_EQ(d.Text(kQsProviderNoteId),
              "Test providers answer every stage (--use-test-providers); the provider chosen is stored for later "
              "runs. A brief of your own ends at the force split: they know the offline fixture only.");
  });
  // The flag is global and outlives the dialog, so it is cleared before the next runs.
  CurrentCliRun().UseTestProviders = 0;
  // A stored key that matches no provider falls back to the first item.
  CurrentSettings().PreferredProviderKey = "NOBODY";
  Run([&](FakeDialogHost& d) { EXPECT_EQ(d.SelectedIndex(kQsProviderListId), 0); });
  // Provider numbers run from 1 to kProviderCount inclusive. With all of them disabled the list is
  // empty, and Next has to refuse because nothing is selected.
  for (int i = 1; i <= kProviderCount; ++i) Provider(i).Enabled = 0;
  Run([&](FakeDialogHost& d) {
    EXPECT_EQ(d.ItemCount(kQsProviderListId), 0);
    EXPECT_FALSE(d.IsEnabled(kQsModelComboId));
    d.Click(kQsNextId);
    EXPECT_EQ(d.Text(kQsHintId), "Please select a provider.");
    EXPECT_EQ(CurrentQuickStart().Step, 1);
  });
}

TEST_F(QuickStartTest, ModelComboFollowsTheProvidersListAndStoredModel) {
  struct Case {
    int provider;
    std::string stored;
    std::string list;
    std::vector<std::string> items;
    std::string selected;
    bool enabled;
  };
  // LM Studio puts a stored model that is missing from the list in front of it and selects it;
  // DeepSeek drops "gone-model" and selects the first listed one. "B-MODEL" selects "b-model", so
  // case does not matter, and outer blanks and empty lines in the list are dropped. With nothing
  // stored and nothing listed, DeepSeek shows the placeholder in a combo that stays enabled, while
  // Codex shows its default label in a disabled one.
  const std::vector<Case> cases = {
      {kProviderLmStudio, "local-model", "a-model\r\nb-model\r\n", {"local-model", "a-model", "b-model"},
       "local-model", true},
      {kProviderDeepSeek, "gone-model", "deepseek-chat\r\ndeepseek-coder\r\n", {"deepseek-chat", "deepseek-coder"},
       "deepseek-chat", true},
      {kProviderAgnes, "B-MODEL", "a-model\r\n  b-model  \r\n\r\n", {"a-model", "b-model"}, "b-model", true},
      {kProviderDeepSeek, "", "", {"(no models)"}, "(no models)", true},
      {kProviderCodex, "", "", {DefaultModelLabel(kProviderCodex)}, DefaultModelLabel(kProviderCodex), false},
  };
  for (const Case& c : cases) {
    Provider(c.provider).ModelName = c.stored;
    CurrentSettings().PreferredProviderKey = ProviderKeyOf(c.provider);
    // DeepSeek comes twice: the list its first case wrote has to go, or the case without models
    // would still find it.
    if (c.list.empty()) {
      DeleteFileIfAny(ProviderModelListPath(c.provider));
    } else {
      MakeFolderTree(ParentFolder(ProviderModelListPath(c.provider)));
      WriteTextFile(ProviderModelListPath(c.provider), c.list);
    }
    Run([&](FakeDialogHost& d) {
      EXPECT_EQ(Items(d, kQsModelComboId), c.items) << c.provider;
      EXPECT_EQ(d.ItemText(kQsModelComboId, d.SelectedIndex(kQsModelComboId)), c.selected) << c.provider;
      EXPECT_EQ(d.IsEnabled(kQsModelComboId), c.enabled) << c.provider;
    });
  }
}

TEST_F(QuickStartTest, SaveModelStoresARealChoiceOnly) {
  CurrentSettings().PreferredProviderKey = ProviderKeyOf(kProviderLmStudio);
  Provider(kProviderLmStudio).ModelName = "";
  DeleteFileIfAny(ProviderModelListPath(kProviderLmStudio));
  Run([&](FakeDialogHost& d) {
    d.Click(kQsSaveModelId);  // "(no models)"
    EXPECT_EQ(d.Text(kQsProviderStatusId), "");
    EXPECT_EQ(Provider(kProviderLmStudio).ModelName.str(), "");
  });
  // The whole file must be missing, which shows that the click on the placeholder wrote nothing at
  // all rather than an empty model.
  EXPECT_FALSE(FileExists(sandbox.ConfigFile()));
  MakeFolderTree(ParentFolder(ProviderModelListPath(kProviderLmStudio)));
  WriteTextFile(ProviderModelListPath(kProviderLmStudio), "one\r\ntwo\r\n");
  Run([&](FakeDialogHost& d) {
    // Item 1 is the second line of the list, so a save that took the first model would show.
    d.Choose(kQsModelComboId, 1);
    d.Click(kQsSaveModelId);
    EXPECT_EQ(d.Text(kQsProviderStatusId), "Model saved: two");
  });
  EXPECT_EQ(Provider(kProviderLmStudio).ModelName.str(), "two");
  EXPECT_NE(ReadTextFile(sandbox.ConfigFile()).find("two"), std::string::npos);
}

// The folder step proposes a new folder in the folder that holds projects, never the open project (Start would
// write the new goal over its brief); only the suggestion of the open project's next improvement proposes it.
TEST_F(QuickStartTest, DefaultFolderRules) {
  const std::string project = sandbox.folder.File("root/Demo");
  const std::string root = sandbox.folder.File("root");
  const std::string desktopFolder = sandbox.folder.File("home/Desktop");
  const std::string testing = JoinPath(AppRoot(), "TargetProjects/Testing");
  for (const std::string& f : {project + "/.Velmaris", root + "/NewProject_001", desktopFolder}) MakeFolderTree(f);
  struct Case {
    std::string active;
    std::string projectsRoot;
    bool suggest;
    std::string expected;
  };
  // The first two rows differ mainly in the suggest flag: without it the open project is passed
  // over and the next free number under the projects root is proposed. In the third the open
  // folder does not exist, so the flag has no effect, and both trailing slashes are dropped. The
  // Desktop is not accepted as a projects root and gives way to TargetProjects/Testing, as an
  // empty root does; there the count starts at _001.
  const std::vector<Case> cases = {
      {project + "/.Velmaris/", root, false, root + "/NewProject_002"},  // _001 is taken
      {project + "/.Velmaris", root, true, project + "/.Velmaris"},
      {sandbox.folder.File("missing"), root + "//", true, root + "/NewProject_002"},
      {"", desktopFolder + "/", false, testing + "/NewProject_001"},
      {"", "root", false, root + "/NewProject_002"},  // relative to the application root
      // A projects root that does not exist yet is made and holds the proposal, never the application root.
      {"", "new/projects", false, JoinPath(AppRoot(), "new/projects/NewProject_001")},
      {"", "", false, testing + "/NewProject_001"},
  };
  for (const Case& c : cases) {
    CurrentSettings().ActiveProjectFolder = c.active;
    CurrentSettings().ProjectsRoot = c.projectsRoot;
    CurrentTaskChoice().SuggestNextImprovement = c.suggest ? 1 : 0;
    EXPECT_EQ(QS_DefaultFolder(), c.expected) << c.active << " | " << c.projectsRoot;
    // Working out the proposal also makes the folder that will hold it; the proposed folder itself
    // is left to Start.
    EXPECT_TRUE(FolderExists(ParentFolder(c.expected))) << c.expected;
    // The fourth and the last row both expect a proposal in here, so the tree is removed after
    // each row and the last one has to make it anew.
    RemoveFolderTree(JoinPath(AppRoot(), "TargetProjects"));
  }
}

// A folder that does not exist yet is asked about on Start, when the goal is typed: Next asks nothing, so the keys
// typed right after it reach the goal box. No keeps the wizard with its goal, Yes makes the folder and the project.
TEST_F(QuickStartTest, FolderStepValidatesAndStartAsksBeforeItMakesAMissingFolder) {
  CurrentSettings().ProjectsRoot = sandbox.folder.File("root");
  MakeFolderTree(sandbox.folder.File("root"));
  const std::string missing = sandbox.folder.File("root/newone");
  // This No waits in the queue until Start asks about the missing folder, long after the folder
  // step is left.
  desktop.QueueAnswer(false);
  Run([&](FakeDialogHost& d) {
    d.Click(kQsNextId);
    const std::string proposed = sandbox.folder.File("root/NewProject_001");
    EXPECT_EQ(d.Text(kQsFolderId), proposed);
    EXPECT_EQ(d.Text(kQsFolderStatusId),
              "New project folder: Start makes it, as a PowerBASIC project (Quick Start makes every new project in "
              "PowerBASIC).\r\nFor a C (MinGW) project, make it on the terminal: velmaris --run project:create "
              "--test-project \"My Tool\" --primary-language MinGW64 (or MinGW32); it becomes the active project, and "
              "the Dashboard (or Project Setup > Load Existing) opens it.");
    EXPECT_EQ(d.Text(kQsHintId), "Select or create the target project folder.");
    EXPECT_EQ(d.Focused(), kQsFolderId);
    EXPECT_TRUE(d.IsVisible(kQsBackId));
    d.Type(kQsFolderId, "  ");
    d.Click(kQsNextId);
    EXPECT_EQ(d.Text(kQsHintId), "Please enter or browse to a project folder.");
    d.Type(kQsFolderId, missing);
    EXPECT_EQ(d.Text(kQsFolderStatusId), "This folder does not exist yet: Start asks before it makes it.");
    d.Click(kQsNextId);
    EXPECT_TRUE(desktop.messages.empty()) << "Next asked a question that would take the goal's keys";
    EXPECT_FALSE(FolderExists(missing));
    EXPECT_EQ(CurrentQuickStart().ProjectFolder, missing);
    EXPECT_EQ(CurrentQuickStart().Step, 3);
    EXPECT_EQ(d.Text(kQsNextId), "&Start");
    EXPECT_EQ(d.Focused(), kQsGoalId);  // Enter on the folder step leaves the keys with the goal
    // Six characters typed, but four once the blanks are trimmed, one short of the minimum. The
    // refusal comes before the folder question, so no message has been shown yet.
    d.Type(kQsGoalId, " abcd ");
    d.Click(kQsNextId);
    EXPECT_EQ(d.Text(kQsHintId), "Please enter a description (at least 5 characters).");
    EXPECT_TRUE(desktop.messages.empty());
    d.Type(kQsGoalId, "Count the words");
    d.Click(kQsNextId);  // Start: the question, answered No
    EXPECT_FALSE(d.Ended());
    EXPECT_EQ(d.Text(kQsHintId), "The selected folder does not exist.");
    EXPECT_EQ(d.Text(kQsGoalId), "Count the words");
    EXPECT_FALSE(FolderExists(missing));
    d.Click(kQsBackId);
    EXPECT_EQ(d.Text(kQsFolderId), missing);  // the folder typed is kept on Back
    d.Type(kQsFolderId, proposed);
    EXPECT_EQ(d.Text(kQsFolderStatusId), "New project folder: Start makes it, as a PowerBASIC project (Quick Start "
                                         "makes every new project in PowerBASIC)." +
                                             std::string(kCProjectWay));
    d.Click(kQsNextId);  // the wizard's own proposal is taken without a question and made only on Start
    EXPECT_EQ(CurrentQuickStart().Step, 3);
    EXPECT_FALSE(FolderExists(proposed));
    // Closing with the close box or the wizard's Cancel button while a goal is typed asks; Cancel (nothing queued)
    // keeps the wizard, Discard closes it.
    d.RequestClose();
    EXPECT_FALSE(d.Ended());
    d.Click(kQsCancelId);
    EXPECT_FALSE(d.Ended());
    EXPECT_EQ(d.Text(kQsGoalId), "Count the words");
    // Answer::No is the Discard button of this question.
    desktop.QueueChoice(Answer::No);
    d.Click(kQsCancelId);
    EXPECT_TRUE(d.Ended());
  });
  // One folder question, then three about the typed goal: the close box, Cancel that was not
  // confirmed, and Cancel with Discard.
  ASSERT_EQ(desktop.messages.size(), 4u);
  EXPECT_EQ(desktop.messages[0].title, "Quick Start");
  EXPECT_EQ(desktop.messages[0].text, "Folder does not exist.\r\n\r\nCreate it now?");
  for (const std::size_t asked : {1u, 2u, 3u}) {
    EXPECT_EQ(desktop.messages[asked].text.rfind("The goal typed here is lost when Quick Start closes.", 0), 0u);
  }

  desktop.messages.clear();
  desktop.QueueAnswer(true);
  EXPECT_EQ(Run([&](FakeDialogHost& d) {
              ToGoalStep(d, missing);
              d.Type(kQsGoalId, "Count the words");
              d.Click(kQsNextId);
            }),
            1);
  ASSERT_EQ(desktop.messages.size(), 1u);
  EXPECT_EQ(desktop.messages[0].text, "Folder does not exist.\r\n\r\nCreate it now?");
  EXPECT_EQ(sandbox.folder.Read("root/newone/.Velmaris/10_Definition/10_User_Description.txt"), "Count the words\r\n");
  // The project that Start opened is global state; clearing it keeps it out of later tests.
  CurrentProject() = ProjectStateRecord{};
}

TEST_F(QuickStartTest, NewFolderCreatesASafeNameUnderTheBase) {
  const std::string root = sandbox.folder.File("root");
  MakeFolderTree(root + "/Taken");
  CurrentSettings().ProjectsRoot = root;
  std::vector<std::string> prompts;
  Run([&](FakeDialogHost& d) {
    d.Click(kQsNextId);
    // The refused name comes first, so the second entry also shows that the wizard can go on after
    // a refusal.
    for (const char* name : {"Taken", "My Tool"}) {
      desktop.QueueDialog([&, name](FakeDialogHost& input) {
        EXPECT_EQ(input.Spec().title, "New Folder");
        prompts.push_back(input.Text(kInputPromptId));
        input.Type(kInputTextId, name);
        input.Click(kInputOkId);
      });
      d.Click(kQsNewFolderId);
      if (std::string(name) == "Taken") {
        EXPECT_EQ(d.Text(kQsFolderStatusId), "Folder already exists: " + root + "/Taken");
        EXPECT_EQ(d.Text(kQsFolderId), root + "/NewProject_001");
      }
    }
    // The folder gets the name SafeIdentifier makes of the typed text, not the text itself.
    const std::string created = root + "/" + SafeIdentifier("My Tool");
    EXPECT_EQ(d.Text(kQsFolderStatusId), "Created: " + created);
    EXPECT_EQ(d.Text(kQsFolderId), created);
    EXPECT_TRUE(FolderExists(created));
  });
  ASSERT_EQ(prompts.size(), 2u);
  EXPECT_EQ(prompts[0], "Enter name for new project folder under:\r\n" + root);
}

TEST_F(QuickStartTest, StartMakesAPlainFolderAProjectNamedAfterIt) {
  const std::string folder = sandbox.folder.File("plain/Widget");
  MakeFolderTree(folder);
  // Kestrune is the stored preference, so the DeepSeek keys found in the settings file below must
  // come from the choice made in the wizard.
  CurrentSettings().PreferredProviderKey = ProviderKeyOf(kProviderKestrune);
  // A recognisable number, which must turn up as the new project's own split threshold.
  CurrentSettings().DefaultSplitThreshold = 777;
  CurrentProject().TargetSpecPath = "/old/spec.cfg";  // another project was open
  EXPECT_EQ(Run([&](FakeDialogHost& d) {
              d.Choose(kQsProviderListId, ProviderIndexOfItem(d, kProviderDeepSeek));
              // The trailing slash must not count: the project is still named Widget, after the
              // last folder of the path.
              ToGoalStep(d, folder + "/");
              d.Type(kQsGoalId, "  Build a small calculator  ");
              d.Click(kQsNextId);
            }),
            1);
  const std::string workspace = folder + "/.Velmaris";
  EXPECT_EQ(CurrentProject().ProjectName.str(), "Widget");
  // The record points at the .Velmaris workspace inside the chosen folder, not at the folder
  // itself; the settings keep the same path.
  EXPECT_EQ(CurrentProject().ProjectFolder.str(), workspace);
  EXPECT_EQ(CurrentProject().TargetSpecPath.str(), "");
  EXPECT_EQ(CurrentProject().SplitThresholdOverride, 777);
  EXPECT_EQ(CurrentSettings().ActiveProjectFolder.str(), workspace);
  std::string message;
  EXPECT_TRUE(ValidateProjectFolder(folder, message)) << message;
  EXPECT_EQ(sandbox.folder.Read("plain/Widget/.Velmaris/10_Definition/10_User_Description.txt"),
            "Build a small calculator\r\n");
  const std::string deepseek = ProviderKeyOf(kProviderDeepSeek);
  // The one choice on step 1 is stored under these six stage keys as well as under the preferred
  // provider.
  for (const char* key : {"Definition", "Structure", "StubRefinement", "Coding", "Inspector", "PresetAssist"}) {
    EXPECT_EQ(IniRead(sandbox.ConfigFile(), "StageRouting", key, ""), deepseek) << key;
  }
  EXPECT_EQ(IniRead(sandbox.ConfigFile(), "App", "PreferredProviderKey", ""), deepseek);
  EXPECT_NE(ReadTextFile(StageBoardRoutingPath()), "");  // the task's board defaults
}

TEST_F(QuickStartTest, StartOpensAValidProjectAndNamesABareFolderNewProject) {
  const std::string workspace = sandbox.MakeProject("existing", "Kept Name");
  // A marker file: opening a valid project must leave it as it was.
  sandbox.folder.Write("existing/.Velmaris/10_Definition/10_Raw_Description.txt", "keep me");
  EXPECT_EQ(Run([&](FakeDialogHost& d) {
              ToGoalStep(d, ParentFolder(workspace));
              d.Type(kQsGoalId, "Add an export button");
              d.Click(kQsNextId);
            }),
            1);
  // The name comes from the project's stored state, not from its folder, which is called
  // "existing".
  EXPECT_EQ(CurrentProject().ProjectName.str(), "Kept Name");
  EXPECT_EQ(sandbox.folder.Read("existing/.Velmaris/10_Definition/10_Raw_Description.txt"), "keep me");

  desktop.QueueAnswer(true);  // create "Demo" under the application root
  EXPECT_EQ(Run([&](FakeDialogHost& d) {
              ToGoalStep(d, "Demo");
              d.Type(kQsGoalId, "Hello there");
              d.Click(kQsNextId);
            }),
            1);
  // "Demo" was typed without a parent folder, and the project gets the general name instead of
  // "Demo", although the workspace lies in Demo under the application root.
  EXPECT_EQ(CurrentProject().ProjectName.str(), "NewProject");
  EXPECT_EQ(CurrentProject().ProjectFolder.str(), JoinPath(AppRoot(), "Demo/.Velmaris"));
}

// Start on a project that holds a brief asks before the goal replaces it. No keeps the brief, the approvals and the
// wizard; Yes replaces the brief and withdraws what was approved on the old one, as a changed brief does; the same
// brief again is no change and asks nothing.
TEST_F(QuickStartTest, StartAsksBeforeItReplacesAProjectsBrief) {
  struct Case {
    const char* goal;
    std::optional<bool> answer;  // none: no question may come
    int result;
    bool replaced;
  };
  // A refused question gives 0, because the script then cancels the wizard. The third goal differs
  // from the file in its outer blanks and in LF against CRLF; trimmed and with line ends made
  // alike the two are the same brief, so no question comes.
  const Case cases[] = {
      {"A brand new goal", false, 0, false},
      {"A brand new goal", true, 1, true},
      {"  Old brief\nsecond line  ", std::nullopt, 1, false},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.goal + std::string(" / case ") + std::to_string(index));
    // A separate project for each row, kept0 to kept2, so an earlier replacement cannot touch a
    // later row.
    const std::string name = "kept" + std::to_string(index++);
    const std::string workspace = sandbox.MakeProject(name, "Kept");
    // The approvals start at 1, so a withdrawal is visible in the file as a change to 0.
    sandbox.folder.Write(name + "/.Velmaris/00_Project_State.cfg",
                         "[Project]\r\nProjectName=Kept\r\nProjectFolder=" + workspace +
                             "\r\nDescriptionApproved=1\r\nStructureApproved=1\r\nCodeContextReady=1\r\n");
    sandbox.folder.Write(name + "/.Velmaris/10_Definition/10_User_Description.txt", "Old brief\r\nsecond line\r\n");
    sandbox.folder.Write(name + "/.Velmaris/10_Definition/12_Approved_Description.txt", "Approved text\r\n");
    desktop.messages.clear();
    if (c.answer) desktop.QueueAnswer(*c.answer);
    EXPECT_EQ(Run([&](FakeDialogHost& d) {
                ToGoalStep(d, ParentFolder(workspace));
                d.Type(kQsGoalId, c.goal);
                d.Click(kQsNextId);
                // Start went through in the Yes row and the unchanged row; only after No does the
                // wizard stay open and need closing.
                if (d.Ended()) return;
                EXPECT_EQ(d.Text(kQsHintId), "The project's brief was kept. Choose another folder with < Back.");
                desktop.QueueChoice(Answer::No);  // Cancel asks about the typed goal: Discard
                d.Click(kQsCancelId);
                EXPECT_TRUE(d.Ended());
              }),
              c.result);
    // No gives two messages, the question about the brief and the one about the typed goal; Yes
    // gives one, and an unchanged brief none.
    ASSERT_EQ(desktop.messages.size(), c.answer ? (c.result == 0 ? 2u : 1u) : 0u);
    if (c.answer) {
      EXPECT_EQ(desktop.messages[0].title, "Quick Start");
      EXPECT_EQ(desktop.messages[0].text,
                "The folder " + ParentFolder(workspace) + " holds a project with this brief:\r\n\r\nOld brief\n"
                "second line\r\n\r\nReplace it with the new goal? The project's approvals are withdrawn and its "
                "definition starts again from the new goal.");
    }
    const std::string state = ReadTextFile(workspace + "/00_Project_State.cfg");
    const std::string brief = sandbox.folder.Read(name + "/.Velmaris/10_Definition/10_User_Description.txt");
    if (c.replaced) {
      EXPECT_EQ(brief, "A brand new goal\r\n");
      EXPECT_FALSE(FileExists(workspace + "/10_Definition/12_Approved_Description.txt"));
      EXPECT_NE(state.find("DescriptionApproved=0"), std::string::npos) << state;
      EXPECT_NE(state.find("StructureApproved=0"), std::string::npos) << state;
      // Code context is checked in memory, while the two approvals are read back from the state
      // file.
      EXPECT_EQ(CurrentProject().CodeContextReady, 0);
    } else {
      EXPECT_EQ(brief, "Old brief\r\nsecond line\r\n");
      EXPECT_TRUE(FileExists(workspace + "/10_Definition/12_Approved_Description.txt"));
      EXPECT_EQ(state.find("DescriptionApproved=0"), std::string::npos) << state;
    }
    CurrentProject() = ProjectStateRecord{};
  }
}

// The workspace holds a brief but no project state, so it does not validate. Start still asks
// about the brief, then adds what is missing around the files that are there, and names the
// project after its folder because no stored name exists.
TEST_F(QuickStartTest, AnInvalidWorkspaceIsScaffoldedAgainAndKeepsItsFiles) {
  sandbox.folder.Write("broken/.Velmaris/10_Definition/10_User_Description.txt", "old notes\r\n");
  sandbox.folder.Write("broken/.Velmaris/notes.txt", "mine");
  desktop.QueueAnswer(true);  // replace the old notes
  EXPECT_EQ(Run([&](FakeDialogHost& d) {
              ToGoalStep(d, sandbox.folder.File("broken"));
              d.Type(kQsGoalId, "Fresh goal text");
              d.Click(kQsNextId);
            }),
            1);
  EXPECT_EQ(sandbox.folder.Read("broken/.Velmaris/notes.txt"), "mine");
  EXPECT_EQ(CurrentProject().ProjectName.str(), "broken");
  EXPECT_EQ(sandbox.folder.Read("broken/.Velmaris/10_Definition/10_User_Description.txt"), "Fresh goal text\r\n");
}

// No goal has been typed in either run, so both ways out close the wizard without a question.
TEST_F(QuickStartTest, CancelAndCloseEndWithZero) {
  EXPECT_EQ(Run([](FakeDialogHost& d) { d.Click(kQsCancelId); }), 0);
  EXPECT_EQ(Run([](FakeDialogHost& d) { d.RequestClose(); }), 0);
}

}  // namespace
}  // namespace velmaris
