#pragma once
// The output markers a requirement text names, and whether a program's output shows one. A C program's acceptance
// requirements are verified by running it: a requirement is shown when each of its markers appears in the run's
// output. The rules are plain and deterministic:
// - every text in double quotes ("..." or the typographic pair) with a letter or digit in it, at most 80
//   characters, that is not a command-line option (it does not start with "-" or "/"): the greeting, a usage line;
// - every NAME=VALUE token whose name is written in capitals (SUM=5, VELMARIS_OK=1);
// - the word PASS written in capitals.
// A line that says NOT, NEVER or a "n't" form names no marker: absence cannot be shown by presence.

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

}  // namespace velmaris
