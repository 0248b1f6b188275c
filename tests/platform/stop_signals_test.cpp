#include "platform/stop_signals.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/files.h"
#include "platform/process.h"

namespace velmaris {
namespace {

/// True once the process ignores SIGTERM (the bit in SigIgn of /proc/<pid>/status).
bool IgnoresSigterm(int pid) {
  std::string status;
  if (!ReadFileBytes("/proc/" + std::to_string(pid) + "/status", status)) return false;
  const size_t at = status.find("\nSigIgn:\t");
  return at != std::string::npos && ((std::strtoull(status.c_str() + at + 9, nullptr, 16) >> (SIGTERM - 1)) & 1);
}

// A stopped run asks every process below it to end, also those its children started, but leaves the processes that
// ignore SIGTERM (the guards and keepers of Wine sessions, which end what they watch once the run is gone).
TEST(StopSignalsTest, DescendantsEndButThoseThatIgnoreSigtermStay) {
  ChildProcess plain, withGrandchild, deaf;
  std::string error;
  ASSERT_TRUE(plain.Start({"/bin/sleep", "300"}, "/", error)) << error;
  ASSERT_TRUE(withGrandchild.Start({"/bin/sh", "-c", "/bin/sleep 300 & wait"}, "/", error)) << error;
  ASSERT_TRUE(deaf.Start({"/bin/sh", "-c", "trap '' TERM; /bin/sleep 300"}, "/", error)) << error;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!IgnoresSigterm(deaf.Pid()) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(IgnoresSigterm(deaf.Pid()));

  EXPECT_GE(AskDescendantsToEnd(), 2);
  for (ChildProcess* child : {&plain, &withGrandchild}) {
    const DrainResult ended = child->Drain(60000, 10, {});
    EXPECT_EQ(ended.end, DrainEnd::Exited);
    EXPECT_EQ(ended.exitCode, 128 + SIGTERM);
  }
  EXPECT_TRUE(IsProcessRunning(deaf.Pid()));
  ::kill(-deaf.Pid(), SIGKILL);

  EXPECT_EQ(SignalName(SIGTERM), "SIGTERM");
  EXPECT_EQ(SignalName(SIGINT), "SIGINT");
  EXPECT_EQ(SignalName(64), "signal 64");
}

}  // namespace
}  // namespace velmaris
