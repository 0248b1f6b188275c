#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace velmaris {

/// File error numbers the library reports.
namespace htp_file_error {
inline constexpr int32_t kFileNotFound = 53;
inline constexpr int32_t kDeviceIo = 57;
inline constexpr int32_t kDiskFull = 61;
inline constexpr int32_t kPathFileAccess = 75;
inline constexpr int32_t kPathNotFound = 76;
}  // namespace htp_file_error

std::string HTP_GetMimeType(std::string_view fileName);
std::string HTP_FileToBase64Encode(std::string_view path);
std::string HTP_FileToBase64(std::string_view path);
bool HTP_FileToBase64File(std::string_view inputPath, std::string_view outputPath);

namespace detail {

struct FileCloser {
  void operator()(std::FILE* file) const {
    if (file != nullptr) std::fclose(file);
  }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

/// The file error number for a failed operation on `path` with C error `error_number`.
int32_t FileErrorNumber(int error_number, std::string_view path);
/// Opens a file ("rb", "wb", "ab"); on failure `error` holds the file error number.
FileHandle OpenFile(std::string_view path, const char* mode, int32_t& error);
/// Closes a file; 0 or the file error number.
int32_t CloseFile(FileHandle& file, std::string_view path);
bool FileExists(std::string_view path);

}  // namespace detail
}  // namespace velmaris
