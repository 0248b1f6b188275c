/*
 * Runs whole implementation attempts through RunCompletionAttempt and checks the returned message
 * against the records left on disk: runtime values, metrics, evidence, prompts and the source file
 * itself. The provider is a scripted callback, while the build and test commands are real shell
 * scripts in a temporary project, so a test steers a run by changing the answers, the errors or
 * the scripts before it starts. The callback, the main window and the record of failed writes live
 * outside the fixture and have to be reset by whoever set them. The scenarios go from an approved
 * run through refusals before any coding, retries and failed tests to the pause after repeated
 * failures and the inspector's verdict.
 */
#include "completion/completion_attempt.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "completion/attempt_evidence.h"
#include "completion/attempt_inspection.h"
#include "completion/completion_fixture.h"
#include "completion/completion_services.h"
#include "completion/completion_workspace.h"
#include "completion/target_refusal.h"
#include "foundation/provider_table.h"
#include "foundation/window_helpers.h"
#include "platform/disk_room.h"
#include "platform/files.h"
#include "providers/provider_dispatch.h"
#include "support/fake_dialog_host.h"
#include "support/temp_folder.h"

namespace velmaris {
namespace {

// The wrapper has an empty body and CRLF line ends. Tests compare the file with this text, or with
// a copy read beforehand, to prove that a refused attempt left the source alone.
constexpr const char* kNodeFile =
    "#include \"project_stubs.h\"\r\n/* Stub ID: S000004 */\r\nvoid VL_S000004_Name004(void) {\r\n}\r\n";
// TARGETFILE and SYMBOL match kNodeFile, and CODE holds bare statements without a function header,
// so the answer can be applied as it stands.
constexpr const char* kGoodAnswer =
    "=TARGETFILE\r\n40_Source\\node.c\r\n=MODE\r\nReplaceProcedureBody\r\n=SYMBOL\r\nVL_S000004_Name004\r\n=CODE\r\n"
    "int rows = 3;\r\nprintf(\"%d\\n\", rows);\r\n=BUILD_NOTES\r\nCounts rows.\r\n";

/// A C project whose stub S000004 is in work, with a build script that fails a given number of times and a test
/// script, and a scripted Coding and Inspector provider.
class CompletionAttemptRun : public ::testing::Test {
 protected:
  // The profile set here replaces the one from the base class. Its second argument is also the
  // folder name under which SetBuild writes preset.cfg, so the two must stay the same or the
  // commands would not be found.
  CompletionAttemptRun() {
    project_.SetProfile("C", "MINGW64_INLINE_ASM", "");
    FixtureStub stub;
    stub.id = "S000004";
    stub.state = "InWork";
    project_.SetRegistry({stub});
    project_.Write("40_Source/node.c", kNodeFile);
    SetBuild(0, "sh '" + project_.Workspace() + "/test.sh'");
    project_.Write("test.sh", "echo tested\n");
    SetStageProviderKey("CODING", "CODEX");
    SetStageProviderKey("INSPECTOR", "CODEX");
    Provider(kProviderCodex).Enabled = 1;
    Provider(kProviderCodex).PathOrUrl = "codex";
    // Returns 0 even for a scripted failure: what the attempt sees of it is the blank result and
    // the error text. Inspector calls are answered before anything is recorded, so prompts_ counts
    // coding calls alone.
    detail::SetScriptedProvider([this](int, std::string_view prompt, std::string_view tag, std::string& result,
                                       std::string& error) {
      // 19 is the length of the prefix "completion_inspect_"; both have to change together.
      if (tag.substr(0, 19) == "completion_inspect_") {
        result = inspectorAnswer_;
        return 0;
      }
      prompts_.emplace_back(prompt);
      // The prompt is already stored, so n is its zero-based index. With one entry in answers_,
      // the first call has n = 0 and takes it, and the second has n = 1 and gets the last entry
      // again. errors_ is clamped in the same way, but may be empty.
      const size_t n = prompts_.size() - 1;
      result = n < answers_.size() ? answers_[n] : answers_.back();
      error = errors_.empty() ? "" : errors_[std::min(n, errors_.size() - 1)];
      return 0;
    });
  }
  // The callback holds a pointer to this fixture, so it has to go before the members it uses are
  // destroyed.
  ~CompletionAttemptRun() override { detail::SetScriptedProvider({}); }

  /// The build fails `failures` times, then writes Build/out.exe and passes.
  void SetBuild(int failures, const std::string& testCommand) {
    // Each build is a new shell, so the number of builds so far is kept in the file "count" in the
    // workspace. With failures = 2 the script reads 1 and 2 and exits with 1, then reads 3 and
    // passes. Calling SetBuild again does not reset that file.
    const std::string ws = project_.Workspace();
    project_.Write("build.sh", "n=$(cat '" + ws + "/count' 2>/dev/null || echo 0); n=$((n+1)); echo $n > '" + ws +
                                   "/count'\nif [ $n -le " + std::to_string(failures) +
                                   " ]; then echo 'error: broken' >&2; exit 1; fi\necho built\n");
    std::string preset = "[Preset]\r\nRebuildCommand=sh '" + ws + "/build.sh'\r\n";
    // An empty command leaves the key out of the preset altogether, which is how a test gets a
    // project without a test command.
    if (!testCommand.empty()) preset += "TestCommand=" + testCommand + "\r\n";
    project_.WriteAppFile("Presets/Languages/MINGW64_INLINE_ASM/preset.cfg", preset);
  }

  // The folder is read from the runtime values at each call, so after several runs in one test the
  // helpers below look at the latest recorded attempt.
  std::string AttemptFolder() const { return ExecutionRuntimeValue("LastAttemptFolder"); }
  std::string AttemptText(std::string_view name) const { return ReadTextFile(JoinPath(AttemptFolder(), name)); }
  // A missing file or key gives an empty string, so a comparison with "0" also proves that the
  // counter was written.
  std::string Metric(std::string_view key) const {
    return IniRead(JoinPath(AttemptFolder(), "attempt_metrics.cfg"), "AttemptMetrics", key, "");
  }

  FrozenCompletionProject project_;
  // Must hold at least one entry, because the callback falls back to the last one.
  std::vector<std::string> answers_ = {kGoodAnswer};
  // Empty means that no coding call reports an error; otherwise entries pair with answers_ by
  // index.
  std::vector<std::string> errors_;
  std::vector<std::string> prompts_;
  std::string inspectorAnswer_ = "===VERDICT===\r\nAPPROVE\r\n===SUMMARY===\r\nCounts rows for real.\r\n";
  std::string message_;
};

TEST_F(CompletionAttemptRun, ApprovedAttemptRecordsEverything) {
  ASSERT_TRUE(RunCompletionAttempt("", message_)) << message_;
  EXPECT_EQ(message_, "Implementation attempt completed for S000004. Inspector verdict: Approve.");
  const std::string folder = AttemptFolder();
  EXPECT_NE(folder.find("/35_Completion/Attempts/"), std::string::npos);
  // The suffix is 11 characters long. The folder number starts at 00, while the numbered files
  // inside it start at 01.
  EXPECT_EQ(folder.substr(folder.size() - 11), "/attempt_00");
  for (const char* file : {"coding_prompt.md", "coding_prompt_attempt_01.md", "coding_result_attempt_01.md",
                           "coding_result.md", "mutation_result.md", "build_stdout.txt", "build_exitcode.txt",
                           "test_stdout.txt", "test_exitcode.txt", "inspect_result.md", "attempt_evidence.cfg",
                           "attempt_metrics.cfg"}) {
    EXPECT_TRUE(FileExists(JoinPath(folder, file))) << file;
  }
  EXPECT_EQ(ExecutionRuntimeValue("State"), "Inspected");
  EXPECT_EQ(ExecutionRuntimeValue("AttemptNumber"), "1");
  EXPECT_EQ(ExecutionRuntimeValue("TouchedFiles"), "40_Source\\node.c");
  EXPECT_EQ(ExecutionRuntimeValue("BuildResult"), "Passed");
  EXPECT_EQ(ExecutionRuntimeValue("TestResult"), "Passed");
  EXPECT_EQ(ExecutionRuntimeValue("InspectResult"), "Approve");
  EXPECT_EQ(ExecutionRuntimeValue("LastStatus"), "Counts rows for real.");
  EXPECT_EQ(Metric("AttemptCount"), "1");
  EXPECT_EQ(Metric("TerminalState"), "Completed");
  EXPECT_EQ(IniRead(JoinPath(folder, "attempt_evidence.cfg"), "AttemptEvidence", "InspectVerdict", ""), "Approve");
  // The script's echo ends its line with a newline, which is not part of the text compared here.
  EXPECT_EQ(AttemptText("test_stdout.txt"), "tested");
  EXPECT_NE(project_.Read("40_Source/node.c").find("int rows = 3;"), std::string::npos);
  EXPECT_NE(project_.Read("35_Completion/35_01_Completion_Status.txt").find("Implementation attempt completed for S000004."),
            std::string::npos);
}

// Shows that the lock is tested before any work: no prompt goes out, the source keeps its text and
// no attempt folder appears.
TEST_F(CompletionAttemptRun, ASecondAttemptOnTheProjectRefusesWhileOneRuns) {
  const std::string before = project_.Read("40_Source/node.c");
  {
    // The lock as a second process holds it: its own open file description.
    ASSERT_TRUE(MakeFolderTree(ParentFolder(CompletionAttemptLockPath())));
    const int fd = ::open(CompletionAttemptLockPath().c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // flock locks belong to the open file description, so this one conflicts with a second open
    // even inside the same process. LOCK_NB makes a failure show up at once instead of hanging the
    // test.
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    // Has to run while fd is open, since closing it lets the lock go.
    EXPECT_FALSE(RunCompletionAttempt("", message_));
    ::close(fd);
  }
  EXPECT_EQ(message_, kCompletionAttemptBusyMessage);
  EXPECT_TRUE(prompts_.empty());
  EXPECT_EQ(project_.Read("40_Source/node.c"), before);
  // A missing attempts folder and an empty one both count as nothing written; the first test keeps
  // ListFolder from being asked about a folder that is not there.
  EXPECT_FALSE(FolderExists(CompletionAttemptsFolder()) && !ListFolder(CompletionAttemptsFolder()).empty());
  // Once it is let go the attempt runs.
  ASSERT_TRUE(RunCompletionAttempt("", message_)) << message_;
}

TEST_F(CompletionAttemptRun, NothingIsWrittenWhileTheSourceFolderLeadsOutOfTheProject) {
  TempFolder elsewhere;
  const std::string source = project_.Workspace() + "/40_Source";
  // After the rename and the link the old path still leads to the same node.c, so the refusal can
  // only come from resolving where the folder really lies. A rename works within one file system,
  // so both temporary folders have to share one.
  ASSERT_EQ(::rename(source.c_str(), (elsewhere.path() + "/40_Source").c_str()), 0);
  ASSERT_EQ(::symlink((elsewhere.path() + "/40_Source").c_str(), source.c_str()), 0);
  EXPECT_FALSE(RunCompletionAttempt("", message_));
  EXPECT_EQ(message_, "The source folder " + source + " resolves outside the project (" + elsewhere.path() +
                          "/40_Source); refusing to write provider code there.");
  EXPECT_TRUE(prompts_.empty());
  // Read through the new place rather than through the link, to show that the real file was not
  // changed.
  EXPECT_EQ(elsewhere.Read("40_Source/node.c"), kNodeFile);
  EXPECT_FALSE(FolderExists(CompletionAttemptsFolder()) && !ListFolder(CompletionAttemptsFolder()).empty());
}

TEST_F(CompletionAttemptRun, TheDashboardShowsTheAttemptWhileItRuns) {
  DialogSpec spec;
  spec.Add(kMainWindowStatusId, ControlKind::EditBox, "Stage status", {0, 0, 10, 10});
  FakeDialogHost dashboard(spec, nullptr);
  // The global now points at a local object. It is cleared straight after the run, before the
  // ASSERT that could leave the function early.
  SetMainWindow(&dashboard);
  std::string duringCoding;
  // Takes the place of the fixture's callback, so prompts_ stays empty in this test. The
  // destructor removes this one too, but its captured locals are gone by then, so nothing may call
  // the provider after the test body.
  detail::SetScriptedProvider([&](int, std::string_view, std::string_view tag, std::string& result, std::string&) {
    // Keeps the first text that is not empty, which is the status at the time of the coding call
    // and not a later one from the inspection.
    if (duringCoding.empty()) duringCoding = dashboard.Text(kMainWindowStatusId);
    result = tag.substr(0, 19) == "completion_inspect_" ? inspectorAnswer_ : kGoodAnswer;
    return 0;
  });
  const bool approved = RunCompletionAttempt("", message_);
  SetMainWindow(nullptr);
  ASSERT_TRUE(approved) << message_;
  EXPECT_EQ(duringCoding, "Completion attempt in progress for S000004...");
  // Setting the text is not enough: the control must also have been repainted at once, while the
  // run was still going on.
  EXPECT_GE(dashboard.Control(kMainWindowStatusId)->immediate_repaints, 1);
}

TEST_F(CompletionAttemptRun, TwoFailedBuildsThenAPass) {
  // Builds 1 and 2 fail and build 3 passes, which gives three attempts. Two of them are repairs,
  // as the first try is not counted as one.
  SetBuild(2, "sh '" + project_.Workspace() + "/test.sh'");
  ASSERT_TRUE(RunCompletionAttempt("", message_)) << message_;
  EXPECT_EQ(Metric("AttemptCount"), "3");
  EXPECT_EQ(Metric("BuildFailureCount"), "2");
  EXPECT_EQ(Metric("RepairAttemptCount"), "2");
  EXPECT_EQ(Metric("ProviderFailureCount"), "0");
  EXPECT_NE(AttemptText("build_error_attempt_01.txt").find("Build failed for S000004. "), std::string::npos);
  EXPECT_NE(AttemptText("build_error_attempt_02.txt").find("error: broken"), std::string::npos);
  ASSERT_EQ(prompts_.size(), 3u);
  // The wording grows stricter from try to try: the second prompt carries the retry note and the
  // build failure, the third the final retry note.
  EXPECT_NE(prompts_[1].find("Retry: your previous answer was not directly applyable."), std::string::npos);
  EXPECT_NE(prompts_[1].find("Previous attempt failed. Fix this exact problem and return a corrected replacement "
                             "body:\r\nBuild failed for S000004. "),
            std::string::npos);
  EXPECT_NE(prompts_[2].find("Final retry: output exactly"), std::string::npos);
}

TEST_F(CompletionAttemptRun, TimeoutBringsTheCompactPrompt) {
  // The blank answer paired with a timeout is what brings the shorter prompt on the second try;
  // the good answer then lets the run succeed.
  answers_ = {"", kGoodAnswer};
  errors_ = {"WinHTTP error 12002: the request timed out", ""};
  ASSERT_TRUE(RunCompletionAttempt("", message_)) << message_;
  ASSERT_EQ(prompts_.size(), 2u);
  // rfind with start position 0 can match only at the beginning, so this tests that the prompt
  // starts with the text.
  EXPECT_EQ(prompts_[1].rfind("/no_think\r\nReturn exactly these fields for a C procedure body.", 0), 0u);
  EXPECT_NE(prompts_[1].find("Previous attempt failed. Fix this exact problem and return a corrected replacement "
                             "body:\r\nWinHTTP error 12002: the request timed out"),
            std::string::npos);
  EXPECT_EQ(Metric("ProviderFailureCount"), "1");
  EXPECT_TRUE(FileExists(JoinPath(AttemptFolder(), "coding_error_attempt_01.txt")));
}

TEST_F(CompletionAttemptRun, FiveBlankAnswers) {
  // One entry in each list serves all five calls, as the callback repeats the last one. Five tries
  // make five provider failures and four repairs, and the message carries the error of the last
  // try.
  answers_ = {""};
  errors_ = {"down"};
  EXPECT_FALSE(RunCompletionAttempt("", message_));
  EXPECT_EQ(message_, "Coding provider returned no implementation result on attempt 5. down");
  EXPECT_EQ(Metric("AttemptCount"), "5");
  EXPECT_EQ(Metric("ProviderFailureCount"), "5");
  EXPECT_EQ(Metric("BuildFailureCount"), "0");
  EXPECT_EQ(Metric("RepairAttemptCount"), "4");
  EXPECT_EQ(Metric("TerminalState"), "Blocked");
  EXPECT_EQ(ExecutionRuntimeValue("State"), "Generated");
  EXPECT_EQ(ExecutionRuntimeValue("BuildResult"), "");  // nothing was built
}

TEST_F(CompletionAttemptRun, NoBuildCommandBlocks) {
  // Overwrites the preset from the constructor with one that has no commands. The run stops after
  // writing the coding prompt but before calling the provider, hence an attempt count of 0 and a
  // state of Prepared.
  project_.WriteAppFile("Presets/Languages/MINGW64_INLINE_ASM/preset.cfg", "[Preset]\r\n");
  EXPECT_FALSE(RunCompletionAttempt("", message_));
  EXPECT_EQ(message_, "No build or rebuild command is configured for the active preset.");
  EXPECT_EQ(ExecutionRuntimeValue("State"), "Prepared");
  EXPECT_EQ(ExecutionRuntimeValue("BuildResult"), "Missing");
  EXPECT_TRUE(FileExists(JoinPath(AttemptFolder(), "coding_prompt.md")));
  EXPECT_EQ(Metric("AttemptCount"), "0");
  EXPECT_EQ(Metric("TerminalState"), "Blocked");
  EXPECT_EQ(IniRead(QualityCyclePath(), "QualityCycle", "QualityStatus", ""), "BlockedExternal");
  EXPECT_TRUE(prompts_.empty());
}

TEST_F(CompletionAttemptRun, NoTestCommandFails) {
  // The build passes, so the run gets as far as the test step. The missing command counts as one
  // test failure, and a note stands in the file where the output would be.
  SetBuild(0, "");
  EXPECT_FALSE(RunCompletionAttempt("", message_));
  EXPECT_EQ(message_, "No test command is configured for the active preset.");
  EXPECT_EQ(ExecutionRuntimeValue("TestResult"), "Missing");
  EXPECT_EQ(AttemptText("test_stdout.txt"), "No test command configured.");
  EXPECT_EQ(Metric("TestFailureCount"), "1");
}

// Three runs share one project: a result file that is right but old, a fresh one with a wrong
// value, and a fresh one that is right. Exit code 0 alone does not pass the first two.
TEST_F(CompletionAttemptRun, SemanticTestNeedsAFreshContractResult) {
  project_.Write("10_Definition/12_Approved_Description.txt", "A self-test writes VELMARIS_TABLE_OK to result.txt.");
  project_.Write("result.txt", "VELMARIS_TABLE_OK\r\nROWS=4\r\nTOTAL=42\r\nMAX=17\r\n");  // left by an older run
  // The command succeeds without touching result.txt. The old file would satisfy the contract, so
  // the run may pass only if the file was written by this test command.
  project_.Write("test.sh", "true\n");
  EXPECT_FALSE(RunCompletionAttempt("", message_));
  EXPECT_EQ(message_, "Semantic test command returned exit code 0 but produced no runtime evidence for the active "
                      "target.");
  project_.Write("test.sh", "printf 'VELMARIS_TABLE_OK\\nROWS=5\\n' > result.txt\n");
  EXPECT_FALSE(RunCompletionAttempt("", message_));
  // TOTAL and MAX are missing as well, but the message names the first line that does not match.
  EXPECT_EQ(message_, "Missing required result contract line: ROWS=4");
  EXPECT_EQ(ExecutionRuntimeValue("TestResult"), "Failed");
  EXPECT_NE(AttemptText("test_result.txt").find("ROWS=5"), std::string::npos);
  project_.Write("test.sh", "printf 'VELMARIS_TABLE_OK\\nROWS=4\\nTOTAL=42\\nMAX=17\\n' > result.txt\n");
  EXPECT_TRUE(RunCompletionAttempt("", message_)) << message_;
}

TEST_F(CompletionAttemptRun, AFailedTestIsToldApartFromAnotherByTheLineThatShowsIt) {
  struct Failure {
    const char* script;
    const char* says;
  };
  // The first script prints an ordinary line and two failing ones, and the first failing line is
  // chosen. The second shows that error output is searched too. In the third nothing reads as a
  // failure, so the last line is quoted instead.
  const Failure failures[] = {
      {"echo start; echo 'CHECK 2: FAIL'; echo 'CHECK 3: FAIL'; exit 1\n", " First failing line: \"CHECK 2: FAIL\"."},
      {"echo 'SUM=6'; echo 'wrong sum' >&2; exit 1\n", " First failing line: \"wrong sum\"."},
      {"echo 'SUM=6'; echo 'sum done' >&2; exit 1\n", " Last line: \"sum done\"."},
      // The streams' lines stay apart: the last output line is not run into the first error line.
      {"printf 'Usage: program --self-test'; printf 'CHECK 2: FAIL\\n' >&2; exit 1\n",
       " First failing line: \"CHECK 2: FAIL\"."},
      {"exit 1\n", " It printed nothing."},
  };
  for (const Failure& failure : failures) {
    SCOPED_TRACE(failure.script);
    project_.Write("test.sh", failure.script);
    EXPECT_FALSE(RunCompletionAttempt("", message_));
    EXPECT_EQ(message_,
              "Test command failed for S000004. Command failed with exit code 1." + std::string(failure.says));
    // The refusal stored for the target has to carry the same text as the message, so that the
    // reason is not lost after the run.
    EXPECT_EQ(ReadTargetRefusal().reason, message_);
  }
}

TEST_F(CompletionAttemptRun, RepeatedFailurePausesTheCycle) {
  answers_ = {""};
  errors_ = {"same"};
  // The first failure is new and leaves the count at 0; the next three are the same and raise it
  // to 1, 2 and 3. The fifth run is then paused before any coding.
  for (int expected = 0; expected <= 3; ++expected) {
    EXPECT_FALSE(RunCompletionAttempt("", message_));
    EXPECT_EQ(QualityCycleNoProgressCount(), expected);
  }
  // Drops the prompts of the four earlier runs, so that an empty list afterwards proves the paused
  // run did not call the provider.
  prompts_.clear();
  EXPECT_FALSE(RunCompletionAttempt("", message_));
  // The pause names what kept failing and where the cycle record is.
  EXPECT_EQ(message_, "Quality cycle paused after repeated identical candidate/failure results; resume after a "
                      "materially new candidate is available. Last failure: Coding provider returned no "
                      "implementation result on attempt 5. same (" + QualityCyclePath() + ")");
  EXPECT_TRUE(prompts_.empty());
  EXPECT_EQ(QualityCycleNoProgressCount(), 0);  // the pause text is a new failure
}

// A helper of the build or test command (velmaris-probe copying the Wine prefix) met a full disk; here the command's
// own shell reports as that helper does. The attempt ends naming the disk, with no further try, nothing counted
// against the program, no refusal of the target and no step towards the no-progress pause.
TEST_F(CompletionAttemptRun, AFullDiskAHelperOfACommandMetIsNotCountedAgainstTheProgram) {
  // This path is only reported, not written, so nothing has to exist there.
  const std::string full = project_.Workspace() + "/Build/WinePrefix/win64.tmp-1/system.reg";
  // The record is the error number, a space, the path and a closing zero byte; 28 is ENOSPC on
  // Linux. The variable holds a descriptor number, which is why the redirection is >& and not a
  // file name. The doubled backslash leaves \000 for the shell's printf to turn into the zero
  // byte.
  const std::string helper =
      "printf '28 %s\\000' '" + full + "' >&\"$VELMARIS_NO_ROOM_RECORD\"; echo 'No space left on device' >&2; exit 1\n";
  struct Case {
    const char* name;
    bool inBuild;  // else in the test
  };
  for (const Case c : {Case{"build", true}, Case{"test", false}}) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case reported, so that the second case has to be recognised by its
    // own record.
    ForgetNoRoomWrites();
    prompts_.clear();
    if (c.inBuild) {
      project_.Write("build.sh", helper);
    } else {
      // Puts a passing build script back, since the first case replaced it with the failing
      // helper; otherwise the run would not reach the test.
      SetBuild(0, "sh '" + project_.Workspace() + "/test.sh'");
      project_.Write("test.sh", helper);
    }
    EXPECT_FALSE(RunCompletionAttempt("", message_));
    EXPECT_EQ(message_.rfind("The disk is full: no room on the file system mounted at ", 0), 0u) << message_;
    EXPECT_NE(message_.find(" to write " + full + ". Make room there"), std::string::npos) << message_;
    EXPECT_EQ(prompts_.size(), 1u) << "no further try";
    EXPECT_EQ(Metric("BuildFailureCount"), "0");
    EXPECT_EQ(Metric("TestFailureCount"), "0");
    // Sequence 0 stands for no refusal on record.
    EXPECT_EQ(ReadTargetRefusal().sequence, 0) << ReadTargetRefusal().reason;
    EXPECT_EQ(IniRead(QualityCyclePath(), "QualityCycle", "LastFailure", ""), "");
  }
  // The record is not part of the fixture, so it is cleared here for the tests that follow.
  ForgetNoRoomWrites();
}

TEST_F(CompletionAttemptRun, InspectorRejects) {
  // The verdict holds both words. The rejection wins, so an approval with reservations does not
  // pass.
  inspectorAnswer_ = "===VERDICT===\r\nAPPROVE but REJECT the hollow parts\r\n===SUMMARY===\r\nHollow.\r\n";
  EXPECT_FALSE(RunCompletionAttempt("", message_));
  EXPECT_EQ(message_, "Inspector did not approve the attempt. Inspector rejected the attempt: REJECT. Summary: Hollow.");
  EXPECT_EQ(ExecutionRuntimeValue("InspectResult"), "Failed");
  // The file holds a result built from the message, with the verdict Failed, and not the
  // inspector's raw answer.
  EXPECT_EQ(AttemptText("inspect_result.md"), "===VERDICT===\r\nFailed\r\n===SUMMARY===\r\n" + message_ +
                                                  "\r\n===IMPROVEMENTS===\r\nRetry implementation with reviewable evidence.");
  EXPECT_EQ(IniRead(JoinPath(AttemptFolder(), "attempt_evidence.cfg"), "AttemptEvidence", "InspectVerdict", ""),
            "Failed");
}

TEST_F(CompletionAttemptRun, AnInspectorVerdictThatCannotBeReadStopsTheAttemptNamingTheAnswer) {
  // The answer sounds like approval but has no verdict section, and it must count neither as an
  // approval nor as a rejection.
  inspectorAnswer_ = "The build and the test passed; the output looks right.";
  EXPECT_FALSE(RunCompletionAttempt("", message_));
  const std::string again = JoinPath(AttemptFolder(), "inspect_result_again.md");
  EXPECT_EQ(message_, "Inspection stopped. The verdict of the inspector could not be read. First line of the answer: "
                      "\"The build and the test passed; the output looks right.\". Raw answer: " + again + ".");
  EXPECT_TRUE(InspectionStopped(message_));
  EXPECT_EQ(ReadTextFile(again), inspectorAnswer_);
  EXPECT_EQ(prompts_.size(), 1u) << "one coding try; the inspector's answer is no reason to code again";
  EXPECT_EQ(ExecutionRuntimeValue("InspectResult"), "Failed");
  EXPECT_EQ(ExecutionRuntimeValue("LastStatus"), message_);
  // No rejection is claimed anywhere.
  const std::string status = project_.Read("35_Completion/35_01_Completion_Status.txt");
  EXPECT_EQ(status.rfind("Implementation attempt stopped for S000004: the verdict of the inspector could not be read.", 0),
            0u) << status;
  // The same text behind another opening is not taken for a stopped inspection, so the start of
  // the message matters to callers that tell the two apart.
  EXPECT_FALSE(InspectionStopped("Inspector did not approve the attempt. " + message_));
}

TEST_F(CompletionAttemptRun, NothingInWorkAndSameSecondFolders) {
  FixtureStub idle;
  // The state is left at the fixture's default, NotStarted, so no row is in work.
  idle.id = "S000004";
  project_.SetRegistry({idle});
  EXPECT_FALSE(RunCompletionAttempt("", message_));
  EXPECT_EQ(message_, "No active completion item is currently in work. Prepare the next package first.");
  const std::string first = NewAttemptRunId();
  // The first folder has to exist before the second name is asked for, because the name avoids
  // folders already present.
  MakeFolderTree(JoinPath(CompletionAttemptsFolder(), first));
  const std::string second = NewAttemptRunId();
  // If the clock moved on between the two calls the names differ anyway and there is nothing to
  // check, so the suffix is tested just when both start alike.
  if (second.substr(0, first.size()) == first) {
    EXPECT_EQ(second, first + "_1");
  }
}

}  // namespace
}  // namespace velmaris
