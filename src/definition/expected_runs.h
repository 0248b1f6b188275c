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
//     EXIT: 0
//     STDOUT EXACTLY:                  (or IN ORDER / CONTAINS; STDERR the same)
//     | All checks passed.
//     END RUN

#include <string>
#include <string_view>
#include <vector>

namespace velmaris {

enum class ExpectedLinesMode { Exactly, InOrder, Contains };

struct ExpectedLines {
  ExpectedLinesMode mode = ExpectedLinesMode::Contains;
  std::vector<std::string> lines;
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
};

/// The runs of a text; `error` empty when it parsed, else "Line <n>: <what is wrong>." of the first fault.
struct ExpectedRunsParse {
  std::vector<ExpectedRun> runs;
  bool writesNoFiles = false;
  std::string error;
};

/// The test argument every MinGW C program answers, whatever its definition calls it.
inline constexpr std::string_view kSelfTestArgument = "--self-test";
/// The most runs one file may hold.
inline constexpr size_t kMostExpectedRuns = 40;

ExpectedRunsParse ParseExpectedRuns(std::string_view text, const ExpectedRunsContext& context);

/// The run's own text, as in the file, CR LF lines, from "RUN <n>: <title>" to "END RUN" (with its line end).
std::string FormatExpectedRun(const ExpectedRun& run);

/// The whole file of parsed runs: "FILES: none" when it applies, the runs separated by a blank line.
std::string FormatExpectedRuns(const ExpectedRunsParse& parsed);

/// The first word of each item of a COMMANDS list and the options ("--name", "-x") the definition writes, with the
/// test argument always among them; each once, in the order found.
std::vector<std::string> NamedCommandsOf(std::string_view commandsList, std::string_view definitionText);

/// The context of the open project: its approved definition, its commands list and its requirement rows.
ExpectedRunsContext ProjectExpectedRunsContext();

/// The ids of the requirement rows that no run shows, in the order of `requirementIds`.
std::vector<std::string> RequirementRowsNotShown(const std::vector<ExpectedRun>& runs,
                                                 const std::vector<std::string>& requirementIds);

/// Reads and parses the open project's file (context from the open project's definition and structure).
/// False with `parsed.error` when the file is missing or does not parse.
bool LoadProjectExpectedRuns(ExpectedRunsParse& parsed);

}  // namespace velmaris
