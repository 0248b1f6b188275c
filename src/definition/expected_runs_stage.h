#pragma once
// Obtaining the expected runs of a MinGW C program once its structure is accepted: one request to the structure
// stage's provider, the answer parsed strictly and asked again with the parser's error, stored atomically as
// 20_Structure/26_Expected_Runs.txt only when it parses and shows every requirement row.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmaris {

/// How often an expected-runs answer that cannot be used is asked again before the stage stops.
inline constexpr int kExpectedRunsRetries = 2;

/// Asks the provider at `providerIndex` for the open project's expected runs and stores them. False with a message
/// that names the fault and `ExpectedRunsAnswerKeptPath` (which keeps the last answer) when no usable answer came;
/// a refused or empty answer is never stored.
bool ObtainExpectedRuns(int providerIndex, std::string& message);

/// The open project's expected runs asked for alone, for the structure on disk: refused (false, with the way on)
/// for a project that has no runs, without an approved description, without the structure lists or with lists of
/// an earlier brief; else `ObtainExpectedRuns` with the structure stage's provider, the runs recorded as written for
/// the approved brief, and a failure followed by the way on.
bool RequestExpectedRunsAlone(std::string& message);

/// 20_Structure/expected_runs_answer.refused.txt.
std::string ExpectedRunsAnswerKeptPath();

namespace detail {
/// The expected-runs prompt: the form, the rules, the commands, the requirement rows and the approved definition.
std::string BuildExpectedRunsPrompt(std::string_view approvedDescription, const std::vector<std::string>& commands,
                                    const std::vector<std::pair<std::string, std::string>>& requirementRows);
}  // namespace detail

}  // namespace velmaris
