#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "json_test_util.h"
#include "lib/json/json_chat.h"
#include "lib/json/json_mutation.h"
#include "lib/json/json_paths.h"
#include "platform/process.h"
#include "support/temp_folder.h"

namespace velmaris::testing {
namespace {

/// Numbers are written and read the same way under a locale whose decimal separator is a comma (the GUI
/// start sets the user's locale). The locale comes from the system when installed, else it is compiled
/// with localedef into a temporary folder.
class JsonCommaLocaleTest : public JsonTest {
 protected:
  void SetUp() override {
    JsonTest::SetUp();
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"}) {
      if (std::setlocale(LC_ALL, name) != nullptr) return;
    }
    if (CompileLocale("de_DE", "de_DE.UTF-8") && std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr) return;
    GTEST_SKIP() << "No comma-decimal locale is installed and localedef could not build de_DE.UTF-8 "
                    "(package \"locales\"); the locale-independence of number texts was not checked.";
  }

  void TearDown() override {
    std::setlocale(LC_ALL, "C");
    if (compiled_) unsetenv("LOCPATH");
    JsonTest::TearDown();
  }

 private:
  bool CompileLocale(const std::string& source, const std::string& name) {
    ChildProcess localedef;
    std::string error;
    if (!localedef.Start({"localedef", "-i", source, "-f", "UTF-8", folder_.File(name)}, "", error)) return false;
    const DrainResult result = localedef.Drain(60000, 100, [] {});
    if (result.exitCode != 0) return false;  // 1 means warnings only, but the locale may be unusable
    compiled_ = setenv("LOCPATH", folder_.path().c_str(), 1) == 0;
    return compiled_;
  }

  TempFolder folder_;
  bool compiled_ = false;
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
