/*
 * Checks the Agnes client's chat call, model listing and stored settings. Chat cases script a
 * server answer, make the call, then compare the returned flag, reply and status text, and often
 * the request the server recorded. Cases that must fail before sending assert a request count of
 * zero. The chat call also stores the key it is given, so some tests read it back through the AGN_
 * functions. The last two tests use no server and look only at the stored key and model and at the
 * base address.
 */
#include "ai_clients/agnes_client.h"

#include <thread>

#include "ai_clients/lms_core.h"
#include "ai_clients/lms_test_support.h"

namespace velmaris {
namespace {

using testing_support::ChatReasoningReply;
using testing_support::ChatTextReply;
using testing_support::ScriptedResponse;

// Fixes the system prompt to "S", so a test varies only the key, model, user prompt and token
// limit.
class AgnesClientTest : public testing_support::LmsTest {
 protected:
  struct Outcome {
    bool ok = false;
    std::string reply;
    std::string status;
  };
  // A limit of 0 leaves max_tokens out of the request, as the exact body in the first test shows;
  // 300 puts it in.
  Outcome Chat(std::string_view key, std::string_view model, std::string_view prompt, int32_t maxTokens = 0) {
    Outcome out;
    out.ok = AgnesChatCompletion(key, model, "S", prompt, maxTokens, out.reply, out.status);
    return out;
  }
};

TEST_F(AgnesClientTest, PostsTheExactBodyWithTheBearerKeyAndReportsTheModel) {
  script_.QueueChat(ScriptedResponse::Json(200, ChatTextReply("Answer")));
  const Outcome out = Chat("K", "", "P");
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.reply, "Answer");
  EXPECT_EQ(out.status, "Agnes chat completion passed with model agnes-2.5-flash.");
  ASSERT_EQ(server_.RequestCount(), 1u);
  const testing_support::RecordedRequest request = server_.LastRequest();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.Path(), "/agnes/v1/chat/completions");
  // Compared as one whole string, so key order, spacing and the absence of max_tokens are all
  // pinned. The empty model argument has become the default model name.
  EXPECT_EQ(request.body,
            R"({"messages":[{"content":"S","role":"system"},{"content":"P","role":"user"}],)"
            R"("model":"agnes-2.5-flash","stream":false,"temperature":0.2})");
  EXPECT_EQ(request.Header("Authorization"), "Bearer K");
  EXPECT_EQ(request.Header("Content-Type"), "application/json; charset=utf-8");
  // The key passed to the call stays behind as the stored key.
  EXPECT_EQ(AGN_GetAPI_Key(), "K");
  EXPECT_TRUE(Pauses().empty());
}

TEST_F(AgnesClientTest, MaxTokensAndModelGoIntoTheBody) {
  script_.QueueChat(ScriptedResponse::Json(200, ChatTextReply("ok")));
  const Outcome out = Chat("K", " agnes-pro ", "P", 300);
  EXPECT_EQ(out.status, "Agnes chat completion passed with model agnes-pro.");
  // The keys are sorted by name, so max_tokens must stand directly before messages.
  EXPECT_NE(server_.LastRequest().body.find(R"("max_tokens":300,"messages")"), std::string::npos);
  EXPECT_NE(server_.LastRequest().body.find(R"("model":"agnes-pro")"), std::string::npos);
}

TEST_F(AgnesClientTest, FailureTexts) {
  struct Case {
    const char* name;
    ScriptedResponse answer;
    std::string status;
  };
  // HTTP success is not enough: blank text or a lone tool call also fails, even with a quoted
  // string in the reasoning beside it. A line break in an error body becomes a space, so
  // "line1\nline2" is reported as "line1 line2".
  const Case cases[] = {
      {"server error with a two-line body", ScriptedResponse::Text(500, "line1\nline2"),
       "Agnes HTTP request failed (HTTP 500 Internal Server Error): line1 line2"},
      {"service unavailable", ScriptedResponse::Text(503, "busy"),
       "Agnes HTTP request failed (HTTP 503 Service Unavailable): busy"},
      {"success without text", ScriptedResponse::Json(200, ChatTextReply("   ")),
       "Agnes returned HTTP success without assistant text."},
      {"only a tool call, reasoning beside it",
       ScriptedResponse::Json(200, R"({"choices":[{"message":{"content":null,"reasoning_content":"\"x\"",)"
                                   R"("tool_calls":[{"function":{"name":"write_file","arguments":"{}"}}]}}]})"),
       "Agnes returned a tool call (write_file) instead of text."},
      {"dropped connection", [] {
         ScriptedResponse r;
         // No HTTP status ever arrives on a dropped connection, so the text ends in "(0)" without
         // a status phrase.
         r.drop_connection = true;
         return r;
       }(),
       "Agnes HTTP request failed (0)"},
  };
  for (const Case& c : cases) {
    script_.QueueChat(c.answer);
    const Outcome out = Chat("K", "", "P");
    EXPECT_FALSE(out.ok) << c.name;
    EXPECT_TRUE(out.reply.empty()) << c.name;
    EXPECT_EQ(out.status, c.status) << c.name;
  }
}

TEST_F(AgnesClientTest, BlankPromptChangesNothing) {
  // Stored first to show that a blank prompt is refused before "K" can replace the earlier key.
  AGN_SetAPI_Key("earlier");
  const Outcome out = Chat("K", "", "   ");
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.status, "Agnes prompt text is empty.");
  EXPECT_EQ(AGN_GetAPI_Key(), "earlier");
  EXPECT_EQ(server_.RequestCount(), 0u);
}

TEST_F(AgnesClientTest, KeyFromTheEnvironmentOrMissing) {
  Outcome out = Chat("", "", "P");
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.status, "Agnes API key missing. Set AGNES_API_KEY or call AGN_SetAPI_Key.");
  EXPECT_EQ(server_.RequestCount(), 0u);

  // Set only after the first call, which needs the variable absent to reach the missing-key text.
  // The spaces around the value must not reach the header.
  const ScopedEnvironment key("AGNES_API_KEY", " env-key ");
  script_.QueueChat(ScriptedResponse::Json(200, ChatTextReply("from env")));
  out = Chat("", "", "P");
  EXPECT_TRUE(out.ok) << out.status;
  EXPECT_EQ(server_.LastRequest().Header("Authorization"), "Bearer env-key");
}

TEST_F(AgnesClientTest, ReasoningWithAQuotedAnswerCountsAsTheReply) {
  // The message carries reasoning only; the quoted part, without its quotes, becomes the reply and
  // the lead-in is dropped.
  script_.QueueChat(ScriptedResponse::Json(200, ChatReasoningReply("Thinking about it:\n\"Final words.\"")));
  const Outcome out = Chat("K", "", "P");
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.reply, "Final words.");
  // Falling back to the reasoning must not leave an error code on this thread.
  EXPECT_EQ(LMS_GetThreadErrorState().code, 0);
}

// Parallel calls each report their own outcome, whichever ends first.
TEST_F(AgnesClientTest, ParallelCallsReportTheirOwnOutcome) {
  script_.SetDefaultChat(ScriptedResponse::Json(200, ChatTextReply("fine")));
  // The answer depends on the key in the request and not on arrival order, which two parallel
  // calls do not fix.
  server_.SetHandler([](const testing_support::RecordedRequest& request) {
    if (request.Header("Authorization") == "Bearer bad") {
      ScriptedResponse slow = ScriptedResponse::Text(401, "denied");
      // The delay lets the good call usually finish first, so a result shared between the calls
      // would show up as a wrong status.
      slow.head_delay = std::chrono::milliseconds(150);
      return slow;
    }
    return ScriptedResponse::Json(200, ChatTextReply("fine"));
  });
  for (int round = 0; round < 3; ++round) {
    Outcome bad, good;
    std::thread failing([&] {
      // Each thread begins with its own fresh HTTP state before calling the client.
      detail::HtpState() = HtpThreadState{};
      bad.ok = AgnesChatCompletion("bad", "", "S", "P", 0, bad.reply, bad.status);
    });
    std::thread passing([&] {
      detail::HtpState() = HtpThreadState{};
      good.ok = AgnesChatCompletion("good", "", "S", "P", 0, good.reply, good.status);
    });
    // Both threads write into bad and good by reference, so both must be joined before the
    // outcomes are read or leave scope.
    failing.join();
    passing.join();
    EXPECT_FALSE(bad.ok);
    // rfind with position 0 tests for a prefix. Together with the ending below it leaves the text
    // between "HTTP " and the closing bracket open.
    EXPECT_EQ(bad.status.rfind("Agnes HTTP request failed (HTTP ", 0), 0u) << bad.status;
    EXPECT_TRUE(bad.status.ends_with("): denied")) << bad.status;
    EXPECT_TRUE(good.ok) << good.status;
    EXPECT_EQ(good.reply, "fine");
  }
}

TEST_F(AgnesClientTest, ListModelsUsesTheAgnesBase) {
  // Answers whatever path is asked for, so the path check below is what proves the models address.
  server_.SetHandler([](const testing_support::RecordedRequest&) {
    return ScriptedResponse::Json(200, R"({"data":[{"id":"agnes-2.5-flash"},{"id":"agnes-pro"}]})");
  });
  std::string ids, message;
  EXPECT_TRUE(AgnesListModels("K", ids, message));
  // The ids keep the order of the answer and are joined by CRLF, with none after the last.
  EXPECT_EQ(ids, "agnes-2.5-flash\r\nagnes-pro");
  EXPECT_EQ(server_.LastRequest().Path(), "/agnes/v1/models");
  EXPECT_EQ(server_.LastRequest().Header("Authorization"), "Bearer K");
}

TEST(AgnesStateTest, SettersTrimAndDefault) {
  // Starts from the defaults, so values stored by earlier tests do not matter.
  AGN_Initialize();
  AGN_SetModel("   ");
  // A blank model falls back to the default name, while a blank key below is stored as empty.
  EXPECT_EQ(AGN_GetModel(), "agnes-2.5-flash");
  AGN_SetModel(" m1 ");
  EXPECT_EQ(AGN_GetModel(), "m1");
  AGN_SetAPI_Key("   ");
  EXPECT_EQ(AGN_GetAPI_Key(), "");
  AGN_SetAPI_Key(" k ");
  EXPECT_EQ(AGN_GetAPI_Key(), "k");
  // Must discard both "m1" and "k", which also leaves nothing stored for later tests.
  AGN_Initialize();
  EXPECT_EQ(AGN_GetAPI_Key(), "");
  EXPECT_EQ(AGN_GetModel(), "agnes-2.5-flash");
}

TEST(AgnesStateTest, BaseUrlDefaultAndOverride) {
  {
    // The inner block ends this guard before the custom value is set, so the two changes to the
    // variable do not overlap.
    const ScopedEnvironment unset = ScopedEnvironment::Unset("VELMARIS_AGNES_BASE_URL");
    EXPECT_EQ(AgnesBaseUrl(), "https://api.agnes-ai.com/v1");
  }
  const ScopedEnvironment custom("VELMARIS_AGNES_BASE_URL", "http://127.0.0.1:9/v1");
  // The second call sees the new value, so the address is read from the environment on each call
  // and not cached.
  EXPECT_EQ(AgnesBaseUrl(), "http://127.0.0.1:9/v1");
}

}  // namespace
}  // namespace velmaris
