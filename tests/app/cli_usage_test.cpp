#include "app/cli_usage.h"

#include <gtest/gtest.h>

#include "foundation/text_helpers.h"
#include "platform/environment.h"

namespace velmaris {
namespace {

TEST(CliUsage, HasTheSixtySixLinesJoinedByCrLf) {
  const std::string text = CliUsageText();
  const std::vector<std::string> lines = SplitLines(text);
  ASSERT_EQ(lines.size(), 66u);
  EXPECT_EQ(lines[0], "Velmaris command-line options");
  EXPECT_EQ(lines[49], "--help");
  EXPECT_EQ(lines[50], "");
  EXPECT_EQ(lines[51], "Examples:");
  EXPECT_EQ(lines[65], "velmaris --run consolidation:analyze --project-folder \"/home/user/Projects/Demo_001\"");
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
  for (std::size_t i = 52; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind("velmaris --", 0), 0u) << lines[i];
  EXPECT_EQ(lines[14], "--project-folder \"/absolute/path/to/TargetProject\"");
  EXPECT_EQ(lines[20], "--input-file \"/absolute/path/to/Input.txt\"");
}

// The terminal's usage: the title, how the desktop GUI starts, then every line of the usage file in its order, each
// option followed by its description indented on a line of its own; the examples as they are.
TEST(CliUsage, TheTerminalShowsEveryOptionWithItsDescription) {
  const std::vector<std::string> file = SplitLines(CliUsageText());
  std::vector<std::string> shown = SplitLines(CliTerminalHelpText());
  if (!shown.empty() && shown.back().empty()) shown.pop_back();  // what follows the final line end
  ASSERT_GE(shown.size(), 2u);
  EXPECT_EQ(shown[0], file[0]);
  EXPECT_EQ(shown[1], "velmaris with no arguments starts the desktop GUI (it needs a display).");
  std::size_t at = 2;
  for (std::size_t i = 1; i < file.size(); ++i) {
    ASSERT_LT(at, shown.size()) << file[i];
    EXPECT_EQ(shown[at++], file[i]);
    if (i >= 50) continue;  // the empty line, "Examples:" and the examples have no description
    ASSERT_LT(at, shown.size()) << file[i];
    EXPECT_EQ(shown[at].rfind("    ", 0), 0u) << file[i] << " has no description";
    EXPECT_GT(Trim(shown[at]).size(), 10u) << file[i];
    ++at;
  }
  EXPECT_EQ(at, shown.size());
  EXPECT_TRUE(CliTerminalHelpText().ends_with("\n"));
  EXPECT_EQ(CliTerminalHelpText().find('\r'), std::string::npos);
  EXPECT_NE(CliTerminalHelpText().find("also -h"), std::string::npos);
  EXPECT_NE(CliTerminalHelpText().find("--version"), std::string::npos);
}

TEST(CliUsage, PathIsBesideTheExecutable) {
  EXPECT_EQ(CliUsagePath(), JoinPath(ExecutableFolder(), "Logs/Velmaris-CLI-usage.txt"));
}

}  // namespace
}  // namespace velmaris
