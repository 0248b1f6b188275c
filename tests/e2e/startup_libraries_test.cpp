#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include <string>

#include "platform/files.h"
#include "support/velmaris_process.h"

namespace velmaris {
namespace {

TEST(StartupLibraries, AnyStartSeedsPresetsExpertsAndBoards) {
  VelmarisSandbox sandbox;
  ASSERT_EQ(sandbox.Run({"--help"}).exit_code, 0);
  EXPECT_EQ(ListFolder(sandbox.File("Presets/Languages")).size(), 13u);
  EXPECT_NE(sandbox.Read("Config/Experts/Experts-Library.cfg").find("[Expert.MAINTAINABILITY_REVIEWER]"),
            std::string::npos);
  EXPECT_NE(sandbox.Read("Config/Experts/Boards-Library.cfg").find("[Board.TASK_WRITE_DOCS_BOARD]"),
            std::string::npos);
}

TEST(StartupLibraries, PipesAndLinksWhereFilesBelongNeitherHangNorLeadOutside) {
  VelmarisSandbox sandbox;
  const std::string outside = sandbox.Write("outside.txt", "outside");
  ASSERT_TRUE(CreateFolder(sandbox.File("Logs")));
  ASSERT_TRUE(CreateFolder(sandbox.File("Config")));
  ASSERT_TRUE(CreateFolder(sandbox.File("Config/Experts")));
  ASSERT_EQ(::mkfifo(sandbox.File("Config/Experts/Experts-Library.cfg").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(sandbox.File("Logs/Velmaris-CLI-usage.txt").c_str(), 0600), 0);
  std::filesystem::create_symlink(outside, sandbox.File("Logs/Velmaris-App.log"));
  sandbox.Run({"--help"}, 10000);  // fails the test when the run hangs
  EXPECT_EQ(sandbox.Read("outside.txt"), "outside");
  EXPECT_EQ(GetPathKindNoFollow(sandbox.File("Config/Experts/Experts-Library.cfg")), PathKind::File);
  EXPECT_NE(sandbox.Read("Config/Experts/Experts-Library.cfg").find("[Expert.ARCHITECT]"), std::string::npos);
}

}  // namespace
}  // namespace velmaris
