#pragma once
// What the pieces of the expected runs share: the reader of the forms models write
// (expected_runs_reader.cpp), the value patterns (expected_runs_patterns.cpp), the parser (expected_runs_parser.cpp)
// and the checks over the parsed runs (expected_runs_checks.cpp). No caller outside them.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "definition/expected_runs.h"

namespace velmaris::detail::runs {

inline constexpr std::string_view kHeldBackHeader = "HELD-BACK RUNS:";

/// One line in the form the parser reads, with where it was written.
struct TextLine {
  std::string text;
  int number = 0;  // in its text
  int source = 0;  // 0: the runs, 1: the held-back runs' file
};

struct Fault {
  int source = 0;
  int line = 0;
  std::string what;
};

bool IsDigit(char c);
std::string_view TrimBlanks(std::string_view text);
bool AllDigits(std::string_view text);

// ---- value patterns ----

std::string WithPatternsSpelledAsRead(std::string_view line);
std::string DateWithYearIn(std::string_view line);
std::pair<std::string, std::string_view> FormatIn(std::string_view line);
std::string UnprintableIn(std::string_view line, std::string_view definition);

// ---- reading the lines as models write them ----

/// Adds the lines of `text`, the runs' text numbered `source`, in the form the parser reads; a form that can be read
/// two ways goes to `faults`, the first line dropped as prose to `prose`.
void ReadRunsText(int source, std::string_view text, std::vector<TextLine>& lines, std::vector<Fault>& faults,
                  std::vector<Fault>& prose);

// ---- the checks over the parsed runs ----

std::string_view CommandKey(std::string_view argument);
bool IsTestArgumentRun(const ExpectedRun& run);

/// Where the runs were written: the source of each run (the runs, then the held-back runs, in the order read), the
/// line "HELD-BACK RUNS:" when it stands, and the last line of the runs' own text.
struct RunsPlaces {
  const std::vector<int>& sources;
  bool heldBack = false;
  Fault heldBackLine;
  int lastLine = 1;
};

/// The checks of one run read whole: the command it gives (when it has its ARGS: line) and the values it prints.
void CheckRun(const ExpectedRun& run, int source, bool argumentsGiven, const ExpectedRunsContext& context,
              std::vector<Fault>& faults);

/// The checks over the runs read, at least one shown: how many, the test argument's run, runs that cannot both
/// hold, and the values the held-back runs give.
void CheckRuns(const ExpectedRunsParse& parsed, const RunsPlaces& places, const ExpectedRunsContext& context,
               std::vector<Fault>& faults);

}  // namespace velmaris::detail::runs
