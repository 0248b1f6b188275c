// How one run is judged by its expected run where a block line holds a value pattern: any value of its kind
// matches, in each kind of block, and two makings of the run may differ in such values only.

#include "completion/expected_run_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmaris {
namespace {

ExpectedRun RunWith(ExpectedLinesMode mode, std::vector<std::string> lines) {
  ExpectedRun run;
  run.number = 1;
  run.standardOutput.push_back({mode, std::move(lines)});
  return run;
}

TEST(ExpectedRunCheck, AValuePatternMatchesAnyValueOfItsKindInEachKindOfBlock) {
  struct Case {
    const char* name;
    ExpectedLinesMode mode;
    std::vector<std::string> lines;
    const char* out;
    std::string mismatch;  // empty: the run is given
  };
  const Case cases[] = {
      {"a date line", ExpectedLinesMode::Exactly, {"Today is {{DATE}}."}, "Today is 2026-12-17.\r\n", ""},
      {"no date", ExpectedLinesMode::Exactly, {"Today is {{DATE}}."}, "Today is tomorrow.\r\n",
       "line 1 of standard output is \"Today is tomorrow.\" where the expected runs allow only \"Today is "
       "{{DATE}}.\"."},
      {"a number in order", ExpectedLinesMode::InOrder, {"Took {{NUMBER}} ms", "Done"},
       "start\nTook 12 ms\nDone\n", ""},
      {"the number after the line it follows", ExpectedLinesMode::InOrder, {"Done", "Took {{NUMBER}} ms"},
       "Took 12 ms\nDone\n",
       "standard output has the line \"Took {{NUMBER}} ms\" only before the line \"Done\", where the expected runs "
       "give it after."},
      {"a time within a line", ExpectedLinesMode::Contains, {"at {{TIME}}"}, "Started at 12:34:56 today\n", ""},
      {"a number at the start of the text", ExpectedLinesMode::Contains, {"{{NUMBER}} items"}, "Found 3 items.\n", ""},
      {"no time", ExpectedLinesMode::Contains, {"at {{TIME}}"}, "Started at noon\n",
       "standard output has no line containing \"at {{TIME}}\"."},
      {"a date in words within a line", ExpectedLinesMode::Contains, {"today is {{DATE}}"},
       "Note: today is Thursday, 17 December 2026!\n", ""},
      {"an id and a time with milliseconds", ExpectedLinesMode::Exactly, {"Job {{UUID}} took {{NUMBER}} ms at {{TIME}}"},
       "Job 123e4567-e89b-12d3-a456-426614174000 took 1,204.5 ms at 6:55:34.123 PM\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ExpectedRunMismatch(RunWith(c.mode, c.lines), 0, c.out, ""), c.mismatch);
  }
}

TEST(ExpectedRunCheck, TwoMakingsOfARunMayDifferOnlyInTheValuesOfItsPatterns) {
  const ExpectedRun run = RunWith(ExpectedLinesMode::Exactly, {"Now {{TIME}}", "Sum 5"});
  EXPECT_TRUE(SameLineOfRun(run, false, "Now 12:00:01", "Now 12:00:02"));
  EXPECT_TRUE(SameLineOfRun(run, false, "Sum 5", "Sum 5"));
  EXPECT_FALSE(SameLineOfRun(run, false, "Now 12:00:01", "Later 12:00:02"));
  EXPECT_FALSE(SameLineOfRun(run, false, "Sum 5", "Sum 6"));
  // The patterns of standard output say nothing of standard error.
  EXPECT_FALSE(SameLineOfRun(run, true, "Now 12:00:01", "Now 12:00:02"));
  const ExpectedRun within = RunWith(ExpectedLinesMode::Contains, {"at {{TIME}}"});
  EXPECT_TRUE(SameLineOfRun(within, false, "Started at 12:00:01", "Started at 12:00:02"));
}

}  // namespace
}  // namespace velmaris
