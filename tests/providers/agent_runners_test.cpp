#include "providers/agent_runners.h"

#include <gtest/gtest.h>

#include "foundation/text_helpers.h"
#include "providers/agent_process.h"
#include "support/fake_agents.h"

namespace velmaris {
namespace {

// A fake agent that records its arguments (one per line), working folder, run folder mode and input.
constexpr std::string_view kRecordingBody =
    "R=\"$VELMARIS_FAKE_RECORD\"\n"
    "printf '%s\\n' \"$@\" > \"$R/args\"\n"
    "pwd > \"$R/cwd\"\n"
    "cat > \"$R/stdin\"\n";

// Codex writes its last message to the path after --output-last-message.
std::string CodexBody(std::string_view lastMessage, std::string_view stdoutText, int exitCode) {
  // The loop shifts through the arguments until it has seen the path for the last message, whose
  // folder is then recorded. An empty lastMessage leaves that file unwritten. Both texts are
  // placed inside single quotes in the script, so they must not contain one themselves.
  return std::string(kRecordingBody) +
         "while [ $# -gt 0 ]; do if [ \"$1\" = --output-last-message ]; then L=\"$2\"; fi; shift; done\n"
         "stat -c %a \"$(dirname \"$L\")\" > \"$R/mode\"; dirname \"$L\" > \"$R/runfolder\"\n" +
         (lastMessage.empty() ? std::string() : "printf '%s' '" + std::string(lastMessage) + "' > \"$L\"\n") +
         "printf '%s' '" + std::string(stdoutText) + "'\necho codex-stderr >&2\nexit " + std::to_string(exitCode);
}

// answer_ and error_ are not cleared between calls in one test, so a wrapper has to overwrite what
// the call before left in them.
class AgentRunnersTest : public ::testing::Test {
 protected:
  FakeAgents fakes_;
  std::string answer_, error_;
};

TEST_F(AgentRunnersTest, CodexArgumentsInputAndPrivateRunFolder) {
  fakes_.Script("codex", CodexBody("final answer", "ignored", 0));
  // The blanks around the model name must be gone by the time it follows -m.
  fakes_.SetEnv("CODEX_MODEL", " gpt-x ");
  fakes_.folder.Write("work/.keep", "");
  const std::string work = fakes_.folder.File("work");
  EXPECT_EQ(RunCodexCli(work, "do it", answer_, error_, 5000), 0);
  EXPECT_EQ(answer_, "final answer");
  EXPECT_EQ(error_, "codex-stderr\n");
  const std::string runFolder = Trim(StripTrailingNewlines(fakes_.Recorded("runfolder")));
  // The closing "-" makes Codex read the prompt from standard input, so the prompt itself does not
  // appear among the arguments.
  EXPECT_EQ(fakes_.Recorded("args"),
            "-a\nnever\nexec\n--skip-git-repo-check\n-C\n" + work + "\n-m\ngpt-x\n--sandbox\nworkspace-write\n"
            "--output-last-message\n" + runFolder + "/last_message.txt\n-\n");
  EXPECT_EQ(fakes_.Recorded("stdin"), "do it");
  EXPECT_EQ(fakes_.Recorded("cwd"), work + "\n");
  EXPECT_EQ(fakes_.Recorded("mode"), "700\n");
  EXPECT_EQ(runFolder.rfind(fakes_.folder.File("runs/velmaris-codex_"), 0), 0u) << runFolder;
  // The last message lay inside the run folder, so it must have been read before the folder was
  // removed.
  EXPECT_TRUE(fakes_.RunsFolderEmpty());
}

TEST_F(AgentRunnersTest, CodexMarkersDecideTheOutcome) {
  // A success marker gives 0 and clears the error text, whatever the child returned. A failure
  // marker turns an exit code of 0 into 1 but keeps another one, such as 5. Without a marker the
  // child's code stands. Case and surrounding blanks do not matter, and the marker stays in the
  // answer.
  const struct {
    const char* lastMessage;
    int childCode;
    int code;
    const char* error;
  } cases[] = {
      {"velmaris_codex_ok", 1, 0, ""},
      {"STATUS=OK", 2, 0, ""},
      {"Work done.\nstatus=passed", 1, 0, ""},
      {"STATUS=FAILED", 0, 1, "codex-stderr\n"},
      {"STATUS=BLOCKED", 5, 5, "codex-stderr\n"},
      {"DECISION=APPROVE", 1, 1, "codex-stderr\n"},  // only the success marker turns a failure into success
      {"plain text", 3, 3, "codex-stderr\n"},
      // Only a line of its own is a marker: code that prints one is not.
      {"int main(void) {\n  printf(\"STATUS=%d\\n\", rc);\n}", 0, 0, "codex-stderr\n"},
      {"Wrote log(\"status=failed\").\n  STATUS=OK  ", 1, 0, ""},
      {"Checked: printf(\"STATUS=%d\", rc);\n\tStatus=Blocked", 0, 1, "codex-stderr\n"},
  };
  for (const auto& c : cases) {
    fakes_.Script("codex", CodexBody(c.lastMessage, "", c.childCode));
    EXPECT_EQ(RunCodexCli("", "p", answer_, error_, 5000), c.code) << c.lastMessage;
    EXPECT_EQ(error_, c.error) << c.lastMessage;
    EXPECT_EQ(answer_, c.lastMessage);
  }
  // Without a last message the answer is the standard output, and markers there count for nothing.
  fakes_.Script("codex", CodexBody("", "VELMARIS_CODEX_OK", 1));
  EXPECT_EQ(RunCodexCli("", "p", answer_, error_, 5000), 1);
  EXPECT_EQ(answer_, "VELMARIS_CODEX_OK");
}

TEST_F(AgentRunnersTest, CodexLookupAndStartFailures) {
  // No codex script has been created yet, so the lookup itself fails.
  EXPECT_EQ(RunCodexCli("", "p", answer_, error_, 5000), 97);
  EXPECT_EQ(error_, "Codex CLI not found.");

  // A variable naming nothing is passed over; the PATH still finds the agent.
  fakes_.SetEnv("CODEX_CLI", fakes_.folder.File("nowhere/codex"));
  const std::string onPath = fakes_.Script("codex", CodexBody("VELMARIS_CODEX_OK", "", 0));
  EXPECT_EQ(ResolveCodexCli(), onPath);
  const std::string viaVariable = fakes_.folder.Write("tools/codex-build", "#!/bin/sh\nexit 0\n");
  // CODEX_CLI still names a missing file, so CODEX_PATH is tried next and wins over the script on
  // the PATH.
  fakes_.SetEnv("CODEX_PATH", viaVariable);
  EXPECT_EQ(CodexCliPath(), viaVariable);

  // A Windows script cannot start (97); a file that is not executable fails to start (98).
  const struct {
    std::string file;
    int code;
  } cases[] = {{fakes_.folder.Write("tools/codex.ps1", ""), 97}, {viaVariable, 98}};
  for (const auto& c : cases) {
    // CODEX_PATH stays set to the build that gives 98, so the 97 for the .ps1 file also shows that
    // CODEX_CLI comes first. The message is the same for both; only the code tells them apart.
    fakes_.SetEnv("CODEX_CLI", c.file);
    EXPECT_EQ(RunCodexCli("", "p", answer_, error_, 5000), c.code) << c.file;
    EXPECT_EQ(error_, "Could not start Codex CLI.");
  }
  EXPECT_TRUE(fakes_.RunsFolderEmpty());
}

TEST_F(AgentRunnersTest, CodexTimeOutKeepsWhatWasWritten) {
  // This script never writes a last-message file, so the answer falls back to the standard output
  // captured before the time-out.
  fakes_.Script("codex", "echo partial; echo err >&2; exec sleep 30");
  EXPECT_EQ(RunCodexCli("", "p", answer_, error_, 300), 124);
  EXPECT_EQ(answer_, "partial\n");
  EXPECT_EQ(error_, "err\n");
  EXPECT_TRUE(fakes_.RunsFolderEmpty());
}

TEST_F(AgentRunnersTest, KimiRunsWithAPrivateProfile) {
  // One value is quoted and the other is not; both must reach the agent as plain text.
  fakes_.folder.Write("home/.kimi/config.toml",
                      "default_model = \"kimi-k2\"\n[providers.\"managed:kimi-code\"]\nbase_url = https://kimi.example/v1\n");
  fakes_.folder.Write("home/.kimi/credentials/kimi-code.json", "{\"token\":\"t\"}");
  // ${OPENAI_API_KEY-unset} in the script prints "unset" only if the variable is absent, so
  // passing it on empty would fail the check too.
  fakes_.SetEnv("OPENAI_API_KEY", "sk-should-not-pass");
  fakes_.Script("kimi", std::string(kRecordingBody) +
                            "echo \"$HOME|$TMPDIR|$KIMI_MODEL_NAME|$KIMI_BASE_URL|$LANG|${OPENAI_API_KEY-unset}\" > \"$R/env\"\n"
                            "ls \"$HOME/.kimi\" \"$HOME/.kimi/credentials\" > \"$R/profile\"\n"
                            "printf '  line one  \\r\\n\\r\\nTo Resume This Session: kimi -r x\\nline two\\n'");
  EXPECT_EQ(RunKimiCli("/work", "ask", answer_, error_, 5000), 0);
  // Cleaning trims each line, drops blank lines and the resume hint, and ends each remaining line
  // with CR LF.
  EXPECT_EQ(answer_, "line one\r\nline two\r\n");
  EXPECT_EQ(error_, "");
  const std::vector<std::string> env = SplitFields(StripTrailingNewlines(fakes_.Recorded("env")), '|');
  ASSERT_EQ(env.size(), 6u);
  EXPECT_EQ(env[0].rfind(fakes_.folder.File("runs/velmaris-kimi_"), 0), 0u) << env[0];
  // The agent's HOME is a state folder inside the run folder, and its TMPDIR lies below that, so
  // both vanish with the run.
  EXPECT_EQ(env[0].substr(env[0].size() - 6), "/state");
  EXPECT_EQ(env[1], env[0] + "/tmp");
  EXPECT_EQ(env[2], "kimi-k2");
  EXPECT_EQ(env[3], "https://kimi.example/v1");
  EXPECT_EQ(env[4], "C.UTF-8");
  EXPECT_EQ(env[5], "unset");
  EXPECT_NE(fakes_.Recorded("profile").find("config.toml"), std::string::npos);
  EXPECT_NE(fakes_.Recorded("profile").find("kimi-code.json"), std::string::npos);
  EXPECT_EQ(fakes_.Recorded("args"),
            "--print\n--input-format\ntext\n--output-format\ntext\n--final-message-only\n--work-dir\n/work\n"
            "--max-steps-per-turn\n200\n");
  EXPECT_EQ(fakes_.Recorded("stdin"), "ask");
  EXPECT_TRUE(fakes_.RunsFolderEmpty());  // the credential copy went with the run folder
}

TEST_F(AgentRunnersTest, KimiFailureCarriesItsOutput) {
  fakes_.Script("kimi", "cat >/dev/null; echo 'out text'; echo 'err text' >&2; exit 4");
  EXPECT_EQ(RunKimiCli("", "p", answer_, error_, 5000), 4);
  EXPECT_EQ(answer_, "out text\r\n");
  // On failure the error joins the raw standard output, a CR LF and the standard error; the answer
  // still gets the cleaned output.
  EXPECT_EQ(error_, "out text\n\r\nerr text\n");
  EXPECT_EQ(RunKimiCli("", "p", answer_, error_, 5000), 4);

  // Takes the folder with the fake kimi off the PATH, so the lookup finds nothing.
  fakes_.SetEnv("PATH", "/usr/bin:/bin");
  EXPECT_EQ(RunKimiCli("", "p", answer_, error_, 5000), 97);
  EXPECT_EQ(error_, "Kimi CLI not found.");
}

TEST_F(AgentRunnersTest, OpenCodeTakesThePromptAsItsLastArgument) {
  fakes_.Script("opencode", std::string(kRecordingBody) + "echo answer");
  // The model name is trimmed, but its apostrophe and the one in the prompt must arrive intact,
  // each inside a single argument. The working folder given here is not used: the agent runs in
  // its run folder, which is also passed as --dir.
  EXPECT_EQ(RunOpenCodeCli("/ignored", "it's a prompt", answer_, error_, 5000, " m'1 "), 0);
  EXPECT_EQ(answer_, "answer\n");
  const std::string cwd = StripTrailingNewlines(fakes_.Recorded("cwd"));
  EXPECT_EQ(cwd.rfind(fakes_.folder.File("runs/velmaris-opencode_"), 0), 0u) << cwd;
  EXPECT_EQ(fakes_.Recorded("args"), "run\n--dir\n" + cwd +
                                         "\n--dangerously-skip-permissions\n--format\ndefault\n--model\nm'1\nit's a "
                                         "prompt\n");
}

TEST_F(AgentRunnersTest, OpenCodeFailures) {
  fakes_.Script("opencode", "echo \"$@\" > \"$VELMARIS_FAKE_RECORD/started\"");
  // The script exits with 0 but sends its output to a file, and a success without an answer is
  // reported as 1.
  EXPECT_EQ(RunOpenCodeCli("", "p", answer_, error_, 5000, ""), 1);
  EXPECT_EQ(error_, "OpenCode returned an empty provider response.");

  fakes_.Script("opencode", "echo 'model not found' >&2; exit 2");
  // With a failing exit code that code is kept, and the standard error is appended to the message.
  EXPECT_EQ(RunOpenCodeCli("", "p", answer_, error_, 5000, ""), 2);
  EXPECT_EQ(error_, "OpenCode returned no provider response: model not found\n");

  // A prompt longer than one argument may be is refused before anything starts.
  fakes_.Script("opencode", "echo started > \"$VELMARIS_FAKE_RECORD/started\"");
  // Empties the record left by the first script, so that text found there afterwards could only
  // come from an agent started by the next call.
  fakes_.folder.Write("record/started", "");
  EXPECT_EQ(RunOpenCodeCli("", std::string(kAgentArgumentLimit + 1, 'x'), answer_, error_, 5000, ""), 96);
  EXPECT_EQ(error_, "Could not start OpenCode wrapper.");
  EXPECT_EQ(fakes_.Recorded("started"), "");
  EXPECT_TRUE(fakes_.RunsFolderEmpty());
}

TEST(KimiSupport, ConfigValuesAndOutputCleaning) {
  // base_url occurs in two sections, so a lookup that ignored the section would return the wrong
  // one. The lines end in CR LF, which must not stay in the values.
  const std::string config =
      "default_model = \"kimi-k2\"\r\n[providers.\"managed:kimi-code\"]\r\nbase_url = \"https://a/v1\"\r\n"
      "[other]\r\nbase_url = x\r\n";
  // An empty section name means the keys ahead of the first header. Keys and section names match
  // without regard to case.
  EXPECT_EQ(ConfigFileValue(config, "", "DEFAULT_MODEL"), "kimi-k2");
  EXPECT_EQ(ConfigFileValue(config, "[providers.\"managed:kimi-code\"]", "base_url"), "https://a/v1");
  EXPECT_EQ(ConfigFileValue(config, "[OTHER]", "base_url"), "x");
  EXPECT_EQ(ConfigFileValue(config, "[missing]", "base_url"), "");
  std::string model = "old", url = "old";
  // An empty configuration clears both outputs instead of leaving the old values in place.
  ReadKimiConfigDefaults("", model, url);
  EXPECT_EQ(model, "");
  EXPECT_EQ(url, "");

  EXPECT_EQ(CleanKimiOutput(""), "");
  EXPECT_EQ(CleanKimiOutput("  word  \n\nto resume this session: x\n"), "word\r\n");
  EXPECT_EQ(CountTextLines("  "), 0);
  // CR LF counts as one line break, and line numbers start at 1.
  EXPECT_EQ(CountTextLines("a\r\nb"), 2);
  EXPECT_EQ(TextLineAt("a\r\nb", 2), "b");
}

}  // namespace
}  // namespace velmaris
