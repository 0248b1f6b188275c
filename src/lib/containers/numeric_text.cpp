#include "lib/containers/numeric_text.h"

#include <algorithm>

namespace velmaris {

std::int32_t IsNumericText(std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) {
    text.clear();
  } else {
    text = text.substr(first, text.find_last_not_of(' ') - first + 1);
  }

  const std::size_t sign = text.find_first_of("+-");
  if (sign != std::string::npos) {
    const std::size_t digits = text.find_first_not_of(' ', sign + 1);
    text.erase(sign + 1, (digits == std::string::npos ? text.size() : digits) - (sign + 1));
  }

  if (text.empty()) return 0;
  if (text.find_first_not_of(".-+0123456789") != std::string::npos) return 0;
  const std::size_t last_plus = text.rfind('+');
  const std::size_t last_minus = text.rfind('-');
  if (last_plus != std::string::npos && last_plus != 0) return 0;
  if (last_minus != std::string::npos && last_minus != 0) return 0;
  if (text.front() == '.') return 0;
  if (std::count(text.begin(), text.end(), '.') > 1) return 0;
  return 1;
}

}  // namespace velmaris
