/*
 * Holds NumberValue and RoundedNumber to reading the number at the start of a text, with 0 where
 * there is none.
 */
#include "foundation/number_text.h"

#include <gtest/gtest.h>

namespace velmaris {
namespace {

TEST(NumberTextTest, ReadsTheLeadingNumber) {
  struct Case {
    const char* text;
    double value;
    int rounded;
  };
  // A half goes to the even neighbour: 12.5 gives 12, 13.5 gives 14. 99999999999 is held at the
  // largest int.
  const Case cases[] = {
      {"", 0, 0},         {"abc", 0, 0},       {"42", 42, 42},       {"  -7", -7, -7},     {"+3", 3, 3},
      {"12.5", 12.5, 12}, {"13.5", 13.5, 14},  {"2.6x", 2.6, 3},     {"1.2.3", 1.2, 1},    {"5 6", 5, 5},
      {"-0.4", -0.4, 0},  {"99999999999", 99999999999.0, 2147483647},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(NumberValue(c.text), c.value) << c.text;
    EXPECT_EQ(RoundedNumber(c.text), c.rounded) << c.text;
  }
}

}  // namespace
}  // namespace velmaris
