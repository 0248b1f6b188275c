#include "foundation/command_line.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velmaris {
namespace {

TEST(CommandLineTest, TheRecordedCommandGivesBackTheSameArguments) {
  struct Case {
    std::vector<std::string> arguments;
    const char* text;
  };
  const Case cases[] = {
      {{"--run", "stubs:run-round"}, "--run stubs:run-round"},
      {{"--input-text", "two words", "--preset", ""}, "--input-text \"two words\" --preset \"\""},
      {{"--input-text", "", "--run", "x"}, "--input-text \"\" --run x"},
      {{"--input-text", "say \"hi\"\tnow"}, "--input-text \"say \\\"hi\\\"\tnow\""},
      {{"a\"b"}, "\"a\\\"b\""},
      {{"C:\\dir\\", "C:\\my dir\\"}, "C:\\dir\\ \"C:\\\\my dir\\\\\""},
      {{" lead", "trail "}, "\" lead\" \"trail \""},
      {{}, ""},
  };
  for (const Case& c : cases) {
    SetProcessArguments(c.arguments);
    EXPECT_EQ(CommandLineText(), c.text);
    EXPECT_EQ(SplitCommandLineText(CommandLineText()), c.arguments) << c.text;
  }
  SetProcessArguments({});
}

TEST(CommandLineTest, SplittingHandWrittenText) {
  EXPECT_EQ(SplitCommandLineText("  a\t \"b c\"d  \"open"), (std::vector<std::string>{"a", "b c", "d", "open"}));
  EXPECT_EQ(SplitCommandLineText("x\"y \"a\\b\""), (std::vector<std::string>{"x\"y", "a\\b"}));
  EXPECT_TRUE(SplitCommandLineText(" \t ").empty());
}

}  // namespace
}  // namespace velmaris
