// Every compile of generated code runs within a memory and a time limit, confined or not, and a compile that meets
// one fails with the limit and the file named.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "definition/mingw_compiler.h"
#include "platform/files.h"
#include "platform/confinement/program_cgroup.h"
#include "platform/confinement/sandbox.h"
#include "support/as_unprivileged_user.h"
#include "support/mingw_program.h"
#include "support/temp_folder.h"

namespace velmaris {
namespace {

/// Ten lines that expand to 10^9 tokens: the compiler grows until something stops it.
constexpr const char* kPreprocessorBomb =
    "#define A0 x x x x x x x x x x\n"
    "#define A1 A0 A0 A0 A0 A0 A0 A0 A0 A0 A0\n"
    "#define A2 A1 A1 A1 A1 A1 A1 A1 A1 A1 A1\n"
    "#define A3 A2 A2 A2 A2 A2 A2 A2 A2 A2 A2\n"
    "#define A4 A3 A3 A3 A3 A3 A3 A3 A3 A3 A3\n"
    "#define A5 A4 A4 A4 A4 A4 A4 A4 A4 A4 A4\n"
    "#define A6 A5 A5 A5 A5 A5 A5 A5 A5 A5 A5\n"
    "#define A7 A6 A6 A6 A6 A6 A6 A6 A6 A6 A6\n"
    "#define A8 A7 A7 A7 A7 A7 A7 A7 A7 A7 A7\n"
    "int a[] = { A8 };\n";

/// The ways a build runs its compiles: alone in a sandbox of its own, in the sandbox kept for a build of several
/// files, and without the sandbox.
struct Way {
  const char* name;
  bool unconfined;
  bool twoFiles;
};
constexpr Way kWays[] = {{"one file, confined", false, false},
                         {"two files in a kept sandbox", false, true},
                         {"unconfined", true, false}};

/// Skips the ways this host cannot run; false when it cannot.
bool CanRun(const Way& way) {
  return way.unconfined || SandboxProblem().empty();
}

TEST(MinGWCompileLimitsTest, APreprocessorBombFailsItsBuildAtTheMemoryLimitWithTheReasonNamed) {
  if (GetPathKind(kMinGW64Gcc) != PathKind::File) GTEST_SKIP() << kMinGW64Gcc << " is missing: run scripts/setup.sh";
  const ScopedEnvironment memory("VELMARIS_LIMIT_COMPILE_MEMORY_MB", "300");
  for (const Way& way : kWays) {
    if (!CanRun(way)) continue;
    const ScopedEnvironment unconfined(kUnconfinedRunsVariable, way.unconfined ? "1" : "");
    TempFolder root;
    root.Write("src/bomb.c", kPreprocessorBomb);
    if (way.twoFiles) root.Write("src/main.c", "int main(void) { return 0; }\n");
    std::string out, err;
    EXPECT_NE(RunMinGWCompile(kMinGW64Gcc, root.File("src"), root.File("main.exe"), false, out, err), 0) << way.name;
    EXPECT_NE(err.find("\nThe compiler exceeded its memory limit of 300 MB compiling bomb.c.\n"), std::string::npos)
        << way.name << ": " << err;
    EXPECT_EQ(GetPathKind(root.File("main.exe")), PathKind::Missing) << way.name;
  }
}

/// The largest regular file below `folder`, in bytes.
uint64_t LargestFileBelow(const std::string& folder) {
  uint64_t largest = 0;
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    if (it->is_regular_file(error)) largest = std::max<uint64_t>(largest, it->file_size(error));
  }
  return largest;
}

// A constant array of 64 MB makes an object past an output limit of 16 MB: the assembler is ended at the limit, the
// build fails with the limit, its setting and the file named, and nothing the build made is larger than the limit
// (the object cut there is removed).
TEST(MinGWCompileLimitsTest, AnObjectPastTheOutputLimitFailsItsBuildWithTheLimitNamed) {
  if (GetPathKind(kMinGW64Gcc) != PathKind::File) GTEST_SKIP() << kMinGW64Gcc << " is missing: run scripts/setup.sh";
  const ScopedEnvironment output("VELMARIS_LIMIT_COMPILE_OUTPUT_MB", "16");
  for (const Way& way : kWays) {
    if (!CanRun(way)) continue;
    const ScopedEnvironment unconfined(kUnconfinedRunsVariable, way.unconfined ? "1" : "");
    TempFolder root;
    root.Write("src/big.c", "const char big[64 << 20] = {1};\nint main(void) { return big[0]; }\n");
    if (way.twoFiles) root.Write("src/tail.c", "int vl_tail;\n");
    std::string out, err;
    EXPECT_NE(RunMinGWCompile(kMinGW64Gcc, root.File("src"), root.File("main.exe"), false, out, err), 0) << way.name;
    EXPECT_NE(err.find("\nThe compiler exceeded its output size limit of 16 MB (CompileOutputLimitMB in section "
                       "[Sandbox] of the settings file) compiling big.c.\n"),
              std::string::npos)
        << way.name << ": " << err;
    EXPECT_EQ(GetPathKind(root.File("main.exe")), PathKind::Missing) << way.name;
    EXPECT_LT(LargestFileBelow(root.path()), 16u << 20) << way.name;
  }
}

// A source that makes the compiler print without end (here an error for each of 15000 stray bytes, some 1.6 MB of
// messages or more) costs the build no more than the bound of a compiler run's messages: their first and last halves are
// kept, and a line says how much was cut between them.
TEST(MinGWCompileLimitsTest, TheCompilersMessagesAreKeptWithinTheirBoundWithTheCutSaid) {
  if (GetPathKind(kMinGW64Gcc) != PathKind::File) GTEST_SKIP() << kMinGW64Gcc << " is missing: run scripts/setup.sh";
  const ScopedEnvironment unconfined(kUnconfinedRunsVariable, SandboxProblem().empty() ? "" : "1");
  TempFolder root;
  std::string stray;
  for (int i = 0; i < 15000; ++i) stray += "\377\n";
  root.Write("src/main.c", stray);
  std::string out, err;
  EXPECT_NE(RunMinGWCompile(kMinGW64Gcc, root.File("src"), root.File("main.exe"), false, out, err), 0);
  EXPECT_LT(err.size(), (1u << 20) + 4096) << "messages beyond their bound";
  EXPECT_NE(err.find("stray"), std::string::npos) << err.substr(0, 400);
  const size_t cut = err.find("The compiler's messages compiling main.c were cut at their bound of 1024 KB: ");
  ASSERT_NE(cut, std::string::npos) << err.substr(err.size() > 400 ? err.size() - 400 : 0);
  EXPECT_GT(std::stoull(err.substr(cut + 77)), 100000u);
}

// Where a control group can be had, the memory limit holds for a compile as a whole, not only for each of its
// processes: here the two processes of a compiler run in the kept sandbox of a build fill 200 MB each and hold it
// until both have (each well within its own address space limit of 300 MB), and the run meets the limit together.
TEST(MinGWCompileLimitsTest, TheMemoryLimitHoldsForACompileAsAWhole) {
  if (!SandboxProblem().empty()) GTEST_SKIP() << "this host cannot make the sandbox";
  if (::access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "/usr/bin/python3 is missing";
  ProgramLimits probe;
  probe.memoryMb = 300;
  if (!ProgramCgroup(probe).ok()) GTEST_SKIP() << "no control group here: each compiler process is bounded alone";
  const ScopedEnvironment memory("VELMARIS_LIMIT_COMPILE_MEMORY_MB", "300");
  const ScopedEnvironment confined(kUnconfinedRunsVariable, "");
  TempFolder root;
  // Each holder fills 200 MB, says so in a file and waits (30 s at most) until its partner has said so too.
  const std::string holder =
      "python3 - \"$$-$1\" \"$$-$2\" <<'EOF' &\n"
      "import os, sys, time\n"
      "d = os.environ.get('TMPDIR', '/tmp')\n"
      "b = bytearray(200 << 20)\n"
      "for i in range(0, len(b), 4096): b[i] = 1\n"
      "open(os.path.join(d, 'held-' + sys.argv[1]), 'w').close()\n"
      "for _ in range(300):\n"
      "  if os.path.exists(os.path.join(d, 'held-' + sys.argv[2])): break\n"
      "  time.sleep(0.1)\n"
      "time.sleep(1)\n"
      "EOF\n";
  const std::string gcc = root.Write("tools/bin/x86_64-w64-mingw32-gcc",
                                     "#!/bin/sh\nhold() {\n" + holder + "}\nhold a b\nfirst=$!\nhold b a\nsecond=$!\n"
                                     "wait $first; a=$?\nwait $second; exit $((a + $?))\n");
  ASSERT_EQ(::chmod(gcc.c_str(), 0755), 0);
  root.Write("src/whole.c", "int main(void) { return 0; }\n");
  root.Write("src/tail.c", "int vl_tail;\n");
  std::string out, err;
  EXPECT_NE(RunMinGWCompile(gcc, root.File("src"), root.File("main.exe"), false, out, err), 0);
  EXPECT_NE(err.find("The compiler exceeded its memory limit of 300 MB compiling whole.c.\n"), std::string::npos)
      << err;
}

// The compile bounds are rlimits and the compiler's own lines, which need no privilege: they hold the same for a
// user without a delegated control group.
TEST(MinGWCompileLimitsTest, AsAnUnprivilegedUserTheOutputAndMessageBoundsHoldToo) {
  if (GetPathKind(kMinGW64Gcc) != PathKind::File) GTEST_SKIP() << kMinGW64Gcc << " is missing: run scripts/setup.sh";
  if (::getuid() != 0) GTEST_SKIP() << "not run as root: the tests ran as this unprivileged user already";
  if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "/usr/bin/setpriv is missing (package util-linux)";
  for (const char* test : {"MinGWCompileLimitsTest.AnObjectPastTheOutputLimitFailsItsBuildWithTheLimitNamed",
                           "MinGWCompileLimitsTest.TheCompilersMessagesAreKeptWithinTheirBoundWithTheCutSaid"}) {
    testing_support::ExpectPassesAsUnprivilegedUser("velmaris-compile-user-", test, false);
  }
}

// The reason comes from the compiler's own line, never from what a source makes it print.
TEST(MinGWCompileLimitsTest, ASourceThatPrintsTheMemoryLineIsAnOrdinaryFailure) {
  if (GetPathKind(kMinGW64Gcc) != PathKind::File) GTEST_SKIP() << kMinGW64Gcc << " is missing: run scripts/setup.sh";
  const ScopedEnvironment unconfined(kUnconfinedRunsVariable, SandboxProblem().empty() ? "" : "1");
  TempFolder root;
  root.Write("src/main.c",
             "#error virtual memory exhausted: Cannot allocate memory\n"
             "#warning cc1: out of memory allocating 1 bytes\n");
  std::string out, err;
  EXPECT_NE(RunMinGWCompile(kMinGW64Gcc, root.File("src"), root.File("main.exe"), false, out, err), 0);
  EXPECT_NE(err.find("virtual memory exhausted"), std::string::npos) << err;
  EXPECT_EQ(err.find("The compiler exceeded"), std::string::npos) << err;
}

// A compiler that does not end is ended at the time limit; the reason names the limit and the file.
TEST(MinGWCompileLimitsTest, ACompilerThatDoesNotEndFailsAtTheTimeLimitWithTheReasonNamed) {
  const ScopedEnvironment seconds("VELMARIS_LIMIT_COMPILE_SECONDS", "2");
  for (const Way& way : kWays) {
    if (!CanRun(way)) continue;
    const ScopedEnvironment unconfined(kUnconfinedRunsVariable, way.unconfined ? "1" : "");
    TempFolder root;
    // A compiler that waits far longer than the limit, in a folder of its own as a tool chain's is.
    const std::string gcc = root.Write("tools/bin/x86_64-w64-mingw32-gcc", "#!/bin/sh\nexec sleep 600\n");
    ASSERT_EQ(::chmod(gcc.c_str(), 0755), 0);
    root.Write("src/slow.c", "int main(void) { return 0; }\n");
    if (way.twoFiles) root.Write("src/tail.c", "int vl_tail;\n");
    std::string out, err;
    EXPECT_NE(RunMinGWCompile(gcc, root.File("src"), root.File("main.exe"), false, out, err), 0) << way.name;
    EXPECT_NE(err.find("The compiler exceeded its time limit of 2 seconds compiling slow.c.\n"), std::string::npos)
        << way.name << ": " << err;
  }
}

}  // namespace
}  // namespace velmaris
