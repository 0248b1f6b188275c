/*
 * Tests the shared state under the LM Studio calls: options with their limits, the request body,
 * HTTP timeouts, model slots, locks and the count of active requests. Options and slots are set
 * through plain functions and read back through getters, so a test changes the state first and
 * then checks what was kept. Slot statistics grow from pairs of started and finished calls, and
 * the choice of a model depends on them. The lock tests use real threads.
 */
#include "ai_clients/lms_core.h"

#include <atomic>
#include <thread>
#include <vector>

#include "ai_clients/lms_models.h"
#include "ai_clients/lms_test_support.h"

namespace velmaris {
namespace {

using testing_support::ScriptedResponse;

class LmsCoreTest : public testing_support::LmsTest {};

// A blank base selects the built-in one; any other is trimmed but keeps its trailing slash.
// Initializing again must not undo options that were set before it.
TEST_F(LmsCoreTest, InitializeStoresTheBaseAndKeepsChangedOptions) {
  LMS_SetRetryOptions(5, 0, 900);
  LMS_Initialize("  ");
  EXPECT_EQ(LMS_GetBaseUrl(), "http://127.0.0.1:1234/v1");
  LMS_Initialize(" http://127.0.0.1:9/v1/ ");
  EXPECT_EQ(LMS_GetBaseUrl(), "http://127.0.0.1:9/v1/");
  EXPECT_EQ(LMS_GetRetryDelay(), 900);
  EXPECT_EQ(LMS_GetDefaultAttempts(), 5);
  EXPECT_EQ(LMS_GetErrorState().code, 0);
}

// Values out of range are pulled to a limit and not refused. The retry delay is the exception at
// the low end: 20 becomes 350, although 50 is accepted as it is.
TEST_F(LmsCoreTest, OptionSettersHoldTheirLimits) {
  struct RetryCase {
    int32_t attempts, flag, delay;
    int32_t wantAttempts, wantFlag, wantDelay;
  };
  for (const RetryCase& c : {RetryCase{0, 1, 20, 1, 1, 350}, RetryCase{15, 0, 9000, 10, 0, 5000},
                             RetryCase{4, 7, 50, 4, 1, 50}}) {
    LMS_SetRetryOptions(c.attempts, c.flag, c.delay);
    EXPECT_EQ(LMS_GetDefaultAttempts(), c.wantAttempts) << c.attempts;
    EXPECT_EQ(LMS_GetRetryFlag(), c.wantFlag) << c.attempts;
    EXPECT_EQ(LMS_GetRetryDelay(), c.wantDelay) << c.attempts;
  }
  LMS_SetAutoLoadOptions(1, 500, 50);
  EXPECT_EQ(LMS_GetLoadWait(), 1000);
  EXPECT_EQ(LMS_GetLoadPoll(), 100);
  // Switching automatic loading off still applies the lower limits to the two times.
  LMS_SetAutoLoadOptions(0, 0, 0);
  EXPECT_FALSE(LMS_GetAutoLoad());
  EXPECT_EQ(LMS_GetLoadWait(), 1000);
  EXPECT_EQ(LMS_GetLoadPoll(), 100);
  LMS_SetAutoLoadOptions(1, 999999, 99999);
  EXPECT_EQ(LMS_GetLoadWait(), 120000);
  EXPECT_EQ(LMS_GetLoadPoll(), 5000);
  LMS_SetModelTtl(-5);
  EXPECT_EQ(LMS_GetModelTtl(), 0);
  LMS_SetModelTtl(100000);
  EXPECT_EQ(LMS_GetModelTtl(), 86400);
}

// A temperature of zero or below is sent as 0.7 and a token count of 0 as 100. A ttl of 0 is left
// out, and tools that are blank or no JSON are dropped together with tool_choice, while unreadable
// messages give no body at all.
TEST_F(LmsCoreTest, ChatBodies) {
  const std::u16string messages = u"[{\"role\":\"user\",\"content\":\"hi\"}]";
  struct Case {
    float temperature;
    int32_t maxTokens;
    int32_t ttl;
    std::u16string tools;
    std::u16string body;
  };
  const Case cases[] = {
      {0.0f, 0, 0, u"",
       u"{\"max_tokens\":100,\"messages\":[{\"content\":\"hi\",\"role\":\"user\"}],\"model\":\"m\",\"stream\":false,"
       u"\"temperature\":0.7}"},
      {0.12345f, 50, 0, u"  ",
       u"{\"max_tokens\":50,\"messages\":[{\"content\":\"hi\",\"role\":\"user\"}],\"model\":\"m\",\"stream\":false,"
       u"\"temperature\":0.123}"},
      {-1.0f, 7, 300, u"[{\"type\":\"function\"}]",
       u"{\"max_tokens\":7,\"messages\":[{\"content\":\"hi\",\"role\":\"user\"}],\"model\":\"m\",\"stream\":false,"
       u"\"temperature\":0.7,\"tool_choice\":\"auto\",\"tools\":[{\"type\":\"function\"}],\"ttl\":300}"},
      {1.5f, 1, 0, u"not json",
       u"{\"max_tokens\":1,\"messages\":[{\"content\":\"hi\",\"role\":\"user\"}],\"model\":\"m\",\"stream\":false,"
       u"\"temperature\":1.5}"},
  };
  for (const Case& c : cases) {
    // The ttl is a stored option, so it is set for each case; otherwise the 300 of the third would
    // appear in the fourth.
    LMS_SetModelTtl(c.ttl);
    EXPECT_EQ(LMS_BuildChatBody("m", messages, c.temperature, c.maxTokens, c.tools), c.body) << c.temperature;
  }
  EXPECT_EQ(LMS_BuildChatBody("m", u"[not json", 0.5f, 1, u""), u"");
}

// The bearer key belongs to the general HTTP settings and must not leak into a request to the LM
// Studio server.
TEST_F(LmsCoreTest, PostChatSendsOnlyTheClientsOwnKeyAndRestoresExactTimeouts) {
  HTP_SetBearerKey("thread-default-key");
  // A reference to the live settings, so the checks after the call read what was restored. The
  // zeros are written directly and must come back as exact zeros.
  HtpSettings& settings = detail::HtpState().Settings;
  settings.ResolveTimeout = 0;
  settings.ConnectTimeout = 0;
  settings.SendTimeout = 1234;
  settings.ReceiveTimeout = 0;
  int32_t status = 0;
  std::u16string reply;
  EXPECT_TRUE(LMS_PostChat(u"{}", status, reply));
  EXPECT_EQ(status, 200);
  EXPECT_FALSE(server_.LastRequest().HasHeader("Authorization"));
  EXPECT_EQ(server_.LastRequest().Path(), "/v1/chat/completions");
  EXPECT_EQ(settings.ResolveTimeout, 0);
  EXPECT_EQ(settings.ConnectTimeout, 0);
  EXPECT_EQ(settings.SendTimeout, 1234);
  EXPECT_EQ(settings.ReceiveTimeout, 0);
}

// The four old values are handed back through the arguments for a later restore. The resolve
// timeout stays at 1000, while connect goes from 2000 to 30000 and send from 3000 to 120000.
TEST_F(LmsCoreTest, ApplyChatTimeoutsHandsBackTheOldOnes) {
  HTP_SetTimeouts(1000, 2000, 3000, 4000);
  int32_t r = 0, c = 0, s = 0, v = 0;
  LMS_ApplyChatTimeouts(r, c, s, v);
  EXPECT_EQ((std::vector<int32_t>{r, c, s, v}), (std::vector<int32_t>{1000, 2000, 3000, 4000}));
  EXPECT_EQ(HTP_GetResolveTimeout(), 1000);
  EXPECT_EQ(HTP_GetConnectTimeout(), 30000);
  EXPECT_EQ(HTP_GetSendTimeout(), 120000);
  LMS_RestoreTimeouts(r, c, s, v);
  EXPECT_EQ(HTP_GetReceiveTimeout(), 4000);
}

// Names are cut to 255 characters, trimmed and compared without regard to case. A search that
// finds nothing, or is given a blank name, answers 0, as slots count from 1.
TEST_F(LmsCoreTest, SlotsNamesAndStatistics) {
  LMS_SetModelSlot(1, std::string(300, 'a'));
  EXPECT_EQ(LMS_GetModelSlot(1).name, std::string(255, 'a'));
  LMS_SetModelSlot(1, " Model-A ");
  LMS_SetModelSlot(2, "model-b");
  EXPECT_EQ(LMS_FindModelSlot("MODEL-a"), 1);
  EXPECT_EQ(LMS_FindModelSlot(" model-b "), 2);
  EXPECT_EQ(LMS_FindModelSlot("   "), 0);
  EXPECT_EQ(LMS_FindModelSlot("other"), 0);
  script_.SetModels({{"model-a", "llm", {"Model-A"}}, {"model-b", "llm", {"model-b"}}});
  LMS_SlotRequestStarted("model-a");
  LMS_SlotRequestFinished("model-a", 100.0);
  LMS_SlotRequestStarted("model-a");
  LMS_SlotRequestFinished("model-a", 200.0);
  EXPECT_EQ(LMS_GetModelSlot(1).finished, 2);
  // The mean over both finished requests: (100 + 200) / 2.
  EXPECT_DOUBLE_EQ(LMS_GetModelSlot(1).meanLatency, 150.0);
  LMS_SetModelSlot(1, "model-A");  // the same name: statistics stay
  EXPECT_EQ(LMS_GetModelSlot(1).started, 2);
  LMS_SetModelSlot(1, "model-c");  // another name: statistics cleared
  EXPECT_EQ(LMS_GetModelSlot(1).started, 0);
  LMS_SetModelSlot(7, "x");
  LMS_ClearModelSlot(2);
  EXPECT_EQ(LMS_GetModelSlot(2).name, "");
}

// With nothing in flight and no statistics, successive picks take turns. Then m:1 has two requests
// in flight against one, so m:2 is chosen. At the end both are back at zero and the means of 50
// and 80 decide.
TEST_F(LmsCoreTest, PickAlternatesOnTiesAndPrefersFewerInFlight) {
  script_.SetModels({{"m", "llm", {"m:1", "m:2"}}});
  EXPECT_EQ(LMS_PickSlotModel(), "m:2");
  EXPECT_EQ(LMS_PickSlotModel(), "m:1");
  LMS_SlotRequestStarted("m:1");
  LMS_SlotRequestStarted("m:1");
  LMS_SlotRequestStarted("m:2");
  EXPECT_EQ(LMS_PickSlotModel(), "m:2");
  LMS_SlotRequestStarted("m:2");
  LMS_SlotRequestFinished("m:1", 50);
  LMS_SlotRequestFinished("m:1", 50);
  LMS_SlotRequestFinished("m:2", 80);
  LMS_SlotRequestFinished("m:2", 80);
  EXPECT_EQ(LMS_PickSlotModel(), "m:1");  // equal in flight, lower mean
}

// The owner enters twice and leaves once, so it still holds the lock while the other thread tries
// to enter.
TEST_F(LmsCoreTest, SlotLockIsReentrantForItsOwner) {
  LMS_SlotLockEnter();
  LMS_SlotLockEnter();
  LMS_SlotLockLeave();
  std::atomic<bool> entered{false};
  std::thread other([&] {
    LMS_SlotLockLeave();  // not the owner: changes nothing
    LMS_SlotLockEnter();
    entered = true;
    LMS_SlotLockLeave();
  });
  // Gives the other thread time to get in if its stray leave had released the lock. It can enter
  // after the owner's second leave below.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(entered.load());
  LMS_SlotLockLeave();
  other.join();
  EXPECT_TRUE(entered.load());
}

// The two counters are plain integers, protected by the guard alone. If two threads were inside
// together, inside could reach 2 and most would keep that value.
TEST_F(LmsCoreTest, ExternalCallLockAdmitsOneThreadAtATime) {
  int inside = 0;
  int most = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        const LmsExternalCallGuard guard;
        most = std::max(most, ++inside);
        --inside;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(most, 1);
  LMS_BeginRequest();
  LMS_BeginRequest();
  EXPECT_TRUE(LMS_IsBusy());
  EXPECT_EQ(LMS_GetActiveRequests(), 2);
  LMS_EndRequest();
  LMS_EndRequest();
  // One end more than there were begins: the count must stay at 0 and not go negative.
  LMS_EndRequest();
  EXPECT_EQ(LMS_GetActiveRequests(), 0);
}

TEST(LmsTemperatureText, Mask) {
  EXPECT_EQ(LMS_TemperatureText(0.2f), "0.2");
  EXPECT_EQ(LMS_TemperatureText(0.0f), "0.0");
  EXPECT_EQ(LMS_TemperatureText(0.12345f), "0.123");
  EXPECT_EQ(LMS_TemperatureText(1.0f), "1.0");
  EXPECT_EQ(LMS_TemperatureText(0.7f), "0.7");
}

}  // namespace
}  // namespace velmaris
