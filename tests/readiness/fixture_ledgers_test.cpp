/*
 * Checks the step that turns a finished fixture run into readiness evidence: RefreshFixtureLedgers
 * goes by the attempt's receipts, marks the requirements verified and writes the oracle and
 * evidence files that CheckRequirementEvidence then accepts. The fixture starts from a state in
 * which the refresh succeeds, and later tests take conditions away. CheckOfflineFixtureReceipts is
 * also called alone, where its message shows which check came first.
 */
#include "readiness/fixture_ledgers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "completion/fixture_receipts.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "readiness/quality_receipt.h"
#include "readiness/requirement_evidence.h"
#include "readiness_fixture.h"
#include "stubs/quoted_csv.h"

namespace velmaris {
namespace {

constexpr const char* kLedger = "30_Requirements/AcceptanceLedger.csv";

class FixtureLedgersTest : public ::testing::Test {
 protected:
  // Takes back what the refresh has to produce: ledger rows fall from Verified to Implemented, the
  // manifest is deleted and AssignmentManifestHash is blank. What it needs beforehand is put in
  // place: ready rows, test providers, a target id and an attempt with both markers and zero exit
  // codes.
  FixtureLedgersTest() {
    project.UseVerifiedLedger(2);
    // The ledger as the fixture finds it: nothing verified yet.
    project.Write(kLedger, ReplaceAll(project.Read(kLedger), "\"Verified\"", "\"Implemented\""));
    for (StubRegistryRow& row : project.Rows()) row.ImplementationReady = "Yes";
    project.WriteRows();
    DeleteFileIfAny(project.Workspace() + "/" + kManifest);  // written afresh from the ledger
    project.UseTestProviders(true);
    project.UseTargetManifest("[Target]\r\nTargetId=ISO-M2-FIXTURE\r\n");
    attempt = project.Workspace() + "/35_Completion/Attempts/attempt_003";
    Receipts("ISO_MODULA2_X86_ACCEPTANCE=PASS\r\nOFFLINE_BUILD_REPAIR=PASS");
    project.Write(kExecution, "[Execution]\r\nAssignmentManifestHash=\r\nLastAttemptFolder=" + attempt + "\r\n");
  }

  // Writes all six receipts with zero exit codes and empty error streams, so that only the test
  // output varies. The relative folder must stay the same one as attempt, which the execution file
  // points to.
  void Receipts(const std::string& testOutput) const {
    const std::string folder = "35_Completion/Attempts/attempt_003/";
    project.Write(folder + "build_stdout.txt", "built");
    project.Write(folder + "build_stderr.txt", "");
    project.Write(folder + "build_exitcode.txt", "0");
    project.Write(folder + "test_stdout.txt", testOutput);
    project.Write(folder + "test_stderr.txt", "");
    project.Write(folder + "test_exitcode.txt", "0");
  }

  // Called after the refresh, this gives the value the oracle must repeat, so the two files are
  // compared with each other and not with a fixed hash.
  std::string RecordedAssignmentHash() const {
    return IniRead(project.Workspace() + "/" + kExecution, "Execution", "AssignmentManifestHash", "");
  }

  ReadinessProject project;
  std::string attempt;
};

TEST_F(FixtureLedgersTest, RefreshVerifiesTheLedgerAndWritesTheFixtureOracleAndEvidence) {
  std::string message;
  ASSERT_TRUE(RefreshFixtureLedgers(message)) << "[" << message << "]";

  const std::vector<std::string> ledger = CsvRecords(project.Read(kLedger));
  ASSERT_EQ(ledger.size(), 3u);
  for (size_t i = 1; i < ledger.size(); ++i) {
    EXPECT_EQ(CsvField(ledger[i], 10), "Verified");
    EXPECT_EQ(CsvField(ledger[i], 11), attempt);
    EXPECT_EQ(CsvField(ledger[i], 12), "3");
  }
  EXPECT_FALSE(project.Exists(std::string(kLedger) + ".candidate"));

  const std::string oracle = project.Read(kOracle);
  const std::vector<std::string> keys = {"[IndependentOracle]", "OracleStatus=Passed", "ManifestHash=",
                                         "ProjectVersion=3", "AssignmentManifestHash=" + RecordedAssignmentHash(),
                                         "TargetId=ISO-M2-FIXTURE", "RequirementIDs=REQ-000001;REQ-000002",
                                         "CandidateOrigin=TestFixture", "PositiveTest=Passed", "NegativeTest=Passed",
                                         "EdgeTest=Passed", "IntegrationTest=Passed", "Determinism=Passed",
                                         "EvidenceHash=", "EvidenceFolder=" + attempt, "ProbeNotes=Offline fixture",
                                         "LastUpdated="};
  // Each search begins at the last match, so the keys must come in this order. A missing
  // ManifestHash= cannot hide behind AssignmentManifestHash= either: that match lies past
  // ProjectVersion=3, and the next search would fail.
  size_t at = 0;
  for (const std::string& key : keys) {
    at = oracle.find(key, at);
    ASSERT_NE(at, std::string::npos) << key << " (in order)";
  }

  const std::vector<std::string> evidence = SplitLines(project.Read(kEvidence));
  ASSERT_EQ(evidence.size(), 3u);
  EXPECT_EQ(evidence[0], RequirementEvidenceHeader());
  // The row holds the hash of the oracle file as it now stands, so the refresh must finish the
  // oracle first; a later change to it would break the match.
  EXPECT_EQ(evidence[1], "\"REQ-000001\",\"Verified\",\"Unit\",\"" + attempt + "\",\"3\",\"Unit\",\"3\",\"Yes\",,"
                         "\"IndependentOracle\",\"" + FileTextHash(project.Workspace() + "/" + kOracle) +
                         "\",\"IndependentOracle\"");
  EXPECT_EQ(project.Read("37_Readiness/Readiness/test_stdout.txt"),
            "ISO_MODULA2_X86_ACCEPTANCE=PASS\r\nOFFLINE_BUILD_REPAIR=PASS");
  EXPECT_EQ(project.Read("37_Readiness/Readiness/build_exitcode.txt"), "0");
  // What the fixture wrote is what the readiness evidence check accepts.
  EXPECT_TRUE(CheckRequirementEvidence(message)) << message;
}

// A refresh that is not yet due is no error: with S000002 still in work it returns true, clears
// the message and leaves the ledger alone. Once the targets are complete, a missing marker makes
// it return false.
TEST_F(FixtureLedgersTest, RefreshWaitsForTheLastTargetAndStopsAtAFailedReceipt) {
  const std::string ledger = project.Read(kLedger);
  project.SetRow("S000002", "CompletionState", "InWork");
  std::string message = "stale";
  EXPECT_TRUE(RefreshFixtureLedgers(message));
  EXPECT_EQ(message, "");
  EXPECT_EQ(project.Read(kLedger), ledger);

  project.SetRow("S000002", "CompletionState", "Completed");
  Receipts("ISO_MODULA2_X86_ACCEPTANCE=PASS");
  EXPECT_FALSE(RefreshFixtureLedgers(message));
  EXPECT_EQ(message, "Offline target fixture deliberate build failure and repair marker is missing.");
  EXPECT_EQ(project.Read(kLedger), ledger);

  // The repair marker is still missing here, yet the call returns true: with the test providers
  // off, the receipts do not matter.
  project.UseTestProviders(false);
  EXPECT_TRUE(RefreshFixtureLedgers(message));
  EXPECT_EQ(project.Read(kLedger), ledger);
}

// The cases build on each other and must keep their order, since no change is undone. When the
// exit code becomes 1, stdout still lacks the acceptance marker, so the message shows that exit
// codes are checked ahead of it. In the last case the receipts are gone along with the folder, and
// the folder is what gets named.
TEST_F(FixtureLedgersTest, ReceiptCheckNamesTheFirstMissingProof) {
  const std::string folder = "35_Completion/Attempts/attempt_003/";
  struct Case {
    const char* what;
    std::function<void()> change;
    const char* message;  // empty: the check passes
  };
  const Case cases[] = {
      {"markers in either stream, any case",
       [&] { project.Write(folder + "test_stderr.txt", "offline_build_repair=pass"); }, ""},
      {"repair marker missing", [&] { project.Write(folder + "test_stderr.txt", ""); },
       "Offline target fixture deliberate build failure and repair marker is missing."},
      {"acceptance marker missing", [&] { project.Write(folder + "test_stdout.txt", "OFFLINE_BUILD_REPAIR=PASS"); },
       "Offline target fixture acceptance marker is missing."},
      {"test failed", [&] { project.Write(folder + "test_exitcode.txt", "1"); },
       "Offline target fixture build/test receipts are not zero."},
      {"no test receipt", [&] { DeleteFileIfAny(attempt + "/test_exitcode.txt"); },
       "Offline target fixture build/test receipts are missing."},
      {"attempt folder gone",
       [&] { project.Write(kExecution, "[Execution]\r\nLastAttemptFolder=" + attempt + "_gone\r\n"); },
       "Offline target fixture attempt folder is missing."},
  };
  Receipts("ISO_MODULA2_X86_ACCEPTANCE=PASS");
  std::string message;
  for (const Case& c : cases) {
    c.change();
    EXPECT_EQ(CheckOfflineFixtureReceipts(message), std::string(c.message).empty()) << c.what;
    EXPECT_EQ(message, c.message) << c.what;
  }
}

}  // namespace
}  // namespace velmaris
