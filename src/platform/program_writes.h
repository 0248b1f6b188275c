#pragma once

// What a generated program wrote, in total, in the folders it may write during one run: the bound of
// `ProgramLimits::writeMb`. Per-file size is held by RLIMIT_FSIZE; the total is measured here, because no rlimit or
// control group holds it, and a program that writes file after file would otherwise fill the disk.
//
// An entry counts as written when its change time (which a program cannot set back: setting the times changes it) is
// not before the run's start. Each such entry counts once however many hard links name it, as the larger of its
// length and of the blocks it holds on disk, and at least one block: a sparse file counts at its length (whoever
// copies it later writes it whole), many small or empty files count a block each. Links are never followed, so a
// link out of the folder counts as the link alone. A folder deeper than kMaxWriteDepth levels, or one that stays
// unreadable, cannot be measured and counts as the bound met. A file written there that was removed but is still held
// open counts too: it stays on the disk until it is closed.

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace velmaris {

/// The deepest folder level below a measured folder that a program may write (a deeper one meets the bound).
inline constexpr int kMaxWriteDepth = 128;

/// What a measure found: the bytes written, or that the folders could not be measured.
struct WrittenMeasure {
  uint64_t bytes = 0;
  bool unmeasurable = false;  // a folder too deep or unreadable
  std::string why;            // what could not be measured, with its path
  bool diskLow = false;       // the disk fell below the bound's floor (see WriteBound)
};

/// The writes of one program run in `folders` (absolute paths; missing ones are skipped).
class ProgramWrites {
 public:
  /// Counts from now on.
  explicit ProgramWrites(std::vector<std::string> folders);

  /// What was written in the folders since the start; the walk stops once more than `stopAbove` bytes are found.
  WrittenMeasure Measure(uint64_t stopAbove = UINT64_MAX) const;

  /// Removes what was written since the start, never following a link: every file, link or other entry changed since
  /// then, and every folder made since then with all it holds (a folder's birth time; where the file system keeps
  /// none, a changed folder is removed once it is empty). Folders of any depth are removed.
  void RemoveWritten() const;

  const std::vector<std::string>& folders() const { return folders_; }

 private:
  std::vector<std::string> folders_;
  timespec start_{};
};

/// What stays free on the disk of a program's folders for velmaris's own records, where the disk has less room than
/// the program's write limit: this much, or half the room on a disk with less than twice as much.
inline constexpr uint64_t kDiskReserveBytes = 64ull * 1024 * 1024;

/// The bytes a program may write: its limit, or, where the disk of `folder` has less room than that left, that room
/// but the reserve (so that a program never fills the disk its run's records go to).
struct WriteBound {
  unsigned limitMb = 0;
  uint64_t bytes = 0;
  bool byRoom = false;     // the disk's room, not the limit, sets it
  uint64_t freeBytes = 0;  // the room on the disk at the start
  // The room the disk keeps while the program runs: half the reserve. Below it the program is ended too, whatever
  // the measure found: what fills the disk may be files it removed but holds open, which no folder shows.
  uint64_t floorBytes = 0;
};
WriteBound WriteBoundFor(unsigned writeMb, const std::string& folder);

/// The bytes free for this process's user on the disk of `folder`; -1 when that cannot be read.
int64_t FreeBytesOf(const std::string& folder);

/// A look between two measures at the room left on the disk of a program's folders (one statvfs): true when the disk
/// lost half the room the program may write since the run's start, so that its writes are measured at once and a
/// fast writer does not pass its bound by what it writes between two measures. What others write on the same disk
/// lowers the room too: after each true the next one waits until the disk lost a further eighth of the bound.
class RoomWatch {
 public:
  RoomWatch(std::string folder, const WriteBound& bound);
  bool LostBeyondBound();

 private:
  std::string folder_;
  uint64_t startFree_ = 0;
  uint64_t step_ = 0;
  uint64_t trigger_ = 0;  // the loss of room that answers true next; 0: the room was not known at the start
};

/// "The program exceeded its limit of N MB written in total (WriteLimitMB in section [Sandbox] of the settings
/// file); what it wrote was removed.", for a bound set by the disk's room "The program exceeded the room left on its
/// disk (...)", and for an unmeasurable tree the bound named with what could not be measured.
std::string WriteLimitReason(const WriteBound& bound, const WrittenMeasure& measure);

/// True when `measure` is beyond the bound, or could not be taken.
bool ExceedsWriteBound(const WriteBound& bound, const WrittenMeasure& measure);

}  // namespace velmaris
