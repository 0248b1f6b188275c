#include "platform/disk_room.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>

extern char** environ;

namespace velmaris {
namespace {

std::mutex& NoRoomMutex() {
  static std::mutex mutex;
  return mutex;
}

std::optional<NoRoomWrite>& KeptNoRoomWrite() {
  static std::optional<NoRoomWrite> kept;
  return kept;
}

/// The nearest existing folder at or above `path` (the path itself when it exists), with its device.
std::filesystem::path NearestExisting(std::filesystem::path path, dev_t& device) {
  struct stat st {};
  while (!path.empty()) {
    if (::stat(path.c_str(), &st) == 0) {
      device = st.st_dev;
      return path;
    }
    if (path == path.parent_path()) break;
    path = path.parent_path();
  }
  device = 0;
  return {};
}

/// The descriptor this helper reports its first write without room to (TakeNoRoomRecord); -1 for none.
int& ReportDescriptor() {
  static int descriptor = -1;
  return descriptor;
}

/// "<error> <path>" and a NUL: one write of at most PIPE_BUF bytes, so reports of helpers beside each other never
/// mix (a path too long for it is cut).
void Report(int descriptor, const NoRoomWrite& write) {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::absolute(std::filesystem::path(write.path), error);
  std::string record = std::to_string(write.error) + " " + (error ? write.path : path.string());
  if (record.size() >= PIPE_BUF) record.resize(PIPE_BUF - 1);
  record.push_back('\0');
  // A full pipe (the command's helpers reported enough already) refuses at once; nothing more is owed.
  [[maybe_unused]] const ssize_t written = ::write(descriptor, record.data(), record.size());
}

}  // namespace

void TakeNoRoomRecord() {
  const char* value = std::getenv(std::string(kNoRoomRecordVariable).c_str());
  if (value == nullptr) return;
  char* end = nullptr;
  const long number = std::strtol(value, &end, 10);
  ::unsetenv(std::string(kNoRoomRecordVariable).c_str());
  struct stat st {};
  if (end == value || *end != '\0' || number < 3 || number > INT_MAX) return;
  const int descriptor = static_cast<int>(number);
  if (::fstat(descriptor, &st) != 0 || !S_ISFIFO(st.st_mode)) return;
  if (::fcntl(descriptor, F_SETFD, FD_CLOEXEC) != 0) return;
  const std::lock_guard<std::mutex> lock(NoRoomMutex());
  ReportDescriptor() = descriptor;
}

NoRoomRecord::NoRoomRecord() {
  int ends[2] = {-1, -1};
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
  read_ = ends[0];
  write_ = ends[1];
}

NoRoomRecord::~NoRoomRecord() {
  if (read_ >= 0) ::close(read_);
  if (write_ >= 0) ::close(write_);
}

std::vector<std::string> NoRoomRecord::Environment() const {
  const std::string prefix = std::string(kNoRoomRecordVariable) + "=";
  std::vector<std::string> environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (std::string_view(*entry).rfind(prefix, 0) != 0) environment.emplace_back(*entry);
  }
  if (write_ >= 0) environment.push_back(prefix + std::to_string(write_));
  return environment;
}

void NoRoomRecord::Collect() {
  if (write_ >= 0) ::close(write_);
  write_ = -1;
  if (read_ < 0) return;
  // The first record is all that counts; it is whole in the first PIPE_BUF bytes.
  char buffer[PIPE_BUF];
  ssize_t got = 0;
  do {
    got = ::read(read_, buffer, sizeof buffer);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return;
  const std::string_view text(buffer, static_cast<size_t>(got));
  const size_t end = text.find('\0');
  const size_t blank = text.find(' ');
  if (end == std::string_view::npos || blank == std::string_view::npos || blank > end) return;
  const std::string_view number = text.substr(0, blank);
  const std::string_view path = text.substr(blank + 1, end - blank - 1);
  int error = 0;
  const auto [stop, failed] = std::from_chars(number.data(), number.data() + number.size(), error);
  if (failed != std::errc() || stop != number.data() + number.size()) return;
  // A helper reports absolute paths of one line; anything else is no report of it.
  const bool oneLine = std::none_of(path.begin(), path.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
  });
  if (!path.empty() && path.front() == '/' && oneLine) NoteWriteFailure(path, error);
}

bool IsNoRoomError(int error) { return error == ENOSPC || error == EDQUOT; }

void NoteWriteFailure(std::string_view path, int error) {
  if (!IsNoRoomError(error)) return;
  std::string mountPoint = MountPointOf(path);
  const std::lock_guard<std::mutex> lock(NoRoomMutex());
  if (KeptNoRoomWrite()) return;
  KeptNoRoomWrite() = NoRoomWrite{std::string(path), std::move(mountPoint), error};
  if (ReportDescriptor() >= 0) Report(ReportDescriptor(), *KeptNoRoomWrite());
}

std::optional<NoRoomWrite> FirstNoRoomWrite() {
  const std::lock_guard<std::mutex> lock(NoRoomMutex());
  return KeptNoRoomWrite();
}

void ForgetNoRoomWrites() {
  const std::lock_guard<std::mutex> lock(NoRoomMutex());
  KeptNoRoomWrite().reset();
}

std::string MountPointOf(std::string_view path) {
  std::error_code error;
  dev_t device = 0;
  std::filesystem::path folder = NearestExisting(std::filesystem::absolute(std::filesystem::path(path), error), device);
  if (folder.empty()) return std::string(path);
  // Up while the parent lies on the same file system.
  struct stat st {};
  while (folder != folder.parent_path() && ::stat(folder.parent_path().c_str(), &st) == 0 && st.st_dev == device) {
    folder = folder.parent_path();
  }
  return folder.string();
}

std::string NoRoomText(const NoRoomWrite& write) {
  struct statvfs vfs {};
  std::string free;
  if (::statvfs(write.mountPoint.c_str(), &vfs) == 0) {
    free = " (" + std::to_string(static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize) + " bytes free now)";
  }
  return std::string(write.error == EDQUOT ? "The disk quota is full" : "The disk is full") +
         ": no room on the file system mounted at " + write.mountPoint + free + " to write " + write.path + ".";
}

}  // namespace velmaris
