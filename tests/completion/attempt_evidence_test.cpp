/*
 * Tests that a completion attempt is accepted only when the files in its folder agree with the
 * current project state. The fixture builds one acceptable attempt on disk, and the tests change a
 * file, the project version or the provider flag before running the check again. Refusals are
 * compared by their full message, so a case fails if a different check answers first. Two further
 * tests cover the count of repeated failures and the separate receipt check used with test
 * providers.
 */
#include "completion/attempt_evidence.h"

#include <gtest/gtest.h>

#include <functional>

#include "completion/completion_fixture.h"
#include "completion/completion_workspace.h"
#include "completion/fixture_receipts.h"
#include "foundation/cli_run_records.h"
#include "foundation/supervisor_runtime.h"
#include "stubs/productive_evidence.h"

namespace velmaris {
namespace {

/// A provider attempt of S000004 whose evidence passes every check; each case breaks one thing.
class AttemptEvidence : public ::testing::Test {
 public:
  // The order matters: the provider flag and project version must be set before
  // WriteAttemptEvidence, because the evidence records an origin and a version. The runtime record
  // also comes first, as it is where "HASH" is supplied; the evidence call is not given it.
  AttemptEvidence() {
    CurrentCliRun().UseTestProviders = 0;
    BumpProjectVersion("test");
    folder_ = CompletionAttemptFolder("run", 0);
    MakeFolderTree(folder_);
    WriteTextFile(ExecutionRuntimePath(), ExecutionRuntimeText("run", 1, "S000004", "Inspected", "40_Source\\node.c",
                                                               "Passed", "Passed", "Approve", "", "ok", folder_,
                                                               "HASH", "now"));
    File("build_exitcode.txt", "0");
    // The trailing line break is deliberate: RecordedValues passes with this file, so an exit code
    // of "0\r\n" has to count as zero.
    File("test_exitcode.txt", "0\r\n");
    File("test_stdout.txt", "tested");
    WriteAttemptEvidence(folder_, "S000004", "40_Source\\node.c\r\n40_Source\\b.c", "Approve", "Line one\r\nline two");
  }
  void File(std::string_view name, std::string_view text) const { WriteTextFile(JoinPath(folder_, name), text); }
  // Rewrites one key and keeps the rest of the evidence as it was, so a refusal can be traced to
  // that key alone.
  void SetEvidence(std::string_view key, std::string_view value) const {
    const std::string path = JoinPath(folder_, "attempt_evidence.cfg");
    WriteTextFile(path, IniSetKey(ReadTextFile(path), "AttemptEvidence", key, value));
  }
  // A missing key reads as an empty string, so a comparison with non-empty text also proves that
  // the key was written.
  std::string Evidence(std::string_view key) const {
    return IniRead(JoinPath(folder_, "attempt_evidence.cfg"), "AttemptEvidence", key, "");
  }

  // Constructed before the constructor body runs, so the project exists by the time files are
  // written. It and folder_ are public because the lambdas in EveryStepRefuses reach the fixture
  // through an AttemptEvidence reference, which protected access from a derived test class would
  // not allow.
  FrozenCompletionProject project_;
  std::string folder_;
};

TEST_F(AttemptEvidence, RecordedValues) {
  // Line breaks become ";" in the file list but " || " in the status, which keeps each value on a
  // single INI line.
  EXPECT_EQ(Evidence("TouchedFiles"), "40_Source\\node.c;40_Source\\b.c");
  EXPECT_EQ(Evidence("Status"), "Line one || line two");
  EXPECT_EQ(Evidence("InspectorMode"), "Provider");
  EXPECT_EQ(Evidence("CandidateOrigin"), "Provider");
  EXPECT_EQ(Evidence("AssignmentManifestHash"), "HASH");
  EXPECT_EQ(Evidence("ProjectVersion"), "1");
  EXPECT_EQ(Evidence("RecoveryFallback"), "RecoveryFallback");
  std::string message;
  // The lower-case target and upper-case verdict differ from the stored "S000004" and "Approve",
  // so this also pins matching that ignores case.
  EXPECT_TRUE(CheckLatestAttemptEvidence("s000004", "APPROVE", message)) << message;
}

TEST_F(AttemptEvidence, EveryStepRefuses) {
  struct Case {
    const char* name;
    std::function<void(AttemptEvidence&)> breakIt;
    // A std::string rather than a literal, because the "no evidence" message includes a folder
    // path known only at run time.
    std::string message;
  };
  // Rows share the project, so what a row changes must be undone by the reset at the top of the
  // loop or by the version update at its end. "ApproveWithNotes" shows that a verdict merely
  // starting with "Approve" is refused, and " " that a blank exit code is not taken as zero.
  const Case cases[] = {
      {"no folder", [](AttemptEvidence& t) { DeleteFileIfAny(JoinPath(t.folder_, "attempt_evidence.cfg")); RemoveFolderTree(t.folder_); },
       "Latest completion attempt folder is missing."},
      {"no evidence", [](AttemptEvidence& t) { DeleteFileIfAny(JoinPath(t.folder_, "attempt_evidence.cfg")); },
       "Latest completion attempt evidence is missing: " + JoinPath(folder_, "attempt_evidence.cfg")},
      {"other target", [](AttemptEvidence& t) { t.SetEvidence("ActiveTargetId", "S000009"); },
       "Latest completion attempt evidence belongs to a different target."},
      {"version 0", [](AttemptEvidence& t) { t.SetEvidence("ProjectVersion", "0"); },
       "Latest completion attempt evidence does not record a valid project version."},
      {"stale version", [](AttemptEvidence&) { BumpProjectVersion("later"); },
       "Latest completion attempt evidence is not fresh for the current project version."},
      {"fixture origin", [](AttemptEvidence& t) { t.SetEvidence("CandidateOrigin", "TestFixture"); },
       "Fixture and recovery-fallback candidates cannot be accepted as production completion evidence."},
      {"assignment", [](AttemptEvidence& t) { t.SetEvidence("AssignmentManifestHash", "OTHER"); },
       "Latest completion attempt evidence is not bound to the current assignment manifest."},
      {"behaviour manifest", [](AttemptEvidence&) { WriteTextFile(IndependentBehaviorManifestPath(), "{}"); },
       "Latest completion attempt evidence is not bound to the current behavior manifest."},
      {"verdict", [](AttemptEvidence& t) { t.SetEvidence("InspectVerdict", "ApproveWithNotes"); },
       "Latest completion attempt evidence does not contain an approving inspector verdict."},
      {"build code", [](AttemptEvidence& t) { t.File("build_exitcode.txt", "1"); },
       "Latest completion attempt build exit code is not zero."},
      {"empty build code", [](AttemptEvidence& t) { t.File("build_exitcode.txt", " "); },
       "Latest completion attempt build exit code is not zero."},
      {"no test", [](AttemptEvidence& t) { t.File("test_stdout.txt", "No test command configured."); },
       "Latest completion attempt has no configured runtime test command."},
      {"missing test code", [](AttemptEvidence& t) { DeleteFileIfAny(JoinPath(t.folder_, "test_exitcode.txt")); },
       "Latest completion attempt test exit code is not zero."},
      {"word test code", [](AttemptEvidence& t) { t.File("test_exitcode.txt", "zero"); },
       "Latest completion attempt test exit code is not zero."},
  };
  // Snapshot of the good evidence, written back before each row.
  std::string evidence = ReadTextFile(JoinPath(folder_, "attempt_evidence.cfg"));
  for (const Case& c : cases) {
    AttemptEvidence& self = *this;
    MakeFolderTree(folder_);
    WriteTextFile(JoinPath(folder_, "attempt_evidence.cfg"), evidence);
    File("build_exitcode.txt", "0");
    File("test_exitcode.txt", "0");
    File("test_stdout.txt", "tested");
    // The good evidence was written without this manifest, so one left by the "behaviour manifest"
    // row would make later rows fail for the wrong reason.
    DeleteFileIfAny(IndependentBehaviorManifestPath());
    c.breakIt(self);
    std::string message;
    EXPECT_FALSE(CheckLatestAttemptEvidence("S000004", "APPROVE", message)) << c.name;
    EXPECT_EQ(message, c.message) << c.name;
    // The version bump cannot be undone by restoring files. The snapshot still says 1 after it, so
    // without this update the later rows would be refused as stale before reaching their own
    // check.
    if (std::string(c.name) == "stale version") {
      evidence = IniSetKey(evidence, "AttemptEvidence", "ProjectVersion", std::to_string(ReadProjectVersion()));
    }
  }
}

TEST_F(AttemptEvidence, TestProvidersGiveTestFixtureOrigin) {
  CurrentCliRun().UseTestProviders = 1;
  // Written again because the constructor's evidence was produced with the flag at 0.
  WriteAttemptEvidence(folder_, "S000004", "", "Approve", "ok");
  std::string message;
  EXPECT_FALSE(CheckLatestAttemptEvidence("S000004", "APPROVE", message));
  EXPECT_EQ(message, "Fixture and recovery-fallback candidates cannot be accepted as production completion evidence.");
}

TEST_F(AttemptEvidence, QualityCycleCountsIdenticalFailures) {
  // The first failure counts as 0 and each identical repeat adds one, so the fourth call gives 3,
  // at which point the status is PausedNoProgress.
  const int expected[] = {0, 1, 2, 3};
  for (int count : expected) {
    UpdateQualityCycle("S000004", "Build failed for S000004. boom");
    EXPECT_EQ(QualityCycleNoProgressCount(), count);
  }
  EXPECT_EQ(IniRead(QualityCyclePath(), "QualityCycle", "QualityStatus", ""), "PausedNoProgress");
  // A different failure text restarts the count at 0, and this one is classed as blocked from
  // outside rather than as lack of progress.
  UpdateQualityCycle("S000004", "Coding provider said\r\nno");
  EXPECT_EQ(QualityCycleNoProgressCount(), 0);
  EXPECT_EQ(IniRead(QualityCyclePath(), "QualityCycle", "QualityStatus", ""), "BlockedExternal");
  EXPECT_EQ(IniRead(QualityCyclePath(), "QualityCycle", "LastFailure", ""), "Coding provider said || no");
  // An empty target leaves the stored failure untouched.
  UpdateQualityCycle("", "ignored");
  EXPECT_EQ(IniRead(QualityCyclePath(), "QualityCycle", "LastFailure", ""), "Coding provider said || no");
}

TEST_F(AttemptEvidence, FixtureReceipts) {
  std::string message;
  EXPECT_FALSE(CheckOfflineFixtureReceipts(message));  // not in fixture mode
  EXPECT_EQ(message, "");
  CurrentCliRun().UseTestProviders = 1;
  project_.UseTargetManifest("[TargetScope]\r\nTargetKey=demo\r\n");
  struct Case {
    const char* build;
    const char* stdoutText;
    const char* message;
  };
  // The test exit code stays at the constructor's zero, so the first two rows fail on the build
  // code alone. They also lack both markers, which shows that exit codes are checked before
  // output.
  const Case cases[] = {
      {"", "", "Offline target fixture build/test receipts are not zero."},
      {"x", "", "Offline target fixture build/test receipts are not zero."},
      {"0", "OFFLINE_BUILD_REPAIR=PASS", "Offline target fixture acceptance marker is missing."},
      {"0", "ISO_MODULA2_X86_ACCEPTANCE=PASS", "Offline target fixture deliberate build failure and repair marker is missing."},
      {"0", "ISO_MODULA2_X86_ACCEPTANCE=PASS\r\nOFFLINE_BUILD_REPAIR=PASS", ""},
  };
  for (const Case& c : cases) {
    File("build_exitcode.txt", c.build);
    File("test_stdout.txt", c.stdoutText);
    EXPECT_EQ(CheckOfflineFixtureReceipts(message), std::string(c.message).empty()) << c.build << c.stdoutText;
    // message still holds the previous row's text, so the last row also proves that success clears
    // it.
    EXPECT_EQ(message, c.message);
  }
  EXPECT_EQ(ComputeAssignmentManifestHash().size(), 64u);
}

}  // namespace
}  // namespace velmaris
