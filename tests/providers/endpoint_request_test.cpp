#include "providers/endpoint_request.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "foundation/provider_table.h"
#include "platform/files.h"
#include "support/endpoint_replies.h"
#include "support/loopback_http_server.h"
#include "support/settings_sandbox.h"

namespace velmaris {
namespace {

using testing_support::ChatCompletionBody;
using testing_support::EndpointHandler;
using testing_support::LoopbackHttpServer;
using testing_support::RecordedRequest;
using testing_support::ScriptedResponse;

constexpr const char* kShortRetry =
    "Retry instruction: answer again, keep it short, and follow the requested output format exactly.";
constexpr const char* kFinalRetry = "Final retry: return only the smallest valid answer required. No explanation.";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class EndpointRequestTest : public ::testing::Test {
 protected:
  SettingsSandbox sandbox_;
  LoopbackHttpServer server_;
  std::string Base() const { return server_.Url("/v1"); }
  void RouteEveryProviderToThisServer(const char* agnesKey);
  std::string Artifact(const std::string& name) const {
    return sandbox_.folder.Read("Artifacts/ProviderPrompt/" + name);
  }
  bool HasArtifact(const std::string& name) const {
    return GetPathKind(sandbox_.folder.File("Artifacts/ProviderPrompt/" + name)) == PathKind::File;
  }
  std::vector<RecordedRequest> Chats() const {
    std::vector<RecordedRequest> chats;
    for (const RecordedRequest& r : server_.Requests()) {
      if (r.Path() == "/v1/chat/completions") chats.push_back(r);
    }
    return chats;
  }
  std::string result_, error_;
};

TEST(EndpointRequestNames, BaseNamesAndTokenBudgets) {
  EXPECT_EQ(EndpointArtifactBaseName(" kestrune ", "completion:code S000004/2"), "KESTRUNE_completion-code_S000004-2");
  EXPECT_EQ(EndpointArtifactBaseName("KESTRUNE", "  "), "KESTRUNE");
  const struct {
    size_t length;
    int budget;
  } cases[] = {{100000, 12768}, {40960, 24576}, {0, 24576}, {1000000, 2048}};
  for (const auto& c : cases) EXPECT_EQ(EndpointTokenBudget(std::string(c.length, 'x')), c.budget) << c.length;
}

TEST_F(EndpointRequestTest, KestruneSucceedsOnTheFirstAttempt) {
  server_.SetHandler(EndpointHandler({{}, {}, {"<think>hmm</think>VELMARIS_ENDPOINT_OK"}}));
  ProviderSettings& kestrune = Provider(kProviderKestrune);
  kestrune.PathOrUrl = Base();
  kestrune.ApiKey = "kst-key-778899";
  ASSERT_EQ(RunEndpointRequest(kProviderKestrune, "Reply with exactly: VELMARIS_ENDPOINT_OK", "smoke:1", result_, error_), 0)
      << error_;
  EXPECT_EQ(result_, "VELMARIS_ENDPOINT_OK");
  EXPECT_EQ(error_, "");
  const auto chats = Chats();
  ASSERT_EQ(chats.size(), 1u);
  EXPECT_EQ(chats[0].Header("Authorization"), "Bearer kst-key-778899");
  EXPECT_TRUE(Contains(chats[0].body, "\"max_tokens\":65536")) << chats[0].body;
  EXPECT_TRUE(Contains(chats[0].body, "\"model\":\"Default\",\"stream\":false")) << chats[0].body;
  EXPECT_EQ(Artifact("KESTRUNE_smoke-1_prompt.txt"), "Reply with exactly: VELMARIS_ENDPOINT_OK");
  EXPECT_EQ(Artifact("KESTRUNE_smoke-1_result.txt"), "VELMARIS_ENDPOINT_OK");
  EXPECT_EQ(Artifact("KESTRUNE_smoke-1_attempt_01_result.txt"), "VELMARIS_ENDPOINT_OK");
  EXPECT_FALSE(HasArtifact("KESTRUNE_smoke-1_attempt_02_prompt.txt"));
  EXPECT_FALSE(HasArtifact("KESTRUNE_smoke-1_error.txt"));
}

TEST_F(EndpointRequestTest, ThinkingOnlyAnswerIsRetriedWithTheShortInstruction) {
  server_.SetHandler(EndpointHandler({{}, {}, {"<think>only thoughts</think>", "ANSWER"}}));
  Provider(kProviderKestrune).PathOrUrl = Base();
  ASSERT_EQ(RunEndpointRequest(kProviderKestrune, "Q", "", result_, error_), 0) << error_;
  EXPECT_EQ(result_, "ANSWER");
  EXPECT_EQ(Artifact("KESTRUNE_attempt_01_error.txt"),
            "Endpoint provider returned empty text on attempt 1. Answer kind: untagged request; raw answer: " +
                sandbox_.folder.File("Artifacts/ProviderPrompt/KESTRUNE_attempt_01_result.txt") + ".");
  EXPECT_EQ(Artifact("KESTRUNE_attempt_02_prompt.txt"), std::string("Q\r\n\r\n") + kShortRetry);
  const auto chats = Chats();
  ASSERT_EQ(chats.size(), 2u);
  EXPECT_TRUE(Contains(chats[1].body, std::string("Q\\r\\n\\r\\n") + kShortRetry)) << chats[1].body;
}

TEST_F(EndpointRequestTest, KestruneFailureTextsOfThreeAttempts) {
  server_.SetHandler([](const RecordedRequest&) { return ScriptedResponse::Json(200, R"({"error":{"message":"busy"}})"); });
  Provider(kProviderKestrune).PathOrUrl = Base();
  EXPECT_EQ(RunEndpointRequest(kProviderKestrune, "Q", "t", result_, error_), 1);
  const std::string origin =
      " Answer kind: t; raw answer: " + sandbox_.folder.File("Artifacts/ProviderPrompt/KESTRUNE_t_attempt_0");
  EXPECT_EQ(error_, "Attempt 1: busy" + origin + "1_result.txt.\r\nAttempt 2: busy" + origin +
                        "2_result.txt.\r\nAttempt 3: busy" + origin + "3_result.txt.");
  EXPECT_EQ(result_, "");
  EXPECT_EQ(Artifact("KESTRUNE_t_error.txt"), error_);
  EXPECT_EQ(Artifact("KESTRUNE_t_attempt_03_prompt.txt"), std::string("Q\r\n\r\n") + kFinalRetry);
  EXPECT_EQ(Artifact("KESTRUNE_t_result.txt"), R"({"error":{"message":"busy"}})");
}

TEST_F(EndpointRequestTest, LocalModelServerTakesThreeAttemptsWithRetryTexts) {
  server_.SetHandler([](const RecordedRequest& request) {
    if (request.Path() == "/api/v1/models") {
      return ScriptedResponse::Json(200, testing_support::NativeModelListBody({std::string(LockedLmStudioModelId)}));
    }
    return ScriptedResponse::Json(200, ChatCompletionBody("   "));
  });
  ProviderSettings& lm = Provider(kProviderLmStudio);
  lm.PathOrUrl = Base();
  lm.ModelName = LockedLmStudioModelId;
  sandbox_.SetEnv("LM_API_TOKEN", "lm-token-445566");
  EXPECT_EQ(RunEndpointRequest(kProviderLmStudio, "Q", "", result_, error_), 1);
  const std::string origin =
      " Answer kind: untagged request; raw answer: " + sandbox_.folder.File("Artifacts/ProviderPrompt/LMSTUDIO_attempt_0");
  EXPECT_EQ(error_, "Attempt 1: Endpoint provider returned empty text." + origin +
                        "1_result.txt.\r\nAttempt 2: Endpoint provider returned empty text." + origin +
                        "2_result.txt.\r\nAttempt 3: Endpoint provider returned empty text." + origin + "3_result.txt.");
  const auto chats = Chats();
  ASSERT_EQ(chats.size(), 3u);
  EXPECT_EQ(chats[0].Header("Authorization"), "Bearer lm-token-445566");
  EXPECT_EQ(chats[0].body,
            "{\"chat_template_kwargs\":{\"enable_thinking\":false},\"max_tokens\":24576,\"messages\":[{\"content\":"
            "\"Q\",\"role\":\"user\"}],\"model\":\"" +
                std::string(LockedLmStudioModelId) + "\",\"reasoning_effort\":\"none\",\"temperature\":0}");
  EXPECT_TRUE(Contains(chats[1].body, std::string("Q\\r\\n\\r\\n") + kShortRetry));
  EXPECT_TRUE(Contains(chats[2].body, std::string("Q\\r\\n\\r\\n") + kFinalRetry));
  EXPECT_TRUE(HasArtifact("LMSTUDIO_attempt_03_raw.json"));
}

/// The local model server's route, answering chats with `replies` in turn (the last one repeats).
void ServeLocalModel(LoopbackHttpServer& server, std::vector<std::string> replies) {
  auto next = std::make_shared<size_t>(0);
  server.SetHandler([replies, next](const RecordedRequest& request) {
    if (request.Path() == "/api/v1/models") {
      return ScriptedResponse::Json(200, testing_support::NativeModelListBody({std::string(LockedLmStudioModelId)}));
    }
    const std::string& body = replies[std::min(*next, replies.size() - 1)];
    ++*next;
    return ScriptedResponse::Json(200, body);
  });
}

/// LM Studio (with its locked model), Kestrune and Agnes AI all pointed at this test's server; Agnes AI, the route of
/// every stage in a new settings file, takes it as its service address.
void EndpointRequestTest::RouteEveryProviderToThisServer(const char* agnesKey) {
  ProviderSettings& lm = Provider(kProviderLmStudio);
  lm.PathOrUrl = Base();
  lm.ModelName = LockedLmStudioModelId;
  Provider(kProviderKestrune).PathOrUrl = Base();
  sandbox_.SetEnv("AGNES_API_KEY", agnesKey);
  sandbox_.SetEnv("VELMARIS_AGNES_BASE_URL", Base());
}

TEST_F(EndpointRequestTest, AnAnswerCutAtItsLengthLimitIsAskedAgainAndNeverTakenAsComplete) {
  const std::string cut = R"({"choices":[{"message":{"role":"assistant","content":"===FEATURES===\nGree"},)"
                          R"("finish_reason":"length"}]})";
  const std::string whole = R"({"choices":[{"message":{"role":"assistant","content":"===FEATURES===\nGreeting"},)"
                            R"("finish_reason":"stop"}]})";
  RouteEveryProviderToThisServer("agnes-cut-key");
  const struct {
    int index;
    const char* key;
    const char* refusal;  // the first attempt's error
  } routes[] = {
      {kProviderLmStudio, "LMSTUDIO", "Endpoint provider answer was cut off at its length limit (finish_reason length)."},
      {kProviderKestrune, "KESTRUNE", "Endpoint answer was cut off at its length limit (finish_reason length)."},
      {kProviderAgnes, "AGNES", "Agnes answer was cut off at its length limit (finish_reason length)."},
  };
  for (const auto& route : routes) {
    SCOPED_TRACE(route.key);
    const size_t before = Chats().size();
    ServeLocalModel(server_, {cut, whole});
    ASSERT_EQ(RunEndpointRequest(route.index, "Q", "structure", result_, error_), 0) << error_;
    EXPECT_EQ(result_, "===FEATURES===\nGreeting");
    EXPECT_EQ(error_, "");  // a passed model check leaves no note behind
    const std::string base = std::string(route.key) + "_structure";
    EXPECT_TRUE(Contains(Artifact(base + "_attempt_01_error.txt"), route.refusal)) << Artifact(base + "_attempt_01_error.txt");
    EXPECT_EQ(Artifact(base + "_result.txt"), "===FEATURES===\nGreeting");
    EXPECT_EQ(Chats().size(), before + 2);

    // Cut every time: no answer at all, and nothing of the cut text is kept as the result.
    ServeLocalModel(server_, {cut});
    EXPECT_EQ(RunEndpointRequest(route.index, "Q", "structure", result_, error_), 1);
    EXPECT_EQ(result_, "");
    EXPECT_TRUE(Contains(error_, std::string("Attempt 3: ") + route.refusal)) << error_;
  }

  // The local server's own stop reason counts the same.
  ServeLocalModel(server_, {R"({"choices":[{"message":{"content":"partial"}}],)"
                            R"("stats":{"stop_reason":"maxPredictedTokensReached"}})"});
  EXPECT_EQ(RunEndpointRequest(kProviderLmStudio, "Q", "structure", result_, error_), 1);
  EXPECT_EQ(result_, "");
  EXPECT_TRUE(Contains(error_, "Attempt 3: Endpoint provider answer was cut off")) << error_;
}

TEST_F(EndpointRequestTest, AnswersThatAreNoAnswersAreAskedAgainAndNamed) {
  const std::string prompt = "Rewrite the following project description so it becomes shorter.\r\n\r\nBuild a tool.";
  std::string loop;
  for (int i = 0; i < 40; ++i) loop += "The tool prints the greeting and then the sum. ";
  const std::string good = ChatCompletionBody("Build a tool that prints PASS.");
  RouteEveryProviderToThisServer("agnes-forms-key");
  const struct {
    const char* form;
    std::string first;    // the first reply; the second is a good answer
    const char* refusal;  // the first attempt's error on the local model server's route, or "" when it is read
    const char* kestrune;  // the same on the endpoint client's route
  } cases[] = {
      {"content as an array of text parts",
       R"({"choices":[{"message":{"content":[{"type":"text","text":"Build a tool "},)"
       R"({"type":"text","text":"that prints PASS."}]}}]})",
       "", ""},
      {"the channel form",
       ChatCompletionBody("<|channel|>analysis<|message|>Short it is.<|end|><|start|>assistant<|channel|>final"
                          "<|message|>Build a tool that prints PASS.<|return|>"),
       "", ""},
      {"a tool call only",
       R"({"choices":[{"message":{"content":null,"tool_calls":[{"id":"c1","type":"function",)"
       R"("function":{"name":"write_file","arguments":"{}"}}]}}]})",
       "Endpoint provider returned a tool call (write_file) instead of text.",
       "Endpoint returned a tool call (write_file) instead of text."},
      {"a tool call in the channel form",
       ChatCompletionBody("<|channel|>commentary to=functions.read_file <|constrain|>json<|message|>{}<|call|>"),
       "Endpoint provider returned a tool call (read_file) instead of text on attempt 1.",
       "Endpoint provider returned a tool call (read_file) instead of text on attempt 1."},
      {"a repetition loop", ChatCompletionBody(loop),
       "Endpoint provider returned an answer caught in a repetition loop (one passage 40 times in a row) on attempt 1.",
       "Endpoint provider returned an answer caught in a repetition loop (one passage 40 times in a row) on attempt 1."},
      {"the prompt echoed back", ChatCompletionBody(prompt),
       "Endpoint provider returned the prompt echoed back instead of an answer on attempt 1.",
       "Endpoint provider returned the prompt echoed back instead of an answer on attempt 1."},
  };
  for (const auto& c : cases) {
    for (const auto& [index, key] : {std::pair<int, std::string>{kProviderLmStudio, "LMSTUDIO"},
                                     std::pair<int, std::string>{kProviderKestrune, "KESTRUNE"},
                                     std::pair<int, std::string>{kProviderAgnes, "AGNES"}}) {
      SCOPED_TRACE(std::string(c.form) + " via " + key);
      std::string refusal = index == kProviderLmStudio ? c.refusal : c.kestrune;
      if (index == kProviderAgnes && refusal.rfind("Endpoint returned", 0) == 0) refusal.replace(0, 8, "Agnes");
      const size_t before = Chats().size();
      ServeLocalModel(server_, {c.first, good});
      ASSERT_EQ(RunEndpointRequest(index, prompt, "definition", result_, error_), 0) << error_;
      EXPECT_EQ(result_, "Build a tool that prints PASS.");
      EXPECT_EQ(Chats().size(), before + (refusal.empty() ? 1 : 2));
      if (!refusal.empty()) {
        const std::string error = Artifact(key + "_definition_attempt_01_error.txt");
        EXPECT_EQ(error.rfind(refusal, 0), 0u) << error;
        EXPECT_TRUE(Contains(Chats().back().body, "Retry instruction: "));  // the second attempt
      }
    }
  }
}

TEST_F(EndpointRequestTest, RetryAfterOfABusyServiceIsHonouredAndSaidInTheErrorFile) {
  ProviderSettings& lm = Provider(kProviderLmStudio);
  lm.PathOrUrl = Base();
  lm.ModelName = LockedLmStudioModelId;
  Provider(kProviderKestrune).PathOrUrl = Base();
  sandbox_.SetEnv("AGNES_API_KEY", "agnes-busy-key");
  sandbox_.SetEnv("VELMARIS_AGNES_BASE_URL", Base());
  const struct {
    int index;
    const char* key;
    int status;
    const char* retryAfter;
    const char* note;  // what the first attempt's error file says of the wait
  } cases[] = {
      {kProviderLmStudio, "LMSTUDIO", 429, "1",
       "The service answered HTTP 429 and asked to wait 1 s (Retry-After: 1); waits 1 s before the next attempt."},
      {kProviderKestrune, "KESTRUNE", 503, "Sun, 06 Nov 1994 08:49:37 GMT",
       "The service answered HTTP 503 and asked to wait 0 s (Retry-After: Sun, 06 Nov 1994 08:49:37 GMT); waits 0 s "
       "before the next attempt."},
      {kProviderAgnes, "AGNES", 429, "later",
       "The service answered HTTP 429 with a Retry-After it could not read (later); the next attempt was not "
       "delayed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    auto calls = std::make_shared<int>(0);
    server_.SetHandler([c, calls](const RecordedRequest& request) {
      if (request.Path() == "/api/v1/models") {
        return ScriptedResponse::Json(200, testing_support::NativeModelListBody({std::string(LockedLmStudioModelId)}));
      }
      if ((*calls)++ > 0) return ScriptedResponse::Json(200, ChatCompletionBody("ANSWER"));
      ScriptedResponse busy = ScriptedResponse::Text(c.status, "slow down");
      busy.headers.emplace_back("Retry-After", c.retryAfter);
      return busy;
    });
    ASSERT_EQ(RunEndpointRequest(c.index, "Q", "busy", result_, error_), 0) << error_;
    EXPECT_EQ(result_, "ANSWER");
    const std::string firstError = Artifact(std::string(c.key) + "_busy_attempt_01_error.txt");
    EXPECT_TRUE(Contains(firstError, c.note)) << firstError;
  }
}

TEST(EndpointRetryAfter, TheWaitIsBoundedAndOnlyBusyAnswersWait) {
  const struct {
    int status;
    const char* value;
    int64_t seconds;
    const char* note;
  } cases[] = {
      {429, "3600", 60,
       " The service answered HTTP 429 and asked to wait 3600 s (Retry-After: 3600); waits the longest wait allowed, "
       "60 s, before the next attempt."},
      {503, "Thu, 01 Jan 1970 00:00:45 GMT", 45,
       " The service answered HTTP 503 and asked to wait 45 s (Retry-After: Thu, 01 Jan 1970 00:00:45 GMT); waits 45 s "
       "before the next attempt."},
      {500, "5", 0, ""},
      {429, "  ", 0, ""},
  };
  for (const auto& c : cases) {
    const EndpointServiceWait wait = EndpointRetryAfterWait(c.status, c.value, 0);
    EXPECT_EQ(wait.seconds, c.seconds) << c.value;
    EXPECT_EQ(wait.note, c.note) << c.value;
  }
}

TEST_F(EndpointRequestTest, AnAnswerOnlyInTheReasoningFieldIsRefusedSayingWhereTheTextWent) {
  ServeLocalModel(server_, {R"({"choices":[{"message":{"role":"assistant","content":"",)"
                            R"("reasoning_content":"===VERDICT===\nApprove"}}]})"});
  ProviderSettings& lm = Provider(kProviderLmStudio);
  lm.PathOrUrl = Base();
  lm.ModelName = LockedLmStudioModelId;
  EXPECT_EQ(RunEndpointRequest(kProviderLmStudio, "Q", "board:Definition", result_, error_), 1);
  EXPECT_EQ(result_, "");
  for (const char* part : {"Attempt 1: Endpoint provider returned empty text: the model answered in its reasoning "
                           "field only (reasoning_content)",
                           "Answer kind: board:Definition; raw answer: ",
                           "LMSTUDIO_board-Definition_attempt_03_result.txt."}) {
    EXPECT_TRUE(Contains(error_, part)) << part << "\n" << error_;
  }
  EXPECT_TRUE(Contains(Artifact("LMSTUDIO_board-Definition_attempt_01_result.txt"), "reasoning_content"));
}

TEST_F(EndpointRequestTest, DeepSeekSendsTheBaseModelWithItsBudgetLineAndKeepsTheKeyOutOfFiles) {
  server_.SetHandler([](const RecordedRequest&) {
    return ScriptedResponse::Json(200, ChatCompletionBody("done with sk-deep-secret-42"));
  });
  ProviderSettings& deepseek = Provider(kProviderDeepSeek);
  deepseek.PathOrUrl = Base();
  deepseek.ModelName = "deepseek-v4-pro-small";
  EXPECT_EQ(RunEndpointRequest(kProviderDeepSeek, "Q", "", result_, error_), 995);
  EXPECT_EQ(error_, "DeepSeek API key is required.");

  deepseek.ApiKey = "sk-deep-secret-42";
  ASSERT_EQ(RunEndpointRequest(kProviderDeepSeek, "Q uses sk-deep-secret-42", "", result_, error_), 0) << error_;
  const auto chats = Chats();
  ASSERT_EQ(chats.size(), 1u);
  EXPECT_TRUE(Contains(chats[0].body, "\"model\":\"deepseek-v4-pro\"")) << chats[0].body;
  EXPECT_TRUE(Contains(chats[0].body,
                       "Token budget tier: small. Return the shortest valid tagged answer.\\r\\n\\r\\nQ uses"))
      << chats[0].body;
  for (const FolderEntry& entry : ListFolder(sandbox_.folder.File("Artifacts/ProviderPrompt"))) {
    EXPECT_FALSE(Contains(Artifact(entry.name), "sk-deep-secret-42")) << entry.name;
  }
  EXPECT_EQ(Artifact("DEEPSEEK_result.txt"), "done with [REDACTED_SECRET]");
}

TEST_F(EndpointRequestTest, FailedRequestsNameThePlainHttpErrorWithoutItsLogStamp) {
  server_.SetHandler([](const RecordedRequest&) { return ScriptedResponse::Text(500, "overloaded"); });
  const struct {
    int index;
    const char* head;  // the start of the first attempt's line
  } cases[] = {
      {kProviderKestrune, "Attempt 1: Endpoint chat request failed with HTTP 0. "},
      {kProviderDeepSeek, "Attempt 1: Endpoint provider request failed: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head);
    ProviderSettings& provider = Provider(c.index);
    provider.PathOrUrl = Base();
    provider.ModelName = "deepseek-v4-flash-small";
    provider.ApiKey = "sk-plain-error-1";
    EXPECT_EQ(RunEndpointRequest(c.index, "Q", "", result_, error_), 1);
    // The line goes on with the failing step of the HTTP library, not with the "[date time]" of its error log.
    EXPECT_EQ(error_.rfind(std::string(c.head) + "HTP_Request (URL: ", 0), 0u) << error_;
    EXPECT_TRUE(Contains(error_, "Error ( 500): HTTP status code 500")) << error_;
  }
}

TEST_F(EndpointRequestTest, RefusalsBeforeAnyRequest) {
  Provider(kProviderKestrune).PathOrUrl = "\\\\";
  Provider(kProviderDeepSeek).PathOrUrl = Base();
  Provider(kProviderDeepSeek).ApiKey = "k";
  Provider(kProviderDeepSeek).ModelName = "Default";
  const struct {
    int index;
    int code;
    const char* error;
  } cases[] = {
      {kProviderOpenCode, 998, "This provider is not an endpoint-backed workflow provider."},
      {kProviderKestrune, 997, "Endpoint URL is empty."},
      {kProviderAgnes, 995, "Agnes AI API key is required. Set AGNES_API_KEY or enter it in Settings."},
      {kProviderDeepSeek, 996,
       "DeepSeek model is not selected. Use Refresh Models in Settings and save one of the returned models."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RunEndpointRequest(c.index, "Q", "", result_, error_), c.code) << c.index;
    EXPECT_EQ(error_, c.error) << c.index;
  }
  EXPECT_EQ(server_.RequestCount(), 0u);
  // With the key from the environment the request goes out through the Agnes client (three empty answers here).
  sandbox_.SetEnv("AGNES_API_KEY", " agnes-env-key ");
  sandbox_.SetEnv("VELMARIS_AGNES_BASE_URL", Base());
  EXPECT_EQ(RunEndpointRequest(kProviderAgnes, "Q", "", result_, error_), 1);
  EXPECT_EQ(error_,
            "Attempt 1: Agnes returned HTTP success without assistant text.\r\n"
            "Attempt 2: Agnes returned HTTP success without assistant text.\r\n"
            "Attempt 3: Agnes returned HTTP success without assistant text.");
  EXPECT_EQ(std::string(Provider(kProviderAgnes).ApiKey), "agnes-env-key");
  ASSERT_EQ(Chats().size(), 3u);
  EXPECT_EQ(Chats()[0].Header("Authorization"), "Bearer agnes-env-key");
}

}  // namespace
}  // namespace velmaris
