/*
 * Exercises the layer that starts command-line agents: helpers for names, paths and text files,
 * the process runner, and the private run folder. The agents are small shell scripts, so pipes,
 * exit codes, signals and file modes are the real ones of the system. The last test forks, because
 * the clean-up on SIGTERM ends the process that does it.
 */
#include "providers/agent_process.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "foundation/text_helpers.h"
#include "platform/files.h"
#include "support/fake_agents.h"

namespace velmaris {
namespace {

TEST(AgentFileHelpers, NamesPathsAndExtensions) {
  EXPECT_EQ(AgentSafeName("   "), "run");
  // Outer blanks are trimmed before the replacement, so they leave no underscores; the inner blank
  // and the colon become one each.
  EXPECT_EQ(AgentSafeName(" a b:c "), "a_b_c");
  EXPECT_EQ(AgentSafeName("x\\/*?\"<>|y"), "x________y");
  EXPECT_EQ(AgentJoinPath(" /tmp/a/ ", "f"), "/tmp/a/f");
  EXPECT_EQ(AgentJoinPath("/tmp/a", "f"), "/tmp/a/f");
  EXPECT_EQ(AgentJoinPath("  ", "f"), "f");
  // Only a dot in the last path component starts an extension, and a backslash separates
  // components too. The result is lower case, without trailing blanks.
  const struct {
    const char* path;
    const char* extension;
  } cases[] = {{"/x/codex.CMD", ".cmd"}, {"/x.d/codex", ""}, {"run.ps1 ", ".ps1"}, {"", ""}, {"a\\b.c\\d", ""}};
  for (const auto& c : cases) EXPECT_EQ(AgentFileExtension(c.path), c.extension) << c.path;

  const std::string id = AgentRunId("codex");
  // The digits change from run to run, so only the shape is checked: 5 + 1 + 8 + 1 + 6 + 1 + 10 =
  // 32 characters, with separators at 5, 14 and 21.
  ASSERT_EQ(id.size(), std::string("codex_12142026_171100_0000000000").size()) << id;
  EXPECT_EQ(id.substr(0, 6), "codex_");
  EXPECT_EQ(id[14], '_');
  EXPECT_EQ(id[21], '_');
}

TEST(AgentFileHelpers, ReadTextHandlesByteOrderMarks) {
  TempFolder folder;
  // The UTF-16 inputs contain zero bytes, so their lengths are given explicitly; a plain literal
  // would end at the first zero. 3D D8 00 DE is the surrogate pair D83D DE00, one character of
  // four UTF-8 bytes. A lone FF is no complete mark and passes through unchanged.
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {
      {std::string("\xFF\xFE" "A\0B\0", 6), "AB"},
      // UTF-16 is converted, not cut to its low bytes: e acute and a character outside the basic plane.
      {std::string("\xFF\xFE\xE9\x00\x3D\xD8\x00\xDE", 8), "\xC3\xA9\xF0\x9F\x98\x80"},
      {"\xEF\xBB\xBFx", "x"},
      {"\xFF", "\xFF"},
      {"", ""},
  };
  for (const auto& c : cases) {
    const std::string path = folder.Write("f.txt", c.bytes);
    EXPECT_EQ(AgentReadText(path), c.text);
  }
  // A file that cannot be read gives the same empty text as an empty file, so callers cannot tell
  // the two apart by the result.
  EXPECT_EQ(AgentReadText(folder.File("missing.txt")), "");
  EXPECT_EQ(AgentReadText(folder.path()), "");  // a folder is not a file
}

TEST(AgentFileHelpers, FindOnPathTakesTheFirstFolderWithTheFile) {
  FakeAgents fakes;
  fakes.folder.Write("one/tool", "");
  fakes.folder.Write("two/tool", "");
  // The search has to get past a folder that does not exist and an empty entry, then take "two"
  // because it is listed before "one".
  fakes.SetEnv("PATH", fakes.folder.File("none") + "::" + fakes.folder.File("two") + ":" + fakes.folder.File("one"));
  EXPECT_EQ(FindOnPath("tool"), fakes.folder.File("two/tool"));
  fakes.SetEnv("PATH", "");
  EXPECT_EQ(FindOnPath("tool"), "");
}

class RunAgentProcessTest : public ::testing::Test {
 protected:
  FakeAgents fakes_;
  std::string Out() const { return fakes_.folder.File("out.txt"); }
  std::string Err() const { return fakes_.folder.File("err.txt"); }
};

TEST_F(RunAgentProcessTest, FeedsTheInputAndCapturesBothStreams) {
  // cat ends only at end of input, so the runner must close the child's input after the prompt or
  // this script would run into the time limit.
  const std::string agent = fakes_.Script("agent", "cat; echo problem >&2; exit 3");
  int code = 0;
  ASSERT_TRUE(RunAgentProcess({agent}, fakes_.folder.path(), AgentEnvironment({}), "the prompt", Out(), Err(), code, 5000));
  EXPECT_EQ(code, 3);
  EXPECT_EQ(fakes_.folder.Read("out.txt"), "the prompt");
  EXPECT_EQ(fakes_.folder.Read("err.txt"), "problem\n");
}

TEST_F(RunAgentProcessTest, LargeOutputBeforeReadingLargeInputDoesNotBlock) {
  // 1 MiB of output before the child reads 1 MiB of input: both pipes would fill up if written in turn.
  const std::string agent = fakes_.Script("agent", "head -c 1048576 /dev/zero; cat > /dev/null; echo done >&2");
  // Starts at -1 so that the 0 expected below must have been set by the runner.
  int code = -1;
  ASSERT_TRUE(RunAgentProcess({agent}, "", AgentEnvironment({}), std::string(1 << 20, 'p'), Out(), Err(), code, 20000));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(fakes_.folder.Read("out.txt").size(), 1u << 20);
  EXPECT_EQ(fakes_.folder.Read("err.txt"), "done\n");
}

TEST_F(RunAgentProcessTest, ExplicitEnvironmentReplacesAndRemovesVariables) {
  fakes_.SetEnv("OPENAI_API_KEY", "sk-parent");
  fakes_.SetEnv("KEEP_ME", "yes");
  const std::string agent = fakes_.Script("agent", "echo \"[$OPENAI_API_KEY][$KEEP_ME][$HOME]\"");
  int code = -1;
  // The first list sets variables and the second removes them; what neither names, such as
  // KEEP_ME, comes from the parent. The removed key expands to nothing in the script, hence the
  // empty brackets.
  ASSERT_TRUE(RunAgentProcess({agent}, "", AgentEnvironment({"HOME=/nowhere"}, {"OPENAI_API_KEY"}), "", Out(), Err(),
                              code, 5000));
  EXPECT_EQ(fakes_.folder.Read("out.txt"), "[][yes][/nowhere]\n");
}

TEST_F(RunAgentProcessTest, ExitCodesOfTheRunner) {
  const std::string sleeper = fakes_.Script("sleeper", "echo started; exec sleep 30");
  const std::string plain = fakes_.folder.Write("bin/not-executable", "#!/bin/sh\n");
  // 97 means no program was named, 96 an argument over the limit, 98 a program that could not be
  // executed, and 124 a time-out. Only the time-out counts as started. The sleeper must stay last,
  // since out.txt is read after the loop and has to hold its output.
  const struct {
    std::vector<std::string> argv;
    bool started;
    int code;
  } cases[] = {
      {{}, false, 97},
      {{"  "}, false, 97},
      {{sleeper, std::string(kAgentArgumentLimit + 1, 'x')}, false, 96},
      {{fakes_.folder.File("bin/missing")}, false, 98},
      {{plain}, false, 98},
      {{sleeper}, true, 124},
  };
  for (const auto& c : cases) {
    int code = 0;
    EXPECT_EQ(RunAgentProcess(c.argv, "", AgentEnvironment({}), "", Out(), Err(), code, 300), c.started);
    EXPECT_EQ(code, c.code) << (c.argv.empty() ? "" : c.argv.front());
  }
  EXPECT_EQ(fakes_.folder.Read("out.txt"), "started\n");  // written after the time-out too
}

TEST(AgentRunFolderTest, PrivateOutsideTheTreeAndRemoved) {
  FakeAgents fakes;
  std::string path;
  {
    // The inner block ends the object's life, which removes the folder; path is a copy that
    // outlives it for the check afterwards.
    AgentRunFolder run("codex");
    ASSERT_TRUE(run.Ok());
    path = run.Path();
    EXPECT_EQ(path.rfind(fakes.folder.File("runs") + "/velmaris-codex_", 0), 0u) << path;
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    AgentWriteText(run.File("prompt.txt"), "x");
  }
  EXPECT_EQ(GetPathKind(path), PathKind::Missing);

  // A TMPDIR inside a version-controlled tree is not used.
  fakes.folder.Write("repo/.git/HEAD", "");
  fakes.folder.Write("repo/tmp/.keep", "");
  fakes.SetEnv("TMPDIR", fakes.folder.File("repo/tmp"));
  // repo/.git lies one level above TMPDIR, so the parent folders are examined too and /tmp is used
  // instead.
  AgentRunFolder inTree("kimi");
  EXPECT_EQ(inTree.Path().rfind("/tmp/velmaris-kimi_", 0), 0u) << inTree.Path();
}

TEST(AgentRunFolderTest, SigtermRemovesTheFolderAndEndsTheAgent) {
  FakeAgents fakes;
  // exec keeps the process id, so the number recorded by the shell is also that of the sleep that
  // must end.
  const std::string agent = fakes.Script("agent", "echo $$ > \"$VELMARIS_FAKE_RECORD/pid\"; exec sleep 30");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child reports its run folder through the pipe and then waits in the runner until the
  // signal comes. It leaves by _exit so that it never goes on to run the rest of the test program.
  if (pid == 0) {
    AgentRunFolder run("codex");
    (void)!::write(ready[1], run.Path().c_str(), run.Path().size());
    ::close(ready[1]);
    int code = 0;
    RunAgentProcess({agent}, "", AgentEnvironment({}), "", run.File("stdout.txt"), run.File("stderr.txt"), code,
                    60000, &run.Cleanup());
    ::_exit(0);
  }
  ::close(ready[1]);
  char buffer[4096];
  // Blocks until the child has written its path. The parent closed its own write end first, so a
  // child that dies early gives 0 here, not a hang.
  const ssize_t n = ::read(ready[0], buffer, sizeof buffer);
  ::close(ready[0]);
  ASSERT_GT(n, 0);
  const std::string path(buffer, static_cast<size_t>(n));
  // Waits up to 200 * 10 ms for the agent to be running; a signal sent earlier would not show that
  // the agent is ended as well.
  for (int i = 0; i < 200 && fakes.Recorded("pid").empty(); ++i) ::usleep(10000);
  ASSERT_FALSE(fakes.Recorded("pid").empty());
  ::kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // After cleaning up, the process must still die of SIGTERM itself, so that its parent sees a
  // signal and not an ordinary exit.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_EQ(GetPathKind(path), PathKind::Missing) << path;
  // The agent went with it (gone, or a zombie waiting for whoever adopted it).
  const std::string stat = "/proc/" + Trim(fakes.Recorded("pid")) + "/stat";
  // The command name in the stat line stands in parentheses and may itself contain blanks or
  // parentheses, so the search is for the last one. The state letter follows two places on: in "42
  // (sleep) S 1" it is S.
  const auto alive = [&] {
    std::string text;
    if (!ReadFileBytes(stat, text)) return false;
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
  };
  for (int i = 0; i < 100 && alive(); ++i) ::usleep(10000);
  EXPECT_FALSE(alive());
}

}  // namespace
}  // namespace velmaris
