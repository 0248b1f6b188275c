#include "platform/disk_room.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <mutex>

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

}  // namespace

bool IsNoRoomError(int error) { return error == ENOSPC || error == EDQUOT; }

void NoteWriteFailure(std::string_view path, int error) {
  if (!IsNoRoomError(error)) return;
  std::string mountPoint = MountPointOf(path);
  const std::lock_guard<std::mutex> lock(NoRoomMutex());
  if (!KeptNoRoomWrite()) KeptNoRoomWrite() = NoRoomWrite{std::string(path), std::move(mountPoint), error};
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
