/*
 * Runs a table of executable root and input config pairs through CheckFixtureExecutableRoot and
 * compares both its verdict and its message. The refusal texts are pinned word for word, so
 * rewording one in the check means changing it here too.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/config_fixture.h"

namespace velmaris {
namespace {

TEST(ConfigFixture, ExecutableRootAndInputConfigMustLieInTheReliabilityTree) {
  struct Case {
    std::string root;
    std::string config;
    bool ok;
    std::string message;
  };
  const std::string input = "/w/Build/Tests/ReliabilityConfig_01/Input/Velmaris-App.cfg";
  // The accepted rows show that letter case, backslashes and a trailing separator on the root make
  // no difference. Each refused row breaks one rule: no Tests folder above the root, a wrong last
  // folder, or a config that is not in Input. Producer and ProducerCleanup show that the last
  // folder name must match as a whole, not by its beginning.
  const std::vector<Case> cases = {
      {"/w/Build/Tests/ReliabilityConfig_01/ProducerClean", input, true, ""},
      {"/W/build/tests/reliabilityconfig_01/producernegative/", "/W/BUILD/TESTS/RELIABILITYCONFIG_01/INPUT/"
                                                                "velmaris-app.cfg",
       true, ""},
      {"\\w\\Build\\Tests\\ReliabilityConfig_7\\ProducerClean\\", "\\w\\Build\\Tests\\ReliabilityConfig_7\\Input\\"
                                                                   "Velmaris-App.cfg",
       true, ""},
      {"/w/Build/ReliabilityConfig_01/ProducerClean", input, false,
       "Fixture executable root is outside the owned Build\\Tests reliability tree."},
      {"/w/Build/Tests/ReliabilityConfig_01/Producer", input, false,
       "Fixture executable root is not a canonical producer fixture root."},
      {"/w/Build/Tests/ReliabilityConfig_01/ProducerCleanup", input, false,
       "Fixture executable root is not a canonical producer fixture root."},
      {"/w/Build/Tests/ReliabilityConfig_01/ProducerClean", "/w/Input/Velmaris-App.cfg", false,
       "Fixture input config is outside the immutable owned input folder."},
      {"/w/Build/Tests/ReliabilityConfig_01/ProducerClean", "/w/Build/Tests/ReliabilityConfig_01/Velmaris-App.cfg",
       false, "Fixture input config is outside the immutable owned input folder."},
  };
  for (const Case& c : cases) {
    // Starts non-empty so that an accepted pair passes only if the check itself clears the
    // message.
    std::string message = "stale";
    EXPECT_EQ(CheckFixtureExecutableRoot(c.root, c.config, message), c.ok) << c.root;
    EXPECT_EQ(message, c.message) << c.root;
  }
}

}  // namespace
}  // namespace velmaris
