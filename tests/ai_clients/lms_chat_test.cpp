/*
 * Checks the plain local chat call and the text functions behind it. The fixture tests queue one
 * server reply, call Chat with a fixed prompt and compare the returned text with the error state.
 * The remaining tests hand JSON or reasoning text directly to the functions that find the answer
 * in it, so they need no server.
 */
#include "ai_clients/lms_chat.h"

#include "ai_clients/lms_core.h"
#include "ai_clients/lms_test_support.h"

namespace velmaris {
namespace {

using testing_support::ChatPartsReply;
using testing_support::ChatReasoningReply;
using testing_support::ChatTextReply;
using testing_support::ErrorBody;
using testing_support::FakeModel;
using testing_support::ScriptedResponse;

class LmsChatTest : public testing_support::LmsTest {
 protected:
  void SetUp() override {
    LmsTest::SetUp();
    script_.SetModels({{"m", "llm", {"m"}}});
  }
  // The prompt holds quotes and a slash on purpose: in the request body the quotes must be escaped
  // and the slash must not.
  std::u16string Chat() { return LMS_ChatLocalWithSystem("m", u"Be brief.", u"Say \"hi\"/now", 0.5f, 64); }
};

TEST_F(LmsChatTest, SendsSystemAndUserMessagesAndReturnsTheText) {
  // The blanks around the reply are part of the answer and must survive.
  script_.QueueChat(ScriptedResponse::Json(200, ChatTextReply("  hello  ")));
  EXPECT_EQ(Chat(), u"  hello  ");
  EXPECT_EQ(LMS_GetErrorState().code, 0);
  const auto chats = ChatRequests();
  ASSERT_EQ(chats.size(), 1u);
  EXPECT_EQ(chats[0].body,
            R"({"max_tokens":64,"messages":[{"content":"Be brief.","role":"system"},)"
            R"({"content":"Say \"hi\"/now","role":"user"}],"model":"m","stream":false,"temperature":0.5})");
  EXPECT_EQ(LMS_SystemAndUserMessages(u"  ", u"p"), u"[{\"role\":\"user\",\"content\":\"p\"}]");
}

// The expected text is compared as a prefix, since the message of a server error goes on with the
// URL. A reply of blanks is a success here, while the advanced chat reports it as empty content.
TEST_F(LmsChatTest, RepliesAndTheirOutcome) {
  struct Case {
    const char* name;
    ScriptedResponse answer;
    std::u16string reply;
    int32_t code;
    std::string text;
  };
  const Case cases[] = {
      {"content parts", ScriptedResponse::Json(200, ChatPartsReply({"Hel", "lo"})), u"Hello", 0, ""},
      {"reasoning with a quoted answer",
       ScriptedResponse::Json(200, ChatReasoningReply("The user wants a greeting.\nDraft reply:\n\"Hi there.\"")),
       u"Hi there.", 0, ""},
      {"blanks only", ScriptedResponse::Json(200, ChatTextReply("   ")), u"   ", 0, ""},
      {"no text", ScriptedResponse::Json(200, R"({"choices":[{"message":{"content":null}}]})"), u"", 706,
       "Empty assistant content in LM response."},
      {"not JSON", ScriptedResponse::Text(200, "<html>"), u"", 704, "Failed to parse response JSON"},
      {"server error", ScriptedResponse::Json(500, ErrorBody("boom")), u"", 703, "HTTP Error  0: HTP_Request (URL: "},
  };
  for (const Case& c : cases) {
    script_.QueueChat(c.answer);
    EXPECT_EQ(Chat(), c.reply) << c.name;
    EXPECT_EQ(LMS_GetErrorState().code, c.code) << c.name;
    EXPECT_EQ(LMS_GetErrorState().text.substr(0, c.text.size()), c.text) << c.name;
  }
  // The error state is still that of the last case, the server error, whose text has to name the
  // HTTP status.
  EXPECT_NE(LMS_GetErrorState().text.find("500"), std::string::npos) << LMS_GetErrorState().text;
}

// The on-demand load fails as well, and this call then reports its own text about the missing
// model. No chat request may be sent without a model.
TEST_F(LmsChatTest, NoLoadedModel) {
  script_.SetModels({});
  script_.SetLoad(404, "{}", false);
  EXPECT_EQ(Chat(), u"");
  EXPECT_EQ(LMS_GetErrorState().code, 705);
  EXPECT_EQ(LMS_GetErrorState().text, "No currently loaded model available.");
  EXPECT_TRUE(ChatRequests().empty());
}

TEST(LmsReplyText, Shapes) {
  struct Case {
    std::u16string body;
    std::u16string text;
  };
  // Content may be a list that mixes strings with objects holding content or text; the pieces are
  // joined in order, here to "abc". The other shapes keep the reply in different members, and text
  // that is no JSON gives an empty result.
  const Case cases[] = {
      {u"{\"choices\":[{\"message\":{\"content\":[\"a\",{\"content\":\"b\"},{\"text\":\"c\"}]}}]}", u"abc"},
      {u"{\"choices\":[{\"text\":\"legacy\"}]}", u"legacy"},
      {u"{\"output_text\":\"out\"}", u"out"},
      {u"{\"response\":\"r\"}", u"r"},
      {u"not json", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(LMS_ReplyTextOfJson(c.body), c.text);
  EXPECT_EQ(LMS_ExtractReasoning(u"{\"reasoning\":\"why\"}"), u"why");
  EXPECT_EQ(LMS_ExtractReplyText(0), u"");
}

// Looks for the answer inside a model's reasoning. The scan goes line by line and keeps a
// candidate, which a later line may replace.
TEST(LmsStripReasoningPreamble, Lines) {
  struct Case {
    const char* name;
    std::u16string reasoning;
    std::u16string answer;
  };
  // In the first case the quoted "no" is not taken because its line is passed over as a marker.
  // Between quoted phrases the longer wins, so "abcdef" replaces "ab", and a blank line after a
  // candidate keeps "Second." from being considered.
  const Case cases[] = {
      {"markers and headings are passed over",
       u"Thinking about it\nWAIT, one more\nwait maybe\nThe final answer is \"no\"\nPlan:\n\"Yes.\"", u"Yes."},
      {"a long line after a quoted phrase replaces it",
       u"\"Short.\"\nThis line is certainly longer than forty bytes in total.",
       u"This line is certainly longer than forty bytes in total."},
      {"an empty line after a candidate ends the scan", u"\"First.\"\n\n\"Second.\"", u"First."},
      {"a longer quoted phrase inside a line wins", u"\"ab\"\nsay \"abcdef\" ok", u"abcdef"},
      {"draft lines never count", u"Draft one: \"x\"\nDRAFT \"y\"", u""},
      {"CR line ends", u"Goal: nothing\r\"Done.\"\r\n", u"Done."},
      {"nothing", u"   ", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(LMS_StripReasoningPreamble(c.reasoning), c.answer) << c.name;
}

// The reasoning item is skipped even though it has output text, and so is the blank part of the
// message. The next part is returned with its blanks, and its type may be "text" as well as
// "output_text".
TEST(LmsExtractResponsesText, FirstMessageOutputText) {
  EXPECT_EQ(LMS_ExtractResponsesText(
                u"{\"output\":[{\"type\":\"reasoning\",\"content\":[{\"type\":\"output_text\",\"text\":\"no\"}]},"
                u"{\"type\":\"message\",\"content\":[{\"type\":\"output_text\",\"text\":\"  \"},"
                u"{\"type\":\"text\",\"text\":\" yes \"}]}]}"),
            u" yes ");
  EXPECT_EQ(LMS_ExtractResponsesText(u"{\"id\":1}"), u"");
  EXPECT_EQ(LMS_ExtractResponsesText(u"  "), u"");
}

}  // namespace
}  // namespace velmaris
