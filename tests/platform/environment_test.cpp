/*
 * Checks the environment, executable-folder, home-folder and clock helpers against the real
 * process state, using scoped overrides where a test needs a different value.
 */
#include "platform/environment.h"

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/files.h"
#include "support/temp_folder.h"

namespace velmaris {
namespace {

TEST(PlatformEnvironment, SetReadAndUnset) {
  ASSERT_TRUE(SetEnvironmentValue("VELMARIS_TEST_VALUE", "x y"));
  EXPECT_TRUE(HasEnvironmentValue("VELMARIS_TEST_VALUE"));
  EXPECT_EQ(EnvironmentValue("VELMARIS_TEST_VALUE"), "x y");
  ASSERT_TRUE(UnsetEnvironmentValue("VELMARIS_TEST_VALUE"));
  EXPECT_FALSE(HasEnvironmentValue("VELMARIS_TEST_VALUE"));
  EXPECT_EQ(EnvironmentValue("VELMARIS_TEST_VALUE"), "");
  // Environment entries are stored as NAME=value, so a name that itself holds an equals sign must
  // be refused.
  EXPECT_FALSE(SetEnvironmentValue("A=B", "x"));
  EXPECT_FALSE(SetEnvironmentValue("", "x"));
}

TEST(PlatformEnvironment, ExecutableFolderAndOverride) {
  std::string real = ExecutableFolder();
  EXPECT_EQ(GetPathKind(real), PathKind::Folder);
  // Skipping size + 1 characters steps over the separator: for /a/b and /a/b/prog, substr(5) gives
  // prog.
  EXPECT_EQ(real + "/" + ExecutablePath().substr(real.size() + 1), ExecutablePath());
  {
    TempFolder temp;
    // The trailing slash must be dropped, and leaving this block must bring the real folder back.
    ScopedExecutableFolder scoped(temp.path() + "/");
    EXPECT_EQ(ExecutableFolder(), temp.path());
  }
  EXPECT_EQ(ExecutableFolder(), real);
}

TEST(PlatformEnvironment, HomeFolderFollowsHome) {
  ScopedEnvironment home("HOME", "/some/home/");
  EXPECT_EQ(HomeFolder(), "/some/home");
  auto unset = ScopedEnvironment::Unset("HOME");
  EXPECT_FALSE(HomeFolder().empty());
}

TEST(PlatformClock, MonotonicAndLocalTime) {
  std::uint64_t first = MonotonicMilliseconds();
  std::uint64_t second = MonotonicMilliseconds();
  // Both reads can fall within the same millisecond, so equal values pass.
  EXPECT_LE(first, second);
  LocalDateTime now = LocalNow();
  EXPECT_GE(now.year, 2024);
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
  EXPECT_GT(UnixSeconds(), 1700000000);
}

}  // namespace
}  // namespace velmaris
