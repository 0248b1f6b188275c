/*
 * Encodes files as Base64, picks MIME types by file extension and supplies the helpers that open,
 * check and close files. Values of errno are mapped to one set of file error numbers, which the
 * encoders record in the shared HTTP error state. One encoder loads a whole file of limited size;
 * the other two read fixed blocks and pass them through BlockEncoder, one collecting the text in
 * memory and one writing it out as it goes. The encoders clear the error state on entry, so that
 * an empty file can be told from a failure.
 */
#include "lib/http/htp_files.h"

#include <array>
#include <cerrno>
#include <filesystem>

#include "lib/http/htp_base64.h"
#include "lib/http/htp_state.h"
#include "lib/http/htp_text.h"

namespace velmaris {
namespace {

namespace fs = std::filesystem;

// Applies to HTP_FileToBase64Encode only; the block-wise encoders have no size limit.
constexpr uint64_t kEncodeFileLimit = 50000000;
constexpr size_t kBlock = 1048576;

struct MimeEntry {
  const char* extension;
  const char* type;
};

constexpr std::array<MimeEntry, 27> kMimeTypes{{
    {".txt", "text/plain"},        {".json", "application/json"}, {".xml", "application/xml"},
    {".csv", "text/csv"},          {".htm", "text/html"},         {".html", "text/html"},
    {".css", "text/css"},          {".js", "application/javascript"}, {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},       {".png", "image/png"},         {".gif", "image/gif"},
    {".bmp", "image/bmp"},         {".webp", "image/webp"},       {".svg", "image/svg+xml"},
    {".pdf", "application/pdf"},   {".zip", "application/zip"},   {".gz", "application/gzip"},
    {".rar", "application/vnd.rar"}, {".wav", "audio/wav"},       {".mp3", "audio/mpeg"},
    {".ogg", "audio/ogg"},         {".aac", "audio/aac"},         {".mp4", "video/mp4"},
    {".webm", "video/webm"},       {".avi", "video/x-msvideo"},   {".mov", "video/quicktime"},
}};

/// Encodes blocks so that the pieces join to the Base64 of the whole input: a block that does not end
/// on a multiple of 3 bytes hands its last bytes on to the next.
class BlockEncoder {
 public:
  // 1048576 leaves remainder 1 when divided by 3: the first full block encodes 1048575 bytes and
  // holds back 1, the second holds back 2, the third none. Padding can therefore appear only at
  // the end of the last piece. Each call replaces `text` and does not extend it, so the caller
  // must use it before the next call.
  void Add(const std::string& block, bool last, std::string& text) {
    pending_ += block;
    const size_t usable = last ? pending_.size() : pending_.size() - pending_.size() % 3;
    const std::string part = pending_.substr(0, usable);
    pending_.erase(0, usable);
    HTP_Encode_Base64(part, 0, text);
  }

 private:
  std::string pending_;
};

/// Reads up to kBlock bytes; false with the file error number on a read error.
bool ReadBlock(std::FILE* file, std::string_view path, std::string& block, int32_t& error) {
  block.resize(kBlock);
  const size_t got = std::fread(block.data(), 1, kBlock, file);
  block.resize(got);
  // A short read without a stream error is the end of the file, which callers recognise by a block
  // smaller than kBlock.
  if (got < kBlock && std::ferror(file)) {
    error = detail::FileErrorNumber(errno, path);
    return false;
  }
  return true;
}

std::string FileMessage(int32_t number, std::string_view path) {
  const std::string p(path);
  switch (number) {
    case htp_file_error::kFileNotFound: return "File not found: " + p;
    case htp_file_error::kPathFileAccess: return "Path/File access error: " + p;
    case htp_file_error::kPathNotFound: return "Path not found for: " + p;
    default: return "File I/O Error #" + detail::PaddedNumber(number) + " reading '" + p + "'.";
  }
}

}  // namespace

namespace detail {

int32_t FileErrorNumber(int error_number, std::string_view path) {
  switch (error_number) {
    case ENOENT: {
      std::error_code ignored;
      // ENOENT does not say which part is missing, so the parent directory decides. A bare file
      // name has no parent and counts as file not found.
      const fs::path parent = fs::path(std::string(path)).parent_path();
      if (!parent.empty() && !fs::is_directory(parent, ignored)) return htp_file_error::kPathNotFound;
      return htp_file_error::kFileNotFound;
    }
    case ENOTDIR: return htp_file_error::kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY: return htp_file_error::kPathFileAccess;
    case ENOSPC: return htp_file_error::kDiskFull;
    // Also catches an errno of 0, left by a failure that set none.
    default: return htp_file_error::kDeviceIo;
  }
}

FileHandle OpenFile(std::string_view path, const char* mode, int32_t& error) {
  error = 0;
  const std::string name(path);
  std::error_code ignored;
  // On POSIX systems fopen can open a directory for reading and only the later read fails, so this
  // is caught up front with the number that EISDIR maps to.
  if (mode[0] == 'r' && fs::is_directory(name, ignored)) {
    error = htp_file_error::kPathFileAccess;
    return nullptr;
  }
  errno = 0;
  FileHandle file(std::fopen(name.c_str(), mode));
  if (!file) error = FileErrorNumber(errno, path);
  return file;
}

int32_t CloseFile(FileHandle& file, std::string_view path) {
  if (!file) return 0;
  // release() comes first because fclose ends the stream even when it fails, and the handle must
  // not close it again. A second call finds no file and returns 0.
  std::FILE* raw = file.release();
  errno = 0;
  return std::fclose(raw) == 0 ? 0 : FileErrorNumber(errno, path);
}

bool FileExists(std::string_view path) {
  std::error_code ignored;
  // Directories and other special files count as absent.
  return fs::is_regular_file(std::string(path), ignored);
}

}  // namespace detail

std::string HTP_GetMimeType(std::string_view fileName) {
  const std::string name = detail::AsciiLower(detail::TrimBlanks(fileName));
  // The last dot counts: "Backup.TAR.GZ" gives ".gz" and so application/gzip. If the only dot is
  // in a directory name, the rest of the path follows it and no entry matches.
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return "application/octet-stream";
  const std::string extension = name.substr(dot);
  for (const MimeEntry& entry : kMimeTypes) {
    if (extension == entry.extension) return entry.type;
  }
  return "application/octet-stream";
}

std::string HTP_FileToBase64Encode(std::string_view path) {
  static constexpr const char* kName = "HTP_FileToBase64Encode";
  HTP_ClearError(0);
  if (detail::TrimBlanks(path).empty()) {
    HTP_SetError(kName, 87, "File path cannot be empty.", "");
    return {};
  }
  int32_t error = 0;
  detail::FileHandle file = detail::OpenFile(path, "rb", error);
  if (error == 0 && std::fseek(file.get(), 0, SEEK_END) != 0) error = detail::FileErrorNumber(errno, path);
  long length = error == 0 ? std::ftell(file.get()) : 0;
  if (error == 0 && length < 0) error = detail::FileErrorNumber(errno, path);
  if (error != 0) {
    HTP_SetError(kName, error, FileMessage(error, path), "");
    return {};
  }
  if (length == 0) return {};
  // Checked before the buffer is allocated.
  if (static_cast<uint64_t>(length) > kEncodeFileLimit) {
    HTP_SetError(kName, 8, "File size (" + std::to_string(length) + " bytes) may be too large.", "");
    return {};
  }
  std::string content(static_cast<size_t>(length), '\0');
  std::rewind(file.get());
  const size_t got = std::fread(content.data(), 1, content.size(), file.get());
  if (got != content.size()) error = detail::FileErrorNumber(errno, path);
  if (error == 0) error = detail::CloseFile(file, path);
  if (error != 0) {
    HTP_SetError(kName, error, FileMessage(error, path), "");
    return {};
  }
  // One trailing CR LF is dropped, so "ab" plus CR LF encodes as "YWI="; HTP_FileToBase64 and
  // HTP_FileToBase64File keep it.
  if (content.size() >= 2 && content.compare(content.size() - 2, 2, "\r\n") == 0) content.resize(content.size() - 2);
  std::string text;
  if (HTP_Encode_Base64(content, 0, text) > 0) return text;
  if (HTP_GetLastErrorCode() == 0) HTP_SetError(kName, 1627, "HTP_Encode_Base64 failed.", "");
  return {};
}

std::string HTP_FileToBase64(std::string_view path) {
  static constexpr const char* kName = "HTP_FileToBase64";
  HTP_ClearError(0);
  if (detail::TrimBlanks(path).empty()) {
    HTP_SetError(kName, 87, "File path is empty", "");
    return {};
  }
  int32_t error = 0;
  detail::FileHandle file = detail::OpenFile(path, "rb", error);
  if (error != 0) {
    HTP_SetError(kName, error, path, "File Open Error");
    return {};
  }
  BlockEncoder encoder;
  std::string result;
  std::string block;
  std::string text;
  while (true) {
    if (!ReadBlock(file.get(), path, block, error)) {
      HTP_SetError(kName, error, path, "File Read Error");
      return {};
    }
    // A file of exactly 1048576 bytes fills one block, so an empty second block follows as the
    // last; it makes the encoder release the byte it held back.
    const bool last = block.size() < kBlock;
    encoder.Add(block, last, text);
    result += text;
    if (last) break;
  }
  return result;
}

bool HTP_FileToBase64File(std::string_view inputPath, std::string_view outputPath) {
  static constexpr const char* kName = "HTP_FileToBase64File";
  HTP_ClearError(0);
  if (detail::TrimBlanks(inputPath).empty()) {
    HTP_SetError(kName, 87, "Input file path is empty", "");
    return false;
  }
  if (detail::TrimBlanks(outputPath).empty()) {
    HTP_SetError(kName, 87, "Output file path is empty", "");
    return false;
  }
  int32_t error = 0;
  detail::FileHandle input = detail::OpenFile(inputPath, "rb", error);
  if (error != 0) {
    HTP_SetError(kName, error, inputPath, "Input File Open Error");
    return false;
  }
  std::string block;
  // The first block is read before the output is opened, because "wb" truncates: an unreadable or
  // empty input leaves an existing output file as it was.
  if (!ReadBlock(input.get(), inputPath, block, error)) {
    HTP_SetError(kName, error, inputPath, "File Read Error");
    return false;
  }
  // Success, without creating an output file.
  if (block.empty()) return true;
  detail::FileHandle output = detail::OpenFile(outputPath, "wb", error);
  if (error != 0) {
    HTP_SetError(kName, error, outputPath, "Output File Open Error");
    return false;
  }
  BlockEncoder encoder;
  std::string text;
  bool ok = true;
  while (ok) {
    const bool last = block.size() < kBlock;
    encoder.Add(block, last, text);
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), output.get()) != text.size()) {
      HTP_SetError(kName, detail::FileErrorNumber(errno, outputPath), outputPath, "Output File Write Error");
      ok = false;
      break;
    }
    if (last) break;
    if (!ReadBlock(input.get(), inputPath, block, error)) {
      HTP_SetError(kName, error, inputPath, "File Read Error");
      ok = false;
    }
  }
  // Reached after a failure too. Closing flushes the last buffered text, so an error here makes
  // the result false and is recorded after any earlier one; output already written stays on disk.
  const int32_t close_error = detail::CloseFile(output, outputPath);
  if (close_error != 0) {
    HTP_SetError(kName, close_error, outputPath, "File Close Error");
    ok = false;
  }
  return ok;
}

}  // namespace velmaris
