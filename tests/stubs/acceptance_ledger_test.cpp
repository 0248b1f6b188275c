/*
 * Checks how a project's approved description and structure lists become a CSV of requirements,
 * and how that CSV is validated, regenerated and reported on. Most tests build a LedgerProject,
 * which puts the source files in a project folder and marks the structure approved; they then edit
 * a source or the ledger, call the code under test, and compare the returned message with the
 * files left behind. The project folder and CurrentProject() are shared state that the tested
 * functions read without parameters, so a project object has to exist before any of them is
 * called. Ledger records end in CRLF and are read back through the CSV helpers, not by splitting
 * on commas.
 */
#include "stubs/acceptance_ledger.h"

#include <gtest/gtest.h>

#include "stubs/file_size_limit.h"
#include "stubs/quoted_csv.h"
#include "stubs/requirement_reports.h"
#include "support/stage_project.h"

namespace velmaris {
namespace {

// Relative to the project folder and written with forward slashes, while artifact names stored
// inside the ledger use backslashes.
constexpr const char* kLedger = "30_Requirements/AcceptanceLedger.csv";

// An approved project with a definition and the four structure lists.
class LedgerProject : public StageProject {
 public:
  // The texts are chosen to give exactly seven requirements: two from the description, one
  // feature, two flow steps, one subsystem and one command. The second feature repeats a
  // description sentence in other case and punctuation, so it must not count. Changing any line
  // here shifts the IDs, line numbers and totals expected below.
  LedgerProject() {
    CurrentProject().StructureApproved = 1;
    Write("10_Definition/12_Approved_Description.txt",
          "# Converter\r\n3. The tool converts numbers:\r\nIt converts decimal to hex.\r\n\r\n"
          "A hard CONSTRAINT: no network access.\r\n");
    Write("20_Structure/20_Feature_List.txt", "- Convert numbers\r\n- It converts decimal to HEX!\r\n");
    Write("20_Structure/21_Process_Flow.txt", "1) Read input\r\n2) Write output\r\n");
    Write("20_Structure/22_Subsystems.txt", "Core engine\r\n");
    Write("20_Structure/23_Commands.txt", "--help\r\n");
  }
  std::string Ledger() const { return Read(kLedger); }
};

// Starts at record 1 to drop the header, so rows[0] is the first requirement. Fields are
// zero-based here: 0 is the ID, 3 the source line, 4 the description, 5 the criterion, 6 the test
// level, 8 the stub IDs and 9 the status.
std::vector<std::vector<std::string>> Rows(const std::string& ledger) {
  std::vector<std::vector<std::string>> rows;
  const std::vector<std::string> records = CsvRecords(ledger);
  for (size_t i = 1; i < records.size(); ++i) rows.push_back(CsvFields(records[i]));
  return rows;
}

TEST(AcceptanceLedgerFormat, HeaderAndIds) {
  EXPECT_EQ(AcceptanceLedgerHeader(),
            "RequirementID,RequirementType,SourceArtifact,SourceLine,Description,AcceptanceCriterion,"
            "RequiredTestLevel,GraphNodeIDs,StubIDs,Status,EvidencePath,EvidenceVersion");
  // The number is padded to six digits, so 7 gives REQ-000007 and 100005 needs no padding.
  EXPECT_EQ(RequirementIdText(7), "REQ-000007");
  EXPECT_EQ(RequirementIdText(100005), "REQ-100005");
  struct Case {
    const char* id;
    int32_t number;
  };
  // Zero is the answer for anything that is not an ID, which is why REQ-000000 cannot be a valid
  // one. The others fail through five digits, lower case, a letter, a minus sign among the digits,
  // or a leading space; 999999 is the largest number six digits can hold.
  const Case cases[] = {{"REQ-000007", 7},  {"REQ-00007", 0},   {"req-000007", 0}, {"REQ-000000", 0},
                        {"REQ-00000x", 0},  {"REQ--00001", 0},  {" REQ-000007", 0}, {"REQ-999999", 999999}};
  for (const Case& c : cases) EXPECT_EQ(RequirementIdNumber(c.id), c.number) << c.id;
}

TEST(AcceptanceLedgerFormat, VocabulariesAreExactWords) {
  for (const char* type : {"Functional", "Flow", "Architecture", "Interface", "Acceptance", "Constraint"}) {
    EXPECT_TRUE(IsRequirementType(type)) << type;
  }
  for (const char* level : {"Unit", "Integration", "E2E"}) EXPECT_TRUE(IsRequiredTestLevel(level)) << level;
  for (const char* status : {"Pending", "Mapped", "Implemented", "Verified", "Blocked"}) {
    EXPECT_TRUE(IsRequirementStatus(status)) << status;
  }
  // Matching is by exact bytes: other case, a leading space and the empty string are refused, with
  // no trimming beforehand.
  EXPECT_FALSE(IsRequirementType("functional"));
  EXPECT_FALSE(IsRequirementType(" Flow"));
  EXPECT_FALSE(IsRequiredTestLevel("e2e"));
  EXPECT_FALSE(IsRequirementStatus("Unknown"));
  EXPECT_FALSE(IsRequirementStatus(""));
}

TEST(AcceptanceLedgerFormat, KeysCriteriaAndLines) {
  // The key is what decides whether two descriptions are duplicates. ASCII letters become upper
  // case, runs of spaces and punctuation shrink to one space, and both ends are trimmed, so the
  // first two inputs share a key. The two bytes of the accented letter pass through unchanged, and
  // text made only of punctuation gives an empty key.
  EXPECT_EQ(NormalizedRequirementKey("Parse the input, quickly!"), "PARSE THE INPUT QUICKLY");
  EXPECT_EQ(NormalizedRequirementKey("  parse THE   input quickly"), "PARSE THE INPUT QUICKLY");
  EXPECT_EQ(NormalizedRequirementKey("...caf\xC3\xA9--bar"), "CAF\xC3\xA9 BAR");
  EXPECT_EQ(NormalizedRequirementKey("!!"), "");

  struct Criterion {
    const char* text;
    bool measurable;
  };
  // Vague phrases are refused whatever their case or closing full stop, as is an empty criterion.
  // "Retest later" passes, so the word test need not stand alone.
  const Criterion criteria[] = {{"works correctly", false}, {"Works correctly.", false}, {"TBD", false},
                                {"", false},                {"The sum equals 4", true},  {"Retest later", true},
                                {"exit code is 0", true},   {"Fast enough", false}};
  for (const Criterion& c : criteria) EXPECT_EQ(IsMeasurableCriterion(c.text), c.measurable) << c.text;

  struct Line {
    const char* line;
    const char* cleaned;
  };
  // An empty result means the line gives no requirement: blanks, # and ; comments, bracketed
  // sections and lines ending in a colon. Bullets and list numbers are removed. A number counts as
  // a list number only when a dot or a closing parenthesis follows, so "2024 was a year" stays
  // whole, and no space is required after it, so "3.5 percent" becomes "5 percent".
  const Line lines[] = {{"  ", ""},
                        {"# heading", ""},
                        {"; comment", ""},
                        {"[Section]", ""},
                        {"- item one ", "item one"},
                        {"* item two", "item two"},
                        {"3. Convert numbers", "Convert numbers"},
                        {"12) Convert numbers", "Convert numbers"},
                        {"3. The tool converts numbers:", ""},
                        {"3.5 percent", "5 percent"},
                        {"2024 was a year", "2024 was a year"}};
  for (const Line& l : lines) EXPECT_EQ(CleanStructureLine(l.line), l.cleaned) << l.line;

  EXPECT_EQ(DefaultTestLevel("Functional"), "Unit");
  EXPECT_EQ(DefaultTestLevel("Architecture"), "Integration");
  EXPECT_EQ(DefaultTestLevel("Interface"), "E2E");
  // A type outside the vocabulary, such as Other, gets the E2E acceptance wording instead of an
  // empty criterion.
  EXPECT_EQ(DefaultAcceptanceCriterion("Other", "x"), "E2E test passes when this acceptance condition is observed: x");
  EXPECT_EQ(DefaultAcceptanceCriterion("Flow", "x"),
            "Integration test passes when the flow step is observed in order: x");
}

TEST(GenerateAcceptanceLedger, DerivesAStableLedgerAndItsReports) {
  LedgerProject project;
  std::string message;
  ASSERT_TRUE(GenerateAcceptanceLedger(message)) << message;
  EXPECT_EQ(message, "Generated and validated 7 canonical requirements.");
  const std::string first = project.Ledger();
  // This run finds an existing ledger, unlike the first, so it also goes through the path that
  // reads the old rows and keeps their IDs.
  ASSERT_TRUE(GenerateAcceptanceLedger(message)) << message;
  EXPECT_EQ(project.Ledger(), first);
  // The new text goes to a candidate file first; a successful run must not leave that file behind.
  EXPECT_FALSE(project.Exists("30_Requirements/AcceptanceLedger.csv.candidate"));
  // The last record has no line break after it, so code that appends a row must add the separator
  // itself.
  EXPECT_NE(first.substr(first.size() - 1), "\n");

  const auto rows = Rows(first);
  ASSERT_EQ(rows.size(), 7u);
  // All twelve columns are compared once here. The graph node, stub and evidence path columns
  // start empty, the status is Pending and the evidence version is 0.
  EXPECT_EQ(rows[0], (std::vector<std::string>{"REQ-000001", "Acceptance",
                                               "10_Definition\\12_Approved_Description.txt", "3",
                                               "It converts decimal to hex.",
                                               "E2E test passes when this acceptance condition is observed: It "
                                               "converts decimal to hex.",
                                               "E2E", "", "", "Pending", "", "0"}));
  // The word CONSTRAINT inside a description sentence turns the row from Acceptance into
  // Constraint, which also changes the criterion to "passes only when".
  EXPECT_EQ(rows[1][1], "Constraint");
  EXPECT_EQ(rows[1][5], "E2E test passes only when this constraint is observed: A hard CONSTRAINT: no network access.");
  EXPECT_EQ(rows[2][4], "Convert numbers");  // the duplicate feature line is skipped
  EXPECT_EQ(rows[2][3], "1");
  EXPECT_EQ(rows[3][1], "Flow");
  EXPECT_EQ(rows[3][6], "Integration");
  EXPECT_EQ(rows[4][4], "Write output");
  EXPECT_EQ(rows[4][3], "2");
  EXPECT_EQ(rows[5][1], "Architecture");
  EXPECT_EQ(rows[6][0], "REQ-000007");
  EXPECT_EQ(rows[6][1], "Interface");

  EXPECT_NE(project.Read("30_Requirements/AcceptanceLedger.md").find("| REQ-000007 | Interface | --help |"),
            std::string::npos);
  EXPECT_NE(project.Read("30_Requirements/RequirementCoverageReport.md").find("TotalRequirements: 7\r\nPending: 7\r\n"),
            std::string::npos);
}

// The ledger keeps rows of commands written by default, but they are no rows an expected run must show.
TEST(ProjectRequirementRows, LeaveOutCommandsWrittenByDefault) {
  // No ledger has been generated at this point, yet seven ID and description pairs come back, so
  // the rows do not depend on the CSV being there.
  LedgerProject project;
  std::vector<std::pair<std::string, std::string>> rows = ProjectRequirementRows();
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[6], (std::pair<std::string, std::string>{"REQ-000007", "--help"}));
  project.Write("20_Structure/23_Commands.txt",
                "# Written by default, not named by the definition: --help, --version\r\n--help\r\n--version\r\n");
  // The leading # line names both commands as defaults, so --help and --version drop out and six
  // of the former seven rows remain. The ledger still takes both, giving 6 + 2 = 8 further down.
  rows = ProjectRequirementRows();
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[5].second, "Core engine");
  std::string message;
  ASSERT_TRUE(GenerateAcceptanceLedger(message)) << message;
  EXPECT_EQ(message, "Generated and validated 8 canonical requirements.");
}

TEST(GenerateAcceptanceLedger, KeepsIdentitiesAcrossRegeneration) {
  LedgerProject project;
  std::string message;
  ASSERT_TRUE(GenerateAcceptanceLedger(message)) << message;
  // Map REQ-000003 (Convert numbers) and drop REQ-000004 (Read input) by editing the sources.
  std::string ledger = project.Ledger();
  // The search text runs from the source line through the status, so only the "Convert numbers"
  // row matches. If the ledger's quoting or default criterion changed, nothing would be replaced,
  // and the Mapped check below would fail.
  ledger = ReplaceAll(ledger, "\"1\",\"Convert numbers\",\"Unit test passes when the feature is observed: Convert "
                              "numbers\",\"Unit\",\"\",\"\",\"Pending\"",
                      "\"1\",\"Convert numbers\",\"Unit test passes when the feature is observed: Convert "
                      "numbers\",\"Unit\",\"G1\",\"S000002\",\"Mapped\"");
  project.Write(kLedger, ledger);
  project.Write("20_Structure/20_Feature_List.txt", "- Validate input\r\n- Convert numbers\r\n");
  project.Write("20_Structure/21_Process_Flow.txt", "2) Write output\r\n");
  ASSERT_TRUE(GenerateAcceptanceLedger(message)) << message;
  const auto rows = Rows(project.Ledger());
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[2][4], "Validate input");
  // The old ledger ended at REQ-000007, so the new row gets 7 + 1 = 8. REQ-000004 is free once
  // "Read input" is gone, but handing it out again would make old references point at another
  // requirement.
  EXPECT_EQ(rows[2][0], "REQ-000008");  // above the highest id ever used, not a reused gap
  EXPECT_EQ(rows[3][4], "Convert numbers");
  EXPECT_EQ(rows[3][0], "REQ-000003");
  EXPECT_EQ(rows[3][3], "2");  // shifted source line, same identity
  EXPECT_EQ(rows[3][9], "Mapped");
  EXPECT_EQ(rows[3][8], "S000002");
  // "Write output" keeps its number although the flow step before it was removed, so rows follow
  // source order and IDs may be out of sequence.
  EXPECT_EQ(rows[4][0], "REQ-000005");
}

// Each case spoils one source or the ledger itself and expects a specific message, with the
// ledger's content the same before and after. Five cases start without a ledger and must not
// produce one with content; the last starts with an invalid ledger, which has to survive for
// someone to repair.
TEST(GenerateAcceptanceLedger, RefusalsLeaveTheLedgerAlone) {
  struct Case {
    const char* title;
    const char* file;     // rewritten before generation; empty: none
    const char* content;
    const char* message;
  };
  // Content that is present but yields nothing counts as empty: a comment, blanks, or a heading
  // with a colon. The feature case has a real line, but its key equals that of the description
  // sentence, and once duplicates are skipped no feature is left. The invalid ledger case appends
  // the validator's own message to the refusal.
  const Case cases[] = {
      {"no definition", "10_Definition/12_Approved_Description.txt", "# only a comment\r\n",
       "Approved definition is missing or empty."},
      {"features all duplicates", "20_Structure/20_Feature_List.txt", "it converts DECIMAL to hex\r\n",
       "Feature structure is missing or empty."},
      {"no flow", "20_Structure/21_Process_Flow.txt", "", "Process flow is missing or empty."},
      {"no subsystems", "20_Structure/22_Subsystems.txt", "  \r\n", "Subsystem structure is missing or empty."},
      {"no commands", "20_Structure/23_Commands.txt", "Heading:\r\n", "Command structure is missing or empty."},
      {"invalid ledger", kLedger, "RequirementID\r\n",
       "Existing canonical acceptance ledger is invalid; refusing destructive regeneration. Acceptance ledger "
       "header is invalid."},
  };
  // A fresh project per case keeps one case's damaged file from affecting the next.
  for (const Case& c : cases) {
    LedgerProject project;
    project.Write(c.file, c.content);
    const std::string before = project.Read(kLedger);
    std::string message;
    EXPECT_FALSE(GenerateAcceptanceLedger(message)) << c.title;
    EXPECT_EQ(message, c.message) << c.title;
    EXPECT_EQ(project.Read(kLedger), before) << c.title;
  }
  LedgerProject unapproved;
  // Must come after the fixture is constructed, because its constructor sets the approval flag to
  // 1.
  CurrentProject().StructureApproved = 0;
  std::string message;
  EXPECT_FALSE(GenerateAcceptanceLedger(message));
  EXPECT_EQ(message, "Cannot generate acceptance ledger before structure approval.");
}

TEST(GenerateAcceptanceLedger, AFailedWriteIsReported) {
  LedgerProject project;
  std::string message;
  {
    // The limit starts after the fixture has written its sources, and the inner block ends its
    // lifetime before the checks. The header alone is longer than 64 characters, so the ledger
    // cannot fit.
    const FileSizeLimit full(64);
    EXPECT_FALSE(GenerateAcceptanceLedger(message));
  }
  EXPECT_EQ(message, "Could not write candidate acceptance ledger.");
  // The failure hits the candidate file, so the ledger path itself is not created by a failed run.
  EXPECT_FALSE(project.Exists(kLedger));
}

// Feeds the validator whole files that each break one rule, so every message can be tied to its
// cause. A valid file at the end shows what is still accepted.
TEST(ValidateAcceptanceLedger, EveryRowCheckHasItsMessage) {
  const std::string good = BuildAcceptanceLedgerRow("REQ-000001", "Functional", "20_Structure\\20_Feature_List.txt",
                                                    1, "Convert numbers", "Unit test passes", "Unit", "", "",
                                                    "Pending", "", "0");
  // Shortens the cases by fixing the columns they do not vary: graph nodes, stubs and evidence
  // path stay empty and the evidence version is "0".
  auto row = [](const char* id, const char* type, const char* artifact, int32_t line, const char* description,
                const char* criterion, const char* level, const char* status) {
    return BuildAcceptanceLedgerRow(id, type, artifact, line, description, criterion, level, "", "", status, "",
                                    "0");
  };
  struct Case {
    std::string text;  // the whole file; empty: no file
    const char* message;
  };
  const std::string header = AcceptanceLedgerHeader() + "\r\n";
  // Apart from the fault under test, a row has to be valid, or an earlier check would answer
  // first. The repeated ID therefore comes with a new description "e", and the repeated
  // description with a new ID. In the quoting case, substr(12) removes the quoted ID, ten
  // characters plus two quotes, so that it can be put back unquoted. "convert NUMBERS!" collides
  // with "Convert numbers" through the normalized key, and "--" has an empty key.
  const Case cases[] = {
      {"", "Acceptance ledger is missing."},
      {"\"RequirementID\"\r\n" + good, "Acceptance ledger header is invalid."},
      {AcceptanceLedgerHeader(), "Acceptance ledger contains no requirements."},
      {header + good + ",\"x\"", "Acceptance ledger row has an invalid field count."},
      {header + "REQ-000001" + good.substr(12), "Acceptance ledger row is not canonical quoted CSV."},
      {header + ReplaceAll(good, "\",\"", "\", \""), "Acceptance ledger row is not canonical quoted CSV."},
      {header + row("REQ-00001", "Flow", "a", 1, "d", "test", "Unit", "Pending"),
       "Acceptance ledger has an invalid or duplicate requirement ID."},
      {header + good + "\r\n" + row("REQ-000001", "Flow", "a", 1, "e", "test", "Unit", "Pending"),
       "Acceptance ledger has an invalid or duplicate requirement ID."},
      {header + row("REQ-000001", "flow", "a", 1, "d", "test", "Unit", "Pending"), "Unknown requirement type."},
      {header + row("REQ-000001", "Flow", " ", 1, "d", "test", "Unit", "Pending"),
       "Requirement source traceability is invalid."},
      {header + row("REQ-000001", "Flow", "a", 0, "d", "test", "Unit", "Pending"),
       "Requirement source traceability is invalid."},
      {header + good + "\r\n" + row("REQ-000002", "Flow", "a", 1, "convert NUMBERS!", "test", "Unit", "Pending"),
       "Requirement description is empty or duplicated."},
      {header + row("REQ-000001", "Flow", "a", 1, "--", "test", "Unit", "Pending"),
       "Requirement description is empty or duplicated."},
      {header + row("REQ-000001", "Flow", "a", 1, "d", "  ", "Unit", "Pending"), "Empty acceptance criterion."},
      {header + row("REQ-000001", "Flow", "a", 1, "d", "Works correctly.", "Unit", "Pending"),
       "Non-measurable acceptance criterion."},
      {header + row("REQ-000001", "Flow", "a", 1, "d", "test", "unit", "Pending"), "Unknown required test level."},
      {header + row("REQ-000001", "Flow", "a", 1, "d", "test", "Unit", "Unknown"), "Unknown requirement status."},
  };
  for (const Case& c : cases) {
    StageProject project;
    if (!c.text.empty()) project.Write(kLedger, c.text);
    // Preset so that a failure has to replace the text, while the success at the end must leave it
    // as it was.
    std::string message = "kept";
    EXPECT_FALSE(ValidateAcceptanceLedger(message)) << c.text;
    EXPECT_EQ(message, c.message) << c.text;
  }
  StageProject project;
  // A blank line between records is tolerated, and a description given with a line break is
  // accepted, so records cannot be found by splitting the file at each CRLF.
  project.Write(kLedger, header + good + "\r\n\r\n" +
                             row("REQ-000002", "Flow", "a", 2, "Read\r\ninput", "test", "E2E", "Verified"));
  std::string message = "kept";
  EXPECT_TRUE(ValidateAcceptanceLedger(message));
  EXPECT_EQ(message, "kept");
}

// A proposal passes only if the cited text stands on the cited line of a project file and the
// verdict is approval. The five calls cover one success, a wrong line, two paths out of the
// workspace, and a rejected verdict with a correct citation.
TEST(RequirementProposals, OnlyCitedApprovedProposalsPass) {
  LedgerProject project;
  const std::string proposals = "30_Requirements/BlockedRequirementProposals.csv";
  std::string reason;
  EXPECT_TRUE(RecordRequirementProposal("Hex output", "20_Structure\\20_Feature_List.txt", 2,
                                        "it converts decimal to hex", "approved", reason));
  EXPECT_EQ(reason, "Proposal approved; canonical regeneration must deterministically promote it.");
  EXPECT_FALSE(RecordRequirementProposal("Hex output", "20_Structure\\20_Feature_List.txt", 1,
                                         "it converts decimal to hex", "Approved", reason));
  EXPECT_EQ(reason, "Proposal blocked: valid source citation and requirement-board approval are required.");
  // A file outside the workspace is never read, however it is named.
  project.WriteAppFile("outside.txt", "secret line\r\n");
  EXPECT_FALSE(RecordRequirementProposal("x", JoinPath(project.AppRootFolder(), "outside.txt"), 1, "secret line",
                                         "Approved", reason));
  EXPECT_FALSE(RecordRequirementProposal("x", "..\\..\\outside.txt", 1, "secret line", "Approved", reason));
  EXPECT_FALSE(RecordRequirementProposal("x", "20_Structure\\20_Feature_List.txt", 1, "Convert numbers", "Rejected",
                                         reason));

  const std::vector<std::string> records = CsvRecords(project.Read(proposals));
  // One header plus five calls: refused proposals are recorded too, not just the approved one.
  ASSERT_EQ(records.size(), 6u);
  EXPECT_EQ(records[0], "Description,SourceArtifact,SourceLine,Citation,BoardVerdict,ProposalStatus,Reason");
  // CsvField counts from 1, so 6 is ProposalStatus, unlike the zero-based vectors returned by
  // Rows.
  EXPECT_EQ(CsvField(records[1], 6), "ApprovedForCanonicalRegeneration");
  EXPECT_EQ(CsvField(records[2], 6), "Blocked");
  EXPECT_TRUE(IsCanonicalCsvRecord(records[2], 7));
  // Even the approved proposal creates no ledger; promotion is left to a later generation.
  EXPECT_FALSE(project.Exists(kLedger));
}

// Runs the built-in self-test on a project with a valid ledger and expects the ledger's bytes
// unchanged, the scratch copy gone and all seven checks listed as passed.
TEST(AcceptanceLedgerSelfTest, PassesWithoutTouchingTheLiveLedger) {
  LedgerProject project;
  std::string output, message;
  ASSERT_TRUE(GenerateAcceptanceLedger(message)) << message;
  const std::string before = project.Ledger();
  ASSERT_TRUE(RunAcceptanceLedgerSelfTest(output, message)) << message;
  EXPECT_EQ(project.Ledger(), before);
  EXPECT_EQ(message, "Acceptance-ledger production runtime self-test passed.");
  EXPECT_EQ(output,
            "CsvRoundTrip=Passed\r\nDeterministicDerivation=Passed\r\nInvalidStatusRejected=Passed\r\n"
            "EmptyCriterionRejected=Passed\r\nNonMeasurableCriterionRejected=Passed\r\nReportsFromCanonicalCsv=Passed"
            "\r\nBlockedProposalDidNotMutateLedger=Passed");
  const std::string ledger = project.Ledger();
  // The self-test tries a bad status and a vague criterion; neither value may end up in the live
  // ledger.
  EXPECT_EQ(ledger.find("Unknown"), std::string::npos);
  EXPECT_EQ(ledger.find("works correctly"), std::string::npos);
  EXPECT_FALSE(project.Exists("30_Requirements/.selftest/AcceptanceLedger.csv"));
  EXPECT_NE(project.Read("30_Requirements/RequirementCoverageReport.md").find("CanonicalSource: AcceptanceLedger.csv"),
            std::string::npos);
  // The blocked proposal it submits does stay in the project's proposal file, so a run is not free
  // of traces outside the ledger.
  EXPECT_NE(project.Read("30_Requirements/BlockedRequirementProposals.csv").find("\"uncited model proposal\""),
            std::string::npos);

  // A second run over the same inputs leaves the ledger's bytes as they were.
  ASSERT_TRUE(RunAcceptanceLedgerSelfTest(output, message)) << message;
  EXPECT_EQ(project.Ledger(), ledger);
}

TEST(AcceptanceLedgerSelfTest, ReportsTheFirstFailedCheck) {
  LedgerProject project;
  // Nothing is Pending any more, so the tampered copy still validates.
  std::string message;
  ASSERT_TRUE(GenerateAcceptanceLedger(message));
  // Replaces the quoted value, so only whole status fields change. Mapped is a valid status, which
  // keeps the ledger itself acceptable.
  project.Write(kLedger, ReplaceAll(project.Ledger(), "\"Pending\"", "\"Mapped\""));
  const std::string ledger = project.Ledger();
  std::string output;
  EXPECT_FALSE(RunAcceptanceLedgerSelfTest(output, message));
  // The message names the check that failed, and the ledger keeps its bytes on this path as well.
  EXPECT_EQ(message, "Unknown requirement status was accepted.");
  EXPECT_EQ(project.Ledger(), ledger);
}

}  // namespace
}  // namespace velmaris
