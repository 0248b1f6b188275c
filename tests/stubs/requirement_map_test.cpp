/*
 * Generates the acceptance ledger and the requirement map from a target manifest and compares both
 * files with the manifest's rows. Requirements come first and standard modules after them,
 * numbered in one run from REQ-100001. The fixture attaches a manifest through UseManifest, which
 * has to happen before a generator is called. Further tests cover full tables, refused manifests
 * that must leave the earlier files as they were, and the map writer called by itself.
 */
#include "stubs/requirement_map.h"

#include <gtest/gtest.h>

#include "definition/target_scope.h"
#include "stubs/acceptance_ledger.h"
#include "stubs/quoted_csv.h"
#include "support/stage_project.h"

namespace velmaris {
namespace {

constexpr const char* kLedger = "30_Requirements/AcceptanceLedger.csv";
constexpr const char* kMap = "31_ProgramGraph/31_07_Requirement_Map.csv";

/// A manifest that passes validation, with `requirements` requirements and `modules` standard modules.
std::string Manifest(int requirements, int modules, std::string_view criterion = "The unit test returns 0.") {
  std::string text =
      "[Target]\r\nTargetId=ISO-M2\r\nStandard=ISO/IEC 10514-1\r\nRequiredModel=m\r\nRequiredProvider=LMSTUDIO\r\n"
      "RequiredBuildCommand=build.sh\r\nRequiredTestCommand=test.sh\r\nNoExternalComponents=YES\r\n"
      "LiveProviderRequired=YES\r\nPublishOnlyWhenReady=YES\r\n[Acceptance]\r\nFreshTarget=Fresh\r\nOfflineRun=o\r\n"
      "LiveRun=l\r\nOfflineMaxIterations=5\r\nLiveMaxIterations=5\r\nResumeEvidence=r\r\n[Toolchain]\r\n"
      "NoArtifactOnFailure=Yes\r\nNegativeCases=n\r\nNoArtifactPatterns=*.exe\r\nDeterminismArtifacts=*.exe\r\n";
  for (int n = 1; n <= requirements; ++n) {
    const std::string id = std::to_string(n);
    // The description holds a comma and quotes on purpose, so the ledger and its readers have to
    // quote and unquote it correctly.
    text += "[Requirement." + id + "]\r\nID=R" + id + "\r\nType=Functional\r\nDescription=Feature, \"" + id +
            "\"\r\nCriterion=" + std::string(criterion) + "\r\nTestLevel=Unit\r\nGraphNodeIds=S000002\r\nStubIds=S000002\r\n";
  }
  text += "[StandardModules]\r\n";
  for (int n = 1; n <= modules; ++n) text += "Module" + std::to_string(n) + "=M" + std::to_string(n) + "\r\n";
  return text;
}

// Gives each test its own project and a way to attach a manifest; a test that never calls
// UseManifest runs with none attached.
class RequirementMapTest : public ::testing::Test {
 protected:
  void UseManifest(const std::string& text) {
    // One test may attach several manifests at the same path, so anything remembered of the former
    // one is dropped before the new text is written.
    detail::ForgetTargetScopeManifest();
    project.Write("30_Requirements/TargetScope.manifest.cfg", text);
    CurrentProject().TargetSpecPath = project.Workspace() + "/30_Requirements/TargetScope.manifest.cfg";
  }

  StageProject project;
};

TEST_F(RequirementMapTest, LedgerAndMapFollowTheManifestRows) {
  UseManifest(Manifest(3, 2));
  // Set here for GenerateAcceptanceLedger; the tests below call GenerateTargetAcceptanceLedger
  // without setting it.
  CurrentProject().StructureApproved = 1;
  std::string message;
  ASSERT_TRUE(GenerateAcceptanceLedger(message)) << message;
  EXPECT_EQ(message, "Generated and validated the target ledger and ProgramGraph requirement map.");
  const std::string ledger = ReadCsvFile(JoinPath(project.Workspace(), kLedger));
  // One header, 3 requirements and 2 modules make 6 records.
  ASSERT_EQ(CsvRecordCount(ledger), 6);
  EXPECT_EQ(CsvRecord(ledger, 2),
            BuildAcceptanceLedgerRow("REQ-100001", "Functional", "30_Requirements\\TargetScope.manifest.cfg", 1,
                                     "[R1] Feature, \"1\"", "The unit test returns 0.", "Unit", "S000002", "S000002",
                                     "Pending", "", "0"));
  // Record 6 is the fifth row after the header: 3 requirements plus module 2, hence 100000 + 5.
  EXPECT_EQ(CsvField(CsvRecord(ledger, 6), 1), "REQ-100005");
  EXPECT_EQ(CsvField(CsvRecord(ledger, 6), 5), "[ISO-MODULE-002] Implement the ISO standard module M2.");
  // The whole file is compared, so the unquoted header, the quoted rows and the missing line break
  // after the last row are all part of the expected format.
  EXPECT_EQ(project.Read(kMap),
            "TargetRequirementId,LedgerRequirementId,GraphNodeIDs,StubIDs,MappingStatus\r\n"
            "\"R1\",\"REQ-100001\",\"S000002\",\"S000002\",\"Mapped\"\r\n"
            "\"R2\",\"REQ-100002\",\"S000002\",\"S000002\",\"Mapped\"\r\n"
            "\"R3\",\"REQ-100003\",\"S000002\",\"S000002\",\"Mapped\"\r\n"
            "\"ISO-MODULE-001\",\"REQ-100004\",\"S000003\",\"S000003\",\"Mapped\"\r\n"
            "\"ISO-MODULE-002\",\"REQ-100005\",\"S000003\",\"S000003\",\"Mapped\"");
  EXPECT_TRUE(project.Exists("30_Requirements/RequirementCoverageReport.md"));
  // Output goes through .candidate files, and none may remain once the run has succeeded.
  EXPECT_FALSE(project.Exists("30_Requirements/AcceptanceLedger.csv.candidate"));
  EXPECT_FALSE(project.Exists("31_ProgramGraph/31_07_Requirement_Map.csv.candidate"));
}

TEST_F(RequirementMapTest, HandlesTheFullTablesOf999RequirementsAnd999Modules) {
  UseManifest(Manifest(999, 999));
  std::string message;
  ASSERT_TRUE(GenerateTargetAcceptanceLedger(message)) << message;
  const std::string ledger = ReadCsvFile(JoinPath(project.Workspace(), kLedger));
  EXPECT_EQ(CsvRecordCount(ledger), 1 + 1998);
  // Record 1999 is row 1998 after the header, so the number runs on through the modules to
  // REQ-101998 instead of restarting after the 999 requirements.
  EXPECT_EQ(CsvField(CsvRecord(ledger, 1999), 1), "REQ-101998");
  EXPECT_EQ(CsvRecordCount(project.Read(kMap)), 1 + 1998);
}

TEST_F(RequirementMapTest, AFailingCandidateKeepsThePreviousLedger) {
  UseManifest(Manifest(1, 1));
  std::string message;
  ASSERT_TRUE(GenerateTargetAcceptanceLedger(message)) << message;
  // Both files are kept as the baseline: the failed run below has to leave them unchanged to the
  // byte.
  const std::string ledger = project.Read(kLedger);
  const std::string map = project.Read(kMap);
  // The second manifest differs in its row count as well as its criterion, so a ledger replaced
  // before validation would show up in the comparison.
  UseManifest(Manifest(2, 1, "It is nice."));
  EXPECT_FALSE(GenerateTargetAcceptanceLedger(message));
  EXPECT_EQ(message, "Non-measurable acceptance criterion.");
  EXPECT_EQ(project.Read(kLedger), ledger);
  EXPECT_EQ(project.Read(kMap), map);
  EXPECT_FALSE(project.Exists("30_Requirements/AcceptanceLedger.csv.candidate"));

  // Removing the Description line leaves the other keys of the requirement in place, so one absent
  // value is enough to refuse the row.
  UseManifest(ReplaceAll(Manifest(1, 1), "Description=Feature, \"1\"\r\n", ""));
  EXPECT_FALSE(GenerateTargetAcceptanceLedger(message));
  EXPECT_EQ(message, "Target manifest has an incomplete requirement row.");
  UseManifest("[Target]\r\n");
  EXPECT_FALSE(GenerateTargetAcceptanceLedger(message));
  EXPECT_EQ(message, "Target-scope manifest has no TargetId.");
}

TEST_F(RequirementMapTest, MapNeedsAnAttachedManifestAndDefaultsTheGraphNode) {
  std::string message;
  // No manifest has been attached yet in this test, so the map writer must fail with its own
  // message.
  EXPECT_FALSE(WriteRequirementMap(message));
  EXPECT_EQ(message, "Target-scope manifest is not attached.");
  // This has no [Target] section and no criterion, yet the map is written: WriteRequirementMap
  // does not demand what the ledger generator demands. With GraphNodeIds absent the node becomes
  // S000001, while StubIds is taken as given.
  UseManifest("[Requirement.1]\r\nID=R1\r\nStubIds=S000004\r\n");
  ASSERT_TRUE(WriteRequirementMap(message));
  EXPECT_EQ(message, "ProgramGraph target requirement map persisted.");
  EXPECT_EQ(CsvRecord(project.Read(kMap), 2), "\"R1\",\"REQ-100001\",\"S000001\",\"S000004\",\"Mapped\"");
}

}  // namespace
}  // namespace velmaris
