/*
 * Accepts a proposed file name by its shape first and then byte by byte, so "a..b" is refused
 * although each of its characters is allowed.
 */
#include "stubs/owner_file_names.h"

namespace velmaris {
namespace {

bool IsFileNameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.';
}

}  // namespace

bool IsBareOwnerFileName(std::string_view name) {
  if (name.empty() || name.front() == '.' || name.find("..") != std::string_view::npos) return false;
  for (char c : name) {
    if (!IsFileNameByte(c)) return false;
  }
  return true;
}

}  // namespace velmaris
