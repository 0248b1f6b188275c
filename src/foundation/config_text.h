#pragma once
// Building configuration texts line by line: "Key=Value" and CR LF.

#include <string>
#include <string_view>

namespace velmaris {

/// Appends `key`, "=", `value` and CR LF. A line break inside the value is folded to " | " (CR LF, LF and a
/// lone CR alike), so no value can end its line early and add keys of its own.
void AddConfigLine(std::string& text, std::string_view key, std::string_view value);

/// Appends the line and CR LF.
void AddTextLine(std::string& text, std::string_view line);

}  // namespace velmaris
