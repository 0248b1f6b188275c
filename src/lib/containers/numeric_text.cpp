/*
 * Turns text into numbers and numbers into text by fixed rules, so the process locale has no
 * influence: reading is a hand-written digit loop and writing goes through std::to_chars.
 * IsNumericText judges a text and tidies it in place, while NumberValue reads as long a prefix as
 * it can and has no failure result. RoundedNumber builds on NumberValue, so both read a text
 * alike.
 */
#include "lib/containers/numeric_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace velmaris {

std::int32_t IsNumericText(std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) {
    text.clear();
  } else {
    text = text.substr(first, text.find_last_not_of(' ') - first + 1);
  }

  // Closes the gap behind the first sign, so "- 5" becomes "-5" and can pass the character test
  // below.
  const std::size_t sign = text.find_first_of("+-");
  if (sign != std::string::npos) {
    const std::size_t digits = text.find_first_not_of(' ', sign + 1);
    text.erase(sign + 1, (digits == std::string::npos ? text.size() : digits) - (sign + 1));
  }

  if (text.empty()) return 0;
  if (text.find_first_not_of(".-+0123456789") != std::string::npos) return 0;
  const std::size_t last_plus = text.rfind('+');
  const std::size_t last_minus = text.rfind('-');
  // A last sign anywhere but at index 0 refuses the text, which rules out both "5-" and "+-5".
  if (last_plus != std::string::npos && last_plus != 0) return 0;
  if (last_minus != std::string::npos && last_minus != 0) return 0;
  if (text.front() == '.') return 0;
  if (std::count(text.begin(), text.end(), '.') > 1) return 0;
  return 1;
}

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
      // "1.25" reads 1 while scale is 0, then adds 2 * 0.1 and 5 * 0.01.
      if (scale == 0) {
        value = value * 10 + (c - '0');
      } else {
        value += (c - '0') * scale;
        scale /= 10;
      }
    } else if (c == '.' && scale == 0) {
      scale = 0.1;
    } else {
      break;
    }
  }
  return negative ? -value : value;
}

int32_t RoundedNumber(std::string_view text) {
  double rounded = std::nearbyint(NumberValue(text));
  // Clamped before the cast, because converting an out-of-range double to an integer is undefined;
  // "99999999999" gives 2147483647.
  if (rounded >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (rounded <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(rounded);
}

std::string FixedPointText(double value, int decimals) {
  char buffer[400];  // a finite double has at most 309 integer digits, and at most 20 decimals are asked for here
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, std::clamp(decimals, 0, 20));
  return result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string();
}

}  // namespace velmaris
