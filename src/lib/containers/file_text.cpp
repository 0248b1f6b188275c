/*
 * Reads, writes, appends to and probes files, answering 1 or 0 instead of throwing for the
 * failures it handles. F_EE relies on F_Kind to admit only readable non-directories, and F_BJ has
 * F_ClearReadOnly add the owner's write permission before it truncates.
 */
#include "lib/containers/file_text.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <new>
#include <system_error>

namespace velmaris {
namespace fs = std::filesystem;

std::int32_t F_EE(const std::string& path, std::string& text) {
  text.clear();
  if (F_Kind(path) != 1) return 0;
  std::ifstream file(path, std::ios::binary);
  if (!file) return 0;
  try {
    // Read into a separate string and swapped in only when complete, so a failure leaves `text`
    // empty.
    std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) return 0;
    text.swap(content);
  } catch (const std::bad_alloc&) {
    return 0;
  } catch (const std::length_error&) {
    return 0;
  }
  return 1;
}

std::int32_t F_BJ(const std::string& path, std::string_view text) {
  F_ClearReadOnly(path);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return 0;
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
  file.close();
  return file ? 1 : 0;
}

std::int32_t F_Append(const std::string& path, std::string_view text) {
  // One lock for all paths, so appends from threads of this process don't interleave.
  static std::mutex busy;
  std::lock_guard<std::mutex> lock(busy);
  std::ofstream file(path, std::ios::binary | std::ios::app);
  if (!file) return 0;
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Closing flushes, so a late write error shows in the state tested next.
  file.close();
  return file ? 1 : 0;
}

std::int32_t F_Exists(std::string_view path) {
  while (!path.empty()) {
    const char last = path.back();
    // "data/ " is tested as "data", while "/" is stripped to nothing and answers 0.
    if (last != ' ' && last != '\\' && last != '/' && last != '\0') break;
    path.remove_suffix(1);
  }
  if (path.empty()) return 0;
  std::error_code error;
  // Links aren't followed, so a dangling link exists here although F_Kind answers 0 for it.
  const fs::file_status status = fs::symlink_status(fs::path(std::string(path)), error);
  return (!error && fs::exists(status)) ? 1 : 0;
}

std::int32_t F_Kind(const std::string& path) {
  if (path.empty()) return 0;
  std::error_code error;
  if (fs::is_directory(fs::path(path), error)) return 2;
  if (!fs::exists(fs::path(path), error)) return 0;
  std::ifstream file(path, std::ios::binary);
  return file ? 1 : 0;
}

void F_ClearReadOnly(const std::string& path) {
  if (F_Exists(path) == 0) return;
  std::error_code error;
  fs::permissions(fs::path(path), fs::perms::owner_write, fs::perm_options::add, error);
}

}  // namespace velmaris
