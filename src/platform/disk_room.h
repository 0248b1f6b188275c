#pragma once

// Writes that failed for lack of room on their disk (ENOSPC, or EDQUOT: the user's quota is full). Every writer of
// files.h notes its failures here, so that a run whose state files, reports or log could not be written ends naming
// the disk and the path instead of failing later for a reason that seems unrelated (a missing file, an empty
// report). A full disk is a fact of the whole process, as the errno it comes from is: the first such write is kept
// until the process ends.

#include <optional>
#include <string>
#include <string_view>

namespace velmaris {

/// A write that found no room.
struct NoRoomWrite {
  std::string path;        // the file or folder that could not be written
  std::string mountPoint;  // the folder where the file system holding it is mounted
  int error = 0;           // ENOSPC or EDQUOT
};

/// True for the errors that mean "no room": ENOSPC and EDQUOT.
bool IsNoRoomError(int error);

/// Keeps `path` as the first write without room when `error` says so and none was kept yet; else nothing.
void NoteWriteFailure(std::string_view path, int error);

/// The first write of this process that found no room; none when every write found room.
std::optional<NoRoomWrite> FirstNoRoomWrite();

/// Forgets the write kept (for tests, and for a process that made room and goes on).
void ForgetNoRoomWrites();

/// The folder where the file system holding `path` (or its nearest existing folder) is mounted.
std::string MountPointOf(std::string_view path);

/// "The disk is full: no room on the file system mounted at <mount point> (<free> bytes free now) to write <path>." or,
/// for a full quota, "The disk quota is full: ...".
std::string NoRoomText(const NoRoomWrite& write);

}  // namespace velmaris
