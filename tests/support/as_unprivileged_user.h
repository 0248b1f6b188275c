#pragma once

// Runs one test of this test program again as an unprivileged user (uid and gid 65534), for a test run as root.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "support/temp_folder.h"

namespace velmaris::testing_support {

/// Runs the test `filter` of this program under setpriv as uid and gid 65534, with a home folder of its own made with
/// `prefix` (its Wine cache lies there), and expects it to pass and not to be skipped. Its TMPDIR is that home folder
/// when `tmpInHome`, else /tmp.
inline void ExpectPassesAsUnprivilegedUser(const std::string& prefix, const std::string& filter, bool tmpInHome) {
  std::optional<ScopedEnvironment> outside{std::in_place, "TMPDIR", "/var/tmp"};
  const TempFolder home(prefix);
  outside.reset();
  ASSERT_EQ(::chown(home.path().c_str(), 65534, 65534), 0);
  char self[4096];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(length, 0);
  std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "HOME=" + home.path(),
                                          "TMPDIR=" + (tmpInHome ? home.path() : std::string("/tmp")),
                                          "XDG_CACHE_HOME=" + home.path() + "/cache", "USER=nobody"};
  ChildProcess user;
  std::string error;
  ASSERT_TRUE(user.Start({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                          std::string(self, static_cast<size_t>(length)), "--gtest_filter=" + filter},
                         "/", error, &environment))
      << error;
  user.CloseStdin();
  const DrainResult result = user.Drain(900000, 100, {});
  std::cout << result.out << result.err;
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_NE(result.out.find("[  PASSED  ] 1 test."), std::string::npos);
  EXPECT_EQ(result.out.find("SKIPPED"), std::string::npos);
}

}  // namespace velmaris::testing_support
