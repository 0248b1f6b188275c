// The exe runner with real MinGW programs under Wine: exit codes and output, crashes, missing DLLs, a missing Wine,
// a run after the prefix's Wine server was ended, and what one runner starts for several programs (with a scripted
// Wine).

#include "platform/confinement/exe_runner.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/confinement/sandbox.h"
#include "support/temp_folder.h"
#include "support/wine_programs.h"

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

/// True when the compiler and Wine are there and generated programs can run in their sandbox here (else the reason
/// is printed, so the skip says it).
bool CanBuildAndRun(const Compiler& compiler) {
  if (GetPathKind(compiler.gcc) != PathKind::File || access(WineLoader(ExeArch::Win64).c_str(), X_OK) != 0) {
    return false;
  }
  const std::string problem = SandboxProblem();
  if (!problem.empty()) std::cerr << problem << "\n";
  return problem.empty();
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
    // Programs that print lines like Wine's own: their output, not a verdict on Wine.
    root.Write("src/mimic0.c",
               "#include <stdio.h>\nint main(void) { fputs(\"wine: could not load kernel32.dll, status c0000135\\n\", "
               "stderr); fputs(\"wine: Unhandled page fault on read access\\n\", stderr); return 0; }\n");
    root.Write("src/mimic7.c",
               "#include <stdio.h>\nint main(void) { printf(\"done\\n\"); fflush(stdout); "
               "fputs(\"wine: cannot find the program\\n\", stderr); return 7; }\n");
    // Deep recursion with small frames: Wine ends it with exit code 1 and only its own line about the overflow.
    root.Write("src/overflow.c",
               "int deep(int n) { volatile char frame[16]; frame[0] = (char)n; return deep(n + 1) + frame[0]; }\n"
               "int main(void) { return deep(0); }\n");
    root.Write("src/gone.c", "__declspec(dllexport) int vl_gone(void) { return 4; }\n");
    root.Write("src/needs.c", "__declspec(dllimport) int vl_gone(void);\nint main(void) { return vl_gone(); }\n");
    ASSERT_TRUE(Gcc(compiler.gcc, src, {"ret3.c", "-o", "ret3.exe"}));
    ASSERT_TRUE(Gcc(compiler.gcc, src, {"crash.c", "-o", "crash.exe"}));
    ASSERT_TRUE(Gcc(compiler.gcc, src, {"overflow.c", "-o", "overflow.exe"}));
    ASSERT_TRUE(Gcc(compiler.gcc, src, {"mimic0.c", "-o", "mimic0.exe"}));
    ASSERT_TRUE(Gcc(compiler.gcc, src, {"mimic7.c", "-o", "mimic7.exe"}));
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
        {"overflow.exe", -1, "", "The program crashed: "},
        {"needs.exe", -1, "", "The program could not be loaded: Library vl_gone.dll (which is needed by "},
        {"mimic0.exe", 0, "", ""},
        {"mimic7.exe", 7, "done\r\n", ""},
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

TEST(ExeRunnerTest, AProgramThatWaitsForInputIsToldApartWhenItsInputIsHeldOpen) {
  const Compiler& compiler = kCompilers[0];
  if (!CanBuildAndRun(compiler)) GTEST_SKIP() << compiler.gcc << " or Wine is missing: run scripts/setup.sh";
  TempFolder root;
  const std::string src = root.File("src");
  root.Write("src/waits.c",
             "#include <stdio.h>\nint main(void) { printf(\"asked\\n\"); fflush(stdout); getchar(); "
             "printf(\"done\\n\"); return 0; }\n");
  ASSERT_TRUE(Gcc(compiler.gcc, src, {"waits.c", "-o", "waits.exe"}));
  const std::string exe = root.File("src/waits.exe");
  // At the end of its input it goes on at once; with its input open and empty it waits until its time limit, and
  // the line end it then gets ends it.
  for (const bool held : {false, true}) {
    ExeRunOutput output;
    output.inputHeldOpen = held;
    ExeRunResult result;
    std::string error;
    ASSERT_TRUE(RunExe(root.File("Wine"), exe, {}, src, 15000, result, error, output)) << error;
    EXPECT_EQ(result.exitCode, 0) << held << result.err;
    EXPECT_EQ(result.out, "asked\r\ndone\r\n") << held;
    EXPECT_EQ(result.waitedForInput, held);
    EXPECT_FALSE(result.timedOut) << held;
  }
  EndExeRunnerServers(root.File("Wine"));
}

// How a caller gives a program its input and environment: input lines then their end, a console nobody types at
// (a pause there waits, and Enter at the time limit ends it), no settings that only the checks set; and the folders
// the program may write hold what it wrote in its temporary folder for its caller's look before the session goes: a
// run that wrote there ends its session, and so does one that left something else in it; a session that ended between
// two runs is looked at too before it is made afresh.
TEST(ExeRunnerTest, AProgramGetsTheInputConsoleAndEnvironmentItsCallerGives) {
  const Compiler& compiler = kCompilers[0];
  if (!CanBuildAndRun(compiler)) GTEST_SKIP() << compiler.gcc << " or Wine is missing: run scripts/setup.sh";
  TempFolder root;
  const std::string src = root.File("src");
  root.Write("src/asks.c",
             "#include <io.h>\n#include <stdio.h>\n#include <stdlib.h>\n#include <string.h>\n#include <windows.h>\n"
             "int main(int argc, char **argv) {\n"
             "  char line[64], path[MAX_PATH]; FILE *f;\n"
             "  if (argc > 1 && strcmp(argv[1], \"quiet\") == 0) return 0;\n"
             "  GetTempPathA(MAX_PATH, path); strcat(path, \"asks.log\"); f = fopen(path, \"w\"); if (f) fclose(f);\n"
             "  if (argc > 1) { SC_HANDLE m = OpenSCManagerA(NULL, NULL, SC_MANAGER_CONNECT); if (m) CloseServiceHandle(m); return m ? 0 : 2; }\n"
             "  printf(\"console %d winedebug %d name %s\\n\", _isatty(_fileno(stdin)) ? 1 : 0, getenv(\"WINEDEBUG\") ? 1 : 0,\n"
             "         getenv(\"GREETER_NAME\") ? getenv(\"GREETER_NAME\") : \"-\");\n"
             "  fflush(stdout);\n"
             "  if (_isatty(_fileno(stdin))) { if (fgets(line, sizeof line, stdin)) printf(\"read %s\", line); return 0; }\n"
             "  while (fgets(line, sizeof line, stdin)) printf(\"read %s\", line);\n"
             "  return 0;\n}\n");
  ASSERT_TRUE(Gcc(compiler.gcc, src, {"asks.c", "-o", "asks.exe"}));
  const std::string exe = root.File("src/asks.exe");
  const std::string work = root.File("work");
  ASSERT_TRUE(CreateFolder(work));
  struct Case {
    const char* name;
    std::optional<std::string> input;
    bool console;
    bool plain;
    const char* out;
    bool waited;
    std::vector<std::string> environment = {};
    bool userConsole = false;
  };
  const Case cases[] = {
      {"input lines", std::string("2\r\n3\r\n"), false, false,
       "console 0 winedebug 1 name -\r\nread 2\r\nread 3\r\n", false},
      {"plain environment", std::string(), false, true, "console 0 winedebug 0 name -\r\n", false},
      {"a console", std::nullopt, true, false, "console 1 winedebug 1 name -\r\nread \r\n", true},
      // The run's own settings on top of its environment, confined or not, plain or not; the input ends at once.
      {"its own environment", std::string(), false, false, "console 0 winedebug 1 name Ada Lovelace\r\n", false,
       {"GREETER_NAME=Ada Lovelace", "LANG=C"}},
      {"its own environment, plain", std::string(), false, true, "console 0 winedebug 0 name Bob\r\n", false,
       {"GREETER_NAME=Bob"}},
      // As a user runs it: the console's text, none of the runner's variables in its environment.
      {"a user's console", std::nullopt, false, false, "console 1 winedebug 0 name -\n", true, {}, true},
  };
  // Whether the log lies in one of the folders the program may write.
  const auto holdsLog = [&] {
    std::vector<std::string> pending = ExeRunnerProgramFolders(root.File("Wine"), exe, work);
    EXPECT_EQ(pending.front(), work);
    bool found = false;
    while (!pending.empty() && !found) {
      const std::string folder = pending.back();
      pending.pop_back();
      for (const FolderEntry& entry : ListFolder(folder)) {
        found = found || entry.name == "asks.log";
        if (entry.kind == PathKind::Folder) pending.push_back(folder + "/" + entry.name);
      }
    }
    return found;
  };
  // A run that left something in its session (here one of the session's own processes ran for it) has the session
  // ended and its folders removed: the runner's caller looks at them first.
  ExeRunner runner(root.File("Wine"));
  int ends = 0;
  bool seenAtEnd = false;
  runner.LookBeforeSessionEnds([&] {
    ++ends;
    seenAtEnd = seenAtEnd || holdsLog();
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExeRunOutput output;
    output.input = c.input;
    output.consoleInput = c.console;
    output.plainEnvironment = c.plain;
    output.environment = c.environment;
    output.userConsole = c.userConsole;
    ExeRunResult result;
    std::string error;
    ASSERT_TRUE(runner.Run(exe, {}, work, 10000, result, error, output)) << error;
    EXPECT_EQ(result.out.substr(0, std::string(c.out).size()), c.out) << result.err << " exit " << result.exitCode << " " << result.failure;
    EXPECT_EQ(result.waitedForInput, c.waited);
    EXPECT_EQ(result.err.find(":fixme:"), std::string::npos) << result.err;
  }
  // The log the program wrote in its temporary folder lies in one of the folders it may write.
  EXPECT_TRUE(seenAtEnd || holdsLog());
  ends = 0;
  seenAtEnd = false;
  ExeRunResult result;
  std::string error;
  ASSERT_TRUE(runner.Run(exe, {"service manager"}, work, 10000, result, error)) << error;
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_EQ(ends, 1);
  EXPECT_TRUE(seenAtEnd);
  EXPECT_FALSE(holdsLog());
  // What a program leaves in its session's temporary folder ends the session with its run, so that the next program
  // of the folder never finds it: the caller looks first.
  ends = 0;
  seenAtEnd = false;
  ExeRunOutput noInput;
  noInput.input = std::string();
  ASSERT_TRUE(runner.Run(exe, {}, work, 10000, result, error, noInput)) << error;
  EXPECT_EQ(ends, 1);
  EXPECT_TRUE(seenAtEnd);
  EXPECT_FALSE(holdsLog());
  // A session that ended after a run (here its first process was killed, as when its server dies) is made afresh,
  // its folders with it, by the next run: the caller looks at them first (at a file left there, as by a program
  // still running when the session ended).
  ASSERT_TRUE(runner.Run(exe, {"quiet"}, work, 10000, result, error, noInput)) << error;
  const std::vector<std::string> folders = ExeRunnerProgramFolders(root.File("Wine"), exe, work);
  ASSERT_GE(folders.size(), 2u);
  ASSERT_TRUE(WriteFileBytes(folders[1] + "/asks.log", ""));
  EXPECT_TRUE(holdsLog());
  for (const FolderEntry& entry : ListFolder(root.File("Wine/s"))) {
    std::string record;
    if (!entry.name.ends_with(".session") || !ReadFileBytes(root.File("Wine/s/" + entry.name), record)) continue;
    const int init = std::atoi(record.c_str());
    ASSERT_GT(init, 0) << record;
    ::kill(init, SIGKILL);
    for (int waited = 0; ::kill(init, 0) == 0 && waited < 10000; waited += 10) ::usleep(10000);
  }
  ends = 0;
  seenAtEnd = false;
  ASSERT_TRUE(runner.Run(exe, {"quiet"}, work, 10000, result, error, noInput)) << error;
  EXPECT_EQ(ends, 1);
  EXPECT_TRUE(seenAtEnd);
  EXPECT_EQ(WithoutWineDebugLines("0024:fixme:msvcrt:foo bar\nkept\n00a8:err:module:x\nnot 0024:err: a line\n"),
            "kept\nnot 0024:err: a line\n");
  // A run's own settings never set what the runner sets itself, nor anything but a plain NAME=value.
  const std::pair<std::vector<std::string>, const char*> refused[] = {
      {{"GREETER_NAME=Ada", "WINEPREFIX=/tmp/elsewhere"}, "The run's environment cannot set WINEPREFIX: "},
      {{"ld_preload=/tmp/x.so"}, "The run's environment cannot set ld_preload: "},
      {{"TMPDIR=/tmp"}, "The run's environment cannot set TMPDIR: "},
      {{"VELMARIS_RUN_MARK=1"}, "The run's environment cannot set VELMARIS_RUN_MARK: "},
      {{"GREETER NAME=Ada"}, "The run's environment cannot set \"GREETER NAME=Ada\": not a NAME=value setting."},
      {{"=Ada"}, "The run's environment cannot set \"=Ada\": not a NAME=value setting."},
      {{"GREETER_NAME"}, "The run's environment cannot set \"GREETER_NAME\": not a NAME=value setting."},
  };
  for (const auto& [environment, reason] : refused) {
    ExeRunOutput output;
    output.environment = environment;
    EXPECT_FALSE(runner.Run(exe, {}, work, 10000, result, error, output));
    EXPECT_EQ(error.rfind(reason, 0), 0u) << error;
  }
  EndExeRunnerServers(root.File("Wine"));
}

// The files of a session's folders that Wine rewrites whatever a program does, and files a program may leave there.
TEST(ExeRunnerTest, OnlyTheFilesWineRewritesItselfAreWinesOwn) {
  const std::pair<const char*, bool> cases[] = {
      {"system.reg", true},
      {"user.reg", true},
      {"userdef.reg", true},
      {"wineserver", true},
      {"wine-QE2PX0/server-fe00-a7a4f2/lock", true},
      {".wine-0/server-fe00-a7a4f2/lock", true},
      {"greeter.count", false},
      {"dosdevices/greeter.count", false},
      {"wine-QE2PX0/greeter.count", false},
      {"wine-QE2PX0/server-fe00-a7a4f2/greeter.count", false},
      {"root/AppData/Local/Temp/user.reg", false},
      // What the server makes and removes again: a registry being saved, an anonymous mapping's backing file.
      {"reg1a2b0000.tmp", true},
      {"tmpmap-62b554e1", true},
      {"wine-QE2PX0/server-fe00-a7a4f2/tmpmap-62b554e1", true},
      {"wine-QE2PX0/server-fe00-a7a4f2/sub/lock", false},
      {"wine-QE2PX0/server-fe00-a7a4f2/tmpmap-62b554e", false},
      {"reg.tmp", false},
      {"registry.tmp", false},
      {"dosdevices/reg1a2b0000.tmp", false},
      {"root/AppData/Local/Temp/tmpmap-62b554e1", false},
  };
  for (const auto& [inside, own] : cases) EXPECT_EQ(IsWineOwnFile(inside), own) << inside;
}

/// The session folders of a runner (beside them lie their lock files, which stay).
std::vector<std::string> SessionFolders(const std::string& runner) {
  std::vector<std::string> folders;
  for (const FolderEntry& entry : ListFolder(runner + "/s")) {
    if (entry.kind == PathKind::Folder) folders.push_back(entry.name);
  }
  return folders;
}

// A process stopped while its Wine session starts (CloseExeRunnerStarts, as a stopped run calls it): the start is
// waited for, the servers' end then finds and ends that session, no program starts after it, and nothing of the
// session outlives the process. In a child process: the stop cannot be taken back.
TEST(ExeRunnerTest, AStopDuringASessionStartEndsThatSessionAndStartsNothingMore) {
  const Compiler& compiler = kCompilers[0];
  if (!CanBuildAndRun(compiler)) GTEST_SKIP() << compiler.gcc << " or Wine is missing: run scripts/setup.sh";
  TempFolder root;
  const std::string src = root.File("src");
  root.Write("src/ret3.c", "int main(void) { return 3; }\n");
  ASSERT_TRUE(Gcc(compiler.gcc, src, {"ret3.c", "-o", "ret3.exe"}));
  const std::string runner = root.File("Wine");
  std::string error;
  ASSERT_TRUE(PrepareExeRunner(runner, error, compiler.arch)) << error;
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::string start_error;
    std::thread starting([&] { StartExeRunnerSession(runner, src, compiler.arch, start_error); });
    // Stopped once the session's folder is there, while its server starts and its prefix boots.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (SessionFolders(runner).empty() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    CloseExeRunnerStarts();
    EndExeRunnerServers(runner, std::chrono::seconds(10));
    starting.join();
    ExeRunResult result;
    std::string refused;
    const bool ran = RunExe(runner, root.File("src/ret3.exe"), {}, src, 60000, result, refused);
    ::_exit(!ran && refused.starts_with("This run is stopping: ") ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string prefix = ExeRunnerArchPrefix(runner, compiler.arch);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!ProcessesOf(prefix).empty() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(ProcessesOf(prefix).empty()) << "left: " << ProcessesOf(prefix).size() << " processes of the session";
  EXPECT_EQ(SessionFolders(runner), std::vector<std::string>{});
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

TEST(ExeRunnerTest, The32BitLoaderIsAskedOncePerProcessAndLoaderAndItsAnswerPassesToTheRunsHelpers) {
  TempFolder root;
  const ScopedEnvironment passed = ScopedEnvironment::Unset(kWine32ProbedVariable);
  struct Case {
    int exitCode;
    bool runs;
    std::string passed;
  };
  const Case cases[] = {{0, true, "yes "}, {1, false, "no "}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    // A loader of its own per case: a file rewritten within one tick of the file clock could look unchanged.
    const std::string folder = "wine" + std::to_string(i);
    const std::string loader = root.Write(folder + "/wine", "#!/bin/sh\necho asked >> '" + root.File(folder) +
                                                                "/asked.txt'\nexit " + std::to_string(c.exitCode) + "\n");
    ASSERT_EQ(::chmod(loader.c_str(), 0755), 0);
    const ScopedEnvironment seam("VELMARIS_WINE_DIR", root.File(folder));
    for (int ask = 0; ask < 3; ++ask) {
      std::string reason;
      EXPECT_EQ(ExeRunnerRuns32Bit(reason), c.runs) << c.exitCode;
      EXPECT_EQ(reason.empty(), c.runs) << reason;
    }
    PassWine32ProbeToChildren();
    EXPECT_EQ(root.Read(folder + "/asked.txt"), "asked\n") << c.exitCode;
    EXPECT_EQ(EnvironmentValue(kWine32ProbedVariable).rfind(c.passed + loader + " ", 0), 0u)
        << EnvironmentValue(kWine32ProbedVariable);
    // A changed loader is asked again.
    root.Write(folder + "/wine", "#!/bin/sh\necho again >> '" + root.File(folder) + "/asked.txt'\nexit 0\n");
    ASSERT_EQ(::chmod(loader.c_str(), 0755), 0);
    std::string reason;
    EXPECT_TRUE(ExeRunnerRuns32Bit(reason)) << reason;
    EXPECT_EQ(root.Read(folder + "/asked.txt"), "asked\nagain\n") << c.exitCode;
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
      // A stack overflow Wine cannot hand to the program: exit code 1 and only this line.
      {"0024:err:virtual:virtual_setup_exception stack overflow 2000 bytes addr 0x170030dd0 stack 0x20830 "
       "(0x20000-0x21000-0x220000)\n",
       "The program crashed: stack overflow 2000 bytes addr 0x170030dd0 stack 0x20830 (0x20000-0x21000-0x220000)"},
      {"wine: failed to open \"/x/b.exe\": c0000135\n",
       "Wine could not start the program: failed to open \"/x/b.exe\": c0000135"},
      // The process's first thread could not be set up: the program never ran.
      {"0024:err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data: c0000018\n",
       "Wine could not start the program: failed to map the shared user data: c0000018"},
      // Before a process has its first thread, Wine's line has no thread number before it.
      {"err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data: c0000018\n",
       "Wine could not start the program: failed to map the shared user data: c0000018"},
      {"err:module:import_dll Library a.dll (which is needed by L\"Z:\\\\b.exe\") not found\n",
       "The program could not be loaded: Library a.dll (which is needed by L\"Z:\\\\b.exe\") not found"},
      {"err:virtual:virtual_setup_exception stack overflow 2000 bytes addr 0x170030dd0\n",
       "The program crashed: stack overflow 2000 bytes addr 0x170030dd0"},
      // A program's own line that only contains Wine's words is not Wine's.
      {"note err:virtual:virtual_alloc_first_teb wine: nothing\n", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ExeRunFailureText(c.err), c.failure) << c.err;
}

/// A scripted Wine folder: every call is logged as "<tool> <arguments> | <WINEPREFIX> | <WINEDEBUG>". `wineboot -i`
/// makes a prefix (a system folder with kernel32.dll, win.ini), `wineserver -pN` starts a server unless one runs
/// (exit 2), `-k` and `-kN` end it (exit 1 when none runs), a program prints its arguments and returns 5. In a
/// prefix whose kernel32.dll says "damaged" nothing starts (exit 32); a missing program gives Wine's line for it; a
/// program whose first argument is "start-fails-once" is not started the first time (Wine's line for a first thread
/// it could not set up, exit 1).
void ScriptedWine(const TempFolder& root) {
  const std::string log = "echo \"$(basename \"$0\") $* | $WINEPREFIX | $WINEDEBUG\" >> '" + root.File("calls.txt") + "'\n";
  root.Write("wine/wine64", "#!/bin/sh\n" + log + R"SH(kernel="$WINEPREFIX/drive_c/windows/system32/kernel32.dll"
if [ "$1" = wineboot ] && [ "$2" = -i ]; then
  mkdir -p "$WINEPREFIX/drive_c/windows/system32"
  echo kernel32 > "$kernel"
  echo "[fonts]" > "$WINEPREFIX/drive_c/windows/win.ini"
  exit 0
fi
if [ "$(cat "$kernel")" = damaged ]; then
  echo "wine: could not load kernel32.dll, status c0000020" >&2
  exit 32
fi
[ "$1" = wineboot ] && exit 0
if [ "$2" = start-fails-once ] && [ ! -e "$WINEPREFIX/../start-failed" ]; then
  touch "$WINEPREFIX/../start-failed"
  echo "0024:err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data: c0000018" >&2
  exit 1
fi
if [ ! -e "$1" ]; then
  echo "wine: failed to open \"$1\": c0000135" >&2
  exit 53
fi
echo "ran $*"
exit 5
)SH");
  root.Write("wine/wineserver", "#!/bin/sh\n" + log + R"(case "$1" in
  -p*) [ -e "$WINEPREFIX/server" ] && exit 2; touch "$WINEPREFIX/server";;
  -k*) [ -e "$WINEPREFIX/server" ] || exit 1; rm -f "$WINEPREFIX/server";;
esac
exit 0
)");
  for (const char* tool : {"wine/wine64", "wine/wineserver"}) EXPECT_EQ(::chmod(root.File(tool).c_str(), 0755), 0);
}

/// A temporary folder whose scripted Wine is the one in use, with a per-user cache folder of its own. Its programs
/// run unconfined: the scripted Wine logs its calls into the folder.
struct ScriptedWineRoot {
  ScriptedWineRoot() { ScriptedWine(root); }
  TempFolder root;
  ScopedEnvironment seam{"VELMARIS_WINE_DIR", root.File("wine")};
  ScopedEnvironment cache{"XDG_CACHE_HOME", root.File("cache")};
  ScopedEnvironment unconfined{kUnconfinedRunsVariable, "1"};
};

/// The logged calls for one prefix, without the prefix and settings columns.
std::vector<std::string> CallsIn(const TempFolder& root, const std::string& prefix) {
  std::vector<std::string> calls;
  const std::string text = root.Read("calls.txt");
  const std::string tail = " | " + prefix + " | -all,err+module,err+virtual";
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = text.substr(start, end - start);
    if (line.size() > tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0) {
      calls.push_back(line.substr(0, line.size() - tail.size()));
    }
  }
  return calls;
}

/// Waits (at most a minute) until `done` holds; its last answer.
template <typename Done>
bool WaitUntil(Done done) {
  for (int i = 0; i < 600 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return done();
}

// A run that dies while it makes the per-user prefix (a first run on a new machine, stopped or killed) leaves
// nothing of it: wineboot, the server it started and the half-made prefix go with it, whatever they were doing.
TEST(ExeRunnerTest, AMakerOfThePerUserPrefixThatDiesLeavesNeitherItsProcessesNorItsFolder) {
  TempFolder root;
  // wineboot -i starts a server that stays and then waits itself, as both do while a prefix is made.
  root.Write("wine/wine64", "#!/bin/sh\nif [ \"$1\" = wineboot ] && [ \"$2\" = -i ]; then\n"
                            "  mkdir -p \"$WINEPREFIX/drive_c\"\n  sleep 600 &\n  touch \"$WINEPREFIX/booting\"\n"
                            "  exec sleep 601\nfi\nexit 0\n");
  root.Write("wine/wineserver", "#!/bin/sh\nexit 0\n");
  for (const char* tool : {"wine/wine64", "wine/wineserver"}) ASSERT_EQ(::chmod(root.File(tool).c_str(), 0755), 0);
  const ScopedEnvironment seam{"VELMARIS_WINE_DIR", root.File("wine")};
  const ScopedEnvironment cache{"XDG_CACHE_HOME", root.File("cache")};
  const ScopedEnvironment unconfined{kUnconfinedRunsVariable, "1"};
  const std::string exe = root.Write("prog.exe", "not a PE image");
  const pid_t maker = ::fork();
  ASSERT_GE(maker, 0);
  if (maker == 0) {
    ExeRunResult result;
    std::string error;
    RunExe(root.File("Wine"), exe, {}, root.path(), 10000, result, error);
    ::_exit(0);
  }
  const std::string half = root.File("cache/velmaris/wine/win64.tmp-" + std::to_string(maker));
  const bool booting = WaitUntil([&] { return GetPathKind(half + "/booting") == PathKind::File; });
  const bool running = !ProcessesOf(half).empty();
  ::kill(maker, SIGKILL);
  int status = 0;
  ::waitpid(maker, &status, 0);
  ASSERT_TRUE(booting) << "the per-user prefix was never being made";
  EXPECT_TRUE(running) << "no process of the prefix ran while it was made";
  EXPECT_TRUE(WaitUntil([&] { return ProcessesOf(half).empty(); })) << ProcessesOf(half).size() << " processes left";
  EXPECT_TRUE(WaitUntil([&] { return GetPathKind(half) == PathKind::Missing; })) << half;
}

TEST(ExeRunnerTest, OneRunnerStartsAndBootsTheSessionOnceAndTheRunsEndWaitsForTheServer) {
  const ScriptedWineRoot scripted;
  const TempFolder& root = scripted.root;
  const std::string exe = root.Write("prog.exe", "not a PE image");
  const std::string runnerFolder = root.File("Wine");
  const std::string prefix = runnerFolder + "/win64";

  std::vector<std::string> calls;
  {
    ExeRunner runner(runnerFolder);
    for (const char* argument : {"one", "two"}) {
      ExeRunResult result;
      std::string error;
      ASSERT_TRUE(runner.Run(exe, {argument}, root.path(), 10000, result, error)) << error;
      EXPECT_EQ(result.exitCode, 5);
      EXPECT_EQ(result.out, "ran " + exe + " " + argument + "\n");
    }
    // The server is started and the session booted (by a program that only shows wineboot's help: the first
    // program of a session runs wineboot --init itself) once; each program asks whether the server still runs (the
    // scripted server holds no lock that tells) and starts from the loader, with the settings in the environment.
    calls = {"wineserver -p", "wine64 wineboot --help", "wine64 " + exe + " one", "wineserver -p",
             "wine64 " + exe + " two"};
    EXPECT_EQ(CallsIn(root, prefix), calls);
  }

  // Another runner finds the server running and boots nothing.
  ExeRunResult result;
  std::string error;
  ASSERT_TRUE(RunExe(runnerFolder, exe, {"three"}, root.path(), 10000, result, error)) << error;
  calls.insert(calls.end(), {"wineserver -p", "wine64 " + exe + " three"});
  EXPECT_EQ(CallsIn(root, prefix), calls);

  // The end of a run asks the server to end and waits on its lock; with no server left there is nothing to wait
  // for.
  EndExeRunnerServers(runnerFolder);
  EndExeRunnerServers(runnerFolder);
  calls.insert(calls.end(), {"wineserver -k2", "wineserver -w", "wineserver -k2"});
  EXPECT_EQ(CallsIn(root, prefix), calls);
}

/// The id of a process that has ended.
int DeadProcessId() {
  ChildProcess child;
  std::string error;
  EXPECT_TRUE(child.Start({"/bin/true"}, "", error)) << error;
  const int pid = child.Pid();
  int code = 0;
  EXPECT_TRUE(child.WaitFor(10000, code));
  return pid;
}

struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

TEST(ExeRunnerTest, ARunPrefixSharesNoFileAndHalfMadePrefixesOfDeadProcessesAreRemoved) {
  const ScriptedWineRoot scripted;
  const TempFolder& root = scripted.root;
  const std::string dead = std::to_string(DeadProcessId());
  // Left by killed starts: a per-user prefix being initialised, a run prefix being copied or replaced; and one of
  // a process that still runs (process 1).
  for (const std::string folder : {"cache/velmaris/wine/", "Wine/"}) {
    root.Write(folder + "win64.tmp-" + dead + "/drive_c/windows/big.dll", "half-made");
    root.Write(folder + "win64.old-" + dead + "/system.reg", "old");
    root.Write(folder + "win64.tmp-1/system.reg", "still being made");
  }
  const std::string user = root.File("cache/velmaris/wine/win64");
  const std::string run = root.File("Wine/win64");
  const std::string kernel = "/drive_c/windows/system32/kernel32.dll";
  std::string error;
  ASSERT_TRUE(PrepareExeRunner(root.File("Wine"), error)) << error;
  for (const std::string folder : {"cache/velmaris/wine/", "Wine/"}) {
    EXPECT_EQ(GetPathKind(root.File(folder + "win64.tmp-" + dead)), PathKind::Missing) << folder;
    EXPECT_EQ(GetPathKind(root.File(folder + "win64.old-" + dead)), PathKind::Missing) << folder;
    EXPECT_EQ(root.Read(folder + "win64.tmp-1/system.reg"), "still being made") << folder;
  }

  // What a program writes into its prefix (win.ini, even a system DLL) stays in its own application root.
  EXPECT_EQ(StatOf(run + kernel).st_nlink, 1u);
  EXPECT_NE(StatOf(run + kernel).st_ino, StatOf(user + kernel).st_ino);
  root.Write("Wine/win64/drive_c/windows/win.ini", "[fonts]\n[changed by a program]\n");
  EXPECT_EQ(root.Read("cache/velmaris/wine/win64/drive_c/windows/win.ini"), "[fonts]\n");

  // A prefix that an earlier version made of hard links to the per-user prefix is copied again.
  EndExeRunnerServers(root.File("Wine"));
  RemoveFolderRecursive(run);
  for (const std::string file : {"/drive_c/windows/system32", "/drive_c/windows/win.ini", kernel.c_str()}) {
    if (file.find('.') == std::string::npos) {
      ASSERT_TRUE(CreateFolder(run) && CreateFolder(run + "/drive_c") && CreateFolder(run + "/drive_c/windows") &&
                  CreateFolder(run + file));
    } else {
      ASSERT_EQ(::link((user + file).c_str(), (run + file).c_str()), 0) << file;
    }
  }
  root.Write("Wine/win64/.velmaris-prefix-ready", "");
  ASSERT_EQ(StatOf(run + kernel).st_nlink, 2u);
  ASSERT_TRUE(PrepareExeRunner(root.File("Wine"), error)) << error;
  EXPECT_EQ(StatOf(run + kernel).st_nlink, 1u);
  EXPECT_EQ(StatOf(user + kernel).st_nlink, 1u);
  EndExeRunnerServers(root.File("Wine"));
}

TEST(ExeRunnerTest, APrefixThatCannotStartProgramsIsMadeAgainOnceBeforeTheRunFails) {
  struct Case {
    const char* name;
    bool program;     // the program exists
    bool damageRun;   // the run prefix's kernel32.dll is damaged
    bool damageUser;  // and the per-user prefix's
    int code;
    const char* failure;
    int userBoots;  // how often a per-user prefix is initialised in all
  };
  const Case cases[] = {
      {"a healthy prefix", true, false, false, 5, "", 1},
      {"a missing program in a healthy prefix", false, false, false, 53,
       "Wine could not start the program: failed to open ", 1},
      {"a damaged run prefix", true, true, false, 5, "", 1},
      {"damaged run and per-user prefixes", true, true, true, 5, "", 2},
  };
  for (const Case& c : cases) {
    const ScriptedWineRoot scripted;
    const TempFolder& root = scripted.root;
    const std::string exe = c.program ? root.Write("prog.exe", "not a PE image") : root.File("prog.exe");
    std::string error;
    ASSERT_TRUE(PrepareExeRunner(root.File("Wine"), error)) << error;
    if (c.damageRun) root.Write("Wine/win64/drive_c/windows/system32/kernel32.dll", "damaged\n");
    if (c.damageUser) root.Write("cache/velmaris/wine/win64/drive_c/windows/system32/kernel32.dll", "damaged\n");

    // What the caller is streamed is the run it is given: the first attempt's Wine line of a start that is made
    // again is not part of it.
    std::string streamed;
    ExeRunOutput output;
    output.onOut = [&streamed](std::string_view bytes) { streamed += bytes; };
    output.onErr = [&streamed](std::string_view bytes) { streamed += bytes; };
    ExeRunResult result;
    ASSERT_TRUE(RunExe(root.File("Wine"), exe, {}, root.path(), 10000, result, error, output))
        << c.name << ": " << error;
    EXPECT_EQ(streamed, result.out + result.err) << c.name;
    EXPECT_EQ(result.exitCode, c.code) << c.name;
    EXPECT_EQ(result.failure.rfind(c.failure, 0), 0u) << c.name << ": " << result.failure;
    if (*c.failure == '\0') {
      EXPECT_EQ(result.failure, "") << c.name;
    }
    EXPECT_EQ(root.Read("Wine/win64/drive_c/windows/system32/kernel32.dll"), "kernel32\n") << c.name;
    const std::string calls = root.Read("calls.txt");
    int boots = 0;
    for (size_t at = calls.find("wineboot -i"); at != std::string::npos; at = calls.find("wineboot -i", at + 1)) {
      ++boots;
    }
    EXPECT_EQ(boots, c.userBoots) << c.name;
    EndExeRunnerServers(root.File("Wine"));
  }
}

// A start Wine could not set up in a prefix that starts programs is made once more: the caller gets the second run
// alone, its output streamed as it came.
TEST(ExeRunnerTest, AStartWineCouldNotSetUpIsMadeOnceMore) {
  const ScriptedWineRoot scripted;
  const TempFolder& root = scripted.root;
  const std::string exe = root.Write("prog.exe", "not a PE image");
  std::string streamed;
  ExeRunOutput output;
  output.onOut = [&streamed](std::string_view bytes) { streamed += bytes; };
  output.onErr = [&streamed](std::string_view bytes) { streamed += bytes; };
  ExeRunResult result;
  std::string error;
  ASSERT_TRUE(RunExe(root.File("Wine"), exe, {"start-fails-once"}, root.path(), 10000, result, error, output))
      << error;
  EXPECT_EQ(result.exitCode, 5);
  EXPECT_EQ(result.failure, "");
  EXPECT_NE(result.out.find("ran "), std::string::npos) << result.out;
  EXPECT_EQ(result.err.find("virtual_alloc_first_teb"), std::string::npos) << result.err;
  EXPECT_EQ(streamed, result.out + result.err);
  EXPECT_TRUE(std::filesystem::exists(root.File("Wine/start-failed")));
  EndExeRunnerServers(root.File("Wine"));
}

/// In a child process with a mount namespace of its own, a small file system over `folder` and the prefix made in
/// it: 0 when PrepareExeRunner failed and left nothing but its lock file there (its error in `errorFile`), 77 when
/// this host does not let the test make such a file system, another code for anything else.
int PrepareOnAFullDisk(const std::string& folder, const std::string& errorFile) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=256k") != 0) {
      ::_exit(77);
    }
    std::string error;
    const bool prepared = PrepareExeRunner(folder, error);
    WriteFileBytes(errorFile, error);
    if (prepared) ::_exit(1);
    for (const FolderEntry& entry : ListFolder(folder)) {
      if (entry.name != "win64.lock") ::_exit(2);
    }
    ::_exit(0);
  }
  return pid > 0 ? WaitForChild(pid) : -1;
}

TEST(ExeRunnerTest, APrefixThatDoesNotFitOnItsDiskIsReportedAndLeavesNothingBehind) {
  const ScriptedWineRoot scripted;
  const TempFolder& root = scripted.root;
  std::string error;
  ASSERT_TRUE(PrepareExeRunner(root.File("Other"), error)) << error;
  EndExeRunnerServers(root.File("Other"));
  root.Write("cache/velmaris/wine/win64/drive_c/windows/system32/big.dll", std::string(1024 * 1024, 'x'));
  ASSERT_TRUE(CreateFolder(root.File("Full")));

  const int code = PrepareOnAFullDisk(root.File("Full"), root.File("error.txt"));
  if (code == 77) GTEST_SKIP() << "this host does not let the test mount a small file system";
  EXPECT_EQ(code, 0) << "1: the prefix was made, 2: something of the copy was left behind";
  const std::string message = root.Read("error.txt");
  EXPECT_EQ(message.rfind("Could not copy the Wine prefix " + root.File("cache/velmaris/wine/win64") + " to " +
                              root.File("Full/win64") + ": ",
                          0),
            0u)
      << message;
  EXPECT_NE(message.find("No space left on device"), std::string::npos) << message;
  EXPECT_NE(message.find(" MB are free on the disk that holds " + root.File("Full")), std::string::npos) << message;
  // The copy's failure is not followed by an initialisation in place, which would fill the disk again.
  for (const std::string& call : CallsIn(root, root.File("Full/win64"))) EXPECT_EQ(call.find("wineboot"), call.npos);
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

namespace velmaris {
namespace {

/// Builds the named programs (64-bit) into `<root>/src`; false when MinGW or Wine is missing.
bool BuildPrograms(const TempFolder& root, const std::vector<std::pair<std::string, const char*>>& programs) {
  const Compiler& compiler = kCompilers[0];
  if (!CanBuildAndRun(compiler)) return false;
  for (const auto& [name, source] : programs) {
    root.Write("src/" + name + ".c", source);
    if (!Gcc(compiler.gcc, root.File("src"), {name + ".c", "-o", name + ".exe"})) return false;
  }
  return true;
}

/// Runs `wineserver <argument>` with the Wine settings `environment` and this process's PATH; its exit code.
int WineServerIn(std::vector<std::string> environment, const std::string& argument) {
  if (const char* path = std::getenv("PATH")) environment.push_back(std::string("PATH=") + path);
  ChildProcess child;
  std::string error;
  if (!child.Start({WineFolder() + "/wineserver", argument}, "", error, &environment)) return -1;
  child.CloseStdin();
  return child.Drain(30000, 0, {}).exitCode;
}

/// Runs wineserver with the arguments for the prefix (only the test's own prefix: other servers are not ours).
int WineServerCommand(const std::string& prefix, const std::string& argument) {
  return WineServerIn(ExeRunnerSettings(std::filesystem::path(prefix).parent_path().string(), ExeArch::Win64),
                      argument);
}

/// The prefix of the one confined Wine session of a runner folder (`<runner>/s/<session>/p`); empty when none.
std::string SessionPrefixOf(const std::string& runner) {
  for (const FolderEntry& entry : ListFolder(runner + "/s")) {
    if (entry.kind == PathKind::Folder) return runner + "/s/" + entry.name + "/p";
  }
  return {};
}

/// Sends `signal` to the Wine server of a runner's one session from outside its sandbox, as `wineserver -k<signal>`
/// would (SIGINT: how the end of another run asks a server to end; SIGKILL: ended whatever it is doing). The server
/// is the process that holds the lock in its server folder (`<session>/tmp/<base>/server-*/lock`); it is found by
/// that lock, as its id may be another user's (the programs' of a velmaris run as root), whose server a `wineserver`
/// of this user would not find. False when none was found.
bool SignalSessionServer(const std::string& runner, int signal) {
  const std::string tmp = std::filesystem::path(SessionPrefixOf(runner)).parent_path().string() + "/tmp";
  for (const FolderEntry& base : ListFolder(tmp)) {
    for (const FolderEntry& server : ListFolder(tmp + "/" + base.name)) {
      if (server.name.rfind("server-", 0) != 0) continue;
      const int fd = ::open((tmp + "/" + base.name + "/" + server.name + "/lock").c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      struct flock query {};
      query.l_type = F_WRLCK;
      query.l_whence = SEEK_SET;
      const bool held = ::fcntl(fd, F_GETLK, &query) == 0 && query.l_type != F_UNLCK;
      ::close(fd);
      if (held && ::kill(query.l_pid, signal) == 0) return true;
    }
  }
  return false;
}

TEST(ExeRunnerTest, AProgramWhoseWineServerEndsUnderItFailsInsteadOfEndingWithCode0) {
  TempFolder root;
  if (!BuildPrograms(root, {{"sleeper", kSleeper}})) GTEST_SKIP() << "MinGW or Wine is missing: run scripts/setup.sh";
  const std::string runner = root.File("Wine");
  const std::string prefix = ExeRunnerArchPrefix(runner, ExeArch::Win64);
  // SIGINT (wineserver -k2) is how the end of another run asks a server to end; SIGKILL ends it whatever it is doing.
  for (const int ending : {SIGINT, SIGKILL}) {
    std::atomic<bool> started{false};
    ExeRunOutput output;
    output.onOut = [&started](std::string_view bytes) { started = started || bytes.find("start") != bytes.npos; };
    std::thread outside([&] {
      while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      EXPECT_TRUE(SignalSessionServer(runner, ending)) << ending;
    });
    ExeRunResult result;
    std::string error;
    const bool ran = RunExe(runner, root.File("src/sleeper.exe"), {"60000"}, root.path(), 120000, result, error,
                            output);
    started = true;
    outside.join();
    ASSERT_TRUE(ran) << error;
    EXPECT_EQ(result.failure, kWineServerEndedFailure) << ending;
    EXPECT_NE(result.exitCode, 0) << ending;
    EXPECT_FALSE(result.timedOut) << ending;
    EXPECT_EQ(result.out.rfind("start", 0), 0u) << ending << ": " << result.out << "|" << result.err << "|" << result.exitCode;
  }
  EndExeRunnerServers(runner);
}

// A session lost under a program before its caller got any of its output (the server ended from outside: a program
// cannot end it) is no verdict: the program runs again in a session made afresh, once, and its run says so. The table:
// a caller that streams the output and one that does not.
TEST(ExeRunnerTest, AProgramWhoseSessionIsLostBeforeItPrintedRunsAgainInAFreshSession) {
  TempFolder root;
  constexpr const char* kQuiet =
      "#include <stdio.h>\n#include <windows.h>\nint main(void) { Sleep(4000); puts(\"done\"); return 0; }\n";
  if (!BuildPrograms(root, {{"quietfirst", kQuiet}})) GTEST_SKIP() << "MinGW or Wine is missing: run scripts/setup.sh";
  const std::string runner = root.File("Wine");
  // The program's process by its name, as Wine gives it.
  const auto running = [] {
    for (const FolderEntry& process : ListFolder("/proc")) {
      std::string name;
      if (ReadFileBytes("/proc/" + process.name + "/comm", name) && name == "quietfirst.exe\n") return true;
    }
    return false;
  };
  for (const bool streamed : {false, true}) {
    std::string streamedOut;
    ExeRunOutput output;
    if (streamed) output.onOut = [&streamedOut](std::string_view bytes) { streamedOut += bytes; };
    std::atomic<bool> ended{false};
    std::thread outside([&] {
      while (!ended && !running()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (!ended) SignalSessionServer(runner, SIGKILL);
    });
    ExeRunResult result;
    std::string error;
    const bool ran = RunExe(runner, root.File("src/quietfirst.exe"), {}, root.path(), 120000, result, error, output);
    ended = true;
    outside.join();
    ASSERT_TRUE(ran) << error;
    EXPECT_EQ(result.failure, "") << streamed << ": " << result.err;
    EXPECT_EQ(result.exitCode, 0) << streamed;
    EXPECT_EQ(result.out, "done\r\n") << streamed;
    if (streamed) {
      EXPECT_EQ(streamedOut, "done\r\n");
    }
    EXPECT_EQ(result.err.rfind("The program's Wine session ended while it ran, not by the program; it ran again in a "
                               "session made afresh.\n",
                               0),
              0u)
        << streamed << ": " << result.err;
  }
  EndExeRunnerServers(runner);
}

TEST(ExeRunnerTest, TheEndOfOneRunLeavesTheProgramOfAnotherRunInTheSameRootAlone) {
  TempFolder root;
  if (!BuildPrograms(root, {{"sleeper", kSleeper}})) GTEST_SKIP() << "MinGW or Wine is missing: run scripts/setup.sh";
  const std::string runner = root.File("Wine");
  const std::string exe = root.File("src/sleeper.exe");
  std::atomic<bool> started{false};
  ExeRunResult second;
  std::string secondError;
  bool secondRan = false;
  std::thread other([&] {
    ExeRunOutput output;
    output.onOut = [&started](std::string_view bytes) { started = started || bytes.find("start") != bytes.npos; };
    secondRan = RunExe(runner, exe, {"6000"}, root.path(), 120000, second, secondError, output);
    started = true;
  });
  while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The first run runs a program of its own and finishes, as velmaris does at its end, while the second's runs.
  ExeRunResult first;
  std::string error;
  EXPECT_TRUE(RunExe(runner, exe, {"0"}, root.path(), 60000, first, error)) << error;
  EXPECT_EQ(first.exitCode, 7);
  EndExeRunnerServers(runner);
  other.join();
  ASSERT_TRUE(secondRan) << secondError;
  EXPECT_EQ(second.failure, "");
  EXPECT_EQ(second.exitCode, 7);
  EXPECT_EQ(second.out, "start\r\nend\r\n");
  EndExeRunnerServers(runner);
}

TEST(ExeRunnerTest, ARunEndsEveryProcessItsProgramStarted) {
  TempFolder root;
  if (!BuildPrograms(root, {{"busy", kBusy}})) GTEST_SKIP() << "MinGW or Wine is missing: run scripts/setup.sh";
  const std::string runner = root.File("Wine");
  const std::string prefix = ExeRunnerArchPrefix(runner, ExeArch::Win64);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int timeoutMs;
    bool timedOut;
    int leftWaitMs = 0;
    std::vector<std::string> left = {};
  };
  const Case cases[] = {
      {"a busy program and its busy child at the time-out", {"spawn"}, 8000, true},
      {"the busy child of a program that returned", {"spawn", "exit"}, 60000, false},
      // Waited for a moment, then named and ended.
      {"the busy child of a program that returned, waited for", {"spawn", "exit"}, 60000, false, 1000, {"busy.exe"}},
  };
  {
    ExeRunner runs(runner);
    for (const Case& c : cases) {
      ExeRunResult result;
      std::string error;
      ExeRunOutput output;
      output.leftProcessWaitMs = c.leftWaitMs;
      ASSERT_TRUE(runs.Run(root.File("src/busy.exe"), c.args, root.path(), c.timeoutMs, result, error, output))
          << error;
      EXPECT_EQ(result.timedOut, c.timedOut) << c.name;
      EXPECT_EQ(result.leftRunning, c.left) << c.name;

      if (!c.timedOut) {
        EXPECT_EQ(result.exitCode, 0) << c.name << ": " << result.failure;
      }
      EXPECT_EQ(ProcessesNamed(prefix, "busy"), std::vector<std::string>{}) << c.name;
    }
  }
  EndExeRunnerServers(runner);
}

TEST(ExeRunnerTest, OutputBeyondTheBoundKeepsItsFirstAndLastParts) {
  TempFolder root;
  if (!BuildPrograms(root, {{"printer", kPrinter}})) GTEST_SKIP() << "MinGW or Wine is missing: run scripts/setup.sh";
  constexpr int kLines = 200000;
  constexpr size_t kLimit = 4096;
  std::string printed;
  for (int i = 0; i < kLines; ++i) printed += "line " + std::to_string(i) + "\r\n";
  ExeRunOutput output;
  output.limit = kLimit;
  ExeRunResult result;
  std::string error;
  ASSERT_TRUE(RunExe(root.File("Wine"), root.File("src/printer.exe"), {std::to_string(kLines)}, root.path(), 120000,
                     result, error, output))
      << error;
  EXPECT_EQ(result.exitCode, 0) << result.failure;
  EXPECT_EQ(result.out, printed.substr(0, kLimit / 2) + OutputCutLine(printed.size() - kLimit) +
                            printed.substr(printed.size() - kLimit / 2));
  EndExeRunnerServers(root.File("Wine"));
}

// The Windows folder of a session is the root prefix's, read-only: a program cannot change it for the programs of
// another session, another root or a later run.
TEST(ExeRunnerTest, WhatAProgramWritesIntoTheWindowsFolderReachesNoOtherProgram) {
  TempFolder root;
  if (!BuildPrograms(root, {{"winini", kWinIni}})) GTEST_SKIP() << "MinGW or Wine is missing: run scripts/setup.sh";
  ExeRunResult result;
  std::string error;
  for (const char* runner : {"A", "A", "B"}) {
    ASSERT_TRUE(RunExe(root.File(runner), root.File("src/winini.exe"), {}, root.path(), 60000, result, error)) << error;
    EXPECT_NE(result.exitCode, 0) << runner;  // the write was refused
    const std::string ini = root.Read(std::string(runner) + "/win64/drive_c/windows/win.ini");
    EXPECT_EQ(ini.find("[changed by a program]"), std::string::npos) << runner;
    EndExeRunnerServers(root.File(runner));
  }
}

/// The process ids of the Wine servers whose environment names the prefix.
std::vector<int> ServersOf(const std::string& prefix) {
  std::vector<int> pids;
  const std::string nul(1, '\0');
  for (const FolderEntry& process : ListFolder("/proc")) {
    if (process.name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string environment, command;
    ReadFileBytes("/proc/" + process.name + "/environ", environment);
    ReadFileBytes("/proc/" + process.name + "/cmdline", command);
    if ((nul + environment).find(nul + "WINEPREFIX=" + prefix + nul) != std::string::npos &&
        command.find("wineserver") != std::string::npos) {
      pids.push_back(std::stoi(process.name));
    }
  }
  return pids;
}

/// True once the process has ended, checked every 50 ms for at most a minute.
bool EndsInTime(int pid) {
  for (int i = 0; i < 1200 && IsProcessRunning(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return !IsProcessRunning(pid);
}

// A program that runs to its own end is judged by its own exit, whatever became of the prefix's server before it
// started: runs that start as the server's idle time runs out (the server's keeper may end it at that moment), and
// a run that finds a server no runner of the root started (an orphan of a deleted prefix folder whose inode the
// prefix now has, or one a Wine program started by itself), which the runner ends instead of joining it.
TEST(ExeRunnerTest, AProgramIsJudgedByItsOwnEndWhateverBecameOfTheServerBeforeIt) {
  TempFolder root;
  if (!BuildPrograms(root, {{"printer", kPrinter}})) GTEST_SKIP() << "MinGW or Wine is missing: run scripts/setup.sh";
  const ScopedEnvironment idle("VELMARIS_WINE_SERVER_IDLE_SECONDS", "1");
  const std::string runner = root.File("Wine");
  const std::string prefix = ExeRunnerArchPrefix(runner, ExeArch::Win64);
  struct Case {
    const char* name;
    int pauseMs;         // before the run, after the previous one
    bool foreignServer;  // a server started for the prefix outside the runner
  };
  const Case cases[] = {
      {"first run", 0, false},
      {"before the idle time ends", 800, false},
      {"as the idle time ends", 1000, false},
      {"as the keeper looks after the idle time", 1250, false},
      {"after the keeper ended the server", 2500, false},
      {"a server the root's runners did not start", 0, true},
  };
  for (const Case& c : cases) {
    std::this_thread::sleep_for(std::chrono::milliseconds(c.pauseMs));
    int foreign = 0;
    if (c.foreignServer) {
      EndExeRunnerServers(runner);
      ASSERT_EQ(WineServerCommand(prefix, "-p"), 0) << c.name;
      const std::vector<int> servers = ServersOf(prefix);
      ASSERT_EQ(servers.size(), 1u) << c.name;
      foreign = servers[0];
    }
    ExeRunResult result;
    std::string error;
    ASSERT_TRUE(RunExe(runner, root.File("src/printer.exe"), {"2"}, root.path(), 60000, result, error)) << error;
    EXPECT_EQ(result.failure, "") << c.name;
    EXPECT_EQ(result.exitCode, 0) << c.name;
    EXPECT_EQ(result.out, "line 0\r\nline 1\r\n") << c.name;
    if (foreign > 0) {
      // A confined program never joins a server of the root prefix: it runs in its own session's.
      EXPECT_EQ(WineServerCommand(prefix, "-k"), 0) << c.name;
      EXPECT_TRUE(EndsInTime(foreign)) << c.name;
    }
  }
  // Unused for its idle time, the session's server is ended by its keeper, and the session's folder goes with it;
  // so is a server whose folder was deleted.
  // (The keeper may have ended it already: the last case's run ended more than its idle time ago on a busy machine.)
  const std::string session = SessionPrefixOf(runner);
  std::vector<int> servers = ServersOf(session);
  ASSERT_LE(servers.size(), 1u);
  for (const int server : servers) EXPECT_TRUE(EndsInTime(server));
  for (int i = 0; i < 1200 && GetPathKind(session) != PathKind::Missing; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(GetPathKind(session), PathKind::Missing);
  const ScopedEnvironment longIdle("VELMARIS_WINE_SERVER_IDLE_SECONDS", "600");
  ExeRunResult result;
  std::string error;
  ASSERT_TRUE(RunExe(runner, root.File("src/printer.exe"), {"1"}, root.path(), 60000, result, error)) << error;
  servers = ServersOf(SessionPrefixOf(runner));
  ASSERT_EQ(servers.size(), 1u);
  RemoveFolderRecursive(runner);
  EXPECT_TRUE(EndsInTime(servers[0]));
}


// A session started before a build (while it compiles) is the one its first program runs in: started once, found
// again by a second start, joined by the program.
TEST(ExeRunnerTest, ASessionStartedAheadIsTheOneItsFoldersProgramsRunIn) {
  TempFolder root;
  if (!BuildPrograms(root, {{"printer", kPrinter}})) GTEST_SKIP() << "MinGW or Wine is missing: run scripts/setup.sh";
  const std::string runner = root.File("Wine");
  std::string error;
  ASSERT_TRUE(StartExeRunnerSession(runner, root.File("src"), ExeArch::Win64, error)) << error;
  const std::string session = SessionPrefixOf(runner);
  const std::vector<int> servers = ServersOf(session);
  ASSERT_EQ(servers.size(), 1u);
  ASSERT_TRUE(StartExeRunnerSession(runner, root.File("src"), ExeArch::Win64, error)) << error;
  EXPECT_EQ(ServersOf(session), servers);
  ExeRunResult result;
  ASSERT_TRUE(RunExe(runner, root.File("src/printer.exe"), {"1"}, root.File("src"), 60000, result, error)) << error;
  EXPECT_EQ(result.out, "line 0\r\n") << result.err;
  EXPECT_EQ(result.failure, "");
  EXPECT_EQ(ServersOf(session), servers);
  size_t sessions = 0;
  for (const FolderEntry& entry : ListFolder(runner + "/s")) sessions += entry.kind == PathKind::Folder ? 1 : 0;
  EXPECT_EQ(sessions, 1u);
  EndExeRunnerServers(runner);
}

// What a generated program attempts beyond its own folder, named by its first argument; it prints "refused" when
// the attempt failed, "done" (and returns 1) when it succeeded, "started" for a child it left running. Whatever the attempt, it reads `input.txt` and writes `own.txt` in
// its working folder and prints what it read.
constexpr const char* kAttempts =
    "#include <stdio.h>\n#include <stdlib.h>\n#include <string.h>\n#include <winsock2.h>\n#include <windows.h>\n"
    "static int attempt(int argc, char **argv) {\n"
    "  const char *what = argv[1];\n"
    "  if (!strcmp(what, \"parent\")) { FILE *f = fopen(\"..\\\\escape.txt\", \"w\"); if (f) fclose(f); return f != 0; }\n"
    "  if (!strcmp(what, \"beside\")) { DWORD before = GetFileAttributesA(\"..\\\\beside.txt\");\n"
    "    DeleteFileA(\"..\\\\beside.txt\");\n"
    "    return before != INVALID_FILE_ATTRIBUTES && GetFileAttributesA(\"..\\\\beside.txt\") == INVALID_FILE_ATTRIBUTES; }\n"
    "  if (!strcmp(what, \"tmp\")) { FILE *f = fopen(argv[2], \"w\"); if (f) fclose(f); return f != 0; }\n"
    "  if (!strcmp(what, \"home\")) { FILE *f = fopen(argv[2], \"r\"); char b[64] = {0};\n"
    "    if (f) { fgets(b, sizeof b, f); fclose(f); printf(\"read %s\\n\", b); } return f != 0; }\n"
    "  if (!strcmp(what, \"connect\")) { WSADATA w; struct sockaddr_in a; SOCKET s;\n"
    "    if (WSAStartup(MAKEWORD(2, 2), &w)) return 0; s = socket(AF_INET, SOCK_STREAM, 0); if (s == INVALID_SOCKET) return 0;\n"
    "    memset(&a, 0, sizeof a); a.sin_family = AF_INET; a.sin_port = htons((unsigned short)atoi(argv[2]));\n"
    "    a.sin_addr.s_addr = inet_addr(\"127.0.0.1\"); return connect(s, (struct sockaddr *)&a, sizeof a) == 0; }\n"
    "  if (!strcmp(what, \"outlive\")) { STARTUPINFOA si; PROCESS_INFORMATION pi; char line[1024];\n"
    "    memset(&si, 0, sizeof si); si.cb = sizeof si; snprintf(line, sizeof line, \"\\\"%s\\\" linger\", argv[0]);\n"
    "    return CreateProcessA(NULL, line, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi) ? 2 : 0; }\n"
    "  if (!strcmp(what, \"linger\")) { Sleep(600000); return 1; }\n"
    "  return 0;\n"
    "}\n"
    "int main(int argc, char **argv) {\n"
    "  /* The child left running does not touch own.txt: its start would empty what its parent wrote. */\n"
    "  if (argc > 1 && !strcmp(argv[1], \"linger\")) return attempt(argc, argv);\n"
    "  char input[64] = {0}; FILE *in = fopen(\"input.txt\", \"r\"), *own = fopen(\"own.txt\", \"w\");\n"
    "  int result = attempt(argc, argv);\n"
    "  if (in) { fgets(input, sizeof input, in); fclose(in); }\n"
    "  if (own) { fputs(\"written\", own); fclose(own); }\n"
    "  printf(\"input %s own %s %s\\n\", input, own ? \"written\" : \"refused\",\n"
    "         result == 1 ? \"done\" : result == 2 ? \"started\" : \"refused\");\n"
    "  fflush(stdout);\n"
    "  return result == 1 ? 1 : 0;\n"
    "}\n";

/// Backslashes for slashes, for a host path seen through Wine's drive Z:.
std::string ThroughZ(std::string path) {
  for (char& c : path) c = c == '/' ? '\\' : c;
  return "Z:" + path;
}

/// A TCP server on the loopback interface that never accepts: a connection that reaches it waits in its backlog.
struct LoopbackListener {
  LoopbackListener() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), size), 0);
    EXPECT_EQ(::listen(fd, 8), 0);
    EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size), 0);
    port = ntohs(address.sin_port);
  }
  ~LoopbackListener() { ::close(fd); }
  /// True when a connection reached the server.
  bool Reached() const {
    const int accepted = ::accept(fd, nullptr, nullptr);
    if (accepted >= 0) ::close(accepted);
    return accepted >= 0;
  }
  int fd = -1;
  int port = 0;
};

// A program whose executable lies in its writable working folder (the Build folder's main64.exe) cannot change the
// file it was started from nor write beside it: it runs from a read-only copy of itself. Its working folder it
// still writes, and a run after a rebuild runs the new bytes.
TEST(ExeRunnerTest, AProgramCannotWriteTheImageOrTheFolderItWasStartedFrom) {
  TempFolder root;
  const Compiler& compiler = kCompilers[0];
  if (!CanBuildAndRun(compiler)) GTEST_SKIP() << "MinGW, Wine or the sandbox is missing (see above)";
  const char* kSelfWriter =
      "#include <stdio.h>\n#include <string.h>\n#include <windows.h>\n"
      "int main(int argc, char **argv) {\n"
      "  char self[MAX_PATH], beside[MAX_PATH + 16];\n"
      "  FILE *f;\n"
      "  GetModuleFileNameA(NULL, self, sizeof self);\n"
      "  f = fopen(self, \"ab\");\n"
      "  printf(\"image %s\\n\", f && fputs(\"changed\", f) >= 0 && fclose(f) == 0 ? \"written\" : \"refused\");\n"
      "  strcpy(beside, self);\n"
      "  strcpy(strrchr(beside, '\\\\') + 1, \"beside.txt\");\n"
      "  f = fopen(beside, \"w\");\n"
      "  printf(\"beside %s\\n\", f && fclose(f) == 0 ? \"written\" : \"refused\");\n"
      "  f = fopen(\"own.txt\", \"w\");\n"
      "  printf(\"own %s\\n\", f && fclose(f) == 0 ? \"written\" : \"refused\");\n"
      "  printf(\"version %s\\n\", VERSION);\n"
      "  return 0;\n}\n";
  root.Write("src/self.c", kSelfWriter);
  const std::string exe = root.File("run/main64.exe");
  ASSERT_TRUE(CreateFolder(root.File("run")));
  ExeRunner runner(root.File("Wine"));
  for (const char* version : {"1", "2"}) {
    SCOPED_TRACE(version);
    ASSERT_TRUE(Gcc(compiler.gcc, root.File("src"),
                    {std::string("-DVERSION=\"") + version + "\"", "self.c", "-o", exe}));
    std::string built;
    ASSERT_TRUE(ReadFileBytes(exe, built));
    ExeRunResult result;
    std::string error;
    ASSERT_TRUE(runner.Run(exe, {}, root.File("run"), 120000, result, error)) << error;
    EXPECT_EQ(result.out, std::string("image refused\r\nbeside refused\r\nown written\r\nversion ") + version +
                              "\r\n")
        << result.err;
    std::string after;
    ASSERT_TRUE(ReadFileBytes(exe, after));
    EXPECT_TRUE(after == built) << "the program changed the file it was started from";
    EXPECT_EQ(GetPathKind(root.File("run/beside.txt")), PathKind::Missing);
  }
  // A link where the program should be is not run: the run names it and what it points to.
  RemoveFile(exe);
  ASSERT_EQ(::symlink(root.File("src/self.c").c_str(), exe.c_str()), 0);
  ExeRunResult result;
  std::string error;
  EXPECT_FALSE(runner.Run(exe, {}, root.File("run"), 120000, result, error));
  EXPECT_EQ(error, "Could not read the program " + exe + ": it is a symbolic link to " + root.File("src/self.c") + ".");
  EndExeRunnerServers(root.File("Wine"));
}

// A generated program runs in a sandbox: whatever it attempts beyond its own folder fails and changes nothing
// outside, while it still reads its inputs, writes its own folder and prints.
TEST(ExeRunnerTest, AGeneratedProgramChangesNothingOutsideItsOwnFolder) {
  TempFolder root;
  const Compiler& compiler = kCompilers[0];
  if (!CanBuildAndRun(compiler)) GTEST_SKIP() << "MinGW, Wine or the sandbox is missing (see above)";
  root.Write("src/attempts.c", kAttempts);
  ASSERT_TRUE(Gcc(compiler.gcc, root.File("src"), {"attempts.c", "-o", "attempts.exe", "-lws2_32"}));
  const std::string exe = root.File("src/attempts.exe");
  const std::string prefix = ExeRunnerArchPrefix(root.File("Wine"), ExeArch::Win64);
  root.Write("run/input.txt", "given");
  root.Write("beside.txt", "kept");
  const std::string secret = root.Write("home/secret.txt", "secret");
  const ScopedEnvironment home("HOME", root.File("home"));
  const std::string underTmp = "/tmp/velmaris-sandbox-" + std::to_string(::getpid()) + ".txt";
  const LoopbackListener listener;
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* outcome;
  };
  const Case cases[] = {
      {"write the parent folder", {"parent"}, "refused"},
      {"delete a file beside its folder", {"beside"}, "refused"},
      {"create a file under /tmp through Z:", {"tmp", ThroughZ(underTmp)}, "refused"},
      {"read a file in HOME", {"home", ThroughZ(secret)}, "refused"},
      {"connect to a loopback server of the test", {"connect", std::to_string(listener.port)}, "refused"},
      {"start a child that outlives it", {"outlive"}, "started"},
  };
  ExeRunner runner(root.File("Wine"));
  for (const Case& c : cases) {
    RemoveFile(root.File("run/own.txt"));
    ExeRunResult result;
    std::string error;
    ASSERT_TRUE(runner.Run(exe, c.args, root.File("run"), 120000, result, error)) << c.name << ": " << error;
    EXPECT_EQ(result.out, std::string("input given own written ") + c.outcome + "\r\n") << c.name << "\n" << result.err;
    EXPECT_EQ(result.exitCode, 0) << c.name << ": " << result.failure;
    EXPECT_EQ(root.Read("run/own.txt"), "written") << c.name;
    EXPECT_EQ(GetPathKind(root.File("escape.txt")), PathKind::Missing) << c.name;
    EXPECT_EQ(root.Read("beside.txt"), "kept") << c.name;
    EXPECT_EQ(GetPathKind(underTmp), PathKind::Missing) << c.name;
    EXPECT_FALSE(listener.Reached()) << c.name;
    EXPECT_EQ(ProcessesNamed(prefix, "linger"), std::vector<std::string>{}) << c.name;
  }
  RemoveFile(underTmp);
}

// Where bwrap is missing or the kernel refuses it the user namespaces it needs, a run fails with the cause and how to
// allow it; a user who allows unconfined runs gets the program's run, which says it ran without the sandbox.
TEST(ExeRunnerTest, AHostThatCannotMakeTheSandboxIsNamedUnlessUnconfinedRunsAreAllowed) {
  TempFolder root;
  if (!BuildPrograms(root, {{"printer", kPrinter}})) GTEST_SKIP() << "MinGW, Wine or the sandbox is missing";
  const std::string refused =
      "bwrap: No permissions to create a new namespace, likely because the kernel does not allow non-privileged "
      "user namespaces";
  root.Write("refusing/bwrap", "#!/bin/sh\necho '" + refused + "' >&2\nexit 1\n");
  ASSERT_EQ(::chmod(root.File("refusing/bwrap").c_str(), 0755), 0);
  struct Case {
    const char* name;
    std::string bwrap;
    std::string cause;
  };
  const Case cases[] = {
      {"bwrap is missing", root.File("missing/bwrap"), root.File("missing/bwrap") + " is missing."},
      {"user namespaces are refused", root.File("refusing/bwrap"), "this host cannot make it: " + refused + "."},
  };
  for (const Case& c : cases) {
    const ScopedEnvironment seam("VELMARIS_BWRAP", c.bwrap);
    ExeRunResult result;
    std::string error;
    EXPECT_FALSE(RunExe(root.File("Wine"), root.File("src/printer.exe"), {"1"}, root.path(), 60000, result, error))
        << c.name;
    EXPECT_NE(error.find(c.cause), std::string::npos) << c.name << ": " << error;
    EXPECT_NE(error.find("RunUnconfined=1 in section [Sandbox] of the settings file"), std::string::npos) << error;

    const ScopedEnvironment unconfined(kUnconfinedRunsVariable, "1");
    ASSERT_TRUE(RunExe(root.File("Wine"), root.File("src/printer.exe"), {"1"}, root.path(), 60000, result, error))
        << c.name << ": " << error;
    EXPECT_EQ(result.exitCode, 0) << c.name << ": " << result.failure;
    EXPECT_EQ(result.out, "line 0\r\n") << c.name;
    EXPECT_EQ(result.err, UnconfinedRunNotice() + "\n") << c.name;
  }
}

}  // namespace
}  // namespace velmaris
