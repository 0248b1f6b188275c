/*
 * Feeds reply texts straight to the analysers for chat, completion, embeddings and image replies
 * and checks what they leave in the shared last-reply state: content, finish reason, token counts,
 * error and embedding values. Each analysis replaces the state of the one before, so several tests
 * run good and bad replies in turn to catch stale values. A fake clipboard stands in for the
 * system one, since some analysers also copy the content there.
 */
#include "ai_clients/openai_reply.h"
#include "openai_test_support.h"
#include "platform/clipboard.h"

namespace velmaris {
namespace {

using testing_support::OpenAiTest;

// Keeps the clipboard in memory, so the tests neither depend on the desktop nor change it.
class FakeClipboard : public ClipboardBackend {
 public:
  bool SetText(const std::u16string& text) override {
    text_ = text;
    // Counting the calls shows whether a copy took place even when the text is the same as before.
    ++sets_;
    return true;
  }
  bool GetText(std::u16string& text) override {
    text = text_;
    return true;
  }
  std::u16string text_;
  int sets_ = 0;
};

// Adds the fake clipboard to the common fixture for the length of one test.
class ReplyTest : public OpenAiTest {
 protected:
  void SetUp() override {
    OpenAiTest::SetUp();
    // The backend is passed as a plain pointer to a member of this fixture, so it must be taken
    // back before the fixture is destroyed, which TearDown does.
    SetClipboardBackend(&clipboard_);
  }
  void TearDown() override { SetClipboardBackend(nullptr); }
  FakeClipboard clipboard_;
};

TEST_F(ReplyTest, ChatReplyWithContent) {
  // An error is planted first, so the checks below prove that a successful analysis clears both
  // the code and the text.
  AIU_SetError("Earlier", "stale", 104);
  AnalyzeOpenAIChatResponse(HTP_Utf8ToWide(answers_.chat), 1);
  EXPECT_EQ(AIU_GetLastErrorCode(), 0);
  EXPECT_EQ(AIU_GetLastError(), u"");
  EXPECT_EQ(AIU_GetLastContent(), u"Hello there");
  EXPECT_EQ(AIU_GetLastContentAnsi(), "Hello there");
  EXPECT_EQ(AIU_GetLastWordCount(), 2);
  EXPECT_EQ(AIU_GetLastFinishReason(), u"stop");
  EXPECT_EQ(AIU_GetLastPromptTokens(), 5);
  EXPECT_EQ(AIU_GetLastCompletionTokens(), 2);
  EXPECT_EQ(AIU_GetLastTotalTokens(), 7);
  EXPECT_EQ(AIU_GetLastToolCallFlag(), 0);
  EXPECT_EQ(clipboard_.text_, u"Hello there");
}

// Each row runs with copying forced on, so the clipboard check at the end covers the whole table.
TEST_F(ReplyTest, ChatReplyShapes) {
  struct Case {
    const char* reply;
    int32_t code;
    const char* message;
    const char16_t* content;
    int32_t words;
    int32_t prompt_tokens;
  };
  // Words are separated at each single blank, so the two blanks in "a  b" give 3. Token counts
  // read 0 when the reply has no usage, but -1 when the member has the wrong type or the analysis
  // ended in an error. An API error becomes the content as well, with the quotation marks as part
  // of the text. Blanks before the opening brace are allowed; an array at the top is not.
  const Case cases[] = {
      {R"({"choices":[{"message":{"content":null},"finish_reason":"stop"}]})", 0, "", u"", 0, 0},
      {R"({"choices":[{"message":{"content":"a  b"}}]})", 0, "", u"a  b", 3, 0},
      {R"(  {"choices":[{"message":{"content":"x\\ny"}}],"usage":{"prompt_tokens":{}}})", 0, "", u"x\\ny", 1, -1},
      {R"({"error":{"message":"Invalid key"}})", 108, "API error response: Invalid key", u"\"Error: Invalid key\"", 0,
       -1},
      {R"({"error":"Plain failure"})", 108, "API error response: Plain failure", u"\"Error: Plain failure\"", 0, -1},
      {R"([{"choices":[]}])", 106, "Input for analysis does not start with '{'.", u"", 0, -1},
      {"   ", 100, "Input JSON string for analysis is empty.", u"", 0, -1},
      {R"({"choices":[})", 106, "Failed to parse JSON. ", u"", 0, -1},
      {R"({"choices":[]})", 107, "No 'choices' array found or empty.", u"", 0, -1},
      {R"({"choices":[{"message":{}}]})", 107, "No 'content' field found in message.", u"", 0, -1},
      {R"({"choices":[{"message":{"content":[{"type":"text"}]}}]})", 107, "'content' field has unexpected type ( 2).",
       u"", 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    AnalyzeOpenAIChatResponse(HTP_Utf8ToWide(c.reply), 1);
    EXPECT_EQ(AIU_GetLastErrorCode(), c.code);
    // Only the beginning is compared, because some messages, such as the one for a parse failure,
    // may go on with further detail.
    EXPECT_EQ(LastMessageText().substr(0, std::string(c.message).size()), c.message);
    EXPECT_EQ(AIU_GetLastContent(), c.content);
    EXPECT_EQ(AIU_GetLastWordCount(), c.words);
    EXPECT_EQ(AIU_GetLastPromptTokens(), c.prompt_tokens);
  }
  EXPECT_EQ(clipboard_.text_, u"x\\ny");  // the last content copied; errors and empty content never are
}

TEST_F(ReplyTest, ToolCallsAreKeptAsJson) {
  AnalyzeOpenAIChatResponse(
      uR"({"choices":[{"message":{"content":null,"tool_calls":[{"id":"c1","type":"function",)"
      uR"("function":{"name":"speak","arguments":"{\"t\":1}"}}]},"finish_reason":"tool_calls"}],"usage":{"total_tokens":3}})",
      1);
  EXPECT_EQ(AIU_GetLastErrorCode(), 0);
  EXPECT_EQ(AIU_GetLastToolCallFlag(), 1);
  // Null content with tool calls is replaced by a fixed marker, which is also what reaches the
  // clipboard; the calls themselves are kept separately.
  EXPECT_EQ(AIU_GetLastContent(), u"[Tool Call Requested]");
  // The calls are written out again and not cut from the reply, so their members are now in
  // alphabetical order.
  EXPECT_EQ(AIU_GetLastToolCallsJSON(),
            uR"([{"function":{"arguments":"{\"t\":1}","name":"speak"},"id":"c1","type":"function"}])");
  EXPECT_EQ(AIU_GetLastFinishReason(), u"tool_calls");
  EXPECT_EQ(AIU_GetLastTotalTokens(), 3);
  EXPECT_EQ(AIU_GetLastPromptTokens(), 0);  // no such member reads as 0
  EXPECT_EQ(clipboard_.text_, u"[Tool Call Requested]");
}

TEST_F(ReplyTest, ClipboardModes) {
  for (int32_t clipboard_switch : {0, 1}) {
    AIU_SetClipboardCopy(clipboard_switch);
    // Mode 0 never copies and mode 1 does so whatever the switch says; -1 and 2 both leave the
    // decision to the switch.
    for (int32_t mode : {0, 1, -1, 2}) {
      // The same fake serves all eight combinations, so the count has to start again for each.
      clipboard_.sets_ = 0;
      AnalyzeOpenAIChatResponse(HTP_Utf8ToWide(answers_.chat), mode);
      const bool expected = mode == 1 || (mode != 0 && clipboard_switch == 1);
      EXPECT_EQ(clipboard_.sets_, expected ? 1 : 0) << "switch " << clipboard_switch << " mode " << mode;
    }
  }
}

TEST_F(ReplyTest, ContentTooLargeForTheClipboardIsLoggedThenCleared) {
  // The size limit applies to the clipboard only: all 600000 characters must still be kept as
  // content.
  const std::string big(600000, 'w');
  AnalyzeOpenAIChatResponse(HTP_Utf8ToWide(R"({"choices":[{"message":{"content":")" + big + R"("}}]})"), 1);
  EXPECT_EQ(clipboard_.sets_, 0);
  EXPECT_EQ(AIU_GetLastErrorCode(), 0);
  EXPECT_EQ(AIU_GetLastContent().size(), 600000u);
  // The analysis ends successfully and resets the error code, so the log is the one place where
  // code 199 can still be seen.
  const std::string log = AIU_GetErrorLog();
  EXPECT_NE(log.find("[AIU:AnalyzeOpenAIChatResponse] Error (199): Content too large for clipboard."),
            std::string::npos);
}

TEST_F(ReplyTest, CompletionStyleReply) {
  // This reader takes the answer from the text member of the first choice, not from a message
  // object as the chat reader does.
  AnalyzeOpenAIResponsesResponse(HTP_Utf8ToWide(answers_.responses), 0);
  EXPECT_EQ(AIU_GetLastErrorCode(), 0);
  EXPECT_EQ(AIU_GetLastContent(), u"Plain answer");
  EXPECT_EQ(AIU_GetLastWordCount(), 2);
  EXPECT_EQ(AIU_GetLastTotalTokens(), 5);
  // A reply built around output instead of choices is not understood here and counts as missing
  // data.
  AnalyzeOpenAIResponsesResponse(uR"({"output":[{"type":"message"}]})", 0);
  EXPECT_EQ(AIU_GetLastErrorCode(), 107);
  EXPECT_EQ(LastMessageText(), "No 'choices' array found or empty.");
  AnalyzeOpenAIResponsesResponse(uR"({"choices":[{"finish_reason":"stop"}]})", 0);
  EXPECT_EQ(LastMessageText(), "No 'text' field found in choices[0].");
  // The analysis stopped at the missing text, so the token count reads -1, not the 5 left by the
  // first reply.
  EXPECT_EQ(AIU_GetLastTotalTokens(), -1);
  AnalyzeOpenAIResponsesResponse(uR"({"error":"plain"})", 0);  // only the chat reader accepts a plain error text
  EXPECT_EQ(AIU_GetLastErrorCode(), 107);
  AnalyzeOpenAIResponsesResponse(u"[1]", 0);
  EXPECT_EQ(LastMessageText(), "Input does not appear to be JSON object.");
}

TEST_F(ReplyTest, EmbeddingsReply) {
  AnalyzeOpenAIEmbeddingsResponse(HTP_Utf8ToWide(answers_.embeddings));
  EXPECT_EQ(AIU_GetLastErrorCode(), 0);
  EXPECT_EQ(AIU_GetLastContent(), u"[0.25,-1.5,3]");
  EXPECT_EQ(AIU_GetLastFinishReason(), u"OK");
  EXPECT_EQ(AIU_GetLastTotalTokens(), 4);
  std::vector<long double> values;
  ASSERT_EQ(AIU_GetLastEmbedding(values), 3);
  // The three values are exact in binary, so they can be compared for equality without a
  // tolerance.
  EXPECT_EQ(values[0], 0.25L);
  EXPECT_EQ(values[1], -1.5L);
  EXPECT_EQ(values[2], 3.0L);

  struct Case {
    const char16_t* reply;
    int32_t code;
    const char* message;
  };
  // The first case shows that one bad element spoils the whole vector: 0.5 is fine, but a number
  // with an exponent is not accepted.
  const Case cases[] = {
      {uR"({"data":[{"embedding":[0.5,1.5e-05]}]})", 107, "Non-numeric value '1.5e-05' in embedding idx  1."},
      {uR"({"data":[]})", 107, "No 'data' array found in response or it is empty."},
      {uR"({"data":[{"embedding":"x"}]})", 107, "Field 'data[0].embedding' is not a JSON array."},
      {uR"({"data":[{}]})", 107, "No embedding array found at 'data[0].embedding'. "},
      {uR"({"error":{"message":"Invalid key"}})", 108, "API error response: Invalid key"},
  };
  for (const Case& c : cases) {
    AnalyzeOpenAIEmbeddingsResponse(c.reply);
    EXPECT_EQ(AIU_GetLastErrorCode(), c.code);
    EXPECT_EQ(LastMessageText().substr(0, std::string(c.message).size()), c.message);
    // The output vector still holds three values when the first case starts, so this also proves
    // that a failed read empties it.
    EXPECT_EQ(AIU_GetLastEmbedding(values), 0);
    EXPECT_TRUE(values.empty());
  }
  EXPECT_EQ(AIU_GetLastFinishReason(), u"ERROR");

  // This analyser takes no copy mode, so the switch alone decides, and the error text is copied
  // too.
  AIU_SetClipboardCopy(1);
  AnalyzeOpenAIEmbeddingsResponse(uR"({"error":{"message":"Invalid key"}})");
  EXPECT_EQ(clipboard_.text_, u"\"Error: Invalid key\"");
  // An empty vector is a valid reply. A count of 0 therefore does not mean failure by itself; the
  // error code has to be checked as well.
  AnalyzeOpenAIEmbeddingsResponse(uR"({"data":[{"embedding":[]}],"usage":{"total_tokens":1}})");
  EXPECT_EQ(AIU_GetLastErrorCode(), 0);
  EXPECT_EQ(AIU_GetLastContent(), u"[]");
  EXPECT_EQ(clipboard_.text_, u"[]");
  EXPECT_EQ(AIU_GetLastEmbedding(values), 0);
}

TEST_F(ReplyTest, ImagesReplyFollowsTheResponseFormatSetting) {
  // The prepared reply carries both a URL and Base64 data, and the same text is analysed twice, so
  // only the response format setting can explain the different content.
  AnalyzeOpenAIImagesResponse(HTP_Utf8ToWide(answers_.images));
  EXPECT_EQ(AIU_GetLastContent(), u"https://images.example/cat.png");
  EXPECT_EQ(AIU_GetLastFinishReason(), u"OK");
  EXPECT_EQ(AIU_GetLastTotalTokens(), 0);
  AIU_SetImageResponseFormat("b64_json");
  AnalyzeOpenAIImagesResponse(HTP_Utf8ToWide(answers_.images));
  EXPECT_EQ(AIU_GetLastContent(), u"aGVsbG8=");
  AIU_SetImageResponseFormat("url");
  // The setting is strict: Base64 data is not used as a substitute when a URL was asked for.
  AnalyzeOpenAIImagesResponse(uR"({"data":[{"b64_json":"aGVsbG8="}]})");
  EXPECT_EQ(AIU_GetLastErrorCode(), 107);
  EXPECT_EQ(LastMessageText(), "No image URL found in response.");
  // As with chat replies, the API's message becomes the content in quotation marks, and the finish
  // reason changes from OK to ERROR.
  AnalyzeOpenAIImagesResponse(uR"({"error":{"message":"Bad prompt"}})");
  EXPECT_EQ(AIU_GetLastErrorCode(), 108);
  EXPECT_EQ(AIU_GetLastFinishReason(), u"ERROR");
  EXPECT_EQ(AIU_GetLastContent(), u"\"Error: Bad prompt\"");
}

}  // namespace
}  // namespace velmaris
