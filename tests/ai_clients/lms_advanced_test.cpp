/*
 * Exercises the advanced LM Studio chat and vision calls against a scripted server: retries,
 * fallback to a second instance, slot statistics, provider prefixes and image input. A test
 * scripts the loaded models and the chat replies, makes one call, then compares the returned text,
 * the error state, the recorded chat requests and, for retries, the recorded pauses. A failed call
 * answers with empty or blank text, so the error code and its text tell what went wrong.
 */
#include "ai_clients/lms_advanced.h"

#include "ai_clients/lms_models.h"
#include "ai_clients/lms_test_support.h"
#include "lib/json/json_text.h"

namespace velmaris {
namespace {

using testing_support::ChatTextReply;
using testing_support::ScriptedResponse;

// The largest image file accepted, in bytes: 12 * 1024 * 1024. It is divisible by 3, so a file of
// this size encodes to base64 without padding.
constexpr int64_t kVisionLimit = 12582912;

class LmsAdvancedTest : public testing_support::LmsTest {
 protected:
  // The base set-up has to run first, as it prepares the script that is then given one model with
  // a single instance.
  void SetUp() override {
    LmsTest::SetUp();
    script_.SetModels({{"m", "llm", {"m"}}});
  }
  // Sends one fixed user message, so that the tests differ just in selector, tool mode, attempts
  // and fallback.
  std::u16string History(std::string_view selector, LmsToolMode mode, int32_t attempts, int32_t allowFallback = 0) {
    return LMS_ChatWithHistoryAdvanced(selector, u"[{\"role\":\"user\",\"content\":\"hi\"}]", 0.5f, 32, mode,
                                       attempts, allowFallback, "", "", u"");
  }
};

// A reply of blanks counts as empty and is tried again, yet the blanks are still what the caller
// gets in the end. A pause follows each attempt, the last one included, and grows by the base
// delay each time.
TEST_F(LmsAdvancedTest, AttemptsPausesAndTheEmptyOutcome) {
  script_.SetDefaultChat(ScriptedResponse::Json(200, ChatTextReply("   ")));
  struct Case {
    int32_t defaultAttempts;
    int32_t delay;
    int32_t attempts;
    size_t chats;
    std::vector<int32_t> pauses;
  };
  // An attempts value of 0 or below takes the default, and 25 is cut to 10. The delay is adjusted
  // by the setter: 20 becomes 350, so the pauses are 350, 700 and 1050, and 9000 becomes 5000.
  const Case cases[] = {
      {3, 20, 0, 3, {350, 700, 1050}},  // the setter keeps a default of 1 to 10
      {2, 400, 0, 2, {400, 800}},
      {1, 9000, -4, 1, {5000}},
      {3, 100, 25, 10, {100, 200, 300, 400, 500, 600, 700, 800, 900, 1000}},
  };
  for (const Case& c : cases) {
    LMS_SetRetryOptions(c.defaultAttempts, 1, c.delay);
    // Requests and pauses pile up over the cases, so the one is counted from here and the other
    // cleared.
    const size_t before = ChatRequests().size();
    pauses_.clear();
    EXPECT_EQ(History("m", 0, c.attempts), u"   ") << c.attempts;
    EXPECT_EQ(ChatRequests().size() - before, c.chats) << c.attempts;
    EXPECT_EQ(Pauses(), c.pauses) << c.attempts;
    EXPECT_EQ(LMS_GetErrorState().code, 706);
    EXPECT_EQ(LMS_GetErrorState().text, "LM Studio advanced chat returned empty assistant content after " +
                                            std::to_string(c.chats) + " attempts.");
  }
  EXPECT_EQ(LMS_GetActiveRequests(), 0);
}

// With fallback allowed, each attempt asks the primary and, if that comes back empty, the second
// instance. Two attempts therefore make four requests, two for each slot.
TEST_F(LmsAdvancedTest, PrimaryThenFallbackOnEveryAttemptCountedOnTheirSlots) {
  script_.SetModels({{"m", "llm", {"m", "m:2"}}});
  script_.SetDefaultChat(ScriptedResponse::Json(200, ChatTextReply("")));
  EXPECT_EQ(History("m", 0, 2, 1), u"");
  const auto chats = ChatRequests();
  ASSERT_EQ(chats.size(), 4u);
  for (size_t i = 0; i < chats.size(); ++i) {
    // The closing quote is part of the searched text; without it "m" would also match "m:2".
    const std::string model = i % 2 == 0 ? R"("model":"m")" : R"("model":"m:2")";
    EXPECT_NE(chats[i].body.find(model), std::string::npos) << i << chats[i].body;
  }
  EXPECT_EQ(LMS_GetModelSlot(1).started, 2);
  EXPECT_EQ(LMS_GetModelSlot(1).finished, 2);
  EXPECT_EQ(LMS_GetModelSlot(2).started, 2);
  EXPECT_EQ(LMS_GetModelSlot(2).finished, 2);
  EXPECT_EQ(LMS_GetModelSlot(1).inFlight, 0);
  EXPECT_EQ(LMS_GetSlotModelKey(1), "m");
  EXPECT_EQ(LMS_GetSlotModelKey(3), "");
  EXPECT_EQ(LMS_CountNamedSlots(), 2);  // both instances carry the model key

  // The primary's empty reply is followed by text from the fallback, which ends the call with its
  // blanks kept and no error, though three attempts were allowed.
  script_.QueueChat(ScriptedResponse::Json(200, ChatTextReply("")));
  script_.QueueChat(ScriptedResponse::Json(200, ChatTextReply(" from fallback ")));
  EXPECT_EQ(History("m", 0, 3, 1), u" from fallback ");
  EXPECT_EQ(LMS_GetErrorState().code, 0);
}

// Going from 23:59:59 to 00:00:00.250 would make a difference of times of day negative. The slot's
// mean must be the 1250 ms that the monotonic clock moved.
TEST_F(LmsAdvancedTest, LatencyAcrossMidnightComesFromTheMonotonicClock) {
  FixedClock clock(2026, 10, 25, 23, 59, 59);
  server_.SetHandler([this, &clock](const testing_support::RecordedRequest& request) {
    // The clocks move on the chat request alone, so other requests made during the call add
    // nothing to the latency.
    if (request.Path() == "/v1/chat/completions") {
      clock.SetLocal({2026, 10, 26, 0, 0, 0, 250, 1});
      clock.Advance(1250);
    }
    return script_.Answer(request);
  });
  EXPECT_EQ(History("m", 0, 1), u"Hello from LM Studio");
  EXPECT_EQ(LMS_GetModelSlot(1).finished, 1);
  EXPECT_EQ(LMS_GetModelSlot(1).meanLatency, 1250.0);
}

TEST_F(LmsAdvancedTest, ProvidersAndSelectors) {
  // Tool mode 3 is refused for a remote provider before the key is looked at and without any
  // request to the local server.
  EXPECT_EQ(History("deepseek:x", 3, 1), u"");
  EXPECT_EQ(LMS_GetErrorState().code, 708);
  EXPECT_EQ(LMS_GetErrorState().text,
            "Advanced LM Studio remote MCP mode is only supported for local LM Studio models.");
  EXPECT_EQ(server_.RequestCount(), 0u);

  // A key set on the machine that runs the tests would otherwise change the outcome.
  const ScopedEnvironment deepseek = ScopedEnvironment::Unset("DEEPSEEK_API_KEY");
  EXPECT_EQ(History("deepseek:x", 1, 1), u"");
  EXPECT_EQ(LMS_GetErrorState().code, 703);
  EXPECT_EQ(LMS_GetErrorState().text, "DeepSeek API key missing. Set DEEPSEEK_API_KEY or call AID_SetAPI_Key.");

  script_.QueueChat(ScriptedResponse::Json(200, ChatTextReply("local")));
  // The "local:" prefix keeps the call on the LM Studio server, and the system text and the prompt
  // become two messages in that order.
  EXPECT_EQ(LMS_ChatAdvanced("local:m", u"Sys", u"Ask", 0.5f, 32, 9, 1, 0, "", "", u""), u"local");
  EXPECT_NE(ChatRequests().back().body.find(
                R"("messages":[{"content":"Sys","role":"system"},{"content":"Ask","role":"user"}])"),
            std::string::npos)
      << ChatRequests().back().body;
  // A blank system text gives no system message, and the slash is not escaped.
  EXPECT_EQ(LMS_BuildSystemUserMessages(u" ", u"a/b"), u"[{\"role\":\"user\",\"content\":\"a/b\"}]");
}

// The active request count must return to zero on this early exit too, and no slot may be named
// for a model that never loaded.
TEST_F(LmsAdvancedTest, NoLoadedModel) {
  script_.SetModels({});
  script_.SetLoad(404, "{}", false);
  EXPECT_EQ(History("nothing", 0, 1), u"");
  EXPECT_EQ(LMS_GetErrorState().code, 705);
  // The failed on-demand load's text stays; the generic text only fills a blank one.
  EXPECT_EQ(LMS_GetErrorState().text, "LM Studio load request failed (0)");
  EXPECT_EQ(LMS_GetActiveRequests(), 0);
  EXPECT_EQ(LMS_CountNamedSlots(), 0);
}

TEST_F(LmsAdvancedTest, VisionFromBase64) {
  // Blank image data is refused before a chat is sent.
  EXPECT_EQ(LMS_VisionChatAdvanced("m", u"", u"p", "  ", "", 0.5f, 32, 1, 0, "", ""), u"");
  EXPECT_EQ(LMS_GetErrorState().code, 706);
  EXPECT_EQ(LMS_GetErrorState().text, "Vision call failed: imageBase64 is empty.");

  script_.QueueChat(ScriptedResponse::Json(200, ChatTextReply("a cat")));
  // A blank prompt is replaced by a stock one. The image type and the detail are trimmed and put
  // in lower case, while the base64 text goes into the data URL as it is.
  EXPECT_EQ(LMS_VisionChatAdvanced("m", u"Sys", u" ", "QUJD", " Image/JPEG ", 0.5f, 32, 1, 0, " HIGH ", "json"),
            u"a cat");
  EXPECT_NE(ChatRequests().back().body.find(
                R"("messages":[{"content":"Sys","role":"system"},{"content":[{"text":"Analyze the provided image.",)"
                R"("type":"text"},{"image_url":{"detail":"high","url":"data:image/jpeg;base64,QUJD"},)"
                R"("type":"image_url"}],"role":"user"}])"),
            std::string::npos)
      << ChatRequests().back().body;
  // An empty image type falls back to image/png, and an empty detail leaves that member out.
  EXPECT_EQ(LMS_BuildVisionMessages(u"", u"look", "QQ==", "", ""),
            u"[{\"content\":[{\"text\":\"look\",\"type\":\"text\"},{\"image_url\":{\"url\":\"data:image/png;base64,"
            u"QQ==\"},\"type\":\"image_url\"}],\"role\":\"user\"}]");
}

TEST_F(LmsAdvancedTest, VisionFromFile) {
  const TempFolder folder;
  // Exactly the limit must pass and one byte more must be refused. The content is plain "x" bytes,
  // so the image type in the request can come from the extension and not from the data.
  const std::string atLimit = folder.Write("limit.png", std::string(static_cast<size_t>(kVisionLimit), 'x'));
  const std::string over = folder.Write("over.jpg", std::string(static_cast<size_t>(kVisionLimit) + 1, 'x'));
  const std::string gif = folder.Write("pic.gif", "GIF89a");
  const std::string empty = folder.Write("empty.png", "");

  script_.QueueChat(ScriptedResponse::Json(200, ChatTextReply("big")));
  EXPECT_EQ(LMS_VisionFromFileAdvanced("m", u"", u"what", " " + atLimit + " ", 0.5f, 32, 1, 0, "", ""), u"big");
  const std::string body = ChatRequests().back().body;
  // "eHh4" is base64 for "xxx". The whole file takes 12582912 / 3 * 4 = 16777216 characters, and
  // the JSON around it makes the body longer still.
  EXPECT_NE(body.find("data:image/png;base64,eHh4"), std::string::npos);
  EXPECT_GT(body.size(), static_cast<size_t>(kVisionLimit) / 3 * 4);

  struct Case {
    std::string path;
    std::string text;
  };
  // Each refusal has the same code, 706, so the text is what tells the causes apart. An empty file
  // is reported as a size that could not be read.
  const Case cases[] = {
      {over, "Vision call refused: file is too large (12582913 bytes). Capture a smaller image (e.g. "
             "QXTools::Screenshot with resize_fit)."},
      {gif, "Vision call failed: image format '.gif' is not directly supported. Auto-conversion to PNG failed for: " +
                gif},
      {"  ", "Vision call failed: imageFilePath is empty."},
      {folder.File("missing.png"), "Vision call failed: image file not found: " + folder.File("missing.png")},
      {empty, "Vision call failed: could not read image file size: " + empty},
  };
  // Taken after the accepted image, to show that none of the refused files leads to a chat
  // request.
  const size_t chats = ChatRequests().size();
  for (const Case& c : cases) {
    EXPECT_EQ(LMS_VisionFromFileAdvanced("m", u"", u"what", c.path, 0.5f, 32, 1, 0, "", ""), u"") << c.path;
    EXPECT_EQ(LMS_GetErrorState().code, 706) << c.path;
    EXPECT_EQ(LMS_GetErrorState().text, c.text) << c.path;
  }
  EXPECT_EQ(ChatRequests().size(), chats);
}

}  // namespace
}  // namespace velmaris
