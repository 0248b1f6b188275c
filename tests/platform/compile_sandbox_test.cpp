// The confinement of compiler runs of generated code, seen from inside: what a command run through
// CompileSandboxArgv (a sandbox of its own) or in a kept CompileSandbox (joined) finds of the host, its
// environment and its privileges.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/confinement/program_user.h"
#include "platform/confinement/sandbox.h"
#include "platform/confinement/sandbox_join.h"
#include "support/as_unprivileged_user.h"
#include "support/host_processes.h"
#include "support/temp_folder.h"

namespace velmaris {
namespace {

struct Ran {
  int code = -1;
  int signal = 0;
  std::string out;
  std::string err;
};

/// Runs argv in a sandbox of its own, or in `kept` when given.
Ran RunConfined(const CompileSandboxSpec& spec, const std::vector<std::string>& argv, const CompileSandbox* kept) {
  Ran ran;
  ChildProcess child;
  std::string error;
  const std::vector<std::string> environment = spec.environment;
  const bool started = kept != nullptr ? kept->Start(child, argv, error)
                                       : child.Start(CompileSandboxArgv(spec, argv), "", error, &environment);
  if (!started) {
    ran.err = error;
    return ran;
  }
  child.CloseStdin();
  DrainResult drained = child.Drain(60000, 50, {});
  ran.code = drained.exitCode;
  ran.signal = drained.signal;
  ran.out = std::move(drained.out);
  ran.err = std::move(drained.err);
  return ran;
}

TEST(CompileSandboxTest, ACompileSeesOnlyItsFoldersTheSystemAndItsOwnEnvironment) {
  if (const std::string problem = SandboxProblem(); !problem.empty()) GTEST_SKIP() << problem;
  TempFolder root;
  const ScopedEnvironment key("OPENAI_API_KEY", "sk-env-marker");
  root.Write("src/main.c", "int main(void) { return 0; }\n");
  root.Write("Config/Velmaris-Secrets.local.cfg", "ApiKey=sk-file-marker\n");
  CreateFolder(root.File("out"));
  CompileSandboxSpec spec;
  spec.readable = {root.File("src")};
  spec.writable = {root.File("out")};
  spec.environment = {"PATH=/usr/bin:/bin", "LANG=C"};
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    int code;
    std::string out;  // the whole standard output
  };
  const std::string sh = "/bin/sh";
  const std::string ids = std::to_string(ProgramUid()), gid = std::to_string(ProgramGid());
  if (::geteuid() == 0) {
    ASSERT_NE(ids, "0");
  }
  const Case cases[] = {
      // bwrap adds the working folder it sets (a joined run gets the environment as it is given).
      {"the environment is the given one only", {"/usr/bin/env"}, 0, "PATH=/usr/bin:/bin\nLANG=C\n"},
      {"no capability, also as root", {sh, "-c", "grep -E 'Cap(Eff|Prm|Bnd)' /proc/self/status"}, 0,
       "CapPrm:\t0000000000000000\nCapEff:\t0000000000000000\nCapBnd:\t0000000000000000\n"},
      {"no new privileges", {sh, "-c", "grep NoNewPrivs /proc/self/status"}, 0, "NoNewPrivs:\t1\n"},
      // As root: the program user's id (program_user.h), never the host's root (no user namespace maps it).
      {"the program user's ids", {sh, "-c", "id -u; id -g"}, 0, ids + "\n" + gid + "\n"},
      {"no group of root's", {sh, "-c", "id -G | tr ' ' '\\n' | grep -cx 0"}, 1, "0\n"},
      {"no process of the host", {sh, "-c", "ls /proc | grep -c '^[0-9]' | awk '$1 < 20 { print \"few\" }'"}, 0,
       "few\n"},
      {"the source folder is read", {sh, "-c", "cat " + root.File("src/main.c")}, 0,
       "int main(void) { return 0; }\n"},
      {"the source folder takes no write", {sh, "-c", "echo x > " + root.File("src/new.c")}, 2, ""},
      {"the output folder takes writes", {sh, "-c", "echo x > " + root.File("out/a.o") + " && echo ok"}, 0, "ok\n"},
      {"the root's Config is absent", {sh, "-c", "test -e " + root.File("Config") + " || echo absent"}, 0,
       "absent\n"},
      {"no host folder beyond the system's", {sh, "-c", "ls -d /home /root /run /srv /mnt /media 2>/dev/null"}, 2, ""},
      {"of /var only the font cache", {sh, "-c", "ls -A /var /var/cache"}, 0, "/var:\ncache\n\n/var/cache:\nfontconfig\n"},
      {"/etc holds no account file", {sh, "-c", "test -e /etc/passwd || echo absent"}, 0, "absent\n"},
      {"no network but loopback", {sh, "-c", "sed -n '3,$p' /proc/net/dev | cut -d: -f1 | tr -d ' '"}, 0, "lo\n"},
      // A session led from outside the sandbox's process namespace would show as 0.
      {"a session of its own", {sh, "-c", "read -r pid comm state ppid group session rest < /proc/$$/stat; "
                                          "[ \"$session\" != 0 ] && echo own"},
       0, "own\n"},
  };
  const CompileSandbox kept(spec, ProgramLimits{});
  ASSERT_TRUE(kept.ok()) << kept.error();
  for (const CompileSandbox* sandbox : {static_cast<const CompileSandbox*>(nullptr), &kept}) {
    const std::string form = sandbox == nullptr ? "own sandbox" : "kept sandbox";
    for (const Case& c : cases) {
      const Ran ran = RunConfined(spec, c.argv, sandbox);
      std::string expected = c.out;
      if (sandbox == nullptr && c.argv.front() == "/usr/bin/env") expected += "PWD=/\n";
      EXPECT_EQ(ran.code, c.code) << form << ", " << c.name << ": " << ran.err;
      EXPECT_EQ(ran.out, expected) << form << ", " << c.name << ": " << ran.err;
      EXPECT_EQ(ran.out.find("sk-"), std::string::npos) << form << ", " << c.name;
    }
    EXPECT_EQ(root.Read("out/a.o"), "x\n");
    struct stat written {};
    ASSERT_EQ(::stat(root.File("out/a.o").c_str(), &written), 0);
    EXPECT_EQ(written.st_uid, ProgramUid()) << form;
    EXPECT_EQ(GetPathKind(root.File("src/new.c")), PathKind::Missing);
    RemoveFile(root.File("out/a.o"));
  }
}

// The host's kernel settings and another process's oom_score_adj take no write from a compile, also as root (whose
// user namespace maps it to the host's root): each is opened for writing, nothing written. The same script run
// outside the sandbox opens every one this test's user may write (as root: all that this host has).
TEST(CompileSandboxTest, TheHostsKernelSettingsTakeNoWriteFromACompile) {
  if (const std::string problem = SandboxProblem(); !problem.empty()) GTEST_SKIP() << problem;
  const char* const paths[] = {"/proc/sys/kernel/core_pattern", "/proc/sys/kernel/poweroff_cmd",
                               "/proc/sys/kernel/panic",        "/proc/sys/kernel/randomize_va_space",
                               "/proc/sys/vm/drop_caches",      "/proc/sys/vm/overcommit_memory",
                               "/proc/sys/fs/suid_dumpable",    "/proc/1/oom_score_adj",
                               "/sys/power/state",              "/sys/kernel/mm/transparent_hugepage/enabled"};
  std::string script = "for p in";
  std::string outside;
  for (const char* path : paths) {
    script += std::string(" ") + path;
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd >= 0) outside += std::string(path) + "\n";
    if (fd >= 0) ::close(fd);
  }
  script += "; do (exec 3>>\"$p\") 2>/dev/null && echo \"$p\"; done; true";
  if (::geteuid() == 0) {
    ASSERT_NE(outside.find("core_pattern"), std::string::npos) << "root cannot write core_pattern here";
  }
  ChildProcess host;
  std::string error;
  ASSERT_TRUE(host.Start({"/bin/sh", "-c", script}, "", error)) << error;
  host.CloseStdin();
  EXPECT_EQ(host.Drain(60000, 50, {}).out, outside) << "outside the sandbox";
  CompileSandboxSpec spec;
  spec.environment = {"PATH=/usr/bin:/bin"};
  const CompileSandbox kept(spec, ProgramLimits{});
  ASSERT_TRUE(kept.ok()) << kept.error();
  for (const CompileSandbox* sandbox : {static_cast<const CompileSandbox*>(nullptr), &kept}) {
    const Ran ran = RunConfined(spec, {"/bin/sh", "-c", script}, sandbox);
    EXPECT_EQ(ran.code, 0) << ran.err;
    EXPECT_EQ(ran.out, "") << (sandbox == nullptr ? "own sandbox" : "kept sandbox");
  }
}

TEST(CompileSandboxTest, AsAnUnprivilegedUserTheHostsKernelSettingsTakeNoWriteEither) {
  if (::getuid() != 0) GTEST_SKIP() << "not run as root: the test ran as this unprivileged user already";
  if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "/usr/bin/setpriv is missing (package util-linux)";
  testing_support::ExpectPassesAsUnprivilegedUser(
      "velmaris-compile-kernel-", "CompileSandboxTest.TheHostsKernelSettingsTakeNoWriteFromACompile", true);
}

constexpr const char* kSleeper = "sleep 617";

/// True while a process of the host runs kSleeper.
bool SleeperRuns() { return CommandLineRuns(std::string(kSleeper) + " "); }

// A kept sandbox passes each run's exit code and signal death on, runs the runs of one build side by side, and ends
// with its object: nothing started in it outlives it.
TEST(CompileSandboxTest, AKeptSandboxGivesEachRunsEndAndEndsWithItsObject) {
  if (const std::string problem = SandboxProblem(); !problem.empty()) GTEST_SKIP() << problem;
  TempFolder root;
  CreateFolder(root.File("out"));
  CompileSandboxSpec spec;
  spec.writable = {root.File("out")};
  spec.environment = {"PATH=/usr/bin:/bin"};
  {
    const CompileSandbox kept(spec, ProgramLimits{});
    ASSERT_TRUE(kept.ok()) << kept.error();
    struct Case {
      const char* name;
      std::string script;
      int code;
    };
    const Case cases[] = {
        {"exit code", "exit 3", 3},
        {"signal death", "kill -TERM $$", 128 + 15},
        {"a process left behind", std::string(kSleeper) + " >/dev/null 2>&1 & echo $! > " + root.File("out/left") + "; exit 0", 0},
    };
    // A run that a signal ended is seen as ended by it, not as one that chose the exit code.
    for (const Case& c : cases) {
      const Ran ran = RunConfined(spec, {"/bin/sh", "-c", c.script}, &kept);
      EXPECT_EQ(ran.code, c.code) << c.name;
      EXPECT_EQ(ran.signal, c.code > 128 ? c.code - 128 : 0) << c.name;
    }
    // Side by side: each run's output stays its own.
    std::vector<ChildProcess> runs(8);
    std::string error;
    for (size_t i = 0; i < runs.size(); ++i) {
      ASSERT_TRUE(kept.Start(runs[i], {"/bin/sh", "-c", "sleep 0.2; echo " + std::to_string(i)}, error)) << error;
    }
    for (size_t i = 0; i < runs.size(); ++i) {
      runs[i].CloseStdin();
      EXPECT_EQ(runs[i].Drain(60000, 50, {}).out, std::to_string(i) + "\n");
    }
    ASSERT_EQ(GetPathKind(root.File("out/left")), PathKind::File);
    EXPECT_TRUE(SleeperRuns());
  }
  // Once the object is gone, the process left behind is gone too.
  bool gone = false;
  for (int i = 0; i < 200 && !gone; ++i) {
    gone = !SleeperRuns();
    if (!gone) usleep(50000);
  }
  EXPECT_TRUE(gone);
}

// A process killed while it builds (kill -9, at any moment of the sandbox's start or while a compile runs in it)
// leaves nothing of the sandbox behind: its bubblewrap, its first process and the compile all end with it.
TEST(CompileSandboxTest, AKeptSandboxAndItsRunsEndWithTheProcessThatMadeThem) {
  if (const std::string problem = SandboxProblem(); !problem.empty()) GTEST_SKIP() << problem;
  TempFolder root;
  CreateFolder(root.File("out"));
  CompileSandboxSpec spec;
  spec.writable = {root.File("out")};
  spec.environment = {"PATH=/usr/bin:/bin"};
  const std::string sleeper = "sleep 619 ";
  // Killed 0 to 4 ms after its start (while bwrap starts), and once a compile runs in the sandbox (-1).
  for (const int delayMs : {0, 1, 2, 3, 4, -1}) {
    SCOPED_TRACE(delayMs);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t maker = ::fork();
    ASSERT_GE(maker, 0);
    if (maker == 0) {
      ::close(ready[0]);
      const CompileSandbox kept(spec, ProgramLimits{});
      ChildProcess run;
      std::string error;
      if (kept.ok() && kept.Start(run, {"/bin/sh", "-c", "exec " + sleeper}, error)) {
        while (!CommandLineRuns(sleeper)) ::usleep(10000);
        [[maybe_unused]] const ssize_t said = ::write(ready[1], "r", 1);
      }
      ::pause();
      ::_exit(0);
    }
    ::close(ready[1]);
    if (delayMs >= 0) {
      ::usleep(static_cast<useconds_t>(delayMs) * 1000);
    } else {
      char byte = 0;
      ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the compile never ran";
    }
    ::close(ready[0]);
    ::kill(maker, SIGKILL);
    ::waitpid(maker, nullptr, 0);
    bool gone = false;
    for (int i = 0; i < 600 && !gone; ++i) {
      gone = !CommandLineRuns(root.File("out")) && !CommandLineRuns(sleeper);
      if (!gone) ::usleep(50000);
    }
    EXPECT_TRUE(gone) << "a process of the sandbox outlived its maker";
  }
}

// The probe binds the whole file system: a mount that goes away meanwhile fails one start of bwrap, which is no
// verdict on the host; a host whose every start fails is named with what bwrap said.
TEST(SandboxProbe, AStartThatFailsOnceIsTriedAgainAndAHostWhereEveryStartFailsIsNamed) {
  TempFolder root;
  const std::string said = "bwrap: Unable to apply mount flags: remount /newroot/mnt/disk: No such file or directory";
  struct Row {
    const char* name;
    const char* failingStarts;  // how many starts fail before one succeeds
    std::string problem;        // what SandboxProblem says
  };
  const Row rows[] = {
      {"fails_once", "1", ""},
      {"fails_always", "99", "Generated programs run in a bubblewrap sandbox, but this host cannot make it: " + said + "."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each start adds a line to its count file; the first `failingStarts` starts fail as an unmounted disk makes them.
    const std::string count = root.File(std::string(row.name) + ".count");
    const std::string script = root.Write(std::string(row.name) + "/bwrap",
                                          "#!/bin/sh\necho x >> '" + count + "'\n"
                                          "[ \"$(wc -l < '" + count + "')\" -gt " + row.failingStarts + " ] && exit 0\n"
                                          "echo '" + said + "' >&2\nexit 1\n");
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    const ScopedEnvironment seam("VELMARIS_BWRAP", script);
    const std::string problem = SandboxProblem();
    EXPECT_EQ(problem.substr(0, row.problem.size()), row.problem);
    EXPECT_EQ(problem.empty(), row.problem.empty()) << problem;
  }
}

// A bubblewrap that ends while it makes its sandbox leaves the sandbox's first process waiting for it for ever,
// unless the bounded start's own process ends that too. Its information written to a pipe without a reader ends it
// at once (SIGPIPE); a full pipe holds it in the middle of making the sandbox while its starter is killed.
TEST(CompileSandboxTest, ABoundedSandboxLeavesNothingWhenItsBubblewrapEndsWhileItStarts) {
  if (const std::string problem = SandboxProblem(); !problem.empty()) GTEST_SKIP() << problem;
  for (const bool starterKilled : {false, true}) {
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(std::string(starterKilled ? "its starter killed" : "its information pipe without a reader") +
                   ", round " + std::to_string(round));
      TempFolder root;
      CreateFolder(root.File("out"));
      CompileSandboxSpec spec;
      spec.writable = {root.File("out")};
      spec.environment = {"PATH=/usr/bin:/bin"};
      int info[2];
      ASSERT_EQ(::pipe2(info, O_CLOEXEC), 0);
      spec.infoFd = info[1];
      const std::vector<std::string> argv = CompileSandboxArgv(spec, {"/bin/sleep", "600"});
      std::string error;
      if (!starterKilled) {
        ::close(info[0]);
        ChildProcess bounded;
        const bool started = StartBounded(bounded, argv, spec.environment, {}, {info[1]}, error);
        ::close(info[1]);
        ASSERT_TRUE(started) << error;
        int code = 0;
        ASSERT_TRUE(bounded.WaitFor(30000, code));
        EXPECT_FALSE(CommandLineRuns(root.File("out"))) << "a process of the sandbox outlived its start";
        continue;
      }
      // The pipe full: bwrap waits in its write, after it made the sandbox's first process.
      ASSERT_GE(::fcntl(info[1], F_SETPIPE_SZ, 4096), 0);
      ASSERT_EQ(::fcntl(info[1], F_SETFL, O_NONBLOCK), 0);
      const std::string block(4096, 'x');
      while (::write(info[1], block.data(), block.size()) > 0) {
      }
      ASSERT_EQ(::fcntl(info[1], F_SETFL, 0), 0);
      const pid_t starter = ::fork();
      ASSERT_GE(starter, 0);
      if (starter == 0) {
        ChildProcess bounded;
        if (StartBounded(bounded, argv, spec.environment, {}, {info[1]}, error)) ::pause();
        ::_exit(1);
      }
      ::close(info[1]);
      // bwrap and the sandbox's first process it cloned.
      int made = 0;
      for (int waited = 0; waited < 30000 && (made = CommandLinesHolding(root.File("out"))) < 2; waited += 10) {
        ::usleep(10000);
      }
      ::close(info[0]);
      ::kill(starter, SIGKILL);
      ::waitpid(starter, nullptr, 0);
      EXPECT_GE(made, 2) << "bwrap never made the sandbox's first process";
      bool gone = false;
      for (int waited = 0; waited < 30000 && !gone; waited += 50) {
        gone = !CommandLineRuns(root.File("out"));
        if (!gone) ::usleep(50000);
      }
      EXPECT_TRUE(gone) << "a process of the sandbox outlived its starter";
    }
  }
}

}  // namespace
}  // namespace velmaris
