// The host user of generated programs: which id a velmaris run as root gives them, the folders given to that id
// before they run, and the limits of that id's processes, which a root without CAP_SYS_RESOURCE reaches too.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/confinement/program_user.h"
#include "support/as_unprivileged_user.h"
#include "support/temp_folder.h"

namespace velmaris {
namespace {

TEST(ProgramUserTest, AsRootTheProgramsTakeTheSetIdOrTheDefaultNeverRoot) {
  if (::geteuid() != 0) {
    EXPECT_EQ(ProgramUserId(), std::nullopt);
    EXPECT_EQ(ProgramUid(), ::getuid());
    EXPECT_EQ(ProgramGid(), ::getgid());
    EXPECT_TRUE(ProgramUserCommand().empty());
    return;
  }
  struct Case {
    const char* value;  // nullptr: unset
    unsigned id;
  };
  const Case cases[] = {
      {nullptr, kDefaultProgramUserId}, {"", kDefaultProgramUserId},        {"4000", 4000},
      {"0", kDefaultProgramUserId},     {"-5", kDefaultProgramUserId},      {"12ab", kDefaultProgramUserId},
      {"2147483647", 2147483647U},      {"2147483648", kDefaultProgramUserId}, {"99999999999", kDefaultProgramUserId},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
    const ScopedEnvironment setting = c.value == nullptr ? ScopedEnvironment::Unset(kProgramUserVariable)
                                                         : ScopedEnvironment(kProgramUserVariable, c.value);
    EXPECT_EQ(ProgramUserId(), c.id);
    EXPECT_EQ(ProgramUid(), c.id);
    EXPECT_EQ(ProgramGid(), c.id);
    const std::string id = std::to_string(c.id);
    EXPECT_EQ(ProgramUserCommand(),
              (std::vector<std::string>{"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups",
                                        "--bounding-set=-all", "--inh-caps=-all", "--ambient-caps=-all", "--"}));
  }
}

TEST(ProgramUserTest, AsAnUnprivilegedUserTheProgramsKeepItsId) {
  if (::getuid() != 0) GTEST_SKIP() << "not run as root: the test ran as this unprivileged user already";
  if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "/usr/bin/setpriv is missing (package util-linux)";
  testing_support::ExpectPassesAsUnprivilegedUser(
      "velmaris-program-user-", "ProgramUserTest.AsRootTheProgramsTakeTheSetIdOrTheDefaultNeverRoot", true, false,
      120000);
}

/// The owner and group of `path` itself (a link is not followed); -1 when it is missing.
std::pair<long, long> OwnerOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {-1, -1};
  return {st.st_uid, st.st_gid};
}

TEST(ProgramUserTest, AFolderIsGivenWholeButNotWhatItsLinksName) {
  if (::geteuid() != 0) GTEST_SKIP() << "only a velmaris run as root gives folders away";
  const ScopedEnvironment setting(kProgramUserVariable, "4001");
  TempFolder root;
  root.Write("outside.txt", "root's");
  root.Write("run/input.txt", "given");
  root.Write("run/deep/er/file.txt", "x");
  ASSERT_EQ(::symlink(root.File("outside.txt").c_str(), root.File("run/link").c_str()), 0);
  ASSERT_EQ(::mkfifo(root.File("run/pipe").c_str(), 0600), 0);
  std::string error;
  ASSERT_TRUE(GiveToProgramUser(root.File("run"), error)) << error;
  const std::pair<long, long> given{4001, 4001};
  for (const char* entry : {"run", "run/input.txt", "run/deep", "run/deep/er", "run/deep/er/file.txt", "run/link",
                            "run/pipe"}) {
    EXPECT_EQ(OwnerOf(root.File(entry)), given) << entry;
  }
  EXPECT_EQ(OwnerOf(root.File("outside.txt")), (std::pair<long, long>{0, 0}));
  // One file alone, and a second time: nothing left to give.
  root.Write("single.txt", "x");
  ASSERT_TRUE(GiveToProgramUser(root.File("single.txt"), error)) << error;
  EXPECT_EQ(OwnerOf(root.File("single.txt")), given);
  EXPECT_TRUE(GiveToProgramUser(root.File("run"), error)) << error;
  EXPECT_FALSE(GiveToProgramUser(root.File("missing"), error));
  EXPECT_NE(error.find(root.File("missing")), std::string::npos) << error;
}

// A working folder that holds velmaris's own folder (a Wine runner's root prefix) gives everything but that folder:
// the root prefix given away would be refused by its own server, and would be the programs' to change.
TEST(ProgramUserTest, AGivenFolderStopsAtTheFoldersItKeeps) {
  if (::geteuid() != 0) GTEST_SKIP() << "only a velmaris run as root gives folders away";
  const ScopedEnvironment setting(kProgramUserVariable, "4001");
  TempFolder root;
  root.Write("run/input.txt", "given");
  root.Write("run/Wine/win64/system.reg", "root's");
  root.Write("run/Wine/s/session/tmp/file", "root's");
  std::string error;
  ASSERT_TRUE(GiveToProgramUser(root.File("run"), error, {root.File("run/Wine")})) << error;
  EXPECT_EQ(OwnerOf(root.File("run")), (std::pair<long, long>{4001, 4001}));
  EXPECT_EQ(OwnerOf(root.File("run/input.txt")), (std::pair<long, long>{4001, 4001}));
  for (const char* kept : {"run/Wine", "run/Wine/win64", "run/Wine/win64/system.reg", "run/Wine/s/session/tmp"}) {
    EXPECT_EQ(OwnerOf(root.File(kept)), (std::pair<long, long>{0, 0})) << kept;
  }
  // A folder below a kept one is given when it is named itself (a session's own folders).
  ASSERT_TRUE(GiveToProgramUser(root.File("run/Wine/s/session/tmp"), error, {root.File("run/Wine")})) << error;
  EXPECT_EQ(OwnerOf(root.File("run/Wine/s/session/tmp/file")), (std::pair<long, long>{4001, 4001}));
}

/// What a process of the program user `id` may do in the folder `folder` (open before it takes the id, so only the
/// folder's own modes count, not those of the temporary folders above it): 0 when it reads "file" and cannot make
/// "new"; 1 when it cannot read; 2 when it could write.
int ProgramUserReadsOnly(int folder, unsigned id) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (BecomeProgramUser(id) != 0) ::_exit(3);
    const int file = ::openat(folder, "file", O_RDONLY);
    char byte = 0;
    if (file < 0 || ::read(file, &byte, 1) != 1) ::_exit(1);
    ::_exit(::openat(folder, "new", O_WRONLY | O_CREAT, 0600) >= 0 ? 2 : 0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// The size of the access ACL stored on `path`; 0 when it has none.
ssize_t AclSizeOf(const std::string& path) {
  const ssize_t size = ::getxattr(path.c_str(), "system.posix_acl_access", nullptr, 0);
  return size < 0 ? 0 : size;
}

// A compile's source folder may be open to root only (a temporary folder): the program user is let read and enter it,
// never write it; a folder it may read already is left as it is, and a second opening adds nothing.
TEST(ProgramUserTest, AFolderClosedToTheProgramUserIsOpenedToItForReadingOnly) {
  if (::geteuid() != 0) GTEST_SKIP() << "only a velmaris run as root has programs of another user";
  const ScopedEnvironment setting(kProgramUserVariable, "4003");
  TempFolder root;
  struct Case {
    const char* name;
    mode_t mode;
    bool opened;  // an ACL entry is added
  } const cases[] = {{"open to root only", 0700, true}, {"open to root's group", 0750, true},
                     {"open to all", 0755, false}, {"enterable by all", 0711, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = root.File(c.name);
    root.Write(std::string(c.name) + "/file", "source");
    ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
    std::string error;
    ASSERT_TRUE(LetProgramUserRead(folder, error)) << error;
    EXPECT_EQ(AclSizeOf(folder) > 0, c.opened);
    const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ProgramUserReadsOnly(fd, 4003), 0);
    ::close(fd);
    // Root's group gets no more than it had; the owner keeps all.
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0707, c.mode & 0707);
    const ssize_t size = AclSizeOf(folder);
    ASSERT_TRUE(LetProgramUserRead(folder, error)) << error;
    EXPECT_EQ(AclSizeOf(folder), size);
  }
  std::string error;
  EXPECT_FALSE(LetProgramUserRead(root.File("missing"), error));
  EXPECT_NE(error.find(root.File("missing")), std::string::npos) << error;
}

/// The soft data limit /proc shows for `pid`, as its text ("unlimited" or bytes).
std::string SoftDataLimitOf(int pid) {
  std::string limits;
  ReadFileBytes("/proc/" + std::to_string(pid) + "/limits", limits);
  const size_t at = limits.find("Max data size");
  if (at == std::string::npos) return {};
  const size_t start = limits.find_first_not_of(' ', at + 13);
  return limits.substr(start, limits.find(' ', start) - start);
}

TEST(ProgramUserTest, TheLimitsOfAProcessOfTheProgramUserAreReachedAsRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "only a velmaris run as root has programs of another user";
  const ScopedEnvironment setting(kProgramUserVariable, "4002");
  ChildProcess program;
  std::string error;
  ASSERT_TRUE(program.Start({"/usr/bin/setpriv", "--reuid=4002", "--regid=4002", "--clear-groups", "/bin/sleep", "60"},
                            "", error))
      << error;
  // Once it runs as that user (setpriv has started sleep).
  for (int i = 0; i < 200 && OwnerOf("/proc/" + std::to_string(program.Pid())).first != 4002; ++i) ::usleep(10000);
  rlimit old{};
  ASSERT_EQ(ProgramLimitOf(program.Pid(), RLIMIT_DATA, nullptr, &old), 0);
  const rlimit bound{64 << 20, old.rlim_max};
  EXPECT_EQ(ProgramLimitOf(program.Pid(), RLIMIT_DATA, &bound, nullptr), 0);
  EXPECT_EQ(SoftDataLimitOf(program.Pid()), std::to_string(64 << 20));
  EXPECT_EQ(ProgramLimitOf(program.Pid(), RLIMIT_DATA, &old, nullptr), 0);
  EXPECT_EQ(::getuid(), 0U);  // this process's other threads kept root
  program.TerminateGroup(0);
}

}  // namespace
}  // namespace velmaris
