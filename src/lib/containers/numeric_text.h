#pragma once

#include <cstdint>
#include <string>

namespace velmaris {

/// 1 when `text` is a plain decimal number (optional leading sign, digits, at most one point, no point first),
/// else 0. The text is normalised in place either way: spaces trimmed at both ends and removed after a sign.
std::int32_t IsNumericText(std::string& text);

}  // namespace velmaris
