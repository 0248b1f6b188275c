#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmaris {

/// 1 when `text` is a plain decimal number (optional leading sign, digits, at most one point, no point first),
/// else 0. The text is normalised in place either way: spaces trimmed at both ends and removed after a sign.
std::int32_t IsNumericText(std::string& text);

/// The one way the program reads a number from text: leading blanks skipped, an optional sign, digits and at most
/// one decimal point; the first other character stops; nothing readable is 0 (so "nan", "inf" and "0x1A" are 0).
double NumberValue(std::string_view text);

/// NumberValue taken to the nearest integer (halves to even), clamped to the 32-bit range.
std::int32_t RoundedNumber(std::string_view text);

/// `value` with exactly `decimals` digits after a point, whatever the process locale ("0.200" for 0.2 and 3).
std::string FixedPointText(double value, int decimals);

}  // namespace velmaris
