/*
 * Drives the image and speech operations that end in a file, with a scripted server giving the
 * replies and a scratch folder receiving the output. A test picks settings or an answer, runs one
 * operation, then compares the returned path, the last error, the request that was sent and the
 * bytes on disk. Success returns the path and failure returns an empty string. The failure tests
 * place an old file at the target first, or look for the absence of a new one, so a partly
 * finished write would show up.
 */
#include <sys/stat.h>
#include <unistd.h>

#include "ai_clients/openai_files.h"
#include "ai_clients/openai_reply.h"
#include "openai_test_support.h"

namespace velmaris {
namespace {

using testing_support::OpenAiTest;
using testing_support::RecordedRequest;
using testing_support::ScriptedResponse;

// The two image operations differ in the reply form they ask for, and each leaves its choice in
// the response format setting: url after the first, b64_json after the second.
TEST_F(OpenAiTest, ImageUrlAndImageFile) {
  EXPECT_EQ(AIU_GenerateImageUrl(u"A cat"), u"https://images.example/cat.png");
  EXPECT_EQ(AIU_GetImageResponseFormat(), "url");
  const std::string path = folder_.File("cat.png");
  // The path is trimmed before use, so the returned string equals the path without the blanks
  // around it.
  EXPECT_EQ(AIU_GenerateImageToFile(u"A cat", "  " + path + " "), path);
  EXPECT_EQ(folder_.Read("cat.png"), "hello");
  EXPECT_EQ(AIU_GetImageResponseFormat(), "b64_json");
  EXPECT_NE(server_.LastRequest().body.find(R"("model":"gpt-image-1.5")"), std::string::npos);
  // Three blanks trim to nothing, which is refused with code 100.
  EXPECT_EQ(AIU_GenerateImageToFile(u"A cat", "   "), "");
  EXPECT_EQ(AIU_GetLastErrorCode(), 100);
  EXPECT_EQ(LastMessageText(), "File path not specified.");
}

TEST_F(OpenAiTest, ExOperationsApplyTheirOptionsForOneCall) {
  AIU_SetImageModel("gpt-image-1");
  AIU_SetImageQuality("low");
  const std::string path = folder_.File("dog.png");
  // An empty option argument means that the stored setting is used; only the model and the quality
  // are replaced for this call.
  EXPECT_EQ(AIU_GenerateImageToFileEx(u"A dog", path, "dall-e-3", "", "hd", "", "", ""), path);
  const std::string body = server_.LastRequest().body;
  EXPECT_NE(body.find(R"("model":"dall-e-3")"), std::string::npos);
  EXPECT_NE(body.find(R"("quality":"hd")"), std::string::npos);
  EXPECT_EQ(AIU_GetImageModel(), "gpt-image-1");
  EXPECT_EQ(AIU_GetImageQuality(), "low");
  // With each option left empty the body falls back to the stored gpt-image-1, which also shows
  // that dall-e-3 from the call before did not stick.
  EXPECT_EQ(AIU_GenerateImageToFileEx(u"A dog", path, "", "", "", "", "", ""), path);
  EXPECT_NE(server_.LastRequest().body.find(R"("model":"gpt-image-1")"), std::string::npos);
  EXPECT_EQ(AIU_GenerateImageUrlEx(u"A dog", "dall-e-2", "", ""), u"https://images.example/cat.png");
  EXPECT_EQ(AIU_GetImageModel(), "gpt-image-1");
}

TEST_F(OpenAiTest, EditToFile) {
  const std::string source = folder_.Write("in.png", "\x89PNG");
  AIU_SetImageResponseFormat("b64_json");
  const std::string path = folder_.File("out.png");
  // The model passed here holds for this call only; the getter below must give the default
  // gpt-image-1.5 again.
  EXPECT_EQ(AIU_EditImageToFileEx(source, u"Add a hat", path, "dall-e-3", "", "", "", "", ""), path);
  EXPECT_EQ(folder_.Read("out.png"), "hello");
  EXPECT_EQ(server_.LastRequest().Path(), "/v1/images/edits");
  EXPECT_EQ(AIU_GetImageModel(), "gpt-image-1.5");
}

TEST_F(OpenAiTest, Base64ThatStopsEarlyWritesNothing) {
  testing_support::OpenAiAnswers answers;
  // The star is outside the Base64 alphabet and sits after four good characters, so a decoder that
  // stopped there would still hold three bytes to write.
  answers.images = R"({"data":[{"b64_json":"aGVs*bG8="}]})";
  Answer(answers);
  folder_.Write("keep.png", "old image");
  EXPECT_EQ(AIU_GenerateImageToFile(u"A cat", folder_.File("keep.png")), "");
  EXPECT_EQ(AIU_GetLastErrorCode(), 110);
  EXPECT_EQ(LastMessageText(), "Failed to decode base64 image data (invalid Base64 text).");
  EXPECT_EQ(folder_.Read("keep.png"), "old image");

  // Padding alone is not reported as invalid text but as an empty result, so this case has its own
  // message.
  answers.images = R"({"data":[{"b64_json":"===="}]})";
  Answer(answers);
  EXPECT_EQ(AIU_GenerateImageToFile(u"A cat", folder_.File("keep.png")), "");
  EXPECT_EQ(LastMessageText(), "Failed to decode base64 image data (empty result).");
}

TEST_F(OpenAiTest, AFailedImageWriteKeepsTheOldFile) {
  folder_.Write("locked/keep.png", "old image");
  // Mode 0500 blocks adding, renaming or removing entries in the folder, yet not writing into a
  // file already there. The failure expected below therefore depends on the image being written
  // through a new folder entry and not straight into keep.png.
  ASSERT_EQ(::chmod(folder_.File("locked").c_str(), 0500), 0);
  const std::string path = folder_.File("locked/keep.png");
  const bool writable = ::access(folder_.File("locked").c_str(), W_OK) == 0;  // root ignores the mode
  const std::string result = AIU_GenerateImageToFile(u"A cat", path);
  if (!writable) {
    EXPECT_EQ(result, "");
    EXPECT_EQ(AIU_GetLastErrorCode(), 109);
    EXPECT_EQ(LastMessageText(), "Failed to write image file '" + path + "' using F_BJ.");
    EXPECT_EQ(folder_.Read("locked/keep.png"), "old image");
  }
  ::chmod(folder_.File("locked").c_str(), 0700);
  // A folder in the way of the file cannot be replaced whoever runs the test.
  folder_.Write("taken/inner.txt", "x");
  EXPECT_EQ(AIU_GenerateImageToFile(u"A cat", folder_.File("taken")), "");
  EXPECT_EQ(AIU_GetLastErrorCode(), 109);
  EXPECT_EQ(folder_.Read("taken/inner.txt"), "x");
}

TEST_F(OpenAiTest, SpeechBodyAndFile) {
  EXPECT_EQ(AIU_CreateSpeechJSONPayload(u"Hi", "alloy", "tts-1"),
            R"({"input":"Hi","model":"tts-1","response_format":"mp3","voice":"alloy"})");
  // The target already holds text, and the new audio must replace all of it; leftover bytes at the
  // end would break the comparison below.
  folder_.Write("say.mp3", "older and longer audio");
  const std::string path = folder_.File("say.mp3");
  AIU_SetVoice("nova");
  EXPECT_EQ(AIU_TextToSpeech(u"Hi", path), path);
  EXPECT_EQ(folder_.Read("say.mp3"), answers_.speech);
  const RecordedRequest request = server_.LastRequest();
  EXPECT_EQ(request.Path(), "/v1/audio/speech");
  EXPECT_EQ(request.Header("Accept"), "audio/mpeg");
  EXPECT_EQ(request.Header("Content-Type"), "application/json");
  EXPECT_EQ(request.body, R"({"input":"Hi","model":"tts-1","response_format":"mp3","voice":"nova"})");
}

TEST_F(OpenAiTest, SpeechFailures) {
  const std::string path = folder_.File("say.mp3");
  testing_support::OpenAiAnswers answers;
  // A reply that succeeds but has no body counts as a failure with code 104, and must not leave an
  // empty file behind.
  answers.speech = "";
  Answer(answers);
  EXPECT_EQ(AIU_TextToSpeech(u"Hi", path), "");
  EXPECT_EQ(AIU_GetLastErrorCode(), 104);
  EXPECT_EQ(LastMessageText(), "OpenAI TTS returned an empty audio response.");
  EXPECT_NE(::access(path.c_str(), F_OK), 0);  // no file

  server_.SetHandler([](const RecordedRequest&) {
    return ScriptedResponse::Json(401, R"({"error":{"message":"Invalid key"}})");
  });
  EXPECT_EQ(AIU_TextToSpeech(u"Hi", path), "");
  // Searching backwards from position 0 can match only at the start, so this checks the prefix of
  // the message and leaves the rest to the next line.
  EXPECT_EQ(LastMessageText().rfind("HTTP request failed with status 0. ", 0), 0u);
  EXPECT_NE(LastMessageText().find("401"), std::string::npos);

  // The count is taken before the service is switched off, so an equal count afterwards proves
  // that the refusal came before anything was sent.
  const size_t before = server_.RequestCount();
  AIU_SetServiceFlags(1, 1, 1, 0);
  EXPECT_EQ(AIU_TextToSpeech(u"Hi", path), "");
  EXPECT_EQ(LastMessageText(), "OpenAI TTS service is disabled by settings.");
  EXPECT_EQ(server_.RequestCount(), before);
}

}  // namespace
}  // namespace velmaris
