// The key two refusals are compared by: what changes between runs of one fault is taken out.

#include "completion/target_refusal.h"

#include <gtest/gtest.h>

#include <string>

namespace velmaris {
namespace {

TEST(TargetRefusal, TheReasonKeyLeavesOutWhatChangesBetweenRunsOfOneFault) {
  struct Case {
    const char* first;
    const char* second;
    bool same;
  };
  const Case cases[] = {
      // Wine's crash text: addresses and the thread id change with every run.
      {"Last line: \"wine: Unhandled page fault on write access to 0000000000000000 at address 0000000140001590 "
       "(thread 0024), starting debugger...\"",
       "Last line: \"wine: Unhandled page fault on write access to 0000000000000000 at address 00000001400015B0 "
       "(thread 0130), starting debugger...\"",
       true},
      {"Segmentation fault at 0x7ffd5a3c1e20 in process 4312", "Segmentation fault at 0x7ffc0b1d9a08 in process 977",
       true},
      {"pid 1234 tid 88 crashed", "pid 5678 tid 91 crashed", true},
      // Times of day, dates and temporary folders.
      {"2026-12-16 05:14:26.123 timed out in /tmp/velmaris_a1b2/main.exe",
       "2026-12-17 06:01:02.9 timed out in /tmp/velmaris_c3d4/main.exe", true},
      {"cannot open C:\\users\\me\\Temp\\run_12\\out.txt.", "cannot open C:\\users\\me\\Temp\\run_98\\out.txt.", true},
      // The wrong argument an oracle drew for its check.
      {"Negative case: the wrong argument \"--qzkfbw\" (an unknown option) was accepted",
       "Negative case: the wrong argument \"--mvtrlepa\" (an unknown option) was accepted", true},
      // What tells one fault from another stays.
      {"Negative case: the wrong argument \"--s\" (a shorter form of the test command's argument) was accepted",
       "Negative case: the wrong argument \"--SELF-test\" (the test command's argument in another letter case) was "
       "accepted",
       false},
      {"exit code 1", "exit code 3", false},
      {"exit code 3221225477", "exit code 3221225725", false},
      {"First failing line: \"SUM=6 FAIL\".", "First failing line: \"SUM=7 FAIL\".", false},
      {"main.c:12:15: error: expected ';'", "main.c:30:15: error: expected ';'", false},
      {"does not print \"Hello\"", "does not print \"PASS\"", false},
      // A number in the line a program printed in place of an expected run's line: the same line fails again.
      {"Expected run 1 (\"self-test\"): line 2 of standard output is \"RUN=34\" where the expected runs allow only "
       "\"SUM=5\".",
       "Expected run 1 (\"self-test\"): line 2 of standard output is \"RUN=70\" where the expected runs allow only "
       "\"SUM=5\".",
       true},
      {"Expected run 1 (\"t\"): line 2 of standard error is \"a 1\" where the expected runs allow only \"b 2\".",
       "Expected run 1 (\"t\"): line 2 of standard error is \"a 1\" where the expected runs allow only \"b 3\".", false},
      {"Expected run 1 (\"t\"): line 2 of standard output is \"RUN=3\" where the expected runs allow only \"S\".",
       "Expected run 1 (\"t\"): line 3 of standard output is \"RUN=4\" where the expected runs allow only \"S\".", false},
      {"Expected run 1 (\"t\"): line 2 of standard output is \"FAIL\" where the expected runs allow only \"S\".",
       "Expected run 1 (\"t\"): line 2 of standard output is \"ERROR\" where the expected runs allow only \"S\".",
       false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameRefusalReason(c.first, c.second), c.same) << RefusalReasonKey(c.first) << "\n"
                                                             << RefusalReasonKey(c.second);
  }
  EXPECT_EQ(RefusalReasonKey("at address 0000000140001590 (thread 0024) in /tmp/x/y.exe, 05:14:26"),
            "at address ? (thread ?) in ?, ?");
}

}  // namespace
}  // namespace velmaris
