/*
 * Checks that each cleanup request makes its own session folder, named after the current time, and
 * that no request succeeds without an open project.
 */
#include "rounds/cleanup_queue.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "support/fixed_clock.h"
#include "support/stage_project.h"

namespace velmaris {
namespace {

TEST(CleanupQueue, EachRequestGetsAFreshSessionFolder) {
  StageProject project;
  // With the clock held still, all three requests want the same folder name, which forces the _1
  // and _2 suffixes. It also lets the test work out the first name after the folder was made.
  const FixedClock clock(2026, 3, 7, 14, 5, 9);
  std::string one;
  ASSERT_TRUE(RunCleanupOne("S999999", one));
  const std::string base = JoinPath(project.Workspace(), "38_Cleanup/Session_" + SafeIdentifier(TimeStampText()));
  EXPECT_EQ(one, "Cleanup for S999999 queued in " + base + ". (Full implementation pending.)");
  for (const char* sub : {"RTF", "Text", "Validation"}) EXPECT_TRUE(FolderExists(JoinPath(base, sub))) << sub;

  std::string all;
  ASSERT_TRUE(RunCleanupAll(all));
  EXPECT_EQ(all, "Cleanup run-all queued in " + base + "_1. (Full implementation pending.)");
  std::string third;
  ASSERT_TRUE(CreateCleanupSession(third));
  EXPECT_EQ(third, base + "_2");
  EXPECT_TRUE(FolderExists(base));  // older sessions stay
}

TEST(CleanupQueue, WithoutAnOpenProjectNothingIsCreated) {
  StageProject project;
  // Clearing the folder is how a test closes the project.
  CurrentProject().ProjectFolder = "";
  std::string message;
  EXPECT_FALSE(RunCleanupAll(message));
  EXPECT_EQ(message, "Cleanup run-all could not be queued: no project is open.");
}

}  // namespace
}  // namespace velmaris
