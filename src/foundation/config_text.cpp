/*
 * Appends lines ending in CR LF to a text the caller owns, so the order of calls is the order of
 * lines.
 */
#include "foundation/config_text.h"

#include "foundation/text_helpers.h"

namespace velmaris {

void AddConfigLine(std::string& text, std::string_view key, std::string_view value) {
  text.append(key);
  text += '=';
  if (value.find_first_of("\r\n") == std::string_view::npos) {
    text.append(value);
  } else {
    // CR LF goes first, so that "a\r\nb" gives one " | " and not two.
    std::string folded = ReplaceAll(value, "\r\n", " | ");
    folded = ReplaceAll(folded, "\n", " | ");
    text.append(ReplaceAll(folded, "\r", " | "));
  }
  text.append("\r\n");
}

void AddTextLine(std::string& text, std::string_view line) {
  text.append(line);
  text.append("\r\n");
}

}  // namespace velmaris
