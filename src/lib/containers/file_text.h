#pragma once
// Whole-file byte texts and small path tests shared by the libraries. Texts are bytes, never decoded.

#include <cstdint>
#include <string>
#include <string_view>

namespace velmaris {

/// Reads the whole file into `text` (emptied first): 1 read, 0 not read (missing path, folder, read failure).
std::int32_t F_EE(const std::string& path, std::string& text);
/// Writes `text` as the whole file, clearing a read-only mark first and cutting a longer old content: 1 or 0.
std::int32_t F_BJ(const std::string& path, std::string_view text);
/// Appends `text` to the file, creating it when missing: 1 or 0. One caller at a time.
std::int32_t F_Append(const std::string& path, std::string_view text);
/// 1 when the path (trailing spaces, slashes, backslashes and zero bytes removed) names a file or folder, else 0.
std::int32_t F_Exists(std::string_view path);
/// 0 nothing there, 1 a file that can be opened for reading, 2 a folder.
std::int32_t F_Kind(const std::string& path);
/// Makes an existing path writable for its owner.
void F_ClearReadOnly(const std::string& path);

}  // namespace velmaris
