/*
 * Checks the parser that reads a model selector such as "zr/research+trading:name;cot_steps=5"
 * into a model, a profile list, a JSON text of options, a warning and a tools switch. Profiles
 * supply starting option values, and the items after a semicolon then override them. The stored
 * endpoint profile matters as well, because its model fills in when some selectors name none. The
 * last test checks the catalog of selectors and feeds its ids back through the parser, so the two
 * must stay in step.
 */
#include "ai_clients/endpoint_selector.h"

#include <gtest/gtest.h>

#include "ai_clients/openai_json_document.h"
#include "lib/json/json_paths.h"
#include "lib/json/json_text.h"

namespace velmaris {
namespace {

struct Parsed {
  int32_t result = 0;
  std::string model, profiles, options, warning;
  // 99 is none of the values the parser yields, so it would show that the parser left the switch
  // unset. On return 1 means on, 0 off and -1 no choice made.
  int32_t tools = 99;
};

Parsed Parse(std::string_view selector) {
  Parsed p;
  p.result = EndpointProfile_ParseModelSelector(selector, p.model, p.profiles, p.options, p.warning, p.tools);
  return p;
}

/// One option of a parsed options text, as its JSON value text.
std::string Option(const Parsed& p, std::u16string_view key) {
  // The document is a named local so that its handle stays usable until the value has been read.
  const detail::AiuJsonDocument doc(JSON_Utf8ToWide(p.options));
  return JSON_WideToUtf8(W_JSON_GetValueAsString(doc.Handle(), key));
}

class EndpointSelectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    detail::EndpointProfileState() = {};
    // Set after the clearing, which would wipe it. The distinct name shows whether a model came
    // from the selector or from the profile.
    EndpointProfile_SetModel("field-model");
  }
  void TearDown() override { detail::EndpointProfileState() = {}; }
};

TEST_F(EndpointSelectorTest, ResearchProfileOptions) {
  // With the zr/ prefix and no colon the model comes back empty and is not taken from the profile.
  // The options text lists the full set of 26 with sorted names, including those that are switched
  // off.
  const Parsed p = Parse("zr/research");
  EXPECT_EQ(p.result, 1);
  EXPECT_EQ(p.model, "");
  EXPECT_EQ(p.profiles, "research");
  EXPECT_EQ(p.warning, "");
  EXPECT_EQ(p.tools, -1);
  EXPECT_EQ(p.options,
            R"({"auto_expert":0,"chain_of_thought":1,"consensus":1,"consensus_threshold":66,"cot_steps":5,)"
            R"("decision_menu":0,"dm_options":8,"file_tools":1,"learning":0,"market_data":0,"memory":1,)"
            R"("memory_slots":64,"multi_vote":1,"multi_vote_temp":0.7,"multi_vote_votes":5,"paper_trading":0,)"
            R"("risk_manager":0,"scanner":0,"scanner_timeframe":"M15","scanner_topn":20,"ta_indicators":10,)"
            R"("technical_analysis":0,"trading_advisor":0,"trading_risk_level":2,"web_research":1,"web_results":8})");
}

TEST_F(EndpointSelectorTest, Selectors) {
  struct Case {
    const char* selector;
    int32_t result;
    const char* model;
    const char* profiles;
    const char* warning;
    int32_t tools;
  };
  // The zr/ prefix makes parsing lenient: unknown profiles become a warning, empty parts are
  // skipped, and "custom" stands in if nothing is left. Without the prefix the same text is
  // refused with 0. Profile names are lowercased, but a model after the colon keeps its letter
  // case. Repeated profiles stay in the list, and further unknown names are appended to the first
  // warning. An lmstudio selector must name a model.
  const Case cases[] = {
      {"ZR/Full:Some-Model", 1, "Some-Model", "full", "", -1},
      {"research:qwen3", 1, "qwen3", "research", "", -1},
      {"fennovar_research+trading", 1, "field-model", "research+trading", "", -1},
      {"Fennovar_Tools", 1, "field-model", "off", "", 1},
      {"Fennovar", 1, "field-model", "off", "", -1},
      {"__tools_off", 1, "field-model", "off", "", 0},
      {"zr/__tools_on", 1, "", "custom", "unknown profile '__tools_on', using custom", 1},
      {"zr/foo+research", 1, "", "research", "unknown profile 'foo', ignored", -1},
      {"zr/foo+bar+full", 1, "", "full", "unknown profile 'foo', ignored, bar", -1},
      {"zr/foo", 1, "", "custom", "unknown profile 'foo', using custom", -1},
      {"foo", 0, "", "", "unknown profile 'foo'", -1},
      {"research++trading", 0, "", "", "invalid zr model selector syntax", -1},
      {"zr/research++trading", 1, "", "research+trading", "", -1},
      {"zr/", 0, "", "", "invalid zr model selector syntax", -1},
      {":model", 0, "", "", "invalid zr model selector syntax", -1},
      {"lmstudio:qwen3", 1, "qwen3", "off", "", -1},
      {"zr_tools+lmstudio:Q", 1, "Q", "off", "", -1},
      {"lmstudio", 0, "", "", "lmstudio model selector is missing model id", -1},
      {"lmstudio:", 0, "", "", "lmstudio model selector is missing model id", -1},
      {"qwen/qwen3-coder-30b", 0, "", "", "unknown profile 'qwen/qwen3-coder-30b'", -1},
      {"research+research", 1, "field-model", "research+research", "", -1},
      {"zr/zr/zr_tools", 1, "", "minimal", "", -1},
      {"   ", 0, "", "", "", -1},
      {"zr/foo;x=1", 1, "", "custom", "unknown profile 'foo', using custom, x", -1},
  };
  for (const Case& c : cases) {
    const Parsed p = Parse(c.selector);
    EXPECT_EQ(p.result, c.result) << c.selector;
    EXPECT_EQ(p.model, c.model) << c.selector;
    EXPECT_EQ(p.profiles, c.profiles) << c.selector;
    EXPECT_EQ(p.warning, c.warning) << c.selector;
    EXPECT_EQ(p.tools, c.tools) << c.selector;
    // Options are filled exactly when the selector is accepted, so even the "off" profile returns
    // a text.
    EXPECT_EQ(p.options.empty(), c.result == 0) << c.selector;
  }
}

TEST_F(EndpointSelectorTest, OptionItems) {
  // Values out of range are moved to the nearest limit and not refused: 50 becomes 20, 3 becomes 2
  // and 10 becomes 50. The scanner is off in research, so its 1 shows that the second profile was
  // merged in.
  Parsed p = Parse("zr/research+trading;cot_steps=50;multi_vote_temp=3;consensus_threshold=10");
  EXPECT_EQ(Option(p, u"cot_steps"), "20");
  EXPECT_EQ(Option(p, u"multi_vote_temp"), "2");
  EXPECT_EQ(Option(p, u"consensus_threshold"), "50");
  EXPECT_EQ(Option(p, u"scanner"), "1");
  struct Case {
    const char* value;
    const char* stored;
  };
  // Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. Text without a number ends at
  // 1 and does not keep the 5 that research starts with.
  for (const Case& c : {Case{"2.5", "2"}, Case{"3.5", "4"}, Case{"abc", "1"}, Case{" 7 ", "7"}}) {
    p = Parse(std::string("research;cot_steps=") + c.value);
    EXPECT_EQ(Option(p, u"cot_steps"), c.stored) << c.value;
  }
  // Items without a name or an equals sign are skipped silently, and only well-formed items with
  // unknown names reach the warning. An unreadable switch such as "maybe" leaves the profile's
  // value alone. For web_results, 0.4 rounds to 0 and is then raised to the minimum of 1.
  p = Parse("research;chain_of_thought=no;speed=1;bad;=3;;Memory = maybe;Web_Results=0.4;extra=2");
  EXPECT_EQ(p.result, 1);
  EXPECT_EQ(Option(p, u"chain_of_thought"), "0");
  EXPECT_EQ(Option(p, u"memory"), "1");
  EXPECT_EQ(Option(p, u"web_results"), "1");
  EXPECT_EQ(p.warning, "ignored unknown option(s): speed, extra");
  // Starting from custom, an option that is not named stays off, as trading_advisor shows.
  p = Parse("custom;scanner_timeframe=h1;multi_vote_temp=0.25;scanner=YES");
  EXPECT_EQ(Option(p, u"scanner_timeframe"), "H1");
  EXPECT_EQ(Option(p, u"multi_vote_temp"), "0.25");
  EXPECT_EQ(Option(p, u"scanner"), "1");
  EXPECT_EQ(Option(p, u"trading_advisor"), "0");
}

TEST_F(EndpointSelectorTest, HelpersAndCatalog) {
  EXPECT_EQ(EndpointOption_AliasToProfile(" ZR/Fennovar_BetterPromt "), "research");
  EXPECT_EQ(EndpointOption_AliasToProfile("vendor/zrtools_full"), "full");
  EXPECT_EQ(EndpointOption_AliasToProfile("nothing"), "");
  // The 5 is neither truth value, so a 1 afterwards must have been written by the call.
  int32_t flag = 5;
  EXPECT_EQ(EndpointOption_ParseBoolText(" On ", flag), 1);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(EndpointOption_ParseBoolText("maybe", flag), 0);
  EXPECT_EQ(EndpointOption_ClampInt(-3, 1, 5), 1);
  EXPECT_EQ(EndpointOption_ClampReal(2.5, 0.0, 2.0), 2.0);

  const std::string catalog = EndpointProfile_ModelCatalogJson();
  const detail::AiuJsonDocument doc(JSON_Utf8ToWide(catalog));
  // Fatal, because the lookups below mean nothing without a parsed document.
  ASSERT_GT(doc.Handle(), 0) << catalog;
  EXPECT_EQ(W_JSON_GetStringByPath(doc.Handle(), u"object"), u"list");
  EXPECT_EQ(W_JSON_ArrayGetLength(doc.Handle(), u"data"), 48);
  EXPECT_EQ(W_JSON_ArrayGetLength(doc.Handle(), u"options"), 26);
  EXPECT_EQ(W_JSON_ArrayGetLength(doc.Handle(), u"profiles"), 6);
  EXPECT_EQ(W_JSON_GetStringByPath(doc.Handle(), u"data[0].id"), u"zr/off");
  EXPECT_EQ(W_JSON_GetStringByPath(doc.Handle(), u"data[47].id"), u"ZRTools_Full+Minimal");
  EXPECT_EQ(W_JSON_GetStringByPath(doc.Handle(), u"data[47].object"), u"model");
  EXPECT_EQ(W_JSON_GetStringByPath(doc.Handle(), u"options[17].key"), u"multi_vote_temp");
  EXPECT_EQ(W_JSON_GetStringByPath(doc.Handle(), u"options[17].type"), u"float");
  EXPECT_EQ(W_JSON_GetStringByPath(doc.Handle(), u"options[21].type"), u"string");
  EXPECT_EQ(W_JSON_GetStringByPath(doc.Handle(), u"profiles[5].description"),
            u"Start disabled, then override with options");
  EXPECT_EQ(W_JSON_GetStringByPath(doc.Handle(), u"syntax.note"),
            u"No API key required. Select ZRTool profile/options via model selector. Hidden selectors: __tools_on, "
            u"__tools_off, lmstudio:<backend_model>. These are not listed in data[].");
  // Every catalog id except the hidden forms parses as a selector.
  for (int32_t i = 0; i < 48; ++i) {
    // The 48 in the loop, the expected length and the last index 47 belong together and have to
    // change with the catalog.
    const std::string id = JSON_WideToUtf8(W_JSON_GetStringByPath(doc.Handle(), u"data[" + detail::PlainNumber(i) + u"].id"));
    EXPECT_EQ(Parse(id).result, 1) << id;
  }
}

}  // namespace
}  // namespace velmaris
