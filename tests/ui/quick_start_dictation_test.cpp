// Quick Start dictation: Whisper through the fake recorder and a loopback OpenAI server, the local path with a
// scripted recogniser, and (label speech) a spoken phrase through the real pocketsphinx recogniser.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/app_settings.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "support/fake_platform_services.h"
#include "support/loopback_http_server.h"
#include "support/openai_answers.h"
#include "support/temp_folder.h"
#include "support/workspace_sandbox.h"
#include "ui/quick_start.h"
#include "ui/speech_recorder.h"
#include "ui/task_chooser.h"

namespace velmaris {
namespace {

using testing_support::LoopbackHttpServer;
using testing_support::OpenAiAnswers;
using testing_support::OpenAiHandler;

// Dictates into the goal box by both routes: with an OpenAI-style key the button sends a recording
// to the loopback server, otherwise it hands a WAV file to a local recogniser program. OnGoalStep
// brings the wizard to the goal step and then runs the test's script, while UseRecognizer puts a
// shell script in the recogniser's place. Answers, audio failures and recorder dialogs must be set
// up before the click that uses them, because the click runs the whole dictation before it
// returns.
class QuickStartDictationTest : public ::testing::Test {
 protected:
  QuickStartDictationTest() {
    CurrentTaskChoice() = TaskChoice{};
    sandbox.SetEnv("VELMARIS_OPENAI_BASE_URL", server.Url("/v1"));
    sandbox.SetEnv("VL_INTERNAL_LOGGING", "1");
    CurrentSettings().SpeechEnabled = 1;
    CurrentSettings().SpeechApiKey = "sk-speech-secret-123";
    MakeFolderTree(sandbox.folder.File("work"));
  }
  ~QuickStartDictationTest() override { SetQuickStartSeams({}); }

  /// Runs the wizard to the goal step with `goal` typed, then `script`.
  void OnGoalStep(const std::string& goal, const std::function<void(FakeDialogHost&)>& script) {
    desktop.QueueDialog([&](FakeDialogHost& d) {
      d.Click(kQsNextId);
      d.Type(kQsFolderId, sandbox.folder.File("work"));
      d.Click(kQsNextId);
      d.Type(kQsGoalId, goal);
      script(d);
    });
    ShowQuickStartDialog();
  }
  /// A recogniser script: records its argv and whether the WAV file existed, then runs `body`.
  void UseRecognizer(const std::string& body) {
    // Both notes are written before the body, so a body that ends in exit 3 still leaves them. $2
    // is the value after -infile, and -s holds only for a file that is not empty.
    const std::string script = sandbox.folder.Write(
        "recognizer.sh", "#!/bin/sh\necho \"$@\" > '" + sandbox.folder.File("recognizer.args") +
                             "'\n[ -s \"$2\" ] && echo yes > '" + sandbox.folder.File("recognizer.wav") + "'\n" + body +
                             "\n");
    chmod(script.c_str(), 0755);
    SetQuickStartSeams({"", script, 10});
  }

  WorkspaceSandbox sandbox;
  OpenAiAnswers answers;
  LoopbackHttpServer server;
  FakePlatformServices desktop;
};

TEST_F(QuickStartDictationTest, WhisperAppendsTheTranscriptAndDeletesTheRecording) {
  // 70 letters are more than the 60 that the status line shows, so the test can tell the shortened
  // status from the full text in the goal box.
  answers.transcript = std::string(70, 'w') + " tail words\n";
  server.SetHandler(OpenAiHandler(answers));
  std::string recording;
  OnGoalStep("First line", [&](FakeDialogHost& d) {
    EXPECT_EQ(d.Text(kQsTranscribeId), "&Transcribe (Whisper)");
    desktop.QueueDialog([](FakeDialogHost& recorder) { recorder.Click(kRecorderStopId); });
    d.Click(kQsTranscribeId);
    EXPECT_EQ(d.Text(kQsGoalId), "First line\r\n\r\n" + std::string(70, 'w') + " tail words");
    EXPECT_EQ(d.Text(kQsAiStatusId), "Whisper: " + std::string(60, 'w'));
  });
  ASSERT_EQ(server.RequestCount(), 1u);
  for (const std::string& line : desktop.audio->calls) {
    if (line.rfind("save ", 0) == 0) recording = line.substr(5);
  }
  // An empty path would let the next check pass without a recording ever having been saved.
  ASSERT_FALSE(recording.empty());
  EXPECT_FALSE(FileExists(recording));
  const std::string log = ReadTextFile(JoinPath(ExecutableFolder(), "Logs/vl_qs_debug.log"));
  // 70 letters, 11 characters of tail and the newline make 82: the logged length counts the
  // transcript before its line end is trimmed.
  EXPECT_NE(log.find(" | QS_DoTranscribe: transcribe OK, len=82"), std::string::npos) << log;
  EXPECT_NE(log.find("QS_DoTranscribe: completed OK"), std::string::npos);
}

TEST_F(QuickStartDictationTest, WhisperCancelAndFailureLeaveTheGoal) {
  // A transcript of blanks counts as a failure, not as empty text to append.
  answers.transcript = "  ";
  server.SetHandler(OpenAiHandler(answers));
  OnGoalStep("Goal text", [&](FakeDialogHost& d) {
    desktop.QueueDialog([](FakeDialogHost& recorder) { recorder.Click(kRecorderCancelId); });
    d.Click(kQsTranscribeId);
    EXPECT_EQ(d.Text(kQsAiStatusId), "Recording canceled.");
    desktop.QueueDialog([](FakeDialogHost& recorder) { recorder.Click(kRecorderStopId); });
    d.Click(kQsTranscribeId);
    EXPECT_EQ(d.Text(kQsAiStatusId).rfind("Whisper failed: ", 0), 0u) << d.Text(kQsAiStatusId);
    EXPECT_EQ(d.Text(kQsGoalId), "Goal text");
  });
}

TEST_F(QuickStartDictationTest, LocalRecognizerOutcomes) {
  // A key without the OpenAI form turns the button to the local route.
  CurrentSettings().SpeechApiKey = "not-an-openai-key";
  struct Case {
    std::string body;
    std::string goal;
    std::string status;
  };
  // The three outcomes are trimmed text appended after a blank line, blank output reported as no
  // audio, and a non-zero exit whose stderr text becomes the reason. Only the first changes the
  // goal.
  const std::vector<Case> cases = {
      {"echo '  hello local words  '", "Start\r\n\r\nhello local words", "Local: hello local words"},
      {"echo '   '", "Start", "No audio captured."},
      {"echo 'model missing' >&2; exit 3", "Start", "Local transcribe failed: model missing"},
  };
  for (const Case& c : cases) {
    UseRecognizer(c.body);
    OnGoalStep("Start", [&](FakeDialogHost& d) {
      EXPECT_EQ(d.Text(kQsTranscribeId), "&Transcribe (Local)");
      d.Click(kQsTranscribeId);
      EXPECT_EQ(d.Text(kQsGoalId), c.goal);
      EXPECT_EQ(d.Text(kQsAiStatusId), c.status);
    });
    const std::vector<std::string> args = SplitFields(Trim(StripTrailingNewlines(sandbox.folder.Read("recognizer.args"))), ' ');
    ASSERT_EQ(args.size(), 4u);
    EXPECT_EQ(args[0], "-infile");
    EXPECT_EQ(args[2], "-logfn");
    EXPECT_EQ(args[3], "/dev/null");
    EXPECT_EQ(sandbox.folder.Read("recognizer.wav"), "yes\n");
    EXPECT_FALSE(FolderExists(ParentFolder(args[1])));  // the private folder is gone
  }
  // The recogniser is missing here too, yet the status names the recording: the capture comes
  // first, and its failure ends the run before the recogniser is started.
  SetQuickStartSeams({"", sandbox.folder.File("no-such-recognizer"), 10});
  desktop.audio->failures["open"] = "no capture device";
  OnGoalStep("Start", [&](FakeDialogHost& d) {
    d.Click(kQsTranscribeId);
    EXPECT_EQ(d.Text(kQsAiStatusId), "Local transcribe failed: Recording failed: no capture device");
  });
  // With capture working again the same missing recogniser is reached; only the prefix is
  // compared, and the reason behind it is left open.
  desktop.audio->failures.clear();
  OnGoalStep("Start", [&](FakeDialogHost& d) {
    d.Click(kQsTranscribeId);
    EXPECT_EQ(d.Text(kQsAiStatusId).rfind("Local transcribe failed: ", 0), 0u) << d.Text(kQsAiStatusId);
  });
}

TEST_F(QuickStartDictationTest, DebugLogRedactsKeys) {
  // The constructor stored the same key in the settings. The words around it must survive, so only
  // the key itself is replaced.
  QS_DebugLog("key sk-speech-secret-123 here");
  const std::string log = ReadTextFile(JoinPath(ExecutableFolder(), "Logs/vl_qs_debug.log"));
  EXPECT_EQ(log.find("sk-speech-secret-123"), std::string::npos) << log;
  EXPECT_NE(log.find("key [REDACTED_SECRET] here"), std::string::npos) << log;
}

/// Runs a tool to its end; its exit code.
int RunTool(const std::vector<std::string>& argv) {
  ChildProcess child;
  std::string error;
  // -1 keeps a tool that cannot start apart from the 0 the callers expect.
  if (!child.Start(argv, "", error)) return -1;
  child.CloseStdin();
  return child.Drain(60000, 20, {}).exitCode;
}

/// A spoken phrase made by espeak-ng, resampled by sox and recognised by pocketsphinx (ctest label speech).
TEST(QuickStartSpeech, PocketsphinxRecognizesASpokenPhrase) {
  if (EnvironmentValue("VELMARIS_SPEECH") != "1") GTEST_SKIP() << "runs only as the ctest test labelled speech";
  TempFolder folder;
  const std::string spoken = folder.File("spoken.wav");
  const std::string wav = folder.File("dictation.wav");
  ASSERT_EQ(RunTool({"espeak-ng", "-w", spoken, "open the main window and show the project list"}), 0);
  // 16 kHz, one channel, 16 bits: the format pocketsphinx's usual models expect, whatever rate
  // espeak-ng wrote.
  ASSERT_EQ(RunTool({"sox", spoken, "-r", "16000", "-c", "1", "-b", "16", wav}), 0);
  std::string text;
  std::string error;
  ASSERT_TRUE(QS_RecognizeLocally(wav, text, error)) << error;
  // Any recognised text passes; the exact words are not compared.
  EXPECT_FALSE(Trim(StripTrailingNewlines(text)).empty());
}

}  // namespace
}  // namespace velmaris
