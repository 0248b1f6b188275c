#include "stubs/failure_reports.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmaris {
namespace {

TEST(FailureReports, EachOutputLineHasItsVerdict) {
  struct Case {
    const char* line;
    bool reports;
  };
  const Case cases[] = {
      // FAIL or FAILED in capitals as a word, or fail/failed after a colon.
      {"CHECK 2: FAIL", true},
      {"FAIL", true},
      {"SUM=5 FAIL", true},
      {"[FAILED] sum check", true},
      {"second check: failed.", true},
      {"Login status: FAILED", true},
      // Error lines.
      {"ERROR: stage 3 returned an invalid value", true},
      {"ERROR stage 3", true},
      {"[ERROR] no result", true},
      {"Error: value out of range", true},
      {"error: cannot open input.txt", true},
      {"FATAL: out of memory", true},
      {"Fatal error in stage 2", true},
      // Assertion failures as the C run-times and test helpers print them.
      {"Assertion failed: sum == 5, file main.c, line 12", true},
      {"Assertion failed!", true},
      {"main.exe: main.c:12: run: Assertion `sum == 5' failed.", true},
      {"ASSERT FAILED at stage 2", true},
      {"not ok 3 - sum of 2 and 3", true},
      // Failure counts above zero, and pass counts below their total.
      {"TESTS FAILED: 1", true},
      {"PASSED: 4 FAILED: 1", true},
      {"SUMMARY 2 PASS 1 FAIL", true},
      {"Result: 3 FAILED", true},
      {"3 tests failed", true},
      {"Failures=2", true},
      {"2 errors", true},
      {"Errors: 1", true},
      {"All 5 tests run, 2 of 5 failed", true},
      {"Tests: 4/5 passed", true},
      {"Passed: 4 of 5", true},
      // Zero counts and full pass counts.
      {"PASSED: 5 FAILED: 0", false},
      {"SUMMARY 3 PASS 0 FAIL", false},
      {"Result: 0 FAILED", false},
      {"PASS 3 FAIL 0", false},
      {"5 passed, 0 failed", false},
      {"FAILED=0 FAILURES=0", false},
      {"0 errors", false},
      {"Errors: 0", false},
      {"Tests: 5/5 passed", false},
      {"0 of 5 failed", false},
      // Ordinary words, names and values.
      {"All checks passing", false},
      {"No failure was recorded; the fail-safe is off.", false},
      {"failure handling ready", false},
      {"no errors", false},
      {"error handling works", false},
      {"VELMARIS_FAIL_COUNT=0 PASSED", false},
      {"Terror: a film", false},
      {"ok 3 - sum of 2 and 3", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ReportsFailure(c.line, {}), c.reports) << c.line;
}

TEST(FailureReports, TextsTheDefinitionQuotesAreOutput) {
  struct Case {
    const char* line;
    std::vector<std::string> quoted;
    bool reports;
  };
  const Case cases[] = {
      // A grade program that prints "PASS" or "FAIL" per input.
      {"grade(42) = FAIL", {"PASS", "FAIL"}, false},
      {"grade(42) = FAIL", {}, true},
      {"Login status: failed", {"Login status: failed"}, false},
      {"ERROR: invalid expression", {"ERROR: invalid expression"}, false},
      // Quoted texts are matched with their letter case and as whole words; the rest of the line still counts.
      {"grade(42) = FAIL", {"Fail"}, true},
      {"FAILED", {"FAIL"}, true},
      {"grade(42) = FAIL; 2 tests failed", {"FAIL"}, true},
      {"Assertion failed: x, file a.c, line 3", {"FAIL"}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(ReportsFailure(c.line, c.quoted), c.reports) << c.line;
}

TEST(FailureReports, EachStreamIsReadLineByLineOnItsOwn) {
  // A standard-output line without its line end is not joined to standard error's first line.
  FailureReport report = FirstFailureReport("Usage: program --self-test", "CHECK 2: FAIL\n", {});
  EXPECT_EQ(report.line, "CHECK 2: FAIL");
  EXPECT_EQ(report.stream, "standard error");
  report = FirstFailureReport("PASS\r\n  ERROR: stage 3  \r\nPASS", "FAIL", {});
  EXPECT_EQ(report.line, "ERROR: stage 3");
  EXPECT_EQ(report.stream, "standard output");
  EXPECT_FALSE(FirstFailureReport("PASSED: 5 FAILED: 0\n", "Usage: program --self-test\n", {}).Found());
  EXPECT_EQ(FailureReportLine("PASS\nResult: 0 FAILED\nnot ok 2\n"), "not ok 2");
}

}  // namespace
}  // namespace velmaris
