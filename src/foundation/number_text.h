#pragma once
// Reading a number from text the one way the program does: leading blanks skipped, an optional sign,
// digits and at most one decimal point; the first other character stops; nothing readable is 0.

#include <cstdint>
#include <string_view>

namespace velmaris {

/// The value of the number at the start of the text (0 when there is none).
double NumberValue(std::string_view text);

/// NumberValue taken to the nearest integer (halves to even), clamped to the 32-bit range.
int32_t RoundedNumber(std::string_view text);

}  // namespace velmaris
