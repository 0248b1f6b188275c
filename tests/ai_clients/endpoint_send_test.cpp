/*
 * Runs the endpoint option client against a loopback HTTP server and checks the envelope it
 * answers, the payload it builds and the request that arrives. The fixture puts the HTTP settings
 * and the endpoint profile into a known state, Enable points the profile at the server, and a test
 * queues its scripted replies before it calls Chat. Failures are read from the envelope's error
 * and error_hint, and the server's request count shows whether anything was sent. Several tests
 * end by checking that the HTTP timeouts are the ones set before the call.
 */
#include "ai_clients/endpoint_send.h"

#include <gtest/gtest.h>

#include "ai_clients/endpoint_profile.h"
#include "ai_clients/openai_json_document.h"
#include "lib/http/htp.h"
#include "lib/json/json_paths.h"
#include "lib/json/json_text.h"
#include "support/endpoint_replies.h"
#include "support/fixed_clock.h"
#include "support/loopback_http_server.h"
#include "support/temp_folder.h"

namespace velmaris {
namespace {

using testing_support::ChatCompletionBody;
using testing_support::LoopbackHttpServer;
using testing_support::ScriptedResponse;

constexpr std::string_view kMessages = R"([{"role":"system","content":"S"},{"role":"user","content":"P"}])";

// Reads one member as text. An object comes back as its JSON text, so calls can be nested to reach
// an inner member, and an absent member reads as an empty string, which is how a success envelope
// without error_hint is compared with "".
std::string Member(std::string_view json, std::u16string_view path) {
  const detail::AiuJsonDocument doc(JSON_Utf8ToWide(json));
  return JSON_WideToUtf8(W_JSON_GetValueAsString(doc.Handle(), path));
}

class EndpointSendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reset has to come before HTP_SetTimeouts, or it would wipe the four values. They differ
    // from each other, so two timeouts swapped on restore would show up.
    detail::HtpState() = HtpThreadState{};
    detail::EndpointProfileState() = {};
    HTP_SetTimeouts(1111, 2222, 3333, 4444);
  }
  void TearDown() override { detail::EndpointProfileState() = {}; }

  /// An enabled profile against the loopback server.
  void Enable(std::string_view provider = "api-provider", std::string_view model = "m") {
    // Reset comes first so that a second Enable would not inherit settings from the first. The
    // 5000 ms below matches none of the fixture's four timeouts, so a profile time-out left behind
    // after a send is noticed.
    EndpointProfile_Reset();
    EndpointProfile_SetBaseUrl(server_.Url("/v1/"));
    EndpointProfile_SetProvider(provider);
    EndpointProfile_SetModel(model);
    EndpointProfile_SetTimeoutMs(5000);
  }

  // Holds after successful and failed calls alike: a send may change the timeouts while it runs
  // but must put them back on the way out.
  void ExpectTimeoutsUnchanged() const {
    EXPECT_EQ(HTP_GetResolveTimeout(), 1111);
    EXPECT_EQ(HTP_GetConnectTimeout(), 2222);
    EXPECT_EQ(HTP_GetSendTimeout(), 3333);
    EXPECT_EQ(HTP_GetReceiveTimeout(), 4444);
  }

  LoopbackHttpServer server_;
};

// With provider and model set, the call gets as far as the disabled answer. With the state cleared
// again it stops earlier, at the payload, so missing names are reported ahead of the disabled
// option. Neither call reaches the server.
TEST_F(EndpointSendTest, ApplicationStateAnswersTheDisabledEnvelope) {
  EndpointProfile_SetModel("x");
  EndpointProfile_SetProvider("api-provider");
  std::string envelope;
  EXPECT_EQ(EndpointProfile_Chat(kMessages, 0, 0.7, envelope), 0);
  EXPECT_EQ(envelope, R"({"endpoint":"","error":"provider/model/base-url is not configured",)"
                      R"("error_hint":"endpoint option is disabled","model":"x","provider":"api-provider",)"
                      R"("status":"fail","status_code":0})");
  ExpectTimeoutsUnchanged();

  detail::EndpointProfileState() = {};
  EXPECT_EQ(EndpointProfile_Chat(kMessages, 0, 0.7, envelope), 0);
  EXPECT_EQ(Member(envelope, u"error"), "unable to build request payload");
  EXPECT_EQ(Member(envelope, u"error_hint"), "EndpointOption: provider/model/base-url is not configured");
  EXPECT_EQ(server_.RequestCount(), 0u);
}

// A max token count of 0 becomes 2048, while 9 is sent as given. The system prompt keeps its outer
// blanks when present, and an empty one leaves the member out altogether.
TEST_F(EndpointSendTest, PayloadMembers) {
  Enable("api-provider", "zr/research;cot_steps=3");
  std::string payload;
  ASSERT_EQ(EndpointProfile_BuildPayload(kMessages, 0, 0.25, " be brief ", payload), 1);
  EXPECT_EQ(Member(payload, u"model"), "zr/research;cot_steps=3");
  EXPECT_EQ(Member(payload, u"max_tokens"), "2048");
  EXPECT_EQ(Member(payload, u"temperature"), "0.25");
  EXPECT_EQ(Member(payload, u"stream"), "false");
  EXPECT_EQ(Member(payload, u"zr_profile"), "research");
  EXPECT_EQ(Member(Member(payload, u"zr_options"), u"cot_steps"), "3");
  EXPECT_EQ(Member(payload, u"system_prompt"), " be brief ");
  EXPECT_EQ(payload.find("zr_options_warning"), std::string::npos);
  // Members are written in alphabetical order, also inside the messages: kMessages has role before
  // content and the payload has them the other way round.
  const std::string head =
      R"({"max_tokens":2048,"messages":[{"content":"S","role":"system"},{"content":"P","role":"user"}],)";
  EXPECT_EQ(payload.substr(0, head.size()), head);

  struct Case {
    const char* provider;
    const char* model;
    const char* sent;
    bool selectorMembers;
  };
  // The provider decides whether a selector in the model name is expanded. For "lm_studio" the
  // text passes through untouched; " ApiProvider " is accepted despite its blanks and spelling,
  // and "research:qwen3" is then sent as "qwen3" with the profile in members of its own. A plain
  // name adds no such members.
  const Case cases[] = {
      {"lm_studio", "zr/research;cot_steps=3", "zr/research;cot_steps=3", false},
      {" ApiProvider ", "research:qwen3", "qwen3", true},
      {"endpoint", "zr/foo+full:M", "M", true},
      {"provider", "plain-model", "plain-model", false},
  };
  for (const Case& c : cases) {
    EndpointProfile_SetProvider(c.provider);
    EndpointProfile_SetModel(c.model);
    ASSERT_EQ(EndpointProfile_BuildPayload(kMessages, 9, 0.0, "", payload), 1) << c.model;
    EXPECT_EQ(Member(payload, u"model"), c.sent) << c.model;
    EXPECT_EQ(Member(payload, u"max_tokens"), "9");
    EXPECT_EQ(payload.find("zr_profile") != std::string::npos, c.selectorMembers) << c.model;
    EXPECT_EQ(payload.find("system_prompt"), std::string::npos);
  }
  // The payload still belongs to the last case, "plain-model", which gives no warning. The
  // "zr/foo+full:M" case is built again below because its unknown profile does: the model "M" is
  // still sent and the profile is named as ignored.
  EXPECT_EQ(Member(payload, u"zr_options_warning"), "");
  EndpointProfile_SetProvider("endpoint");
  EndpointProfile_SetModel("zr/foo+full:M");
  EndpointProfile_BuildPayload(kMessages, 9, 0.0, "", payload);
  EXPECT_EQ(Member(payload, u"zr_options_warning"), "unknown profile 'foo', ignored");
}

TEST_F(EndpointSendTest, MessagesThatAreNoArrayOfObjects) {
  Enable();
  // One bad element is enough to refuse the whole list, as the 3 after a valid object shows. A
  // single message object without the array around it is refused too.
  for (const char* messages : {"[]", "not json", R"(["text"])", R"([{"a":1},3])", "  ", R"({"role":"user"})"}) {
    std::string envelope;
    EXPECT_EQ(EndpointProfile_Chat(messages, 0, 0.5, envelope), 0) << messages;
    EXPECT_EQ(Member(envelope, u"error"), "unable to build request payload") << messages;
    EXPECT_EQ(Member(envelope, u"error_hint"), "EndpointOption: messages must be a non-empty JSON array")
        << messages;
    // Starts with other text so that "{}" proves a failed build overwrites what the caller passed
    // in.
    std::string payload = "x";
    EXPECT_EQ(EndpointProfile_BuildPayload(messages, 0, 0.5, "", payload), 0);
    EXPECT_EQ(payload, "{}");
  }
  std::string payload;
  ASSERT_EQ(EndpointProfile_BuildPayload(R"([[1,2],{"role":"user","content":"\u00e9"}])", 0, 0.5, "", payload), 1);
  EXPECT_NE(payload.find(R"("messages":[[1,2],{"content":"\u00E9","role":"user"}])"), std::string::npos);
  EXPECT_EQ(server_.RequestCount(), 0u);
}

// Follows one call through to the wire. The key loses its outer blanks before it goes into the
// Authorization header, "X-Trace=1" turns into a header of that name, and the first choice's
// content and the usage object are carried over into the envelope.
TEST_F(EndpointSendTest, ChatOverTheWire) {
  Enable("api-provider", "zr/research;cot_steps=3");
  EndpointProfile_SetApiKey(" sk-e ");
  EndpointProfile_SetExtraHeaders("X-Trace=1");
  server_.Enqueue(ScriptedResponse::Json(
      200, R"({"choices":[{"message":{"content":"gr\u00fc\u00df"}}],"usage":{"total_tokens":5}})"));
  std::string envelope;
  EXPECT_EQ(EndpointProfile_Chat(kMessages, 0, 0.5, envelope), 1);
  EXPECT_EQ(envelope, R"({"endpoint":")" + server_.Url("/v1/chat/completions") +
                          R"(","model":"zr/research;cot_steps=3","provider":"api-provider","status":"ok",)"
                          R"("status_code":200,"text":"gr\u00FC\u00DF","usage":{"total_tokens":5}})");
  const testing_support::RecordedRequest request = server_.LastRequest();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.Path(), "/v1/chat/completions");
  EXPECT_EQ(request.Header("Authorization"), "Bearer sk-e");
  EXPECT_EQ(request.Header("X-Trace"), "1");
  EXPECT_EQ(request.Header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(Member(request.body, u"model"), "zr/research;cot_steps=3");
  EXPECT_EQ(Member(request.body, u"zr_profile"), "research");
  ExpectTimeoutsUnchanged();
}

// The envelope's endpoint tells how far a send got: the full chat URL once the headers are being
// built, still the plain base URL when the payload is refused.
TEST_F(EndpointSendTest, FailuresOfTheSend) {
  Enable();
  std::string envelope;
  server_.Enqueue(ScriptedResponse::Json(401, R"({"error":{"message":"bad key"}})"));
  EXPECT_EQ(EndpointProfile_Chat(kMessages, 0, 0.5, envelope), 0);
  EXPECT_EQ(Member(envelope, u"error"), "http request failed");
  // The envelope reports 0 for a refused request, not 401; the HTTP status and the server's own
  // message are found in the hint.
  EXPECT_EQ(Member(envelope, u"status_code"), "0");
  const std::string hint = Member(envelope, u"error_hint");
  EXPECT_NE(hint.find("401"), std::string::npos) << hint;
  EXPECT_NE(hint.find("bad key"), std::string::npos) << hint;
  ExpectTimeoutsUnchanged();

  // A header value holding CR LF is refused before anything is sent.
  EndpointProfile_SetExtraHeaders("X-A=1\r\nX-Injected: 2");
  // The 401 above has already been counted, so the check compares with the count at this point and
  // not with zero.
  const size_t before = server_.RequestCount();
  EXPECT_EQ(EndpointProfile_Chat(kMessages, 0, 0.5, envelope), 0);
  EXPECT_EQ(Member(envelope, u"error"), "http request failed");
  EXPECT_EQ(server_.RequestCount(), before);
  EndpointProfile_SetExtraHeaders("");

  // Unlike the CR LF value, this text already fails while the headers are put together, hence the
  // different error.
  EndpointProfile_SetExtraHeaders("A=1*");
  EXPECT_EQ(EndpointProfile_Send("{}", envelope), 0);
  EXPECT_EQ(Member(envelope, u"error"), "unable to build request headers");
  EXPECT_EQ(Member(envelope, u"endpoint"), server_.Url("/v1/chat/completions"));
  EndpointProfile_SetExtraHeaders("");

  EXPECT_EQ(EndpointProfile_Send("  ", envelope), 0);
  EXPECT_EQ(Member(envelope, u"error"), "unable to build request payload");
  EXPECT_EQ(Member(envelope, u"error_hint"), "EndpointOption: unable to build request payload");
  EXPECT_EQ(Member(envelope, u"endpoint"), server_.Url("/v1/"));

  EndpointProfile_SetBaseUrl("/");
  EndpointProfile_SetModel("   ");  // refused: the model stays
  // Written straight into the state, past the setter. The payload "{}" is not blank, so the
  // refusal comes from the configuration.
  detail::EndpointProfileState().provider = "  ";
  EXPECT_EQ(EndpointProfile_Send("{}", envelope), 0);
  EXPECT_EQ(Member(envelope, u"error_hint"), "EndpointOption: provider/model/base-url is not configured");
  ExpectTimeoutsUnchanged();
}

// The server does answer with 200, but 200 + 200 = 400 ms exceeds the 300 ms allowed, so the
// finished reply is turned into a failure.
TEST_F(EndpointSendTest, AnswerAfterTheTimeOut) {
  Enable();
  EndpointProfile_SetTimeoutMs(300);
  // Each pause stays under the transport's idle limit; together they pass the profile's time-out.
  ScriptedResponse slow = ScriptedResponse::Json(200, ChatCompletionBody("late"));
  slow.head_delay = std::chrono::milliseconds(200);
  slow.body_delay = std::chrono::milliseconds(200);
  server_.Enqueue(slow);
  std::string envelope;
  EXPECT_EQ(EndpointProfile_Chat(kMessages, 0, 0.5, envelope), 0);
  EXPECT_EQ(Member(envelope, u"error"), "http request failed");
  const std::string hint = Member(envelope, u"error_hint");
  EXPECT_EQ(hint.rfind("request exceeded timeout (", 0), 0u) << hint;
  EXPECT_EQ(hint.substr(hint.size() - 3), "ms)");
  // The prefix "request exceeded timeout (" is 26 characters long, so the number starts at index
  // 26 and stoi stops at the "ms" behind it.
  EXPECT_GE(std::stoi(hint.substr(26)), 300);
  ExpectTimeoutsUnchanged();
}

// The limit is 500 ms on the monotonic clock. 700 ms fails and 499 ms passes, although the wall
// clock jumps by more than an hour in the passing cases.
TEST_F(EndpointSendTest, ElapsedTimeIgnoresMidnightAndClockChanges) {
  Enable();
  EndpointProfile_SetTimeoutMs(500);
  FixedClock clock(2026, 3, 29, 23, 59, 59);
  struct Case {
    LocalDateTime localAtAnswer;  // the wall clock jumps while the request runs
    uint64_t elapsedMs;           // the monotonic clock moves
    int32_t result;
    const char* hint;
  };
  const Case cases[] = {
      {{2026, 3, 30, 0, 0, 0, 600, 1}, 700, 0, "request exceeded timeout (700ms)"},
      {{2026, 3, 29, 22, 59, 59, 0, 0}, 100, 1, ""},  // the clock set back an hour
      {{2026, 3, 30, 1, 0, 0, 0, 1}, 499, 1, ""},
  };
  for (const Case& c : cases) {
    // The handler runs while the client waits for its answer, so both clocks move between the
    // start and the end of the measured time.
    server_.SetHandler([&clock, &c](const testing_support::RecordedRequest&) {
      clock.SetLocal(c.localAtAnswer);
      clock.Advance(c.elapsedMs);
      return ScriptedResponse::Json(200, ChatCompletionBody("on time"));
    });
    std::string envelope;
    EXPECT_EQ(EndpointProfile_Chat(kMessages, 0, 0.5, envelope), c.result) << c.elapsedMs;
    EXPECT_EQ(Member(envelope, u"error_hint"), c.hint) << c.elapsedMs;
  }
  ExpectTimeoutsUnchanged();
}

// The setter takes -1 for no limit and the getter answers 0, so a value read before the send
// differs from the one that set it. The restore must still end at no limit.
TEST_F(EndpointSendTest, NoLimitTimeoutsComeBackAsNoLimit) {
  Enable();
  HTP_SetTimeouts(-1, -1, -1, -1);  // no limit
  ASSERT_EQ(HTP_GetReceiveTimeout(), 0);
  server_.Enqueue(ScriptedResponse::Json(200, ChatCompletionBody("ok")));
  std::string envelope;
  EXPECT_EQ(EndpointProfile_Chat(kMessages, 0, 0.5, envelope), 1);
  EXPECT_EQ(HTP_GetResolveTimeout(), 0);
  EXPECT_EQ(HTP_GetConnectTimeout(), 0);
  EXPECT_EQ(HTP_GetSendTimeout(), 0);
  EXPECT_EQ(HTP_GetReceiveTimeout(), 0);
}

// The result is the HTTP status. With a last argument of 1 the second body is added behind the
// first, "abc" and "def" giving "abcdef".
TEST_F(EndpointSendTest, DownloadToFile) {
  const TempFolder folder;
  const std::string path = folder.File("out.txt");
  server_.Enqueue(ScriptedResponse::Text(200, "abc"));
  server_.Enqueue(ScriptedResponse::Text(200, "def"));
  EXPECT_EQ(EndpointOption_DownloadToFile(server_.Url("/f"), path, {}, 0, -1, 0), 200);
  EXPECT_EQ(EndpointOption_DownloadToFile(server_.Url("/f"), path, {}, 0, -1, 1), 200);
  EXPECT_EQ(server_.LastRequest().method, "GET");
  EXPECT_EQ(folder.Read("out.txt"), "abcdef");
}

}  // namespace
}  // namespace velmaris
