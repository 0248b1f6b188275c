#pragma once
// The program's expected runs, 20_Structure/26_Expected_Runs.txt: written once the structure is accepted, before any
// code exists, in a line-based form that a strict parser reads. Each run gives the program's arguments, its input,
// its exit code and what it prints, stream by stream; the coding prompt repeats the file word for word and the
// oracle judges the program by it.
//
//     FILES: none                      (optional, before the first run: the program writes no file)
//     RUN 1: the self-test passes
//     SHOWS: REQ-000001, REQ-000002
//     ARGS: --self-test
//     INPUT: none                      (or "INPUT:" and "| " lines)
//     REFUSED ARGUMENT                 (optional: the first argument must be refused)
//     ENV: NAME=value                  (optional, any number: set for this run only)
//     EXIT: 0
//     STDOUT EXACTLY:                  (or IN ORDER / CONTAINS; STDERR the same)
//     | All checks passed.
//     | Today is {{DATE}}.             (a value the definition makes vary: a value pattern, kValuePatterns)
//     END RUN
//
// Runs after a line "HELD-BACK RUNS:" are judged like the others but never shown to the coding model until one of
// them has refused a program; they are kept apart, in 20_Structure/26_Held_Back_Runs.txt.

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace velmaris {

enum class ExpectedLinesMode { Exactly, InOrder, Contains };

struct ExpectedLines {
  ExpectedLinesMode mode = ExpectedLinesMode::Contains;
  std::vector<std::string> lines;
};

/// One "ENV: NAME=value" line of a run.
struct RunEnvironmentSetting {
  std::string name;
  std::string value;
};

struct ExpectedRun {
  int number = 0;     // RUN <n>
  int firstLine = 0;  // line of its RUN header in the file
  std::string title;
  std::vector<std::string> requirementIds;
  std::vector<std::string> arguments;
  bool refusedArgument = false;
  bool hasInput = false;  // INPUT given as lines
  std::vector<std::string> inputLines;
  std::vector<RunEnvironmentSetting> environment;  // set for this run only, in the order written
  bool heldBack = false;                           // written after "HELD-BACK RUNS:"
  int exitCode = 0;
  std::vector<ExpectedLines> standardOutput;  // empty = unchecked
  std::vector<ExpectedLines> standardError;
};

/// What the parser checks runs against.
struct ExpectedRunsContext {
  std::vector<std::string> namedCommands;   // options/words the definition names as commands, e.g. "--self-test"
  // The commands the program must take (the test argument and the COMMANDS items): no run refuses them. An option
  // the definition's prose writes may be an example of a refused one. Empty = every named command.
  std::vector<std::string> listedCommands;
  std::vector<std::string> requirementIds;  // the definition's requirement rows; empty = any REQ id accepted
  std::string definitionText;               // literal placeholders the definition itself quotes are allowed
  // A file written before runs were held back: no held-back run is required, and the test argument's run keeps the
  // streams as written.
  bool earlierFile = false;
  // A provider's new answer, not a stored file: its held-back runs must also give each command a value far from the
  // shown ones and a filter more input lines than any shown run (a stored file was judged when it was answered).
  bool newAnswer = false;
};

/// The runs of a text; `error` empty when it parsed, else "Line <n>: <what is wrong>." of each fault, one a line.
struct ExpectedRunsParse {
  std::vector<ExpectedRun> runs;          // shown to the coding model
  std::vector<ExpectedRun> heldBackRuns;  // judged, shown to the board, never to the coding model
  bool writesNoFiles = false;
  std::string error;
};

/// The value patterns a printed line may hold where the definition makes a value vary, each one value as programs
/// print it:
/// - {{DATE}}: 2026-12-17, 17.12.2026, 12/17/2026, 17/12/26; in words with a month name (English, German, French or
///   Spanish, whole or cut short), a weekday before it or not: "Thursday, 17 December 2026", "Dec 17, 2026",
///   "17. Dezember 2026", "17 December";
/// - {{TIME}}: 9:05, 09:05:59, with milliseconds (09:05:59.123), 12-hour with AM or PM (9:05 PM, 9:05:59 a.m.);
/// - {{DATETIME}}: a date and a time, ISO with or without a zone (2026-12-17T18:55:34.123Z, +01:00, " UTC"), a date
///   then a time ("17 December 2026, 18:55"), or as C's ctime prints it ("Thu Dec 17 18:55:34 2026");
/// - {{NUMBER}}: a number with or without a sign, grouping and a decimal part (-3.25, +7, 1,234,567.5, 1.234,5);
/// - {{HEX}}: hexadecimal digits, with 0x or not (1f3a, 0xDEADBEEF);
/// - {{UUID}}: 8-4-4-4-12 hexadecimal digits.
/// A model's spellings ("{{ DATE }}", "{{date}}") are read as these.
inline constexpr std::string_view kDatePattern = "{{DATE}}";
inline constexpr std::string_view kTimePattern = "{{TIME}}";
inline constexpr std::string_view kDateTimePattern = "{{DATETIME}}";
inline constexpr std::string_view kNumberPattern = "{{NUMBER}}";
inline constexpr std::string_view kHexPattern = "{{HEX}}";
inline constexpr std::string_view kUuidPattern = "{{UUID}}";
inline constexpr std::array<std::string_view, 6> kValuePatterns = {kDatePattern,   kTimePattern, kDateTimePattern,
                                                                   kNumberPattern, kHexPattern,  kUuidPattern};
/// "{{DATE}}, {{TIME}}, {{DATETIME}}, {{NUMBER}}, {{HEX}} or {{UUID}}", as messages name them.
std::string ValuePatternNames();

/// True when `text` holds a value pattern.
bool HoldsValuePattern(std::string_view text);

/// True when the printed line `actual` is the line `expected` of a block: the same text, where each value pattern
/// stands for one value of its kind.
bool ExpectedLineMatches(std::string_view expected, std::string_view actual);

/// The test argument every MinGW C program answers, whatever its definition calls it.
inline constexpr std::string_view kSelfTestArgument = "--self-test";
/// The most runs one file may hold.
inline constexpr size_t kMostExpectedRuns = 40;

ExpectedRunsParse ParseExpectedRuns(std::string_view text, const ExpectedRunsContext& context);
/// The runs of several texts read as one (the shown runs, then the held-back runs), each fault prefixed with the
/// name of its text ("<name>: Line <n>: ...").
ExpectedRunsParse ParseExpectedRunsTexts(const std::vector<std::string_view>& texts, const ExpectedRunsContext& context,
                                         const std::vector<std::string>& names);

/// The run's own text, as in the file, CR LF lines, from "RUN <n>: <title>" to "END RUN" (with its line end).
std::string FormatExpectedRun(const ExpectedRun& run);

/// The whole file of parsed runs: "FILES: none" when it applies, the runs separated by a blank line.
std::string FormatExpectedRuns(const ExpectedRunsParse& parsed);

/// The "HELD-BACK RUNS:" line and the held-back runs, as the held-back runs' file holds them.
std::string FormatHeldBackRuns(const ExpectedRunsParse& parsed);

/// True when `argument` is one of `namedCommands`, also with its value ("--width=5" for "--width=N" or "--width").
bool NamesCommand(const std::vector<std::string>& namedCommands, std::string_view argument);

/// The first word of each item of a COMMANDS list, the options ("--name", "-x") the definition writes and the word
/// commands its command lines write after the program's name ("calc add A B"), with the test argument always among
/// them; each once, in the order found.
std::vector<std::string> NamedCommandsOf(std::string_view commandsList, std::string_view definitionText);

/// The context of the open project: its approved definition, its commands list and its requirement rows.
ExpectedRunsContext ProjectExpectedRunsContext();

/// The ids of the requirement rows that no run shows, in the order of `requirementIds`.
std::vector<std::string> RequirementRowsNotShown(const std::vector<ExpectedRun>& runs,
                                                 const std::vector<std::string>& requirementIds);

/// Reads and parses the open project's pair of runs files (RunsContractLoad of runs_contract.h). False with
/// `parsed.error` when the pair is missing, not whole or does not parse.
bool LoadProjectExpectedRuns(ExpectedRunsParse& parsed);

}  // namespace velmaris
