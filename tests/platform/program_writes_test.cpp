#include "platform/confinement/program_writes.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/process_tree_guard.h"
#include "support/small_disk.h"
#include "support/temp_folder.h"

namespace velmaris {
namespace {

constexpr uint64_t kMb = 1024 * 1024;

/// Waits until the clock the file systems stamp changes with has passed the change time of `path`, so that what
/// was made before the measure's start is not taken for what a program wrote after it.
void PassChangeTimeOf(const std::string& path) {
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
  for (timespec now{};;) {
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    if (now.tv_sec > st.st_ctim.tv_sec || (now.tv_sec == st.st_ctim.tv_sec && now.tv_nsec > st.st_ctim.tv_nsec)) {
      return;
    }
    ::usleep(1000);
  }
}

void WriteBytes(const std::string& path, size_t size) { ASSERT_TRUE(WriteFileBytes(path, std::string(size, 'x'))) << path; }

/// A folder `levels` deep below `top` (names of 20 characters, so that the whole path is longer than a path may be),
/// made with descriptors; the deepest folder holds a file.
void MakeDeepTree(const std::string& top, int levels) {
  int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (int level = 0; level < levels; ++level) {
    ASSERT_EQ(::mkdirat(fd, "a_deep_folder_level_", 0777), 0) << level;
    const int child = ::openat(fd, "a_deep_folder_level_", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    ASSERT_GE(child, 0) << level;
    fd = child;
  }
  const int file = ::openat(fd, "bottom.txt", O_WRONLY | O_CREAT, 0666);
  ASSERT_GE(file, 0);
  ASSERT_EQ(::write(file, "x", 1), 1);
  ::close(file);
  ::close(fd);
}

// Each row: what a program does in its working folder (which already holds velmaris's own file and folder), how
// the measure counts it, and that removing what it wrote leaves velmaris's files as they were and nothing of the
// program's. Links are never followed: a file outside reached by a link is neither counted nor removed.
TEST(ProgramWrites, CountsWhatAProgramWroteAndRemovesIt) {
  struct Case {
    const char* name;
    std::function<void(const TempFolder& temp, const std::string& work)> write;
    uint64_t atLeast;  // bytes the measure finds at least
    uint64_t below;    // and fewer than these (0: unmeasurable)
  };
  const Case cases[] = {
      {"nothing", [](const TempFolder&, const std::string&) {}, 0, 1},
      {"one file of 3 MB",
       [](const TempFolder&, const std::string& work) { WriteBytes(work + "/out.bin", 3 * kMb); }, 3 * kMb,
       3 * kMb + 64 * 1024},
      // Many empty files each cost an inode and a folder entry: a block each.
      {"2,000 empty files",
       [](const TempFolder&, const std::string& work) {
         ASSERT_TRUE(CreateFolder(work + "/many"));
         for (int i = 0; i < 2000; ++i) WriteBytes(work + "/many/f" + std::to_string(i), 0);
       },
       2000 * 4096, 2100 * 4096},
      // A sparse file counts at its length: whoever copies it later writes it whole.
      {"a sparse file of 64 MB",
       [](const TempFolder&, const std::string& work) {
         const int fd = ::open((work + "/sparse.bin").c_str(), O_WRONLY | O_CREAT, 0666);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::pwrite(fd, "x", 1, static_cast<off_t>(64 * kMb)), 1);
         ::close(fd);
       },
       64 * kMb, 65 * kMb},
      // One file named by 100 hard links counts once.
      {"a file of 1 MB with 100 hard links",
       [](const TempFolder&, const std::string& work) {
         WriteBytes(work + "/linked.bin", kMb);
         for (int i = 0; i < 100; ++i) {
           ASSERT_EQ(::link((work + "/linked.bin").c_str(), (work + "/l" + std::to_string(i)).c_str()), 0);
         }
       },
       kMb, kMb + 64 * 1024},
      // A link to a file outside counts as the link; the file outside is not touched.
      {"a link to a large file outside",
       [](const TempFolder& temp, const std::string& work) {
         ASSERT_EQ(::symlink(temp.File("outside/big.bin").c_str(), (work + "/big.bin").c_str()), 0);
         ASSERT_EQ(::symlink(temp.File("outside").c_str(), (work + "/outside").c_str()), 0);
       },
       4096, 64 * 1024},
      // Velmaris's own file rewritten counts whole.
      {"velmaris's file rewritten",
       [](const TempFolder&, const std::string& work) { WriteBytes(work + "/input.txt", 2 * kMb); }, 2 * kMb,
       2 * kMb + 64 * 1024},
      // A tree deeper than a path may be long cannot be measured: the bound counts as met.
      {"a tree 300 folders deep",
       [](const TempFolder&, const std::string& work) { MakeDeepTree(work + "/own", 300); }, 0, 0},
      // A folder made unreadable by its owner is read all the same.
      {"an unreadable folder",
       [](const TempFolder&, const std::string& work) {
         ASSERT_TRUE(CreateFolder(work + "/locked"));
         WriteBytes(work + "/locked/hidden.bin", 2 * kMb);
         ASSERT_EQ(::chmod((work + "/locked").c_str(), 0), 0);
       },
       2 * kMb, 2 * kMb + 64 * 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    const std::string work = temp.File("work");
    temp.Write("work/input.txt", "velmaris's input");
    temp.Write("work/own/kept.txt", "velmaris's file in its folder");
    temp.Write("outside/big.bin", std::string(2 * kMb, 'o'));
    PassChangeTimeOf(temp.File("work/own/kept.txt"));
    PassChangeTimeOf(work);
    const ProgramWrites writes({work, temp.File("missing")});
    ASSERT_NO_FATAL_FAILURE(c.write(temp, work));

    const WrittenMeasure measure = writes.Measure();
    if (c.below == 0) {
      EXPECT_TRUE(measure.unmeasurable);
      // Named by the measured folder: no name the program chose below it reaches a message.
      EXPECT_EQ(measure.why, "a folder below " + work + " lies more than 128 folders deep");
      EXPECT_TRUE(ExceedsWriteBound(WriteBound{1024, 1024 * kMb}, measure));
    } else {
      EXPECT_FALSE(measure.unmeasurable) << measure.why;
      EXPECT_GE(measure.bytes, c.atLeast);
      EXPECT_LT(measure.bytes, c.below);
    }

    writes.RemoveWritten();
    std::vector<std::string> left;
    for (const FolderEntry& entry : ListFolder(work)) left.push_back(entry.name);
    const bool rewroteInput = std::string(c.name) == "velmaris's file rewritten";
    const std::vector<std::string> expected =
        rewroteInput ? std::vector<std::string>{"own"} : std::vector<std::string>{"input.txt", "own"};
    EXPECT_EQ(left, expected);
    if (!rewroteInput) {
      EXPECT_EQ(temp.Read("work/input.txt"), "velmaris's input");
    }
    std::vector<std::string> inOwn;
    for (const FolderEntry& entry : ListFolder(work + "/own")) inOwn.push_back(entry.name);
    EXPECT_EQ(inOwn, std::vector<std::string>{"kept.txt"});
    EXPECT_EQ(temp.Read("outside/big.bin").size(), 2 * kMb);
  }
}

// A measure stops once it has found more than it was asked to look for: a folder of very many files costs no more
// than the bound's worth of them.
TEST(ProgramWrites, AMeasureStopsAboveTheBound) {
  TempFolder temp;
  const std::string work = temp.File("work");
  ASSERT_TRUE(CreateFolder(work));
  PassChangeTimeOf(work);
  const ProgramWrites writes({work});
  for (int i = 0; i < 50; ++i) WriteBytes(work + "/f" + std::to_string(i), kMb);
  const WrittenMeasure stopped = writes.Measure(4 * kMb);
  EXPECT_GT(stopped.bytes, 4 * kMb);
  EXPECT_LT(stopped.bytes, 6 * kMb);
  EXPECT_TRUE(ExceedsWriteBound(WriteBound{4, 4 * kMb}, stopped));
  EXPECT_FALSE(ExceedsWriteBound(WriteBound{64, 64 * kMb}, writes.Measure()));
}

// A file written and removed while it is still held open keeps its room on the disk: it counts until it is closed.
// One held open outside the folders does not.
TEST(ProgramWrites, AFileRemovedButHeldOpenCounts) {
  TempFolder temp;
  const std::string work = temp.File("work");
  ASSERT_TRUE(CreateFolder(work));
  PassChangeTimeOf(work);
  const ProgramWrites writes({work});
  const std::string block(kMb, 'x');
  int held[2] = {-1, -1};
  const std::string paths[2] = {work + "/held", temp.File("outside")};
  for (int f = 0; f < 2; ++f) {
    held[f] = ::open(paths[f].c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held[f], 0);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(::write(held[f], block.data(), block.size()), static_cast<ssize_t>(kMb));
    ASSERT_EQ(::unlink(paths[f].c_str()), 0);
  }
  const WrittenMeasure open = writes.Measure();
  EXPECT_GE(open.bytes, 3 * kMb);
  EXPECT_LT(open.bytes, 4 * kMb);
  ::close(held[0]);
  EXPECT_LT(writes.Measure().bytes, kMb);
  ::close(held[1]);
}

// The reason names the limit and its setting; where the disk had less room than the limit, the room; and what could
// not be measured.
TEST(ProgramWrites, TheReasonNamesTheBoundAndItsSetting) {
  struct Case {
    WriteBound bound;
    WrittenMeasure measure;
    const char* reason;
  };
  const Case cases[] = {
      {{8, 8 * kMb}, {9 * kMb, false, ""},
       "The program exceeded its limit of 8 MB written in total (WriteLimitMB in section [Sandbox] of the settings "
       "file); what it wrote was removed."},
      {{8, 8 * kMb}, {0, true, "a folder below /w lies more than 128 folders deep"},
       "The program exceeded its limit of 8 MB written in total (WriteLimitMB in section [Sandbox] of the settings "
       "file): a folder below /w lies more than 128 folders deep, which cannot be measured; what it wrote was "
       "removed."},
      {{1024, 50 * kMb, true, 100 * kMb}, {60 * kMb, false, ""},
       "The program exceeded the room left on its disk: 100 MB were free, of which 50 MB stay for velmaris's records, "
       "below its limit of 1024 MB written in total (WriteLimitMB in section [Sandbox] of the settings file); what it "
       "wrote was removed."},
  };
  for (const Case& c : cases) EXPECT_EQ(WriteLimitReason(c.bound, c.measure), c.reason);
  WriteBound low{1024, 50 * kMb, true, 100 * kMb, 25 * kMb};
  WrittenMeasure filling{kMb, false, "", true};
  EXPECT_TRUE(ExceedsWriteBound(low, filling));
  EXPECT_EQ(WriteLimitReason(low, filling),
            "The disk of the program's folders fell below 25600 KB free while it ran (files it removed but holds open "
            "count too), short of its limit of 1024 MB written in total (WriteLimitMB in section [Sandbox] of the "
            "settings file); it was ended and what it wrote was removed.");
}

// A disk that fell below its floor while the program wrote within its bound was filled by others: the run's end is
// the disk's failure, not the program's. Beyond its bound, or unmeasurable, the program filled it.
TEST(ProgramWrites, ADiskFilledWhileTheProgramWroteWithinItsBoundWasFilledByOthers) {
  const WriteBound bound{1024, 50 * kMb, true, 100 * kMb, 25 * kMb};
  struct Case {
    WrittenMeasure measure;
    bool byOthers;
  };
  const Case cases[] = {
      {{kMb, false, "", true}, true},
      {{50 * kMb, false, "", true}, true},
      {{51 * kMb, false, "", true}, false},
      {{0, true, "a folder below /w cannot be read", true}, false},
      {{kMb, false, "", false}, false},
      {{60 * kMb, false, "", false}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DiskFilledByOthers(bound, c.measure), c.byOthers) << c.measure.bytes << " " << c.measure.diskLow;
  }
}

// On a disk with less room than the limit, the room but a reserve (64 MB, or half the room on a small disk) bounds
// the program; on one with more, the limit. Either way the disk keeps half the reserve while the program runs.
TEST(ProgramWrites, TheBoundIsTheLimitOrTheRoomLeftOnTheDisk) {
  struct Case {
    int diskMb;
    unsigned limitMb;
    bool byRoom;
    uint64_t bytes;
    uint64_t floor;  // half the reserve
  };
  const Case cases[] = {{200, 1024, true, 136 * kMb, 32 * kMb},
                        {96, 1024, true, 48 * kMb, 24 * kMb},
                        {96, 8, false, 8 * kMb, 24 * kMb}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.diskMb) + " MB disk, limit " + std::to_string(c.limitMb) + " MB");
    TempFolder temp;
    const std::string disk = temp.File("disk");
    ASSERT_TRUE(CreateFolder(disk));
    const SmallDisk small(disk, c.diskMb * 1024);
    if (!small.mounted()) GTEST_SKIP() << small.why();
    const WriteBound bound = WriteBoundFor(c.limitMb, disk);
    EXPECT_EQ(bound.byRoom, c.byRoom);
    EXPECT_EQ(bound.bytes, c.bytes);
    EXPECT_EQ(bound.freeBytes, static_cast<uint64_t>(c.diskMb) * kMb);
    EXPECT_EQ(bound.floorBytes, c.floor);
  }
}

/// Keeps this thread, and the threads and processes it starts, on the one processor it runs on while it lives.
class OneProcessor {
 public:
  OneProcessor() {
    saved_ = ::sched_getaffinity(0, sizeof before_, &before_) == 0;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(::sched_getcpu(), &one);
    if (saved_) ::sched_setaffinity(0, sizeof one, &one);
  }
  ~OneProcessor() {
    if (saved_) ::sched_setaffinity(0, sizeof before_, &before_);
  }
  OneProcessor(const OneProcessor&) = delete;
  OneProcessor& operator=(const OneProcessor&) = delete;

 private:
  cpu_set_t before_{};
  bool saved_ = false;
};

/// Puts the process `pid` last in its processor's queue: the idle policy (it runs only when no other thread of the
/// processor wants to, and a thread that wakes takes the processor from it at once), in the shortest slices.
void RunLast(pid_t pid) {
  ASSERT_TRUE(SetPolicyWithShortSlices(pid, SCHED_IDLE)) << "errno " << errno;
}

/// Starts `argv` in `folder` as a program of `guard`'s run (its mark in the environment) or as some other process.
void StartWriter(ChildProcess& child, const std::vector<std::string>& argv, const std::string& folder,
                 const ProcessTreeGuard* guard) {
  std::vector<std::string> environment{"PATH=/usr/bin:/bin"};
  if (guard != nullptr) environment.push_back(guard->MarkEntry());
  std::string error;
  ASSERT_TRUE(child.Start(argv, folder, error, &environment)) << error;
  child.CloseStdin();
}

// A program that writes as fast as the page cache takes it (64 KB write calls, up to 512 MB), with a bound of 64 MB
// on a disk of its own (no other writer moves its room): the room watch stops it near its bound, finds it beyond
// and ends it, and what it wrote by then is within kWriteMarginBytes of the bound. The margin holds while the
// watch's thread wakes within a few milliseconds of its time; the test makes that so whatever the machine's load:
// the writer shares the one processor of the watch's thread and runs last there (RunLast), so a loaded machine that
// keeps the thread waiting for the processor keeps the writer waiting too, and a woken thread takes the processor
// from the writer at its next return from a write call. (It starts at full priority, the first of its 64 MB being
// far from any stop.)
TEST(ProgramWrites, AFastWriterIsEndedWithinTheMarginOfItsBound) {
  TempFolder temp;
  const std::string disk = temp.File("disk");
  ASSERT_TRUE(CreateFolder(disk));
  const SmallDisk small(disk, 768 * 1024);
  if (!small.mounted()) GTEST_SKIP() << small.why();
  const OneProcessor oneProcessor;
  ProcessTreeGuard guard;
  ASSERT_TRUE(guard.ok()) << guard.error();
  const ProgramWrites writes({disk});
  const WriteBound bound = WriteBoundFor(64, disk);
  ASSERT_EQ(bound.bytes, 64 * kMb);
  RoomWatch watch(writes, disk, bound, guard);
  ChildProcess writer;
  ASSERT_NO_FATAL_FAILURE(StartWriter(
      writer, {"/bin/dd", "if=/dev/zero", "of=fast.bin", "bs=64K", "count=8192", "status=none"}, disk, &guard));
  ASSERT_NO_FATAL_FAILURE(RunLast(writer.Pid()));
  const DrainResult drained = writer.Drain(120000, 10, {});
  watch.Stop();
  ASSERT_TRUE(watch.Ended()) << "the writer ended by itself, exit " << drained.exitCode;
  EXPECT_EQ(drained.exitCode, 128 + SIGKILL);
  const WrittenMeasure found = watch.Found();
  EXPECT_GT(found.bytes, bound.bytes);
  const uint64_t written = writes.Measure().bytes;
  std::cout << "written when ended: " << written / 1024 << " KB, bound " << bound.bytes / 1024 << " KB\n";
  EXPECT_LE(written, bound.bytes + kWriteMarginBytes);
  EXPECT_EQ(WriteLimitReason(bound, found),
            "The program exceeded its limit of 64 MB written in total (WriteLimitMB in section [Sandbox] of the "
            "settings file); what it wrote was removed.");
}

// Room lost to another process's writes on the same disk stops the program for a measure now and then, but never
// ends it: below its bound it goes on and ends by itself, with all it wrote.
TEST(ProgramWrites, RoomLostToOthersWritesDoesNotEndTheProgram) {
  TempFolder temp;
  const std::string disk = temp.File("disk");
  ASSERT_TRUE(CreateFolder(disk));
  const SmallDisk small(disk, 768 * 1024);
  if (!small.mounted()) GTEST_SKIP() << small.why();
  ASSERT_TRUE(CreateFolder(disk + "/run") && CreateFolder(disk + "/other"));
  ProcessTreeGuard guard;
  ASSERT_TRUE(guard.ok()) << guard.error();
  const ProgramWrites writes({disk + "/run"});
  const WriteBound bound = WriteBoundFor(64, disk + "/run");
  RoomWatch watch(writes, disk + "/run", bound, guard);
  // 48 MB, then a wait for the file "go", then 8 MB more: 56 MB in all.
  ChildProcess program;
  ASSERT_NO_FATAL_FAILURE(StartWriter(program,
                                      {"/bin/sh", "-c",
                                       "dd if=/dev/zero of=first.bin bs=1M count=48 status=none && "
                                       "while [ ! -e go ]; do sleep 0.01; done && "
                                       "dd if=/dev/zero of=second.bin bs=1M count=8 status=none && echo done"},
                                      disk + "/run", &guard));
  while (GetPathKind(disk + "/run/first.bin") != PathKind::File || writes.Measure().bytes < 48 * kMb) {
    ASSERT_TRUE(program.Running());
    ::usleep(10000);
  }
  ChildProcess other;
  ASSERT_NO_FATAL_FAILURE(
      StartWriter(other, {"/bin/dd", "if=/dev/zero", "of=big.bin", "bs=1M", "count=256", "status=none"},
                  disk + "/other", nullptr));
  EXPECT_EQ(other.Drain(120000, 10, {}).exitCode, 0);
  ASSERT_TRUE(WriteFileBytes(disk + "/run/go", ""));
  const DrainResult drained = program.Drain(120000, 10, {});
  watch.Stop();
  EXPECT_FALSE(watch.Ended());
  EXPECT_EQ(drained.exitCode, 0) << drained.err;
  EXPECT_EQ(drained.out, "done\n");
  EXPECT_GE(writes.Measure().bytes, 56 * kMb);
}

}  // namespace
}  // namespace velmaris
