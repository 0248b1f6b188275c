#pragma once
// Small substring tests shared by the coding prompt, the answer checks and the mutation step.

#include <initializer_list>
#include <string_view>

namespace velmaris::detail {

inline bool ContainsText(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

inline bool ContainsAnyText(std::string_view text, std::initializer_list<std::string_view> parts) {
  for (std::string_view part : parts) {
    if (ContainsText(text, part)) return true;
  }
  return false;
}


}  // namespace velmaris::detail
