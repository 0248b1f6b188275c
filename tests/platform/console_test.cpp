// Writes whose reader has gone away fail instead of ending the writer.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <string>

#include "platform/console.h"

namespace velmaris {
namespace {

// A pipe whose reading end is closed (a session watch that ended after its pipe was opened): the write fails and
// returns, no SIGPIPE ends the process or is left pending for it; a pipe that is read takes the text whole.
TEST(ConsoleTest, AWriteToAPipeWithoutReaderFailsAndTheWriterLivesOn) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);
  EXPECT_FALSE(WriteWhole(ends[1], "ask\n"));
  sigset_t pending;
  sigemptyset(&pending);
  ASSERT_EQ(sigpending(&pending), 0);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
  ::close(ends[1]);

  ASSERT_EQ(::pipe(ends), 0);
  EXPECT_TRUE(WriteWhole(ends[1], "ask 1\n"));
  ::close(ends[1]);
  char got[16] = {};
  EXPECT_EQ(::read(ends[0], got, sizeof got), 6);
  EXPECT_EQ(std::string(got), "ask 1\n");
  ::close(ends[0]);
}

}  // namespace
}  // namespace velmaris
