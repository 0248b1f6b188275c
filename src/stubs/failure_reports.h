#pragma once
// Whether a line of a program's output reports a failed check. One rule for every run the system judges (the
// attempt's test, the oracle's cases, the requirement rows); the table of forms is in completion/README.md.
// A line reports a failure when, after the texts the approved definition quotes as the program's normal output are
// taken out of it, it
// - holds FAIL or FAILED written in capitals as a word of its own that is not a count's name ("CHECK 2: FAIL");
// - ends, after a colon, in fail or failed in any letter case ("second check: failed.");
// - starts with ERROR or FATAL in capitals, or with Error:, error:, Fatal: or "Fatal error" ("ERROR: stage 3");
// - is an assertion failure ("Assertion failed: x == 5, file main.c, line 12", "main.c:12: run: Assertion `x'
//   failed.", "ASSERT FAILED");
// - starts with "not ok" (a test-anything-protocol line);
// - gives a failure count above zero: a count word (fail, failed, fails, failure, failures, error, errors in any
//   case) with a number after ":" or "=" or before it ("FAILED: 2", "3 tests failed", "2 errors"), or a pass count
//   below its total ("4/5 passed", "passed 4 of 5").
// A count of zero is no report ("PASSED: 5 FAILED: 0", "SUMMARY 3 PASS 0 FAIL", "Result: 0 FAILED"), nor are
// ordinary words ("all checks passing", "failure handling", "fail-safe", "no errors").

#include <string>
#include <string_view>
#include <vector>

namespace velmaris {

/// True when `line` reports a failed check; `quotedOutput` are the definition's quoted texts, matched with their
/// letter case and taken out of the line first (a grade program's "FAIL" is output, not a report).
bool ReportsFailure(std::string_view line, const std::vector<std::string>& quotedOutput);
/// The first line of `output` that reports a failed check, trimmed; empty when none does.
std::string FailureReportLine(std::string_view output, const std::vector<std::string>& quotedOutput = {});

/// A line that reports a failed check and the stream that printed it.
struct FailureReport {
  std::string line;    // trimmed; empty when no line reports one
  std::string stream;  // "standard output" or "standard error"
  bool Found() const { return !line.empty(); }
};
/// The first report of a run's standard output, else of its standard error: each stream is read line by line on its
/// own, so a line of one is never joined to a line of the other.
FailureReport FirstFailureReport(std::string_view standardOutput, std::string_view standardError,
                                 const std::vector<std::string>& quotedOutput);

}  // namespace velmaris
