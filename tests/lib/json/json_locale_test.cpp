#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "json_test_util.h"
#include "lib/json/json_chat.h"
#include "lib/json/json_mutation.h"
#include "lib/json/json_paths.h"
#include "support/comma_locale.h"

namespace velmaris::testing {
namespace {

/// Numbers are written and read the same way under a locale whose decimal separator is a comma (the GUI
/// start sets the user's locale).
class JsonCommaLocaleTest : public JsonTest {
 protected:
  void SetUp() override {
    JsonTest::SetUp();
    if (!locale_.active()) GTEST_SKIP() << CommaLocale::kMissingReason;
  }

 private:
  CommaLocale locale_;
};

TEST_F(JsonCommaLocaleTest, NumberTextsKeepTheirPointUnderACommaLocale) {
  char sample[16];
  std::snprintf(sample, sizeof sample, "%.1f", 0.5);
  ASSERT_STREQ(sample, "0,5") << "the comma locale is not in effect";

  JsonDocHandle doc = Parse("{\"list\":[]}");
  const struct {
    const char16_t* path;
    double value;
  } numbers[] = {
      {u"max_tokens", 65536}, {u"half", 0.5}, {u"neg", -0.25}, {u"big", 1e20}, {u"r", 0.7},
  };
  for (const auto& n : numbers) EXPECT_EQ(W_JSON_ObjectSetNumberByPath(doc, n.path, n.value), 0) << ErrorWithoutStamp();
  for (double value : {0.5, 1e-16, 123.25}) EXPECT_EQ(W_JSON_ArrayAppendNumber(doc, u"list", value), 0);
  EXPECT_EQ(Compact(doc),
            "{\"big\":1E+20,\"half\":0.5,\"list\":[0.5,1E-16,123.25],\"max_tokens\":65536,\"neg\":-0.25,\"r\":0.7}");

  // Reading: a number 0.5 is true, and path indexes written as numbers keep their value.
  EXPECT_EQ(W_JSON_GetBooleanByPath(doc, u"half"), 1);
  JsonDocHandle items = Parse("[0,1,2,3,4,5,6,7,8,9,10]");
  EXPECT_EQ(W_JSON_GetNumberByPath(items, u"[25e-1]"), u"2");  // 2.5, halves to even
  EXPECT_EQ(W_JSON_GetNumberByPath(items, u"[1e1]"), u"10");
  int32_t prompt = 0, completion = 0, total = 0;
  EXPECT_EQ(JSON_ChatReplyUsage(u"{\"usage\":{\"prompt_tokens\":0.6,\"completion_tokens\":1.5,\"total_tokens\":2.5}}",
                                prompt, completion, total),
            0);
  EXPECT_EQ(prompt, 1);
  EXPECT_EQ(completion, 2);
  EXPECT_EQ(total, 2);
  W_JSON_FreeHandle(items);
  W_JSON_FreeHandle(doc);
}

}  // namespace
}  // namespace velmaris::testing
