/*
 * Prints messages into the debug sink through a writer that collects each emitted line in a
 * vector. The fixture switches the sink on before a test and closes it afterwards, so tests share
 * no output. Expectations compare whole lines, including the CRLF that the sink appends.
 */
#include "lib/containers/system_messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmaris {
namespace {

class SystemMessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSystemMessagesWriter([this](std::string_view line) { lines.emplace_back(line); });
    SetSystemMessagesEnabled(true);
  }
  void TearDown() override {
    DEBUG_ConsolePrint("$CON:CLOSE", "");
    SetSystemMessagesEnabled(false);
    // The writer captures this, so it must be dropped before the fixture is destroyed.
    SetSystemMessagesWriter(nullptr);
  }
  std::vector<std::string> lines;
};

TEST_F(SystemMessagesTest, FilterMatchesCaseInsensitively) {
  DEBUG_ConsolePrint("WsLnTree rotated", "tree");
  DEBUG_ConsolePrint("list walked", "tree");
  DEBUG_ConsolePrint("no filter", "");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "WsLnTree rotated\r\n");
  EXPECT_EQ(lines[1], "no filter\r\n");
}

TEST_F(SystemMessagesTest, LongMessageIsMarkedAndCut) {
  DEBUG_ConsolePrint(std::string(5000, 'x'), "");
  ASSERT_EQ(lines.size(), 1u);
  // The 10 characters of the prefix count toward the 4095 limit, which leaves 4085 x's; the CRLF
  // comes on top, giving 4097.
  const std::string expected = "[Len=5000]" + std::string(4095 - 10, 'x') + "\r\n";
  EXPECT_EQ(lines[0], expected);
  EXPECT_EQ(lines[0].size(), 4095u + 2);
}

TEST_F(SystemMessagesTest, OutputEndsAtTheFirstZeroByte) {
  // The explicit length 5 carries the zero byte into the string; without it the literal would
  // already end at ab.
  DEBUG_ConsolePrint(std::string("ab\0cd", 5), "");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "ab\r\n");
}

TEST_F(SystemMessagesTest, CloseCommandClosesAndNextMessageReopens) {
  DEBUG_ConsolePrint("first", "");
  EXPECT_TRUE(SystemMessagesOpen());
  DEBUG_ConsolePrint("$CON:CLOSE", "");
  EXPECT_FALSE(SystemMessagesOpen());
  DEBUG_ConsolePrint("second", "");
  EXPECT_TRUE(SystemMessagesOpen());
  EXPECT_EQ(lines, (std::vector<std::string>{"first\r\n", "second\r\n"}));
}

TEST_F(SystemMessagesTest, SwitchedOffSinkWritesNothing) {
  SetSystemMessagesEnabled(false);
  DEBUG_ConsolePrint("hidden", "");
  EXPECT_TRUE(lines.empty());
}

}  // namespace
}  // namespace velmaris
