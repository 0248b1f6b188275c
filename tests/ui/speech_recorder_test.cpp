/*
 * Drives the recording window with a fake microphone, a fake dialog host and a clock that moves
 * only when told to. For dictation, a script is queued first and runs inside
 * ShowSpeechRecordDialog, which returns 1 with a path after a saved recording and 0 after a
 * cancel. For the Settings speech test, the call returns while the window is open, and the test
 * then clicks in it and reads the outcome from the settings dialog. The fake microphone logs each
 * device step and fails the steps named in its `failures` map, so the tests can check step order
 * and fallbacks.
 */
#include "ui/speech_recorder.h"

#include <gtest/gtest.h>

#include "foundation/text_files.h"
#include "speech_test_support.h"
#include "support/fixed_clock.h"

namespace velmaris {
namespace {

// Controls of the settings dialog that the speech test window reports to. They must match the ids
// the recorder writes to.
constexpr int kSettingsTestButton = 3008;
constexpr int kSettingsSpeechStatus = 3009;
constexpr int kSettingsStatusLine = 1111;

class RecorderTest : public ::testing::Test {
 protected:
  /// The path the next recording gets (the clock stands still until the dialog opens).
  std::string NextRecordingPath() { return NewSpeechRecordingPath(".wav"); }

  // Declared first, so time is already fixed when the fixture is built. Recording paths and
  // elapsed times both follow this clock.
  FixedClock clock{2026, 12, 14, 10, 0, 0};
  SpeechFixture fixture;
  // Refers into `fixture`, which therefore has to be declared above it.
  FakePlatformServices& desktop = fixture.desktop;
  std::string path;
  std::string message;
};

TEST_F(RecorderTest, StopSavesTheRecordingForTheCaller) {
  // Taken before the clock moves, because the path depends on the time at which the dialog opens.
  const std::string expected_path = NextRecordingPath();
  desktop.QueueDialog([this](FakeDialogHost& dialog) {
    EXPECT_EQ(dialog.Spec().title, "Dictation Recording");
    EXPECT_EQ(dialog.Text(3201), "OpenAI Dictation");
    EXPECT_EQ(dialog.Text(kRecorderStatusId), "Recording in progress.");
    EXPECT_EQ(dialog.Text(kRecorderElapsedId), "Elapsed: 00:00");
    EXPECT_EQ(dialog.TimerPeriod(kRecorderTimerId), 250);
    EXPECT_TRUE(dialog.IconSet());
    EXPECT_EQ(dialog.Control(kRecorderStopId)->colors, (ControlColors{{255, 226, 210}, {132, 32, 32}}));
    EXPECT_EQ(dialog.Control(kRecorderPanelId)->colors, (ControlColors{{34, 42, 54}, {247, 238, 204}}));
    // 3500 ms is shown as 00:03, as part seconds are dropped. The text changes only when the timer
    // fires, so every advance is followed by FireTimer.
    clock.Advance(3500);
    dialog.FireTimer(kRecorderTimerId);
    EXPECT_EQ(dialog.Text(kRecorderElapsedId), "Elapsed: 00:03");
    dialog.Click(kRecorderStopId);
    EXPECT_FALSE(dialog.TimerRunning(kRecorderTimerId));
  });
  // The queued script runs during this call, so the recording is already stopped and saved when it
  // returns.
  EXPECT_EQ(ShowSpeechRecordDialog(nullptr, path, message), 1);
  EXPECT_EQ(message, "Recording captured.");
  EXPECT_EQ(path, expected_path);
  EXPECT_TRUE(FileExists(path));
  // Only the opening steps are compared, and what follows them is left open. The microphone is
  // stopped before the save.
  const std::vector<std::string> first_steps(desktop.audio->calls.begin(), desktop.audio->calls.begin() + 6);
  EXPECT_EQ(first_steps,
            (std::vector<std::string>{"open", "format 16000", "record 120000", "stop", "save " + path, "stop"}));
}

TEST_F(RecorderTest, PausedTimeIsNotCounted) {
  desktop.QueueDialog([this](FakeDialogHost& dialog) {
    clock.Advance(10'000);
    dialog.Click(kRecorderPauseId);
    EXPECT_EQ(dialog.Text(kRecorderStatusId), "Recording paused.");
    EXPECT_EQ(dialog.Text(kRecorderPauseId), "Continue");
    // These ten seconds fall within the pause. The total stays at 00:10 here and reaches 00:20,
    // not 00:30, after ten more seconds of recording.
    clock.Advance(10'000);
    dialog.FireTimer(kRecorderTimerId);
    EXPECT_EQ(dialog.Text(kRecorderElapsedId), "Elapsed: 00:10");
    // The timer goes on firing during a pause and must not replace the status text.
    EXPECT_EQ(dialog.Text(kRecorderStatusId), "Recording paused.");
    dialog.Click(kRecorderPauseId);
    EXPECT_EQ(dialog.Text(kRecorderStatusId), "Recording resumed.");
    EXPECT_EQ(dialog.Text(kRecorderPauseId), "Pause");
    clock.Advance(10'000);
    dialog.FireTimer(kRecorderTimerId);
    EXPECT_EQ(dialog.Text(kRecorderElapsedId), "Elapsed: 00:20");
    dialog.Click(kRecorderStopId);
  });
  EXPECT_EQ(ShowSpeechRecordDialog(nullptr, path, message), 1);
}

TEST(RecorderElapsed, ShowsTheLastTwoDigitsOfEachField) {
  // 5,999,000 ms is 99 minutes 59 seconds, the largest value that fits. 6,000,000 ms is 100:00 and
  // shows as 00:00, and 6,125,000 ms is 102:05 and shows as 02:05.
  const std::pair<unsigned, const char*> cases[] = {
      {0, "Elapsed: 00:00"},         {999, "Elapsed: 00:00"},       {61'000, "Elapsed: 01:01"},
      {5'999'000, "Elapsed: 99:59"}, {6'000'000, "Elapsed: 00:00"}, {6'125'000, "Elapsed: 02:05"},
  };
  for (const auto& [ms, text] : cases) EXPECT_EQ(ElapsedTimeText(ms), text) << ms;
}

// Opening the window runs open, format and record in turn. Format and record each have a second
// choice, and an error is shown only when that fails too.
TEST_F(RecorderTest, DeviceStepsFallBackOrReportTheirLeadText) {
  struct Case {
    std::map<std::string, std::string> failures;
    const char* status;
    const char* last_step;
  };
  // When both choices fail, the status ends with the second error, "b" or "busy". A device that
  // was opened is closed again, but after a failed open there is nothing to close, so "open"
  // remains the last step.
  const Case cases[] = {
      {{{"format 16000", "rate refused"}}, "Recording in progress.", "record 120000"},
      {{{"record 120000", "no limit"}}, "Recording in progress.", "record 0"},
      {{{"open", "no such device"}}, "Could not access microphone. no such device", "open"},
      {{{"format 16000", "a"}, {"format 44100", "b"}}, "Could not configure microphone. b", "close"},
      {{{"record 120000", "a"}, {"record 0", "busy"}}, "Could not start recording. busy", "close"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    // Set before the dialog opens, because recording starts as part of opening it.
    desktop.audio->failures = c.failures;
    // The log is shared by all cases, so it is emptied to keep one case's steps out of the next.
    desktop.audio->calls.clear();
    desktop.QueueDialog([&](FakeDialogHost& dialog) {
      EXPECT_EQ(dialog.Text(kRecorderStatusId), c.status);
      EXPECT_EQ(desktop.audio->calls.back(), c.last_step);
      EXPECT_TRUE(dialog.TimerRunning(kRecorderTimerId));  // Restart and Cancel stay usable
      // With the failures gone, Restart must bring the recorder back from each of these states.
      desktop.audio->failures.clear();
      dialog.Click(kRecorderRestartId);
      EXPECT_EQ(dialog.Text(kRecorderStatusId), "Recording restarted.");
      dialog.Click(kRecorderCancelId);
    });
    EXPECT_EQ(ShowSpeechRecordDialog(nullptr, path, message), 0);
  }
  // The last restart met no failure, so the preferred rate was in use again and not the 44100
  // fallback.
  EXPECT_EQ(desktop.audio->rate, 16000);
}

// Without a capture device the recorder says so and keeps saying it: Elapsed stays 00:00 and every button's
// answer stays visible across the 250 ms timer.
TEST_F(RecorderTest, WithoutACaptureDeviceEachAnswerStaysVisible) {
  desktop.audio->failures["open"] = "no such device";
  // With the clock far from its starting point, an elapsed time computed from a start that was
  // never set would not read 00:00.
  clock.Advance(123'456'000);  // the machine has been up for a while
  desktop.QueueDialog([&](FakeDialogHost& dialog) {
    // Fires the timer before comparing, so a tick that overwrites the message or begins to count
    // makes the check fail.
    const auto after_timer = [&](const std::string& status) {
      clock.Advance(1000);
      dialog.FireTimer(kRecorderTimerId);
      EXPECT_EQ(dialog.Text(kRecorderStatusId), status);
      EXPECT_EQ(dialog.Text(kRecorderElapsedId), "Elapsed: 00:00");
    };
    after_timer("Could not access microphone. no such device");
    // Nothing records: the window does not ask for speech, and Stop is not the red button of a recording.
    EXPECT_EQ(dialog.Text(3204),
              "Nothing is being recorded. Restart tries the microphone again; Cancel closes this window.");
    // These are the colours the panel has in the dictation test, so Stop does not stand out while
    // nothing is being recorded.
    EXPECT_EQ(dialog.Control(kRecorderStopId)->colors, (ControlColors{{34, 42, 54}, {247, 238, 204}}));
    dialog.Click(kRecorderPauseId);
    after_timer("Could not pause recording. no such device");
    // The pause failed, so the button must not offer "Continue".
    EXPECT_EQ(dialog.Text(kRecorderPauseId), "Pause");
    dialog.Click(kRecorderRestartId);
    after_timer("Could not access microphone. no such device");
    dialog.Click(kRecorderStopId);
    after_timer("Could not stop recording. no such device");
    // A failed Stop has no recording to hand over, so the window stays open for another try.
    EXPECT_FALSE(dialog.Ended());
    desktop.audio->failures.clear();
    dialog.Click(kRecorderRestartId);  // a device came back: the recording runs and counts
    // Counting starts at the restart. The four seconds that passed in the checks above are left
    // out, which gives 00:02 and not 00:06.
    clock.Advance(2000);
    dialog.FireTimer(kRecorderTimerId);
    EXPECT_EQ(dialog.Text(kRecorderStatusId), "Recording restarted.");
    EXPECT_EQ(dialog.Text(kRecorderElapsedId), "Elapsed: 00:02");
    EXPECT_EQ(dialog.Text(3204), "Stop stores a temporary WAV file, then the editor transcribes it.");
    EXPECT_EQ(dialog.Control(kRecorderStopId)->colors, (ControlColors{{255, 226, 210}, {132, 32, 32}}));
    dialog.Click(kRecorderCancelId);
  });
  EXPECT_EQ(ShowSpeechRecordDialog(nullptr, path, message), 0);
}

TEST_F(RecorderTest, PauseAndResumeFailuresAreShown) {
  desktop.QueueDialog([this](FakeDialogHost& dialog) {
    desktop.audio->failures["pause"] = "cannot pause";
    dialog.Click(kRecorderPauseId);
    EXPECT_EQ(dialog.Text(kRecorderStatusId), "Could not pause recording. cannot pause");
    // A failed pause leaves the recording running, so the next click on the same button is a
    // second attempt to pause.
    desktop.audio->failures.clear();
    dialog.Click(kRecorderPauseId);
    // When resuming is refused the recorder tries to record again, and only if that fails too is
    // an error shown, with the text of the second failure.
    desktop.audio->failures = {{"resume", "x"}, {"record 0", "cannot resume"}};
    dialog.Click(kRecorderPauseId);
    EXPECT_EQ(dialog.Text(kRecorderStatusId), "Could not resume recording. cannot resume");
    // The recorder still counts as paused, so the next click tries to resume once more.
    EXPECT_EQ(dialog.Text(kRecorderPauseId), "Continue");
    desktop.audio->failures = {{"resume", "x"}};
    dialog.Click(kRecorderPauseId);  // resume refused, recording again works
    EXPECT_EQ(dialog.Text(kRecorderStatusId), "Recording resumed.");
    dialog.Click(kRecorderCancelId);
  });
  EXPECT_EQ(ShowSpeechRecordDialog(nullptr, path, message), 0);
}

TEST_F(RecorderTest, RestartDeletesThePartialFileAndReusesThePath) {
  const std::string expected_path = NextRecordingPath();
  desktop.QueueDialog([&](FakeDialogHost& dialog) {
    // The test plants a file at the path the recorder has chosen, to show that Restart removes it.
    WriteTextFile(expected_path, "partial");
    clock.Advance(5000);
    dialog.FireTimer(kRecorderTimerId);
    EXPECT_EQ(dialog.Text(kRecorderElapsedId), "Elapsed: 00:05");
    dialog.Click(kRecorderRestartId);
    EXPECT_FALSE(FileExists(expected_path));
    EXPECT_EQ(dialog.Text(kRecorderStatusId), "Recording restarted.");
    // The clock has not moved since the restart, so the five seconds counted before it must be
    // gone.
    EXPECT_EQ(dialog.Text(kRecorderElapsedId), "Elapsed: 00:00");
    dialog.Click(kRecorderStopId);
  });
  ASSERT_EQ(ShowSpeechRecordDialog(nullptr, path, message), 1);
  EXPECT_EQ(path, expected_path);
  // The path is reused, so the content shows that the file is the new recording.
  EXPECT_NE(ReadTextFile(path), "partial");
}

TEST_F(RecorderTest, FailedSaveDeletesTheFileAndKeepsTheDialogOpen) {
  desktop.QueueDialog([this](FakeDialogHost& dialog) {
    // The failure is named by "save" alone, although the logged step also carries the path.
    desktop.audio->failures["save"] = "disk full";
    dialog.Click(kRecorderStopId);
    EXPECT_EQ(dialog.Text(kRecorderStatusId), "Could not save recording. disk full");
    EXPECT_FALSE(dialog.Ended());
    // The failed save left the dialog open, so the script has to end it for the call below to
    // return 0.
    dialog.Click(kRecorderCancelId);
  });
  EXPECT_EQ(ShowSpeechRecordDialog(nullptr, path, message), 0);
}

TEST_F(RecorderTest, CancelAndCloseDeleteTheFile) {
  // The Cancel button and the window's close request must have the same outcome, so both go
  // through the same checks.
  for (bool close_button : {false, true}) {
    SCOPED_TRACE(close_button);
    const std::string expected_path = NextRecordingPath();
    desktop.QueueDialog([&](FakeDialogHost& dialog) {
      WriteTextFile(expected_path, "partial");
      if (close_button) {
        dialog.RequestClose();
      } else {
        dialog.Click(kRecorderCancelId);
      }
      EXPECT_TRUE(dialog.Ended());
      EXPECT_FALSE(dialog.TimerRunning(kRecorderTimerId));
    });
    EXPECT_EQ(ShowSpeechRecordDialog(nullptr, path, message), 0);
    EXPECT_EQ(message, "Recording canceled.");
    // The caller gets no path, so it cannot pick up a file that has been deleted.
    EXPECT_EQ(path, "");
    EXPECT_FALSE(FileExists(expected_path));
    // Moves time on so that the second pass does not start at the same moment as the first.
    clock.Advance(1);
  }
}

TEST_F(RecorderTest, NothingOpensWhenSpeechIsNotUsable) {
  // A key can be present and still be refused: one for a local provider is rejected before any
  // window opens.
  CurrentSettings().SpeechApiKey = "local-provider-key";
  EXPECT_EQ(ShowSpeechRecordDialog(nullptr, path, message), 0);
  EXPECT_EQ(message, "Speech transcription must use an OpenAI API key, not a local provider key.");
  // The unsuitable key is still set, yet the message is about speech being disabled, so that check
  // comes first.
  CurrentSettings().SpeechEnabled = 0;
  EXPECT_EQ(ShowSpeechTestDialog(nullptr, 0, message), 0);
  EXPECT_EQ(message, "OpenAI speech is disabled in Settings.");
  // Both refusals happen before a window is created or the microphone is touched.
  EXPECT_TRUE(desktop.dialogs.empty());
  EXPECT_TRUE(desktop.audio->calls.empty());
}

// Adds a small settings dialog with just the controls the test window reports to, so that
// reporting can be checked without the real Settings page.
class SpeechTestWindowTest : public RecorderTest {
 protected:
  SpeechTestWindowTest() {
    DialogSpec spec;
    spec.title = "Velmaris Settings";
    spec.controls = {{kSettingsTestButton, ControlKind::Button, "Test Speech Settings", {}, kStyleNone, {}},
                     {kSettingsSpeechStatus, ControlKind::Label, "", {}, kStyleNone, {}},
                     {kSettingsStatusLine, ControlKind::Label, "", {}, kStyleNone, {}}};
    settings = std::make_unique<FakeDialogHost>(spec, nullptr);
    // The button starts out disabled, as it is on the real page during a test, so the tests can
    // see the recorder enable it again.
    settings->Enable(kSettingsTestButton, false);
  }

  // Destroyed before the base class members, so the fixture's fake services outlive it.
  std::unique_ptr<FakeDialogHost> settings;
};

TEST_F(SpeechTestWindowTest, StopTranscribesIntoTheSettings) {
  const std::string expected_path = NextRecordingPath();
  // Unlike the dictation call, this one returns 1 while the window is still recording, so no
  // script is queued and the test clicks afterwards.
  ASSERT_EQ(ShowSpeechTestDialog(settings.get(), 0, message), 1);
  ASSERT_EQ(desktop.dialogs.size(), 1u);
  // The fake desktop keeps the window after it is hidden, so its final texts can still be read.
  FakeDialogHost& window = *desktop.dialogs[0];
  EXPECT_EQ(window.Spec().title, "OpenAI Speech Test");
  EXPECT_EQ(window.Text(3201), "OpenAI Dictation Test");
  EXPECT_TRUE(window.HasControl(kRecorderTestPanelId));
  window.Click(kRecorderStopId);

  EXPECT_EQ(settings->Text(kSettingsSpeechStatus), "Speech test passed. Transcript: hello world");
  EXPECT_EQ(settings->Text(kSettingsStatusLine), "Speech test passed. Transcript: hello world");
  // At least two immediate repaints within one click mean that a text can be seen before the
  // result arrives.
  EXPECT_GE(settings->Control(kSettingsStatusLine)->immediate_repaints, 2);
  EXPECT_TRUE(settings->IsEnabled(kSettingsTestButton));
  EXPECT_EQ(fixture.speech.transcribe_calls.size(), 1u);
  // The recording is needed only for the transcription and is deleted afterwards.
  EXPECT_FALSE(FileExists(expected_path));
  // The call was given 0, and SpeechEnabled is 0 once the test has finished.
  EXPECT_EQ(CurrentSettings().SpeechEnabled, 0);
  EXPECT_EQ(window.Text(kRecorderStatusId), "Done. Transcript is shown in Settings.");
  EXPECT_EQ(window.Text(kRecorderCancelId), "Close");
  EXPECT_FALSE(window.IsEnabled(kRecorderStopId));
  EXPECT_TRUE(window.Hidden());
}

TEST_F(SpeechTestWindowTest, CancelReportsIntoTheSettings) {
  const std::string expected_path = NextRecordingPath();
  ASSERT_EQ(ShowSpeechTestDialog(settings.get(), 1, message), 1);
  CurrentSettings().SpeechEnabled = 1;
  WriteTextFile(expected_path, "partial");
  // Closing the window counts as a cancel: the same text goes to both status controls, the button
  // works again and the planted file is deleted.
  desktop.dialogs[0]->RequestClose();
  EXPECT_EQ(settings->Text(kSettingsSpeechStatus), "Recording canceled.");
  EXPECT_EQ(settings->Text(kSettingsStatusLine), "Recording canceled.");
  EXPECT_TRUE(settings->IsEnabled(kSettingsTestButton));
  EXPECT_FALSE(FileExists(expected_path));
  EXPECT_TRUE(desktop.dialogs[0]->Hidden());
  // A cancelled test must not send anything to be transcribed.
  EXPECT_TRUE(fixture.speech.transcribe_calls.empty());
}

}  // namespace
}  // namespace velmaris
