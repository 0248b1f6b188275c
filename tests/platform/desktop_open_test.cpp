#include "platform/desktop_open.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "platform/environment.h"
#include "support/temp_folder.h"

namespace velmaris {
namespace {

TEST(DesktopOpener, NothingIsStartedWithoutADisplay) {
  TempFolder folder;
  ScopedEnvironment display = ScopedEnvironment::Unset("DISPLAY");
  ScopedEnvironment wayland = ScopedEnvironment::Unset("WAYLAND_DISPLAY");
  EXPECT_FALSE(DesktopDisplayAvailable());
  EXPECT_FALSE(OpenWithDesktopOpener(folder.path()));
}

TEST(DesktopOpener, StartsTheOpenerWithThePathAsItsOneArgumentAndDoesNotWaitForIt) {
  TempFolder folder;
  // A stand-in opener that records its arguments and then keeps running a little while.
  const std::string opener = folder.Write("bin/xdg-open", "#!/bin/sh\nprintf '%s|' \"$@\" > \"$OPENED_FILE.tmp\"\n"
                                                          "mv \"$OPENED_FILE.tmp\" \"$OPENED_FILE\"\nexec sleep 1\n");
  ASSERT_EQ(::chmod(opener.c_str(), 0755), 0);
  ScopedEnvironment path("PATH", folder.File("bin") + ":" + EnvironmentValue("PATH"));
  ScopedEnvironment display("DISPLAY", ":99");
  ScopedEnvironment record("OPENED_FILE", folder.File("opened.txt"));

  const std::string target = folder.File("a file; $(touch x).md");
  ASSERT_TRUE(OpenWithDesktopOpener(target));
  for (int i = 0; i < 500 && folder.Read("opened.txt").empty(); ++i) ::usleep(10000);
  EXPECT_EQ(folder.Read("opened.txt"), target + "|");
  EXPECT_FALSE(::access(folder.File("x").c_str(), F_OK) == 0);
}

// xdg-open without a handler starts fine and exits 3 a while later: the start returns at once, and the exit
// report brings the code when the opener has ended (0 for one that opened the path).
TEST(DesktopOpener, TheExitReportBringsTheOpenersExitCodeOnceItHasEnded) {
  TempFolder folder;
  const std::string opener = folder.Write("bin/xdg-open", "#!/bin/sh\nsleep 1\nexit \"$OPENER_CODE\"\n");
  ASSERT_EQ(::chmod(opener.c_str(), 0755), 0);
  ScopedEnvironment path("PATH", folder.File("bin") + ":" + EnvironmentValue("PATH"));
  ScopedEnvironment display("DISPLAY", ":99");
  for (const char* code : {"3", "0"}) {
    SCOPED_TRACE(code);
    ScopedEnvironment exit_code("OPENER_CODE", code);
    int report = -1;
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(OpenWithDesktopOpener(folder.path(), &report));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));  // not waited for
    ASSERT_GE(report, 0);
    pollfd ready{report, POLLIN, 0};
    EXPECT_EQ(::poll(&ready, 1, 0), 0);  // still running
    EXPECT_EQ(ReadOpenerExit(report), std::stoi(code));
  }
  EXPECT_EQ(ReadOpenerExit(-1), -1);
}

TEST(DesktopOpener, AnOpenerThatCannotStartIsReportedAsAFailure) {
  TempFolder folder;
  const std::string broken = folder.Write("broken/xdg-open", "#!/no/such/interpreter\n");
  ASSERT_EQ(::chmod(broken.c_str(), 0755), 0);
  ScopedEnvironment display("DISPLAY", ":99");
  // No opener on PATH at all (xdg-utils missing), and one that cannot be executed.
  for (const std::string& bin : {folder.File("empty"), folder.File("broken")}) {
    SCOPED_TRACE(bin);
    ScopedEnvironment path("PATH", bin);
    int report = 0;
    EXPECT_FALSE(OpenWithDesktopOpener(folder.path(), &report));
    EXPECT_EQ(report, -1);
  }
}

}  // namespace
}  // namespace velmaris
