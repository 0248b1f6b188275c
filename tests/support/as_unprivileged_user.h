#pragma once

// Runs one test of this test program again as an unprivileged user (uid and gid 65534), for a test run as root.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"
#include "support/temp_folder.h"

namespace velmaris::testing_support {

/// What the unprivileged user runs and reads, copied into `home`: this test program (as bin/<its name>) and, when
/// `buildPrograms`, the programs of the build folder ctest names (velmaris, velmaris-probe and, where built,
/// velmaris-gui.so, in build/). The build may lie in a folder that user cannot enter (root's home): the copies lie in
/// the user's own home. The copy of this program, and the build folder for the user ("" when not copied).
struct UserCopies {
  std::string program;
  std::string buildFolder;
};

inline UserCopies CopyForUnprivilegedUser(const std::string& home, bool buildPrograms) {
  UserCopies copies;
  const auto copy = [](const std::string& from, const std::string& to) {
    const bool copied = CopyFileBytes(from, to) && ::chmod(to.c_str(), 0755) == 0;
    EXPECT_TRUE(copied) << "could not copy " << from << " to " << to;
  };
  char self[4096];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  EXPECT_GT(length, 0);
  if (length <= 0) return copies;
  const std::string program(self, static_cast<size_t>(length));
  EXPECT_TRUE(CreateFolder(home + "/bin"));
  copies.program = home + "/bin" + program.substr(program.rfind('/'));
  copy(program, copies.program);
  const char* build = std::getenv("VELMARIS_BUILD_DIR");
  if (!buildPrograms || build == nullptr) return copies;
  copies.buildFolder = home + "/build";
  EXPECT_TRUE(CreateFolder(copies.buildFolder));
  for (const char* name : {"velmaris", "velmaris-probe", "velmaris-gui.so"}) {
    const std::string built = std::string(build) + "/" + name;
    if (std::string(name) != "velmaris-gui.so" || GetPathKind(built) == PathKind::File) {
      copy(built, copies.buildFolder + "/" + name);
    }
  }
  return copies;
}

/// Runs the test `filter` of this program under setpriv as uid and gid 65534, with a home folder of its own made with
/// `prefix` (its Wine cache lies there), and expects it to pass and not to be skipped. The program it runs, and with
/// `buildPrograms` the build's programs (its VELMARIS_BUILD_DIR), are copies in that home (CopyForUnprivilegedUser).
/// Its TMPDIR is that home folder when `tmpInHome`, else /tmp; `timeoutMs` bounds the run.
inline void ExpectPassesAsUnprivilegedUser(const std::string& prefix, const std::string& filter, bool tmpInHome,
                                           bool buildPrograms = false, int timeoutMs = 900000) {
  std::optional<ScopedEnvironment> outside{std::in_place, "TMPDIR", "/var/tmp"};
  const TempFolder home(prefix);
  outside.reset();
  const UserCopies copies = CopyForUnprivilegedUser(home.path(), buildPrograms);
  ASSERT_FALSE(copies.program.empty());
  // The copies stay root's and read-only for the user; the home and what the run makes there are the user's.
  ASSERT_EQ(::chown(home.path().c_str(), 65534, 65534), 0);
  std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "HOME=" + home.path(),
                                          "TMPDIR=" + (tmpInHome ? home.path() : std::string("/tmp")),
                                          "XDG_CACHE_HOME=" + home.path() + "/cache", "USER=nobody"};
  if (!copies.buildFolder.empty()) environment.push_back("VELMARIS_BUILD_DIR=" + copies.buildFolder);
  ChildProcess user;
  std::string error;
  ASSERT_TRUE(user.Start({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", copies.program,
                          "--gtest_filter=" + filter},
                         "/", error, &environment))
      << error;
  user.CloseStdin();
  const DrainResult result = user.Drain(timeoutMs, 100, {});
  std::cout << result.out << result.err;
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_NE(result.out.find("[  PASSED  ] 1 test."), std::string::npos);
  EXPECT_EQ(result.out.find("SKIPPED"), std::string::npos);
}

}  // namespace velmaris::testing_support
