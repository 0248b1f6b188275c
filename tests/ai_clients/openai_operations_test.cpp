/*
 * Runs the chat, vision, computer use and tool call operations from the arguments to the analysed
 * result. Most tests let the fixture's server answer, then check the returned text or count, the
 * last error and the body that was posted. Replacing the server's handler brings in HTTP failures.
 * Tool calls come back in two layouts: rows of id, name and arguments joined by bars, or JSON
 * objects that start at index 1 with mouse positions scaled to the real screen.
 */
#include "ai_clients/openai_operations.h"
#include "ai_clients/openai_reply.h"
#include "openai_test_support.h"

namespace velmaris {
namespace {

using testing_support::OpenAiTest;
using testing_support::RecordedRequest;
using testing_support::ScriptedResponse;

// The three calls cover the forms that arguments can take: JSON text inside a string, a plain
// object, and no arguments at all.
constexpr const char* kToolReply =
    R"({"choices":[{"message":{"content":null,"tool_calls":[)"
    R"({"id":"c1","type":"function","function":{"name":"mouse_click","arguments":"{\"x\":100,\"y\":50}"}},)"
    R"({"id":"c2","type":"function","function":{"name":"speak","arguments":{"text":"hi"}}},)"
    R"({"id":"c3","type":"function","function":{"name":"wait"}}]},"finish_reason":"tool_calls"}]})";

TEST_F(OpenAiTest, ChatOperationsReturnTheAnalysedContent) {
  EXPECT_EQ(AIU_ChatCompletion(u"Hi", "", ""), u"Hello there");
  EXPECT_EQ(AIU_ChatCompletion_WithHistory({"system*Be kind", "user*Hi"}), u"Hello there");
  // The whole body can be compared as one string because its members are written in alphabetical
  // order. Each history row is split at the star into role and content.
  EXPECT_EQ(server_.LastRequest().body,
            R"({"max_tokens":4096,"messages":[{"content":"Be kind","role":"system"},{"content":"Hi","role":"user"}],)"
            R"("model":"gpt-4.1-nano","stream":false})");
  EXPECT_EQ(AIU_ResponsesCompletion(u"Hi", ""), u"Plain answer");
  // The vector comes back as the text of a JSON array, with the numbers in their shortest form.
  EXPECT_EQ(AIU_CreateEmbedding(u"text"), u"[0.25,-1.5,3]");
  EXPECT_EQ(AIU_GetLastErrorCode(), 0);
}

TEST_F(OpenAiTest, HistoryChatFailures) {
  // A row without a star has no role, so the message list cannot be built and the code is 103; a
  // failed request further down gives 104.
  EXPECT_EQ(AIU_ChatCompletion_WithHistory({"no star"}), u"");
  EXPECT_EQ(AIU_GetLastErrorCode(), 103);
  server_.SetHandler([](const RecordedRequest&) { return ScriptedResponse::Json(500, "{}"); });
  EXPECT_EQ(AIU_ChatCompletion_WithHistory({"user*Hi"}), u"");
  EXPECT_EQ(AIU_GetLastErrorCode(), 104);
  EXPECT_EQ(LastMessageText(), "HTTP Request Failed. Status:  0");
}

TEST_F(OpenAiTest, VisionChecksAndFile) {
  // A blank image is refused even though a MIME type was given, and the next call shows the
  // reverse: image data without a type.
  EXPECT_EQ(AIU_VisionCompletion(u"What?", " ", "image/png"), u"");
  EXPECT_EQ(LastMessageText(), "Image Base64 data is empty.");
  EXPECT_EQ(AIU_VisionCompletion(u"What?", "QUJD", ""), u"");
  EXPECT_EQ(LastMessageText(), "Image MIME type is empty.");

  // The upper-case extension must still be recognised as image/png. The three bytes ABC encode to
  // QUJD, which is what the data URL has to end with.
  const std::string png = folder_.Write("shot.PNG", "ABC");
  EXPECT_EQ(AIU_VisionFromFile(u"What?", png, ""), u"Hello there");
  EXPECT_NE(server_.LastRequest().body.find(R"("url":"data:image/png;base64,QUJD")"), std::string::npos);
  const std::string tiff = folder_.Write("shot.tiff", "ABC");
  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {{" ", "Image file path is empty."},
                        {folder_.File("none.png"), "Image file not found: " + folder_.File("none.png")},
                        {tiff, "Unsupported image extension. Use png/jpg/jpeg/webp/gif/bmp or pass imageMimeType."}};
  for (const Case& c : cases) {
    EXPECT_EQ(AIU_VisionFromFile(u"What?", c.path, ""), u"");
    EXPECT_EQ(AIU_GetLastErrorCode(), 100);
    EXPECT_EQ(LastMessageText(), c.message);
  }
  // An explicit MIME type takes the place of the lookup by extension, so the same file that failed
  // in the table is now accepted.
  EXPECT_EQ(AIU_VisionFromFile(u"What?", tiff, "IMAGE/TIFF"), u"Hello there");
}

TEST_F(OpenAiTest, ComputerUseSendsItsToolAndRestoresTheSettings) {
  // A model other than the default is stored first, since only then can the getter below tell a
  // restored setting from a reset one.
  AIU_SetModel("my-model");
  EXPECT_EQ(AIU_ComputerUse(u"Open the site"), u"");
  // The responses builder refuses tools, so the request never goes out; the settings come back either way.
  EXPECT_EQ(AIU_GetLastErrorCode(), 100);
  EXPECT_EQ(LastMessageText(), "'tools' parameter is not supported by the legacy Responses API.");
  EXPECT_EQ(AIU_GetModel(), "my-model");
  EXPECT_EQ(AIU_GetTools(), "");
  EXPECT_EQ(server_.RequestCount(), 0u);
  AIU_SetAPI_Key("");
  EXPECT_EQ(AIU_ComputerUse(u"x"), u"");
  EXPECT_EQ(AIU_GetLastErrorCode(), 101);
}

TEST_F(OpenAiTest, ToolCallsAsIdNameArguments) {
  std::vector<std::string> results;
  // Arguments given as a string are unwrapped to their inner JSON, an object is written out as
  // text, and missing arguments become an empty object.
  EXPECT_EQ(AIU_AnalyzeResponseForToolCalls(HTP_Utf8ToWide(kToolReply), results), 3);
  const std::vector<std::string> expected = {"c1|mouse_click|{\"x\":100,\"y\":50}", "c2|speak|{\"text\":\"hi\"}",
                                             "c3|wait|{}"};
  EXPECT_EQ(results, expected);
  // A reply with plain text is turned into one speak call with null as its id, so a caller can
  // handle text and tool calls in the same way.
  EXPECT_EQ(AIU_AnalyzeResponseForToolCalls(uR"({"choices":[{"message":{"content":"Just text"}}]})", results), 1);
  EXPECT_EQ(results, std::vector<std::string>{"null|speak|Just text"});
  // Null content without calls is a valid reply with nothing to do: the count is 0, not -1, and
  // the row from the previous call is cleared.
  EXPECT_EQ(AIU_AnalyzeResponseForToolCalls(uR"({"choices":[{"message":{"content":null}}]})", results), 0);
  EXPECT_TRUE(results.empty());
  EXPECT_EQ(AIU_AnalyzeResponseForToolCalls(uR"({"choices":[{"message":{"tool_calls":[]}}]})", results), 0);
  // The second call has no id. One bad entry fails the whole reply, so the good first entry is
  // dropped too, and the index in the message counts from 0.
  EXPECT_EQ(AIU_AnalyzeResponseForToolCalls(
                uR"({"choices":[{"message":{"tool_calls":[{"id":"a","function":{"name":"x"}},{"function":{"name":"y"}}]}}]})",
                results),
            -1);
  EXPECT_TRUE(results.empty());
  EXPECT_EQ(LastMessageText(), "Malformed tool_call object found in response at index 1");
  EXPECT_EQ(AIU_AnalyzeResponseForToolCalls(u"not json", results), -1);
  EXPECT_EQ(AIU_GetLastErrorCode(), 106);
}

TEST_F(OpenAiTest, OperatorStepPostsToolsAndReadsCalls) {
  testing_support::OpenAiAnswers answers;
  answers.chat = kToolReply;
  Answer(answers);
  std::vector<std::string> results;
  EXPECT_EQ(AIU_Operator_RunStep({"user*Click OK"}, {"mouse_click*Click"}, results), 3);
  // The part of a tool row before the star becomes the function name and the part after it the
  // description.
  EXPECT_NE(server_.LastRequest().body.find(R"("tools":[{"function":{"description":"Click","name":"mouse_click")"),
            std::string::npos);
  server_.SetHandler([](const RecordedRequest&) { return ScriptedResponse::Json(429, "{}"); });
  EXPECT_EQ(AIU_Operator_RunStep({"user*Click OK"}, {"mouse_click*Click"}, results), -1);
  EXPECT_EQ(LastMessageText(), "HTTP Request Failed: 0");
}

TEST_F(OpenAiTest, ScaledMouseClicks) {
  testing_support::OpenAiAnswers answers;
  answers.chat = kToolReply;
  Answer(answers);
  std::vector<std::string> results;
  // Both axes give a factor of 1.5 (1920/1280 and 1080/720), so the click at 100,50 must arrive as
  // 150,75. The names match in any letter case, and the unrelated row has no effect.
  const std::vector<std::string> screen = {"real_screen_width*1920", "AI_VIEW_WIDTH*1280", "real_screen_height*1080",
                                           "ai_view_height*720", "other*5"};
  EXPECT_EQ(AIU_ChatToolCallsScaled({"user*Click OK"}, {"mouse_click*Click"}, screen, results), 3);
  // Three calls fill four slots: index 0 stays empty and the calls start at 1, so the returned
  // count is one less than the size of the list.
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results[0], "");
  EXPECT_EQ(results[1],
            R"({"function":{"arguments":"{\"x\":150,\"y\":75}","name":"mouse_click"},"id":"c1","type":"function"})");
  // Only the click is rewritten; the speak call keeps its arguments as an object and is not turned
  // into a string.
  EXPECT_EQ(results[2], R"({"function":{"arguments":{"text":"hi"},"name":"speak"},"id":"c2","type":"function"})");
  EXPECT_EQ(server_.LastRequest().Header("Content-Type"), "application/json");

  Answer(testing_support::OpenAiAnswers{});
  // Without tool calls in the reply the plain text takes slot 1 and the count is 1.
  EXPECT_EQ(AIU_ChatToolCallsScaled({"user*Hi"}, {""}, {}, results), 1);
  EXPECT_EQ(results, (std::vector<std::string>{"", "Hello there"}));
  server_.SetHandler([](const RecordedRequest&) { return ScriptedResponse::Json(500, "{}"); });
  EXPECT_EQ(AIU_ChatToolCallsScaled({"user*Hi"}, {""}, {}, results), -1);
  // A failed request shows only in the -1 here, because the last error code stays 0; a caller has
  // to test the return value.
  EXPECT_EQ(AIU_GetLastErrorCode(), 0);
}

}  // namespace
}  // namespace velmaris
