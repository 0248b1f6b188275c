#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include <string>
#include <vector>

#include "platform/files.h"
#include "support/unloadable_library.h"
#include "support/velmaris_process.h"

namespace velmaris {
namespace {

TEST(StartupLibraries, AnyStartSeedsPresetsExpertsAndBoards) {
  VelmarisSandbox sandbox;
  ASSERT_EQ(sandbox.Run({"--smoke-test", "none-such"}).exit_code, 2);
  EXPECT_EQ(ListFolder(sandbox.File("Presets/Languages")).size(), 13u);
  EXPECT_NE(sandbox.Read("Config/Experts/Experts-Library.cfg").find("[Expert.MAINTAINABILITY_REVIEWER]"),
            std::string::npos);
  EXPECT_NE(sandbox.Read("Config/Experts/Boards-Library.cfg").find("[Board.TASK_WRITE_DOCS_BOARD]"),
            std::string::npos);
}

TEST(StartupLibraries, AnswersThatNeedNoProjectDoNoFirstRunWork) {
  // A start that loads libcurl (provider detection) says on standard error that it could not.
  const UnloadableLibrary curl("libcurl.so.4");
  struct Case {
    std::vector<std::string> arguments;
    int code;
  };
  for (const Case& c : {Case{{"--help"}, 0}, Case{{"/?"}, 0}, Case{{"--no-such-option"}, 2},
                        Case{{"--run", "nothing:here"}, 2}, Case{{"--until", "nowhere"}, 2}}) {
    SCOPED_TRACE(c.arguments.front());
    VelmarisSandbox sandbox;
    const VelmarisRun run = sandbox.Run(c.arguments);
    EXPECT_EQ(run.exit_code, c.code) << run.err;
    EXPECT_EQ(run.err.find("could not load"), std::string::npos) << run.err;
    EXPECT_EQ(GetPathKind(sandbox.File("Config/Velmaris-App.cfg")), PathKind::Missing);
    EXPECT_EQ(GetPathKind(sandbox.File("Presets")), PathKind::Missing);
    EXPECT_NE(run.err.find("velmaris: " + std::string(c.code == 0 ? "OK" : "BADARGS")), std::string::npos) << run.err;
  }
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
  sandbox.Run({"--help"}, 10000);  // the usage file; fails the test when the run hangs
  sandbox.Run({"--smoke-test", "none-such"}, 10000);  // a start: the log and the libraries
  EXPECT_EQ(sandbox.Read("outside.txt"), "outside");
  EXPECT_EQ(GetPathKindNoFollow(sandbox.File("Config/Experts/Experts-Library.cfg")), PathKind::File);
  EXPECT_NE(sandbox.Read("Config/Experts/Experts-Library.cfg").find("[Expert.ARCHITECT]"), std::string::npos);
}

}  // namespace
}  // namespace velmaris
