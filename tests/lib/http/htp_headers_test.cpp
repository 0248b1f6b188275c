/*
 * Covers the header helpers: building, merging, parsing, copying and looking up name and value
 * pairs, the user agent table and the reading of Retry-After. Lists are compared as plain pairs,
 * so order counts as well as content. Output lists are often passed in with old entries, to show
 * that a call replaces them.
 */
#include "http_test_support.h"

namespace velmaris {
namespace {

using testing_support::HttpTest;

using HeadersTest = HttpTest;

// Turns the records into standard pairs, which can be compared with ==.
std::vector<std::pair<std::u16string, std::u16string>> Pairs(const HtpHeaderList& list) {
  std::vector<std::pair<std::u16string, std::u16string>> out;
  for (const HtpHeader& header : list) out.emplace_back(header.Name, header.Value);
  return out;
}

TEST_F(HeadersTest, JsonHeaders) {
  HtpHeaderList headers;
  HTP_BuildJsonHeaders(headers, "   ", "");
  EXPECT_EQ(Pairs(headers), (decltype(Pairs(headers)){{u"Content-Type", u"application/json"}}));
  // The list still holds the entry of the first call, so this also shows that it is replaced. Key
  // and type are trimmed; a blank key had added no Authorization.
  HTP_BuildJsonHeaders(headers, " k ", " text/plain ");
  EXPECT_EQ(Pairs(headers),
            (decltype(Pairs(headers)){{u"Content-Type", u"text/plain"}, {u"Authorization", u"Bearer k"}}));
}

TEST_F(HeadersTest, MergePutsExtraFirstAndDropsRepeatedNames) {
  const HtpHeaderList base = {MakeHtpHeader(u"Content-Type", u"a"), MakeHtpHeader(u"Authorization", u"k"),
                              MakeHtpHeader(u" authorization ", u"second")};
  const HtpHeaderList extra = {MakeHtpHeader(u"content-type", u"b")};
  HtpHeaderList merged;
  // Names are compared trimmed and without case, and the first one wins: the extra "content-type"
  // displaces the base one, and " authorization " falls to "Authorization".
  HTP_MergeHeaders(base, extra, merged);
  EXPECT_EQ(Pairs(merged), (decltype(Pairs(merged)){{u"content-type", u"b"}, {u"Authorization", u"k"}}));
  HTP_MergeHeaders({}, {}, merged);
  EXPECT_TRUE(merged.empty());
}

TEST_F(HeadersTest, ParsesKeyValuePairs) {
  HtpHeaderList headers;
  HtpFormFieldList fields;
  // "*" separates the pairs and the first "=" splits each, so "b=x=y" keeps "x=y" as its value.
  ASSERT_TRUE(INT_ParseKeyValuePairs(" a = 1 * b=x=y ", &headers, &fields));
  EXPECT_EQ(Pairs(headers), (decltype(Pairs(headers)){{u"a", u"1"}, {u"b", u"x=y"}}));
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[1].Value, "x=y");
  ASSERT_TRUE(INT_ParseKeyValuePairs("  ", &headers, nullptr));
  EXPECT_TRUE(headers.empty());

  struct Case {
    const char* text;
    const char* message;
    size_t filled;
  };
  const Case cases[] = {{"a=1*", "Malformed pair (no '='): ", 1}, {"a=1*=v", "Empty key in pair: =v", 1}};
  for (const Case& c : cases) {
    EXPECT_FALSE(INT_ParseKeyValuePairs(c.text, &headers, &fields));
    EXPECT_EQ(Unstamped(HTP_GetLastError()),
              std::string("INT_ParseKeyValuePairs (URL: ") + c.message + "): Error ( 87): The parameter is incorrect.");
    // "a=1*" is two pieces, the second one empty. Both have a record after the failure, but only
    // the first is filled.
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_EQ(headers[0].Name, u"a");
    EXPECT_TRUE(headers[1].Name.empty());
  }
}

TEST_F(HeadersTest, CopyAndLookup) {
  const HtpHeaderList source = {MakeHtpHeader(u"A", u"1")};
  HtpHeaderList copy = {MakeHtpHeader(u"old", u"x"), MakeHtpHeader(u"old2", u"y")};
  HTP_CopyHeaders(source, copy);
  EXPECT_EQ(Pairs(copy), Pairs(source));
  // Both "beta" and "BETA" match, and the earlier one gives its value.
  EXPECT_EQ(HTP_LookupPairValue({"Alpha", "beta", "BETA"}, {"1", "2", "3"}, "Beta"), "2");
  EXPECT_EQ(HTP_LookupPairValue({"Alpha"}, {"1"}, "gamma"), "");
}

TEST_F(HeadersTest, RecordsAreCutToTheirWidths) {
  const HtpHeader header = MakeHtpHeader(std::u16string(300, u'n'), std::u16string(2000, u'v'));
  EXPECT_EQ(header.Name.size(), 255u);
  EXPECT_EQ(header.Value.size(), 1023u);
}

TEST_F(HeadersTest, UserAgentTable) {
  EXPECT_EQ(INT_UserAgentText(0), u"DIZ_Uru/2.0 (Windows; Velmaris)");
  for (int32_t index : {25, -1, 31}) EXPECT_EQ(INT_UserAgentText(index), INT_UserAgentText(0));
  EXPECT_EQ(INT_UserAgentText(10), u"curl/8.0.1");
  EXPECT_EQ(INT_UserAgentText(20).rfind(u"VelmarisRobot/1.0", 0), 0u);
}

TEST_F(HeadersTest, RetryAfterReadsSecondsAndTheThreeHttpDateForms) {
  // The time is passed in, so the results do not depend on the clock. 08:50:07 is 30 seconds after
  // it. A date already past gives 0, while -1 is kept for text that cannot be read.
  const int64_t now = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
  const struct {
    const char* value;
    int64_t seconds;
  } cases[] = {
      {"120", 120},
      {" 0 ", 0},
      {"Sun, 06 Nov 1994 08:50:07 GMT", 30},
      {"Sunday, 06-Nov-94 08:51:37 GMT", 120},
      {"Sun Nov  6 08:49:47 1994", 10},
      {"Mon, 07 Nov 1994 08:49:37 GMT", 86400},
      {"Sun, 06 Nov 1994 08:00:00 GMT", 0},  // already past
      {"Thu, 29 Feb 2024 00:00:00 GMT", 1709164800 - now},
      {"soon", -1},
      {"-5", -1},
      {"1.5", -1},
      {"Sun, 06 Nov 1994 GMT", -1},
      {"", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(HTP_RetryAfterSeconds(c.value, now), c.seconds) << c.value;
}

}  // namespace
}  // namespace velmaris
