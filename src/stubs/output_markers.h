#pragma once
// The output markers a requirement text names, and whether a program's output shows one. A C program's acceptance
// requirements are verified by running it: a requirement is shown when each of its markers appears in the run's
// output. The rules are plain and deterministic:
// - every text in double quotes ("..." or the typographic pair) with a letter or digit in it, at most 80
//   characters, that is not a command-line option (it does not start with "-" or "/"): the greeting, a usage line;
// - every NAME=VALUE token whose name is written in capitals (SUM=5, VELMARIS_OK=1);
// - the word PASS written in capitals;
// - the text a line says the program prints, written after the verb (print, prints, printing, outputs, displays)
//   and a lead of plain describing words ("prints the greeting line Hello from Velmaris"): from its first word that
//   starts with a capital letter up to the end of the clause (a full stop, comma, semicolon, or " and ", " then ",
//   " when ", " if ", " after ", " before ").
// A line that says NOT, NEVER or a "n't" form names no marker: absence cannot be shown by presence.
//
// A requirement row is checked by the runs of the program its text speaks of: a wrong argument ("any other
// argument", "unknown", "invalid", "wrong", "unsupported"), no argument, or else the whole run. Its checks are its
// markers (in that run's output), an exit code it names ("exits with code 2") and the command of the whole run it
// names ("--self-test": the whole run ends with 0 and reports no failed check). A row with none of these has no
// check and is never verified.
//
// A line of output reports a failed check when it holds FAIL or FAILED written in capitals as a word (not a
// NAME= of a count such as FAILED=0), or when its text after a colon is fail or failed in any case ("CHECK 2:
// FAIL", "test: failed"). Ordinary words such as "failure" or "passing" are not reports.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmaris {

/// The markers `text` names, line by line, in order of first appearance and each once.
std::vector<std::string> OutputMarkersOf(std::string_view text);
/// A program's output, upper-cased once, asked for any number of markers.
class MarkerOutput {
 public:
  explicit MarkerOutput(std::string_view output);
  /// As OutputHoldsMarker.
  bool Holds(std::string_view marker) const;
  /// As FirstMissingMarker.
  std::string FirstMissing(const std::vector<std::string>& markers) const;

 private:
  std::string upper_;
};

/// True when `marker` occurs in `output` in any letter case and is not run into a neighbouring letter, digit or
/// underscore (PASS is not found in PASSED, SUM=5 not in SUM=50).
bool OutputHoldsMarker(std::string_view output, std::string_view marker);
/// The first of `markers` that `output` does not hold; empty when it holds them all.
std::string FirstMissingMarker(std::string_view output, const std::vector<std::string>& markers);

/// The first line of `output` that reports a failed check, trimmed; empty when none does.
std::string FailedCheckLine(std::string_view output);

/// One run of the program kept as evidence for requirement rows.
struct ProgramCaseRun {
  bool ran = false;
  int exitCode = -1;
  std::string output;      // standard output, then standard error
  std::string outputFile;  // where the output is kept
};
/// The runs a requirement row can speak of.
struct ProgramRunEvidence {
  ProgramCaseRun whole;            // the whole run (the self-test when the program has one)
  std::string wholeArgument;       // its argument ("--self-test"), empty for no argument
  ProgramCaseRun wrongArgument;    // an unknown argument
  ProgramCaseRun noArgument;       // no argument
};
/// What a requirement row names that a run can show.
struct RequirementCheck {
  std::vector<std::string> markers;
  std::optional<int> exitCode;
  bool wrongArgument = false;  // the row speaks of a wrong argument
  bool noArgument = false;     // the row speaks of no argument
  bool namesCommand = false;   // the row names the whole run's argument
  bool HasCheck() const { return !markers.empty() || exitCode.has_value() || namesCommand; }
};
RequirementCheck RequirementCheckOf(std::string_view description, std::string_view wholeArgument);
/// Why the runs do not show the row (empty when they do); `outputFile` is the file of the run that decided.
std::string RequirementCheckFailure(const RequirementCheck& check, const ProgramRunEvidence& runs,
                                    std::string& outputFile);

}  // namespace velmaris
