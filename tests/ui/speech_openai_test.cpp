// Transcription through the real OpenAI client against a loopback server standing in for the API.

#include <gtest/gtest.h>

#include "ai_clients/openai_settings.h"
#include "foundation/app_settings.h"
#include "support/loopback_http_server.h"
#include "support/openai_answers.h"
#include "support/settings_sandbox.h"
#include "ui/speech_settings.h"

namespace velmaris {
namespace {

using testing_support::LoopbackHttpServer;
using testing_support::OpenAiAnswers;
using testing_support::OpenAiHandler;
using testing_support::ReadFormParts;

// Sends real HTTP requests to a local server, so the tests can check both what the caller gets
// back and what went over the wire.
class SpeechOpenAiTest : public ::testing::Test {
 protected:
  SpeechOpenAiTest() {
    server.SetHandler(OpenAiHandler(answers));
    sandbox.SetEnv("VELMARIS_OPENAI_BASE_URL", server.Url("/v1"));
    CurrentSettings().SpeechEnabled = 1;
    // The blanks are deliberate: the Authorization header checked below must carry the key without
    // them.
    CurrentSettings().SpeechApiKey = " sk-speech-key ";
    // "HQ" is a short name, not a model id. The requests and messages below must show it resolved
    // to gpt-4o-transcribe.
    CurrentSettings().SpeechModel = "HQ";
    CurrentSettings().SpeechLanguage = " en ";
  }

  SettingsSandbox sandbox;
  OpenAiAnswers answers;
  LoopbackHttpServer server;
};

TEST_F(SpeechOpenAiTest, AFileOfExactlyTheLimitIsSentOneByteMoreIsNot) {
  const std::string exact = sandbox.folder.Write("exact.wav", std::string(kSpeechUploadLimitBytes, 'w'));
  const std::string over = sandbox.folder.Write("over.wav", std::string(kSpeechUploadLimitBytes + 1, 'w'));
  std::string transcript;
  std::string message;
  // The oversized file goes first, while the request count is still zero. The count then proves
  // that the size is checked before anything is sent.
  EXPECT_FALSE(SpeechTranscribeAudioFile(over, transcript, message));
  EXPECT_EQ(message, "Audio file is too large for OpenAI upload.");
  EXPECT_EQ(server.RequestCount(), 0u);

  ASSERT_TRUE(SpeechTranscribeAudioFile(exact, transcript, message)) << message;
  EXPECT_EQ(transcript, "the quick brown fox\n");  // blanks are trimmed, line breaks are the service's
  // The 19 characters of the phrase plus the kept line break make 20.
  EXPECT_EQ(message, "Transcribed 20 characters.");
  ASSERT_EQ(server.RequestCount(), 1u);
  const auto request = server.LastRequest();
  EXPECT_EQ(request.Header("Authorization"), "Bearer sk-speech-key");
  const auto parts = ReadFormParts(request);
  // front() and back() need at least one part.
  ASSERT_FALSE(parts.empty());
  EXPECT_EQ(parts.front().body, "gpt-4o-transcribe");
  EXPECT_EQ(parts.back().name, "file");
  // The whole file must arrive, since a cut upload could still get a transcript from the scripted
  // server.
  EXPECT_EQ(parts.back().body.size(), static_cast<std::size_t>(kSpeechUploadLimitBytes));
}

TEST_F(SpeechOpenAiTest, AnEmptyAnswerReportsTheClientsError) {
  // Blanks alone are trimmed to nothing, and an empty transcript counts as a failure even though
  // the request succeeded.
  answers.transcript = "  ";
  server.SetHandler(OpenAiHandler(answers));
  const std::string audio = sandbox.folder.Write("a.wav", "RIFF");
  std::string transcript;
  std::string message;
  EXPECT_FALSE(SpeechTranscribeAudioFile(audio, transcript, message));
  EXPECT_EQ(transcript, "");
  // The wording belongs to the client, so the test asks only that there is some.
  EXPECT_FALSE(message.empty());
}

}  // namespace
}  // namespace velmaris

namespace velmaris {
namespace {

TEST_F(SpeechOpenAiTest, ModelsComeFromTheOpenAiModelList) {
  // The list has one model that is not for speech and one id repeated in capitals. The result
  // drops both and keeps the server's order.
  answers.models = R"({"object":"list","data":[{"id":"gpt-4o"},{"id":"whisper-1"},{"id":"WHISPER-1"},)"
                   R"({"id":"gpt-4o-transcribe"}]})";
  server.SetHandler(OpenAiHandler(answers));
  std::string message;
  EXPECT_EQ(LoadSpeechModels(message), "whisper-1\r\ngpt-4o-transcribe");
  EXPECT_EQ(message, "Loaded OpenAI speech models from server.");
  // Read before TestSpeechSettings runs, so the last request is the one made by LoadSpeechModels.
  EXPECT_EQ(server.LastRequest().Path(), "/v1/models");
  EXPECT_EQ(server.LastRequest().Header("Authorization"), "Bearer sk-speech-key");
  // The test passes because the model behind "HQ" is in the list served above.
  EXPECT_TRUE(TestSpeechSettings(message));
  EXPECT_EQ(message, "Speech settings test passed for gpt-4o-transcribe.");
}

}  // namespace
}  // namespace velmaris
