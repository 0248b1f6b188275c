/*
 * Checks how chat requests get their MCP tools and what comes back, first as plain string rules
 * and then against a scripted HTTP server. The fixture feeds mcp.json in as text and scripts the
 * model list and the replies. A typical server test sets these, makes a call, then compares the
 * returned text, the error state and the recorded request body. A failed chat call gives no usable
 * text, so the error code and text are what tell one failure from another. Request bodies are
 * compared as whole strings, with their keys in alphabetical order.
 */
#include "ai_clients/lms_mcp.h"

#include "ai_clients/lms_models.h"
#include "lib/json/json_text.h"
#include "ai_clients/lms_test_support.h"
#include "support/mcp_answers.h"

namespace velmaris {
namespace {

using testing_support::ChatTextReply;
using testing_support::ErrorBody;
using testing_support::NativeChatReply;
using testing_support::RecordedRequest;
using testing_support::ResponsesReply;
using testing_support::ScriptedResponse;

// Expected both when a /sse URL is passed in directly and as the text left behind when such a
// server is skipped in mcp.json.
constexpr std::string_view kSseText =
    "LM Studio remote MCP advanced mode rejects /sse URLs. Use http://127.0.0.1:5555/mcp instead.";
// A prefix: the expected text is this plus the URL, so the trailing space counts.
constexpr std::string_view kMcpEndingText =
    "LM Studio remote MCP advanced mode requires an /mcp endpoint. Current value: ";
// JSON held as text. The request builders parse it, which is why bodies show the message as
// {"content":"hi","role":"user"}, with its keys reordered.
constexpr std::u16string_view kInput = u"[{\"role\":\"user\",\"content\":\"hi\"}]";

// Adds an mcp.json source and scripted MCP replies to the shared LM Studio fixture. The source is
// set through a free function and outlives the fixture object, so each test has to install and
// drop it.
class LmsMcpTest : public testing_support::LmsTest {
 protected:
  void SetUp() override {
    LmsTest::SetUp();
    mcp_.Install(server_);
    script_.SetModels({{"m", "llm", {"m"}}});
    // Empty text yields no integrations, so a test starts without servers until it supplies its
    // own JSON.
    UseMcpJson("");
  }
  void TearDown() override {
    // Drops the source this test installed, so its servers can't show up in a later test.
    detail::LmsSetMcpConfigSource({});
    LmsTest::TearDown();
  }

  // The lambda keeps its own copy of the text, because it is called long after this function has
  // returned; a captured reference would dangle.
  void UseMcpJson(std::string text) {
    detail::LmsSetMcpConfigSource([text] { return text; });
  }

  /// The requests that reached the given path, in order.
  std::vector<RecordedRequest> RequestsTo(std::string_view path) const {
    std::vector<RecordedRequest> found;
    for (const RecordedRequest& request : server_.Requests()) {
      if (request.Path() == path) found.push_back(request);
    }
    return found;
  }

  // script_ belongs to the base class and is therefore constructed before this member takes it.
  testing_support::McpChatScript mcp_{script_};
};

TEST(LmsMcpRules, ToolModesUrlsAndLabels) {
  // Numbers on both sides of the range 0 to 4 fall back to "none", the same name as mode 0.
  const std::pair<int32_t, const char*> modes[] = {
      {0, "none"}, {1, "local_only"}, {2, "remote_only"}, {3, "prefer_local_then_remote"},
      {4, "prefer_remote_then_local"}, {7, "none"}, {-1, "none"}};
  for (const auto& [mode, name] : modes) EXPECT_EQ(LMS_ToolModeName(mode), name) << mode;
  EXPECT_EQ(LMS_RemoteServerLabel("  "), "kestrune-mcp");
  EXPECT_EQ(LMS_RemoteServerLabel(" Tools "), "Tools");
  // Whole lines are matched: "b|y" is found although its line ends in \r\n, while "b|", a mere
  // beginning of that line, is not.
  EXPECT_TRUE(LMS_LineListContains("a|x\r\nb|y\r\n", "b|y"));
  EXPECT_FALSE(LMS_LineListContains("a|x\r\nb|y\r\n", "b|"));
  EXPECT_FALSE(LMS_LineListContains("", "a"));

  struct Case {
    const char* url;
    const char* normal;
    bool passes;
    std::string text;
  };
  const Case cases[] = {
      {" HTTP://LOCALHOST:5555/MCP ", "http://127.0.0.1:5555/mcp", true, ""},
      {"", "http://127.0.0.1:5555/mcp", true, ""},
      {"http://Host:9/Tools/MCP", "http://host:9/tools/mcp", true, ""},
      {"http://127.0.0.1:5555/SSE", "http://127.0.0.1:5555/sse", false, std::string(kSseText)},
      {"http://h/api", "http://h/api", false, std::string(kMcpEndingText) + "http://h/api"},
      {"mcp", "mcp", false, std::string(kMcpEndingText) + "mcp"},
  };
  for (const Case& c : cases) {
    // Starts every case at code 0, so a 708 left by the case before can't be mistaken for this
    // one's result.
    LMS_SetError(0, "");
    EXPECT_EQ(LMS_NormalizeMcpUrl(c.url), c.normal) << c.url;
    EXPECT_EQ(LMS_CheckRemoteMcpUrl(c.url), c.passes) << c.url;
    EXPECT_EQ(LMS_GetThreadErrorState().code, c.passes ? 0 : 708) << c.url;
    EXPECT_EQ(LMS_GetThreadErrorState().text, c.text) << c.url;
  }
}

TEST(LmsMcpRules, AnswerExtraction) {
  // Holds a fenced block and an answer tag together, so the result shows which one a mode picks:
  // "auto" and a blank mode take the fence, "xml" takes the tag, and "json" gives back the whole
  // text.
  const std::u16string fencedJson = u"Here:\n```json\n{\"a\":1}\n```\nand <answer> A </answer>";
  struct Case {
    std::u16string text;
    const char* mode;
    std::u16string answer;
  };
  // Mode names are case-sensitive, so "Auto" returns the text as it is. In "code" mode the word
  // after the fence stays in the answer, but a line break directly after the fence is dropped. An
  // empty tag counts as no match, which leaves the trimmed input as the answer.
  const Case cases[] = {
      {fencedJson, "auto", u"{\"a\":1}\n"},
      {fencedJson, " ", u"{\"a\":1}\n"},
      {fencedJson, "json", std::u16string(fencedJson)},
      {fencedJson, "xml", u"A"},
      {fencedJson, "Auto", std::u16string(fencedJson)},
      {u"```python\r\nprint(1)\r\n```", "code", u"python\r\nprint(1)\r\n"},
      {u"```\r\nx\r\n```", "code", u"x\r\n"},
      {u" <response>R</response><result>Z</result> ", "auto", u"R"},
      {u"<result>Z</result>", "auto", u"Z"},
      {u" <answer></answer> plain ", "xml", u"<answer></answer> plain"},
      {u"  nothing special  ", "auto", u"nothing special"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LMS_ExtractAnswer(c.text, c.mode), c.answer) << c.mode;
  }
  // Here the empty tag does give an empty string, unlike in LMS_ExtractAnswer. A tag that is never
  // closed runs to the end of the text, and both the tag name and the content are trimmed.
  EXPECT_EQ(LMS_ExtractTagContent(u"<answer></answer>", "answer", 1), u"");
  EXPECT_EQ(LMS_ExtractTagContent(u"<answer>  open ended ", " answer ", 1), u"open ended");
  // The last argument counts matches from 1: 2 picks "b" out of [a][b][c], 3 finds nothing in
  // [a][b], and 0 is treated as 1. An empty start marker matches nothing.
  EXPECT_EQ(LMS_TextBetween(u"[a][b][c]", u"[", u"]", 2), u"b");
  EXPECT_EQ(LMS_TextBetween(u"[a][b]", u"[", u"]", 3), u"");
  EXPECT_EQ(LMS_TextBetween(u"[a][b]", u"[", u"]", 0), u"a");
  EXPECT_EQ(LMS_TextBetween(u"[]x", u"[", u"]", 1), u"");
  EXPECT_EQ(LMS_TextBetween(u"x", u"", u"]", 1), u"");
  EXPECT_EQ(LMS_ExtractFencedBlock(u"```json{\"b\":2}```", "json", 1), u"{\"b\":2}");
}

TEST_F(LmsMcpTest, RemoteToolsListTheGivenServerOnceThenMcpJsonServers) {
  // Of these five servers only two are added. "Kestrune-MCP" equals the given server once case and
  // URL are normalized, "bad" ends in /sse and "local" has no URL. "a.b" comes out before "other"
  // although it is written last, because the names are sorted.
  UseMcpJson(R"({"mcpServers":{"Kestrune-MCP":{"url":"HTTP://LOCALHOST:5555/MCP"},"other":{"url":" http://O/mcp "},)"
             R"("bad":{"url":"http://b/sse"},"local":{"command":"run"},"a.b":{"url":"http://dot/mcp"}}})");
  LMS_SetError(0, "");
  // The empty URL becomes the default one, and the allowed list is copied into each entry,
  // including those read from mcp.json.
  const std::u16string tools = LMS_BuildRemoteMcpTools(" kestrune-mcp ", "", u" [\"search\"] ");
  EXPECT_EQ(tools,
            u"[{\"allowed_tools\":[\"search\"],\"server_label\":\"kestrune-mcp\",\"server_url\":\"http://127.0.0.1:5555/"
            u"mcp\",\"type\":\"mcp\"},{\"allowed_tools\":[\"search\"],\"server_label\":\"a.b\",\"server_url\":"
            u"\"http://dot/mcp\",\"type\":\"mcp\"},{\"allowed_tools\":[\"search\"],\"server_label\":\"other\","
            u"\"server_url\":\"http://o/mcp\",\"type\":\"mcp\"}]");
  EXPECT_EQ(LMS_GetThreadErrorState().text, kSseText);  // the skipped /sse server leaves its text

  // A failing entry adds nothing, not even a partial object.
  EXPECT_EQ(LMS_BuildRemoteMcpTools("x", "http://h/mcp", u"[not json"), u"");
  // With no other servers and a blank allowed list, the allowed_tools key is left out instead of
  // being sent empty.
  UseMcpJson("");
  EXPECT_EQ(LMS_BuildRemoteMcpTools("x", "http://h/mcp", u""),
            u"[{\"server_label\":\"x\",\"server_url\":\"http://h/mcp\",\"type\":\"mcp\"}]");
}

TEST_F(LmsMcpTest, NativeIntegrationsAndBodies) {
  // "A" and "a" are one name when case is ignored. In sorted order "A" comes first and is kept, so
  // three entries give two integrations.
  UseMcpJson(R"({"mcpServers":{"b":{},"A":{},"a":{}}})");
  std::string names;
  EXPECT_EQ(LMS_NativeMcpIntegrations(names), u"[\"mcp/A\",\"mcp/b\"]");
  EXPECT_EQ(names, "A, b");
  // Missing, unreadable and wrongly shaped JSON all count as no integrations. The first round also
  // shows that names is emptied, as it still held "A, b".
  for (const char* text : {"", "not json", R"({"servers":{}})", R"({"mcpServers":[]})"}) {
    UseMcpJson(text);
    EXPECT_EQ(LMS_NativeMcpIntegrations(names), u"") << text;
    EXPECT_EQ(names, "");
  }
  // The fifth argument says whether the input is JSON: 0 wraps it as a string, 1 parses it. A
  // temperature of 0 becomes 0.7, 0.12345 is rounded to 0.123, and a blank previous id is left
  // out.
  EXPECT_EQ(LMS_BuildNativeChatBody("m", u"say \"hi\"", 0.0f, " r-0 ", 0, u"[\"mcp/a\"]"),
            u"{\"input\":\"say \\\"hi\\\"\",\"integrations\":[\"mcp/a\"],\"model\":\"m\",\"previous_response_id\":\"r-0\","
            u"\"store\":true,\"stream\":false,\"temperature\":0.7}");
  EXPECT_EQ(LMS_BuildNativeChatBody("m", u"{\"x\":1}", 0.12345f, "  ", 1, u"[\"mcp/a\"]"),
            u"{\"input\":{\"x\":1},\"integrations\":[\"mcp/a\"],\"model\":\"m\",\"store\":true,\"stream\":false,"
            u"\"temperature\":0.123}");
  EXPECT_EQ(LMS_BuildNativeChatBody("m", u"not json", 1.0f, "", 1, u"[]"), u"");
  // This builder has no such flag and always parses its input: a quoted "q" works, while the bare
  // word below gives no body. A max_tokens of 0 becomes 100.
  EXPECT_EQ(LMS_BuildResponsesBody("m", u"\"q\"", -1.0f, 0, u""),
            u"{\"input\":\"q\",\"max_tokens\":100,\"model\":\"m\",\"stream\":false,\"temperature\":0.7}");
  EXPECT_EQ(LMS_BuildResponsesBody("m", u"plain", 1.0f, 5, u""), u"");
}

TEST_F(LmsMcpTest, NativeReplyText) {
  struct Case {
    const char* name;
    std::string reply;
    std::u16string text;
  };
  // Reasoning items are skipped and the last message that isn't blank wins with its spaces kept,
  // so " second " beats the \r\n after it. Among content parts the last text part wins and the
  // image is ignored. The later rows cover simpler reply shapes, then replies without any text.
  const Case cases[] = {
      {"reasoning then message", NativeChatReply({{"reasoning", "thinking"}, {"message", "the answer"}}),
       u"the answer"},
      {"last message wins", NativeChatReply({{"message", "first"}, {"message", " second "}, {"message", " \r\n"}}),
       u" second "},
      {"content parts",
       R"({"output":[{"type":"","content":[{"type":"output_text","text":"a"},{"type":"image","text":"i"},)"
       R"({"text":"b"}]}]})",
       u"b"},
      {"item text", R"({"output":[{"text":"t"}]})", u"t"},
      {"content[0].text", R"({"content":[{"text":"c"}]})", u"c"},
      {"message.content", R"({"message":{"content":"m"}})", u"m"},
      {"nothing", R"({"output":[{"type":"reasoning","content":"r"}]})", u""},
      {"not json", "<html>", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(LMS_NativeChatReplyText(HTP_Utf8ToWide(c.reply)), c.text) << c.name;
  EXPECT_EQ(LMS_NativeChatResponseId(u"{\"id\":\" r9 \"}"), "r9");
  EXPECT_EQ(LMS_NativeChatResponseId(u"{\"response_id\":\"r8\"}"), "r8");
}

TEST_F(LmsMcpTest, NativeChat) {
  script_.SetModels({});
  EXPECT_EQ(LMS_NativeMcpChatCompletion("gone", kInput, 0.5f, 64, "", 1), u"");
  EXPECT_EQ(LMS_GetErrorState().code, 705);
  EXPECT_EQ(LMS_GetErrorState().text, "No currently loaded model available.");
  script_.SetModels({{"m", "llm", {"m"}}});

  // The model is loaded now, so the call gets past 705 and stops at the missing integrations,
  // before anything is posted to the chat path.
  EXPECT_EQ(LMS_NativeMcpChatCompletion("m", kInput, 0.5f, 64, "", 1), u"");
  EXPECT_EQ(LMS_GetErrorState().code, 708);
  EXPECT_EQ(LMS_GetErrorState().text,
            "LM Studio tools unavailable: no MCP integrations were found in mcp.json. Check LM Studio Server settings "
            "for 'Allow calling servers from mcp.json' and 'Require Authentication'.");
  EXPECT_TRUE(RequestsTo("/api/v1/chat").empty());

  UseMcpJson(R"({"mcpServers":{"kestrune":{"url":"http://127.0.0.1:5555/mcp"}}})");
  // The previous id reaches the body, but the limit of 64 tokens does not appear there.
  EXPECT_EQ(LMS_NativeMcpChatCompletion("m", kInput, 0.5f, 64, "prev", 1), u"native answer");
  EXPECT_EQ(LMS_GetErrorState().code, 0);
  const RecordedRequest request = RequestsTo("/api/v1/chat").back();
  EXPECT_EQ(request.body,
            R"({"input":[{"content":"hi","role":"user"}],"integrations":["mcp/kestrune"],"model":"m",)"
            R"("previous_response_id":"prev","store":true,"stream":false,"temperature":0.5})");

  // A 200 reply holding only reasoning is still a failure: reasoning is never passed off as the
  // answer.
  mcp_.QueueNative(ScriptedResponse::Json(200, NativeChatReply({{"reasoning", "only"}})));
  EXPECT_EQ(LMS_NativeMcpChatCompletion("m", kInput, 0.5f, 64, "", 1), u"");
  EXPECT_EQ(LMS_GetErrorState().code, 706);
  EXPECT_EQ(LMS_GetErrorState().text,
            "LM Studio /api/v1/chat returned no assistant text. Check LM Studio settings: 'Require Authentication' "
            "and 'Allow calling servers from mcp.json'.");

  // 600 characters make the error body longer than the 512 that the error text quotes, so the cut
  // is visible.
  mcp_.QueueNative(ScriptedResponse::Json(401, ErrorBody(std::string(600, 'e'))));
  EXPECT_EQ(LMS_NativeMcpChatCompletion("m", kInput, 0.5f, 64, "", 1), u"");
  EXPECT_EQ(LMS_GetErrorState().code, 703);
  const std::string text = LMS_GetErrorState().text;
  // Searching backwards from position 0 can only match at the start, which makes this a prefix
  // check.
  EXPECT_EQ(text.rfind("HTTP Error  0 from " + LMS_NativeChatUrl() + ": HTP_Request (URL: ", 0), 0u) << text;
  const size_t body = text.rfind(" | Body: ");
  // Has to stop the test here: npos plus 9, the length of " | Body: ", would wrap round to 8 and
  // compare the wrong part.
  ASSERT_NE(body, std::string::npos);
  EXPECT_EQ(text.substr(body + 9, 512), ErrorBody(std::string(600, 'e')).substr(0, 512));
  EXPECT_EQ(text.substr(body + 9 + 512),
            " | Check LM Studio settings: 'Require Authentication' and 'Allow calling servers from mcp.json'.");

}

TEST_F(LmsMcpTest, RemoteChat) {
  // The URL is checked before anything else goes out, so not even a model list is requested.
  EXPECT_EQ(LMS_RemoteMcpChatCompletion("m", kInput, 0.0f, 0, "", "http://x/sse", u""), u"");
  EXPECT_EQ(LMS_GetErrorState().text, kSseText);
  EXPECT_EQ(server_.RequestCount(), 0u);

  EXPECT_EQ(LMS_RemoteMcpChatCompletion("m", kInput, 0.0f, 0, "", " HTTP://LOCALHOST:5555/MCP ", u"[\"t\"]"),
            u"remote answer");
  EXPECT_EQ(LMS_GetErrorState().code, 0);
  EXPECT_EQ(RequestsTo("/v1/responses").back().body,
            R"({"input":[{"content":"hi","role":"user"}],"max_tokens":100,"model":"m","stream":false,)"
            R"("temperature":0.7,"tools":[{"allowed_tools":["t"],"server_label":"kestrune-mcp",)"
            R"("server_url":"http://127.0.0.1:5555/mcp","type":"mcp"}]})");

  struct Case {
    const char* name;
    std::u16string input;
    std::u16string allowed;
    ScriptedResponse answer;
    int32_t code;
    std::string text;
  };
  // The two JSON failures come last because they end before a request is sent. Their queued reply
  // "n" would otherwise wait for a later case, and it would come back as text if the request did
  // go out.
  const Case cases[] = {
      {"no output text", std::u16string(kInput), u"", ScriptedResponse::Json(200, R"({"output":[]})"), 706,
       "LM Studio /v1/responses returned no output_text content for remote MCP call."},
      {"server error", std::u16string(kInput), u"", ScriptedResponse::Json(500, ErrorBody("down")), 703,
       "HTTP Error  0 from " + LMS_GetBaseUrl() + "/responses: HTP_Request (URL: "},
      {"allowed tools not JSON", std::u16string(kInput), u"[x", ScriptedResponse::Json(200, ResponsesReply("n")), 704,
       "Failed to build LM Studio remote MCP tools JSON."},
      {"input not JSON", u"plain words", u"", ScriptedResponse::Json(200, ResponsesReply("n")), 704,
       "Failed to create LM Studio /v1/responses payload."},
  };
  for (const Case& c : cases) {
    mcp_.QueueResponses(c.answer);
    EXPECT_EQ(LMS_RemoteMcpChatCompletion("m", c.input, 0.0f, 0, "", "", c.allowed), u"") << c.name;
    EXPECT_EQ(LMS_GetErrorState().code, c.code) << c.name;
    // Only the beginning is compared, since the server error goes on with the URL and further
    // details.
    EXPECT_EQ(LMS_GetErrorState().text.substr(0, c.text.size()), c.text) << c.name;
  }
}

TEST_F(LmsMcpTest, ToolModeRuns) {
  // Any number outside 0 to 4 runs plain local chat.
  script_.QueueChat(ScriptedResponse::Json(200, ChatTextReply("plain")));
  EXPECT_EQ(LMS_RunToolMode(7, "m", kInput, 0.5f, 64, "", "", u""), u"plain");
  EXPECT_EQ(ChatRequests().back().body.find("\"tools\""), std::string::npos);

  // Remote only: the native chat finds no integration, the responses chat answers.
  EXPECT_EQ(LMS_RunToolMode(2, "m", kInput, 0.5f, 64, "", "", u""), u"remote answer");
  EXPECT_TRUE(RequestsTo("/api/v1/chat").empty());

  // Local first, then remote: the local blank reply hands over to the native chat.
  UseMcpJson(R"({"mcpServers":{"k":{}}})");
  // Three spaces count as no answer here, which is what makes the run move on.
  script_.QueueChat(ScriptedResponse::Json(200, ChatTextReply("   ")));
  EXPECT_EQ(LMS_RunToolMode(3, "m", kInput, 0.5f, 64, "", "", u""), u"native answer");
  EXPECT_EQ(LMS_GetErrorState().code, 0);

  // Remote first, then local: both blank, the local run leaves no text, so the remote failure comes back.
  UseMcpJson("");
  mcp_.QueueResponses(ScriptedResponse::Json(200, R"({"output":[]})"));
  script_.QueueChat(ScriptedResponse::Json(200, ChatTextReply("   ")));
  // Trimmed so that an empty result and one made of blanks both pass.
  EXPECT_EQ(detail::TrimmedView(LMS_RunToolMode(4, "m", kInput, 0.5f, 64, "", "", u"")), u"");
  EXPECT_EQ(LMS_GetErrorState().code, 706);
  EXPECT_EQ(LMS_GetErrorState().text, "LM Studio /v1/responses returned no output_text content for remote MCP call.");
}

}  // namespace
}  // namespace velmaris
