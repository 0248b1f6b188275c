// The key two refusals are compared by: what changes between runs of one fault is taken out.

#include "completion/target_refusal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// The names a check drew (the folders of its runs made elsewhere, its wrong arguments) stand in no reason's key:
// the refusal of a program that prints its own path or echoes a drawn argument reads the same on its repeat.
TEST(TargetRefusal, TheReasonKeyLeavesOutTheNamesTheCheckDrew) {
  const std::string elsewhere =
      "Expected run 1 (\"the self-test passes\") made from another folder without the checks' own settings: line 1 "
      "of standard output is \"";
  const std::string allow = "\" where the expected runs allow only \"Self-test passed\".";
  struct Case {
    std::string first;
    std::vector<std::string> firstDrawn;
    std::string second;
    std::vector<std::string> secondDrawn;
    bool same;
  };
  const Case cases[] = {
      // The program's own path, in folders drawn for each check (in any letter case).
      {elsewhere + "Z:\\tmp\\qwertyu\\asdfgh\\main64.exe" + allow, {"qwertyu", "zxcvbn", "asdfgh", "--kdjfhey"},
       elsewhere + "Z:\\tmp\\MNBVCXZL\\poiuyt\\main64.exe" + allow, {"mnbvcxzl", "lkjhgf", "poiuyt", "--wqpzmx"},
       true},
      // A drawn argument the program echoed where the run refuses its own.
      {"Negative case: the wrong argument \"--qzkfbw\" (an unknown option) is not refused as Expected run 2 (\"r\") "
       "refuses \"--bogus\": line 1 of standard error is \"Unknown option --qzkfbw!\" where the expected runs allow "
       "only \"Unknown option: --qzkfbw\".",
       {"--qzkfbw", "tezq"},
       "Negative case: the wrong argument \"--mvtrlepa\" (an unknown option) is not refused as Expected run 2 "
       "(\"r\") refuses \"--bogus\": line 1 of standard error is \"Unknown option --mvtrlepa!\" where the expected "
       "runs allow only \"Unknown option: --mvtrlepa\".",
       {"--mvtrlepa", "wxyq"},
       true},
      // Another fault stays another fault.
      {elsewhere + "Z:\\tmp\\qwertyu\\main64.exe" + allow, {"qwertyu"},
       "Expected run 2 (\"r\"): line 1 of standard output is \"Z:\\tmp\\mnbvcxzl\\main64.exe\" where the expected "
       "runs allow only \"Self-test passed\".",
       {"mnbvcxzl"}, false},
  };
  for (const Case& c : cases) {
    TargetRefusal first;
    first.reason = c.first;
    first.drawn = c.firstDrawn;
    TargetRefusal second;
    second.reason = c.second;
    second.drawn = c.secondDrawn;
    EXPECT_EQ(SameRefusalReason(first, second), c.same)
        << RefusalReasonKey(c.first, c.firstDrawn) << "\n"
        << RefusalReasonKey(c.second, c.secondDrawn);
    EXPECT_FALSE(SameRefusalReason(c.first, c.second));
  }
  // A name stands in only where it stands whole, in any letter case; a name of dashes alone stands in nothing.
  EXPECT_EQ(RefusalReasonKey("the file \"latest.txt\" names Test and test-run", {"test"}),
            "the file \"latest.txt\" names <drawn> and test-run");
  EXPECT_EQ(RefusalReasonKey("an option - or --", {"-", "--"}), "an option - or --");
}

}  // namespace
}  // namespace velmaris
