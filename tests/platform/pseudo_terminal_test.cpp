// What a console shows of what a program wrote through Wine's console: the screen's lines, with the cursor moves
// Wine draws blanks with applied and its cursor and colour sequences showing nothing.

#include "platform/pseudo_terminal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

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
      // A UTF-8 character takes one column: a move after it lands where the console drew it.
      {"blanks drawn after a character of two bytes", "\xC3\xA9\x1b[K\x1b[6Cx\r\r\n", "\xC3\xA9      x\n"},
      {"a character of two bytes written over", "a\xC3\xA9" "c\rxy\r\n", "xyc\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(ConsoleScreenText(c.written), c.shown) << c.name;
}

// What Wine's C run-time made of a program's UTF-8 bytes at a console (each byte a character of code page 1252)
// is read back as the program wrote it; what the console decoded right stays as it is.
TEST(ConsoleScreenTextTest, GivesTheTextAsTheProgramWroteIt) {
  struct Case {
    const char* name;
    std::string shown;
    std::string written;
  };
  const Case cases[] = {
      {"French through the run-time", "Contr\xC3\x83\xC2\xB4le 1\xC3\x82\xC2\xA0: 6 + 6 = 12\n",
       "Contr\xC3\xB4le 1\xC2\xA0: 6 + 6 = 12\n"},
      {"three bytes with one of 0x80 to 0x9F", "\xC3\xA2\xE2\x82\xAC\xC2\xA6", "\xE2\x80\xA6"},  // an ellipsis
      // Bytes from 0x80 to 0x9F given as the control characters of their value ("Оши: 0", "失败：0").
      {"Cyrillic with bytes given as controls", "\xC3\x90\xC2\x9E\xC3\x91\xC2\x88\xC3\x90\xC2\xB8: 0",
       "\xD0\x9E\xD1\x88\xD0\xB8: 0"},
      {"a full-width colon with a byte given as a control",
       "\xC3\xA5\xC2\xA4\xC2\xB1\xC3\xA8\xC2\xB4\xC2\xA5\xC3\xAF\xC2\xBC\xC2\x9A" "0",
       "\xE5\xA4\xB1\xE8\xB4\xA5\xEF\xBC\x9A" "0"},
      {"four bytes", "\xC3\xB0\xC5\xB8\xE2\x80\x9D\xC2\xA5", "\xF0\x9F\x94\xA5"},
      {"a character the console decoded right", "Contr\xC3\xB4le", "Contr\xC3\xB4le"},
      {"characters of no code page 1252 byte", "\xCE\x91\xCE\xA0", "\xCE\x91\xCE\xA0"},
      {"a lead byte's character with no continuation", "\xC3\x83x", "\xC3\x83x"},
      {"plain text", "ok\r\n", "ok\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(ConsoleTextAsWritten(c.shown), c.written) << c.name;
}

// A program's output may reach the terminal well after the program ended: the title set after its end marks where
// its output ends, however late it comes; the same words as text, or another title, mark nothing.
TEST(PseudoTerminalTest, ATitleSetAfterTheOutputMarksItsEndHoweverLateItComes) {
  PseudoTerminal terminal(4096);
  ASSERT_TRUE(terminal.ok()) << terminal.error();
  const std::string before = "output: the end \x1b]0;the end of it\a\x1b]2;title\a";
  const auto write = [&terminal](const std::string& bytes) {
    ASSERT_EQ(::write(terminal.TerminalFd(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  };
  write(before);
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    write("\x1b]0;the end\a left behind");
  });
  EXPECT_EQ(terminal.TitleSequenceAt("the end", 30000), before.size());
  late.join();
  EXPECT_EQ(terminal.TitleSequenceAt("not set", 100), std::string::npos);
}

}  // namespace
}  // namespace velmaris
