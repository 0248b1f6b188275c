// The timing line that scripts/run.sh prints after the offline run (scripts/timing_summary.awk), run by awk in a
// temporary folder as the script runs it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"
#include "support/temp_folder.h"

namespace velmaris {
namespace {

namespace fs = std::filesystem;

/// The awk program in the source tree: the first folder above the test program that holds it.
std::string TimingSummaryScript() {
  std::error_code error;
  for (fs::path folder = fs::read_symlink("/proc/self/exe", error); !folder.empty() && folder != folder.root_path();
       folder = folder.parent_path()) {
    const fs::path script = folder / "scripts" / "timing_summary.awk";
    if (fs::exists(script, error)) return script.string();
  }
  return {};
}

TEST(RunScript, TimingSummaryGoesToStandardOutputAndWritesNoFile) {
  const std::string script = TimingSummaryScript();
  ASSERT_FALSE(script.empty()) << "scripts/timing_summary.awk is missing";
  const struct {
    const char* timing;
    const char* line;
  } cases[] = {
      {"TotalSeconds=16.9\nToolchainSeconds=16.1\n",
       "Tool-chain time: 16.1 s; orchestration time: 0.8 s (5.0% of the tool-chain time)\n"},
      {"TotalSeconds=3\nToolchainSeconds=0\n",
       "Tool-chain time: 0.0 s; orchestration time: 3.0 s (0.0% of the tool-chain time)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.timing);
    TempFolder folder;
    folder.Write("timing.cfg", c.timing);
    ChildProcess awk;
    std::string error;
    ASSERT_TRUE(awk.Start({"awk", "-F=", "-f", script, "timing.cfg"}, folder.path(), error)) << error;
    awk.CloseStdin();
    const DrainResult result = awk.Drain(10000, 100, {});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, c.line);
    // Nothing beside the timing file: no stray file named after a piece of the expression.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.path())) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"timing.cfg"});
  }
}

}  // namespace
}  // namespace velmaris
