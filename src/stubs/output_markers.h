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
// A requirement row is checked by the run its text speaks of: a wrong argument ("any other argument", or "unknown",
// "invalid", "wrong", "unsupported", "unrecognised", "illegal", "bad" with a word for the command line: argument,
// option, flag, switch, parameter, command line), no argument, an input case other than the command line ("invalid",
// "missing", "out of range", "not found", "division by zero", ... with no word for the command line), or else the
// whole run. Its checks are its markers (in that run's output), an exit code it names ("exits with code 2") and the
// command of the whole run it names ("--self-test": the whole run ends with 0 and reports no failed check). A row
// that names none of these and speaks of no particular run (no argument case, no input case) makes no claim of its
// own ("It keeps no state."): the whole run shows it when it ends with 0 and reports no failed check, and the
// verdict says so. A row about an argument or input case that names none of these has no check and stays Pending. A
// row about an input case is shown by the whole run when that run prints its texts (the self-test went through the
// case); no run shows an exit code of such a case, so the row then stays Pending with that reason and is never
// Blocked by a run that does not exercise it.
//
// Markers are matched with the letter case the definition quotes; blanks and line ends at a marker's ends are
// ignored. A sentence's case (RequirementCheck below) asks more where the sentence says more: a quoted text it says
// is printed is a whole line, once, in the order "then" gives, the last line where it says "ends with". The whole run's markers are looked for on standard output (a greeting printed only on standard error is
// not shown), unless the sentence says its text goes to standard error ("stderr", "standard error"); those of a
// run with a wrong argument or none (a usage text) on either stream. Whether a line reports a failed check is
// stubs/failure_reports.h.

#include <optional>
#include <utility>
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
  std::string output_;
};

/// True when `marker` (trimmed) occurs in `output` with its letter case and is not run into a neighbouring letter,
/// digit or underscore (PASS is not found in PASSED or Pass, SUM=5 not in SUM=50).
bool OutputHoldsMarker(std::string_view output, std::string_view marker);
/// The first of `markers` that `output` does not hold; empty when it holds them all.
std::string FirstMissingMarker(std::string_view output, const std::vector<std::string>& markers);

/// Every quoted text of `text`'s lines that do not say NOT, NEVER or "n't", alternatives ("PASS" or "FAIL")
/// included: the texts the program prints as its normal output.
std::vector<std::string> QuotedOutputTextsOf(std::string_view text);

/// Every NAME=VALUE token (name in capitals) of `text`'s lines that do not say NOT, NEVER or "n't", quoted or not:
/// the values the definition gives for its cases ("SUM=5").
std::vector<std::string> GivenValuesOf(std::string_view text);
/// A NAME=VALUE token a program printed whose name the definition gives only with other values.
struct ValueConflict {
  std::string printed;  // "SUM=6"
  std::string given;    // "SUM=5": the first value the definition gives for the name
  bool Found() const { return !printed.empty(); }
};
/// The first NAME=VALUE token of `output` that contradicts `given` (GivenValuesOf): its name is given there, its
/// value is not (a run cannot tell which case a line belongs to, so any value given for the name is accepted).
ValueConflict FirstValueConflict(std::string_view output, const std::vector<std::string>& given);

/// The case a requirement sentence gives: the command line it names, what its run must print and how, the exit code.
/// A sentence is read as follows (src/completion/README.md has the table):
/// - the run: a wrong argument ("any other argument", "unknown option", ...), no argument, an input case other than
///   the command line ("invalid expression"), another option it names ("--version": `command`), else the whole run;
/// - its texts (`markers`): a quoted text is a whole line of the output (`lines`) where the sentence says it is
///   printed, shown, written or a line, unless it says the text is part of a line ("containing", "includes",
///   "starts with", ...); NAME=VALUE, PASS and a printed text after a print verb are found inside a line;
/// - their order where "then" (or "followed by") stands between two of them: each after the one before (`ordered`);
/// - how often: a whole line once, unless the sentence speaks of repetition ("each", "every", "times", "twice",
///   "per", "repeat", "lines") (`once`);
/// - the last line where it says "ends with" or "last line" (`lastLine`);
/// - the stream: standard output, standard error where it says so (`onStandardError`);
/// - the exit code it names (`exitCode`);
/// - what the definition rules out: "no persistence", "no files" (`noFiles`; a file the program leaves in its
///   working folder refuses).
struct RequirementCheck {
  std::vector<std::string> markers;
  std::optional<int> exitCode;
  bool wrongArgument = false;  // the row speaks of a wrong argument
  bool noArgument = false;     // the row speaks of no argument
  bool namesCommand = false;   // the row names the whole run's argument
  std::string command;         // another argument the row names ("--version"): the run with it shows the row
  std::string inputCase;       // the input case other than the command line it speaks of ("invalid expression")
  bool onStandardError = false;  // the row says its texts go to standard error ("stderr", "standard error")
  std::vector<std::string> lines;  // the markers that are whole lines of the output
  bool ordered = false;            // the markers in the order the row writes them
  bool once = false;               // each whole line printed once
  std::string lastLine;            // the marker the output ends with
  bool noFiles = false;            // the row rules out files ("no persistence")
  bool HasCheck() const { return !markers.empty() || exitCode.has_value() || namesCommand || !command.empty(); }
  /// No check and no particular run spoken of: the whole run as such shows the row.
  bool ClaimsNothingOfItsOwn() const { return !HasCheck() && !wrongArgument && !noArgument && inputCase.empty(); }
  /// The row speaks of the whole run (not of a wrong argument, no argument, an input case or another command).
  bool AboutWholeRun() const { return !wrongArgument && !noArgument && inputCase.empty() && command.empty(); }
};
/// What an approved definition says of the program's runs, sentence by sentence.
struct ProgramExpectations {
  std::vector<std::string> wholeRunMarkers;  // markers of sentences about the whole run, on standard output
  std::vector<std::string> wholeRunErrorMarkers;  // those of sentences that say the text goes to standard error
  std::vector<std::string> refusalMarkers;   // markers of sentences about a wrong argument (the usage text)
  std::optional<int> refusalExitCode;        // the exit code such a sentence names
  std::vector<std::string> quotedOutput;     // QuotedOutputTextsOf
  std::vector<std::string> givenValues;      // GivenValuesOf
  std::vector<RequirementCheck> wholeRunChecks;  // the cases of the sentences about the whole run
  std::vector<RequirementCheck> refusalChecks;   // those about a wrong argument
  std::vector<RequirementCheck> commandChecks;   // those about another command ("--version"), in order
  std::vector<std::string> commands;             // the other commands named, each once
  bool noFiles = false;                          // a sentence rules out files ("no persistence")
};
ProgramExpectations ProgramExpectationsOf(std::string_view description, std::string_view wholeArgument);

/// One run of the program kept as evidence for requirement rows.
struct ProgramCaseRun {
  bool ran = false;
  int exitCode = -1;
  std::string output;      // standard output
  std::string outputFile;  // where the output is kept
  std::string error;       // standard error
  bool waitedForInput = false;  // the run waited for input
  /// Standard output, then standard error from a line of its own.
  std::string Output() const;
};
/// The runs a requirement row can speak of.
struct ProgramRunEvidence {
  ProgramCaseRun whole;            // the whole run (the self-test when the program has one)
  std::string wholeArgument;       // its argument ("--self-test"), empty for no argument
  ProgramCaseRun wrongArgument;    // an unknown argument
  ProgramCaseRun noArgument;       // no argument
  std::vector<std::string> quotedOutput;  // the definition's quoted texts: output, not failure reports
  std::vector<std::pair<std::string, ProgramCaseRun>> commands;  // the runs of other commands ("--version")
  std::vector<std::string> leftFiles;  // the files the runs left in the program's working folder
};
/// How a verdict and the reports describe a row that claims nothing of its own.
inline constexpr std::string_view kClaimsNothingOfItsOwn =
    "names no printed text, exit code, command or input case of its own";
RequirementCheck RequirementCheckOf(std::string_view description, std::string_view wholeArgument);
/// Why the output and exit code of one run do not show `check`: a text it does not print (a quoted line that
/// stands only inside a longer line is named as such), a whole line printed more than once, texts out of the
/// written order, another last line, another exit code. `output` is the stream the check speaks of. Empty when
/// the run shows it.
std::string RunCheckFailure(const RequirementCheck& check, std::string_view output, int exitCode);
/// The first byte of `output` that is a control character other than tab, line feed and carriage return
/// (NUL, ESC, DEL, ...), unless one of `quoted` holds it: the byte as 0xNN and its offset; empty when none.
std::string ControlByteFinding(std::string_view output, const std::vector<std::string>& quoted);
/// A row's status by its check: "Verified", "Blocked" (the run it speaks of does not show it) or "Pending" (no
/// check, or no run exercises its case), why, and the file of the run that decided. A row that claims nothing of
/// its own is judged by the whole run, and its reason says so even when it is Verified.
struct RequirementVerdict {
  std::string status;
  std::string reason;
  std::string outputFile;
};
RequirementVerdict JudgeRequirement(const RequirementCheck& check, const ProgramRunEvidence& runs);

}  // namespace velmaris
