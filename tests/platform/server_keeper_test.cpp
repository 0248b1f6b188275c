// The keeper of a service it starts itself (a Wine session's sandbox): whatever ends the service, at whatever moment
// of its start, nothing of it outlives the keeper's end.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/files.h"
#include "platform/confinement/sandbox.h"
#include "platform/confinement/server_keeper.h"
#include "support/host_processes.h"
#include "support/temp_folder.h"

namespace velmaris {
namespace {

// A sandbox's launcher that ends while it makes the sandbox leaves the sandbox's first process waiting for it: the
// keeper ends that process too. The launcher's information pipe without a reader (its starter gone before the
// sandbox was made) ends it at once; a keeper that ends its service at its first look (no idle time) ends it while
// it is being made or just after.
TEST(ServerKeeperTest, ASandboxedServiceLeavesNothingWhateverEndsItWhileItStarts) {
  if (const std::string problem = SandboxProblem(); !problem.empty()) GTEST_SKIP() << problem;
  struct Case {
    const char* name;
    bool readerGone;
    int idleSeconds;
  };
  const Case cases[] = {
      {"its information pipe has no reader", true, 600},
      {"its keeper ends it at the first look", false, 0},
  };
  for (const Case& c : cases) {
    for (int round = 0; round < 5; ++round) {
      SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round));
      TempFolder root;
      SandboxSpec spec;
      spec.writable = {root.path()};
      spec.folder = root.path();
      spec.infoFd = 3;
      int info[2];
      ASSERT_EQ(::pipe2(info, O_CLOEXEC), 0);
      if (c.readerGone) ::close(info[0]);
      KeeperSpec keeper;
      keeper.lockPath = root.File("in-use");
      keeper.folder = root.path();
      keeper.idleSeconds = c.idleSeconds;
      keeper.serviceArgv = SandboxedArgv(spec, {"/bin/sleep", "600"});
      keeper.serviceInfoFd = info[1];
      std::string error;
      const bool started = StartServiceKeeper(keeper, error);
      ::close(info[1]);
      ASSERT_TRUE(started) << error;
      bool left = true;
      for (int waited = 0; left && waited < 20000; waited += 50) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        left = CommandLineRuns("--chdir " + root.path() + " ");
      }
      if (!c.readerGone) ::close(info[0]);
      EXPECT_FALSE(left) << "the sandbox of " << root.path() << " is still there";
    }
  }
}

}  // namespace
}  // namespace velmaris
