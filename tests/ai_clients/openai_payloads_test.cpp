/*
 * Compares the JSON bodies built for the chat, responses, embeddings and image requests with their
 * exact text. The builders read the shared settings, so a test stores options first and then calls
 * a builder; no request is sent. Exact comparison works because members appear in alphabetical
 * order and most unset options are left out. On bad input a builder returns an empty string and
 * sets the last error.
 */
#include <functional>

#include "ai_clients/openai_payloads.h"
#include "openai_test_support.h"

namespace velmaris {
namespace {

using testing_support::OpenAiTest;

TEST_F(OpenAiTest, MessageListRows) {
  // A row is normally role, star, content; the role is trimmed and lowered while the content keeps
  // its leading blanks. Some entries use up several rows: user_vision takes the next two as text
  // and image, and a tool row marked [image] takes the next as its image and the one after as its
  // text. These nine rows therefore make five messages. In a tool row the part after the result is
  // dropped.
  const AiuMessageList list = {"System*Be brief",
                               " USER *  hi",
                               "tool*call_1*result*ignored",
                               "user_vision",
                               "Look",
                               "data:image/png;base64,AAAA",
                               "tool*call_2*[image]",
                               "data:image/jpeg;base64,BBBB",
                               "tool*Screenshot taken"};
  EXPECT_EQ(AIU_CreateChatJSONPayload(list),
            R"({"max_tokens":4096,"messages":[{"content":"Be brief","role":"system"},{"content":"  hi","role":"user"},)"
            R"({"content":"result","role":"tool","tool_call_id":"call_1"},)"
            R"({"content":[{"text":"Look","type":"text"},{"image_url":{"url":"data:image/png;base64,AAAA"},"type":"image_url"}],"role":"user"},)"
            R"({"content":[{"text":"Screenshot taken","type":"text"},{"image_url":{"url":"data:image/jpeg;base64,BBBB"},"type":"image_url"}],"role":"tool","tool_call_id":"call_2"}],)"
            R"("model":"gpt-4.1-nano","stream":false})");
  EXPECT_EQ(AIU_GetLastErrorCode(), 0);
}

TEST_F(OpenAiTest, UnreadableMessageListsFailWith103) {
  // These lists break in three ways: a row without a star, a vision entry without its image, and
  // one without text and image. A good first row does not help, because one unreadable row fails
  // the whole list.
  const AiuMessageList bad_lists[] = {{"user*a", "no star here"}, {"user*a", "user_vision", "text"}, {"user_vision"}};
  for (const AiuMessageList& list : bad_lists) {
    EXPECT_EQ(AIU_CreateChatJSONPayload(list), "");
    EXPECT_EQ(AIU_GetLastErrorCode(), 103);
    EXPECT_EQ(LastMessageText(), "Failed to build messages array.");
  }
  EXPECT_EQ(AIU_CreateAdvancedJSONPayload({"x"}, {}), "");
  EXPECT_EQ(LastMessageText(), "Failed to build messages array.");  // the earlier error stands
}

TEST_F(OpenAiTest, ChatBodyWithToolsAndSampling) {
  AIU_SetTemperature("0.5");
  AIU_SetTopP("1");
  AIU_SetPresencePenalty("-2");
  AIU_SetSeed(7);
  AIU_SetUser("u1");
  AIU_SetStop("a, ,b");
  AIU_SetResponseFormat("json_object");
  AIU_SetStream(1);
  const std::string body =
      AIU_CreateAdvancedJSONPayload({"user*go"}, {"mouse_click*Clicks at x,y", "*nameless", "speak*Says*more"});
  // Sampling values are stored as text but must appear as JSON numbers, so -2, 0.5 and 1 stand
  // without quotes. The blank stop piece is gone from the array.
  EXPECT_EQ(body,
            R"({"max_tokens":4096,"messages":[{"content":"go","role":"user"}],"model":"gpt-4.1-nano",)"
            R"("presence_penalty":-2,"response_format":{"type":"json_object"},"seed":7,"stop":["a","b"],"stream":true,)"
            R"("temperature":0.5,"tools":[{"function":{"description":"Clicks at x,y","name":"mouse_click","parameters":{}},"type":"function"},)"
            R"(null,{"function":{"description":"Says","name":"speak","parameters":{}},"type":"function"}],"top_p":1,"user":"u1"})");
  // A tool list whose first entry is empty sends no tools.
  EXPECT_EQ(INT_AIU_CreateChatBody({"user*go"}, {"", "speak*Says"}).find("tools"), std::string::npos);
}

TEST_F(OpenAiTest, ResponsesBody) {
  // An empty image argument leaves the image member out, whereas store is written even when it is
  // false.
  EXPECT_EQ(AIU_CreateOpenAIResponsesJSONPayload(u"Hello", ""),
            R"({"input":"Hello","max_output_tokens":4096,"model":"gpt-4.1-nano","store":false})");
  // Exactly four stop entries fit, and all of them must reach the array.
  AIU_SetStop("a,b,c,d");
  AIU_SetTemperature("0.5");
  AIU_SetPreviousResponseId("resp_1");
  AIU_SetStore("TRUE");
  // The image text goes in untrimmed behind a fixed JPEG prefix, so its blanks survive. Letters
  // outside ASCII are written as escapes with upper-case hex digits.
  EXPECT_EQ(AIU_CreateOpenAIResponsesJSONPayload(u"Gr\u00FC\u00DFe", " QUJD "),
            "{\"image\":\"data:image/jpeg;base64, QUJD \",\"input\":\"Gr\\u00FC\\u00DFe\",\"max_output_tokens\":4096,"
            "\"model\":\"gpt-4.1-nano\",\"previous_response_id\":\"resp_1\",\"stop\":[\"a\",\"b\",\"c\",\"d\"],"
            "\"store\":true,\"temperature\":0.5}");
}

TEST_F(OpenAiTest, ResponsesBodyRefusals) {
  struct Case {
    std::function<void()> arrange;
    int32_t code;
    const char* message;
  };
  // The first two cases write to the settings record directly, because the setters would replace a
  // blank model or a zero token limit with a default and the check could not be reached.
  const Case cases[] = {
      {[] { detail::AiuSettingsRecord().Model.clear(); }, 102, "AIU_Model is not set."},
      {[] { detail::AiuSettingsRecord().MaxToken = 0; }, 100, "AIU_MaxToken is not set or invalid."},
      {[] { AIU_SetTools("[{}]"); }, 100, "'tools' parameter is not supported by the legacy Responses API."},
      {[] { AIU_SetResponseFormat("json_object"); }, 100,
       "'response_format' parameter is not supported by the legacy Responses API."},
  };
  for (const Case& c : cases) {
    // Starting from fresh settings keeps the cases apart; otherwise the tools stored by the third
    // case would still be there when the fourth expects the response_format message.
    AIU_Initialize();
    c.arrange();
    EXPECT_EQ(AIU_CreateOpenAIResponsesJSONPayload(u"Hello", ""), "");
    EXPECT_EQ(AIU_GetLastErrorCode(), c.code);
    EXPECT_EQ(LastMessageText(), c.message);
    // The full error text also carries the name of the function that raised it, which the shorter
    // message checked above does not show.
    EXPECT_NE(HTP_WideToUtf8(AIU_GetLastError()).find("[AIU:AIU_CreateOpenAIResponsesJSONPayload]"),
              std::string::npos);
  }
}

TEST_F(OpenAiTest, EmbeddingsBody) {
  AIU_SetUser("u");
  // Trimming serves only the test for empty input: the blanks around the text are sent, while a
  // text of nothing but blanks is refused.
  EXPECT_EQ(AIU_CreateOpenAIEmbeddingsJSONPayload(u" text "), R"({"input":" text ","model":"gpt-4.1-nano","user":"u"})");
  EXPECT_EQ(AIU_CreateOpenAIEmbeddingsJSONPayload(u"   "), "");
  EXPECT_EQ(AIU_GetLastErrorCode(), 100);
  EXPECT_EQ(LastMessageText(), "Input text is empty.");
}

TEST_F(OpenAiTest, ImageBodiesPerFamily) {
  struct Case {
    const char* model;
    const char* quality;
    const char* format;
    const char* body;
  };
  // Each family has its own quality words, so the stored one is translated: for dall-e and
  // chatgpt-image-latest low and auto become standard and high becomes hd, while for gpt-image-1
  // hd becomes high and standard becomes medium. Only the first group sends n and response_format;
  // only gpt-image-1 sends background and output_format.
  const Case cases[] = {
      {"dall-e-3", "low", "jpeg",
       R"({"model":"dall-e-3","n":1,"prompt":"A cat","quality":"standard","response_format":"url","size":"1024x1024"})"},
      {"dall-e-2", "high", "png",
       R"({"model":"dall-e-2","n":1,"prompt":"A cat","quality":"hd","response_format":"url","size":"1024x1024"})"},
      {"chatgpt-image-latest", "auto", "png",
       R"({"model":"chatgpt-image-latest","n":1,"prompt":"A cat","quality":"standard","response_format":"url","size":"1024x1024"})"},
      {"gpt-image-1", "hd", "png",
       R"({"background":"auto","model":"gpt-image-1","output_format":"png","prompt":"A cat","quality":"high","size":"1024x1024"})"},
      {"gpt-image-1", "standard", "webp",
       R"({"background":"auto","model":"gpt-image-1","output_compression":70,"output_format":"webp","prompt":"A cat","quality":"medium","size":"1024x1024"})"},
  };
  for (const Case& c : cases) {
    AIU_SetImageModel(c.model);
    AIU_SetImageQuality(c.quality);
    AIU_SetImageOutputFormat(c.format);
    // The compression is set for each case but appears only in the webp body of gpt-image-1; with
    // png, and in the other family, it has to be left out.
    AIU_SetImageOutputCompression("70");
    EXPECT_EQ(AIU_CreateOpenAIImagesJSONPayload(u"A cat"), c.body) << c.model;
  }
  EXPECT_EQ(AIU_CreateOpenAIImagesJSONPayload(u"  "), "");
  EXPECT_EQ(LastMessageText(), "Prompt is empty.");
}

TEST_F(OpenAiTest, SimpleChatBody) {
  // Without an image the content is a plain string. With one, as in the next call, it becomes an
  // array of a text part and an image part whose data URL is joined from the MIME type and the
  // Base64 text.
  EXPECT_EQ(AIU_CreateSimpleChatJSONPayload(u"Hi", "", ""),
            R"({"max_tokens":4096,"messages":[{"content":"Hi","role":"user"}],"model":"gpt-4.1-nano","stream":false})");
  EXPECT_EQ(AIU_CreateSimpleChatJSONPayload(u"What?", "QUJD", "image/png"),
            R"({"max_tokens":4096,"messages":[{"content":[{"text":"What?","type":"text"},)"
            R"({"image_url":{"url":"data:image/png;base64,QUJD"},"type":"image_url"}],"role":"user"}],"model":"gpt-4.1-nano","stream":false})");
}

}  // namespace
}  // namespace velmaris
