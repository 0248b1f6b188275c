#include "platform/confinement/program_cgroup.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmaris {
namespace {

constexpr int kJoinFailed = 90;

bool Exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

/// Touches `megabytes` of fresh memory, page by page; 0 when all of it could be written.
int TouchMemory(unsigned megabytes) {
  const size_t bytes = static_cast<size_t>(megabytes) << 20;
  void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return 1;
  auto* bytesOf = static_cast<volatile unsigned char*>(block);
  for (size_t at = 0; at < bytes; at += 4096) bytesOf[at] = 1;
  ::munmap(block, bytes);
  return 0;
}

/// Starts `count` children that wait to be killed; the number that started (a failed fork stops it). Ends and
/// reaps them before it returns.
int StartProcesses(int count) {
  std::vector<pid_t> started;
  for (int i = 0; i < count; ++i) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::pause();
      ::_exit(0);
    }
    if (pid < 0) break;
    started.push_back(pid);
  }
  for (const pid_t pid : started) ::kill(pid, SIGKILL);
  for (const pid_t pid : started) ::waitpid(pid, nullptr, 0);
  return static_cast<int>(started.size());
}

/// What a child that joined the group does; its result becomes the child's exit code.
using ChildWork = int (*)();

/// Forks a child that joins `group` and does `work`; its wait status.
int RunInGroup(const ProgramCgroup& group, ChildWork work) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (ProgramCgroup::JoinFromChild(group.procsFds().data(), group.procsFds().size()) != 0) ::_exit(kJoinFailed);
    ::_exit(work());
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

struct LimitCase {
  const char* name;
  ChildWork work;
  bool killed;         // ended by SIGKILL (the group's out-of-memory killer)
  int exitCode;        // else its exit code
  const char* reason;  // Reason() after the run
};

TEST(PlatformProgramCgroup, NamesTheLimitAProgramMet) {
  ProgramLimits limits;
  limits.memoryMb = 64;
  limits.processes = 8;
  const LimitCase cases[] = {
      {"memory past the limit", [] { return TouchMemory(256); }, true, 0,
       "The program exceeded its memory limit of 64 MB."},
      // The child itself is one of the 8: 7 more start, the 8th fork fails.
      {"processes past the limit", [] { return StartProcesses(20); }, false, 7,
       "The program exceeded its process limit of 8 processes."},
      {"within both limits", [] { return TouchMemory(16) + StartProcesses(3); }, false, 3, ""},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramCgroup group(limits);
    if (!group.ok()) GTEST_SKIP() << group.why();
    const int status = RunInGroup(group, c.work);
    if (c.killed) {
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      EXPECT_EQ(WTERMSIG(status), SIGKILL);
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << status;
      EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
    }
    EXPECT_EQ(group.Reason(), c.reason);
  }
}

TEST(PlatformProgramCgroup, EndsWhatIsLeftAndRemovesTheGroup) {
  std::vector<std::string> folders;
  pid_t child = -1;
  {
    ProgramCgroup group(ProgramLimits{});
    if (!group.ok()) GTEST_SKIP() << group.why();
    folders = group.folders();
    ASSERT_FALSE(folders.empty());
    for (const std::string& folder : folders) EXPECT_TRUE(Exists(folder)) << folder;
    // A child in the group that would wait for ever; joined before the parent goes on (the pipe's end-of-file).
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    child = ::fork();
    if (child == 0) {
      ::close(ready[0]);
      if (ProgramCgroup::JoinFromChild(group.procsFds().data(), group.procsFds().size()) != 0) ::_exit(kJoinFailed);
      ::close(ready[1]);
      ::pause();
      ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    while (::read(ready[0], &byte, 1) < 0 && errno == EINTR) {
    }
    ::close(ready[0]);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  for (const std::string& folder : folders) EXPECT_FALSE(Exists(folder)) << folder;
}

TEST(PlatformProgramCgroup, LeavesNothingWhenOnlyPartOfItCouldBeMade) {
  // Where the group has two folders (the v1 memory and pids hierarchies), the names the next groups take are
  // taken in the second hierarchy beforehand: the first folder is made, the second cannot be, and the first must go.
  std::string first;
  std::string second;
  {
    ProgramCgroup group(ProgramLimits{});
    if (!group.ok()) GTEST_SKIP() << group.why();
    if (group.folders().size() != 2) GTEST_SKIP() << "the group has one folder";
    first = group.folders()[0];
    second = group.folders()[1];
  }
  const size_t dash = second.rfind('-');
  const std::string stem = second.substr(0, dash + 1);
  const unsigned last = static_cast<unsigned>(std::stoul(second.substr(dash + 1)));
  std::vector<std::string> taken;
  for (unsigned next = last + 1; next <= last + 3; ++next) {
    taken.push_back(stem + std::to_string(next));
    ASSERT_EQ(::mkdir(taken.back().c_str(), 0755), 0) << taken.back();
  }
  {
    ProgramCgroup group(ProgramLimits{});
    EXPECT_FALSE(group.ok());
    EXPECT_NE(group.why().find("File exists"), std::string::npos) << group.why();
  }
  const std::string firstStem = first.substr(0, first.rfind('-') + 1);
  for (unsigned next = last + 1; next <= last + 3; ++next) {
    EXPECT_FALSE(Exists(firstStem + std::to_string(next))) << firstStem << next;
  }
  for (const std::string& folder : taken) EXPECT_EQ(::rmdir(folder.c_str()), 0) << folder;
}

TEST(PlatformProgramCgroup, JoinGivesTheErrorOfAFailedMove) {
  const int closed[] = {-1};
  EXPECT_EQ(ProgramCgroup::JoinFromChild(closed, 1), EBADF);
  EXPECT_EQ(ProgramCgroup::JoinFromChild(nullptr, 0), 0);
}

}  // namespace
}  // namespace velmaris
