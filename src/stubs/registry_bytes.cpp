/*
 * Builds comparison keys from bytes and picks the text that rows are read from, rereading the file
 * only when a lone CR occurs. std::hash values are comparable only within one program run.
 */
#include "stubs/registry_bytes.h"

#include <functional>

#include "foundation/text_files.h"

namespace velmaris {

ContentKey ContentKeyOf(std::string_view bytes) {
  return ContentKey{bytes.size(), std::hash<std::string_view>{}(bytes)};
}

bool SplitsLikeText(std::string_view bytes) {
  for (std::size_t at = bytes.find('\r'); at != std::string_view::npos; at = bytes.find('\r', at + 1)) {
    if (at + 1 == bytes.size() || bytes[at + 1] != '\n') return false;
  }
  return true;
}

std::string RowsTextOf(std::string bytes, std::string_view path) {
  return SplitsLikeText(bytes) ? std::move(bytes) : ReadTextFile(path);
}

}  // namespace velmaris
