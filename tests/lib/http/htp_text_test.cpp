/*
 * Checks the text side of the HTTP code: UTF-8 and code page conversion, charset choice from a
 * content type, mojibake repair, previews, request type names and GUID text. Most tests are tables
 * or single calls that compare exact bytes or UTF-16 units. Bad input is mostly expected to give
 * replacement characters or a fallback rather than a failure. The conversions differ in how they
 * treat the thread's last error, so several tests plant an error first and look at what is left of
 * it.
 */
#include "http_test_support.h"

namespace velmaris {
namespace {

using testing_support::HttpTest;

using TextTest = HttpTest;

TEST_F(TextTest, Utf8Conversions) {
  struct Case {
    std::string bytes;
    std::u16string text;
  };
  // A byte order mark is kept as U+FEFF and not stripped. The number of U+FFFD matters: a cut but
  // valid start counts as one, while the surrogate and overlong forms give one per byte.
  const Case cases[] = {
      {"\xC3\xA4", u"\u00E4"},
      {"\xFF", u"\uFFFD"},
      {"\xEF\xBB\xBFx", u"\uFEFFx"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"a\xE2\x82", u"a\uFFFD"},        // cut sequence
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
      {"\xC0\xAF", u"\uFFFD\uFFFD"},    // overlong
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HTP_Utf8ToWide(c.bytes), c.text);
  }
  // Malformed bytes were replaced above, and that is not recorded as an error.
  EXPECT_EQ(HTP_GetLastErrorCode(), 0);
  EXPECT_EQ(HTP_WideToUtf8(u"\u00E4\U0001F600"), "\xC3\xA4\xF0\x9F\x98\x80");
  // A lone surrogate has no UTF-8 form, so it becomes EF BF BD, the bytes of U+FFFD.
  EXPECT_EQ(HTP_WideToUtf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");
  // Starts at -1 so that the 0 below shows the function set it on success.
  int32_t code = -1;
  EXPECT_EQ(HTP_ConvertUtf8ToWString("ok", code), u"ok");
  EXPECT_EQ(code, 0);
}

TEST_F(TextTest, WideToUtf8RefusesHugeTextsSilently) {
  HTP_SetError("Earlier", 12002, "", "");
  // The limit is 12,500,000 UTF-16 units: one more gives an empty result, exactly that many still
  // converts. The caller can't learn of the refusal from the last error, since the earlier 12002
  // stays in place.
  EXPECT_EQ(HTP_WideToUtf8(std::u16string(12500001, u'a')), "");
  EXPECT_EQ(HTP_WideToUtf8(std::u16string(12500000, u'a')).size(), 12500000u);
  EXPECT_EQ(HTP_GetLastErrorCode(), 12002);
}

TEST_F(TextTest, DecodeByCharset) {
  struct Case {
    std::string content_type;
    std::string bytes;
    std::u16string text;
  };
  // Byte 80 tells the two Latin sets apart: ISO-8859-1 maps it to U+0080, windows-1252 to the euro
  // sign. ASCII replaces bytes above 7F. A charset without a table, such as shift_jis here, and a
  // missing one are both read as UTF-8.
  const Case cases[] = {
      {"text/html; charset=ISO-8859-1", "\xE4\x80", u"\u00E4\u0080"},
      {"text/plain; charset=\"windows-1252\"", "\x80\x93\xE4", u"\u20AC\u201C\u00E4"},
      {"text/plain; charset=iso-8859-15", "\xA4\xBD", u"\u20AC\u0153"},
      {"text/plain; charset=us-ascii", "a\xE4", u"a\uFFFD"},
      {"text/plain; charset=ascii", "b", u"b"},
      {"text/plain; charset=shift_jis", "\xC3\xA4", u"\u00E4"},
      {"text/plain; charset=utf8", "\xC3\xA4", u"\u00E4"},
      {"application/json", "\xC3\xA4", u"\u00E4"},
      {"", "\xEF\xBB\xBF{}", u"\uFEFF{}"},
      {"text/plain", "", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content_type);
    EXPECT_EQ(HTP_DecodeByCharset(c.bytes, c.content_type), c.text);
  }
}

// A successful decode sets the last code to 0 but leaves the message, so the two can disagree
// afterwards. HTP_WideToUtf8, by contrast, leaves the code alone.
TEST_F(TextTest, DecodingClearsTheCodeButKeepsTheText) {
  HTP_SetError("Earlier", 12002, "", "");
  EXPECT_EQ(HTP_DecodeByCharset("x", ""), u"x");
  EXPECT_EQ(HTP_GetLastErrorCode(), 0);
  EXPECT_NE(HTP_GetLastError().find("Earlier"), std::string::npos);
}

TEST_F(TextTest, ContentTypeParsers) {
  std::string media, charset;
  // The parser lower-cases both results, trims blanks and quotes, and skips the parameter "foo",
  // which has no value.
  INT_ParseContentType(" Text/HTML ; foo ; Charset = \"UTF-8\" ; x=y", media, charset);
  EXPECT_EQ(media, "text/html");
  EXPECT_EQ(charset, "utf-8");
  // The lookup expects lower case, as INT_ParseContentType delivers it; other spellings end at
  // 65001, which is UTF-8.
  EXPECT_EQ(INT_CharsetCodePage("iso-8859-1"), 28591);
  EXPECT_EQ(INT_CharsetCodePage("ISO-8859-1"), 65001);  // the table compares exactly
  // This parser also strips single quotes but keeps the case, so its result needs lowering before
  // the table lookup.
  EXPECT_EQ(INT_CharsetFromContentType(u" text/plain; charset='Latin1'; q=1 "), "Latin1");
  EXPECT_EQ(INT_CharsetFromContentType(u"text/plain"), "");
  // A null handle yields a quoted message as the returned text, with code 6 recorded beside it.
  EXPECT_EQ(HTP_HandleContentTypeConversion(nullptr, "x"), u"\"Error: Invalid request handle.\"");
  EXPECT_EQ(HTP_GetLastErrorCode(), 6);
}

TEST_F(TextTest, CodePageConversions) {
  EXPECT_EQ(HTP_Cp1252ToUtf8("\x80\xE4"), "\xE2\x82\xAC\xC3\xA4");
  // The last character, U+4E2D, has no place in code page 1252 and turns into a question mark.
  EXPECT_EQ(HTP_Utf8ToCp1252("\xE2\x82\xAC\xC3\xA4\xE4\xB8\xAD"), "\x80\xE4?");
  EXPECT_EQ(INT_ConvertCodePage("abc", 932, 65001), "abc");
}

// The literals are split before the "e" because a hex escape takes in all hex digits that follow,
// which would turn 9F and "e" into one oversized value.
TEST_F(TextTest, AnsiCodePageIsUtf8) {
  // UTF-8 text passes unchanged; a lone 1252 byte is no valid text and becomes U+FFFD.
  EXPECT_EQ(HTP_AnsiToUtf8("Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC"), "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC");
  EXPECT_EQ(HTP_AnsiToUtf8("\xFC"), "\xEF\xBF\xBD");
  // The active code page (0) and the thread's (3) read and write UTF-8; 1252 stays 1252.
  EXPECT_EQ(INT_ConvertCodePage("\xC3\xBC\xE2\x82\xAC", 0, 1252), "\xFC\x80");
  EXPECT_EQ(INT_ConvertCodePage("\xE4", 1252, 3), "\xC3\xA4");
  std::u16string text;
  ASSERT_TRUE(detail::DecodeCodePage(0, "\xC3\xA4", text));
  EXPECT_EQ(text, u"\u00E4");
}

TEST_F(TextTest, RepairsMojibake) {
  // "Grüße 😀 ✅" as UTF-8 shown in code page 1252, the emoji's first byte encoded twice.
  std::u16string text;
  // Decoding UTF-8 bytes as 1252 builds the damaged text. C3 B0 is the UTF-8 form of U+00F0, so
  // the repair has to fold that pair back to F0 before F0 9F 98 80 can be read as the emoji.
  detail::DecodeCodePage(1252, "Gr\xC3\xBC\xC3\x9F" "e \xC3\xB0\x9F\x98\x80 \xE2\x9C\x85", text);
  INT_RepairMojibake(text);
  EXPECT_EQ(text, u"Gr\u00FC\u00DFe \U0001F600 \u2705");
}

TEST_F(TextTest, PreviewText) {
  const std::string thousand = std::string(990, 'a') + "0123456789";
  // 1000 characters less 10 at the front and 5 at the end leaves 985 omitted.
  EXPECT_EQ(HTP_PreviewText(thousand, 10, 5), std::string(10, 'a') + "...<985 omitted>...56789");
  // CR LF is matched as a pair before the single characters, otherwise it would show as two marks.
  EXPECT_EQ(HTP_PreviewText("a\r\nb\rc\nd", 0, 0), "a<CRLF>b<CR>c<LF>d");
  EXPECT_EQ(HTP_PreviewText(std::string(500, 'x'), 600, 0), std::string(500, 'x'));
  EXPECT_EQ(HTP_PreviewText("abc", -3, -1), "abc");
  // The wide form counts UTF-16 units: 6 - 1 - 1 = 4. As UTF-8 the same text would be 7 bytes.
  EXPECT_EQ(HTP_PreviewText(u"\u00E4bcdef", 1, 1), u"\u00E4...<4 omitted>...f");
}

TEST_F(TextTest, RequestTypeNames) {
  EXPECT_EQ(HTP_Get_Request_Type(" post "), "POST");
  EXPECT_EQ(HTP_Get_Request_Type("6"), "PATCH");
  EXPECT_EQ(HTP_Get_Request_Type("options"), "OPTIONS");
  // An unknown type returns an empty string and records code 87, with the explanation in the slot
  // that error lines label as URL.
  EXPECT_EQ(HTP_Get_Request_Type("FETCH"), "");
  EXPECT_EQ(Unstamped(HTP_GetLastError()),
            "HTP_Get_Request_Type (URL: Invalid request type: FETCH): Error ( 87): The parameter is incorrect.");
  EXPECT_EQ(INT_VerbCode(" patch "), kHtpPatch);
  // OPTIONS is a valid name above but has no verb code, so a caller must be ready for -1.
  EXPECT_EQ(INT_VerbCode("OPTIONS"), -1);
  EXPECT_EQ(INT_VerbText(5), "HEAD");
  // Numbers without a verb fall back to GET.
  EXPECT_EQ(INT_VerbText(9), "GET");
}

TEST_F(TextTest, GuidText) {
  const std::string a = HTP_NewGuidText();
  const std::string b = HTP_NewGuidText();
  // 32 digits, 4 dashes and 2 braces make 38. It is an ASSERT because the indexing below relies on
  // that length; the opening brace moves the first dash to index 9.
  ASSERT_EQ(a.size(), 38u);
  EXPECT_EQ(a.front(), '{');
  EXPECT_EQ(a.back(), '}');
  for (size_t dash : {9u, 14u, 19u, 24u}) EXPECT_EQ(a[dash], '-');
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace velmaris
