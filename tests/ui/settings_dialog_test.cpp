// The Settings dialog on the fake desktop: the frame and page switcher, Save / Close / Reset on every page, the
// clamps of the number fields, the provider model list, the preset page and the Model Test button.

#include "ui/settings_dialog.h"

#include <gtest/gtest.h>

#include <optional>

#include <algorithm>
#include <functional>

#include "definition/preset_store.h"
#include "foundation/app_settings.h"
#include "foundation/local_credentials.h"
#include "foundation/provider_table.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/environment.h"
#include "providers/endpoint_models.h"
#include "settings_dialog_fixture.h"
#include "support/endpoint_replies.h"
#include "support/loopback_http_server.h"
#include "ui/model_test_dialog.h"
#include "ui/stage_launch_dialogs.h"

namespace velmaris {
namespace {

// Two openings of the dialog share SettingsState. The page starts again at General each time,
// while the chosen provider and preset carry over from the first opening.
TEST_F(SettingsDialogTest, FirstOpeningShowsGeneralAgnesAndPowerbasicAndTheNextKeepsTheChoices) {
  Run([](FakeDialogHost& dialog) {
    EXPECT_EQ(dialog.Spec().title, "Velmaris Settings");
    EXPECT_EQ(dialog.Spec().width, 1180);
    EXPECT_EQ(dialog.Spec().height, 760);
    EXPECT_TRUE(dialog.IconSet());
    EXPECT_EQ(dialog.Text(kStatusId), "General: choose where Velmaris creates target projects.");
    ShowPage(dialog, 2);
    EXPECT_EQ(dialog.Text(kProviderTitle), "Selected Provider: Agnes AI");
    ShowPage(dialog, 6);
    EXPECT_EQ(ComboSelectedText(&dialog, kPresetList), GetPresetDisplayName("POWERBASIC"));
    // Provider 2 and the preset at index 2 both differ from what a first opening shows, so the
    // second opening cannot pass by falling back to the defaults.
    ShowProvider(dialog, 2);
    ShowPage(dialog, 6);
    dialog.Choose(kPresetList, 2);
    EXPECT_EQ(dialog.Text(kStatusId), "Loaded preset " + ComboSelectedText(&dialog, kPresetList) + ".");
    dialog.Click(kSettingsCloseId);
  });
  // Read after the dialog has closed, which shows that the choice lives in the shared state and
  // not in the window.
  const std::string chosen_preset = SettingsState().preset_key;
  EXPECT_NE(chosen_preset, "POWERBASIC");
  Run([&](FakeDialogHost& dialog) {
    EXPECT_EQ(SettingsState().page, 1);
    EXPECT_EQ(dialog.Text(kStatusId), "General: choose where Velmaris creates target projects.");
    ShowPage(dialog, 2);
    EXPECT_EQ(dialog.Text(kProviderTitle), "Selected Provider: Kimi");
    ShowPage(dialog, 6);
    EXPECT_EQ(ComboSelectedText(&dialog, kPresetList), GetPresetDisplayName(chosen_preset));
  });
}

TEST_F(SettingsDialogTest, APageSwitchShowsOnlyThatPagesControlsAndItsHelp) {
  // General stands last because the dialog already opens on it. Reached from page 8, its click is
  // a real switch that has to bring back its controls and help.
  const std::pair<int, const char*> pages[] = {
      {2, "Providers: configure each backend, test safely, and refresh LM Studio models."},
      {3, "Stage Routing: choose providers and safe parallel widths. Widths are clamped to 1..4; CLI providers stay "
          "sequential."},
      {4, "Stub Defaults: define the global split threshold."},
      {5, "Paths / Artifacts: keep app-side artifacts organized outside target project roots."},
      {6, "Language Presets: manage reusable compiler, command, and rule presets. 'Complete With AI' generates a "
          "proposal preview first."},
      {7, "Speech / OpenAI: enter an OpenAI API key, then test to load transcription models from the server."},
      {8, "BMAD: enable BMAD-inspired prompt wrapping. Auto tier guesses from provider model size."},
      {1, "General: choose where Velmaris creates target projects."},
  };
  Run([&](FakeDialogHost& dialog) {
    for (const auto& [page, help] : pages) {
      SCOPED_TRACE(page);
      ShowPage(dialog, page);
      EXPECT_EQ(SettingsState().page, page);
      EXPECT_EQ(dialog.Text(kStatusId), help);
      // Looks at the controls of all pages after each switch, so a control left over from the page
      // before is found as well as a missing one.
      for (int other = 1; other <= kSettingsPageCount; ++other) {
        for (int id : SettingsPageControls(other)) {
          if (other == 2 && page == 2) continue;  // the provider-dependent ones are checked below
          EXPECT_EQ(dialog.IsVisible(id), other == page) << "control " << id << " of page " << other;
        }
      }
      // These belong to the frame and stay visible on each page, among them the root box. This is
      // why the root can be typed and saved from any page.
      for (int id : {kRootId, 1146, kSettingsBrowseId, kSettingsResetId, kSettingsSaveId, kSettingsCloseId, 3026,
                     3501, kStatusId}) {
        EXPECT_TRUE(dialog.IsVisible(id)) << id;
      }
    }
  });
}

TEST_F(SettingsDialogTest, ProviderDependentControlsFollowTheProvider) {
  struct Case {
    int provider;
    bool key;
    bool model_list;
    const char* fixed_model;
    const char* path_label;
  };
  // The four cases cover a provider run by an executable, one with a fixed model and no key, and
  // two with a key and a model list. For the last two the fixed text is empty and not compared.
  const Case cases[] = {
      {kProviderCodex, false, false, "n/a", "Executable Path"},
      {kProviderKestrune, false, false, "Default", "Endpoint URL"},
      {kProviderLmStudio, true, true, "", "Endpoint URL"},
      {kProviderAgnes, true, true, "", "Endpoint URL"},
  };
  Run([&](FakeDialogHost& dialog) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.provider);
      ShowProvider(dialog, c.provider);
      EXPECT_EQ(dialog.Text(1124), c.path_label);
      for (int id : {1154, 1155, kSaveCredentialId, kClearCredentialId}) EXPECT_EQ(dialog.IsVisible(id), c.key) << id;
      for (int id : {kModelList, 1132}) EXPECT_EQ(dialog.IsVisible(id), c.model_list) << id;
      // The fixed model text and the model list take turns: exactly one of the two is shown,
      // whichever provider is selected.
      EXPECT_EQ(dialog.IsVisible(1141), !c.model_list);
      EXPECT_TRUE(dialog.IsVisible(1139));
      if (!c.model_list) {
        EXPECT_EQ(dialog.Text(1141), c.fixed_model);
      }
      EXPECT_EQ(dialog.Text(1129), ProviderHelpText(c.provider));
    }
  });
  // The key box has to hide what is typed, so its style is checked in the dialog's specification.
  EXPECT_NE(SettingsDialogSpec().Find(1155)->style & kStylePassword, 0u);
}

// Close with typed input asks Save / Discard / Cancel, as the editor does: Discard puts the settings back as they
// were (also what a page switch stored), Cancel keeps the window and its input, Save writes the file. Without a
// change Close asks nothing. Save stores the root from any page.
TEST_F(SettingsDialogTest, CloseAsksBeforeItDropsTypedSettingsAndSaveStoresTheRootFromAnyPage) {
  struct Case {
    const char* name;
    std::optional<Answer> answer;  // none: no question may come
    bool typed;
    bool ended;
    const char* root;       // in memory afterwards
    const char* savedRoot;  // in the file afterwards
  };
  const Case cases[] = {
      {"nothing typed", std::nullopt, false, true, "/old/root", "<none>"},
      {"discard", Answer::No, true, true, "/old/root", "<none>"},
      {"cancel", Answer::Cancel, true, false, "/switched/root", "<none>"},
      {"save", Answer::Yes, true, true, "/switched/root", "/switched/root"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CurrentSettings().ProjectsRoot = "/old/root";
    CurrentSettings().DefaultSplitThreshold = 1024;
    DeleteFileIfAny(sandbox.ConfigFile());
    desktop.messages.clear();
    if (c.answer) desktop.QueueChoice(*c.answer);
    bool ended = false;
    Run([&](FakeDialogHost& dialog) {
      if (c.typed) {
        dialog.Type(kRootId, "/switched/root");
        ShowPage(dialog, 4);  // the switch stores the root in memory
        // This value is still in its box when Close is clicked, while the root has already gone to
        // memory with the page switch. Close has to notice, save or undo both kinds of change.
        dialog.Type(1107, "777");
      }
      dialog.Click(kSettingsCloseId);
      ended = dialog.Ended();
      if (!ended) {
        EXPECT_EQ(dialog.Text(1107), "777");
        desktop.QueueChoice(Answer::No);  // the test's own close after a Cancel discards
      }
    });
    EXPECT_EQ(ended, c.ended);
    // Without a change there is no question, and one when the answer ends the dialog. After Cancel
    // there are two: the one from the click and the one when the dialog is closed at the end of
    // the script.
    ASSERT_EQ(desktop.messages.size(), c.answer ? (c.ended ? 1u : 2u) : 0u);
    if (c.answer) {
      EXPECT_EQ(desktop.messages[0].title, "Velmaris Settings");
      EXPECT_EQ(desktop.messages[0].text, "Save the changes to the settings?");
    }
    // After Cancel the root in memory is not compared, because the second question, answered with
    // Discard, comes before this line.
    if (c.ended) {
      EXPECT_EQ(CurrentSettings().ProjectsRoot.str(), c.root);
    }
    EXPECT_EQ(Saved("App", "ProjectsRoot"), c.savedRoot);
    if (std::string(c.name) == "save") {
      EXPECT_EQ(Saved("App", "DefaultSplitThreshold"), "777");
    }
    if (std::string(c.name) == "discard") {
      EXPECT_EQ(CurrentSettings().DefaultSplitThreshold, 1024);
    }
  }

  desktop.QueueChoice(Answer::No);
  Run([](FakeDialogHost& dialog) {
    ShowPage(dialog, 8);
    dialog.Type(kRootId, "/saved/root");
    dialog.Click(kSettingsSaveId);
    EXPECT_EQ(dialog.Text(kStatusId), "Settings saved.");
  });
  EXPECT_EQ(Saved("App", "ProjectsRoot"), "/saved/root");
}

// Two windows on one application root: the other window saves a root while this one is open. This window's save
// keeps that root, and its boxes show it afterwards, so that a second save (or a page switch and a save) does not
// put the old root back.
TEST_F(SettingsDialogTest, ASaveKeepsAndShowsWhatAnotherWindowSavedMeanwhile) {
  CurrentSettings().ProjectsRoot = "/old/root";
  CurrentSettings().DefaultSplitThreshold = 1024;
  // Saving and loading again gives the file and the memory the same starting point, from which the
  // dialog can tell its own changes from those of others.
  ASSERT_TRUE(SaveAppConfig());
  ASSERT_TRUE(LoadAppConfig());
  desktop.QueueChoice(Answer::No);
  Run([&](FakeDialogHost& dialog) {
    EXPECT_EQ(dialog.Text(kRootId), "/old/root");
    // Changes the root in the file alone. The memory and the open dialog still hold /old/root, as
    // they would when another window saves.
    const std::string other =
        IniReplaceKey(ReadTextFile(sandbox.ConfigFile()), "App", "ProjectsRoot", "/other/window/root");
    ASSERT_TRUE(WriteTextFileAtomic(sandbox.ConfigFile(), other));  // the other window's save

    ShowPage(dialog, 4);
    // The threshold is the one value changed in this window, so the save must write it and leave
    // the root that is in the file.
    dialog.Type(1107, "2048");
    dialog.Click(kSettingsSaveId);
    EXPECT_EQ(dialog.Text(kStatusId), "Settings saved.");
    EXPECT_EQ(Saved("App", "ProjectsRoot"), "/other/window/root");
    EXPECT_EQ(Saved("App", "DefaultSplitThreshold"), "2048");
    EXPECT_EQ(dialog.Text(kRootId), "/other/window/root");
    EXPECT_EQ(dialog.Text(1107), "2048");

    // Saves once more from the page of the root. If the box still held /old/root, this save would
    // write it back over the other window's value.
    ShowPage(dialog, 1);
    dialog.Click(kSettingsSaveId);
  });
  EXPECT_EQ(Saved("App", "ProjectsRoot"), "/other/window/root");
  EXPECT_EQ(CurrentSettings().ProjectsRoot.str(), "/other/window/root");
}

TEST_F(SettingsDialogTest, ASettingsFileThatCannotBeWrittenIsReported) {
  // A folder in the file's place makes the write fail whatever rights the user running the tests
  // has, which a read-only file would not do for root.
  MakeFolderTree(sandbox.ConfigFile());  // a folder where the file belongs
  Run([](FakeDialogHost& dialog) {
    dialog.Click(kSettingsSaveId);
    EXPECT_EQ(dialog.Text(kStatusId), "Could not write the settings file.");
    // Reset and the provider's own save button write the file as well, so they must report the
    // same failure instead of their success messages.
    dialog.Click(kSettingsResetId);
    EXPECT_EQ(dialog.Text(kStatusId), "Could not write the settings file.");
    ShowProvider(dialog, kProviderCodex);
    dialog.Click(kSaveProvider);
    EXPECT_EQ(dialog.Text(kStatusId), "Could not write the settings file.");
  });
}

TEST_F(SettingsDialogTest, EachResetWritesTheFileAtOnceWithItsMessage) {
  // `spoil` moves a page's values away from their defaults before the dialog opens, and `check`
  // looks at them after Reset. Page 2 is missing here because its reset depends on the selected
  // provider and has its own test.
  struct Case {
    int page;
    const char* message;
    std::function<void()> spoil;
    std::function<void()> check;
  };
  // A reference to the shared settings, not a copy, so the lambdas see what the dialog changes.
  AppSettings& s = CurrentSettings();
  const Case cases[] = {
      {1, "General page reset to defaults.", [&] { s.ProjectsRoot = "/x"; },
       [&] { EXPECT_EQ(s.ProjectsRoot.str(), JoinPath(AppRoot(), "TargetProjects/Testing")); }},
      {3, "Stage Routing reset to Agnes defaults.",
       [&] {
         s.RouteCoding = "KIMI";
         s.BoardMaxRetryCycles = 7;
         s.StageParallelCompletion = 3;
       },
       [&] {
         EXPECT_EQ(s.RouteCoding.str(), "AGNES");
         EXPECT_EQ(s.BoardMaxRetryCycles, 2);
         EXPECT_EQ(s.StageParallelCompletion, 1);
       }},
      {4, "Stub Defaults reset.", [&] { s.DefaultSplitThreshold = 5; },
       [&] { EXPECT_EQ(s.DefaultSplitThreshold, 1024); }},
      {5, "Paths / Artifacts reset.", [&] { s.ArtifactRoot = "/x"; },
       [&] { EXPECT_EQ(s.ArtifactRoot.str(), JoinPath(AppRoot(), "Build/Artifacts")); }},
      {6, "Language Presets page reset to PowerBASIC.", [] { SettingsState().preset_key = "GENERIC"; },
       [] { EXPECT_EQ(SettingsState().preset_key, "POWERBASIC"); }},
      {7, "Speech / OpenAI reset.",
       [&] {
         s.SpeechEnabled = 0;
         s.SpeechApiKey = "sk-old";
       },
       [&] {
         EXPECT_EQ(s.SpeechEnabled, 1);
         EXPECT_EQ(s.SpeechApiKey.str(), "");
       }},
      {8, "BMAD Prompt reset.",
       [&] {
         s.BmadEnabled = 1;
         s.BmadTier = 3;
       },
       [&] {
         EXPECT_EQ(s.BmadEnabled, 0);
         EXPECT_EQ(s.BmadTier, 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    // Deleted before each case, so that the file found afterwards can only come from this reset,
    // without a click on Save.
    DeleteFileIfAny(sandbox.ConfigFile());
    c.spoil();
    Run([&](FakeDialogHost& dialog) {
      ShowPage(dialog, c.page);
      dialog.Click(kSettingsResetId);
      EXPECT_EQ(dialog.Text(kStatusId), c.message);
    });
    c.check();
    EXPECT_TRUE(FileExists(sandbox.ConfigFile()));
  }
}

TEST_F(SettingsDialogTest, ResetOnKestruneRestoresItsDefaults) {
  ProviderSettings& kestrune = Provider(kProviderKestrune);
  kestrune.PathOrUrl = "http://elsewhere/v1";
  kestrune.MaxParallelTasks = 4;
  kestrune.TimeoutMinutes = 99;
  // A passed test belongs to the endpoint it was run against. When Reset puts the address back,
  // the status has to return to "Not Configured".
  kestrune.LastStatus = "Test Passed";
  Run([](FakeDialogHost& dialog) {
    ShowProvider(dialog, kProviderKestrune);
    dialog.Click(kSettingsResetId);
    EXPECT_EQ(dialog.Text(kStatusId), "Kestrune provider reset to defaults.");
    EXPECT_EQ(dialog.Text(1125), "http://127.0.0.1:8091/v1");
    EXPECT_EQ(dialog.Text(1128), "Not Configured");
  });
  // Read from the file rather than from memory, since Reset on this page writes at once too.
  EXPECT_EQ(Saved("Provider.KESTRUNE", "PathOrUrl"), "http://127.0.0.1:8091/v1");
  EXPECT_EQ(Saved("Provider.KESTRUNE", "ModelName"), "Default");
  EXPECT_EQ(Saved("Provider.KESTRUNE", "MaxParallelTasks"), "2");
  EXPECT_EQ(Saved("Provider.KESTRUNE", "TimeoutMinutes"), "5");
  EXPECT_EQ(Saved("Provider.KESTRUNE", "LastStatus"), "Not Configured");
}

TEST_F(SettingsDialogTest, ProviderNumbersAreClampedNotRefused) {
  struct Case {
    int provider;
    const char* parallel;
    const char* timeout;
    int tasks;
    int minutes;
  };
  // The limits depend on the provider. LM Studio takes 1 to 4 tasks, so "9" becomes 4 and "-3"
  // becomes 1, while Codex, Kimi and OpenCode stay at 1. A timeout of "x" or "0" becomes 30 and
  // "2.6" is rounded to 3. OpenCode keeps 12 minutes, but Kimi ends at 30.
  const Case cases[] = {
      {kProviderLmStudio, "9", "45", 4, 45}, {kProviderLmStudio, "0", "1", 1, 1},
      {kProviderLmStudio, "-3", "x", 1, 30}, {kProviderLmStudio, "letters", "2.6", 1, 3},
      {kProviderCodex, "3", "0", 1, 30},     {kProviderKimi, "4", "12", 1, 30},
      {kProviderOpenCode, "2", "12", 1, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(ProviderDisplayName(c.provider)) + " " + c.parallel + " " + c.timeout);
    Run([&](FakeDialogHost& dialog) {
      ShowProvider(dialog, c.provider);
      dialog.Type(kParallelBox, c.parallel);
      dialog.Type(kTimeoutBox, c.timeout);
      dialog.Click(kSaveProvider);
      EXPECT_EQ(dialog.Text(kStatusId), ProviderDisplayName(c.provider) + " configuration saved.");
      // Leaving the page and coming back loads the box again, so it must now show the clamped
      // number and not the typed one.
      ShowPage(dialog, 1);
      ShowPage(dialog, 2);
      EXPECT_EQ(dialog.Text(kParallelBox), std::to_string(c.tasks));
    });
    EXPECT_EQ(Provider(c.provider).MaxParallelTasks, c.tasks);
    // The page has one box for parallel work, and its value is stored for tasks and reviews alike.
    EXPECT_EQ(Provider(c.provider).MaxParallelReviews, c.tasks);
    EXPECT_EQ(Provider(c.provider).TimeoutMinutes, c.minutes);
  }
}

// A text that is no number is refused with a message, not saved as a silent default.
TEST_F(SettingsDialogTest, StubDefaultsRefuseATextThatIsNoNumber) {
  CurrentSettings().DefaultSplitThreshold = 777;
  Run([](FakeDialogHost& dialog) {
    ShowPage(dialog, 4);
    dialog.Type(1107, "abc");
    dialog.Click(kSettingsSaveId);
    EXPECT_EQ(dialog.Text(kStatusId), "Default Split Threshold must be a whole number: \"abc\". Nothing was stored.");
    // Leaving a page stores it, so a page with a bad number cannot be left. The click on General
    // has no effect and page 4 stays open.
    ShowPage(dialog, 1);  // the page is not left either
    EXPECT_EQ(SettingsState().page, 4);
    dialog.Type(1107, "2048");
    // The text has to be a number as a whole: "12k" is refused and not read as 12. The valid 2048
    // in the other box is not stored either, so the page is taken completely or not at all.
    dialog.Type(1159, "12k");
    dialog.Click(kSettingsSaveId);
    EXPECT_EQ(dialog.Text(kStatusId), "Max Source File Size (KB) must be a whole number: \"12k\". Nothing was stored.");
    dialog.Type(1159, "64");
    dialog.Click(kSettingsSaveId);
    EXPECT_EQ(dialog.Text(kStatusId), "Settings saved.");
  });
  EXPECT_EQ(CurrentSettings().DefaultSplitThreshold, 2048);
  EXPECT_EQ(Saved("App", "DefaultSplitThreshold"), "2048");
}

TEST_F(SettingsDialogTest, SwitchingProvidersStoresTheFirstOnesFields) {
  Run([](FakeDialogHost& dialog) {
    ShowProvider(dialog, kProviderKimi);
    dialog.Type(1125, "/opt/kimi/bin/kimi");
    dialog.Click(1123);  // Enabled off
    // No save button is clicked in this test. The change of provider alone has to put Kimi's path
    // and its Enabled box into memory before the page is filled with DeepSeek's values.
    ShowProvider(dialog, kProviderDeepSeek);
    EXPECT_EQ(dialog.Text(kProviderTitle), "Selected Provider: DeepSeek");
  });
  EXPECT_EQ(Provider(kProviderKimi).PathOrUrl.str(), "/opt/kimi/bin/kimi");
  EXPECT_EQ(Provider(kProviderKimi).Enabled, 0);
}

TEST_F(SettingsDialogTest, ModelListPlaceholderMissingModelAndAuto) {
  MakeFolderTree(ParentFolder(ProviderModelListPath(kProviderLmStudio)));
  // The blanks around model-b and the empty line at the end must not reach the list.
  WriteTextFile(ProviderModelListPath(kProviderLmStudio), "model-a\r\n  model-b  \r\n\r\n");
  // This model is not in the file. It is listed right after "Auto", at index 1, and selected, so
  // that opening the page does not change the stored choice without notice.
  Provider(kProviderLmStudio).ModelName = "custom-model";
  Provider(kProviderDeepSeek).ModelName = "deepseek-chat";
  Run([](FakeDialogHost& dialog) {
    ShowProvider(dialog, kProviderLmStudio);
    const FakeControl& lm = *dialog.Control(kModelList);
    EXPECT_EQ(lm.items, (std::vector<std::string>{"Auto", "custom-model", "model-a", "model-b",
                                                  std::string(LockedLmStudioModelId)}));
    EXPECT_EQ(lm.selected, 1);
    dialog.Choose(kModelList, 0);
    dialog.Click(kSaveProvider);

    ShowProvider(dialog, kProviderDeepSeek);
    const FakeControl& deepseek = *dialog.Control(kModelList);
    EXPECT_EQ(deepseek.items, (std::vector<std::string>{"Auto", "(click Refresh Models)"}));
    EXPECT_EQ(deepseek.selected, 0);
    // The placeholder is a hint and not a model. Saving with it selected must leave the stored
    // "deepseek-chat" alone, which is checked after the dialog.
    dialog.Choose(kModelList, 1);
    dialog.Click(kSaveProvider);
  });
  // "Auto" on LM Studio is its required instance.
  EXPECT_EQ(Provider(kProviderLmStudio).ModelName.str(), LockedLmStudioModelId);
  EXPECT_EQ(Provider(kProviderDeepSeek).ModelName.str(), "deepseek-chat");
  Provider(kProviderAgnes).ModelName = "Auto";
  Run([](FakeDialogHost& dialog) {
    ShowProvider(dialog, kProviderAgnes);
    // A stored "Auto" is the first item, not listed a second time.
    EXPECT_EQ(dialog.Control(kModelList)->items[0], "Auto");
    EXPECT_EQ(dialog.Control(kModelList)->selected, 0);
    EXPECT_EQ(std::count(dialog.Control(kModelList)->items.begin(), dialog.Control(kModelList)->items.end(), "Auto"), 1);
  });
}

// A mismatched LM Studio model leaves a way on: the page names the required model, Refresh Models still lists
// what the server serves, and picking the required model (or Reset Page) repairs the provider.
TEST_F(SettingsDialogTest, AMismatchedLmStudioModelIsRepairedByPickingTheRequiredOne) {
  const std::string required(LockedLmStudioModelId);
  testing_support::LoopbackHttpServer server;
  // The server offers two models, the required one among them, so both the mismatch and its repair
  // can be picked from a list that was really loaded.
  server.SetHandler(testing_support::EndpointHandler({{}, {"other-loaded", required}, {}}));
  Provider(kProviderLmStudio).PathOrUrl = server.Url("/v1");
  Run([&](FakeDialogHost& dialog) {
    ShowProvider(dialog, kProviderLmStudio);
    dialog.Choose(kModelList, 0);  // "Auto" is the required instance: no mismatch
    EXPECT_NE(dialog.Text(1128), "Model Mismatch");
    dialog.Click(1132);  // Refresh Models
    EXPECT_EQ(dialog.Text(1128), "Models Loaded");
    const std::vector<std::string> served{"Auto", "other-loaded", required};
    EXPECT_EQ(dialog.Control(kModelList)->items, served);
    dialog.Choose(kModelList, 1);  // another model
    // The mismatch shows as soon as the model is picked, without a save or a request to the
    // server.
    EXPECT_EQ(dialog.Text(1128), "Model Mismatch");
    EXPECT_NE(dialog.Text(1129).find("Required model: " + required + "."), std::string::npos) << dialog.Text(1129);
    // The count before the click is kept because earlier refreshes have already sent requests. A
    // higher count afterwards proves that the mismatch does not stop the refresh from asking.
    const std::size_t asked = server.RequestCount();
    dialog.Click(1132);  // still asks the server and lists what it serves
    EXPECT_GT(server.RequestCount(), asked);
    EXPECT_EQ(dialog.Text(kStatusId),
              "Configured LM Studio model does not match the required loaded instance: " + required + ".");
    EXPECT_EQ(dialog.Control(kModelList)->items, served);
    dialog.Choose(kModelList, 2);  // the required model repairs the provider
    // Picking the required model clears the mismatch but does not bring back "Models Loaded". That
    // status needs another refresh, which follows.
    EXPECT_EQ(dialog.Text(1128), "Not Configured");
    EXPECT_EQ(dialog.Text(1129).find("Required model"), std::string::npos);
    dialog.Click(1132);
    EXPECT_EQ(dialog.Text(1128), "Models Loaded");

    dialog.Choose(kModelList, 1);
    EXPECT_EQ(dialog.Text(1128), "Model Mismatch");
    dialog.Click(kSettingsResetId);  // Reset Page repairs it too
    EXPECT_EQ(dialog.Text(1128), "Not Configured");
    EXPECT_EQ(ComboSelectedText(&dialog, kModelList), required);
  });
  // The last repair was a Reset, which writes the file, so the memory and the file must both name
  // the required model.
  EXPECT_EQ(Provider(kProviderLmStudio).ModelName.str(), required);
  EXPECT_EQ(Saved("Provider.LMSTUDIO", "ModelName"), required);
}

TEST_F(SettingsDialogTest, ModelTestNeedsAModelListAndRunsTheInstalledDialog) {
  std::vector<int> opened;
  Run([](FakeDialogHost& dialog) {
    ShowProvider(dialog, kProviderKimi);
    // Kimi has no model list, so the button stops there. Agnes has one, but the fixture has
    // cleared the installed dialog, so the second refusal has a different reason.
    dialog.Click(11332);
    EXPECT_EQ(dialog.Text(kStatusId), "This provider does not expose selectable models.");
    ShowProvider(dialog, kProviderAgnes);
    dialog.Click(11332);
    EXPECT_EQ(dialog.Text(kStatusId), "The Model Test dialog is not available in this build.");
  });
  SetModelTestDialog([&](int provider) {
    opened.push_back(provider);
    Provider(provider).LastMessage = "Model test finished.";
    return 0;
  });
  Run([](FakeDialogHost& dialog) {
    ShowProvider(dialog, kProviderAgnes);
    dialog.Click(11332);
    EXPECT_EQ(dialog.Text(kStatusId), "Model test finished.");
    EXPECT_EQ(dialog.Text(1129), "Model test finished.");  // the page was reloaded
  });
  EXPECT_EQ(opened, (std::vector<int>{kProviderAgnes}));
  // No save button was clicked, so the file shows that the settings are written after the Model
  // Test dialog returns.
  EXPECT_TRUE(FileExists(sandbox.ConfigFile()));
}

// The fixture has cleared the Model Test dialog, so ShowCliStageDialog has to make it available
// itself when Settings is opened without the main window.
TEST_F(SettingsDialogTest, SettingsOpenedAloneByStageKeyHasTheModelTestDialogToo) {
  std::vector<std::string> titles;
  desktop.QueueDialog([&](FakeDialogHost& dialog) {
    ShowProvider(dialog, kProviderDeepSeek);
    dialog.Click(11332);
    EXPECT_NE(dialog.Text(kStatusId), "The Model Test dialog is not available in this build.");
    dialog.Click(kSettingsCloseId);
  });
  // The scripts are used in the order in which dialogs open. The click on Model Test in the first
  // script opens the second dialog, which plays this one and closes before the first goes on.
  desktop.QueueDialog([&](FakeDialogHost& dialog) {
    titles.push_back(dialog.Spec().title);
    dialog.Click(kModelTestCloseId);
  });
  EXPECT_TRUE(ShowCliStageDialog("SETTINGS"));
  EXPECT_EQ(titles, (std::vector<std::string>{"DeepSeek Model Test"}));
}

TEST_F(SettingsDialogTest, CredentialButtonsReportTheStoresMessage) {
  Run([](FakeDialogHost& dialog) {
    ShowProvider(dialog, kProviderDeepSeek);
    dialog.Type(1155, "");
    dialog.Click(kSaveCredentialId);
    EXPECT_EQ(dialog.Text(kStatusId), "Enter an API key before saving a local credential.");
    dialog.Type(1155, "sk-typed");
    // An address typed but not saved. Clearing the credential loads the page again from memory, so
    // the box returns to the stored address and the typed one is dropped.
    dialog.Type(1125, "http://unsaved/v1");
    dialog.Click(kClearCredentialId);
    EXPECT_EQ(dialog.Text(1125), Provider(kProviderDeepSeek).PathOrUrl.str());  // reloaded without storing
    EXPECT_EQ(dialog.Text(1155), "");
  });
  EXPECT_NE(Provider(kProviderDeepSeek).PathOrUrl.str(), "http://unsaved/v1");
}

TEST_F(SettingsDialogTest, ASpeechKeyTypedAndSavedIsKeptProtectedForTheNextStart) {
  // A key in the environment of whoever runs the tests could stand in for the stored one, so the
  // variable is unset for the length of this test.
  ScopedEnvironment no_environment_key = ScopedEnvironment::Unset("OPENAI_API_KEY");
  Run([](FakeDialogHost& dialog) {
    ShowPage(dialog, 7);
    dialog.Type(3003, "sk-speech-typed-123");
    dialog.Click(kSettingsSaveId);
    EXPECT_EQ(dialog.Text(kStatusId), "Settings saved.");
  });
  // Both files are read as plain text. The typed key must appear neither in the credential file
  // nor in the settings file, even though the first one has to be able to give it back.
  const std::string stored = ReadTextFile(LocalCredentialPath());
  EXPECT_EQ(stored.find("sk-speech-typed-123"), std::string::npos) << "never in the clear";
  EXPECT_EQ(ReadTextFile(sandbox.ConfigFile()).find("sk-speech-typed-123"), std::string::npos);
  // Emptying the memory plays the part of a new start: the key compared below can then only come
  // from the credential file.
  CurrentSettings().SpeechApiKey = "";  // the next start
  EXPECT_TRUE(LoadLocalCredentials());
  EXPECT_EQ(CurrentSettings().SpeechApiKey.str(), "sk-speech-typed-123");

  // Reset Page empties the key there too.
  Run([](FakeDialogHost& dialog) {
    ShowPage(dialog, 7);
    dialog.Click(kSettingsResetId);
    EXPECT_EQ(dialog.Text(kStatusId), "Speech / OpenAI reset.");
  });
  // Emptied again, so that an empty key afterwards says something about the file.
  // LoadLocalCredentials returns false here because no key is left to load.
  CurrentSettings().SpeechApiKey = "";
  EXPECT_FALSE(LoadLocalCredentials());
  EXPECT_EQ(CurrentSettings().SpeechApiKey.str(), "");
}

TEST_F(SettingsDialogTest, AutoConfigureReportsDetectionAndTheFollowingRefresh) {
  Run([](FakeDialogHost& dialog) {
    ShowProvider(dialog, kProviderKimi);
    dialog.Click(1130);
    EXPECT_EQ(dialog.Text(kStatusId), "Kimi CLI auto-detection is disabled; configure its executable path manually.");
    EXPECT_EQ(dialog.Text(1128), "Detection Failed");

    ShowProvider(dialog, kProviderDeepSeek);
    // With the address and the key both empty, the detection can fill in the address but the
    // refresh after it has no key. The status line shows the later of the two messages.
    dialog.Type(1125, "");
    dialog.Type(1155, "");
    dialog.Click(1130);  // detected (the public URL), then the model refresh refuses without a key
    EXPECT_EQ(dialog.Text(1125), kDeepSeekApiBaseUrl);
    EXPECT_EQ(dialog.Text(kStatusId), "DeepSeek API key is required before refreshing models.");
  });
}

TEST_F(SettingsDialogTest, TestAndRefreshRunAgainstTheTypedEndpoint) {
  testing_support::LoopbackHttpServer server;
  server.SetHandler(testing_support::EndpointHandler({{"agnes-small", "agnes-large"}, {}, {}}));
  Run([&](FakeDialogHost& dialog) {
    ShowProvider(dialog, kProviderAgnes);
    // Address and key are typed and not saved first. The test button has to take them from the
    // boxes, or the request would not reach the local server with this key.
    dialog.Type(1125, server.Url("/v1"));
    dialog.Type(1155, "sk-agnes-typed");
    dialog.Click(1131);
    EXPECT_EQ(dialog.Text(kStatusId), Provider(kProviderAgnes).LastMessage.str());
    EXPECT_EQ(dialog.Text(1128), Provider(kProviderAgnes).LastStatus.str());
    const std::vector<std::string>& items = dialog.Control(kModelList)->items;
    // A test of the connection also brings the server's models into the list, without a separate
    // click on Refresh Models.
    EXPECT_NE(std::find(items.begin(), items.end(), "agnes-large"), items.end());

    ShowProvider(dialog, kProviderDeepSeek);
    dialog.Type(1155, "");
    dialog.Click(1132);
    EXPECT_EQ(dialog.Text(kStatusId), Provider(kProviderDeepSeek).LastMessage.str());
    EXPECT_NE(dialog.Text(kStatusId).find("API key is required"), std::string::npos) << dialog.Text(kStatusId);
  });
  EXPECT_EQ(Provider(kProviderAgnes).ApiKey.str(), "sk-agnes-typed");
  EXPECT_GE(server.RequestCount(), 2u);
  EXPECT_EQ(server.LastRequest().Header("Authorization"), "Bearer sk-agnes-typed");
}

TEST_F(SettingsDialogTest, RoutingWidthsThresholdsAndRoutes) {
  struct Case {
    const char* width;
    int stored;
  };
  // Widths are rounded and then held between 1 and 4: "7" becomes 4, "0" becomes 1 and "2.6"
  // becomes 3. A text that is no number counts as 1 here and is not refused as on the Stub
  // Defaults page.
  const Case widths[] = {{"7", 4}, {"0", 1}, {"x", 1}, {"2.6", 3}, {"3", 3}};
  AppSettings& s = CurrentSettings();
  // A route key that belongs to no provider. Its list shows no selection, and storing the page
  // must leave the key as it is instead of replacing it with some provider.
  s.RouteInspector = "NOBODY";
  for (const Case& c : widths) {
    SCOPED_TRACE(c.width);
    Run([&](FakeDialogHost& dialog) {
      ShowPage(dialog, 3);
      EXPECT_EQ(dialog.Control(1138)->selected, -1);  // the unknown key shows no selection
      EXPECT_EQ(ComboSelectedText(&dialog, 1134), "Agnes AI");
      // The items follow the provider numbers, which start at 1, so the index is the number less
      // one.
      dialog.Choose(1137, kProviderKimi - 1);
      dialog.Type(3610, c.width);
      ShowPage(dialog, 1);
    });
    EXPECT_EQ(s.StageParallelCompletion, c.stored);
    EXPECT_EQ(s.RouteCoding.str(), "KIMI");
    EXPECT_EQ(s.RouteInspector.str(), "NOBODY");
  }
  // Zero and negative numbers give the defaults, which differ for the two boxes: 1024 for the
  // split threshold and 60 for the file size. A value of 5000 is kept in both.
  const std::pair<const char*, int> thresholds[] = {{"-5", 1024}, {"0", 1024}, {"5000", 5000}};
  for (const auto& [typed, stored] : thresholds) {
    Run([&](FakeDialogHost& dialog) {
      ShowPage(dialog, 4);
      dialog.Type(1107, typed);
      dialog.Type(1159, typed);
      dialog.Click(kSettingsSaveId);
    });
    EXPECT_EQ(s.DefaultSplitThreshold, stored) << typed;
    EXPECT_EQ(s.MaxSourceFileSizeKB, stored == 1024 ? 60 : stored) << typed;
  }
  // The summaries on the General page are built from what the loops above left in memory: Kimi for
  // coding, the unknown inspector and 5000 in both limits. This check therefore has to come last.
  Run([](FakeDialogHost& dialog) {
    EXPECT_EQ(dialog.Text(1119), "Provider routing\nDefinition: AGNES    Structure: AGNES\nCoding: KIMI    Inspector: NOBODY");
    EXPECT_EQ(dialog.Text(1120), "Stub defaults\nSplit threshold: 5000    Max source file size: 5000 KB");
  });
}

TEST_F(SettingsDialogTest, BoardRetryCyclesFieldShowsAndStoresTheSetting) {
  // A count below 1 or a text that is no number gives the default of 2, the same value that a
  // reset of this page sets.
  const std::pair<const char*, int> cases[] = {{"5", 5}, {"0", 2}, {"-1", 2}, {"abc", 2}};
  for (const auto& [typed, stored] : cases) {
    Run([&](FakeDialogHost& dialog) {
      ShowPage(dialog, 3);
      dialog.Type(3018, typed);
      // Leaving the page stores the field and coming back loads it again, so the box must show the
      // number that was taken and not the typed text.
      ShowPage(dialog, 1);
      ShowPage(dialog, 3);
      EXPECT_EQ(dialog.Text(3018), std::to_string(stored));
    });
    EXPECT_EQ(CurrentSettings().BoardMaxRetryCycles, stored) << typed;
  }
}

TEST_F(SettingsDialogTest, BmadTierStoredByItemNumber) {
  // A tier outside the list is shown as "Auto" instead of leaving the list without a selection.
  CurrentSettings().BmadTier = 9;
  Run([](FakeDialogHost& dialog) {
    ShowPage(dialog, 8);
    EXPECT_EQ(dialog.Control(3504)->items,
              (std::vector<std::string>{"Auto", "Light (7-9B)", "Medium (13-30B)", "Large (70B+)"}));
    EXPECT_EQ(ComboSelectedText(&dialog, 3504), "Auto");
    // Tiers are stored counting from 1 while the list counts from 0, so index 3, "Large (70B+)",
    // is stored as 4.
    dialog.Choose(3504, 3);
    dialog.Click(3502);
    dialog.Click(kSettingsSaveId);
  });
  EXPECT_EQ(CurrentSettings().BmadTier, 4);
  EXPECT_EQ(CurrentSettings().BmadEnabled, 1);
}

TEST_F(SettingsDialogTest, BrowseStartsAtTheTypedRootOrTheApplicationRoot) {
  const std::string chosen = sandbox.folder.File("chosen");
  MakeFolderTree(chosen);
  // The answers of the folder picker, in the order of the two clicks: a chosen folder, then a
  // cancelled pick.
  desktop.QueuePick(chosen);
  desktop.QueuePick(std::nullopt);
  desktop.QueueChoice(Answer::No);  // Close asks about the chosen root: Discard
  CurrentSettings().ProjectsRoot = "";
  Run([&](FakeDialogHost& dialog) {
    dialog.Click(kSettingsBrowseId);
    EXPECT_EQ(dialog.Text(kRootId), chosen);
    EXPECT_EQ(dialog.Text(kStatusId), "Projects root selected.");
    // Emptied by hand, so that a message set by the cancelled pick would be seen.
    dialog.SetText(kStatusId, "");
    dialog.Click(kSettingsBrowseId);  // cancelled: nothing changes
    EXPECT_EQ(dialog.Text(kStatusId), "");
  });
  ASSERT_EQ(desktop.picks.size(), 2u);
  EXPECT_EQ(desktop.picks[0].start, AppRoot());
  // The second pick starts at the folder in the box, although the settings still hold an empty
  // root. With an empty box, the first one started at the application root.
  EXPECT_EQ(desktop.picks[1].start, chosen);
  EXPECT_EQ(CurrentSettings().ProjectsRoot.str(), "");  // only a store takes the root
}

TEST_F(SettingsDialogTest, ColoursOfTheColourTable) {
  const std::pair<int, ControlColors> samples[] = {
      {3010, {{24, 54, 86}, {214, 230, 246}}},   {1106, {{24, 54, 86}, {236, 244, 251}}},
      {1117, {{24, 54, 86}, {247, 238, 204}}},   {1129, {{92, 70, 16}, {247, 238, 204}}},
      {1118, {{36, 66, 48}, {236, 248, 241}}},   {1111, {{24, 88, 58}, {219, 240, 228}}},
      {1186, {{92, 70, 16}, {248, 240, 214}}},   {3023, {{24, 88, 58}, {223, 241, 231}}},
      {3009, {{24, 88, 58}, {247, 238, 204}}},
  };
  Run([&](FakeDialogHost& dialog) {
    for (const auto& [id, colors] : samples) EXPECT_EQ(dialog.Control(id)->colors, colors) << id;
    // A control without an entry in the colour table must have no colours set at all, rather than
    // some default pair.
    EXPECT_FALSE(dialog.Control(1101)->colors.has_value());
  });
}

}  // namespace
}  // namespace velmaris
