/*
 * Runs Base64 encoding and decoding over tables of inputs and then as a round trip. The encoding
 * table compares both the returned length and the text, the decoding table compares the returned
 * bytes. The in-place pair works on one string in turn, so the second call has to undo the first.
 */
#include "http_test_support.h"

namespace velmaris {
namespace {

TEST(Base64Test, EncodesWithOptionalLineBreaks) {
  struct Case {
    std::string input;
    int32_t line_length;
    std::string expected;
  };
  const std::string bytes57(57, '\x01');
  // 57 bytes are 19 groups of 3 and encode to 19 * 4 = 76 characters: exactly one full line, with
  // no break after it.
  const std::string line76 = [] {
    std::string out;
    HTP_Encode_Base64(std::string(57, '\x01'), 0, out);
    return out;
  }();
  const Case cases[] = {
      {"abc", 0, "YWJj"},
      {"a", 0, "YQ=="},
      {"ab", 76, "YWI="},
      {bytes57, 76, line76},
      {bytes57 + "\x01", 76, line76 + "\r\nAQ=="},
      {"abcabcabc", 10, "YWJjYWJj\r\nYWJj"},  // 10 gives lines of 8 characters
      {"abcabcab", 1, "YWJj\r\nYWJj\r\nYWI="},
      {"abcabc", -4, "YWJjYWJj"},
      {std::string("\x00\xFF\xFE", 3), 0, "AP/+"},
  };
  for (const Case& c : cases) {
    // The old content must be replaced, not appended to.
    std::string out = "stale";
    EXPECT_EQ(HTP_Encode_Base64(c.input, c.line_length, out), static_cast<int32_t>(c.expected.size()));
    EXPECT_EQ(out, c.expected);
  }
  EXPECT_EQ(line76.size(), 76u);
  std::string out = "stale";
  EXPECT_EQ(HTP_Encode_Base64("", 76, out), 0);
  EXPECT_EQ(out, "");
}

TEST(Base64Test, DecodesAndStopsAtTheFirstForeignCharacter) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // Only whole groups of four give bytes, so "YWI" without its padding gives nothing. The text
  // with the NUL needs its length of 9, or the literal would end at the NUL.
  const Case cases[] = {
      {"YWJj", "abc"},
      {"YW Jj", "abc"},
      {"YWJ\r\nj", "abc"},
      {"data:text/plain;base64,YWJj", "abc"},
      {"data:no-marker", "u\xABZ"},  // without "base64," the whole text is read: "data" then ":" stops
      {"YWI=", "ab"},
      {"YQ==", "a"},
      {"YWI", ""},
      {"YWJj!YWJj", "abc"},
      {"YWJj-_", "abc"},
      {"=YWJ", ""},
      {std::string("YWJj\0YWJj", 9), "abc"},
      {"", ""},
      {"AP/+", std::string("\x00\xFF\xFE", 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HTP_Decode_Base64(c.text), c.expected) << c.text;
  }
}

TEST(Base64Test, InPlaceVariantsRoundTrip) {
  std::string text = "hello world";
  HTP_EncodeBase64InPlace(text, 0);
  EXPECT_EQ(text, "aGVsbG8gd29ybGQ=");
  HTP_DecodeBase64InPlace(text);
  EXPECT_EQ(text, "hello world");
  std::string empty;
  HTP_EncodeBase64InPlace(empty, 76);
  HTP_DecodeBase64InPlace(empty);
  EXPECT_EQ(empty, "");
}

}  // namespace
}  // namespace velmaris
