#pragma once
// The expected runs as the coding prompt shows them: the whole file word for word, so the model that writes the
// program works to the same runs the program is judged by; and the streams those runs fix whole, which only the
// root's output code prints on (the prompts of every procedure say so, and the probes of the procedures below the
// root refuse one that prints there).

#include <string>
#include <vector>

namespace velmaris {

/// "## Expected runs", what the runs mean, the open project's 20_Structure/26_Expected_Runs.txt word for word and
/// the checks that need no run of their own; empty when the project has no expected runs. The held-back runs are
/// never part of it.
std::string ExpectedRunsPromptSection();

/// A stream of the whole program that a shown expected run gives EXACTLY, so no line but the run's may appear on it.
struct FixedStream {
  std::string key;   // "stdout" or "stderr"
  std::string name;  // "standard output" or "standard error"
  int run = 0;       // the number of the run that fixes it: the test argument's run when it does, else the first
  std::string runLabel;  // Expected run 2 ("the usage line")
};

/// The streams the open project's shown expected runs fix whole, standard output first; empty when it has no
/// expected runs (or they do not parse) or no run gives a stream EXACTLY.
std::vector<FixedStream> FixedStreamsOfExpectedRuns();

/// What the runs fix and what this procedure may print on them, for the coding prompt of a C project: `root` for
/// the root coordinator, whose output code prints what the runs fix; else a procedure below it, which prints nothing
/// on a fixed stream. Empty when the project has no expected runs.
std::string OutputStreamsPromptText(bool root);

}  // namespace velmaris
