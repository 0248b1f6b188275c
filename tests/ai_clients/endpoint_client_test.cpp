/*
 * Runs the endpoint client against a loopback HTTP server and checks both what it sends and how it
 * reads the answer. A test queues a scripted response, makes the call, then compares the returned
 * texts and, where it matters, the request the server recorded. Other tests call the URL and
 * answer helpers directly, or aim at a port where no server answers. The exact wording of messages
 * is part of what is checked, so changing a text in the client means changing it here. Queueing
 * has to come before the call, since the call waits for its reply.
 */
#include "ai_clients/endpoint_client.h"

#include <gtest/gtest.h>

#include "lib/http/htp.h"
#include "lib/json/json_bytes.h"
#include "lib/json/json_nodes.h"
#include "support/endpoint_replies.h"
#include "support/loopback_http_server.h"

namespace velmaris {
namespace {

using testing_support::ChatCompletionBody;
using testing_support::LoopbackHttpServer;
using testing_support::ModelListBody;
using testing_support::ScriptedResponse;

class EndpointClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The HTTP state outlives the fixture object, so it is replaced with a fresh value before a
    // test starts. Otherwise what one test left there could show up in the next.
    detail::HtpState() = HtpThreadState{};
    HTP_SetTimeouts(2000, 2000, 5000, 5000);
  }
  LoopbackHttpServer server_;
  // The port belongs to this test's own server, so the base has to be asked for at run time. It
  // has no trailing slash, and tests add slashes where they want to see them removed.
  std::string Base() const { return server_.Url("/v1"); }
};

// The default stands in for empty input only. "///" is not empty, so it loses its slashes and ends
// as "", which the chat call then refuses. In the tab case the last character is a tab and not a
// slash, so nothing is stripped.
TEST_F(EndpointClientTest, BaseUrlIsTrimmedDefaultedAndLosesTrailingSlashes) {
  EXPECT_EQ(HTP_EndpointBaseUrl("  http://h:1/v1///  "), "http://h:1/v1");
  EXPECT_EQ(HTP_EndpointBaseUrl(""), "http://127.0.0.1:1234/v1");
  EXPECT_EQ(HTP_EndpointBaseUrl("\thttp://h/\t"), "\thttp://h/\t");  // only blanks are trimmed
  EXPECT_EQ(HTP_EndpointBaseUrl("///"), "");
  EXPECT_EQ(HTP_EndpointClientVersion(), "HTP_JSON_SLL 0.2.0");
}

TEST_F(EndpointClientTest, ChatSendsTheExactBodyAndHeaders) {
  server_.Enqueue(ScriptedResponse::Json(200, ChatCompletionBody("  done  ")));
  std::string reply, raw, error;
  // The arguments carry padding on purpose. The slash after the base must not double in the
  // target, and the key loses its blanks, but the blank at the end of the prompt has to reach the
  // server. On the way back the reply is trimmed while raw stays byte for byte what the server
  // sent.
  ASSERT_TRUE(HTP_EndpointChat(Base() + "/", "  sk-test  ", "m \xC3\xA9", "Say \"hi\"\nnow ", reply, raw, error)) << error;
  EXPECT_EQ(reply, "done");
  EXPECT_EQ(error, "");
  EXPECT_EQ(raw, ChatCompletionBody("  done  "));
  const auto request = server_.LastRequest();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/v1/chat/completions");
  EXPECT_EQ(request.Header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(request.Header("Authorization"), "Bearer sk-test");
  // The whole text is compared, so member order counts: names are sorted, "content" before "role"
  // and "max_tokens" before "messages".
  EXPECT_EQ(request.body,
            "{\"max_tokens\":65536,\"messages\":[{\"content\":\"You are a code emitter. Do not reason, analyze, "
            "explain, or use markdown. If marked sections are requested, the first answer character must be "
            "=.\",\"role\":\"system\"},{\"content\":\"Say \\\"hi\\\"\\nnow \",\"role\":\"user\"}],\"model\":\"m "
            "\\u00E9\",\"stream\":false}");  // the serializer writes non-ASCII as \u escapes
}

TEST_F(EndpointClientTest, BlankKeySendsNoAuthorization) {
  server_.Enqueue(ScriptedResponse::Json(200, ChatCompletionBody("ok")));
  std::string reply, raw, error;
  // The key is trimmed before the client decides whether to send the header, so three blanks count
  // as no key and no empty Bearer value goes out.
  ASSERT_TRUE(HTP_EndpointChat(Base(), "   ", "m", "p", reply, raw, error));
  EXPECT_FALSE(server_.LastRequest().HasHeader("Authorization"));
}

TEST_F(EndpointClientTest, RefusesBeforeSending) {
  const struct {
    const char* base;
    const char* model;
    const char* prompt;
    const char* error;
  } cases[] = {
      {"/", "m", "p", "Endpoint URL is empty."},
      {"http://127.0.0.1:9/v1", "   ", "p", "Model name is empty."},
      {"http://127.0.0.1:9/v1", "m", "  ", "Prompt text is empty."},
  };
  for (const auto& c : cases) {
    // Both outputs start as "x" to show that a refused call clears them, so a caller cannot
    // mistake an older reply for a new one.
    std::string reply = "x", raw = "x", error;
    EXPECT_FALSE(HTP_EndpointChat(c.base, "", c.model, c.prompt, reply, raw, error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(reply, "");
    EXPECT_EQ(raw, "");
  }
}

TEST_F(EndpointClientTest, AnswerExtractionFollowsTheFallbacks) {
  const struct {
    const char* body;
    bool ok;
    const char* reply;
    // A note can come with a successful result: reasoning text used as the answer and JSON without
    // a text field both return true and say so here. Callers must therefore judge by the return
    // value and not by an empty note.
    const char* note;
  } cases[] = {
      {R"({"choices":[{"message":{"content":" a "}}]})", true, "a", ""},
      {R"({"choices":[{"message":{"content":""}}],"output_text":"b"})", true, "b", ""},
      {R"({"choices":[{"message":{"content":[{"type":"text","text":"c"}]}}]})", true, "c", ""},
      // Content as an array of parts: every text part, joined; parts of other types skipped.
      {R"({"choices":[{"message":{"content":[{"type":"text","text":"Build "},{"type":"image_url","image_url":{}},)"
       R"({"type":"text","text":"a tool."},"!"]}}]})",
       true, "Build a tool.!", ""},
      // A message that only calls a tool has no answer, whatever reasoning stands beside it.
      {R"({"choices":[{"message":{"content":null,"reasoning_content":"r","tool_calls":[{"id":"1","type":"function",)"
       R"("function":{"name":"write_file","arguments":"{}"}}]}}]})",
       false, "", "Endpoint returned a tool call (write_file) instead of text."},
      {R"({"choices":[{"message":{"content":"","function_call":{"arguments":"{}"}}}]})", false, "",
       "Endpoint returned a tool call (a tool) instead of text."},
      {R"({"choices":[{"message":{"content":"Done.","tool_calls":[{"function":{"name":"x"}}]}}]})", true, "Done.", ""},
      {R"({"choices":[{"message":{"content":"","reasoning_content":"r"}}]})", true, "r",
       "Endpoint returned reasoning_content; accepted fallback output."},
      {R"({"error":{"message":"model not loaded"}})", false, "", "model not loaded"},
      {"{\"id\":1}\r\n", true, "{\"id\":1}", "Endpoint returned JSON without a direct text field."},
      {"   ", false, "", "Endpoint returned an empty chat response."},
  };
  for (const auto& c : cases) {
    std::string reply, note;
    EXPECT_EQ(HTP_EndpointExtractAnswer(c.body, reply, note), c.ok) << c.body;
    EXPECT_EQ(reply, c.reply) << c.body;
    EXPECT_EQ(note, c.note) << c.body;
  }
  std::string reply, note;
  EXPECT_FALSE(HTP_EndpointExtractAnswer("{oops", reply, note));
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test. The rest of the message is the parser's own wording and is left open.
  EXPECT_EQ(note.rfind("Endpoint chat response is not valid JSON: ", 0), 0u) << note;
}

TEST_F(EndpointClientTest, FailedStatusNamesTheLibraryErrorAndTheBody) {
  server_.Enqueue(ScriptedResponse::Text(500, "overloaded\r\n"));
  std::string reply, raw, error;
  EXPECT_FALSE(HTP_EndpointChat(Base(), "", "m", "p", reply, raw, error));
  EXPECT_EQ(raw, "overloaded\r\n");
  const std::string head = "Endpoint chat request failed with HTTP 0. ";
  // This has to be a fatal assertion: it guarantees that the error is longer than 11 characters,
  // so the subtraction in the last check cannot wrap. The head shows status 0 although the server
  // sent 500, and that number is looked for separately in the text.
  ASSERT_EQ(error.rfind(head, 0), 0u) << error;
  EXPECT_NE(error.find("500"), std::string::npos) << error;
  // The 11 characters are a blank and the ten letters of the body, whose line end is dropped here
  // but kept in raw.
  EXPECT_EQ(error.substr(error.size() - 11), " overloaded");
}

TEST_F(EndpointClientTest, NothingListeningFailsWithStatusZero) {
  testing_support::UnansweredPort port;
  // Shorter limits than those from SetUp keep the test brief if the connection attempt has to run
  // into its timeout.
  HTP_SetTimeouts(500, 500, 500, 500);
  std::string reply, raw, error;
  EXPECT_FALSE(HTP_EndpointChat("http://127.0.0.1:" + std::to_string(port.Port()) + "/v1", "", "m", "p", reply,
                                raw, error));
  EXPECT_EQ(error.rfind("Endpoint chat request failed with HTTP 0. ", 0), 0u) << error;
}

TEST_F(EndpointClientTest, ModelListSkipsBlankIdsAndSendsTheKey) {
  server_.Enqueue(ScriptedResponse::Json(200, ModelListBody({"a", "  ", "c"})));
  std::string ids, message;
  ASSERT_TRUE(HTP_EndpointListModels(Base() + "//", "k", ids, message)) << message;
  // The count in the message is that of the ids kept, so three entries with one blank give 2. Ids
  // are separated by CR LF with none after the last.
  EXPECT_EQ(ids, "a\r\nc");
  EXPECT_EQ(message, "Loaded 2 models from " + Base());
  const auto request = server_.LastRequest();
  EXPECT_EQ(request.target, "/v1/models");
  EXPECT_EQ(request.Header("Authorization"), "Bearer k");
  EXPECT_EQ(request.Header("Content-Type"), "application/json");

  // The second call reuses ids and message and sends no key. Content-Type disappears together with
  // Authorization, so on this GET both depend on the key.
  server_.Enqueue(ScriptedResponse::Json(200, ModelListBody({"x"})));
  ASSERT_TRUE(HTP_EndpointListModels(Base(), "", ids, message));
  EXPECT_FALSE(server_.LastRequest().HasHeader("Authorization"));
  EXPECT_FALSE(server_.LastRequest().HasHeader("Content-Type"));
}

TEST_F(EndpointClientTest, ModelListFailures) {
  const struct {
    const char* body;
    const char* message;
  } cases[] = {
      {"", "Endpoint returned an empty /models response."},
      {R"({"object":"list"})", "Endpoint /models response does not contain a valid data array."},
      {R"({"data":{"id":"x"}})", "Endpoint /models response does not contain a valid data array."},
      {R"({"data":[{"id":" "},{"name":"x"}]})", "Endpoint did not return any usable model IDs."},
  };
  for (const auto& c : cases) {
    server_.Enqueue(ScriptedResponse::Json(200, c.body));
    // The stale value shows that a failed listing empties ids. The last case has a valid array,
    // but a blank id and an entry without an id leave nothing usable, which counts as a failure.
    std::string ids = "stale", message;
    EXPECT_FALSE(HTP_EndpointListModels(Base(), "", ids, message)) << c.body;
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(ids, "");
  }
  server_.Enqueue(ScriptedResponse::Json(200, "[1,"));
  std::string ids, message;
  EXPECT_FALSE(HTP_EndpointListModels(Base(), "", ids, message));
  EXPECT_EQ(message.rfind("Endpoint /models response is not valid JSON: ", 0), 0u) << message;
}

// A server that never answered is named as such, for the list and the self-test alike, not as an empty answer.
TEST_F(EndpointClientTest, ModelListOfAServerThatCannotBeReachedSaysWhy) {
  // The inner scope destroys the server before the port is used, so the number is one that was
  // just free and has no listener. It is copied out first because the object is gone afterwards.
  int closed_port = 0;
  {
    LoopbackHttpServer gone;
    closed_port = gone.Port();
  }
  const std::string base = "http://127.0.0.1:" + std::to_string(closed_port) + "/v1";
  std::string ids, message;
  EXPECT_FALSE(HTP_EndpointListModels(base, "", ids, message));
  EXPECT_EQ(message, "Endpoint could not be reached: Cannot connect to server.");
  // The bare reason has no full stop; the message adds the prefix and the stop around it.
  EXPECT_EQ(HTP_EndpointFailureText(), "Cannot connect to server");
  EXPECT_FALSE(HTP_EndpointSelfTest(base, message));
  EXPECT_EQ(message, "Endpoint could not be reached: Cannot connect to server.");
  // A server that answered, even with an error status, leaves no unanswered reason.
  server_.Enqueue(ScriptedResponse::Text(404, "Not Found"));
  // The listing still fails on the 404, yet the reason left by the earlier connection failure must
  // be gone.
  EXPECT_FALSE(HTP_EndpointListModels(Base(), "", ids, message));
  EXPECT_EQ(HTP_EndpointUnansweredReason(), "");
}

TEST_F(EndpointClientTest, ChatInvalidatesDocumentsHeldAcrossIt) {
  // The handle is checked as valid first, so the 0 at the end can be put down to the chat call.
  // Code that holds a parsed document must read what it needs before calling chat.
  const JsonDocHandle before = JSON_ParseA(R"({"a":"b"})");
  ASSERT_GT(before, 0);
  server_.Enqueue(ScriptedResponse::Json(200, ChatCompletionBody("ok")));
  std::string reply, raw, error;
  ASSERT_TRUE(HTP_EndpointChat(Base(), "", "m", "p", reply, raw, error));
  EXPECT_EQ(W_JSON_Node_GetRootNode(before), 0);
}

TEST_F(EndpointClientTest, SelfTests) {
  std::string message;
  EXPECT_TRUE(HTP_EndpointOfflineSelfTest(message));
  EXPECT_EQ(message, "Offline JSON self-test passed.");

  // An empty data array passes the self-test with 0 models, whereas listing models treats the lack
  // of usable ids as a failure.
  server_.Enqueue(ScriptedResponse::Json(200, R"({"data":[]})"));
  EXPECT_TRUE(HTP_EndpointSelfTest(Base(), message));
  EXPECT_EQ(message, "OpenAI-compatible endpoint self-test passed against " + Base() + " (0 models reported).");

  server_.Enqueue(ScriptedResponse::Json(200, ModelListBody({"a"})));
  // The blank in front and the slash behind must both be gone from the address in the message.
  // Base() returns a copy, so the insert does not touch the server's own text.
  const std::string padded = Base().insert(0, 1, ' ') + "/";
  EXPECT_TRUE(HTP_LmStudioSelfTest(padded, message));
  EXPECT_EQ(message, "LM Studio self-test passed against " + Base());

  server_.Enqueue(ScriptedResponse::Json(200, ""));
  EXPECT_FALSE(HTP_LmStudioSelfTest(Base(), message));
  EXPECT_EQ(message, "Endpoint returned an empty /models response.");
}

}  // namespace
}  // namespace velmaris
