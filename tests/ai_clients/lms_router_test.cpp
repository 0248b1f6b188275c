/*
 * Checks the prompt and payload builders on their own, then the router's outcome for each provider
 * word: text returned, error code and text, and the request body sent. Call clears the error state
 * before each request, so several calls can share a test. The codes separate the stages: 708 for
 * an unknown provider, 706 for a payload that can't be built, and 703 for a call that failed or
 * lacked a key or configuration.
 */
#include "ai_clients/lms_router.h"

#include "ai_clients/agnes_state.h"
#include "ai_clients/lms_core.h"
#include "ai_clients/lms_placeholders.h"
#include "ai_clients/lms_test_support.h"
#include "ai_clients/openai_settings.h"

namespace velmaris {
namespace {

using testing_support::ChatReasoningReply;
using testing_support::ChatTextReply;
using testing_support::ScriptedResponse;

class LmsRouterTest : public testing_support::LmsTest {
 protected:
  // Temperature and token limit are 0 here, and the Agnes payload leaves out zero values, so the
  // expected bodies below have neither field.
  std::u16string Call(std::string_view provider, std::string_view model = "agnes-2.5-flash", int32_t useTools = 0) {
    LMS_SetError(0, "");
    return LMS_CallExternalProvider(provider, model, u"S", u"P", 0.0f, 0, useTools);
  }
};

TEST(LmsRouterBuilders, FramedPromptAndMessages) {
  // Both parts are trimmed, and the labels appear only when both have text. With one part blank,
  // the other is returned bare.
  EXPECT_EQ(LMS_FramePrompt(u" sys ", u" ask "), u"System:\r\nsys\r\n\r\nUser:\r\nask");
  EXPECT_EQ(LMS_FramePrompt(u"  ", u" ask "), u"ask");
  EXPECT_EQ(LMS_FramePrompt(u"sys", u""), u"sys");
  std::string messages;
  // The list is never left empty here: with both prompts blank, one user message with empty
  // content remains. With only a system text, no user message is added.
  EXPECT_TRUE(LMS_BuildMessages(u"", u"", messages));
  EXPECT_EQ(messages, R"([{"content":"","role":"user"}])");
  EXPECT_TRUE(LMS_BuildMessages(u" s ", u"", messages));
  EXPECT_EQ(messages, R"([{"content":"s","role":"system"}])");
  std::string error;
  EXPECT_EQ(LMS_BuildAgnesPayload(" m ", u"", u"P\u00e9", 0.0f, 0, error),
            R"({"messages":[{"content":"P\u00E9","role":"user"}],"model":"m","stream":false})");
  // The temperature is rounded to three decimals, so 0.12345 is written as 0.123.
  EXPECT_EQ(LMS_BuildAgnesPayload("m", u"", u"P", 0.12345f, 9, error),
            R"({"max_tokens":9,"messages":[{"content":"P","role":"user"}],"model":"m","stream":false,)"
            R"("temperature":0.123})");
  EXPECT_EQ(LMS_BuildAgnesPayload("  ", u"", u"P", 0.0f, 0, error), "");
  EXPECT_EQ(error, "Agnes model is empty.");
}

TEST_F(LmsRouterTest, AliasesAreNotProvidersHere) {
  // These words are aliases that LMS_SplitProviderSelector understands ("xai" becomes "grok",
  // "aio" becomes "openrouter"). The router doesn't translate them, so a selector must be split
  // before its provider word gets here.
  for (const char* word : {"xai", "aio", "local", ""}) {
    EXPECT_EQ(Call(word), u"") << word;
    EXPECT_EQ(LMS_GetErrorState().code, 708) << word;
    EXPECT_EQ(LMS_GetErrorState().text, "Unsupported external provider: " + std::string(word));
  }
  EXPECT_EQ(server_.RequestCount(), 0u);
}

TEST_F(LmsRouterTest, AgnesBranch) {
  AGN_SetAPI_Key("K");
  script_.QueueChat(ScriptedResponse::Json(200, ChatTextReply("answer")));
  EXPECT_EQ(Call(" AGNES "), u"answer");
  EXPECT_EQ(LMS_GetErrorState().code, 0);
  EXPECT_EQ(server_.LastRequest().body,
            R"({"messages":[{"content":"S","role":"system"},{"content":"P","role":"user"}],)"
            R"("model":"agnes-2.5-flash","stream":false})");

  script_.QueueChat(ScriptedResponse::Json(200, ChatTextReply("answer")));
  // Asking for tools doesn't fail the call: the code stays 0 and only the text holds a notice.
  // Callers must therefore judge success by the code, not by an empty text.
  EXPECT_EQ(Call("agnes", "agnes-2.5-flash", 1), u"answer");
  EXPECT_EQ(LMS_GetErrorState().code, 0);
  EXPECT_EQ(LMS_GetErrorState().text, "Cloud provider path currently ignores use_tools flag. ");

  // The answer is taken from the last line of the reasoning, with its quotation marks removed,
  // while the whole reasoning stays readable afterwards.
  script_.QueueChat(ScriptedResponse::Json(200, ChatReasoningReply("Let me think.\n\"Final.\"")));
  EXPECT_EQ(Call("agnes"), u"Final.");
  EXPECT_EQ(LMS_GetLastReasoning(), "Let me think.\n\"Final.\"");

  // The 500 characters before the line break are cut to 400 in the error text, so a long server
  // reply can't flood it.
  script_.QueueChat(ScriptedResponse::Text(500, std::string(500, 'x') + "\r\nsecond"));
  EXPECT_EQ(Call("agnes"), u"");
  EXPECT_EQ(LMS_GetErrorState().code, 703);
  EXPECT_EQ(LMS_GetErrorState().text, "Agnes HTTP request failed (0): " + std::string(400, 'x'));

  EXPECT_EQ(Call("agnes", ""), u"");
  EXPECT_EQ(LMS_GetErrorState().code, 706);
  EXPECT_EQ(LMS_GetErrorState().text, "Agnes request payload failed: Agnes model is empty.");
}

TEST_F(LmsRouterTest, PlaceholderCloudsAndTheEndpointProfileFail) {
  const ScopedEnvironment deepseek = ScopedEnvironment::Unset("DEEPSEEK_API_KEY");
  const ScopedEnvironment openrouter = ScopedEnvironment::Unset("OPENROUTER_API_KEY");
  AID_Initialize();
  AIO_Initialize();
  struct Case {
    const char* provider;
    int32_t code;
    const char* text;
  };
  // This has to run before the keys below are set, because the missing key is reported ahead of
  // the placeholder call.
  EXPECT_EQ(Call("deepseek"), u"");
  EXPECT_EQ(LMS_GetErrorState().text, "DeepSeek API key missing. Set DEEPSEEK_API_KEY or call AID_SetAPI_Key.");
  const ScopedEnvironment keys[] = {{"DEEPSEEK_API_KEY", "d"}, {"OPENROUTER_API_KEY", "o"}, {"GROK_API_KEY", "g"}};
  // The first three texts end after the colon because the placeholder clients return an empty
  // reply and supply no error detail to append.
  const Case cases[] = {
      {"deepseek", 703, "DeepSeek call failed: "},
      {"openrouter", 703, "OpenRouter call failed: "},
      {"grok", 703, "Grok call failed: "},
      {"endpoint", 703, "API-Provider call failed: provider/model/base-url is not configured"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Call(c.provider, "model-x"), u"") << c.provider;
    EXPECT_EQ(LMS_GetErrorState().code, c.code) << c.provider;
    EXPECT_EQ(LMS_GetErrorState().text, c.text) << c.provider;
  }
  // The OpenRouter branch configures its client before calling it, and these settings remain after
  // the failure. AIO_Initialize alone leaves the retries at 0, so the 4 comes from the router.
  EXPECT_EQ(AIO_GetRetries(), 4);
  EXPECT_EQ(AIO_GetActiveModel(), "model-x");
  EXPECT_EQ(server_.RequestCount(), 0u);
}

TEST_F(LmsRouterTest, OpenAiFallsBackToResponses) {
  const ScopedEnvironment base("VELMARIS_OPENAI_BASE_URL", server_.Url("/openai/v1"));
  const ScopedEnvironment key("OPENAI_API_KEY", "sk-o");
  server_.SetHandler([](const testing_support::RecordedRequest& request) {
    if (request.Path() == "/openai/v1/responses") {
      return ScriptedResponse::Json(
          200, R"({"output":[{"type":"message","content":[{"type":"output_text","text":"from responses"}]}]})");
    }
    return ScriptedResponse::Json(200, ChatTextReply(""));
  });
  EXPECT_EQ(Call("openai", "gpt-x"), u"from responses");
  EXPECT_EQ(LMS_GetErrorState().code, 0);
  // The last request is the one to /responses, so the fallback sends the same key as a bearer
  // token.
  EXPECT_EQ(server_.LastRequest().Header("Authorization"), "Bearer sk-o");
}

}  // namespace
}  // namespace velmaris
