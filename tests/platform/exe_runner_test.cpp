// The exe runner with real MinGW programs under Wine: exit codes and output, crashes, missing DLLs, a missing Wine,
// a run after the prefix's Wine server was ended, and what one runner starts for several programs (with a scripted
// Wine).

#include "platform/exe_runner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"
#include "support/temp_folder.h"

namespace velmaris {
namespace {

struct Compiler {
  ExeArch arch;
  std::string gcc;
};

const Compiler kCompilers[] = {
    {ExeArch::Win64, "/usr/bin/x86_64-w64-mingw32-gcc"},
    {ExeArch::Win32, "/usr/bin/i686-w64-mingw32-gcc"},
};

/// Runs gcc with the arguments in `folder`; false (with the compiler's messages in the failure) when it fails.
bool Gcc(const std::string& gcc, const std::string& folder, std::vector<std::string> args) {
  args.insert(args.begin(), gcc);
  ChildProcess child;
  std::string error;
  if (!child.Start(args, folder, error)) return false;
  child.CloseStdin();
  const DrainResult result = child.Drain(120000, 100, {});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  return result.exitCode == 0;
}

bool CanBuildAndRun(const Compiler& compiler) {
  return GetPathKind(compiler.gcc) == PathKind::File && access(WineLoader(ExeArch::Win64).c_str(), X_OK) == 0;
}

/// A PE header of the given machine, enough for ExeArchOf, not runnable.
std::string PeHeader(unsigned machine) {
  std::string bytes(512, '\0');
  bytes[0] = 'M';
  bytes[1] = 'Z';
  bytes[60] = char(0x80);
  bytes.replace(0x80, 4, std::string("PE\0\0", 4));
  bytes[0x84] = char(machine & 0xFF);
  bytes[0x85] = char(machine >> 8);
  return bytes;
}

TEST(ExeRunnerTest, ProgramsGiveTheirCodeOrAFailureButNeverAFalseSuccess) {
  for (const Compiler& compiler : kCompilers) {
    if (!CanBuildAndRun(compiler)) GTEST_SKIP() << compiler.gcc << " or Wine is missing: run scripts/setup.sh";
    TempFolder root;
    const std::string src = root.File("src");
    root.Write("src/ret3.c", "#include <stdio.h>\nint main(void) { printf(\"hello\\n\"); return 3; }\n");
    root.Write("src/crash.c", "int main(void) { volatile int *p = 0; *p = 1; return 0; }\n");
    root.Write("src/gone.c", "__declspec(dllexport) int vl_gone(void) { return 4; }\n");
    root.Write("src/needs.c", "__declspec(dllimport) int vl_gone(void);\nint main(void) { return vl_gone(); }\n");
    ASSERT_TRUE(Gcc(compiler.gcc, src, {"ret3.c", "-o", "ret3.exe"}));
    ASSERT_TRUE(Gcc(compiler.gcc, src, {"crash.c", "-o", "crash.exe"}));
    ASSERT_TRUE(Gcc(compiler.gcc, src, {"-shared", "gone.c", "-o", "vl_gone.dll"}));
    ASSERT_TRUE(Gcc(compiler.gcc, src, {"needs.c", "-L.", "-lvl_gone", "-o", "needs.exe"}));
    RemoveFile(root.File("src/vl_gone.dll"));
    EXPECT_EQ(ExeArchOf(root.File("src/ret3.exe")), compiler.arch);

    std::string reason;
    const bool runs = compiler.arch == ExeArch::Win64 || ExeRunnerRuns32Bit(reason);
    struct Case {
      const char* exe;
      int code;  // -1: any code but 0
      const char* out;
      const char* failure;  // how the failure text starts; "" for none
    };
    const Case cases[] = {
        {"ret3.exe", 3, "hello\r\n", ""},
        {"crash.exe", -1, "", "The program crashed: Unhandled page fault on write access to "},
        {"needs.exe", -1, "", "The program could not be loaded: Library vl_gone.dll (which is needed by "},
    };
    for (const Case& c : cases) {
      const std::string exe = root.File(std::string("src/") + c.exe);
      ExeRunResult result;
      std::string error;
      const bool started = RunExe(root.File("Wine"), exe, {}, src, 60000, result, error);
      if (!runs) {
        // A host whose kernel refuses 32-bit programs says so instead of reporting an exit code.
        EXPECT_FALSE(started) << c.exe;
        EXPECT_EQ(error, "The 32-bit program " + exe + " cannot run here: " + reason);
        continue;
      }
      ASSERT_TRUE(started) << c.exe << ": " << error;
      if (c.code >= 0) {
        EXPECT_EQ(result.exitCode, c.code) << c.exe;
      } else {
        EXPECT_NE(result.exitCode, 0) << c.exe;
      }
      if (*c.out != '\0') {
        EXPECT_EQ(result.out, c.out) << c.exe;
      }
      EXPECT_EQ(result.failure.rfind(c.failure, 0), 0u) << c.exe << ": " << result.failure;
      if (*c.failure == '\0') {
        EXPECT_EQ(result.failure, "") << c.exe;
      }
      EXPECT_FALSE(result.timedOut) << c.exe;
    }
    EndExeRunnerServers(root.File("Wine"));
  }
}

TEST(ExeRunnerTest, WithoutWineTheRunnerSaysWhatIsMissing) {
  TempFolder root;
  const std::string pe64 = root.Write("x64.exe", PeHeader(0x8664));
  const std::string pe32 = root.Write("x86.exe", PeHeader(0x14C));
  EXPECT_EQ(ExeArchOf(pe64), ExeArch::Win64);
  EXPECT_EQ(ExeArchOf(pe32), ExeArch::Win32);
  EXPECT_EQ(ExeArchOf(root.Write("text.exe", "plain text")), ExeArch::Win64);

  root.Write("nowine/readme.txt", "no loaders here");
  ScopedEnvironment seam("VELMARIS_WINE_DIR", root.File("nowine"));
  const std::string folder = root.File("nowine");
  struct Case {
    std::string exe;
    std::string error;
  };
  const Case cases[] = {
      {pe64, "Wine 64-bit is not installed (" + folder + "/wine64 is missing)."},
      {pe32, "The 32-bit program " + pe32 + " cannot run here: Wine 32-bit is not installed (" + folder +
                 "/wine is missing)."},
  };
  for (const Case& c : cases) {
    ExeRunResult result;
    std::string error;
    EXPECT_FALSE(RunExe(root.File("Wine"), c.exe, {}, root.path(), 10000, result, error)) << c.exe;
    EXPECT_EQ(error, c.error);
    EXPECT_NE(result.exitCode, 0);
  }
}

TEST(ExeRunnerTest, FailureTextsComeFromWinesOwnLines) {
  struct Case {
    const char* err;
    const char* failure;
  };
  const Case cases[] = {
      {"", ""},
      {"usage: tool\r\n", ""},
      {"wine: Unhandled page fault on write access to 00000000 at address 00401000 (thread 0024), starting "
       "debugger...\r\n",
       "The program crashed: Unhandled page fault on write access to 00000000 at address 00401000 (thread 0024)"},
      {"0150:err:module:import_dll Library a.dll (which is needed by L\"Z:\\\\b.exe\") not found\n"
       "0150:err:module:LdrInitializeThunk Importing dlls for L\"Z:\\\\b.exe\" failed, status c0000135\n",
       "The program could not be loaded: Library a.dll (which is needed by L\"Z:\\\\b.exe\") not found"},
      {"wine: failed to open \"/x/b.exe\": c0000135\n",
       "Wine could not start the program: failed to open \"/x/b.exe\": c0000135"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExeRunFailureText(c.err), c.failure) << c.err;
}

/// A scripted Wine folder: every call is logged as "<tool> <arguments> | <WINEPREFIX> | <WINEDEBUG>". `wineboot -i`
/// makes a prefix, `wineserver -pN` starts a server unless one runs (exit 2), `-k` and `-kN` end it (exit 1 when
/// none runs), a program prints its arguments and returns 5.
void ScriptedWine(const TempFolder& root) {
  const std::string log = "echo \"$(basename \"$0\") $* | $WINEPREFIX | $WINEDEBUG\" >> '" + root.File("calls.txt") + "'\n";
  root.Write("wine/wine64", "#!/bin/sh\n" + log + R"(if [ "$1" = wineboot ]; then
  [ "$2" = -i ] && mkdir -p "$WINEPREFIX/drive_c/windows/system32"
  exit 0
fi
echo "ran $*"
exit 5
)");
  root.Write("wine/wineserver", "#!/bin/sh\n" + log + R"(case "$1" in
  -p*) [ -e "$WINEPREFIX/server" ] && exit 2; touch "$WINEPREFIX/server";;
  -k*) [ -e "$WINEPREFIX/server" ] || exit 1; rm -f "$WINEPREFIX/server";;
esac
exit 0
)");
  for (const char* tool : {"wine/wine64", "wine/wineserver"}) EXPECT_EQ(::chmod(root.File(tool).c_str(), 0755), 0);
}

/// The logged calls for one prefix, without the prefix and settings columns.
std::vector<std::string> CallsIn(const TempFolder& root, const std::string& prefix) {
  std::vector<std::string> calls;
  const std::string text = root.Read("calls.txt");
  const std::string tail = " | " + prefix + " | -all,err+module";
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = text.substr(start, end - start);
    if (line.size() > tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0) {
      calls.push_back(line.substr(0, line.size() - tail.size()));
    }
  }
  return calls;
}

TEST(ExeRunnerTest, OneRunnerStartsAndBootsTheSessionOnceAndTheRunsEndWaitsForTheServer) {
  TempFolder root;
  ScriptedWine(root);
  ScopedEnvironment seam("VELMARIS_WINE_DIR", root.File("wine"));
  ScopedEnvironment cache("XDG_CACHE_HOME", root.File("cache"));
  const std::string exe = root.Write("prog.exe", "not a PE image");
  const std::string runnerFolder = root.File("Wine");
  const std::string prefix = runnerFolder + "/win64";

  ExeRunner runner(runnerFolder);
  for (const char* argument : {"one", "two"}) {
    ExeRunResult result;
    std::string error;
    ASSERT_TRUE(runner.Run(exe, {argument}, root.path(), 10000, result, error)) << error;
    EXPECT_EQ(result.exitCode, 5);
    EXPECT_EQ(result.out, "ran " + exe + " " + argument + "\n");
  }
  // The server is started and the session booted (by a program that only shows wineboot's help: the first program
  // of a session runs wineboot --init itself) once; the programs start from the loader, with the settings in the
  // environment.
  const std::vector<std::string> once = {"wineserver -p120", "wine64 wineboot --help", "wine64 " + exe + " one",
                                         "wine64 " + exe + " two"};
  EXPECT_EQ(CallsIn(root, prefix), once);

  // Another runner asks whether the server runs, finds it running and boots nothing.
  ExeRunResult result;
  std::string error;
  ASSERT_TRUE(RunExe(runnerFolder, exe, {"three"}, root.path(), 10000, result, error)) << error;
  std::vector<std::string> again = once;
  again.insert(again.end(), {"wineserver -p120", "wine64 " + exe + " three"});
  EXPECT_EQ(CallsIn(root, prefix), again);

  // The end of a run asks the server to end and waits on its lock; with no server left there is nothing to wait
  // for.
  EndExeRunnerServers(runnerFolder);
  EndExeRunnerServers(runnerFolder);
  again.insert(again.end(), {"wineserver -k2", "wineserver -w", "wineserver -k2"});
  EXPECT_EQ(CallsIn(root, prefix), again);
}

TEST(ExeRunnerTest, AProgramRunsPromptlyAfterItsWineServerWasEnded) {
  const Compiler& compiler = kCompilers[0];
  if (!CanBuildAndRun(compiler)) GTEST_SKIP() << compiler.gcc << " or Wine is missing: run scripts/setup.sh";
  TempFolder root;
  root.Write("src/ret3.c", "#include <stdio.h>\nint main(void) { printf(\"hello\\n\"); return 3; }\n");
  ASSERT_TRUE(Gcc(compiler.gcc, root.File("src"), {"ret3.c", "-o", "ret3.exe"}));
  const std::string exe = root.File("src/ret3.exe");
  const std::string runner = root.File("Wine");
  for (int run = 0; run < 2; ++run) {
    // The second run resumes after `wineserver -k`: the new server's session is booted with quiet handles, and the
    // run ends with the program, so the system processes of the session never hold it (they did for 40 to 100 s).
    if (run > 0) EndExeRunnerServers(runner);
    ExeRunResult result;
    std::string error;
    ASSERT_TRUE(RunExe(runner, exe, {}, root.path(), 30000, result, error)) << error;
    EXPECT_FALSE(result.timedOut) << "run " << run;
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.out, "hello\r\n");
  }
  EndExeRunnerServers(runner);
}

}  // namespace
}  // namespace velmaris
