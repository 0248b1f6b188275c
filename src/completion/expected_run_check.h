#pragma once
// How one run of a program is judged by the expected run it was made for (definition/expected_runs.h): its exit
// code, then each block of each stream in the order the run writes them. Lines compare after a trailing CR and
// trailing blanks are taken off; nothing else is normalised, and a value pattern of a block line ({{DATE}},
// {{NUMBER}}, ... kValuePatterns) matches any one value of its kind (ExpectedLineMatches). A stream with an EXACTLY
// block allows no other line, in any language. A refusal names the run and the first line of it that failed; the text the next coding attempt
// is shown for it holds the run as written and what the program printed.

#include <string>
#include <string_view>
#include <vector>

#include "definition/expected_runs.h"

namespace velmaris {

/// The lines of a stream as they are compared: split at line feeds, each without a trailing CR and trailing blanks;
/// a line end after the last line opens no empty line.
std::vector<std::string> ComparedLines(std::string_view stream);

/// "Expected run <n> (\"<title>\")", the name of a run in every refusal.
std::string ExpectedRunName(const ExpectedRun& run);

/// Why a run that ended with `exitCode` and printed `out` and `err` does not give `run` (the exit code, then the first
/// block line it breaks, e.g. "line 2 of standard output is \"FALLITO 1 test\" where the expected runs allow only
/// \"All checks passed.\""), without the run's name; empty when it gives it.
std::string ExpectedRunMismatch(const ExpectedRun& run, int exitCode, std::string_view out, std::string_view err);

/// True when `first` and `second`, the lines two makings of `run` printed at one place of a stream, count as the
/// same: equal, or both values of one line of that stream's blocks that holds a value pattern (a time of day may
/// differ between two runs; for a CONTAINS line, both lines hold it).
bool SameLineOfRun(const ExpectedRun& run, bool standardError, std::string_view first, std::string_view second);

/// True when the expected runs know the whole of `stream` of `run` (it has an EXACTLY block).
bool KnowsWholeStream(const ExpectedRun& run, bool standardError);

/// Every line and text of every block and input of `runs`: what the program is expected to print, never a report of
/// a failed check whatever its words.
std::vector<std::string> ExpectedTexts(const std::vector<ExpectedRun>& runs);

/// `run` with each whole occurrence of its first argument in its blocks replaced by `argument` (a refusal that
/// repeats the wrong argument), and with `argument` in place of its first argument.
ExpectedRun WithArgument(const ExpectedRun& run, std::string_view argument);

/// What the next coding attempt is shown for a refused run: the run as the expected runs write it, and what the
/// program printed (its exit code, then each stream's lines).
std::string RefusedRunText(const ExpectedRun& run, int exitCode, std::string_view out, std::string_view err);

}  // namespace velmaris
