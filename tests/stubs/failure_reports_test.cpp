#include "stubs/failure_reports.h"

#include <gtest/gtest.h>

#include <fstream>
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
      // Words of failure as a verb or verdict, in any letter case.
      {"CHECK 2: FAIL", true},
      {"FAIL", true},
      {"SUM=5 FAIL", true},
      {"[FAILED] sum check", true},
      {"second check: failed.", true},
      {"Login status: FAILED", true},
      {"Self-test failed.", true},
      {"sum check fails", true},
      {"the sum check is failing", true},
      {"Stage 2 Failed with code 3", true},
      {"RESULT=FAILED", true},
      {"sum is wrong", true},
      {"Wrong answer: 6", true},
      // Nouns of failure as a heading or a verdict.
      {"FAILURES!", true},
      {"Failure: sum of 2 and 3", true},
      {"check 2: failure", true},
      {"failure in stage 2", true},
      {"Result: not passed", true},
      {"the sum check did not pass", true},
      {"The sum check didn't pass", true},
      // Symbols of failure, and a crossed box before a check name.
      {"\u2717 sum of 2 and 3", true},
      {"sum check \u2718", true},
      {"\u274C greeting", true},
      {"[x] sum check", true},
      {"- [X] greeting", true},
      // Expected-versus-got and mismatch reports.
      {"expected 5, got 6", true},
      {"Expected: 5 Actual: 6", true},
      {"sum: expected 5 but was 6", true},
      {"sum mismatch", true},
      {"Mismatch: 5 vs 6", true},
      {"output does not match", true},
      {"the output doesn't match the greeting", true},
      // Run-time reports.
      {"Unhandled exception at 0x0000000140001234", true},
      {"Exception: division by zero", true},
      {"Traceback (most recent call last):", true},
      {"ZeroDivisionError: division by zero", true},
      {"terminate called after throwing an instance of 'std::runtime_error'", true},
      {"panic: index out of range", true},
      {"thread 'main' panicked at src/main.rs:3", true},
      {"Aborted (core dumped)", true},
      {"abort() called", true},
      {"Segmentation fault", true},
      {"wine: Unhandled page fault on write access, access violation", true},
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
      // Counts of failures or errors above zero, in any word order, and pass counts below their total.
      {"TESTS FAILED: 1", true},
      {"FAILED TESTS: 1", true},
      {"FAIL count: 2", true},
      {"ERROR COUNT: 1", true},
      {"PASSED: 4 FAILED: 1", true},
      {"SUMMARY 2 PASS 1 FAIL", true},
      {"Result: 3 FAILED", true},
      {"3 tests failed", true},
      {"Failures=2", true},
      {"2 errors", true},
      {"Errors: 1", true},
      {"Exceptions: 1", true},
      {"\u2713 4 \u2717 1", true},
      {"All 5 tests run, 2 of 5 failed", true},
      {"Tests: 4/5 passed", true},
      {"Passed: 4 of 5", true},
      // The zero-count twins: a count of zero or none, in any word order.
      {"PASSED: 5 FAILED: 0", false},
      {"SUMMARY 3 PASS 0 FAIL", false},
      {"Result: 0 FAILED", false},
      {"PASS 3 FAIL 0", false},
      {"5 passed, 0 failed", false},
      {"FAILED=0 FAILURES=0", false},
      {"FAILED TESTS: 0", false},
      {"FAIL count: 0", false},
      {"ERROR COUNT: 0", false},
      {"Error: none", false},
      {"Failures: none", false},
      {"none failed", false},
      {"no tests failed", false},
      {"Exceptions: 0", false},
      {"Mismatches: 0", false},
      {"\u2713 5 \u2717 0", false},
      {"Failed attempts: 0", false},  // a count of none after a name of two words
      {"0 errors", false},
      {"Errors: 0", false},
      {"Tests: 5/5 passed", false},
      {"0 of 5 failed", false},
      {"expected 5, got 5", false},
      // Ordinary words, names, values and descriptions.
      {"All checks passing", false},
      {"No failure was recorded; the fail-safe is off.", false},
      {"failure handling ready", false},
      {"exception handling works", false},
      {"Nothing went wrong", false},
      {"no exceptions", false},
      {"It exits with code 1 if a check fails", false},
      {"no errors", false},
      {"error handling works", false},
      {"VELMARIS_FAIL_COUNT=0 PASSED", false},
      {"Terror: a film", false},
      {"ok 3 - sum of 2 and 3", false},
      {"[ ] sum check", false},
      // A line whose verdict is a pass names failure handling as what it checked; a failed check stays a report.
      {"wrong argument refused: PASS", false},
      {"division by zero raises an exception ... ok", false},
      {"CHECK 1: FAIL CHECK 2: PASS", true},
      {"sum check failed, retried: PASS", true},
      {"Failures: 1, then PASS", true},
      {"\u2713 sum of 2 and 3", false},
      {"Expected output follows", false},
      {"the greeting matches", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ReportsFailure(c.line, {}), c.reports) << c.line;
}

// The corpus: lines from self-test programs, test frameworks, C run-times and operating systems in English, German,
// French and Spanish, each labelled "failure" or "output" (tests/stubs/failure_corpus.tsv). Every line is read as
// labelled; a misread names its line number and text.
TEST(FailureReports, TheCorpusIsReadAsLabelled) {
  std::ifstream corpus(VELMARIS_FAILURE_CORPUS);
  ASSERT_TRUE(corpus.is_open());
  int lineNumber = 0;
  int rows = 0;
  std::string misread;
  for (std::string line; std::getline(corpus, line);) {
    ++lineNumber;
    if (line.empty() || line[0] == '#') continue;
    const size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << "line " << lineNumber << " has no label: " << line;
    const std::string label = line.substr(0, tab);
    ASSERT_TRUE(label == "failure" || label == "output") << "line " << lineNumber << ": " << label;
    ++rows;
    const std::string text = line.substr(tab + 1);
    if (ReportsFailure(text, {}) != (label == "failure")) {
      misread += "\n  line " + std::to_string(lineNumber) + " (" + label + "): " + text;
    }
  }
  EXPECT_GT(rows, 300);
  EXPECT_TRUE(misread.empty()) << "misread lines:" << misread;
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

TEST(FailureReports, TheFirstLineOfAnOutputThatReportsAFailedCheck) {
  struct Case {
    const char* output;
    const char* line;
  };
  const Case cases[] = {
      {"PASS\r\nCHECK 2: FAIL\r\nFAIL\r\n", "CHECK 2: FAIL"},
      {"SUM=5 FAIL\n", "SUM=5 FAIL"},
      {"TESTS FAILED: 1\n", "TESTS FAILED: 1"},
      {"second check: failed.\n", "second check: failed."},
      // Ordinary text, counts and names that only contain the word are no reports.
      {"All checks passing\nPASS\n", ""},
      {"FAILED=0\nFAILURES=0\n", ""},
      {"No failure was recorded; the fail-safe is off.\n", ""},
      {"VELMARIS_FAIL_COUNT=0 PASSED\n", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FailureReportLine(c.output), c.line) << c.output;
}

}  // namespace
}  // namespace velmaris
