#pragma once

// Writes that failed for lack of room on their disk (ENOSPC, or EDQUOT: the user's quota is full). Every writer of
// files.h notes its failures here, so that a run whose state files, reports or log could not be written ends naming
// the disk and the path instead of failing later for a reason that seems unrelated (a missing file, an empty
// report). A full disk is a fact of the whole process, as the errno it comes from is: the first such write is kept
// until the process ends.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

/// The variable through which a command velmaris runs tells its helpers (velmaris-probe) where to report their first
/// write without room: the number of the write end of a pipe they inherit (see NoRoomRecord).
inline constexpr std::string_view kNoRoomRecordVariable = "VELMARIS_NO_ROOM_RECORD";

/// For a helper, before it starts anything: takes the descriptor kNoRoomRecordVariable names, removes the variable
/// from this process's environment and keeps the descriptor from every program it starts, so that only this helper
/// reports there; from then on the first write without room is also written to it. Nothing when the variable is
/// unset or names no open pipe.
void TakeNoRoomRecord();

/// The channel through which the helpers of one command report a write without room to the process that runs the
/// command: a pipe (no disk is needed to report a full disk) that never blocks a writer. A program cannot report
/// there: the helper keeps the descriptor from it, so text a program prints never passes for a full disk.
class NoRoomRecord {
 public:
  NoRoomRecord();
  ~NoRoomRecord();
  NoRoomRecord(const NoRoomRecord&) = delete;
  NoRoomRecord& operator=(const NoRoomRecord&) = delete;

  /// The descriptor the command inherits at the same number; -1 when no pipe could be made (nothing is reported).
  int descriptor() const { return write_; }
  /// This process's environment with kNoRoomRecordVariable naming the descriptor (without it when there is none).
  std::vector<std::string> Environment() const;
  /// After the command ended: notes (NoteWriteFailure) the first write without room a helper reported.
  void Collect();

 private:
  int read_ = -1;
  int write_ = -1;
};

/// Forgets the write kept (for tests, and for a process that made room and goes on).
void ForgetNoRoomWrites();

/// The folder where the file system holding `path` (or its nearest existing folder) is mounted.
std::string MountPointOf(std::string_view path);

/// "The disk is full: no room on the file system mounted at <mount point> (<free> bytes free now) to write <path>." or,
/// for a full quota, "The disk quota is full: ...".
std::string NoRoomText(const NoRoomWrite& write);

}  // namespace velmaris
