/*
 * Covers splitting a "provider:model" selector, looking up a provider's key, and the clients that
 * only store settings. The key lookup prefers a stored key over environment variables, so its
 * fixture empties both sources before each test. The placeholder test pins down the empty results
 * that calling code receives from clients and converters that do no work.
 */
#include "ai_clients/lms_selector.h"

#include <gtest/gtest.h>

#include "ai_clients/agnes_state.h"
#include "ai_clients/lms_placeholders.h"
#include "ai_clients/openai_settings.h"
#include "support/temp_folder.h"

namespace velmaris {
namespace {

TEST(LmsSplitProviderSelector, Table) {
  struct Case {
    const char* selector;
    int32_t result;
    const char* provider;
    const char* model;
  };
  // The result is 1 only for a known provider word. The first colon splits, so "LMS:qwen:2" gives
  // "local" and "qwen:2". An http or https URL in any case is kept whole, as is ":model", which
  // has no word before the colon. An unknown word is dropped: "foo:bar" returns 0 with the model
  // "bar".
  const Case cases[] = {
      {"AGNES_AI:m", 1, "agnes", "m"},
      {" agnes : agnes-2.5-flash ", 1, "agnes", "agnes-2.5-flash"},
      {"agnes:", 1, "agnes", ""},
      {"LMS:qwen:2", 1, "local", "qwen:2"},
      {"xai:grok-4", 1, "grok", "grok-4"},
      {"aio:m", 1, "openrouter", "m"},
      {"openai-compat:m", 1, "endpoint", "m"},
      {"http://127.0.0.1:1234/v1", 0, "", "http://127.0.0.1:1234/v1"},
      {"HTTPS://host:1/v1", 0, "", "HTTPS://host:1/v1"},
      {":model", 0, "", ":model"},
      {"foo:bar", 0, "", "bar"},
      {"plain-model", 0, "", "plain-model"},
  };
  for (const Case& c : cases) {
    // The preset values show that both outputs are overwritten, even when the result is 0.
    std::string provider = "old", model = "old";
    EXPECT_EQ(LMS_SplitProviderSelector(c.selector, provider, model), c.result) << c.selector;
    EXPECT_EQ(provider, c.provider) << c.selector;
    EXPECT_EQ(model, c.model) << c.selector;
  }
}

class LmsProviderKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AGN_Initialize();
    AIX_Initialize();
    AID_Initialize();
    AIO_Initialize();
    AIU_Initialize();
    AIU_SetAPI_Key("");
  }
  // Members are constructed before SetUp runs, so the variables are already unset when the clients
  // are initialized.
  ScopedEnvironment vars_[9] = {
      ScopedEnvironment::Unset("AGNES_API_KEY"),    ScopedEnvironment::Unset("GROK_API_KEY"),
      ScopedEnvironment::Unset("GROQ_API_KEY"),     ScopedEnvironment::Unset("XAI_API_KEY"),
      ScopedEnvironment::Unset("OPENAI_API_KEY"),   ScopedEnvironment::Unset("GOOGLE_API_KEY"),
      ScopedEnvironment::Unset("GEMINI_API_KEY"),   ScopedEnvironment::Unset("ANTHROPIC_API_KEY"),
      ScopedEnvironment::Unset("DEEPSEEK_API_KEY")};
};

TEST_F(LmsProviderKeyTest, StoredKeyFirstThenVariablesInOrder) {
  struct Case {
    const char* word;
    std::vector<std::pair<const char*, const char*>> env;
    const char* key;
  };
  // GROQ_API_KEY wins over XAI_API_KEY whichever was set first, but a value of only spaces is
  // skipped, so the second row falls through to " x " and trims it to "x". A word without a
  // variable of its own, such as "mistral", gets an empty key and not another provider's.
  const Case cases[] = {
      {"grok", {{"XAI_API_KEY", "x"}, {"GROQ_API_KEY", "q"}}, "q"},
      {" XAI ", {{"XAI_API_KEY", " x "}, {"GROQ_API_KEY", "   "}}, "x"},
      {"gemini", {{"GEMINI_API_KEY", "g2"}}, "g2"},
      {"google", {{"GOOGLE_API_KEY", "g1"}, {"GEMINI_API_KEY", "g2"}}, "g1"},
      {"anthropic", {{"ANTHROPIC_API_KEY", "a"}}, "a"},
      {"agnes-ai", {{"AGNES_API_KEY", "n"}}, "n"},
      {"openai", {{"OPENAI_API_KEY", "o"}}, "o"},
      {"mistral", {{"OPENAI_API_KEY", "o"}}, ""},
      {"deepseek", {}, ""},
  };
  for (const Case& c : cases) {
    // Declared inside the loop so that one row's variables end with its pass and can't answer for
    // the next row.
    std::vector<ScopedEnvironment> set;
    for (const auto& [name, value] : c.env) set.emplace_back(name, value);
    EXPECT_EQ(LMS_GetProviderApiKey(c.word), c.key) << c.word;
  }
  const ScopedEnvironment env("AGNES_API_KEY", "from-env");
  AGN_SetAPI_Key("stored");
  EXPECT_EQ(LMS_GetProviderApiKey("agnes"), "stored");
  // A blank stored key counts as no key, which lets the environment variable through again.
  AGN_SetAPI_Key("   ");
  EXPECT_EQ(LMS_GetProviderApiKey("agnes"), "from-env");
  AIX_SetAPI_Key(" grok-stored ");
  EXPECT_EQ(LMS_GetProviderApiKey("grok"), "grok-stored");
}

TEST(LmsPlaceholders, KeepWhatHasAGetterAndDoNothing) {
  AIO_Initialize();
  // The setter stores the number as given, with no range check.
  AIO_SetRetries(-4);
  EXPECT_EQ(AIO_GetRetries(), -4);
  AIO_SetAPI_Key("k");
  AIO_SetModel("m");
  EXPECT_EQ(AIO_GetActiveModel(), "m");
  EXPECT_EQ(AIO_ChatCompletion(u"hello"), u"");
  // The empty reply comes without an error code, so a caller can recognize this failure only by
  // the missing text.
  EXPECT_EQ(AIO_GetLastErrorCode(), 0);
  AIO_Initialize();
  EXPECT_EQ(AIO_GetRetries(), 0);
  EXPECT_EQ(AIO_GetAPI_Key(), "");
  EXPECT_EQ(AID_ChatCompletion(u"x"), u"");
  EXPECT_EQ(AIX_ChatCompletion(u"x"), u"");
  EXPECT_EQ(MCP_DispatchToolCall(1), 0);
  EXPECT_EQ(MCP_GetBuiltinToolsDoc(), 0);
  EXPECT_EQ(CFG_GetKeyValue("AnthropicAPIKey", "AnthropicAPIKey"), "");
  TempFolder folder;
  const std::string target = folder.File("out.png");
  // The converter reports 0 and leaves no content at the target, which is why a vision call with a
  // GIF ends in a conversion error.
  EXPECT_EQ(IMG_ConvertToPng(folder.Write("in.gif", "GIF89a"), target), 0);
  EXPECT_EQ(folder.Read("out.png"), "");
}

}  // namespace
}  // namespace velmaris
