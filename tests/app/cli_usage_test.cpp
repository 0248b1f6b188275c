#include "app/cli_usage.h"

#include <gtest/gtest.h>

#include "foundation/text_helpers.h"
#include "platform/environment.h"

namespace velmaris {
namespace {

TEST(CliUsage, HasTheSixtyFiveLinesJoinedByCrLf) {
  const std::string text = CliUsageText();
  const std::vector<std::string> lines = SplitLines(text);
  ASSERT_EQ(lines.size(), 65u);
  EXPECT_EQ(lines[0], "Velmaris command-line options");
  EXPECT_EQ(lines[48], "--help");
  EXPECT_EQ(lines[49], "");
  EXPECT_EQ(lines[50], "Examples:");
  EXPECT_EQ(lines[64], "velmaris --run consolidation:analyze --project-folder \"/home/user/Projects/Demo_001\"");
  EXPECT_NE(text.substr(text.size() - 2), "\r\n");
  EXPECT_EQ(text.find("\n"), text.find("\r\n") + 1);
  EXPECT_EQ(ReplaceAll(text, "\r\n", "").find('\n'), std::string::npos);
}

TEST(CliUsage, ExamplesAndPlaceholdersUseTheLinuxForm) {
  const std::vector<std::string> lines = SplitLines(CliUsageText());
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find('\\'), std::string::npos) << line;
    EXPECT_EQ(line.find(".exe"), std::string::npos) << line;
  }
  for (std::size_t i = 51; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind("velmaris --", 0), 0u) << lines[i];
  EXPECT_EQ(lines[13], "--project-folder \"/absolute/path/to/TargetProject\"");
  EXPECT_EQ(lines[19], "--input-file \"/absolute/path/to/Input.txt\"");
}

TEST(CliUsage, PathIsBesideTheExecutable) {
  EXPECT_EQ(CliUsagePath(), JoinPath(ExecutableFolder(), "Logs/Velmaris-CLI-usage.txt"));
}

}  // namespace
}  // namespace velmaris
