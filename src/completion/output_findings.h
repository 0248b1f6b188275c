#pragma once
// What the native C oracle finds in a program's output besides its expected runs: a control byte no expected text
// holds, and a NAME=VALUE token whose name the definition gives only with other values.

#include <string>
#include <string_view>
#include <vector>

namespace velmaris {

/// The first byte of `output` that is a control character other than tab, line feed and carriage return
/// (NUL, ESC, DEL, ...), unless one of `quoted` holds it: the byte as 0xNN and its offset; empty when none.
std::string ControlByteFinding(std::string_view output, const std::vector<std::string>& quoted);

/// Every NAME=VALUE token (name in capitals) of `text`'s lines that do not say NOT, NEVER or "n't", quoted or not:
/// the values the definition gives for its cases ("SUM=5"), each once, in order of first appearance.
std::vector<std::string> GivenValuesOf(std::string_view text);

/// A NAME=VALUE token a program printed whose name the definition gives only with other values.
struct ValueConflict {
  std::string printed;  // "SUM=6"
  std::string given;    // "SUM=5": the first value the definition gives for the name
  bool Found() const { return !printed.empty(); }
};

/// The first NAME=VALUE token of `output` that contradicts `given` (GivenValuesOf): its name is given there, its
/// value is not (a run cannot tell which case a line belongs to, so any value given for the name is accepted). A
/// name is a word of capitals, digits and underscores with at least one capital; it is not run into a word.
ValueConflict FirstValueConflict(std::string_view output, const std::vector<std::string>& given);

}  // namespace velmaris
