/*
 * Checks that the recorded command line is reversible: each argument list is stored as the process
 * arguments, rendered as one text, then split into words that must equal the list again.
 */
#include "foundation/command_line.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process.h"

namespace velmaris {
namespace {

TEST(CommandLineTest, TheRecordedCommandSplitsBackIntoTheSameArguments) {
  struct Case {
    std::vector<std::string> arguments;
    const char* text;
  };
  const Case cases[] = {
      {{"--run", "stubs:run-round"}, "--run stubs:run-round"},
      {{"--input-text", "two words", "--preset", ""}, "--input-text \"two words\" --preset \"\""},
      {{"--input-text", "", "--run", "x"}, "--input-text \"\" --run x"},
      {{"--input-text", "say \"hi\"\tnow"}, "--input-text \"say \\\"hi\\\"\tnow\""},
      {{"a\"b", "it's"}, "\"a\\\"b\" \"it's\""},
      {{"C:\\my dir\\", "$HOME`x`"}, "\"C:\\\\my dir\\\\\" \"\\$HOME\\`x\\`\""},
      {{" lead", "trail ", "two\r\nlines"}, "\" lead\" \"trail \" \"two\r\nlines\""},
      {{}, ""},
  };
  for (const Case& c : cases) {
    SetProcessArguments(c.arguments);
    EXPECT_EQ(CommandLineText(), c.text);
    std::vector<std::string> words;
    std::string error;
    ASSERT_TRUE(SplitCommandWords(CommandLineText(), words, error)) << c.text << ": " << error;
    EXPECT_EQ(words, c.arguments) << c.text;
  }
  SetProcessArguments({});
}

}  // namespace
}  // namespace velmaris
