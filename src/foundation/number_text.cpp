/*
 * Turns the number at the start of a text into a double, or into an int32_t that is rounded and
 * held within that type's range.
 */
#include "foundation/number_text.h"

#include <cmath>
#include <limits>

namespace velmaris {

double NumberValue(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  double value = 0;
  double scale = 0;  // 0 before the decimal point, then 0.1, 0.01, ...
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      if (scale == 0) {
        value = value * 10 + (c - '0');
      } else {
        value += (c - '0') * scale;
        scale /= 10;
      }
    } else if (c == '.' && scale == 0) {
      scale = 0.1;
    } else {
      // Reading ends here without an error: "12.5.3" gives 12.5, "1e3" gives 1, and a text without
      // digits gives 0.
      break;
    }
  }
  return negative ? -value : value;
}

int32_t RoundedNumber(std::string_view text) {
  // In the default rounding mode nearbyint takes halves to the even neighbour, so "2.5" gives 2
  // and "3.5" gives 4.
  double rounded = std::nearbyint(NumberValue(text));
  // Casting a double outside the int32_t range is undefined behaviour, so both ends are clamped
  // before the cast.
  if (rounded >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (rounded <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(rounded);
}

}  // namespace velmaris
