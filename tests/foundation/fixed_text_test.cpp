/*
 * Exercises a text field of fixed byte capacity, first for how it cuts text that is too long, then
 * for use as an ordinary string in conversions, comparisons and concatenation.
 */
#include "foundation/fixed_text.h"

#include <string>

#include <gtest/gtest.h>

namespace velmaris {
namespace {

TEST(FixedTextTest, CutsToCapacityWithoutSplittingUtf8) {
  struct Case {
    const char* name;
    std::string text;
    std::string kept;
  };
  // A field of 8 bytes keeps at most 7.
  const Case cases[] = {
      {"short", "abc", "abc"},
      {"exactly seven", "abcdefg", "abcdefg"},
      {"ascii cut", "abcdefghij", "abcdefg"},
      {"two-byte sequence across the end", "abcdef\xC3\xA9z", "abcdef"},
      {"two-byte sequence ending at the end", "abcde\xC3\xA9z", "abcde\xC3\xA9"},
      {"three-byte sequence across the end", "abcde\xE2\x82\xAC", "abcde"},
      {"four-byte sequence across the end", "abcd\xF0\x9F\x98\x80", "abcd"},
      {"four-byte sequence from the last byte", "abcdef\xF0\x9F\x98\x80", "abcdef"},
      {"stray continuation bytes", "abcdef\x80\x80\x80\x80", "abcdef\x80"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    FixedText<8> field = c.text;
    EXPECT_EQ(field.str(), c.kept) << c.name;
    // A different value goes in first, so the second check cannot pass on text left by the
    // constructor.
    field = "x";
    field = std::string_view(c.text);
    EXPECT_EQ(field.str(), c.kept) << c.name;
  }
}

TEST(FixedTextTest, ReadsLikeText) {
  FixedText<32> key = "AGNES";
  const std::string& text = key;
  EXPECT_EQ(text, "AGNES");
  EXPECT_TRUE(key == "AGNES");
  EXPECT_TRUE("AGNES" == key);
  EXPECT_EQ(key + "!", "AGNES!");
  EXPECT_EQ("Provider." + key, "Provider.AGNES");
  EXPECT_FALSE(key.empty());
  EXPECT_EQ(key.size(), 5u);
}

}  // namespace
}  // namespace velmaris
