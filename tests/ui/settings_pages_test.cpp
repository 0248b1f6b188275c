// The Settings dialog's Language Presets page on the preset store, and its Speech / OpenAI page against a loopback
// server standing in for the OpenAI API with the fake microphone.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "definition/preset_store.h"
#include "foundation/app_settings.h"
#include "foundation/text_helpers.h"
#include "platform/files.h"
#include "settings_dialog_fixture.h"
#include "support/loopback_http_server.h"
#include "support/openai_answers.h"
#include "ui/speech_recorder.h"
#include "ui/text_input_box.h"

namespace velmaris {
namespace {

using testing_support::LoopbackHttpServer;
using testing_support::OpenAiAnswers;
using testing_support::OpenAiHandler;
using testing_support::RecordedRequest;
using testing_support::ScriptedResponse;

// The tests address the page's controls by id, through these names or as bare numbers.
constexpr int kAliasesBox = 1169;
constexpr int kCompileBox = 1181;
constexpr int kCompilerFallbackBox = 1173;

class PresetPageTest : public SettingsDialogTest {
 protected:
  /// The next text input box answers `text` with OK, or cancels when `text` is empty; its default is kept.
  void AnswerInputBox(FakeDialogHost&, std::string text, std::string* shown_default = nullptr) {
    // The script is only queued here and runs when a later click opens the box, so `text` is
    // captured by value. `shown_default` is written at that moment and must point to something
    // that outlives the Run call.
    desktop.QueueDialog([text, shown_default](FakeDialogHost& box) {
      // The default has to be read first, because typing replaces it.
      if (shown_default != nullptr) *shown_default = box.Text(kInputTextId);
      if (text.empty()) {
        box.Click(kInputCancelId);
        return;
      }
      box.Type(kInputTextId, text);
      box.Click(kInputOkId);
    });
  }
};

// Aliases typed with "," or ";" are stored trimmed, joined by "|", and shown joined by ", ": saving what the page
// shows, again and again, gives the same file.
TEST_F(PresetPageTest, AliasesShowWithCommasAndSaveWithBars) {
  SettingsState().preset_key = "GENERIC";
  Run([](FakeDialogHost& dialog) {
    ShowPage(dialog, 6);
    // The text splits into " first ", "second" and "  third ", which are trimmed to first, second
    // and third. The box is rewritten from the stored form, so it no longer shows what was typed.
    dialog.Type(kAliasesBox, " first ;second,  third ");
    dialog.Click(1198);
    EXPECT_EQ(dialog.Text(kStatusId), "Preset saved.");
    EXPECT_EQ(dialog.Text(kAliasesBox), "first, second, third");
  });
  const std::string preset = PresetConfigPath("GENERIC");
  std::string saved;
  // The bytes after the first save are the baseline. Comparing the whole file also catches drift
  // in keys the test does not name.
  ASSERT_TRUE(ReadFileBytes(preset, saved));
  EXPECT_EQ(PresetValue("GENERIC", "Aliases", ""), "first|second|third");
  // The first pass saves what the page shows for the baseline file, and the second does so for the
  // file the first pass wrote. A separator or blank added on each round would show up here.
  for (int save = 1; save <= 2; ++save) {
    Run([](FakeDialogHost& dialog) {
      ShowPage(dialog, 6);
      dialog.Click(1198);
      ShowPage(dialog, 1);  // the frame stores the preset page too
    });
    std::string again;
    ASSERT_TRUE(ReadFileBytes(preset, again));
    EXPECT_EQ(again, saved) << "save " << save;
  }
}

// Choosing from the list throws away what was typed, while Duplicate first writes it to the
// current preset and then copies that preset.
TEST_F(PresetPageTest, ChoosingAnotherPresetDropsEditsDuplicateSavesThemFirst) {
  SettingsState().preset_key = "GENERIC";
  std::string shown_default;
  Run([&](FakeDialogHost& dialog) {
    ShowPage(dialog, 6);  // seeds the built-in presets
    // Read only after the page has been shown, since there is no stored LAZARUS value to compare
    // with until the presets are seeded.
    const std::string before = PresetValue("LAZARUS", "CompileCommand", "");
    dialog.Type(kCompileBox, "make everything");
    const FakeControl& list = *dialog.Control(1161);
    // The item is looked up by display name, so the test does not depend on the order of the list.
    const auto lazarus = std::find(list.items.begin(), list.items.end(), GetPresetDisplayName("LAZARUS"));
    // Without this check a missing name would give an index one past the last item. A failed
    // ASSERT leaves only the script, so the checks after Run still execute.
    ASSERT_NE(lazarus, list.items.end());
    dialog.Choose(1161, static_cast<int>(lazarus - list.items.begin()));
    EXPECT_EQ(SettingsState().preset_key, "LAZARUS");
    // The box shows the stored LAZARUS command, so "make everything" was neither carried over nor
    // written there.
    EXPECT_EQ(dialog.Text(kCompileBox), before);

    dialog.Type(kCompileBox, "lazbuild twice");
    // The answer must be queued before the click on 1163, which opens the box.
    AnswerInputBox(dialog, "Laz Copy Test", &shown_default);
    dialog.Click(1163);
  });
  EXPECT_EQ(shown_default, GetPresetDisplayName("LAZARUS") + " Copy");
  // The source preset holds the edit as well as the copy, which shows that saving came before
  // copying.
  EXPECT_EQ(PresetValue("LAZARUS", "CompileCommand", ""), "lazbuild twice");
  EXPECT_NE(SettingsState().preset_key, "LAZARUS");
  // The test does not know the key made for the copy, so it reaches the copy through the current
  // key and identifies it by display name.
  EXPECT_EQ(GetPresetDisplayName(SettingsState().preset_key), "Laz Copy Test");
  EXPECT_EQ(PresetValue(SettingsState().preset_key, "CompileCommand", ""), "lazbuild twice");
}

TEST_F(PresetPageTest, DeleteAsksFirstAndKeepsBuiltInPresets) {
  SettingsState().preset_key = "GENERIC";
  Run([&](FakeDialogHost& dialog) {
    ShowPage(dialog, 6);
    // No answer is queued for this question, and the fake then answers No.
    dialog.Click(1165);  // answered No
    EXPECT_EQ(SettingsState().preset_key, "GENERIC");
    // The refusal for built-in presets comes after the question, so the test has to answer Yes to
    // reach it.
    desktop.QueueAnswer(true);
    dialog.Click(1165);
    EXPECT_EQ(dialog.Text(kStatusId), "Built-in presets cannot be deleted.");
    EXPECT_EQ(SettingsState().preset_key, "GENERIC");

    AnswerInputBox(dialog, "Short Lived");
    dialog.Click(1162);
    EXPECT_EQ(GetPresetDisplayName(SettingsState().preset_key), "Short Lived");
    desktop.QueueAnswer(true);
    dialog.Click(1165);
    // After a deletion the page moves to POWERBASIC rather than back to GENERIC, and the state and
    // the list must agree on it.
    EXPECT_EQ(SettingsState().preset_key, "POWERBASIC");
    EXPECT_EQ(ComboSelectedText(&dialog, 1161), GetPresetDisplayName("POWERBASIC"));
  });
  // Guards the indexing below. Entries 0 and 1 are the two questions about GENERIC, and entry 2 is
  // the one about the preset made here.
  ASSERT_GE(desktop.messages.size(), 3u);
  EXPECT_EQ(desktop.messages[0].title, "Delete Preset");
  EXPECT_EQ(desktop.messages[0].text, "Delete preset '" + GetPresetDisplayName("GENERIC") + "'?");
  EXPECT_EQ(desktop.messages[0].icon, MessageIcon::Question);
  EXPECT_EQ(desktop.messages[2].text, "Delete preset 'Short Lived'?");
}

TEST_F(PresetPageTest, AFailedWriteOfThePresetIsReported) {
  SettingsState().preset_key = "GENERIC";
  Run([](FakeDialogHost& dialog) {
    ShowPage(dialog, 6);
    const std::string folder = PresetFolder("GENERIC");
    // A plain file takes the place of the preset folder, so nothing can be created below that
    // path. Unlike a read-only folder, this also makes the write fail for a user with full rights.
    ASSERT_TRUE(RemoveFolderTree(folder));
    ASSERT_TRUE(WriteTextFile(folder, "a file where the preset folder was"));
    dialog.Click(1198);
    EXPECT_EQ(dialog.Text(kStatusId), "Could not save the preset file.");
    // The blocking file goes away while the script still runs, so later steps of Run do not meet
    // it.
    DeleteFileIfAny(folder);
  });
}

TEST_F(PresetPageTest, AnUnknownPresetKeyFallsBackToTheFirstListed) {
  SettingsState().preset_key = "NO_SUCH_PRESET";
  Run([](FakeDialogHost& dialog) {
    ShowPage(dialog, 6);
    EXPECT_EQ(dialog.Control(1161)->selected, 0);
  });
  EXPECT_EQ(SettingsState().preset_key, Trim(LineAt(ListLanguagePresets(), 1)));
}

TEST_F(PresetPageTest, PickersDocumentsAndTheRejectComment) {
  SettingsState().preset_key = "GENERIC";
  // The file is really created, so its folder exists when the picker derives its start folder from
  // the typed path.
  const std::string compiler = sandbox.folder.Write("tools/bin/fbc", "#!/bin/sh\n");
  const std::string workdir = sandbox.folder.File("tools");
  // The blanks and the line break around the comment are there to show that the input box gets it
  // trimmed.
  WriteTextFile(PresetRejectCommentPath("GENERIC"), "  make it shorter  \r\n");
  std::string shown_comment;
  // Picks are answered in queue order: the compiler for the click on 1174, then the folder for the
  // click on 1179.
  desktop.QueuePick(compiler);
  desktop.QueuePick(workdir);
  Run([&](FakeDialogHost& dialog) {
    ShowPage(dialog, 6);
    dialog.Type(kCompilerFallbackBox, compiler);
    dialog.Click(1174);
    EXPECT_EQ(dialog.Text(kStatusId), "Compiler executable selected.");
    // Emptying the box takes away the start folder, so the second picker has to begin at
    // AppRoot().
    dialog.Type(1178, "");
    dialog.Click(1179);
    EXPECT_EQ(dialog.Text(1178), workdir);
    EXPECT_EQ(dialog.Text(kStatusId), "Working directory selected.");

    dialog.Click(1190);
    dialog.Click(3016);
    dialog.Click(3015);  // AI Core stays disabled
    EXPECT_FALSE(dialog.IsEnabled(3015));
    EXPECT_EQ(dialog.Text(3023), "");

    // An empty text makes the helper cancel the box, yet the default is still recorded before the
    // cancel.
    AnswerInputBox(dialog, "", &shown_comment);
    dialog.Click(1197);
    EXPECT_EQ(dialog.Text(kStatusId), "Working directory selected.");  // a cancelled box changes nothing
  });
  ASSERT_EQ(desktop.picks.size(), 2u);
  EXPECT_EQ(desktop.picks[0].start, sandbox.folder.File("tools/bin"));
  EXPECT_EQ(desktop.picks[0].title, "Select Compiler Executable");
  EXPECT_EQ(desktop.picks[0].filter, "All Files (*.*)|*.*|Windows Executables (*.exe)|*.exe");
  EXPECT_EQ(desktop.picks[1].start, AppRoot());
  // Three buttons were clicked but two paths were opened, so the disabled one did nothing.
  ASSERT_EQ(desktop.opened_paths.size(), 2u);
  EXPECT_EQ(desktop.opened_paths[0], PresetDoPath("GENERIC"));
  EXPECT_EQ(desktop.opened_paths[1], PresetPromptNotesPath("GENERIC"));
  EXPECT_EQ(shown_comment, "make it shorter");
}

TEST(PresetDocuments, NamesAreComparedIgnoringCase) {
  SettingsSandbox sandbox;
  FakePlatformServices desktop;
  // Each document name, in varied upper and lower case, is paired with the function that gives its
  // path. The expected path is therefore computed, not written out.
  const std::pair<const char*, std::string (*)(std::string_view)> cases[] = {
      {"do", PresetDoPath},
      {"DoNot", PresetDoNotPath},
      {"context", PresetCodeContextBasePath},
      {"NOTES", PresetCompilerNotesPath},
      {"promptnotes", PresetPromptNotesPath},
      {"StubSyntax", PresetStubSyntaxPath},
      {"completionsyntax", PresetCompletionSyntaxPath},
      {"Proposal", PresetProposalPreviewPath},
  };
  for (const auto& [name, path] : cases) {
    EXPECT_TRUE(OpenPresetDocument("GENERIC", name)) << name;
    EXPECT_EQ(desktop.opened_paths.back(), path("GENERIC")) << name;
  }
  // An unknown name returns false, and the unchanged count below shows that nothing was opened for
  // it.
  EXPECT_FALSE(OpenPresetDocument("GENERIC", "README"));
  EXPECT_EQ(desktop.opened_paths.size(), std::size(cases));
}

// Runs the page against a scripted server, with speech switched off in the stored settings. The
// tests can then tell when a speech test turns it on for a while and whether the old value
// returns.
class SpeechPageTest : public SettingsDialogTest {
 protected:
  SpeechPageTest() {
    SetSpeechConnections(SpeechConnections{});  // the real OpenAI client against the loopback server
    // "gpt-4o" is in the answer to show that the page leaves out models that are not for speech.
    answers.models = R"({"data":[{"id":"whisper-1"},{"id":"gpt-4o-mini-transcribe"},{"id":"gpt-4o"}]})";
    server.SetHandler(OpenAiHandler(answers));
    // The server member exists before the constructor body runs, so its address is known here. It
    // must be set before a test makes the client send a request.
    sandbox.SetEnv("VELMARIS_OPENAI_BASE_URL", server.Url("/v1"));
    AppSettings& settings = CurrentSettings();
    settings.SpeechEnabled = 0;
    settings.SpeechApiKey = "sk-speech-key";
    settings.SpeechModel = "gpt-4o-mini-transcribe";
  }

  // Searches all dialogs opened so far, ended ones included, so it still finds the window after
  // Settings has closed. It returns null when no test window was ever opened.
  FakeDialogHost* TestWindow() {
    for (auto& dialog : desktop.dialogs) {
      if (dialog->Spec().title == "OpenAI Speech Test") return dialog.get();
    }
    return nullptr;
  }

  OpenAiAnswers answers;
  LoopbackHttpServer server;
};

TEST_F(SpeechPageTest, APassingTestRecordsAndLeavesSpeechDisabled) {
  Run([&](FakeDialogHost& dialog) {
    ShowPage(dialog, 7);
    EXPECT_FALSE(dialog.IsChecked(3001));
    EXPECT_EQ(dialog.Control(3005)->items, (std::vector<std::string>{"whisper-1", "gpt-4o-mini-transcribe"}));
    EXPECT_EQ(ComboSelectedText(&dialog, 3005), "gpt-4o-mini-transcribe");
    // The click returns while the recording window is still open, so the checks below see the test
    // in progress and the script can press Stop itself.
    dialog.Click(3008);
    EXPECT_EQ(dialog.Text(kStatusId), "OpenAI key verified. Speak a short test phrase, then press Stop.");
    EXPECT_FALSE(dialog.IsEnabled(3008));
    FakeDialogHost* window = TestWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->Ended());
    EXPECT_EQ(CurrentSettings().SpeechEnabled, 1);  // held on while the window records
    window->Click(kRecorderStopId);
    // The transcript has arrived by the time the click on Stop returns. Its final line break comes
    // from the server and is kept.
    EXPECT_EQ(dialog.Text(3009), "Speech test passed. Transcript: the quick brown fox\n");
    EXPECT_EQ(dialog.Text(kStatusId), dialog.Text(3009));
    EXPECT_TRUE(dialog.IsEnabled(3008));
    EXPECT_EQ(CurrentSettings().SpeechEnabled, 0);
    dialog.Click(kSettingsCloseId);
  });
  // Closing Settings stores its pages too, and the value held on during the test must not be what
  // gets stored.
  EXPECT_EQ(CurrentSettings().SpeechEnabled, 0);
}

TEST_F(SpeechPageTest, AKeyFailureReenablesTheButtonWithTheFailureText) {
  // This handler replaces the one from the constructor, so every request gets a 401 and the key
  // check fails before any recording.
  server.SetHandler([](const RecordedRequest&) {
    return ScriptedResponse::Json(401, R"({"error":{"message":"Incorrect API key provided."}})");
  });
  Run([&](FakeDialogHost& dialog) {
    ShowPage(dialog, 7);
    dialog.Click(3008);
    // Only the lead text is compared, because the rest comes from the client.
    EXPECT_TRUE(dialog.Text(3009).starts_with("Speech settings test failed.")) << dialog.Text(3009);
    EXPECT_EQ(dialog.Text(kStatusId), dialog.Text(3009));
    // The label has to be redrawn more than once within a single click, so a progress text becomes
    // visible before the result replaces it.
    EXPECT_GE(dialog.Control(3009)->immediate_repaints, 2);
    EXPECT_TRUE(dialog.IsEnabled(3008));
  });
  EXPECT_EQ(TestWindow(), nullptr);
  EXPECT_EQ(CurrentSettings().SpeechEnabled, 0);
}

TEST_F(SpeechPageTest, ClosingSettingsCancelsARunningTestFirst) {
  Run([&](FakeDialogHost& dialog) {
    ShowPage(dialog, 7);
    dialog.Click(3008);
    ASSERT_NE(TestWindow(), nullptr);
    // The recording window is still open and recording at this point, so closing Settings has to
    // end it.
    dialog.Click(kSettingsCloseId);
  });
  FakeDialogHost* window = TestWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->Ended());
  EXPECT_TRUE(window->Hidden());
  EXPECT_FALSE(window->TimerRunning(kRecorderTimerId));
  EXPECT_EQ(CurrentSettings().SpeechEnabled, 0);
  // The last device step is "close", so the microphone is released and not merely stopped.
  EXPECT_EQ(desktop.audio->calls.back(), "close");
  // Counts the entries in the folder. The iterator throws if the folder does not exist, so the
  // test also relies on the recorder having created it.
  const auto left = std::distance(std::filesystem::directory_iterator(SpeechArtifactFolder()),
                                  std::filesystem::directory_iterator());
  EXPECT_EQ(left, 0) << "the recording is deleted";
  std::string message;
  // The recorder is free again: a new test can start.
  CurrentSettings().SpeechEnabled = 1;
  // The cancelled test put SpeechEnabled back to 0, and a disabled recorder refuses to open, hence
  // the assignment above.
  EXPECT_EQ(ShowSpeechTestDialog(nullptr, 0, message), 1) << message;
  // The window stays open after the call returns, so it is ended here before the fixture goes
  // away.
  CancelRunningSpeechTest();
}

TEST_F(SpeechPageTest, StoredModelIsTheNormalisedItemAndResetTurnsSpeechOn) {
  // The server spells the id in capitals, while the list item and the stored model are in lower
  // case.
  answers.models = R"({"data":[{"id":"WHISPER-1"}]})";
  // The handler is installed again after `answers` changes, so the new model list is the one
  // served.
  server.SetHandler(OpenAiHandler(answers));
  Run([](FakeDialogHost& dialog) {
    ShowPage(dialog, 7);
    dialog.Choose(3005, 0);
    dialog.Type(3007, "de");
    dialog.Click(kSettingsSaveId);
  });
  EXPECT_EQ(CurrentSettings().SpeechModel.str(), "whisper-1");
  EXPECT_EQ(CurrentSettings().SpeechLanguage.str(), "de");
  // A second dialog starts from the saved values. Reset then clears the key and turns speech on
  // with no click on Save.
  Run([](FakeDialogHost& dialog) {
    ShowPage(dialog, 7);
    dialog.Click(kSettingsResetId);
    EXPECT_TRUE(dialog.IsChecked(3001));
    EXPECT_EQ(dialog.Text(3003), "");
  });
  EXPECT_EQ(CurrentSettings().SpeechEnabled, 1);
  EXPECT_EQ(CurrentSettings().SpeechApiKey.str(), "");
}

}  // namespace
}  // namespace velmaris
