/*
 * Checks speech-to-text against the loopback server: a small recording goes out as a multipart
 * form, and the recorded request is taken apart to compare its fields. The call returns the
 * transcript, or an empty string on failure with the reason in the thread's last error: 100 for a
 * disabled service, 101 for no key, 104 for a failed transfer. Refusals stop before a request is
 * made, which the server's request count proves.
 */
#include <chrono>

#include "ai_clients/openai_speech.h"
#include "openai_test_support.h"

namespace velmaris {
namespace {

using testing_support::OpenAiTest;
using testing_support::ReadFormParts;
using testing_support::ScriptedResponse;

class SpeechToTextTest : public OpenAiTest {
 protected:
  // The length of 12 is given because the literal holds zero bytes; without it the string would
  // end after RIFF.
  std::string Recording() const { return folder_.Write("rec/a.wav", std::string("RIFF\0\0\0\0WAVE", 12)); }
};

TEST_F(SpeechToTextTest, SendsFieldsInOrderThenTheFile) {
  const std::u16string transcript = AIU_SpeechToText(Recording(), " de ", u" Fachbegriffe: K\u00FChler ");
  EXPECT_EQ(transcript, u"the quick brown fox\n");  // untrimmed
  EXPECT_EQ(AIU_GetLastErrorCode(), 0);
  EXPECT_EQ(AIU_GetLastError(), u"");
  ASSERT_EQ(server_.RequestCount(), 1u);
  const auto request = server_.LastRequest();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.Path(), "/v1/audio/transcriptions");
  EXPECT_EQ(request.Header("Authorization"), "Bearer sk-test-key");
  EXPECT_EQ(request.Header("Connection"), "close");
  EXPECT_EQ(request.Header("Expect"), "");
  const auto parts = ReadFormParts(request);
  ASSERT_EQ(parts.size(), 5u);
  // Text fields come first and the file last. Language and prompt arrive trimmed, and the UTF-16
  // prompt arrives as UTF-8, with ü as the two bytes C3 BC.
  const std::pair<const char*, const char*> fields[] = {{"model", "gpt-4o-transcribe"},
                                                        {"response_format", "text"},
                                                        {"language", "de"},
                                                        {"prompt", "Fachbegriffe: K\xC3\xBChler"}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(parts[i].name, fields[i].first);
    EXPECT_EQ(parts[i].body, fields[i].second);
    EXPECT_EQ(parts[i].content_type, "");
  }
  EXPECT_EQ(parts[4].name, "file");
  EXPECT_EQ(parts[4].filename, "a.wav");
  EXPECT_EQ(parts[4].content_type, "audio/wav");
  EXPECT_EQ(parts[4].body, std::string("RIFF\0\0\0\0WAVE", 12));
}

TEST_F(SpeechToTextTest, BlankLanguageAndPromptAreLeftOutAndLongPromptsCutAtAWholeCharacter) {
  AIU_SetTranscriptionModel("whisper-1");
  AIU_SpeechToText(Recording(), "   ", u"  ");
  auto parts = ReadFormParts(server_.LastRequest());
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].body, "whisper-1");
  EXPECT_EQ(parts[1].name, "response_format");
  EXPECT_EQ(parts[2].name, "file");

  // The single a puts each two-byte ä at an odd offset, so the limit of 1024 falls inside one: 1 +
  // 511 * 2 = 1023 bytes fit whole.
  std::u16string prompt = u"a";
  for (int i = 0; i < 600; ++i) prompt += u"\u00E4";  // 1 + 1200 bytes of UTF-8
  AIU_SpeechToText(Recording(), "", prompt);
  parts = ReadFormParts(server_.LastRequest());
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_EQ(parts[2].name, "prompt");
  EXPECT_EQ(parts[2].body.size(), 1023u);  // 1024 would split the last character
  EXPECT_EQ(parts[2].body.substr(parts[2].body.size() - 2), "\xC3\xA4");
}

TEST_F(SpeechToTextTest, AnErrorStatusMakesOneRequest) {
  // A 401 reply ends the call without a second try, whereas the missing file in the next test is
  // tried again.
  server_.SetHandler([](const testing_support::RecordedRequest&) {
    return ScriptedResponse::Json(401, R"({"error":{"message":"Incorrect API key"}})");
  });
  EXPECT_EQ(AIU_SpeechToText(Recording(), "", u""), u"");
  EXPECT_EQ(server_.RequestCount(), 1u);
  EXPECT_EQ(AIU_GetLastErrorCode(), 104);
  const std::string message = LastMessageText();
  EXPECT_EQ(message.rfind("HTTP request failed with status  401. HTP Error: ", 0), 0u) << HTP_WideToUtf8(AIU_GetLastError());
  EXPECT_NE(message.find("Incorrect API key"), std::string::npos);
  EXPECT_NE(HTP_WideToUtf8(AIU_GetLastError()).find("[AIU:AIU_SpeechToText] Error (104): "), std::string::npos);
}

TEST_F(SpeechToTextTest, AMissingFileIsTriedTwice250MsApart) {
  // The steady clock does not follow changes of the system time. Just the lower bound is checked,
  // so a slow machine cannot fail the test.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(AIU_SpeechToText(folder_.File("none.wav"), "", u""), u"");
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::milliseconds(250));
  EXPECT_EQ(server_.RequestCount(), 0u);
  EXPECT_EQ(AIU_GetLastErrorCode(), 104);
  const std::string message = LastMessageText();
  // Status 0 stands for no HTTP reply: the file was not found, so nothing was sent.
  EXPECT_EQ(message.rfind("HTTP request failed with status 0. ", 0), 0u) << message;
  EXPECT_NE(message.find("File not found: " + folder_.File("none.wav")), std::string::npos);
}

TEST_F(SpeechToTextTest, RefusalsSendNothing) {
  // Both obstacles are set at once to fix their order: the service switch is checked before the
  // key, so 100 comes first, and 101 follows once the service is on again.
  AIU_SetServiceFlags(1, 1, 0, 1);
  AIU_SetAPI_Key("");
  EXPECT_EQ(AIU_SpeechToText(Recording(), "", u""), u"");
  EXPECT_EQ(AIU_GetLastErrorCode(), 100);
  EXPECT_EQ(LastMessageText(), "OpenAI transcribe service is disabled by settings.");
  AIU_SetServiceFlags(1, 1, 1, 1);
  EXPECT_EQ(AIU_SpeechToText(Recording(), "", u""), u"");
  EXPECT_EQ(AIU_GetLastErrorCode(), 101);
  EXPECT_EQ(LastMessageText(), "API key not set.");
  EXPECT_EQ(server_.RequestCount(), 0u);
}

TEST_F(SpeechToTextTest, FixedModelVariantsRestoreTheModel) {
  // Differs from the model of each variant, so a variant that left its own model behind would
  // show.
  AIU_SetTranscriptionModel("whisper-1");
  using Variant = std::u16string (*)(std::string_view, std::string_view, std::u16string_view);
  const std::pair<Variant, const char*> variants[] = {
      {AIU_SpeechToText_Gpt4oTranscribe, "gpt-4o-transcribe"},
      {AIU_SpeechToText_Gpt4oMiniTranscribe, "gpt-4o-mini-transcribe"},
      {AIU_SpeechToText_Gpt4oTranscribeDiarize, "gpt-4o-transcribe-diarize"}};
  for (const auto& [variant, model] : variants) {
    EXPECT_EQ(variant(Recording(), "", u""), u"the quick brown fox\n");
    EXPECT_EQ(ReadFormParts(server_.LastRequest())[0].body, model);
    EXPECT_EQ(AIU_GetTranscriptionModel(), "whisper-1");
  }
  // A failed call must restore the model too.
  EXPECT_EQ(AIU_SpeechToText_Gpt4oMiniTranscribe(folder_.File("missing.wav"), "", u""), u"");
  EXPECT_EQ(AIU_GetTranscriptionModel(), "whisper-1");
}

// An empty return does not by itself mean failure; the error code, 0 here, tells the two cases
// apart.
TEST_F(SpeechToTextTest, AnEmptySuccessfulReplyIsAnEmptyTranscriptWithoutError) {
  testing_support::OpenAiAnswers answers;
  answers.transcript = "";
  Answer(answers);
  EXPECT_EQ(AIU_SpeechToText(Recording(), "", u""), u"");
  EXPECT_EQ(AIU_GetLastErrorCode(), 0);
}

}  // namespace
}  // namespace velmaris
