/*
 * These tests follow a requirement from the acceptance ledger to proof: the evidence file, the
 * progress file of a target project and the reliability verdict. Each writer is run on a prepared
 * project and its CSV or text is read back by record and field. The checks are then tried on files
 * that were good until one thing was changed, so each message can be tied to one cause. The
 * writers report whether their file could be produced or its rows are in order, while the checks
 * judge what is on disk at that moment, so a later change to ledger, version or oracle shows up
 * there.
 */
#include "readiness/requirement_evidence.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "readiness/quality_receipt.h"
#include "readiness/readiness_fixture.h"
#include "stubs/quoted_csv.h"
#include "stubs/requirement_map.h"

namespace velmaris {
namespace {

constexpr const char* kLedger = "30_Requirements/AcceptanceLedger.csv";
constexpr const char* kProgress = "70_Readiness/RequirementProgress.csv";
constexpr const char* kVerdict = "70_Readiness/ReliabilityVerdict.md";

// Each row brings its line break in front, so the text ends without one, and an empty list gives
// the bare header.
std::string Ledger(const std::vector<std::string>& rows) {
  std::string text = AcceptanceLedgerHeader();
  for (const std::string& row : rows) text += "\r\n" + row;
  return text;
}

// The default version 3 matches the version the project starts with, so a row is current unless a
// test says otherwise. An empty id is built from the number, so 1 becomes REQ-000001; target
// projects number their requirements differently and pass their ids in.
std::string Row(int n, std::string_view status, std::string_view evidencePath, std::string_view version = "3",
                std::string_view id = "") {
  return BuildAcceptanceLedgerRow(id.empty() ? RequirementIdText(n) : std::string(id), "Functional",
                                  "20_Structure\\20_Feature_List.txt", n, "Feature " + std::to_string(n),
                                  "Exit code equals 0.", "Unit", "S000002", "S000002", status, evidencePath, version);
}

// Of the five rows, the first and last are good and the three between them each fail for a reason
// of their own. A bad row must not stop the ones after it from being judged.
TEST(RequirementEvidence, WriterMarksEachStaleRowAndCountsThem) {
  ReadinessProject project;
  project.UseVerifiedLedger(1);
  // Writing a file inside it makes the folder exist. Row 3 then points at a path that is there but
  // is not a file.
  project.Write("70_Readiness/Evidence/folder/.keep", "");
  const std::string good = "70_Readiness/Evidence/REQ-000001.txt";
  // Row 2 has perfectly good evidence and is held back by its ledger status alone.
  project.Write(kLedger, Ledger({Row(1, "Verified", good), Row(2, "Pending", good),
                                 Row(3, "Verified", "70_Readiness/Evidence/folder"),
                                 Row(4, "Verified", "70_Readiness/Evidence/none.txt"), Row(5, "Verified", good)}));
  // The oracle must name every requirement of the ledger.
  project.Write(kOracle, project.Read(kOracle) + ";REQ-000002;REQ-000003;REQ-000004;REQ-000005");
  std::string message;
  EXPECT_FALSE(WriteRequirementEvidence(message));
  EXPECT_EQ(message, "3 requirement evidence row(s) are not fresh and verified: REQ-000002, REQ-000003, REQ-000004.");
  const std::string text = project.Read(kEvidence);
  // One header and five rows. Records are counted from 1 with the header first, so requirement n
  // is found in record n + 1.
  ASSERT_EQ(CsvRecordCount(text), 6);
  EXPECT_EQ(CsvRecord(text, 1), RequirementEvidenceHeader());
  // A verified row also stores the hash of the oracle file as it stands now. That ties the
  // evidence to this oracle and leaves the reason field empty.
  EXPECT_EQ(CsvRecord(text, 2),
            CsvQuoteRecord({"REQ-000001", "Verified", "Unit", good, "3", "Unit", "3", "Yes", "", "IndependentOracle",
                            FileTextHash(JoinPath(project.Workspace(), kOracle)), "IndependentOracle"}));
  // A blocked row keeps its evidence path and version but leaves the oracle fields empty, and
  // field 9 says why.
  EXPECT_EQ(CsvRecord(text, 3), CsvQuoteRecord({"REQ-000002", "Blocked", "Unit", good, "3", "", "3", "No",
                                                "Ledger status is not Verified.", "", "", ""}));
  // The folder and the missing file end in the same words: neither is readable evidence.
  EXPECT_EQ(CsvField(CsvRecord(text, 4), 9), "Evidence is missing or stale.");
  EXPECT_EQ(CsvField(CsvRecord(text, 5), 9), "Evidence is missing or stale.");
  EXPECT_EQ(CsvField(CsvRecord(text, 6), 2), "Verified");
  // The last row has no line break after it, unlike the bare header that an invalid ledger leaves.
  EXPECT_NE(text.substr(text.size() - 2), "\r\n");
  // No candidate copy may stay beside the finished file.
  EXPECT_FALSE(project.Exists(std::string(kEvidence) + ".candidate"));
}

TEST(RequirementEvidence, VersionZeroBlocksEveryRowAndAnInvalidLedgerLeavesAHeader) {
  ReadinessProject project;
  project.UseVerifiedLedger(2);
  // Version 0 means there is no version to compare with, so even rows that were verified a moment
  // ago cannot be fresh.
  WriteSupervisorRuntime(0, "test");
  std::string message;
  EXPECT_FALSE(WriteRequirementEvidence(message));
  EXPECT_EQ(message, "2 requirement evidence row(s) are not fresh and verified: REQ-000001, REQ-000002.");
  project.Write(kLedger, "not a ledger");
  EXPECT_FALSE(WriteRequirementEvidence(message));
  // The wording belongs to the ledger validation, so the test asks only that there is a reason.
  EXPECT_FALSE(message.empty());
  // The old rows are replaced by a bare header. Left in place, they could still be taken for proof
  // of a ledger that no longer reads.
  EXPECT_EQ(project.Read(kEvidence), RequirementEvidenceHeader() + "\r\n");
}

TEST(RequirementEvidence, CheckRules) {
  struct Case {
    const char* name;
    std::function<void(ReadinessProject&)> change;
    const char* message;
  };
  // The row for REQ-000007 shows that evidence is looked up for every ledger row, not just read
  // from its own file. In the version case the project moves from 3 to 4 while the evidence still
  // says 3. Deleting the oracle breaks the stored hash although the evidence file itself is
  // untouched.
  const std::vector<Case> cases = {
      {"fresh", [](ReadinessProject&) {}, ""},
      {"missing", [](ReadinessProject& p) { DeleteFileIfAny(JoinPath(p.Workspace(), kEvidence)); },
       "RequirementEvidence.csv is missing."},
      {"header", [](ReadinessProject& p) { p.Write(kEvidence, "RequirementID\r\n" + p.Read(kEvidence)); },
       "RequirementEvidence.csv header is invalid."},
      {"row missing",
       [](ReadinessProject& p) {
         p.Write(kLedger, Ledger({Row(1, "Verified", "70_Readiness/Evidence/REQ-000001.txt"),
                                  Row(7, "Verified", "70_Readiness/Evidence/REQ-000001.txt")}));
       },
       "Missing evidence row for REQ-000007."},
      {"version", [](ReadinessProject&) { WriteSupervisorRuntime(4, "test"); }, "Evidence version is stale for REQ-000001."},
      {"oracle deleted", [](ReadinessProject& p) { DeleteFileIfAny(JoinPath(p.Workspace(), kOracle)); },
       "Independent evidence hash or oracle binding is missing for REQ-000001."},
      {"no requirements", [](ReadinessProject& p) { p.Write(kLedger, AcceptanceLedgerHeader()); },
       "Acceptance ledger has no requirements."},
  };
  for (const Case& c : cases) {
    ReadinessProject project;
    project.UseVerifiedLedger(2);
    std::string message;
    // The evidence must be good before the change, or the message could come from the setup
    // instead of from the case.
    ASSERT_TRUE(WriteRequirementEvidence(message)) << message;
    c.change(project);
    EXPECT_EQ(CheckRequirementEvidence(message), std::string(c.message).empty()) << c.name;
    if (std::string(c.name) == "no requirements") {
      EXPECT_FALSE(message.empty()) << c.name;  // the ledger validation may speak first
    } else {
      EXPECT_EQ(message, c.message) << c.name;
    }
  }
}

/// A target project of two requirements on stub S000002 (40_Source/helper.c), a ledger paired by position,
/// passed build and test receipts in the last attempt and verified evidence for both requirements.
class ProgressProject : public ReadinessProject {
 public:
  // Every aspect of progress is satisfied here, so a test has to break just one to see its effect.
  ProgressProject() {
    UseTargetManifest(Manifest("S000002", "S000002"));
    SetRow("S000002", "StubName", "Demo_Parser");
    Rows()[1].OwnerFile = "helper.c";
    Rows()[1].ImplementationReady = "Yes";
    // Edits made directly on Rows() reach the registry file only through this call, while SetRow
    // is enough by itself.
    WriteRows();
    // The ledger rows stay Pending, at version 0 and without evidence, and the progress rows still
    // come out Verified. Progress uses the ledger for pairing and takes its proof from the
    // evidence file.
    Write(kLedger, Ledger({Row(1, "Pending", "", "0", LedgerIdOfTargetRequirement(1)),
                           Row(2, "Pending", "", "0", LedgerIdOfTargetRequirement(2))}));
    Write("35_Completion/Attempts/run/attempt_01/build_exitcode.txt", "0");
    // A receipt may end in a line break; "0\r\n" counts as exit code 0 just like the bare digit
    // above.
    Write("35_Completion/Attempts/run/attempt_01/test_exitcode.txt", "0\r\n");
    // The receipts are found through this key. It is appended so that the manifest hash already in
    // the file stays; a test that drops the key loses both receipts at once.
    Write(kExecution, Read(kExecution) + "\r\nLastAttemptFolder=" +
                          JoinPath(Workspace(), "35_Completion/Attempts/run/attempt_01"));
    std::string evidence = RequirementEvidenceHeader();
    for (int row : {1, 2}) {
      // The hash is just the letter h and the row still counts. Progress asks that a hash be
      // present and does not compare it with the oracle, which is left to the evidence check.
      evidence += "\r\n" + CsvQuoteRecord({LedgerIdOfTargetRequirement(row), "Verified", "Unit", "e.txt", "3", "Unit",
                                           "3", "Yes", "", "IndependentOracle", "h", "IndependentOracle"});
    }
    Write(kEvidence, evidence);
  }

  // Builds a target with requirements R1 to R<count>, all naming the same graph nodes and stubs. A
  // count of 3 gives one requirement more than the two ledger rows.
  static std::string Manifest(std::string_view graphNodes, std::string_view stubIds, int count = 2) {
    std::string text = "[Target]\r\nTargetId=ISO-M2\r\n";
    for (int n = 1; n <= count; ++n) {
      text += "[Requirement." + std::to_string(n) + "]\r\nID=R" + std::to_string(n) +
              "\r\nType=Functional\r\nDescription=Feature\r\nCriterion=c\r\nTestLevel=Unit\r\nGraphNodeIds=" +
              std::string(graphNodes) + "\r\nStubIds=" + std::string(stubIds) + "\r\n";
    }
    return text;
  }
};

TEST(RequirementProgress, RowsFollowEachAspect) {
  struct Case {
    const char* name;
    std::function<void(ProgressProject&)> change;
    const char* row1;  // columns 3 to 10 of the first row
  };
  // The six answers are mapping, generated source, implemented source, build, test and evidence,
  // followed by the status and the list of what is missing. With no stubs only the mapping fails,
  // since there is no stub whose source could be absent. An unknown stub is mapped but has no
  // source, so both source answers are No. An empty or non-numeric receipt counts as a failure,
  // not as 0. Under test providers all six hold, but the status is capped at WorkflowOnly.
  const std::vector<Case> cases = {
      {"all six", [](ProgressProject&) {}, "Yes,Yes,Yes,Yes,Yes,Yes,Verified,(none)"},
      {"no stubs", [](ProgressProject& p) { p.UseTargetManifest(ProgressProject::Manifest("S000002", "")); },
       "No,Yes,Yes,Yes,Yes,Yes,Blocked,mapping;"},
      {"unknown stub", [](ProgressProject& p) { p.UseTargetManifest(ProgressProject::Manifest("S9", "S000009")); },
       "Yes,No,No,Yes,Yes,Yes,Blocked,generated source;implemented source;"},
      {"source gone", [](ProgressProject& p) { DeleteFileIfAny(JoinPath(p.Workspace(), "40_Source/helper.c")); },
       "Yes,No,Yes,Yes,Yes,Yes,Blocked,generated source;"},
      {"not ready", [](ProgressProject& p) { p.SetRow("S000002", "CompletionState", "InWork"); },
       "Yes,Yes,No,Yes,Yes,Yes,Blocked,implemented source;"},
      {"build failed",
       [](ProgressProject& p) { p.Write("35_Completion/Attempts/run/attempt_01/build_exitcode.txt", "2"); },
       "Yes,Yes,Yes,No,Yes,Yes,Blocked,build;"},
      {"empty test receipt",
       [](ProgressProject& p) { p.Write("35_Completion/Attempts/run/attempt_01/test_exitcode.txt", ""); },
       "Yes,Yes,Yes,Yes,No,Yes,Blocked,test;"},
      {"non-numeric test receipt",
       [](ProgressProject& p) { p.Write("35_Completion/Attempts/run/attempt_01/test_exitcode.txt", "crashed"); },
       "Yes,Yes,Yes,Yes,No,Yes,Blocked,test;"},
      {"missing receipts",
       [](ProgressProject& p) { p.Write(kExecution, "[Execution]\r\nAssignmentManifestHash=x"); },
       "Yes,Yes,Yes,No,No,Yes,Blocked,build;test;"},
      {"evidence blank hash",
       [](ProgressProject& p) { p.Write(kEvidence, ReplaceAll(p.Read(kEvidence), "\"h\"", "\" \"")); },
       "Yes,Yes,Yes,Yes,Yes,No,Blocked,independent evidence;"},
      {"test providers", [](ProgressProject& p) { p.UseTestProviders(true); },
       "Yes,Yes,Yes,Yes,Yes,Yes,WorkflowOnly,(none)"},
  };
  for (const Case& c : cases) {
    ProgressProject project;
    c.change(project);
    std::string message;
    // The writer succeeds for blocked rows too. Its result says that the file was written, not
    // that the requirement is complete.
    ASSERT_TRUE(WriteRequirementProgress(message)) << c.name << ": " << message;
    const std::string record = CsvRecord(project.Read(kProgress), 2);
    std::string columns;
    // Joins the fields without their quotes, so the expected text in the table stays readable.
    // Record 2 is the first requirement, as the header is record 1.
    for (int n = 3; n <= 10; ++n) {
      if (n > 3) columns += ',';
      columns += CsvField(record, n);
    }
    EXPECT_EQ(columns, c.row1) << c.name;
    EXPECT_EQ(CsvField(record, 1), "R1");
    // Target requirements have ids of their own range: position 1 becomes REQ-100001, not
    // REQ-000001.
    EXPECT_EQ(CsvField(record, 2), "REQ-100001");
  }
}

TEST(RequirementProgress, WriterRefusesUnpairedRowsAndTheCheckFollowsTheRows) {
  ProgressProject project;
  std::string message;
  ASSERT_TRUE(WriteRequirementProgress(message)) << message;
  EXPECT_EQ(CsvField(CsvRecord(project.Read(kProgress), 2), 13), "helper.c");
  EXPECT_TRUE(CheckRequirementProgress(message)) << message;

  // Workflow-only rows certify only in the offline fixture.
  project.Write(kProgress, ReplaceAll(project.Read(kProgress), "\"Verified\"", "\"WorkflowOnly\""));
  EXPECT_FALSE(CheckRequirementProgress(message));
  EXPECT_EQ(message, "Workflow-only target requirement evidence is not certifying outside the offline fixture: R1");
  project.UseTestProviders(true);
  EXPECT_TRUE(CheckRequirementProgress(message)) << message;
  // Back to the ordinary rules, so that the refusals below are not softened by the offline
  // fixture.
  project.UseTestProviders(false);

  // The target still has two requirements, so a file with no rows is reported as incomplete cover.
  project.Write(kProgress, RequirementProgressHeader());
  EXPECT_FALSE(CheckRequirementProgress(message));
  EXPECT_EQ(message, "RequirementProgress.csv does not cover every target requirement.");

  // The second row sits at the right position but carries REQ-000002, where the target expects its
  // own id. Pairing needs both position and id to agree, or progress would be credited to another
  // requirement.
  project.Write(kLedger, Ledger({Row(1, "Pending", "", "0", LedgerIdOfTargetRequirement(1)),
                                 Row(2, "Pending", "", "0", "REQ-000002")}));
  EXPECT_FALSE(WriteRequirementProgress(message));
  EXPECT_EQ(message, "Target requirement R2 does not match ledger row REQ-000002.");

  project.UseTargetManifest(ProgressProject::Manifest("S000002", "S000002", 3));
  // The file from the earlier successful write has to go first. Only then does its absence at the
  // end prove that a refusing writer leaves nothing behind.
  DeleteFileIfAny(JoinPath(project.Workspace(), kProgress));
  project.Write(kLedger, Ledger({Row(1, "Pending", "", "0", LedgerIdOfTargetRequirement(1)),
                                 Row(2, "Pending", "", "0", LedgerIdOfTargetRequirement(2))}));
  EXPECT_FALSE(WriteRequirementProgress(message));
  EXPECT_EQ(message, "Target requirement has no corresponding ledger row: 3");
  EXPECT_FALSE(project.Exists(kProgress));
}

TEST(RequirementProgress, CheckRules) {
  struct Case {
    const char* name;
    std::function<std::string(const std::string&)> edit;
    const char* message;
  };
  // Each edit spoils a file the writer has just produced. The field count case slips in one extra
  // empty field. The incomplete case turns the last answer to No but leaves the status Verified,
  // which shows that the check reads the answers again and does not rely on the status. The edits
  // hit both rows, and the message names the first, R1.
  const std::vector<Case> cases = {
      {"header", [](const std::string& t) { return "x" + t; }, "RequirementProgress.csv header is invalid."},
      {"field count", [](const std::string& t) { return ReplaceAll(t, "\"(none)\",", "\"(none)\",\"\","); },
       "RequirementProgress.csv row has an invalid field count."},
      {"incomplete", [](const std::string& t) { return ReplaceAll(t, "\"Yes\",\"Yes\",\"Verified\"", "\"Yes\",\"No\",\"Verified\""); },
       "Target requirement progress is incomplete for R1."},
      {"blocked", [](const std::string& t) { return ReplaceAll(t, "\"Verified\"", "\"Pending\""); },
       "Target requirement is not independently complete: R1"},
  };
  for (const Case& c : cases) {
    ProgressProject project;
    std::string message;
    ASSERT_TRUE(WriteRequirementProgress(message)) << message;
    project.Write(kProgress, c.edit(project.Read(kProgress)));
    EXPECT_FALSE(CheckRequirementProgress(message)) << c.name;
    EXPECT_EQ(message, c.message) << c.name;
  }
  {
    // A target without requirements: the header alone is no progress.
    ProgressProject project;
    project.UseTargetManifest("[Target]\r\nTargetId=ISO-M2\r\n");
    std::string message;
    ASSERT_TRUE(WriteRequirementProgress(message)) << message;
    EXPECT_EQ(project.Read(kProgress), RequirementProgressHeader());
    EXPECT_FALSE(CheckRequirementProgress(message));
    EXPECT_EQ(message, "RequirementProgress.csv has no rows.");
  }
  // This project has no target, so there is nothing to prove: the check passes and clears the old
  // message. The writer returns false with an empty message, which callers must read as nothing to
  // do and not as an error.
  ReadinessProject plain;
  std::string message = "x";
  EXPECT_TRUE(CheckRequirementProgress(message));
  EXPECT_EQ(message, "");
  EXPECT_FALSE(WriteRequirementProgress(message));
  EXPECT_EQ(message, "");
}

TEST(ReliabilityVerdict, LinesNameTheFirstBlocker) {
  ReadinessProject project;
  project.UseVerifiedLedger(1);
  DeleteFileIfAny(JoinPath(project.Workspace(), kEvidence));
  std::string message;
  EXPECT_FALSE(WriteReliabilityVerdict(true, message));
  EXPECT_EQ(message, "RequirementEvidence.csv is missing.");
  const std::string text = project.Read(kVerdict);
  const std::vector<std::string> lines = SplitLines(text);
  // Title, blank line and twelve labelled lines make 14, so the highest index read below is 13.
  ASSERT_GE(lines.size(), 14u) << text;
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  EXPECT_EQ(lines[0], "# Reliability Verdict");
  EXPECT_EQ(lines[1], "");
  const char* labels[] = {"Generated: ", "Ready: No", "BoardApproval: ", "EvidenceFresh: No",
                          "EvidenceVersionsMatch: No", "AssignmentManifestHash: " , "AssignmentManifestHashMatches: Yes",
                          "SemanticGraph: ", "DependencyOrder: ", "Blocker: RequirementEvidence.csv is missing.",
                          "CanonicalEvidence: ", "CanonicalLedger: "};
  // Label i belongs to line i + 2, after the title and the blank line. Only the start is compared,
  // because times, hashes and paths follow some of the labels.
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(lines[i + 2].rfind(labels[i], 0), 0u) << lines[i + 2];
  EXPECT_EQ(lines[7], "AssignmentManifestHash: " + CurrentAssignmentManifestHash());
  EXPECT_EQ(lines[12], "CanonicalEvidence: " + JoinPath(project.Workspace(), kEvidence));
}

TEST(ReliabilityVerdict, MissingAssignmentHashIsNamedWhenTheChecksSpeakNot) {
  ReadinessProject project;
  // The execution file is replaced by one without a manifest hash. The verdict must say so openly,
  // since an absent hash must not pass as a matching one.
  project.Write(kExecution, "[Execution]\r\nState=InWork");
  std::string message;
  EXPECT_FALSE(WriteReliabilityVerdict(true, message));
  EXPECT_NE(project.Read(kVerdict).find("AssignmentManifestHash: (missing)\r\nAssignmentManifestHashMatches: No\r\n"),
            std::string::npos);
}

TEST(RequirementLedgers, RefreshWithoutARegistryStillWritesTheDocuments) {
  ReadinessProject project;
  project.UseVerifiedLedger(1);
  // Without the registry no dependency order can be worked out. Evidence and verdict must be
  // written all the same, so that a reader finds the blocker instead of old documents.
  DeleteFileIfAny(JoinPath(project.Workspace(), kRegistry));
  std::string message;
  RefreshRequirementLedgers(true, message);
  EXPECT_TRUE(project.Exists(kEvidence));
  EXPECT_TRUE(project.Exists(kVerdict));
  EXPECT_FALSE(project.Exists("50_Completion/DependencyOrder.csv"));
  EXPECT_FALSE(message.empty());
}

}  // namespace
}  // namespace velmaris
