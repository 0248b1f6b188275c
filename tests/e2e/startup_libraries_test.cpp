#include <gtest/gtest.h>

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

}  // namespace
}  // namespace velmaris
