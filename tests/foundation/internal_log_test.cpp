/*
 * Covers the internal log and the secret redaction that its lines pass through. An environment
 * variable switches logging on, the application root decides where the log lies, and outside text
 * is redacted and escaped before it reaches the disk. Redaction asks a process-wide source for the
 * current keys, so a test that registers one must also remove it. Temporary folders, scoped
 * environment values and a fixed clock keep the tests apart from each other and from the real
 * machine.
 */
#include "foundation/internal_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/app_settings.h"
#include "foundation/cli_run_records.h"
#include "foundation/local_credentials.h"
#include "foundation/text_files.h"
#include "platform/files.h"
#include "support/fixed_clock.h"
#include "support/temp_folder.h"
#include "support/workspace_sandbox.h"

namespace velmaris {
namespace {


// Registers a key list for one test and clears it afterwards.
class ScopedSecrets {
 public:
  explicit ScopedSecrets(std::vector<std::string> keys) {
    // The lambda holds its own copy of the keys, so the source stays valid after the constructor's
    // parameter is gone.
    SetSecretListSource([keys] { return keys; });
  }
  ~ScopedSecrets() { SetSecretListSource(nullptr); }
};

TEST(InternalLog, OffUnlessSwitchedOn) {
  // Only certain words switch logging on; "on" and "yes please" count as off, just like an unset
  // variable.
  const char* off[] = {nullptr, "0", "no", "on", "", "yes please"};
  for (const char* value : off) {
    TempFolder temp;
    auto env = value ? ScopedEnvironment("VL_INTERNAL_LOGGING", value) : ScopedEnvironment::Unset("VL_INTERNAL_LOGGING");
    EXPECT_FALSE(InternalLoggingEnabled()) << (value ? value : "(unset)");
    // Being switched off is no failure: the call still reports success, and the next check shows
    // that not even the folder was created.
    EXPECT_TRUE(AppendLogLine(temp.File("Logs/Velmaris-App.log"), "hello"));
    EXPECT_TRUE(ListFolder(temp.path()).empty()) << "no Logs folder for " << (value ? value : "(unset)");
  }
}

TEST(InternalLog, WritesStampedLinesWhenOn) {
  const char* on[] = {"yes", " YeS ", "1", "true", "TRUE"};
  // The first of December makes the order of the stamp visible: 12-01-2026 has the month first.
  FixedClock clock(2026, 12, 1, 9, 8, 7);
  for (const char* value : on) {
    TempFolder temp;
    ScopedEnvironment env("VL_INTERNAL_LOGGING", value);
    std::string path = temp.File("Logs/Velmaris-App.log");
    EXPECT_TRUE(AppendLogLine(path, "Velmaris started."));
    // A line break inside the text is kept as it is. The record gets one stamp at its start and
    // one CRLF at its end, so its second line carries no stamp.
    EXPECT_TRUE(AppendLogLine(path, "two\r\nlines"));
    EXPECT_EQ(temp.Read("Logs/Velmaris-App.log"),
              "12-01-2026 09:08:07 | Velmaris started.\r\n12-01-2026 09:08:07 | two\r\nlines\r\n")
        << value;
  }
}

TEST(InternalLog, BareFileNameIsWrittenInTheCurrentFolder) {
  TempFolder temp;
  ScopedEnvironment env("VL_INTERNAL_LOGGING", "yes");
  // The current folder belongs to the whole process, so it is put back before the checks run and
  // before the temporary folder goes away.
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(temp.path());
  AppendLogLine("plain.log", "here");
  std::filesystem::current_path(previous);
  EXPECT_NE(temp.Read("plain.log").find(" | here\r\n"), std::string::npos);
  EXPECT_EQ(ListFolder(temp.path()).size(), 1u);
}

TEST(InternalLog, AppFilesAreUnderTheApplicationRootNotBesideTheExecutable) {
  TempFolder exe_folder;
  TempFolder root;
  ScopedExecutableFolder exe(exe_folder.path());
  {
    // With the variable unset, the root is derived from the executable's folder. The inner scope
    // ends this state before the variable is set to another folder, which must then win for each
    // path below.
    ScopedEnvironment unset = ScopedEnvironment::Unset("VELMARIS_APP_ROOT");
    EXPECT_EQ(AppLogPath(), exe_folder.path() + "/Logs/Velmaris-App.log");  // a root found from the folder
  }
  ScopedEnvironment app_root("VELMARIS_APP_ROOT", root.path());
  const std::pair<std::string, const char*> paths[] = {
      {AppLogPath(), "Logs/Velmaris-App.log"},
      {AppConfigPath(), "Config/Velmaris-App.cfg"},
      {LocalCredentialPath(), "Config/Velmaris-Secrets.local.cfg"},
      {CliRunsFolder(), "Build/Tests/CliRuns"},
  };
  for (const auto& [path, relative] : paths) EXPECT_EQ(path, root.File(relative)) << relative;
}

TEST(InternalLog, LoggedTextIsRedacted) {
  TempFolder temp;
  ScopedEnvironment env("VL_INTERNAL_LOGGING", "1");
  ScopedSecrets secrets({"sk-live-123"});
  std::string path = temp.File("90_Logs/definition.log");
  AppendLogLine(path, "key sk-live-123 used");
  EXPECT_NE(temp.Read("90_Logs/definition.log").find("key [REDACTED_SECRET] used\r\n"), std::string::npos);
  // The search is for the start of the key alone, so a partly replaced key would fail here too.
  EXPECT_EQ(temp.Read("90_Logs/definition.log").find("sk-live"), std::string::npos);
}

// A program's failing line with escape sequences (window title, clipboard write, clear screen) and a C1 control
// reaches the log and a step report shown, not as bytes a terminal obeys; its accents stay.
TEST(InternalLog, ControlBytesOfOutsideTextAreShownEscapedInTheLogAndTheStepReport) {
  WorkspaceSandbox sandbox;
  ScopedEnvironment env("VL_INTERNAL_LOGGING", "yes");
  const std::string hostile = "ERROR: \x1b]0;owned\x07\x1b]52;c;ZWNobw==\x07\x1b[2J\xc2\x9b caf\xc3\xa9";
  const std::string shown = "ERROR: \\x1b]0;owned\\x07\\x1b]52;c;ZWNobw==\\x07\\x1b[2J\\u009b caf\xc3\xa9";
  AppendLogLine(AppLogPath(), hostile);
  ASSERT_TRUE(WriteStepReport("run1", "Completion", "attempt", "--run completion:attempt", "/p", "s", "e",
                              "Output: " + hostile, hostile, 6));
  const std::string log = ReadTextFile(AppLogPath());
  const std::string report = sandbox.folder.Read("Build/Tests/CliRuns/run1/step_001_completion_attempt.md");
  for (const auto& [name, text] : {std::pair{"log", log}, std::pair{"step report", report}}) {
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << name << ": " << text;
    EXPECT_EQ(text.find("\xc2\x9b"), std::string::npos) << name;
    EXPECT_NE(text.find(shown), std::string::npos) << name << ": " << text;
  }
}

TEST(Redaction, Cases) {
  // Two rules depend on the order of replacement. With the keys abc and xxabcxx the longer one has
  // to match first, or "xx" would remain on both sides of the marker. Inserted markers are not
  // searched again, or the key SECRET would match inside [REDACTED_SECRET].
  struct {
    const char* label;
    std::vector<std::string> keys;
    std::string text;
    std::string expected;
  } cases[] = {
      {"no keys", {}, "plain sk-1", "plain sk-1"},
      {"twice", {"sk-1"}, "a sk-1 b sk-1", "a [REDACTED_SECRET] b [REDACTED_SECRET]"},
      {"no key in text", {"sk-1"}, "nothing here", "nothing here"},
      {"empty keys skipped", {"", "sk-1", ""}, "x sk-1", "x [REDACTED_SECRET]"},
      {"shorter key inside a longer one, short first", {"abc", "xxabcxx"}, "k=xxabcxx;abc",
       "k=[REDACTED_SECRET];[REDACTED_SECRET]"},
      {"shorter key inside a longer one, long first", {"xxabcxx", "abc"}, "xxabcxx", "[REDACTED_SECRET]"},
      {"marker text is never redacted again", {"SECRET", "key"}, "key SECRET", "[REDACTED_SECRET] [REDACTED_SECRET]"},
      {"case sensitive", {"Key1"}, "key1 Key1", "key1 [REDACTED_SECRET]"},
  };
  for (const auto& c : cases) {
    ScopedSecrets secrets(c.keys);
    EXPECT_EQ(RedactSecrets(c.text), c.expected) << c.label;
  }
}

TEST(Redaction, SeesTheKeysOfTheMomentOfTheCall) {
  std::string current = "first-key";
  // The source captures the variable by reference, so changing it changes the list without a new
  // registration. It has to be removed before the variable goes out of scope.
  SetSecretListSource([&current] { return std::vector<std::string>{current}; });
  EXPECT_EQ(RedactSecrets("first-key"), "[REDACTED_SECRET]");
  current = "second-key";
  EXPECT_EQ(RedactSecrets("first-key second-key"), "first-key [REDACTED_SECRET]");
  SetSecretListSource(nullptr);
  EXPECT_EQ(RedactSecrets("second-key"), "second-key");
}

TEST(Redaction, RedactFile) {
  TempFolder temp;
  ScopedSecrets secrets({"tok-9"});
  EXPECT_FALSE(RedactFile(temp.File("missing.txt")));
  EXPECT_TRUE(ListFolder(temp.path()).empty());
  // The expected result shows that line breaks at the end of the file are dropped, while the
  // single LF inside the text is not turned into CRLF.
  std::string path = temp.Write("prompt.txt", "auth tok-9\nnext\r\n\r\n");
  FileStamp before;
  ASSERT_TRUE(GetFileStamp(path, before));
  EXPECT_TRUE(RedactFile(path));
  EXPECT_EQ(temp.Read("prompt.txt"), "auth [REDACTED_SECRET]\nnext");
  FileStamp after;
  ASSERT_TRUE(GetFileStamp(path, after));
  EXPECT_NE(after.inode, before.inode) << "replaced through the atomic writer, never rewritten in place";
}

TEST(InternalLog, NeverWritesThroughALinkOrIntoAPipe) {
  TempFolder temp;
  ScopedEnvironment on("VL_INTERNAL_LOGGING", "1");
  const std::string outside = temp.Write("outside.txt", "outside");
  ASSERT_TRUE(MakeFolderTree(temp.File("Logs")));
  std::filesystem::create_symlink(outside, temp.File("Logs/linked.log"));
  // Opening a pipe for writing normally blocks until a reader appears, so a logger without
  // protection against this would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo(temp.File("Logs/pipe.log").c_str(), 0600), 0);
  AppendLogLine(temp.File("Logs/linked.log"), "through the link");
  AppendLogLine(temp.File("Logs/pipe.log"), "into the pipe");  // returns at once: no reader is waited for
  EXPECT_EQ(temp.Read("outside.txt"), "outside");
}

}  // namespace
}  // namespace velmaris
