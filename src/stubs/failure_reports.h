#pragma once
// Whether a line of a program's output reports a failed check. One rule for every run the system judges (the
// attempt's test, the oracle's cases, the requirement rows); the table of families is in completion/README.md.
// After the texts the approved definition quotes as the program's normal output are taken out of it, a line
// reports a failure when it holds one of these families of reports (families, not a list of strings, so a new
// wording of one of them is still caught; the words of every language the table of failure_words.h holds, accents
// or none, and the words of scripts written without blanks found inside a run of letters):
// - a word of failure as a verb or verdict, in any letter case: fail, failed, fails, failing, wrong, KO, NOK, NG,
//   fehlgeschlagen, échoué, fallida, niepowodzenie ("CHECK 2: FAIL", "Self-test failed.", "sum is wrong", "Result: KO");
// - a word of a bad result: incorrect, invalid, unexpected, unsuccessful ("the sum is incorrect", "Invalid result:
//   6"), unless it names the input a check is about ("invalid input rejected", "Rejects invalid arguments");
// - a noun of failure as a heading or verdict, not before another word that it qualifies: failure(s), mismatch,
//   exception, panic, traceback, abort, crash ("FAILURES!", "Exception: division by zero", but not "failure
//   handling");
// - a pass or a success denied, by a word before it or after it ("not passed", "did not succeed", "could not
//   complete", "nicht bestanden", "не пройден", "未通过", "पास नहीं हुआ", "başarılı değil", a line starting "not
//   ok", "Self-test passed: no");
// - a symbol of failure (✗ ✘ ✖ ❌ ❎) or "[x]" before a check name;
// - an expected-versus-got, should-be/is or want/have report whose two values differ ("expected 5, got 6", "sum =
//   6 (should be 5)", "got 6, want 5", "Summe: 6 statt 5") or a mismatch in words ("does not match");
// - a run-time report: a run-time verb (panicked, aborted, dumped), "segmentation fault", "access violation", an
//   exception class name ("ZeroDivisionError", "std::runtime_error"), an assertion failure, the C run-times'
//   abnormal ends ("This application has requested the Runtime to terminate it in an unusual way.") and heap and
//   stack texts ("Stack overflow", "heap-buffer-overflow", "double free", "Detected memory leaks!");
// - an error line: an error word of the table in capitals (ERROR, FATAL, ОШИБКА), or followed by ":" at the line's
//   start (Error:, error:, Fatal:, Fehler:, Erreur :, Ошибка:, 错误：), or "Fatal error";
// - a count of failures or errors above zero in any word order ("FAILED: 2", "FAIL count: 2", "3 tests failed"),
//   or a pass count below its total ("4/5 passed").
// A count of zero or none of any family word, in any word order, is no report ("FAILED TESTS: 0", "Failed
// attempts: 0", "Error: none", "Exception: none", "0/3 checks failed", "Abort: no", "Errors: n/a", "失败：0",
// "0 个失败", "Ошибки: нет"), nor is a word of failure that a denial or a condition precedes in its clause ("no
// failures", "nothing went wrong", "keine Fehler", "没有错误", "exits 1 if a check fails", "Retries on failure: 3")
// or a denial follows ("Ошибок нет", "Hata yok", "エラーなし"), a compound ("fail-safe"), a NAME=VALUE name, a
// setting's value ("Error policy: abort", "panic = abort", "Exceptions: enabled"); nor, in a line whose last word
// is a pass word, wrong or a noun, bad-result or run-time word of failure, which is then what the passing check
// checked ("wrong argument refused: PASS"). The families are held to the labelled corpus tests/stubs/failure_corpus.tsv.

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
