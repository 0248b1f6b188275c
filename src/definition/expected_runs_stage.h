#pragma once
// Obtaining the expected runs of a MinGW C program once its structure is accepted: one request to the structure
// stage's provider, the answer parsed strictly and asked again with the parser's whole message, stored atomically
// only when it parses: the shown runs as 20_Structure/26_Expected_Runs.txt, the held-back runs as
// 20_Structure/26_Held_Back_Runs.txt.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmaris {

/// How often an expected-runs answer that cannot be used is asked again before the stage stops.
inline constexpr int kExpectedRunsRetries = 2;

/// Asks the provider at `providerIndex` for the open project's expected runs, shown and held back in one answer, and
/// stores them: the shown runs in 26_Expected_Runs.txt, the held-back runs in 26_Held_Back_Runs.txt. False with a
/// message that names the fault and `ExpectedRunsAnswerKeptPath` (which keeps the last answer) when no usable answer
/// came; a refused or empty answer is never stored. A board's rejection `boardReason` that concerns the runs
/// (`BoardReasonConcernsRuns`) is put into the request, with the runs it rejected.
bool ObtainExpectedRuns(int providerIndex, std::string& message, std::string_view boardReason = {});

/// True when a board's rejection text concerns the expected runs: it names them ("expected runs", "held-back runs",
/// their files) or a run by its number ("RUN 2").
bool BoardReasonConcernsRuns(std::string_view reason);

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
/// What a request that asks the runs again after a board's rejection adds: the reason and the runs it rejected.
std::string BoardReasonBlock(std::string_view boardReason, std::string_view rejectedRuns);
}  // namespace detail

}  // namespace velmaris
