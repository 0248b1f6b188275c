/*
 * Exercises the quality receipt from several sides: writing it, checking it against the project it
 * describes, binding the assignment hash, the release gate and the no-progress counter of the
 * quality cycle. A new ReadinessProject starts out ready for release, so a test spoils one input
 * and compares the exact message that results. The receipt holds hashes taken when it is written,
 * so the order is write, change, check. The functions under test exchange state through files in
 * the project workspace; the cancel request is set apart from them and has to be cleared by hand.
 */
#include "readiness/quality_receipt.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "completion/attempt_evidence.h"
#include "foundation/run_cancel.h"
#include "foundation/supervisor_runtime.h"
#include "foundation/text_digest.h"
#include "foundation/text_files.h"
#include "providers/provider_dispatch.h"
#include "readiness/readiness_fixture.h"
#include "stubs/productive_evidence.h"

namespace velmaris {
namespace {

// A fresh receipt must check, and a later change must be reported by the message of its own rule.
// An empty expected message also requires that a successful check leaves no text in the string
// shared with the writer.
TEST(QualityReceipt, PassedReceiptChecksAndEveryStaleInputFailsItsOwnTest) {
  struct Case {
    const char* name;
    std::function<void(ReadinessProject&)> change;
    const char* message;  // empty: the receipt still checks
  };
  // Edits one key of the receipt already on disk and keeps the others, so a row reaches the rule
  // it is about and isn't stopped by an earlier one.
  auto setKey = [](ReadinessProject& p, std::string_view key, std::string_view value) {
    p.Write(kReceipt, IniSetKey(p.Read(kReceipt), "QualityReceipt", key, value));
  };
  // Near misses show where the rules are strict: Ready=Y is refused, while " passed " is accepted
  // despite its case and blanks. An empty extra.h makes the source hash stale but .notes does not.
  // Raising the project version from 3 to 4 is reported as a stale source hash; the version
  // message appears when the receipt's own ProjectVersion is edited to 2.
  const std::vector<Case> cases = {
      {"untouched", [](ReadinessProject&) {}, ""},
      {"missing", [](ReadinessProject& p) { DeleteFileIfAny(JoinPath(p.Workspace(), kReceipt)); },
       "QualityReceipt.cfg is missing."},
      {"ready Y", [&](ReadinessProject& p) { setKey(p, "Ready", "Y"); }, "Quality receipt is not ready."},
      {"status lower case", [&](ReadinessProject& p) { setKey(p, "QualityStatus", " passed "); }, ""},
      {"status failed", [&](ReadinessProject& p) { setKey(p, "QualityStatus", "NotReady"); },
       "Quality receipt status is not Passed."},
      {"fixture origin", [&](ReadinessProject& p) { setKey(p, "CandidateOrigin", "TestFixture"); },
       "Only provider-origin candidates may pass production readiness."},
      {"assignment", [](ReadinessProject& p) { p.Write(kExecution, "[Execution]\r\nAssignmentManifestHash=abc"); },
       "Quality receipt assignment hash is stale."},
      {"manifest", [](ReadinessProject& p) { p.Write(kManifest, "{}"); },
       "Quality receipt behavior manifest hash is stale."},
      {"manifest gone", [](ReadinessProject& p) { DeleteFileIfAny(JoinPath(p.Workspace(), kManifest)); },
       "Quality receipt behavior manifest hash is stale."},
      {"evidence", [](ReadinessProject& p) { p.Write(kEvidence, p.Read(kEvidence) + "x"); },
       "Quality receipt evidence hash is stale."},
      {"one source character", [](ReadinessProject& p) { p.Write("40_Source/main.c", "int main(void){return 1;}"); },
       "Quality receipt source hash is stale."},
      {"source renamed",
       [](ReadinessProject& p) {
         // The same bytes move to a name that still sorts before main.c, so a digest of the
         // contents alone would not change. The expected failure proves that file names are part
         // of the source hash.
         p.Write("40_Source/helper2.c", p.Read("40_Source/helper.c"));
         DeleteFileIfAny(JoinPath(p.Workspace(), "40_Source/helper.c"));
       },
       "Quality receipt source hash is stale."},
      {"source added", [](ReadinessProject& p) { p.Write("40_Source/extra.h", ""); },
       "Quality receipt source hash is stale."},
      {"hidden file ignored", [](ReadinessProject& p) { p.Write("40_Source/.notes", "x"); }, ""},
      {"version bump", [](ReadinessProject&) { WriteSupervisorRuntime(4, "test"); },
       "Quality receipt source hash is stale."},
      {"receipt version", [&](ReadinessProject& p) { setKey(p, "ProjectVersion", "2"); },
       "Quality receipt project version is stale."},
      {"oracle result", [&](ReadinessProject& p) { setKey(p, "IndependentOracleResult", "Failed"); },
       "Independent oracle did not pass."},
      {"one dimension", [&](ReadinessProject& p) { setKey(p, "HelpDocumentation", "No"); },
       "One or more release-quality dimensions did not pass."},
      {"findings key missing",
       [](ReadinessProject& p) { p.Write(kReceipt, ReplaceAll(p.Read(kReceipt), "UnresolvedFindings=0\r\n", "")); },
       "Quality receipt contains unresolved findings."},
      {"board verdict", [&](ReadinessProject& p) { setKey(p, "BoardVerdict", "Pending"); },
       "Required approval verdicts are missing."},
      {"needs revisit", [](ReadinessProject& p) { p.SetRow("S000002", "NeedsRevisit", "TRUE"); },
       "Unresolved quality state remains for S000002."},
  };
  for (const Case& c : cases) {
    // The constructor writes the files again and sets version 3, so a row that deleted a file or
    // raised the version does not affect the next one.
    ReadinessProject project;
    std::string message;
    // Must come before the change, since the receipt records the hashes of the sound project. An
    // assertion stops here because the checks below mean nothing without a good receipt.
    ASSERT_TRUE(WriteQualityReceipt(true, "Release-grade quality gate passed.", message)) << message;
    c.change(project);
    EXPECT_EQ(CheckQualityReceipt(message), std::string(c.message).empty()) << c.name;
    EXPECT_EQ(message, c.message) << c.name;
  }
}

// The line break in the caller's text must come out as " || ", which keeps FailureText on one line
// of the receipt. The three computed hashes are compared with the project as it stands after
// writing.
TEST(QualityReceipt, WrittenReceiptCarriesEveryKeyInOrder) {
  ReadinessProject project;
  std::string message;
  ASSERT_TRUE(WriteQualityReceipt(true, "Release-grade quality gate passed.\r\nsecond", message)) << message;
  const std::string text = project.Read(kReceipt);
  const std::vector<std::string> keys = {
      "[QualityReceipt]", "Ready=Yes", "QualityStatus=Passed", "QualityCycleId=QC-", "AssignmentManifestHash=",
      "SourceHash=" + ComputeSourceHash(), "BehaviorManifestHash=" + ComputeBehaviorManifestHash(),
      "EvidenceHash=" + ComputeEvidenceHash(), "ProjectVersion=3", "CandidateOrigin=Provider",
      "IndependentOracleResult=Passed", "PositiveTest=Passed", "NegativeTest=Passed", "EdgeTest=Passed",
      "IntegrationTest=Passed", "Determinism=Passed", "BuildPackaging=Passed", "SecurityInputValidation=Passed",
      "HelpDocumentation=Passed", "UnresolvedFindings=0", "BoardVerdict=Approved", "InspectorVerdict=Approved",
      "FailureText=Release-grade quality gate passed. || second", "LastUpdated="};
  // Each search begins behind the previous match, so a key that appears only earlier in the file
  // fails. Text between matches is skipped, which lets "QualityCycleId=QC-" and "LastUpdated="
  // match whatever value follows them.
  size_t at = 0;
  for (const std::string& key : keys) {
    const size_t found = text.find(key, at);
    ASSERT_NE(found, std::string::npos) << key;
    at = found + key.size();
  }
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

// The candidate's origin comes from the provider mode, the execution runtime and the last
// attempt's evidence. A refused candidate still gets a receipt file, but one marked as failed.
TEST(QualityReceipt, NonProviderCandidatesAreWrittenFailed) {
  struct Case {
    const char* name;
    bool testProviders;
    bool fixture;
    const char* runtimeOrigin;
    const char* attemptOrigin;
    const char* origin;
    bool passes;
  };
  // The second and third rows both yield TestFixture, yet only the one with a target manifest
  // passes, so the origin alone does not decide. "recoveryfallback" is returned in its standard
  // spelling, TestFixture in the attempt evidence outweighs Provider in the runtime, and a blank
  // attempt origin falls back to Provider.
  const Case cases[] = {
      {"provider", false, false, "", "", "Provider", true},
      {"test providers, no target", true, false, "", "", "TestFixture", false},
      {"fixture mode", true, true, "", "", "TestFixture", true},
      {"recovery fallback", false, false, "recoveryfallback", "", "RecoveryFallback", false},
      {"attempt evidence", false, false, "Provider", "TestFixture", "TestFixture", false},
      {"blank attempt origin", false, false, "", "  ", "Provider", true},
  };
  for (const Case& c : cases) {
    ReadinessProject project;
    if (c.fixture) project.UseTargetManifest("[Target]\r\nTargetName=Demo\r\n");
    project.UseTestProviders(c.testProviders);
    // Appending keeps the assignment hash that the fixture has already bound. An empty
    // runtimeOrigin still writes the key without a value, so those rows also cover an empty
    // setting.
    std::string runtime = project.Read(kExecution) + "\r\nCandidateOrigin=" + c.runtimeOrigin;
    // The two-blank origin is not an empty string, so that row does write an evidence file and
    // link to it. The runtime must name the attempt folder in LastAttemptFolder for the evidence
    // to be found.
    if (*c.attemptOrigin != '\0') {
      project.Write("35_Completion/Attempts/run/attempt_01/attempt_evidence.cfg",
                    std::string("[AttemptEvidence]\r\nCandidateOrigin=") + c.attemptOrigin);
      runtime += "\r\nLastAttemptFolder=" + JoinPath(project.Workspace(), "35_Completion/Attempts/run/attempt_01");
    }
    project.Write(kExecution, runtime);
    EXPECT_EQ(ReceiptCandidateOrigin(), c.origin) << c.name;
    std::string message;
    EXPECT_EQ(WriteQualityReceipt(true, "Release-grade quality gate passed.", message), c.passes) << c.name;
    // The caller asked for a passing receipt, so these lines prove that the refusal overrides the
    // request in the file as well as in the return value.
    if (!c.passes) {
      EXPECT_EQ(message, "Fixture and recovery-fallback candidates cannot receive a production quality receipt.");
      EXPECT_NE(project.Read(kReceipt).find("Ready=No\r\nQualityStatus=NotReady"), std::string::npos) << c.name;
      EXPECT_NE(project.Read(kReceipt).find("UnresolvedFindings=1\r\nBoardVerdict=Pending"), std::string::npos);
    }
  }
}

// Writing a failed receipt returns false even though the file is produced, and the caller's reason
// comes back unchanged. A later check stops at the readiness rule and does not repeat that reason.
TEST(QualityReceipt, FailedReceiptCarriesTheCallersText) {
  ReadinessProject project;
  std::string message;
  EXPECT_FALSE(WriteQualityReceipt(false, "Independent oracle result is not Passed.", message));
  EXPECT_EQ(message, "Independent oracle result is not Passed.");
  EXPECT_NE(project.Read(kReceipt).find("PositiveTest=Failed\r\n"), std::string::npos);
  EXPECT_FALSE(CheckQualityReceipt(message));
  EXPECT_EQ(message, "Quality receipt is not ready.");
}

// The first call appends the hash, a second call with the same definition leaves the file byte for
// byte alone, and a call after the definition changed is refused without touching the stored hash.
TEST(QualityReceipt, BindingAppendsOnceAndRefusesAChangedAssignment) {
  // In fixture mode too the binding is the definition's digest: the fixture's own digest only stands in for a
  // hash nobody recorded when the receipt is written.
  for (const bool fixture : {false, true}) {
    SCOPED_TRACE(fixture ? "fixture mode" : "provider mode");
    ReadinessProject project;
    if (fixture) {
      project.UseTestProviders(true);
      project.UseTargetManifest("[Target]\r\nTargetId=T1\r\n");
      ASSERT_TRUE(IsOfflineTargetFixture());
    }
    // Replaces the runtime written by the fixture, which already holds a hash. Without this the
    // first call would have nothing to append.
    project.Write(kExecution, "[Execution]\r\nState=InWork");
    std::string message;
    ASSERT_TRUE(BindAssignmentManifestHash(message)) << message;
    const std::string bound = project.Read(kExecution);
    EXPECT_EQ(bound, "[Execution]\r\nState=InWork\r\nAssignmentManifestHash=" + ComputeDefinitionAssignmentHash());
    ASSERT_TRUE(BindAssignmentManifestHash(message)) << message;
    EXPECT_EQ(project.Read(kExecution), bound);
    // The approved description feeds the definition digest, so new text here gives a hash that
    // differs from the bound one.
    project.Write("10_Definition/12_Approved_Description.txt", "A different calculator");
    EXPECT_FALSE(BindAssignmentManifestHash(message));
    EXPECT_EQ(message, "Assignment manifest changed after completion began.");
    EXPECT_EQ(project.Read(kExecution), bound);
  }
}

// The gate combines three verdicts passed in by the caller with what it finds in the project. The
// flags stay true in the rows about files, so the message can only come from the project.
TEST(QualityReceipt, ReleaseGateRules) {
  struct Case {
    const char* name;
    std::function<void(ReadinessProject&)> change;
    bool core, evidence, verdict;
    const char* message;
  };
  // A cancelled run is refused even when everything else is good. A failed core and a failed
  // reliability verdict share one message, whereas a missing oracle file and an oracle that did
  // not pass are told apart.
  const std::vector<Case> cases = {
      {"all good", [](ReadinessProject&) {}, true, true, true, ""},
      {"cancelled", [](ReadinessProject&) { SetRunCancelRequested(-1); }, true, true, true, "Quality cycle cancelled."},
      {"core", [](ReadinessProject&) {}, false, true, true,
       "Core, independent evidence, or reliability verdict is incomplete."},
      {"verdict", [](ReadinessProject&) {}, true, true, false,
       "Core, independent evidence, or reliability verdict is incomplete."},
      {"no manifest", [](ReadinessProject& p) { DeleteFileIfAny(JoinPath(p.Workspace(), kManifest)); }, true, true,
       true, "Independent behavior manifest is missing."},
      {"no oracle", [](ReadinessProject& p) { DeleteFileIfAny(JoinPath(p.Workspace(), kOracle)); }, true, true, true,
       "Independent oracle evidence is missing."},
      {"oracle failed", [](ReadinessProject& p) { p.Write(kOracle, "[IndependentOracle]\r\nOracleStatus=Failed"); },
       true, true, true, "Independent oracle result is not Passed."},
      {"blocked row", [](ReadinessProject& p) { p.SetRow("S000002", "QaState", "Blocked"); }, true, true, true,
       "Unresolved quality state remains for S000002."},
      {"no registry", [](ReadinessProject& p) { DeleteFileIfAny(JoinPath(p.Workspace(), kRegistry)); }, true, true,
       true, "Stub registry is missing."},
  };
  for (const Case& c : cases) {
    ReadinessProject project;
    c.change(project);
    std::string message;
    EXPECT_EQ(CheckReleaseQualityGate(c.core, c.evidence, c.verdict, message), std::string(c.message).empty())
        << c.name;
    EXPECT_EQ(message, c.message) << c.name;
    // The request is not part of the project, so a new ReadinessProject does not clear it. Left
    // set, it would turn the following rows into cancelled ones.
    SetRunCancelRequested(0);
  }
}

// MaxRefined is tolerated once the row counts as done, and Certified counts as done just like
// Completed. Blocked and NeedsRevisit stay unresolved whatever the completion state.
TEST(QualityReceipt, MaxRefinedBlocksOnlyWhileTheRowIsNotCompleted) {
  struct Case {
    const char* column;
    const char* value;
    const char* completion;
    bool unresolved;
  };
  // The value is matched without regard to case, as "maxrefined" shows. NeedsRevisit is tried both
  // as a completeness value and as a column of its own, where Yes blocks and No does not.
  const Case cases[] = {
      {"CompletenessState", "MaxRefined", "NotStarted", true},
      {"QaState", "maxrefined", "InWork", true},
      {"CompletenessState", "MaxRefined", "Completed", false},
      {"QaState", "MaxRefined", "Certified", false},
      {"CompletenessState", "Blocked", "Completed", true},
      {"CompletenessState", "NeedsRevisit", "Completed", true},
      {"NeedsRevisit", "Yes", "Completed", true},
      {"NeedsRevisit", "No", "Completed", false},
  };
  for (const Case& c : cases) {
    ReadinessProject project;
    project.SetRow("S000002", c.column, c.value);
    // The fixture's rows start as Completed, so the completion state has to be set in each case
    // for the unfinished ones to be seen.
    project.SetRow("S000002", "CompletionState", c.completion);
    std::string message;
    EXPECT_EQ(CheckUnresolvedQualityStates(message), !c.unresolved) << c.column << " " << c.value;
  }
}

// The counter measures how often the same failure returns with the same source. The calls build on
// each other through the cycle file, so their order is part of the test.
TEST(QualityCycle, CountGrowsOnRepeatsAndRestartsOnChange) {
  ReadinessProject project;
  // Reads the file anew on each call. The empty default keeps a missing key from passing as "0".
  auto count = [&] { return IniRead(JoinPath(project.Workspace(), kCycle), "QualityCycle", "NoProgressCount", ""); };
  // The first failure has nothing to repeat, so the count is 0, and an empty status is stored as
  // NotReady.
  UpdateReadinessQualityCycle("", "Independent oracle result is not Passed.");
  EXPECT_EQ(count(), "0");
  EXPECT_NE(project.Read(kCycle).find("QualityStatus=NotReady\r\n"), std::string::npos);
  UpdateReadinessQualityCycle("NotReady", "Independent oracle result is not Passed.");
  EXPECT_EQ(count(), "1");
  // Only the status differs from the previous call and the count still rises from 1 to 2, so the
  // status is not part of the comparison.
  UpdateReadinessQualityCycle("Cancelled", "Independent oracle result is not Passed.");
  EXPECT_EQ(count(), "2");
  // The completion side hashes the root source alone: after its update the readiness count starts over.
  UpdateQualityCycle("S000002", "Independent oracle result is not Passed.");
  EXPECT_EQ(count(), "0");
  UpdateReadinessQualityCycle("NotReady", "Independent oracle result is not Passed.");
  EXPECT_EQ(count(), "0");
  // Repeating the previous text would have raised the count to 1; a new failure keeps it at 0.
  UpdateReadinessQualityCycle("NotReady", "line one\r\nline two");
  EXPECT_EQ(count(), "0");
  EXPECT_NE(project.Read(kCycle).find("LastFailure=line one || line two\r\n"), std::string::npos);
  // The receipt takes the cycle's latest id.
  std::string message;
  // The result is ignored because a failed receipt returns false by design; only the id it copies
  // matters here.
  WriteQualityReceipt(false, "x", message);
  EXPECT_EQ(IniRead(JoinPath(project.Workspace(), kReceipt), "QualityReceipt", "QualityCycleId", ""),
            IniRead(JoinPath(project.Workspace(), kCycle), "QualityCycle", "QualityCycleId", ""));
}

}  // namespace
}  // namespace velmaris
