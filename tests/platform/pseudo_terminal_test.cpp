// What a console shows of what a program wrote through Wine's console: the screen's lines, with the cursor moves
// Wine draws blanks with applied and its cursor and colour sequences showing nothing.

#include "platform/pseudo_terminal.h"

#include <gtest/gtest.h>

#include <string>

namespace velmaris {
namespace {

TEST(ConsoleScreenTextTest, GivesTheLinesTheConsoleShows) {
  struct Case {
    const char* name;
    std::string written;
    std::string shown;
  };
  const Case cases[] = {
      {"blanks drawn as cursor moves, the cursor hidden and shown around each character",
       "\x1b[?25lr\x1b[?25h\x1b[?25lo\x1b[?25hw\x1b[K\x1b[1C0\x1b[K\x1b[3Cx\r\r\n", "row 0   x\n"},
      {"a tab drawn as a move to its stop", "ab\x1b[K\x1b[6Cc\r\r\n", "ab      c\n"},
      {"a tab written as it is", "ab\tc\r\n", "ab      c\n"},
      {"the last line without its line end", "one\r\r\ntwo", "one\ntwo"},
      {"a carriage return writes over the line", "12345\rab\r\n", "ab345\n"},
      {"an erase to the line's end after a return", "12345\r\x1b[Kab\r\n", "ab\n"},
      {"a window title and colours show nothing", "\x1b]0;title\a\x1b[31mred\x1b[0m\r\n", "red\n"},
      {"empty lines stay", "a\r\n\r\nb\r\n", "a\n\nb\n"},
      {"nothing written", "", ""},
      {"a sequence cut at the end shows nothing", "a\x1b[1", "a"},
  };
  for (const Case& c : cases) EXPECT_EQ(ConsoleScreenText(c.written), c.shown) << c.name;
}

}  // namespace
}  // namespace velmaris
