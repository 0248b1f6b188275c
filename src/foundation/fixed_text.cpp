#include "foundation/fixed_text.h"

namespace velmaris {

std::string_view CutUtf8(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  // Step back over continuation bytes (10xxxxxx) so that the sequence cut at maxBytes is left out
  // whole; a valid sequence has at most three of them.
  std::size_t end = maxBytes;
  for (int step = 0; step < 3 && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; ++step) {
    --end;
  }
  if (end == maxBytes || static_cast<unsigned char>(text[end]) < 0xC0) end = maxBytes;  // no lead byte: not UTF-8
  return text.substr(0, end);
}

}  // namespace velmaris
