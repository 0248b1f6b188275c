/*
 * Checks the retry loop around a chat call: how many attempts it makes, how long it pauses, when
 * it rewrites the prompt and which error remains at the end. The fixture answers chats with empty
 * text by default, so attempts fail unless a test queues something better. Queued replies are used
 * up in order, and a rewrite request takes one just like an attempt does. The recorded chats and
 * pauses then show the path the loop took.
 */
#include "ai_clients/lms_retry.h"

#include "ai_clients/agnes_state.h"
#include "ai_clients/lms_core.h"
#include "ai_clients/lms_test_support.h"

namespace velmaris {
namespace {

using testing_support::ChatTextReply;
using testing_support::ScriptedResponse;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class LmsRetryTest : public testing_support::LmsTest {
 protected:
  void SetUp() override {
    LmsTest::SetUp();
    script_.SetModels({{"m", "llm", {"m"}}});
    script_.SetDefaultChat(ScriptedResponse::Json(200, ChatTextReply("")));
  }
  // Fixes the prompts and the temperature, so a test states only what drives the loop. A fallback
  // of 1 allows a second loaded instance to answer.
  std::u16string Retry(std::string_view selector, int32_t maxTokens, int32_t attempts, int32_t fallback = 0) {
    return LMS_ChatWithRetry(selector, u"sys", u"task", 0.3f, maxTokens, attempts, fallback, 0);
  }
};

TEST_F(LmsRetryTest, ProviderSelectorsMakeExactlyOneRouterCall) {
  AGN_SetAPI_Key("K");
  script_.SetDefaultChat(ScriptedResponse::Text(500, "down"));
  // Ten attempts are asked for, yet a provider selector gets a single call without pauses.
  EXPECT_EQ(Retry("agnes:agnes-2.5-flash", 0, 10), u"");
  EXPECT_EQ(ChatRequests().size(), 1u);
  EXPECT_EQ(server_.RequestCount(), 1u);  // no model detection either
  EXPECT_TRUE(Pauses().empty());
  EXPECT_EQ(LMS_GetActiveRequests(), 0);
  EXPECT_EQ(LMS_GetErrorState().text, "Agnes HTTP request failed (0): down");
}

TEST_F(LmsRetryTest, AttemptCountsPausesAndTheOneRewrite) {
  struct Case {
    int32_t attempts;
    int32_t delay;
    size_t tries;
    std::vector<int32_t> pauses;
  };
  // The attempt count is held between 3 and 10, so 1 and 2 run three times and 25 runs ten times.
  // A delay of 0 means 350. The pause grows with the attempt number, 350, 700, 1050, and follows
  // the last attempt too.
  const Case cases[] = {
      {1, 0, 3, {350, 700, 1050}},
      {2, 350, 3, {350, 700, 1050}},
      {25, 5000, 10, {5000, 10000, 15000, 20000, 25000, 30000, 35000, 40000, 45000, 50000}},
  };
  for (const Case& c : cases) {
    LMS_SetRetryOptions(3, 1, c.delay > 0 ? c.delay : 0);
    // The server keeps the requests of earlier cases, so each case looks only at those past this
    // count.
    const size_t before = ChatRequests().size();
    EXPECT_EQ(Retry("local:M", 600, c.attempts), u"") << c.attempts;
    const auto all = ChatRequests();
    const std::vector<testing_support::RecordedRequest> chats(all.begin() + static_cast<long>(before), all.end());
    ASSERT_EQ(chats.size(), c.tries + 1) << c.attempts;  // the attempts and one rewrite request
    EXPECT_EQ(Pauses(), c.pauses) << c.attempts;
    // The order is attempt 1, attempt 2, the rewrite, then attempt 3. From the third attempt on
    // the budget doubles, 600 to 1200, while the rewrite has its own 1024.
    EXPECT_TRUE(Contains(chats[0].body, R"("max_tokens":600)"));
    EXPECT_TRUE(Contains(chats[1].body, R"("max_tokens":600)"));
    EXPECT_TRUE(Contains(chats[2].body, "Rewrite the following task prompt"));
    EXPECT_TRUE(Contains(chats[2].body, R"("max_tokens":1024)"));
    EXPECT_TRUE(Contains(chats[3].body, R"("max_tokens":1200)"));
    // The rewrite failed, so the direct-answer prompt took its place.
    EXPECT_TRUE(Contains(chats[3].body, "Task:\\r\\ntask\\r\\n\\r\\nReturn a direct final answer."));
    EXPECT_EQ(LMS_GetErrorState().code, 706);
    EXPECT_EQ(LMS_GetErrorState().text, "Empty assistant content in LM response.");
    EXPECT_EQ(LMS_GetActiveRequests(), 0);
    pauses_.clear();
  }
}

TEST_F(LmsRetryTest, RewrittenPromptAndBudgetFromAttemptThree) {
  // Two empty attempts, the rewritten prompt, then the final reply. The rewrite is trimmed before
  // it is sent as the new task.
  script_.QueueChat(ScriptedResponse::Json(200, ChatTextReply("")));
  script_.QueueChat(ScriptedResponse::Json(200, ChatTextReply("")));
  script_.QueueChat(ScriptedResponse::Json(200, ChatTextReply("  Clearer task  ")));
  script_.QueueChat(ScriptedResponse::Json(200, ChatTextReply("\n\n")));
  EXPECT_EQ(Retry("m", 0, 0), u"\n\n");  // line breaks are a reply
  const auto chats = ChatRequests();
  ASSERT_EQ(chats.size(), 4u);
  EXPECT_TRUE(Contains(chats[0].body, R"("max_tokens":100)"));  // 0 goes on, the body makes it 100
  // Doubling 0 would give nothing, so the larger budget has a lower bound of 1024.
  EXPECT_TRUE(Contains(chats[3].body, R"("max_tokens":1024)"));
  EXPECT_TRUE(Contains(chats[3].body, R"({"content":"Clearer task","role":"user"})"));
  // Neither the rewrite request nor the successful attempt adds a pause.
  EXPECT_EQ(Pauses(), (std::vector<int32_t>{350, 700}));
}

TEST_F(LmsRetryTest, FallbackAnswersAndEmptyAttemptTexts) {
  script_.SetModels({{"m", "llm", {"m:1", "m:2"}}});
  script_.QueueChat(ScriptedResponse::Json(200, ChatTextReply("")));
  script_.QueueChat(ScriptedResponse::Json(200, ChatTextReply("from the fallback")));
  // The empty reply from one instance sends the same attempt on to the other at once, hence two
  // chats and no pause.
  EXPECT_EQ(Retry("m", 10, 3, 1), u"from the fallback");
  EXPECT_EQ(ChatRequests().size(), 2u);
  EXPECT_TRUE(Pauses().empty());

  script_.SetModels({});
  script_.SetLoad(404, "{}", false);
  LMS_Initialize(testing_support::LmStudioScript::BaseUrl(server_));  // forgets the detected models
  EXPECT_EQ(Retry("m", 10, 3), u"");
  EXPECT_EQ(LMS_GetErrorState().code, 705);
  EXPECT_EQ(LMS_GetErrorState().text, "LM Studio load request failed (0)");  // the resolution's own text stays
  EXPECT_EQ(LMS_GetActiveRequests(), 0);
}

TEST_F(LmsRetryTest, ReloadingModelText) {
  // The model disappears from the lists once the first chat has been answered.
  server_.SetHandler([this](const testing_support::RecordedRequest& request) {
    // Until a chat has been answered the managed list still shows m as loaded, so the model
    // resolves normally. Afterwards both lists say "loading", and that changes the error text from
    // plain empty content to reloading.
    if (request.Path() == "/api/v1/models" && script_.ChatCount() > 0) {
      return ScriptedResponse::Json(200, R"({"data":[{"key":"m","loaded_instances":[{"id":"m","state":"loading"}]}]})");
    }
    if (request.Path() == "/api/v0/models") {
      return ScriptedResponse::Json(200, R"({"data":[{"id":"m","state":"loading"}]})");
    }
    return script_.Answer(request);
  });
  EXPECT_EQ(LMS_ChatWithRetry("m", u"", u"task", 0.3f, 0, 3, 0, 0), u"");
  EXPECT_EQ(LMS_GetErrorState().code, 706);
  EXPECT_EQ(LMS_GetErrorState().text, "LM Studio returned an empty response while the model appears to be reloading.");
}

TEST(LmsPromptRecovery, DirectAnswerPrompt) {
  EXPECT_EQ(LMS_DirectAnswerPrompt(u" ctx ", u" do it "),
            u"System context:\r\nctx\r\n\r\nTask:\r\ndo it\r\n\r\nReturn a direct final answer. Do not leave the reply "
            u"empty. If the request has multiple parts, answer all parts clearly.");
  // A blank context drops its heading as well: "Task:" and \r\n are 7 characters, and the eighth
  // is the task itself.
  EXPECT_EQ(LMS_DirectAnswerPrompt(u"", u"x").substr(0, 8), u"Task:\r\nx");
}

}  // namespace
}  // namespace velmaris
