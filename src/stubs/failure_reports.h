#pragma once
// Whether a line of a program's output reports a failed check. One rule for every run the system judges (the
// attempt's test, the oracle's cases, the requirement rows); the table of families is in completion/README.md.
// After the texts the approved definition quotes as the program's normal output are taken out of it, a line
// reports a failure when it holds one of these families of reports (families, not a list of strings, so a new
// wording of one of them is still caught):
// - a word of failure as a verb or verdict, in any letter case: fail, failed, fails, failing, wrong ("CHECK 2:
//   FAIL", "Self-test failed.", "sum is wrong");
// - a noun of failure as a heading or verdict, not before another word that it qualifies: failure(s), mismatch,
//   exception, panic, traceback, abort ("FAILURES!", "Exception: division by zero", but not "failure handling");
// - a pass denied ("not passed", "did not pass", a line starting "not ok");
// - a symbol of failure (✗ ✘ ✖ ❌ ❎) or "[x]" before a check name;
// - an expected-versus-got report whose two values differ ("expected 5, got 6") or a mismatch in words ("does not
//   match");
// - a run-time report: a run-time verb (panicked, aborted, dumped), "segmentation fault", "access violation", an
//   exception class name ("ZeroDivisionError", "std::runtime_error"), an assertion failure;
// - an error line: ERROR or FATAL in capitals, or Error:, error:, Fatal:, "Fatal error" at its start;
// - a count of failures or errors above zero in any word order ("FAILED: 2", "FAIL count: 2", "3 tests failed"),
//   or a pass count below its total ("4/5 passed").
// A count of zero or none in any word order is no report ("FAILED TESTS: 0", "ERROR COUNT: 0", "Error: none",
// "none failed"), nor is a word of failure that a denial or a condition precedes in its clause ("no failures",
// "nothing went wrong", "exits 1 if a check fails"), a compound ("fail-safe") or a NAME=VALUE name; nor, in a line
// whose last word is a pass word, wrong or a noun or run-time word of failure, which is then what the passing
// check checked ("wrong argument refused: PASS").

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
