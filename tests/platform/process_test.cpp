/*
 * Checks how command text becomes an argument list and how child processes are started, awaited
 * and reaped, by running real programs. SplitCommandWords cuts text into words, and CommandArgv
 * returns such words or hands the whole text to /bin/sh. The child tests call Start first, then
 * Drain or WaitFor, and read the result from what those return. ChildProcessSeconds is a running
 * total shared by the children of this process, so its test compares differences.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace velmaris {
namespace {

TEST(CommandWords, SplitsLikeTheShellWithoutExpansions) {
  struct Case {
    const char* command;
    std::vector<std::string> words;
  };
  // The backslashes are doubled for C++. In the fourth case the splitter sees 'it'\''s': a quoted
  // it, an escaped quote and a quoted s, which join into the single word it's.
  const Case cases[] = {
      {"gcc -o a.out main.c", {"gcc", "-o", "a.out", "main.c"}},
      {"  tool   a  ", {"tool", "a"}},
      {"tool 'two words' \"and more\"", {"tool", "two words", "and more"}},
      {"tool 'it'\\''s'", {"tool", "it's"}},
      {"tool \"a\\\"b\" a\\ b", {"tool", "a\"b", "a b"}},
      {"tool $HOME ;x `y`", {"tool", "$HOME", ";x", "`y`"}},
      {"tool ''", {"tool", ""}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words;
    std::string error;
    ASSERT_TRUE(SplitCommandWords(c.command, words, error)) << c.command;
    EXPECT_EQ(words, c.words) << c.command;
  }
  std::vector<std::string> words;
  std::string error;
  EXPECT_FALSE(SplitCommandWords("tool 'open", words, error));
  EXPECT_FALSE(SplitCommandWords("tool \"open", words, error));
}

TEST(CommandWords, ShellCharactersSelectTheShell) {
  for (const char* command : {"a > b", "a | b", "a & b", "a < b", "a ^ b"}) {
    std::vector<std::string> argv;
    std::string error;
    ASSERT_TRUE(CommandArgv(command, argv, error));
    EXPECT_EQ(argv, (std::vector<std::string>{"/bin/sh", "-c", command}));
  }
  std::vector<std::string> argv;
  std::string error;
  ASSERT_TRUE(CommandArgv("/usr/bin/env true", argv, error));
  EXPECT_EQ(argv, (std::vector<std::string>{"/usr/bin/env", "true"}));
  EXPECT_FALSE(CommandArgv("   ", argv, error));
}

TEST(ShellQuoting, AnyTextSurvivesTheShellUnchanged) {
  const std::string texts[] = {"plain", "two words", "it's", "'", "$(rm -rf x) `y` ; & | > <", "back\\slash \"q\"", ""};
  for (const std::string& text : texts) {
    ChildProcess child;
    std::string error;
    // printf %s adds no newline, so the output can be compared with the text byte for byte.
    ASSERT_TRUE(child.Start({"/bin/sh", "-c", "printf %s " + ShellQuote(text)}, "", error)) << error;
    child.CloseStdin();
    DrainResult r = child.Drain(10000, 0, nullptr);
    EXPECT_EQ(r.end, DrainEnd::Exited);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, text);
  }
}

TEST(ChildProcessTest, ChildWallTimeIsSummedOnceWhenReaped) {
  const double before = ChildProcessSeconds();
  {
    ChildProcess child;
    std::string error;
    ASSERT_TRUE(child.Start({"sleep", "0.2"}, "", error)) << error;
    int code = -1;
    ASSERT_TRUE(child.WaitFor(5000, code));
    EXPECT_EQ(code, 0);
    const double reaped = ChildProcessSeconds() - before;
    EXPECT_GE(reaped, 0.19);
    EXPECT_LT(reaped, 5.0);
    ASSERT_TRUE(child.TryReap(code));  // reaping again adds nothing
    EXPECT_EQ(ChildProcessSeconds() - before, reaped);
  }
  // A child ended by its owner counts too.
  const double beforeKill = ChildProcessSeconds();
  {
    ChildProcess child;
    std::string error;
    ASSERT_TRUE(child.Start({"sleep", "30"}, "", error)) << error;
    int code = -1;
    EXPECT_FALSE(child.WaitFor(100, code));
    ASSERT_TRUE(child.TerminateGroup(0));
  }
  // WaitFor gave up after 100 ms with sleep still running, so about 0.1 s must be counted; staying
  // under 5 s shows the 30 s sleep was cut short.
  EXPECT_GE(ChildProcessSeconds() - beforeKill, 0.09);
  EXPECT_LT(ChildProcessSeconds() - beforeKill, 5.0);
}

TEST(ChildProcessTest, ReportsStartFailureAndSignalDeath) {
  ChildProcess missing;
  std::string error;
  EXPECT_FALSE(missing.Start({"/nonexistent/velmaris-no-such-tool"}, "", error));
  // 2 is ENOENT, the missing program; it comes back from Start itself, not as a child's exit code.
  EXPECT_EQ(error, "CreateProcess failed with error 2.");

  ChildProcess killed;
  ASSERT_TRUE(killed.Start({"/bin/sh", "-c", "kill -9 $$"}, "", error)) << error;
  DrainResult r = killed.Drain(10000, 0, nullptr);
  EXPECT_EQ(r.end, DrainEnd::Exited);
  // The shell kills itself, so it has no exit code of its own; the signal is reported as 128 plus
  // its number, here 137.
  EXPECT_EQ(r.exitCode, 128 + 9);
}

TEST(ChildProcessTest, RunsInTheGivenFolderInItsOwnGroup) {
  ChildProcess child;
  std::string error;
  // Prints three lines: the folder, field 5 of the shell's stat entry, which is its process group
  // id, and the shell's own pid.
  ASSERT_TRUE(child.Start({"/bin/sh", "-c", "pwd; cut -d' ' -f5 /proc/$$/stat; echo $$"}, "/tmp", error)) << error;
  DrainResult r = child.Drain(10000, 0, nullptr);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, 5), "/tmp\n");
  std::string rest = r.out.substr(5);
  size_t nl = rest.find('\n');
  ASSERT_NE(nl, std::string::npos);
  EXPECT_EQ(rest.substr(0, nl) + "\n", rest.substr(nl + 1));  // group id == own pid
}

// A process that has ended but is not reaped yet (its parent may be slow to reap it) no longer runs; one that runs,
// and an id nobody has, are told apart.
TEST(ProcessRunning, AnEndedProcessThatWaitsToBeReapedDoesNotRun) {
  EXPECT_TRUE(IsProcessRunning(static_cast<int>(::getpid())));
  EXPECT_FALSE(IsProcessRunning(0));
  EXPECT_FALSE(IsProcessRunning(-1));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  const std::string stat = "/proc/" + std::to_string(child) + "/stat";
  std::string state;
  // Z is the zombie state, and matching it with the closing parenthesis keeps a Z in the program
  // name from counting. Polls at most 600 times 50 ms, about 30 s.
  for (int i = 0; i < 600 && state.find(") Z ") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::getline(std::ifstream(stat), state);
  }
  ASSERT_NE(state.find(") Z "), std::string::npos) << state;
  EXPECT_FALSE(IsProcessRunning(child));
  int status = 0;
  // Reaping must wait until here, since it removes the ended process the check above needs.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_FALSE(IsProcessRunning(child));
}

}  // namespace
}  // namespace velmaris
