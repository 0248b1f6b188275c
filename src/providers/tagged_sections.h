#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmaris {

/// The section name a marker line opens (upper case), or empty when the line is no marker.
std::string NormalizeMarkerLine(std::string_view line);

/// The section name opened at line `lineNumber` (1-based) of the reply, or empty. `consumedNext` is 1
/// when the marker takes this line and the next one ("=" on a line of its own, the name below it).
std::string MarkerLineAt(std::string_view reply, int32_t lineNumber, int32_t& consumedNext);

/// The text of the first section of that name: its lines joined with CR LF, no trailing line break.
std::string ExtractMarkerSection(std::string_view reply, std::string_view name);

/// `ExtractMarkerSection` with leading and trailing spaces removed.
std::string ReplySection(std::string_view reply, std::string_view name);

}  // namespace velmaris
