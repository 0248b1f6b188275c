/*
 * Runs real commands through RunCommandCapture and checks the output files, exit codes, error
 * texts, time-outs, heartbeats and full-disk reports. Most tests go through RunCaptured, which
 * keeps the result files in one folder, so that a test can compare them with the returned Capture.
 * The heartbeat test calls the detail function instead, to set a short interval. For the full-disk
 * test this program starts itself again as the command, and an initializer at namespace scope
 * plays the helper and ends that process before any test runs.
 */
#include "foundation/process_runner.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "foundation/cli_run_records.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/disk_room.h"
#include "platform/environment.h"
#include "support/temp_folder.h"
#include "support/workspace_sandbox.h"

namespace velmaris {
namespace {

// A command that ran and failed leaves its own exit code here; one that was never started leaves
// -1.
struct Capture {
  bool ok = false;
  int code = 0;
  std::string error;
};

Capture RunCaptured(const TempFolder& folder, std::string_view workFolder, std::string_view command, int timeoutMs = 0) {
  Capture c;
  c.ok = RunCommandCapture(workFolder, command, folder.File("out.txt"), folder.File("err.txt"),
                           folder.File("code.txt"), c.code, c.error, timeoutMs);
  return c;
}

/// True while the process exists and is not a zombie.
bool ProcessAlive(const std::string& pid) {
  // The file reads like "812 (sh) Z 1 ...". The name in parentheses may itself hold a ")", so the
  // last one is searched for, and the state letter stands two places after it: here ")" is at 7
  // and Z at 9. An empty read means that the process is gone.
  std::string stat = ReadTextFile("/proc/" + pid + "/stat");
  if (stat.empty()) return false;
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// A Linux pipe holds 64 KiB by default. A runner that read one stream to its end before the other
// would leave the child blocked on the full pipe, and both would wait for ever.
TEST(RunCommandCaptureTest, DrainsBothPipesPastTheirBuffersAndKeepsEveryByteInOrder) {
  TempFolder folder;
  // Each stream gets 2000 numbered lines (well over 64 KiB), written alternately.
  const std::string script =
      "i=0; while [ $i -lt 2000 ]; do "
      "echo \"out $i ..........................................................\"; "
      "echo \"err $i ..........................................................\" >&2; "
      "i=$((i+1)); done";
  // The limit of 60 seconds turns such a deadlock into a failed test.
  Capture c = RunCaptured(folder, folder.path(), script, 60000);
  ASSERT_TRUE(c.ok) << c.error;
  std::string out, err;
  for (int i = 0; i < 2000; ++i) {
    out += "out " + std::to_string(i) + " ..........................................................\n";
    err += "err " + std::to_string(i) + " ..........................................................\n";
  }
  // Makes sure that the expected output is larger than a pipe buffer; otherwise the test would
  // prove nothing.
  ASSERT_GT(out.size(), 65536u);
  EXPECT_EQ(folder.Read("out.txt"), out);
  EXPECT_EQ(folder.Read("err.txt"), err);
  EXPECT_EQ(folder.Read("code.txt"), "0");
}

TEST(RunCommandCaptureTest, ReportsResultsAndFailures) {
  TempFolder folder;
  struct Case {
    std::string workFolder;
    std::string command;
    bool ok;
    int code;
    std::string error;
    bool filesWritten;
  };
  // A death by signal is reported the shell's way, as 128 plus the signal number: 128 + 9 = 137.
  // Commands that never ran give -1.
  const Case cases[] = {
      {folder.path(), "/bin/sh -c 'exit 3'", false, 3, "Command failed with exit code 3.", true},
      {folder.path(), "/bin/sh -c 'exit 0'", true, 0, "", true},
      {folder.path(), "/bin/sh -c 'kill -9 $$'", false, 137, "Command failed with exit code 137.", true},
      {folder.path(), "   ", false, -1, "Command text is empty.", false},
      {folder.File("missing"), "true", false, -1, "Working directory does not exist: " + folder.File("missing"),
       false},
      {folder.path(), "/nonexistent/velmaris-tool --x", false, -1, "CreateProcess failed with error 2.", false},
  };
  for (const Case& k : cases) {
    // Old content in all three files lets the checks below tell rewritten, deleted and untouched
    // apart.
    for (const char* name : {"out.txt", "err.txt", "code.txt"}) folder.Write(name, "old");
    Capture c = RunCaptured(folder, k.workFolder, k.command);
    EXPECT_EQ(c.ok, k.ok) << k.command;
    EXPECT_EQ(c.code, k.code) << k.command;
    EXPECT_EQ(c.error, k.error) << k.command;
    // Three outcomes for the code file: a command that ran writes its code, a failed start removes
    // the old file so that no stale code remains, and a refusal before the start leaves it alone.
    if (k.filesWritten) {
      EXPECT_EQ(folder.Read("code.txt"), std::to_string(k.code)) << k.command;
    } else if (k.code == -1 && k.error.rfind("CreateProcess", 0) == 0) {
      EXPECT_FALSE(FileExists(folder.File("code.txt"))) << "deleted, not written";
    } else {
      EXPECT_EQ(folder.Read("code.txt"), "old") << "untouched: " << k.command;
    }
  }
}

TEST(RunCommandCaptureTest, ShellOnlyForTheListedCharacters) {
  TempFolder folder;
  // A redirection goes through /bin/sh; without the listed characters nothing is expanded or split at ";".
  Capture redirected = RunCaptured(folder, folder.path(), "echo hi > note.txt");
  ASSERT_TRUE(redirected.ok) << redirected.error;
  EXPECT_EQ(folder.Read("note.txt"), "hi\n");
  // Run without a shell, echo gets two arguments, "$HOME;echo" and "two  blanks". Quotes still
  // group words, which is why the double blank survives.
  Capture direct = RunCaptured(folder, folder.path(), "echo $HOME;echo 'two  blanks'");
  ASSERT_TRUE(direct.ok) << direct.error;
  EXPECT_EQ(folder.Read("out.txt"), "$HOME;echo two  blanks\n");
}

TEST(RunCommandCaptureTest, EmptyFolderRunsInTheApplicationRoot) {
  WorkspaceSandbox sandbox;
  // A folder of blanks counts as empty.
  Capture c = RunCaptured(sandbox.folder, "  ", "pwd");
  ASSERT_TRUE(c.ok) << c.error;
  EXPECT_EQ(sandbox.folder.Read("out.txt"), sandbox.folder.path() + "\n");
}

TEST(RunCommandCaptureTest, TimeOutEndsTheChildAndItsGrandchildren) {
  TempFolder folder;
  const auto start = std::chrono::steady_clock::now();
  // The shell puts one sleep in the background and stores its id through $!, then waits in a
  // second one. Both would last 30 seconds, so an end within 10 shows that the run was cut off.
  Capture c = RunCaptured(folder, folder.path(), "echo started; sleep 30 & echo $! > grandchild.pid; sleep 30", 1000);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(c.ok);
  EXPECT_EQ(c.code, 1);
  EXPECT_EQ(c.error, "Command timed out after 1000 ms.");
  EXPECT_EQ(folder.Read("code.txt"), "1");
  EXPECT_EQ(folder.Read("out.txt"), "started\n") << "output before the time-out is kept";
  EXPECT_LT(took, std::chrono::seconds(10));

  // echo ends the id with a newline, which would spoil the /proc path.
  const std::string grandchild = TrimLine(folder.Read("grandchild.pid"));
  ASSERT_FALSE(grandchild.empty());
  bool alive = true;
  // The end of a killed process may take a moment to show, so the state is polled for up to 200
  // times 10 ms, about two seconds.
  for (int i = 0; i < 200 && alive; ++i) {
    alive = ProcessAlive(grandchild);
    if (alive) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(alive) << "grandchild " << grandchild << " survived";
}

TEST(RunCommandCaptureTest, TouchesTheHeartbeatWhileACommandLineRunWaits) {
  WorkspaceSandbox sandbox;
  // The blank in the run name becomes an underscore in the manifest's name.
  SetCliRunContext("heartbeat run", "--run x:y", "");
  int code = 0;
  std::string error;
  // The last argument is the interval of 100 ms. A sleep of 0.5 seconds leaves room for several
  // touches, and at least two are needed, since the first is recorded as a start.
  ASSERT_TRUE(detail::RunCommandCaptureEvery(sandbox.folder.path(), "sleep 0.5", sandbox.folder.File("o"),
                                             sandbox.folder.File("e"), sandbox.folder.File("c"), code, error, 0,
                                             100))
      << error;
  const std::string manifest = RunManifestPath("heartbeat_run");
  // The first touch starts a "supervisor" heartbeat, the later ones touch it.
  EXPECT_EQ(IniRead(manifest, "Run", "LastItem", ""), "heartbeat:touch");
  EXPECT_EQ(IniRead(manifest, "Run", "HeartbeatOperation", ""), "supervisor");
  EXPECT_EQ(IniRead(manifest, "Run", "Detail", ""), "Captured process still active.");
  EXPECT_EQ(IniRead(manifest, "Run", "WorkflowState", ""), "Running");

  const std::string before = ReadTextFile(manifest);
  // Without a run context the same wait must leave the manifest unchanged to the byte.
  ClearCliRunContext();
  ASSERT_TRUE(detail::RunCommandCaptureEvery(sandbox.folder.path(), "sleep 0.3", sandbox.folder.File("o"),
                                             sandbox.folder.File("e"), sandbox.folder.File("c"), code, error, 0,
                                             100));
  EXPECT_EQ(ReadTextFile(manifest), before) << "no run, nothing written";
}

constexpr const char* kHelperVariable = "VELMARIS_TEST_NO_ROOM_HELPER";

// The helper side of a command's full-disk report, for the test below, which starts this test program again as a
// command with kHelperVariable set: before any test runs, it takes the record as velmaris-probe does, meets a write
// without room, and starts a program, which must find neither the variable nor the descriptor; then it ends.
[[maybe_unused]] const bool kRanAsHelper = [] {
  // The variable's value doubles as the path to report; without it the program goes on as the
  // normal test run.
  const std::string path = EnvironmentValue(kHelperVariable);
  if (path.empty()) return false;
  // Read before TakeNoRoomRecord, because the variable must be gone from the environment
  // afterwards.
  const std::string descriptor = EnvironmentValue(kNoRoomRecordVariable);
  TakeNoRoomRecord();
  // The error code is handed in directly, so no disk has to be filled.
  NoteWriteFailure(path, ENOSPC);
  NoteWriteFailure(path + ".second", ENOSPC);  // only the first is reported
  // The shell prints "unset" if the variable is missing, and looks in its own /proc fd folder to
  // see whether the descriptor was inherited.
  const std::string program = "echo \"program sees variable=${" + std::string(kNoRoomRecordVariable) +
                              ":-unset} descriptor=$([ -e /proc/$$/fd/" + descriptor + " ] && echo open || echo closed)\"";
  // Ends at once, so the second copy never reaches the tests and cannot start itself again.
  std::_Exit(std::system(program.c_str()) == 0 ? 0 : 1);
}();

// A helper of the command (velmaris-probe) that met a full disk, for instance copying the Wine prefix, has the
// disk named in the process that ran the command, while a command that only prints the full-disk text does not:
// only a helper can report, through a descriptor the programs it starts never get.
TEST(RunCommandCaptureTest, AFullDiskOfAHelperIsNotedButTextAProgramPrintsIsNot) {
  TempFolder folder;
  const std::string full = folder.File("prefix copy/system.reg");
  const std::string printed =
      "The disk is full: no room on the file system mounted at / (0 bytes free now) to write /x.";
  struct Case {
    const char* name;
    std::string command;
    std::string noted;  // the path noted; empty: none
  };
  // The assignment before the command sets the variable for that one program only. The path holds
  // a blank and so needs quoting, and its output goes to stderr because the checks below look in
  // err.txt.
  const Case cases[] = {
      {"helper meets a full disk",
       std::string(kHelperVariable) + "=" + ShellQuote(full) + " " + ShellQuote(ExecutablePath()) +
           " >&2",
       full},
      {"program prints the text", "echo " + ShellQuote(printed) + " >&2; echo No space left on device; exit 1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The record belongs to the whole process and keeps the first failure, so one left from an
    // earlier case would hide the next.
    ForgetNoRoomWrites();
    // The result is not checked: the printing command ends with 1 on purpose, and only the noted
    // write matters.
    RunCaptured(folder, folder.path(), c.command, 120000);
    const std::optional<NoRoomWrite> noted = FirstNoRoomWrite();
    if (c.noted.empty()) {
      EXPECT_FALSE(noted.has_value()) << noted->path;
      continue;
    }
    ASSERT_TRUE(noted.has_value()) << folder.Read("err.txt");
    // Must be the first path, not the one with ".second" added.
    EXPECT_EQ(noted->path, c.noted);
    EXPECT_EQ(noted->error, ENOSPC);
    EXPECT_EQ(NoRoomText(*noted).rfind("The disk is full: no room on the file system mounted at ", 0), 0u);
    EXPECT_NE(folder.Read("err.txt").find("program sees variable=unset descriptor=closed"), std::string::npos)
        << folder.Read("err.txt");
  }
  // Leaves no noted write behind for tests that run later in this process.
  ForgetNoRoomWrites();
}

}  // namespace
}  // namespace velmaris
