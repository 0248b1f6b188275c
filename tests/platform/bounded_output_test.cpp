// What a run keeps of a program's output: everything within the bound, else the first and last halves around a
// line that says how much was cut; and what a streaming caller is given, and when.

#include "platform/bounded_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmaris {
namespace {

TEST(BoundedOutputTest, KeepsTheFirstAndLastPartsAroundACutLine) {
  struct Case {
    size_t limit;
    std::vector<std::string> chunks;
    std::string kept;
  };
  const Case cases[] = {
      {10, {}, ""},
      {10, {"0123456789"}, "0123456789"},
      {10, {"01234", "56789"}, "0123456789"},
      {10, {"0123456789A"}, "01234" + OutputCutLine(1) + "6789A"},
      {10, {"01", "23", "45", "67", "89", "AB", "CD"}, "01234" + OutputCutLine(4) + "9ABCD"},
      {10, {"0123456789ABCDEFGHIJ"}, "01234" + OutputCutLine(10) + "FGHIJ"},
      {10, {"012", "3456789ABCDEFGHIJKLMNOPQRSTUVWXYZ", "xy"}, "01234" + OutputCutLine(28) + "XYZxy"},
      {1, {"abc"}, OutputCutLine(2) + "c"},
  };
  for (const Case& c : cases) {
    std::string streamed;
    BoundedOutput output(c.limit, [&streamed](std::string_view bytes) { streamed += bytes; });
    for (const std::string& chunk : c.chunks) output.Add(chunk);
    EXPECT_EQ(output.Finish(), c.kept) << c.kept;
    EXPECT_EQ(streamed, c.kept);
  }
  EXPECT_EQ(OutputCutLine(1234), "\n[... 1234 bytes of output cut here ...]\n");
  EXPECT_EQ(OutputCutNotice("standard output", 16 * 1024 * 1024, 1234),
            "The program's standard output was cut at its bound of 16 MB: 1234 bytes were left out.");
  EXPECT_EQ(OutputCutNotice("error output", 10, 4), "The program's error output was cut at its bound of 10 bytes: 4 "
                                                    "bytes were left out.");
}

// How much was cut is known before the stream ends, so a run can say so.
TEST(BoundedOutputTest, TellsHowManyBytesWereCut) {
  BoundedOutput output(10);
  output.Add("0123456789");
  EXPECT_EQ(output.CutBytes(), 0u);
  output.Add("ABCD");
  EXPECT_EQ(output.CutBytes(), 4u);
  output.Add("EFGHIJKLMNOP");
  EXPECT_EQ(output.CutBytes(), 16u);
  output.Finish();
}

TEST(BoundedOutputTest, TheFirstPartIsPassedOnAtOnceAndTheRestAtTheEnd) {
  std::vector<std::string> streamed;
  BoundedOutput output(8, [&streamed](std::string_view bytes) { streamed.emplace_back(bytes); });
  output.Add("Hi");
  EXPECT_EQ(streamed, std::vector<std::string>{"Hi"});  // what a program printed before it hung is not held back
  output.Add("there, world");
  EXPECT_EQ(streamed, (std::vector<std::string>{"Hi", "th"}));
  output.Finish();
  EXPECT_EQ(streamed, (std::vector<std::string>{"Hi", "th", OutputCutLine(6) + "orld"}));
}

}  // namespace
}  // namespace velmaris
