#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json_test_util.h"
#include "lib/json/json_escape.h"

namespace velmaris::testing {
namespace {

using JsonEscapeTest = JsonTest;

TEST_F(JsonEscapeTest, EscapesQuotesControlsAndEverythingBeyondAscii) {
  const struct {
    std::u16string text;
    int32_t slash;
    std::u16string escaped;
  } cases[] = {
      {u"a/b", 0, u"a/b"},
      {u"a/b", 1, u"a\\/b"},
      {u"\u00E9", 0, u"\\u00E9"},
      {u"\u001F", 0, u"\\u001F"},
      {u"\u20AC", 0, u"\\u20AC"},
      {u"\U0001F600", 0, u"\\uD83D\\uDE00"},
      {u"\"\\\b\f\n\r\t", 0, u"\\\"\\\\\\b\\f\\n\\r\\t"},
      {std::u16string(u"\0\x7F", 2), 0, u"\\u0000\x7F"},
      {u"", 1, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.escaped));
    EXPECT_EQ(W_JSON_EscapeString(c.text, c.slash), c.escaped);
  }
  EXPECT_EQ(W_JSON_EscapeStringA("caf\xC3\xA9 \"q\" a/b"), "caf\\u00E9 \\\"q\\\" a/b");
}

TEST_F(JsonEscapeTest, EscapesAtEveryPlaceOfLongerTexts) {
  // One unit to escape at every place of plain texts of many lengths, alone and followed by a second one at
  // the end: long texts are written several units at a time, and each escape must land where its unit was.
  const struct {
    char16_t unit;
    int32_t slash;
    std::u16string_view escaped;
  } units[] = {
      {u'"', 0, u"\\\""},     {u'\\', 0, u"\\\\"},     {u'\n', 0, u"\\n"},          {u'\x01', 0, u"\\u0001"},
      {u'/', 1, u"\\/"},       {u'/', 0, u"/"},          {u'\x7F', 0, u"\x7F"},       {u'\u00E9', 0, u"\\u00E9"},
      {u'\uFFFF', 1, u"\\uFFFF"},
  };
  for (const auto& u : units) {
    // Lengths 1 to 40 with each position give 820 texts per unit, so the unit falls at the start,
    // inside and at the end of blocks of different widths.
    for (size_t length = 1; length <= 40; ++length) {
      for (size_t at = 0; at < length; ++at) {
        SCOPED_TRACE(::testing::Message() << Utf8(u.escaped) << " length " << length << " at " << at);
        std::u16string text(length, u'x');
        text[at] = u.unit;
        // The expected text is put together by hand around the escape, so a shifted or lost
        // neighbour shows up.
        std::u16string escaped = std::u16string(at, u'x') + std::u16string(u.escaped) + std::u16string(length - at - 1, u'x');
        EXPECT_EQ(W_JSON_EscapeString(text, u.slash), escaped);
        EXPECT_EQ(W_JSON_EscapeString(text + u.unit, u.slash), escaped + std::u16string(u.escaped));
      }
    }
  }
}

TEST_F(JsonEscapeTest, UnescapesLenientlyWithoutJoiningOrCheckingPairs) {
  const struct {
    std::u16string escaped;
    std::u16string text;
  } cases[] = {
      {u"\\u00e9", u"\u00E9"},
      {u"\\u00E9", u"\u00E9"},
      {u"\\uZZ12", u"uZZ12"},
      {u"\\u12", u"u12"},
      {u"\\x", u"x"},
      {u"end\\", u"end"},
      {u"\\uD83D\\uDE00", u"\U0001F600"},
      {u"\\uD83D", std::u16string(1, char16_t(0xD83D))},
      {u"\\b\\f\\n\\r\\t\\/\\\"\\\\", u"\b\f\n\r\t/\"\\"},
      {u"raw \" and \n stay", u"raw \" and \n stay"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.escaped));
    EXPECT_EQ(W_JSON_UnescapeString(c.escaped), c.text);
  }
  EXPECT_EQ(W_JSON_UnescapeStringA("caf\\u00e9\\n"), "caf\xC3\xA9\n");
}

TEST_F(JsonEscapeTest, NumberTextFollowsTheJsonGrammar) {
  // Outer blanks are allowed, but blanks alone are no number. A leading zero is refused in the
  // integer part, as in 01, yet accepted in an exponent, as in E-01.
  for (const char16_t* good : {u"0", u"-0", u"12", u"1.5", u"1e5", u"1E+5", u"-0.25e-3", u" 7 ", u"10.0E-01"}) {
    EXPECT_TRUE(W_JSON_IsValidNumber(good)) << Utf8(good);
  }
  for (const char16_t* bad : {u"01", u"+1", u"1.", u".5", u"-", u"1e", u"1e+", u"0x1F", u"", u"   ", u"NaN", u"1 2",
                              u"Infinity", u"--1", u"1.2.3"}) {
    EXPECT_FALSE(W_JSON_IsValidNumber(bad)) << Utf8(bad);
  }
}

TEST_F(JsonEscapeTest, RawUtf16BytesBecomeWideText) {
  EXPECT_EQ(W_JSON_StringToWString(std::string("A\0B\0", 4)), u"AB");
  // The bytes FF FE are copied as the unit U+FEFF and not dropped as a byte order mark.
  EXPECT_EQ(W_JSON_StringToWString(std::string("\xFF\xFE", 2)), std::u16string(1, char16_t(0xFEFF)));
  EXPECT_EQ(W_JSON_StringToWString(""), u"");
  // Three bytes cannot form whole 16-bit units, so the result is empty and an error is set.
  EXPECT_EQ(W_JSON_StringToWString("abc"), u"");
  EXPECT_EQ(ErrorWithoutStamp(),
            "[JSON:W_JSON_StringToWString] Error (1): Input STRING has odd byte length, invalid for raw UTF-16LE copy.");
}

TEST_F(JsonEscapeTest, CharacterHelpers) {
  EXPECT_EQ(INT_CodePointToText(0x41), u"A");
  EXPECT_EQ(INT_CodePointToText(0x1F600), u"\U0001F600");
  // 0x10FFFF is the last code point, so this is the first value past the range.
  EXPECT_EQ(INT_CodePointToText(0x110000), u"");
  // The pair works out as 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600. Hex digits may be in either
  // case.
  EXPECT_EQ(INT_SurrogatePairToText(u"D83D", u"de00"), u"\U0001F600");
  EXPECT_EQ(INT_SurrogatePairToText(u"DC00", u"DE00"), u"");
  EXPECT_EQ(INT_SurrogatePairToText(u"D83", u"DE00"), u"");
  // DBFF is the last high surrogate and DC00 the first low one.
  EXPECT_TRUE(INT_IsHighSurrogateHex(u"DBFF"));
  EXPECT_FALSE(INT_IsHighSurrogateHex(u"DC00"));
  EXPECT_TRUE(INT_IsLowSurrogateEscape(u"\\uDC00"));
  EXPECT_FALSE(INT_IsLowSurrogateEscape(u"\\uD800"));
  // Empty text passes as hex, so a caller that needs digits must check the length itself.
  EXPECT_TRUE(INT_IsHexText(u""));
  EXPECT_FALSE(INT_IsHexText(u"12G"));
  EXPECT_EQ(INT_HexDigitValue(u'f'), 15);
  EXPECT_EQ(INT_HexDigitValue(u'g'), -1);
  EXPECT_TRUE(INT_IsDigitChar(u"7"));
  EXPECT_FALSE(INT_IsDigitChar(u"77"));
  EXPECT_EQ(INT_CharCodeSum(u"AB"), 131u);
}

TEST_F(JsonEscapeTest, ConvertsBetweenUtf8AndWideText) {
  EXPECT_EQ(JSON_WideToUtf8(u"\u00E9"), "\xC3\xA9");
  EXPECT_EQ(JSON_WideToUtf8(u""), "");
  EXPECT_EQ(JSON_WideToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
  // An unpaired surrogate has no UTF-8 form and becomes the replacement character U+FFFD.
  EXPECT_EQ(JSON_WideToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
  EXPECT_EQ(JSON_Utf8ToWide("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), u"a\u00E9\u20AC\U0001F600");
  // The literal is split because the hex escape would otherwise take the following a as another
  // digit. The stray FF and the cut-off C3 each become one U+FFFD.
  EXPECT_EQ(JSON_Utf8ToWide("\xFF" "a\xC3"), u"\uFFFD" u"a\uFFFD");
  EXPECT_EQ(JSON_Utf8ToWide("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // an encoded surrogate is refused
  const std::string longAscii(1000, 'x');
  EXPECT_EQ(JSON_WideToUtf8(JSON_Utf8ToWide(longAscii)), longAscii);
  std::string out = "old";
  // The Into forms replace what the output held, even when the input is empty.
  JSON_WideToUtf8Into(u"new", out);
  EXPECT_EQ(out, "new");
  std::u16string wide = u"old";
  JSON_Utf8ToWideInto("", wide);
  EXPECT_EQ(wide, u"");
  EXPECT_EQ(JSON_WideToHexDump(u"Hi"), u"0048 0069");
  EXPECT_EQ(JSON_WideToHexDump(u"A"), u"0041");
  EXPECT_EQ(JSON_WideToHexDump(u""), u"");
  EXPECT_EQ(JSON_Backslash(), u"\\");
  EXPECT_EQ(JSON_EscapedQuote(), u"\\\"");
}

TEST_F(JsonEscapeTest, SplittersDifferOnlyInTheTrailingField) {
  std::vector<std::u16string> wide;
  INT_SplitWide(u"a.b.", u".", wide);
  // The wide splitter drops the empty field after a final separator but keeps empty ones at the
  // start and in the middle. The byte splitter below keeps the last one, turning a.b. into three
  // fields.
  EXPECT_EQ(wide, (std::vector<std::u16string>{u"a", u"b"}));
  INT_SplitWide(u".a", u".", wide);
  EXPECT_EQ(wide, (std::vector<std::u16string>{u"", u"a"}));
  INT_SplitWide(u"a..b", u".", wide);
  EXPECT_EQ(wide, (std::vector<std::u16string>{u"a", u"", u"b"}));
  // The vector still holds three fields from the call before, so this also shows that the output
  // is cleared.
  INT_SplitWide(u"", u".", wide);
  EXPECT_TRUE(wide.empty());
  INT_SplitWide(u"a.b", u"", wide);
  // With an empty separator, the whole text comes back as one field.
  EXPECT_EQ(wide, (std::vector<std::u16string>{u"a.b"}));

  std::vector<std::string> bytes;
  INT_SplitAnsi("a.b.", ".", bytes);
  EXPECT_EQ(bytes, (std::vector<std::string>{"a", "b", ""}));
  JSON_SplitA(".a", ".", bytes);
  EXPECT_EQ(bytes, (std::vector<std::string>{"", "a"}));
  INT_SplitAnsi("a::b", "::", bytes);
  EXPECT_EQ(bytes, (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace velmaris::testing
