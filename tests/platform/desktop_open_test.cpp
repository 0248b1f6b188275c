#include "platform/desktop_open.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

TEST(DesktopOpener, AnOpenerThatCannotStartIsReportedAsAFailure) {
  TempFolder folder;
  const std::string broken = folder.Write("broken/xdg-open", "#!/no/such/interpreter\n");
  ASSERT_EQ(::chmod(broken.c_str(), 0755), 0);
  ScopedEnvironment display("DISPLAY", ":99");
  // No opener on PATH at all (xdg-utils missing), and one that cannot be executed.
  for (const std::string& bin : {folder.File("empty"), folder.File("broken")}) {
    SCOPED_TRACE(bin);
    ScopedEnvironment path("PATH", bin);
    EXPECT_FALSE(OpenWithDesktopOpener(folder.path()));
  }
}

}  // namespace
}  // namespace velmaris
