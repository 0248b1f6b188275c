// The clients write and read numbers with a point under a locale whose decimal separator is a comma: the GUI
// adopts the desktop's locale when Qt starts, and the request bodies, option checks and reply readers must not
// follow it.

#include <cstdio>
#include <string>
#include <vector>

#include "ai_clients/lms_core.h"
#include "ai_clients/lms_router.h"
#include "ai_clients/openai_payloads.h"
#include "ai_clients/openai_reply.h"
#include "lib/json/json_text.h"
#include "openai_test_support.h"
#include "support/comma_locale.h"

namespace velmaris {
namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The locale guard is a fixture member, so it is built before SetUp runs and destroyed after the
// test body, and the whole test runs under the comma. Where no such locale can be set, the tests
// are skipped.
class ClientNumbersLocaleTest : public testing_support::OpenAiTest {
 protected:
  void SetUp() override {
    OpenAiTest::SetUp();
    if (!locale_.active()) GTEST_SKIP() << CommaLocale::kMissingReason;
    // Printing 0.5 through the C library proves that the switch took effect. Without this probe
    // the tests could pass under a point locale and show nothing, and a failed assertion here
    // keeps the test body from running.
    char sample[16];
    std::snprintf(sample, sizeof sample, "%.1f", 0.5);
    ASSERT_STREQ(sample, "0,5") << "the comma locale is not in effect";
  }

 private:
  CommaLocale locale_;
};

TEST_F(ClientNumbersLocaleTest, TemperatureTextsKeepTheirPoint) {
  // A whole value keeps one decimal (1 gives "1.0"). A float that is inexact in binary, such as
  // 0.2f, gives its short form and not its stored digits.
  const std::pair<float, const char*> cases[] = {
      {1.0f, "1.0"}, {0.2f, "0.2"}, {0.75f, "0.75"}, {2.5f, "2.5"}, {0.0f, "0.0"}, {0.125f, "0.125"}};
  for (const auto& [temperature, text] : cases) EXPECT_EQ(LMS_TemperatureText(temperature), text) << text;
}

TEST_F(ClientNumbersLocaleTest, RequestBodiesCarryTheTemperatureGiven) {
  const std::string local = JSON_WideToUtf8(LMS_BuildChatBody("local-model", u"[]", 0.2f, 100, u""));
  EXPECT_TRUE(Contains(local, R"("temperature":0.2)")) << local;
  // In the body a whole temperature is written as 1, not 1.0. The closing brace in the pattern
  // matters, because a bare 1 would also match the start of "1,0".
  const std::string whole = JSON_WideToUtf8(LMS_BuildChatBody("local-model", u"[]", 1.0f, 100, u""));
  EXPECT_TRUE(Contains(whole, R"("temperature":1})")) << whole;

  std::string error;
  const std::string agnes = LMS_BuildAgnesPayload("agnes-2.5-flash", u"Fill the fields.", u"Dictated text", 0.2f, 0,
                                                  error);
  EXPECT_TRUE(Contains(agnes, R"("temperature":0.2)")) << agnes << error;

  AIU_SetTemperature("0.2");
  AIU_SetTopP("0.95");
  AIU_SetPresencePenalty("-1.5");
  const std::string openai = AIU_CreateAdvancedJSONPayload({"user*go"}, {""});
  for (const char* member : {R"("temperature":0.2)", R"("top_p":0.95)", R"("presence_penalty":-1.5)"}) {
    EXPECT_TRUE(Contains(openai, member)) << member << "\n" << openai;
  }
}

TEST_F(ClientNumbersLocaleTest, OptionRangeChecksReadThePoint) {
  struct Case {
    void (*set)(std::string_view);
    std::string (*get)();
    const char* given;
    const char* kept;  // "" when the value is refused
  };
  // The fraction decides most of these cases: read only up to the point, 2.01 would be 2 and 1.5
  // would be 1. Order counts too, since 2.01 follows a stored 1.7 and must leave "", so a refused
  // value also drops the earlier one.
  const Case cases[] = {
      {AIU_SetTemperature, AIU_GetTemperature, "2.5", ""},
      {AIU_SetTemperature, AIU_GetTemperature, "1.7", "1.7"},
      {AIU_SetTemperature, AIU_GetTemperature, "2.01", ""},
      {AIU_SetTopP, AIU_GetTopP, "1.5", ""},
      {AIU_SetTopP, AIU_GetTopP, "0.5", "0.5"},
      {AIU_SetPresencePenalty, AIU_GetPresencePenalty, "-2.5", ""},
      {AIU_SetFrequencyPenalty, AIU_GetFrequencyPenalty, "2.4", ""},
      {AIU_SetFrequencyPenalty, AIU_GetFrequencyPenalty, "-1.9", "-1.9"},
  };
  for (const Case& c : cases) {
    c.set(c.given);
    EXPECT_EQ(c.get(), c.kept) << c.given;
  }
}

TEST_F(ClientNumbersLocaleTest, ReplyReadersReadThePoint) {
  // Fractional token counts are rounded to the nearest whole number, 2.6 to 3 and 1.4 to 1.
  // Stopping at the point would give 2 for the first.
  AnalyzeOpenAIChatResponse(
      uR"({"choices":[{"message":{"content":"ok"}}],"usage":{"prompt_tokens":2.6,"completion_tokens":1.4,)"
      uR"("total_tokens":4.0}})",
      0);
  EXPECT_EQ(AIU_GetLastErrorCode(), 0);
  EXPECT_EQ(AIU_GetLastPromptTokens(), 3);
  EXPECT_EQ(AIU_GetLastCompletionTokens(), 1);
  EXPECT_EQ(AIU_GetLastTotalTokens(), 4);

  AnalyzeOpenAIEmbeddingsResponse(uR"({"data":[{"embedding":[0.25,-1.5,3]}],"usage":{"total_tokens":2}})");
  EXPECT_EQ(AIU_GetLastErrorCode(), 0);
  std::vector<long double> values;
  AIU_GetLastEmbedding(values);
  // The comparison can be exact because 0.25, -1.5 and 3 have exact binary forms.
  EXPECT_EQ(values, (std::vector<long double>{0.25L, -1.5L, 3.0L}));
}

}  // namespace
}  // namespace velmaris
