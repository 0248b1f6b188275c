/*
 * Exercises the tool-call loop, the helpers that parse and run single tool calls, and the vision
 * calls that send an image file. The loop sends a chat, runs the tools the reply asks for, appends
 * their results as messages and asks again, until a reply has no tool calls or the turn limit is
 * reached. The scripted server supplies the replies, and the tests read its recorded requests to
 * see what was sent back. Queued replies are used first, then the default one.
 */
#include "ai_clients/lms_tools.h"

#include "ai_clients/lms_core.h"
#include "ai_clients/lms_test_support.h"
#include "platform/files.h"
#include "platform/private_folder.h"

namespace velmaris {
namespace {

using testing_support::ChatTextReply;
using testing_support::ChatToolCallsReply;
using testing_support::ScriptedResponse;
using testing_support::ToolCallSpec;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class LmsToolsTest : public testing_support::LmsTest {
 protected:
  void SetUp() override {
    LmsTest::SetUp();
    // Registers the model that the calls below name; it must follow the base SetUp, which installs
    // the script on the server.
    script_.SetModels({{"m", "llm", {"m"}}});
  }
};

TEST_F(LmsToolsTest, AnswerWithoutToolCallsEndsInTurnOne) {
  script_.QueueChat(ScriptedResponse::Json(200, ChatTextReply("done")));
  EXPECT_EQ(LMS_ChatWithTools("m", u"", u"go", 0.2f, 10, 0), u"done");
  const auto chats = ChatRequests();
  ASSERT_EQ(chats.size(), 1u);
  // The tool list is empty because LMS_BuildToolsJson returns "[]"; the fields are sent all the
  // same.
  EXPECT_TRUE(Contains(chats[0].body, R"("tool_choice":"auto","tools":[])")) << chats[0].body;
}

TEST_F(LmsToolsTest, ToolResultsGoBackAsToolMessages) {
  // Three kinds of call: c1 has its arguments as a string, c2 has no function name, and c3 has its
  // arguments as a JSON object. The loop drops c2 and turns the object of c3 into a string before
  // echoing it.
  script_.QueueChat(ScriptedResponse::Json(
      200, ChatToolCallsReply({{"c1", "read_file", R"({"path":"a"})"}, {"c2", "", "{}"},
                               {"c3", "list", R"({"deep":true})", true}},
                              "Looking")));
  script_.QueueChat(ScriptedResponse::Json(200, ChatTextReply("final")));
  EXPECT_EQ(LMS_ToolCallLoop("m", u"[{\"role\":\"user\",\"content\":\"go\"}]", 0.2f, 10, 3), u"final");
  const auto chats = ChatRequests();
  ASSERT_EQ(chats.size(), 2u);
  EXPECT_TRUE(Contains(chats[1].body,
                       R"({"content":"Looking","role":"assistant","tool_calls":[)"
                       R"({"function":{"arguments":"{\"path\":\"a\"}","name":"read_file"},"id":"c1","type":"function"},)"
                       R"({"function":{"arguments":"{\"deep\":true}","name":"list"},"id":"c3","type":"function"}]})"))
      << chats[1].body;
  // A tool that yields nothing doesn't stop the loop; the failure text becomes the tool's result,
  // so the model can react to it. Each echoed call needs such an answer under the same id, which
  // is why c2 must be missing from both places.
  EXPECT_TRUE(Contains(chats[1].body, R"({"content":"Tool call failed: dispatcher returned empty payload.",)"
                                      R"("name":"read_file","role":"tool","tool_call_id":"c1"})"));
  EXPECT_TRUE(Contains(chats[1].body, R"("tool_call_id":"c3"})"));
  EXPECT_FALSE(Contains(chats[1].body, R"("tool_call_id":"c2")"));
  EXPECT_TRUE(Contains(chats[1].body, R"({"content":"go","role":"user"})"));
}

TEST_F(LmsToolsTest, TurnLimits) {
  // Every default reply asks for a tool again, so only the turn limit can end the loop.
  script_.SetDefaultChat(ScriptedResponse::Json(200, ChatToolCallsReply({{"c", "tool", "{}"}})));
  struct Case {
    int32_t turns;
    size_t requests;
  };
  // One request is sent per turn: 0 selects the default of 6, 50 is capped at 20, and 2 is used as
  // given.
  for (const Case& c : {Case{0, 6}, Case{50, 20}, Case{2, 2}}) {
    // The server keeps its requests for the whole test, so each case counts from here.
    const size_t before = ChatRequests().size();
    EXPECT_EQ(LMS_ToolCallLoop("m", u"", 0.2f, 10, c.turns), u"") << c.turns;
    EXPECT_EQ(ChatRequests().size() - before, c.requests) << c.turns;
    EXPECT_EQ(LMS_GetErrorState().code, 707);
  }
  EXPECT_EQ(LMS_ToolCallLoop("m", u"", 0.2f, 10, 0), u"");
  EXPECT_EQ(LMS_GetErrorState().text, "Tool-call loop reached max rounds (6).");

  // Turn one uses this queued reply, and turns two and three get the default, which has no text.
  // At the limit the loop returns the text it kept from turn one and reports no error, where the
  // cases above had no text and ended in 707.
  script_.QueueChat(ScriptedResponse::Json(200, ChatToolCallsReply({{"c", "tool", "{}"}}, "partial answer")));
  EXPECT_EQ(LMS_ToolCallLoop("m", u"", 0.2f, 10, 3), u"partial answer");
  EXPECT_EQ(LMS_GetErrorState().code, 0);
}

TEST_F(LmsToolsTest, UnreadableReplies) {
  // Status 200 with a body that isn't JSON ends the loop at once with 706, distinct from the 707
  // of the turn limit.
  script_.QueueChat(ScriptedResponse::Text(200, "plain words"));
  EXPECT_EQ(LMS_ToolCallLoop("m", u"", 0.2f, 10, 3), u"");
  EXPECT_EQ(LMS_GetErrorState().code, 706);
  EXPECT_EQ(LMS_GetErrorState().text, "LM response could not be analyzed for tool calls.");
}

TEST(LmsToolEntries, SplitAndRun) {
  std::string id, name, arguments;
  // An entry is "id|name|arguments". Only the first two bars separate, so the bar inside "x|y"
  // survives, and the outer spaces of each part are trimmed.
  EXPECT_TRUE(LMS_SplitToolCallEntry(" c1 | f | {\"a\":\"x|y\"} ", id, name, arguments));
  EXPECT_EQ(id, "c1");
  EXPECT_EQ(name, "f");
  EXPECT_EQ(arguments, "{\"a\":\"x|y\"}");
  // A name is required, as is the second bar. Empty arguments are accepted and become "{}", so the
  // dispatcher gets an object.
  EXPECT_TRUE(LMS_SplitToolCallEntry("c||", id, name, arguments) == false);
  EXPECT_TRUE(LMS_SplitToolCallEntry("c|f|", id, name, arguments));
  EXPECT_EQ(arguments, "{}");
  EXPECT_FALSE(LMS_SplitToolCallEntry("c|f", id, name, arguments));
  EXPECT_EQ(LMS_RunToolCall(" ", "{}"), "Tool call failed: missing function name.");
  EXPECT_EQ(LMS_RunToolCall("f", "not json"), "Tool call failed: dispatcher returned empty payload.");
  EXPECT_EQ(LMS_BuildToolsJson(), u"[]");
  std::vector<std::string> entries;
  std::u16string text;
  // The result is -1 for text that can't be parsed and otherwise the number of calls found. A call
  // without arguments gets "{}" in its entry.
  EXPECT_EQ(LMS_AnalyzeToolCalls(u"{oops", entries, text), -1);
  EXPECT_EQ(LMS_AnalyzeToolCalls(u"{\"choices\":[{\"message\":{\"content\":\"t\",\"tool_calls\":[{\"id\":\"i\","
                                 u"\"function\":{\"name\":\"n\"}}]}}]}",
                                 entries, text),
            1);
  EXPECT_EQ(entries, std::vector<std::string>{"i|n|{}"});
  EXPECT_EQ(text, u"t");
}

class LmsVisionTest : public LmsToolsTest {
 protected:
  // The files hold only the letter x, so the image type in these tests can come only from the file
  // extension.
  std::string Image(const std::string& name, size_t size) { return folder_.Write(name, std::string(size, 'x')); }
  std::string LastError() const { return LMS_GetErrorState().text; }
  TempFolder folder_;
};

TEST_F(LmsVisionTest, SizeLimitAndTheImageMessage) {
  script_.SetDefaultChat(ScriptedResponse::Json(200, ChatTextReply("a cat")));
  // The limit is 12 * 1024 * 1024 = 12582912 bytes and includes that size; the file of 12582913
  // bytes below is refused. The blank prompt is replaced by a default instruction.
  EXPECT_EQ(LMS_VisionChatFile("m", u"", Image("ok.png", 12582912), 0.2f, 10), u"a cat");
  const std::string body = ChatRequests().back().body;
  EXPECT_TRUE(Contains(body, R"({"text":"Analyze the provided image.","type":"text"})"));
  EXPECT_TRUE(Contains(body, R"({"image_url":{"url":"data:image/png;base64,eHh4)"));

  const std::string big = Image("big.jpg", 12582913);
  EXPECT_EQ(LMS_VisionChatFile("m", u"p", big, 0.2f, 10), u"");
  EXPECT_EQ(LastError(), "Vision call refused: file is too large (12582913 bytes). "
                         "Capture a smaller image (e.g. QXTools::Screenshot with resize_fit).");
  // LMS_FileSize also returns 0 for a path that isn't a file, so an empty image is reported as a
  // size that couldn't be read.
  const std::string empty = Image("empty.png", 0);
  EXPECT_EQ(LMS_VisionChatFile("m", u"p", empty, 0.2f, 10), u"");
  EXPECT_EQ(LastError(), "Vision call failed: could not read image file size: " + empty);
  EXPECT_EQ(LMS_VisionChatFile("m", u"p", "  ", 0.2f, 10), u"");
  EXPECT_EQ(LastError(), "Vision call failed: imageFilePath is empty.");
  EXPECT_EQ(LMS_VisionChatFile("m", u"p", folder_.File("missing.png"), 0.2f, 10), u"");
  EXPECT_EQ(LastError(), "Vision call failed: image file not found: " + folder_.File("missing.png"));
  EXPECT_EQ(LMS_VisionChatBase64("m", u"p", " ", "", 0.2f, 10), u"");
  EXPECT_EQ(LastError(), "Vision call failed: imageBase64 is empty.");
  EXPECT_EQ(LMS_FileSize(big), 12582913);
  EXPECT_EQ(LMS_FileSize(folder_.File("")), 0);
}

// The converter's target is a fresh private file of this call; it alone is removed, the source stays.
TEST_F(LmsVisionTest, UnsupportedFormatRemovesOnlyItsOwnTarget) {
  // The extension is compared in lower case, so ".GIF" appears as '.gif' in the message.
  const std::string gif = Image("shot.GIF", 10);
  const std::string temp = folder_.File("tmp");
  ASSERT_TRUE(CreateFolder(temp));
  // Temporary files of the call go into this otherwise empty folder, so a leftover would show up
  // in the listing below. The folder has to exist before the call.
  const ScopedEnvironment tmpdir("TMPDIR", temp);
  EXPECT_EQ(LMS_VisionChatFile("m", u"p", gif, 0.2f, 10), u"");
  EXPECT_EQ(LastError(), "Vision call failed: image format '.gif' is not directly supported. "
                         "Auto-conversion to PNG failed for: " + gif);
  EXPECT_EQ(GetPathKind(gif), PathKind::File);
  EXPECT_TRUE(ListFolder(temp).empty());
  EXPECT_TRUE(ChatRequests().empty());
}

}  // namespace
}  // namespace velmaris
