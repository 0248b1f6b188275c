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

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/process_tree_guard.h"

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

/// The size of any one file (RLIMIT_FSIZE, in MB) of a program under `bound` whose own limit is `fileMb`: that limit,
/// or, where the bound is smaller, the bound and one MB. A file is then never written more than a MB past the bound,
/// however fast and in however few calls: the write past it fails (SIGXFSZ, EFBIG) before it takes the room, and the
/// file, above the bound, meets it when the run measures (`FileLimitMetTheBound` tells a program ended by it).
unsigned FileMbWithin(const WriteBound& bound, unsigned fileMb);

/// True when a program that started with the file size limit `startedFileMb` (from FileMbWithin) and ended with
/// `exitCode` (128 + SIGXFSZ: a file reached that limit) met its write bound rather than its own file size limit.
bool FileLimitMetTheBound(unsigned startedFileMb, unsigned fileMb, int exitCode);

/// The bytes free for this process's user on the disk of `folder`; -1 when that cannot be read.
int64_t FreeBytesOf(const std::string& folder);

/// How far a fast writer may pass its bound before a `RoomWatch` has ended it: about 3 MB while the watch's thread
/// runs on time (the last step's 1 MB, one shortest look's writes at 4 GB/s, the write call in progress when it was
/// stopped, for calls of up to 1 MB), and room for the thread to wake some milliseconds late on a loaded machine
/// (6 ms at 2 GB/s).
inline constexpr uint64_t kWriteMarginBytes = 16ull * 1024 * 1024;

/// The room on the disk of a program's folders, watched on a thread of its own while the program runs, so that a fast
/// writer is held close to its bound (within kWriteMarginBytes) and not one poll's or one measure's spacing past it.
///
/// The thread looks at the disk's free room (one statvfs, about a microsecond) as often as the room left before the
/// next stop asks: each look waits as long as a writer at 4 GB/s needs to reach it, from 100 ms far from the bound
/// down to 250 us close to it; it asks the scheduler for short slices, so that once woken it takes the processor
/// from a writer at once. Once the disk lost nearly what the program may still write (all of it but a step of at
/// most 4 MB and half the rest, and at least 1 MB), the program's processes (those that carry its tree guard's
/// mark, held by pidfds) are stopped (SIGSTOP; a stop takes hold when the write call in progress returns, which is
/// waited for) and its writes measured while nothing moves: beyond the bound, or the disk below the bound's floor,
/// and the tree is ended at once (`Ended`; `Found` gives the reason); otherwise the loss was somebody else's writes,
/// the processes go on (SIGCONT) and the watch starts again from the room left and what the program may still
/// write. A second thread keeps the program's processes held afresh (every 100 ms, every 5 ms while none is held)
/// once a stop comes near, so that a stop is a signal per process, not a look at every process, and a look never
/// waits for one. Stops are short (one
/// measure of the program's folders) and come only near the bound or where others fill the disk.
///
/// SIGSTOP and pidfds need no privilege and no control group. The margin holds while the thread runs within a few
/// milliseconds of its time: one the machine keeps waiting longer for a processor lets the program write on for
/// that long. What the room cannot show (files
/// that take no room, room others free meanwhile) the run's own measures still find.
class RoomWatch {
 public:
  /// Starts the thread; the room is counted from now.
  RoomWatch(const ProgramWrites& writes, const std::string& folder, const WriteBound& bound, ProcessTreeGuard& guard);
  ~RoomWatch();
  RoomWatch(const RoomWatch&) = delete;
  RoomWatch& operator=(const RoomWatch&) = delete;

  /// Ends the thread (a stop it made is undone first); after it nothing changes.
  void Stop();
  /// True once the watch found the program beyond its bound (or the disk below its floor) and ended its tree.
  bool Ended() const { return ended_; }
  /// What the measure that ended the program found (valid once Ended()).
  WrittenMeasure Found() const;

 private:
  void Watch();
  void Hold();
  bool Decide(HeldProcesses& held, uint64_t& base, uint64_t& remaining);

  const ProgramWrites& writes_;
  std::string folder_;
  WriteBound bound_;
  ProcessTreeGuard& guard_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool near_ = false;      // close enough to a stop that the holder keeps the program's processes held
  bool deciding_ = false;  // a stop is being decided: the holder leaves held_ alone
  HeldProcesses held_;
  std::atomic<bool> ended_ = false;
  WrittenMeasure found_;
  std::thread watcher_;
  std::thread holder_;
};

/// "The program exceeded its limit of N MB written in total (WriteLimitMB in section [Sandbox] of the settings
/// file); what it wrote was removed.", for a bound set by the disk's room "The program exceeded the room left on its
/// disk (...)", and for an unmeasurable tree the bound named with what could not be measured.
std::string WriteLimitReason(const WriteBound& bound, const WrittenMeasure& measure);

/// True when `measure` is beyond the bound, or could not be taken.
bool ExceedsWriteBound(const WriteBound& bound, const WrittenMeasure& measure);

/// True when the disk fell below the bound's floor while the program had written within its bound: the room was
/// taken by others (the bound left the floor free for the program's own writes), so the run's end is the disk's
/// failure, not the program's.
bool DiskFilledByOthers(const WriteBound& bound, const WrittenMeasure& measure);

/// Sets the scheduling policy of the thread or process `id` (0: the calling thread) with the shortest time slice a
/// thread may ask for: from kernels 6.12 a woken thread with a shorter slice than the running one takes the processor
/// from it at once. Where the kernel takes no slice of a thread's choice, the policy alone; false when that too is
/// refused.
bool SetPolicyWithShortSlices(int id, int policy);

}  // namespace velmaris
