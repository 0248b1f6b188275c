#pragma once
// Whole-file reads and replacing writes of the JSON library.

#include <cstdint>
#include <string>

namespace velmaris::detail {

/// Reads the whole file unchanged (F_EE); false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& bytes);
/// Replaces the file through a temporary sibling and a rename, never truncating the old file
/// first; 0 on success, else a system error number.
int32_t WriteWholeFileReplacing(const std::string& path, const std::string& bytes);

}  // namespace velmaris::detail
