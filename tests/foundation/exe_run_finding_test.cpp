#include "foundation/exe_run_finding.h"

#include <gtest/gtest.h>

#include <string>

namespace velmaris {
namespace {

// What a refusal says about one run under the exe runner: the runner's own words where the run did not reach the
// program's own end, nothing where it did (whatever its exit code).
TEST(ExeRunFinding, TheRunnersWordsOrNothing) {
  const std::string full = "Could not copy the Wine prefix /a to /b: No space left on device. Only 49 MB are free.";
  ExeRunResult ended;
  ended.exitCode = 1;
  ExeRunResult timed_out;
  timed_out.timedOut = true;
  ExeRunResult crashed;
  crashed.exitCode = -1073741819;
  crashed.failure = "The program crashed (access violation at 0x00401000).";
  const struct {
    const char* name;
    bool started;
    const ExeRunResult& result;
    std::string error;
    std::string finding;
  } cases[] = {
      {"not started: a full disk", false, ended, full, full},
      {"not started, no word", false, ended, "  ", "The program could not be started."},
      {"timed out", true, timed_out, "", "The program did not end within 120 seconds."},
      {"crashed", true, crashed, "", "The program crashed (access violation at 0x00401000)."},
      {"ended with 1", true, ended, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExeRunFinding(c.started, c.result, c.error, 120000), c.finding) << c.name;
  }
}

}  // namespace
}  // namespace velmaris
