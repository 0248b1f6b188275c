/*
 * Drives LMS_CallExternalProvider through its "endpoint" and "openai" branches against the
 * loopback server of LmsTest. Call clears the router's error state, makes one request with fixed
 * prompts and leaves the outcome in LMS_GetErrorState for the test to read. The endpoint branch
 * also reads and writes a profile that outlives a single call, so the fixture empties it before
 * and after each test. Replies have to be queued, or a handler installed, before Call runs.
 */
#include "ai_clients/endpoint_profile.h"
#include "ai_clients/endpoint_send.h"
#include "ai_clients/lms_router.h"
#include "ai_clients/lms_test_support.h"
#include "ai_clients/openai_settings.h"

namespace velmaris {
namespace {

using testing_support::ChatTextReply;
using testing_support::RecordedRequest;
using testing_support::ScriptedResponse;

class LmsRouterBranchesTest : public testing_support::LmsTest {
 protected:
  // The base goes first, since it installs the scripted server and resets the client; the profile
  // is then emptied, which leaves it disabled with no model or base URL.
  void SetUp() override {
    LmsTest::SetUp();
    detail::EndpointProfileState() = {};
  }
  // Reverse order of SetUp. Without the reset, a profile enabled by one test would still be
  // enabled in the next.
  void TearDown() override {
    detail::EndpointProfileState() = {};
    LmsTest::TearDown();
  }
  // The fixed arguments reappear in the request bodies: system "S", user "P", temperature 0.5 and
  // 64 tokens. Clearing the error first means that whatever is read afterwards was set by this
  // call.
  std::u16string Call(std::string_view provider, std::string_view model) {
    LMS_SetError(0, "");
    return LMS_CallExternalProvider(provider, model, u"S", u"P", 0.5f, 64, 0);
  }
};

TEST_F(LmsRouterBranchesTest, EndpointInTheApplicationState) {
  // Four distinct values, so the checks at the end would notice a call that changed or swapped any
  // of the timeouts.
  HTP_SetTimeouts(1111, 2222, 3333, 4444);
  EXPECT_EQ(Call("endpoint", "x"), u"");
  EXPECT_EQ(LMS_GetErrorState().code, 703);
  EXPECT_EQ(LMS_GetErrorState().text, "API-Provider call failed: provider/model/base-url is not configured");
  // Although the call failed, it has already written its model and a default provider name into
  // the profile.
  EXPECT_EQ(EndpointProfile_GetModel(), "x");
  EXPECT_EQ(EndpointProfile_GetProvider(), "api-provider");
  std::string envelope;
  // Called directly, the profile returns 0 and describes the failure in the envelope. The router's
  // text above is its own prefix followed by the envelope's "error" value.
  EXPECT_EQ(EndpointProfile_Chat(R"([{"role":"user","content":"P"}])", 0, 0.5, envelope), 0);
  EXPECT_EQ(envelope, R"({"endpoint":"","error":"provider/model/base-url is not configured",)"
                      R"("error_hint":"endpoint option is disabled","model":"x","provider":"api-provider",)"
                      R"("status":"fail","status_code":0})");
  EXPECT_EQ(HTP_GetResolveTimeout(), 1111);
  EXPECT_EQ(HTP_GetConnectTimeout(), 2222);
  EXPECT_EQ(HTP_GetSendTimeout(), 3333);
  EXPECT_EQ(HTP_GetReceiveTimeout(), 4444);

  // Without any model the payload fails first; the envelope's hint is not used since its error is set.
  detail::EndpointProfileState() = {};
  EXPECT_EQ(Call("endpoint", " "), u"");
  EXPECT_EQ(LMS_GetErrorState().text, "API-Provider call failed: unable to build request payload");
  EXPECT_EQ(server_.RequestCount(), 0u);
}

TEST_F(LmsRouterBranchesTest, EnabledEndpointProfile) {
  // Unlike the empty state from SetUp, a profile after this reset is enabled and only needs a base
  // URL. Clearing the provider shows that the call succeeds without one being set beforehand.
  EndpointProfile_Reset();
  EndpointProfile_SetBaseUrl(server_.Url("/v1"));
  detail::EndpointProfileState().provider.clear();
  script_.QueueChat(ScriptedResponse::Json(200, ChatTextReply("from endpoint")));
  EXPECT_EQ(Call("endpoint", "zr/research;cot_steps=3"), u"from endpoint");
  EXPECT_EQ(LMS_GetErrorState().code, 0);
  const RecordedRequest request = ChatRequests().back();
  // The part of the model string between the slash and the semicolon arrives as its own field:
  // "zr/research;cot_steps=3" gives "research".
  EXPECT_NE(request.body.find(R"("zr_profile":"research")"), std::string::npos) << request.body;
  EXPECT_NE(request.body.find(R"("max_tokens":64)"), std::string::npos);
  EXPECT_NE(request.body.find(R"("temperature":0.5)"), std::string::npos);
  EXPECT_NE(request.body.find(R"("messages":[{"content":"S","role":"system"},{"content":"P","role":"user"}])"),
            std::string::npos);

  // Content made only of spaces counts as no answer, even with status 200.
  script_.QueueChat(ScriptedResponse::Json(200, R"({"choices":[{"message":{"content":"  "}}]})"));
  EXPECT_EQ(Call("endpoint", "m"), u"");
  EXPECT_EQ(LMS_GetErrorState().text, "API-Provider call failed: unable to parse provider response");
  // Status "ok" with only thinking text: no reply, no error texts, and the profile's last error is empty.
  script_.QueueChat(ScriptedResponse::Json(200, R"({"choices":[{"message":{"content":"","reasoning":"r"}}]})"));
  EXPECT_EQ(Call("endpoint", "m"), u"");
  EXPECT_EQ(LMS_GetErrorState().text, "API-Provider call failed: unknown endpoint provider error");
}

TEST_F(LmsRouterBranchesTest, OpenAiChatThenResponses) {
  const ScopedEnvironment base("VELMARIS_OPENAI_BASE_URL", server_.Url("/openai/v1"));
  const ScopedEnvironment key("OPENAI_API_KEY", "sk-o");
  std::string responses = R"({"output":[{"type":"message","content":[{"type":"output_text","text":"R text"}]}]})";
  // The lambda holds a reference to the string, so the string must outlive the handler, and
  // assigning to it changes later replies. Any path other than /responses gets an empty chat text,
  // which triggers the fallback.
  server_.SetHandler([&responses](const RecordedRequest& request) {
    if (request.Path() == "/openai/v1/responses") return ScriptedResponse::Json(200, responses);
    return ScriptedResponse::Json(200, ChatTextReply(""));
  });
  EXPECT_EQ(Call("openai", "gpt-x"), u"R text");
  EXPECT_EQ(LMS_GetErrorState().code, 0);
  EXPECT_EQ(LMS_GetErrorState().text, "");
  const std::vector<RecordedRequest> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Path(), "/openai/v1/chat/completions");
  EXPECT_NE(requests[0].body.find(R"("model":"gpt-x")"), std::string::npos) << requests[0].body;
  // The responses request carries both prompts framed as one text. The doubled backslashes match
  // the JSON escapes for CR and LF in the raw body.
  EXPECT_NE(requests[1].body.find("System:\\r\\nS\\r\\n\\r\\nUser:\\r\\nP"), std::string::npos) << requests[1].body;

  // Both empty: the detail joins the chat's error and the responses' error.
  responses = R"({"output":[]})";
  server_.SetHandler([&responses](const RecordedRequest& request) {
    if (request.Path() == "/openai/v1/responses") return ScriptedResponse::Json(200, responses);
    return ScriptedResponse::Json(500, R"({"error":{"message":"chat down"}})");
  });
  EXPECT_EQ(Call("openai", "gpt-x"), u"");
  EXPECT_EQ(LMS_GetErrorState().code, 703);
  const std::string text = LMS_GetErrorState().text;
  // rfind with position 0 can only match at the start, so this is a prefix test.
  EXPECT_EQ(text.rfind("OpenAI call failed (chat+responses): ", 0), 0u) << text;
  EXPECT_NE(text.find(" | responses: "), std::string::npos) << text;
}

TEST_F(LmsRouterBranchesTest, OpenAiKeyMissing) {
  const ScopedEnvironment key = ScopedEnvironment::Unset("OPENAI_API_KEY");
  AIU_Initialize();
  // The key can come from the environment or from the setter, so both have to be empty to reach
  // this error.
  AIU_SetAPI_Key("");
  EXPECT_EQ(Call("openai", "gpt-x"), u"");
  EXPECT_EQ(LMS_GetErrorState().code, 703);
  EXPECT_EQ(LMS_GetErrorState().text, "OpenAI API key missing. Set OPENAI_API_KEY or call AIU_SetAPI_Key.");
  EXPECT_EQ(server_.RequestCount(), 0u);
}

}  // namespace
}  // namespace velmaris
