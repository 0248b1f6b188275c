/*
 * Exercises the chain from acceptance ledger to evidence: a manifest is generated from the ledger
 * and bound to a hash of the definition texts, an oracle file is bound to the hash of that
 * manifest, and ledger rows end up mapped, verified or blocked. EvidenceProject supplies the
 * definition, structure and ledger files, and MiniBasicProject adds a program graph, source,
 * result and exit code receipts on top. The tests compare exact messages and file contents, so
 * wording, line endings and field positions are part of what they pin. Order matters: the manifest
 * has to exist before oracle text can be built from it, and a later edit of the definition makes
 * it stale unless the edit goes through ApproveDefinition.
 */
#include "stubs/productive_evidence.h"

#include <gtest/gtest.h>

#include "definition/stage_approvals.h"
#include "foundation/project_services.h"
#include "foundation/project_state.h"

#include "foundation/supervisor_runtime.h"
#include "foundation/text_digest.h"
#include "stubs/acceptance_ledger.h"
#include "stubs/file_size_limit.h"
#include "stubs/graph_fixtures.h"
#include "stubs/program_graph.h"
#include "stubs/quoted_csv.h"
#include "support/stage_project.h"

namespace velmaris {
namespace {

// These paths are relative to the project workspace. Read, Write and Exists take them as they are,
// while IniRead, ReadTextFile and DeleteFileIfAny get them joined to Workspace() first.
constexpr const char* kLedger = "30_Requirements/AcceptanceLedger.csv";
constexpr const char* kManifest = "30_Requirements/IndependentBehaviorManifest.json";
constexpr const char* kOracle = "70_Readiness/IndependentBehavior/IndependentOracle.cfg";
constexpr const char* kExecution = "35_Completion/35_10_Execution_Runtime.cfg";
constexpr const char* kApproved = "10_Definition/12_Approved_Description.txt";
// Sixty-four hex digits, the length of a SHA-256 in hex. It serves as a fixed input for the golden
// manifest and, in the refusal cases, as a recorded hash that does not match the project's own.
constexpr const char* kHash = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

/// A ledger of two requirements; the first criterion holds a quote and a line break.
std::string TwoRowLedger() {
  // The raw line break sits inside a field, so the first requirement covers two physical lines but
  // is one CSV record. Code that split the ledger by lines would see an extra row. The last record
  // has no line ending after it.
  return AcceptanceLedgerHeader() + "\r\n" + LedgerRow(1, "The test \"quoted\" returns 0.\r\nSecond line.", "Unit") +
         "\r\n" + LedgerRow(2, "Exit code equals 0.", "E2E");
}

// The manifest of TwoRowLedger() for the hash kHash and project version 3, byte for byte.
constexpr std::string_view kGoldenManifest =
    "{\r\n"
    "  \"schema\": \"velmaris.independent-behavior.v1\",  \"authority\": \"independent\",\"immutable\": true,\r\n"
    "  \"assignmentManifestHash\": \"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\","
    "\"providerAuthoredTestsAreAdvisory\": true,\r\n"
    "  \"projectVersion\": 3,\"requirements\": [\r\n"
    "    {\"requirementId\": \"REQ-000001\",\"positive\": [\"The test \\\"quoted\\\" returns 0.\\nSecond line.\"],\r\n"
    "     \"negative\": [\"Reject invalid input and contradictory state for REQ-000001\"],\r\n"
    "     \"edge\": [\"Empty, boundary, duplicate, and repeated input for REQ-000001\"],\r\n"
    "     \"integration\": [\"Execute the approved runtime path for REQ-000001\"],\r\n"
    "     \"expectedExitCode\": 0,\"requiredTestLevel\": \"Unit\",\"oracle\": \"independent\","
    "\"determinism\": \"repeatable\"},\r\n"
    "    {\"requirementId\": \"REQ-000002\",\"positive\": [\"Exit code equals 0.\"],\r\n"
    "     \"negative\": [\"Reject invalid input and contradictory state for REQ-000002\"],\r\n"
    "     \"edge\": [\"Empty, boundary, duplicate, and repeated input for REQ-000002\"],\r\n"
    "     \"integration\": [\"Execute the approved runtime path for REQ-000002\"],\r\n"
    "     \"expectedExitCode\": 0,\"requiredTestLevel\": \"E2E\",\"oracle\": \"independent\","
    "\"determinism\": \"repeatable\"}\r\n"
    "  ]\r\n"
    "}\r\n";

/// A project with definition and structure files, a two-row ledger and project version 3.
class EvidenceProject : public StageProject {
 public:
  // The first six files are the inputs of ComputeDefinitionAssignmentHash, written here in the
  // order in which it joins them. The ledger is not one of them. The runtime's version 3 is what
  // manifests, oracles and verified ledger rows must carry later.
  EvidenceProject() {
    Write("10_Definition/10_User_Description.txt", "A tool");
    Write(kApproved, "A pocket calculator");
    Write("20_Structure/20_Feature_List.txt", "Parser");
    Write("20_Structure/21_Process_Flow.txt", "Read");
    Write("20_Structure/22_Subsystems.txt", "Core");
    Write("20_Structure/23_Commands.txt", "--run");
    Write(kLedger, TwoRowLedger());
    WriteSupervisorRuntime(3, "test");
  }
};

TEST(IndependentBehaviorManifest, TextMatchesTheGoldenFile) {
  // The CRLF inside the first criterion has to come out as a single escaped \n and its quotes as
  // \", while the manifest's own lines keep real CRLF endings.
  EXPECT_EQ(IndependentBehaviorManifestText(TwoRowLedger(), kHash, 3), kGoldenManifest);
}

TEST(IndependentBehaviorManifest, JsonEscapeText) {
  struct EscapeCase {
    std::string_view text;
    std::string_view escaped;
  };
  // A CRLF pair counts as one line break and a lone CR or LF as one each, so CR LF LF gives two
  // escapes, not three. Bytes above ASCII pass through unchanged, which keeps UTF-8 text intact.
  const EscapeCase cases[] = {
      {"plain", "plain"},
      {"a\\b", "a\\\\b"},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"one\r\ntwo\rthree\nfour", "one\\ntwo\\nthree\\nfour"},
      {"\r\n\n", "\\n\\n"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const EscapeCase& c : cases) EXPECT_EQ(JsonEscapeText(c.text), c.escaped) << c.text;
}

TEST(IndependentBehaviorManifest, AssignmentHashFollowsTheApprovedInputs) {
  EvidenceProject project;
  const std::string hash = ComputeDefinitionAssignmentHash();
  // The hash covers the six texts joined by CRLF with no line ending after the last. A change of
  // order, separator or trailing bytes would give another hash and make manifests already bound to
  // the old one stale.
  EXPECT_EQ(hash, Sha256Hex("A tool\r\nA pocket calculator\r\nParser\r\nRead\r\nCore\r\n--run"));
  EXPECT_EQ(ComputeDefinitionAssignmentHash(), hash);
  // Editing a structure file is enough to move the hash; it does not depend on the approved
  // description alone.
  project.Write("20_Structure/20_Feature_List.txt", "Parser\r\n\r\nWriter");
  EXPECT_NE(ComputeDefinitionAssignmentHash(), hash);
}

TEST(IndependentBehaviorManifest, IsWrittenOnceAndRecordsTheHashInsideExecution) {
  EvidenceProject project;
  // The runtime has a later section: the hash must land inside [Execution], once.
  project.Write(kExecution, "[Execution]\r\nState=InWork\r\n\r\n[Later]\r\nKey=Value\r\n");
  std::string message;
  ASSERT_TRUE(WriteIndependentBehaviorManifest(message)) << message;
  const std::string hash = ComputeDefinitionAssignmentHash();
  EXPECT_EQ(project.Read(kManifest), IndependentBehaviorManifestText(TwoRowLedger(), hash, 3));
  // Reading the key through its section shows that it was not appended at the end of the file,
  // where it would belong to [Later].
  EXPECT_EQ(IniRead(JoinPath(project.Workspace(), kExecution), "Execution", "AssignmentManifestHash", ""), hash);

  // A second run on unchanged inputs compares only, even after the ledger changed.
  const std::string manifest = project.Read(kManifest);
  const std::string runtime = project.Read(kExecution);
  // The ledger is outside the assignment hash, so replacing it leaves the hash as it was. The call
  // therefore succeeds and keeps the manifest with both old requirements, although the ledger now
  // holds one.
  project.Write(kLedger, AcceptanceLedgerHeader() + "\r\n" + LedgerRow(1, "Exit code equals 0.", "Unit"));
  ASSERT_TRUE(WriteIndependentBehaviorManifest(message)) << message;
  EXPECT_EQ(project.Read(kManifest), manifest);
  EXPECT_EQ(project.Read(kExecution), runtime);
  // The first and the last occurrence are at the same position, so the key was written a single
  // time.
  EXPECT_EQ(runtime.find("AssignmentManifestHash"), runtime.rfind("AssignmentManifestHash"));
}

TEST(IndependentBehaviorManifest, CreatesTheCompletionRuntimeSectionWhenMissing) {
  EvidenceProject project;
  std::string message;
  ASSERT_TRUE(WriteIndependentBehaviorManifest(message)) << message;
  // The project starts without this runtime file, so the whole content comes from the call: the
  // section, the key and no line ending at the end.
  EXPECT_EQ(project.Read(kExecution), "[Execution]\r\nAssignmentManifestHash=" + ComputeDefinitionAssignmentHash());
}

TEST(IndependentBehaviorManifest, RefusesStaleOrMissingInputs) {
  struct RefusalCase {
    const char* title;
    // A plain function pointer, which the lambdas convert to because they capture nothing. What a
    // setup needs has to come from the project it is given.
    void (*setup)(EvidenceProject&);
    // Null means that the wording is left open: the call must still fail and leave some message.
    const char* message;
  };
  const RefusalCase cases[] = {
      {"invalid ledger", [](EvidenceProject& p) { p.Write(kLedger, "broken"); }, nullptr},
      {"edited definition after the manifest",
       [](EvidenceProject& p) {
         std::string ignored;
         // The first call succeeds and binds manifest and runtime to the current definition. The
         // edit that follows changes the computed hash, so the manifest on disk no longer matches
         // it.
         WriteIndependentBehaviorManifest(ignored);
         p.Write(kApproved, "A pocket calculator with memory");
       },
       "Independent behavior manifest is stale or not independently authored."},
      {"manifest not independently authored",
       [](EvidenceProject& p) { p.Write(kManifest, "{\"assignmentManifestHash\": \"" + ComputeDefinitionAssignmentHash() + "\"}"); },
       "Independent behavior manifest is stale or not independently authored."},
      {"completion runtime holds another hash",
       [](EvidenceProject& p) {
         // Here manifest and definition still agree, and only the hash recorded in the runtime
         // file differs. That is why this case expects the completion message and not the manifest
         // one.
         std::string ignored;
         WriteIndependentBehaviorManifest(ignored);
         p.Write(kExecution, std::string("[Execution]\r\nAssignmentManifestHash=") + kHash + "\r\n");
       },
       "Completion assignment manifest hash is stale."},
      {"manifest removed and written again after the definition changed",
       [](EvidenceProject& p) {
         std::string ignored;
         WriteIndependentBehaviorManifest(ignored);
         p.Write(kApproved, "A pocket calculator with memory");
         // With the manifest gone, the next call has nothing stale to compare and can write a new
         // one, but the runtime file still records the hash of the first description. That record
         // is what must keep refusing.
         DeleteFileIfAny(JoinPath(p.Workspace(), kManifest));
         WriteIndependentBehaviorManifest(ignored);  // the new manifest must not re-bind the recorded hash
       },
       "Completion assignment manifest hash is stale."},
  };
  for (const RefusalCase& c : cases) {
    // A fresh project for each case, because the setups leave manifests, hashes and edited
    // definitions behind that would change the outcome of the next one.
    EvidenceProject project;
    c.setup(project);
    std::string message;
    EXPECT_FALSE(WriteIndependentBehaviorManifest(message)) << c.title;
    if (c.message != nullptr) {
      EXPECT_EQ(message, c.message) << c.title;
    } else {
      EXPECT_FALSE(message.empty()) << c.title;
    }
  }
}

// A new brief approved through the definition's approval lets go of the manifest and the hash bound to the earlier
// one: the next check writes and binds the new brief's instead of refusing it as stale. An edit of the definition
// that no approval made stays refused (above).
TEST(IndependentBehaviorManifest, ANewApprovedBriefIsWrittenAndBoundAfresh) {
  EvidenceProject project;
  InstallRequirementRows();
  std::string message;
  // Binds the first brief, so that there is an earlier manifest and recorded hash for the approval
  // to let go of.
  ASSERT_TRUE(WriteIndependentBehaviorManifest(message)) << message;
  CurrentProject().DescriptionApproved = 1;
  // The new text goes into the refined description, not into the approved file. ApproveDefinition
  // is the step that makes it the approved brief.
  project.Write("10_Definition/11_AI_Refined_Description.txt", "A pocket calculator with memory");
  ASSERT_TRUE(ApproveDefinition(message)) << message;
  EXPECT_TRUE(WriteIndependentBehaviorManifest(message)) << message;
  const std::string hash = ComputeDefinitionAssignmentHash();
  // Both places must hold the new hash. If only one were renewed, the next call would refuse the
  // other as stale.
  EXPECT_NE(project.Read(kManifest).find(hash), std::string::npos);
  EXPECT_EQ(IniRead(JoinPath(project.Workspace(), kExecution), "Execution", "AssignmentManifestHash", ""), hash);
}

TEST(IndependentBehaviorManifest, AFailedWriteIsReported) {
  EvidenceProject project;
  std::string message;
  // Created after the project, so that the constructor's files are written before the limit
  // applies. The manifest is far longer than 256 characters, so its write cannot complete.
  FileSizeLimit limit(256);
  EXPECT_FALSE(WriteIndependentBehaviorManifest(message));
  EXPECT_EQ(message, "Could not persist the independent behavior manifest.");
  // A failed write must leave no partial manifest, since a later call would take an existing file
  // for the one to compare with.
  EXPECT_FALSE(project.Exists(kManifest));
}

/// The oracle text that CheckIndependentOracleEvidence accepts for an EvidenceProject with its manifest.
std::string GoodOracle(const EvidenceProject& project) {
  // Reads the manifest from disk, so it must have been written before. The lower-case status, the
  // spaces around the determinism value and the lower-case requirement id are deliberate: the
  // unchanged text is accepted, so the check has to tolerate them.
  return "[IndependentOracle]\r\nOracleStatus=passed\r\nManifestHash=" +
         Sha256Hex(ReadTextFile(JoinPath(project.Workspace(), kManifest))) +
         "\r\nProjectVersion=3\r\nPositiveTest=Passed\r\nNegativeTest=Passed\r\nEdgeTest=Passed\r\n"
         "IntegrationTest=Passed\r\nDeterminism= passed \r\nRequirementIDs=req-000001;REQ-000002\r\n";
}

TEST(IndependentOracleEvidence, ChecksStatusBindingVersionDimensionsAndIds) {
  struct OracleCase {
    const char* search;  // in the good oracle; null: remove the oracle file
    const char* replacement;
    const char* message;
  };
  // An empty search string leaves the good oracle as it is, and an empty message means that the
  // check must succeed. Every other case breaks one thing, so its message names the reason.
  // Putting a 0 before the hash, for example, makes it 65 digits long and no longer equal to the
  // manifest's hash.
  const OracleCase cases[] = {
      {"", "", ""},
      {nullptr, "", "Independent oracle evidence is missing."},
      {"OracleStatus=passed", "OracleStatus=Failed", "Independent oracle status is not Passed."},
      {"ManifestHash=", "ManifestHash=0", "Independent oracle is bound to a stale manifest."},
      {"ProjectVersion=3", "ProjectVersion=2", "Independent oracle evidence is stale."},
      {"ProjectVersion=3\r\n", "", "Independent oracle evidence is stale."},
      {"EdgeTest=Passed", "EdgeTest=NotRun", "Independent oracle evidence is missing a required quality dimension."},
      {";REQ-000002", "", "Independent oracle does not identify REQ-000002."},
  };
  EvidenceProject project;
  std::string message;
  // Without a manifest there is nothing for an oracle to be bound to, so the missing manifest is
  // reported although the oracle file is absent too.
  EXPECT_FALSE(CheckIndependentOracleEvidence(message));
  EXPECT_EQ(message, "Independent behavior manifest is missing.");
  ASSERT_TRUE(WriteIndependentBehaviorManifest(message)) << message;
  for (const OracleCase& c : cases) {
    // Built anew for each case, so a replacement never carries over into the next one, and the
    // case after the deleted file gets its oracle back.
    std::string oracle = GoodOracle(project);
    if (c.search == nullptr) {
      DeleteFileIfAny(JoinPath(project.Workspace(), kOracle));
    } else {
      if (*c.search != '\0') oracle.replace(oracle.find(c.search), std::string_view(c.search).size(), c.replacement);
      project.Write(kOracle, oracle);
    }
    // The expected result follows from the message: an empty one stands for success, and the
    // message must then be empty after the call as well.
    EXPECT_EQ(CheckIndependentOracleEvidence(message), *c.message == '\0') << c.message;
    EXPECT_EQ(message, c.message);
  }
  // The last case left an oracle without REQ-000002. Restoring the good text leaves the ledger
  // with only a header as the reason for the refusal.
  project.Write(kOracle, GoodOracle(project));
  project.Write(kLedger, AcceptanceLedgerHeader());
  EXPECT_FALSE(CheckIndependentOracleEvidence(message));
  EXPECT_EQ(message, "Acceptance ledger has no requirements.");
}

/// A MiniBasic project with a graph whose root is S000001, passing native receipts and result.
class MiniBasicProject : public EvidenceProject {
 public:
  // The base constructor has already run, so this replaces its calculator description, and the
  // assignment hash of these projects differs from that of a plain EvidenceProject.
  MiniBasicProject() {
    Write(kApproved, "A MiniBasic interpreter");
    std::string graph = ProgramGraphHeader() + "\r\n";
    ProgramGraphNode root;
    root.NodeID = "S000001";
    root.NodeRole = "Coordinator";
    AppendProgramGraphRow(graph, root);
    Write("31_ProgramGraph/31_00_Program_Graph.csv", graph);
    Write("40_Source/00_PBMAIN.bas", "#COMPILE EXE\r\nFUNCTION PBMAIN\r\nEND FUNCTION\r\n");
    // The result contract of the native oracle: the marker line followed by the three values, one
    // on each line.
    Write("40_Source/result.txt", "VELMARIS_MINIBASIC_OK\r\nSUM=15\r\nMIN=2\r\nMAX=8\r\n");
    Write("Build/evidence/build_exitcode.txt", "0");
    // The spaces are deliberate: the exit code must be read as zero with blanks around it, as the
    // successful oracle tests show.
    Write("Build/evidence/test_exitcode.txt", " 0 ");
    Write("Build/evidence/test_stdout.txt", "ok");
    Write("Build/evidence/runtime.txt", "VELMARIS_REQ_PARSE=PASS");
    // With test providers on, the native oracle is refused before its receipts count, as the first
    // NativeCase shows.
    UseTestProviders(false);
  }
  std::string EvidenceFolder() const { return JoinPath(Workspace(), "Build/evidence"); }
};

TEST(ProductiveRequirements, MapToTheGraphRoot) {
  MiniBasicProject project;
  // Both rows start without a target. The second is already Verified, to show that mapping fills
  // in the target without lowering a status that has been reached.
  project.Write(kLedger, AcceptanceLedgerHeader() + "\r\n" + LedgerRow(1, "Exit code equals 0.", "Unit", "") + "\r\n" +
                             LedgerRow(2, "The test returns 0.", "E2E", "", "Verified"));
  std::string message;
  ASSERT_TRUE(MapProductiveRequirements(message)) << message;
  EXPECT_EQ(message, "Mapped productive requirements to S000001.");
  const std::string ledger = project.Read(kLedger);
  // Record 1 is the header, so requirement n is record n + 1.
  EXPECT_EQ(CsvRecord(ledger, 2), LedgerRow(1, "Exit code equals 0.", "Unit", "S000001", "Mapped"));
  EXPECT_EQ(CsvRecord(ledger, 3), LedgerRow(2, "The test returns 0.", "E2E", "S000001", "Verified"));
  EXPECT_FALSE(project.Exists("30_Requirements/AcceptanceLedger.csv.candidate"));

  project.Write(kApproved, "A pocket calculator");
  const std::string before = project.Read(kLedger);
  // For a project that is not MiniBasic the call still reports success and leaves the ledger byte
  // for byte as it was.
  EXPECT_TRUE(MapProductiveRequirements(message));
  EXPECT_EQ(project.Read(kLedger), before);
}

TEST(ProductiveRequirements, NativeOracleChecksItsReceipts) {
  struct NativeCase {
    const char* file;  // rewritten below the workspace
    const char* content;
    bool testProviders;
    const char* message;
  };
  // Each case spoils one input of an otherwise passing project. The last result holds all the
  // expected values but on a single line and with SUM given twice, so finding the values somewhere
  // in the text is not enough to pass.
  const NativeCase cases[] = {
      {"", "", true, "Fixture providers cannot create a production independent oracle."},
      {"Build/evidence/build_exitcode.txt", "1", false, "Native oracle build or test exit code is not zero."},
      {"40_Source/00_PBMAIN.bas", "#COMPILE EXE\r\nFUNCTION PBMAIN ' TODO\r\n", false,
       "Native oracle source failed the executable and no-placeholder checks."},
      {"40_Source/result.txt", "VELMARIS_MINIBASIC_OK SUM=15 SUM= 15 MIN=2 MAX=8", false,
       "Native oracle result does not match the exact MiniBasic contract."},
  };
  for (const NativeCase& c : cases) {
    MiniBasicProject project;
    project.UseTestProviders(c.testProviders);
    if (*c.file != '\0') project.Write(c.file, c.content);
    std::string message;
    EXPECT_FALSE(WriteNativeMiniBasicOracle(project.EvidenceFolder(), JoinPath(project.Workspace(), "40_Source/result.txt"),
                                            message));
    EXPECT_EQ(message, c.message);
    // A refusal must write no oracle, or a later evidence check could find one that the receipts
    // do not support.
    EXPECT_FALSE(project.Exists(kOracle));
  }
  MiniBasicProject project;
  std::string message;
  // The folder is a single space and the result path is not empty, so a blank path has to count as
  // empty.
  EXPECT_FALSE(WriteNativeMiniBasicOracle(" ", "x", message));
  EXPECT_EQ(message, "Native oracle evidence paths are empty.");
}

TEST(ProductiveRequirements, VerifiedFromRuntimeEvidenceSayingWhatWasNotRun) {
  MiniBasicProject project;
  std::string message;
  const std::string evidence = JoinPath(project.EvidenceFolder(), "runtime.txt");
  // Called without writing a manifest or an oracle first. Both must exist afterwards, because the
  // oracle is read back below and the evidence check, which needs the manifest, accepts it.
  ASSERT_TRUE(VerifyProductiveRequirements(evidence, message)) << message;
  EXPECT_EQ(message,
            "Verified productive requirements from runtime evidence; no per-requirement test was run.");
  const std::string oracle = project.Read(kOracle);
  EXPECT_NE(oracle.find("[IndependentOracle]\r\nOracleStatus=Passed\r\nManifestHash="), std::string::npos);
  EXPECT_NE(oracle.find("\r\nTargetId=S000001\r\nRequirementIDs=REQ-000001;REQ-000002\r\nCandidateOrigin=Provider\r\n"
                        "PositiveTest=Passed\r\n"),
            std::string::npos);
  const std::string ledger = project.Read(kLedger);
  // Fields count from 1: field 10 is the status, 11 the evidence path and 12 the project version.
  // A row that awaits verification, such as those of the Linker32 seed, has Pending, an empty path
  // and 0 there.
  EXPECT_EQ(CsvField(CsvRecord(ledger, 2), 10), "Verified");
  EXPECT_EQ(CsvField(CsvRecord(ledger, 3), 11), evidence);
  EXPECT_EQ(CsvField(CsvRecord(ledger, 3), 12), "3");
  EXPECT_TRUE(CheckIndependentOracleEvidence(message)) << message;
}

TEST(ProductiveRequirements, NativeOracleMessageNamesTheCasesNotRun) {
  MiniBasicProject project;
  std::string message;
  ASSERT_TRUE(WriteNativeMiniBasicOracle(project.EvidenceFolder(), JoinPath(project.Workspace(), "40_Source/result.txt"),
                                         message));
  EXPECT_EQ(message,
            "Native independent oracle written from the build and test receipts and the result contract; the positive, "
            "negative, edge, integration and determinism cases were not run separately.");
  // The oracle must not leave a file under its .candidate name behind once the call has succeeded.
  EXPECT_FALSE(project.Exists("70_Readiness/IndependentBehavior/IndependentOracle.cfg.candidate"));
}

TEST(ProductiveRequirements, Linker32SeedRequirementsFormAValidLedger) {
  // The plain StageProject brings no ledger of its own, so what is validated below is the seed
  // alone.
  StageProject project;
  const std::string seed = SeedLinker32Requirements();
  EXPECT_EQ(CsvRecordCount(seed), 9);
  // The whole record is compared, so this also pins the field order and the single backslash in
  // the source path, which CSV does not escape.
  EXPECT_EQ(CsvRecord(seed, 2),
            "\"REQ-000001\",\"Acceptance\",\"10_Definition\\12_Approved_Description.txt\",\"1\","
            "\"Parse and validate a real COFF object\",\"The PE32 test accepts a real COFF object and rejects invalid "
            "input.\",\"E2E\",\"S000001\",\"S000001\",\"Pending\",\"\",\"0\"");
  project.Write(kLedger, seed);
  std::string message;
  EXPECT_TRUE(ValidateAcceptanceLedger(message)) << message;
  EXPECT_FALSE(HasLinkerCoordinatorSurface());
  // The second name is in mixed case and the surface is still recognised. Before this file was
  // written the answer was false.
  project.Write("40_Source/coordinator.c", "void vl_emit_pe(void); void Vl_Run_Linker(void);");
  EXPECT_TRUE(HasLinkerCoordinatorSurface());
}

TEST(ProductiveRequirements, RuntimeMarkers) {
  struct MarkerCase {
    const char* type;
    const char* description;
    const char* marker;
  };
  // For an Acceptance row the marker depends on the project and not on the description: "Parse
  // input" gives the MiniBasic marker there, while similar words in a Functional row give the
  // PARSE one. A Constraint row has no marker, shown by the empty string.
  const MarkerCase cases[] = {
      {"Acceptance", "Parse input", "VELMARIS_MINIBASIC_OK"},
      {"Functional", "parse input lines", "VELMARIS_REQ_PARSE=PASS"},
      {"Functional", "Validate state", "VELMARIS_REQ_VALIDATE=PASS"},
      {"Flow", "Execute operation", "VELMARIS_REQ_EXECUTE=PASS"},
      {"Architecture", "Core engine", "VELMARIS_REQ_CORE=PASS"},
      {"Functional", "Diagnostics", "VELMARIS_REQ_DIAGNOSTICS=PASS"},
      {"Functional", "Selftest", "VELMARIS_REQ_SELFTEST=PASS"},
      {"Interface", "Show help", "VELMARIS_REQ_HELP=PASS"},
      {"Constraint", "Fast", ""},
  };
  StageProject project;
  for (const MarkerCase& c : cases) {
    const std::string record = BuildAcceptanceLedgerRow("REQ-000001", c.type, "x", 1, c.description, "Test returns 0.",
                                                         "Unit", "", "", "Pending", "", "0");
    EXPECT_EQ(RequirementRuntimeMarker(record), c.marker) << c.description;
  }
  // The approved description selects the marker of Acceptance rows. Without one, the first case
  // above got the MiniBasic marker; with a forms library it becomes FORMS_OK.
  project.Write(kApproved, "A forms library");
  EXPECT_EQ(RequirementRuntimeMarker(BuildAcceptanceLedgerRow("REQ-000001", "Acceptance", "x", 1, "d", "c", "Unit", "", "",
                                                              "Pending", "", "0")),
            "FORMS_OK");
}

}  // namespace
}  // namespace velmaris

namespace velmaris {
namespace {

TEST(RequirementsFromExpectedRuns, EachRowIsVerifiedByTheRunsThatShowItAndProseNeverRefuses) {
  EvidenceProject project;
  // Rows start with no target, Pending, no evidence and version 0, so the values checked after the
  // call were filled in by it. All share one general criterion, and only number and description
  // vary.
  const auto row = [](int n, std::string_view description) {
    return BuildAcceptanceLedgerRow(RequirementIdText(n), "Acceptance", "10_Definition\\12_Approved_Description.txt",
                                    n, description, "E2E test passes when this acceptance condition is observed.",
                                    "E2E", "", "", "Pending", "", "0");
  };
  // Rows worded so that no sentence gives a check: only the expected runs that name them decide.
  project.Write(kLedger, AcceptanceLedgerHeader() + "\r\n" + row(1, "Print the greeting \"Hello from Velmaris\".") +
                             "\r\n" + row(2, "An unknown option is refused.") + "\r\n" + row(3, "Subsystem: Core") +
                             "\r\n" + row(4, "If a check fails it prints \"FAIL\" and exits with 1."));
  // Each entry gives the run's number, its description, the requirements it shows, whether it
  // passed and its output file. REQ-000002 is shown by two runs and REQ-000003 by none. The list
  // is not const because a run is switched to failed further down.
  std::vector<ExpectedRunEvidence> runs = {
      {1, "the self-test passes", {"REQ-000001", "REQ-000004"}, true, "/w/run_1_output.txt"},
      {2, "an unknown option is refused", {"REQ-000002"}, true, "/w/run_2_output.txt"},
      {3, "no argument", {"REQ-000002"}, true, "/w/run_3_output.txt"},
  };
  std::string message;
  ASSERT_TRUE(VerifyRequirementsFromExpectedRuns(runs, "/w/integration_output.txt", message)) << message;
  EXPECT_EQ(message, "Verified every requirement from the program's expected runs. Shown by the program's runs as a "
                     "whole (no expected run shows them): REQ-000003.");
  // One path per requirement, in order. REQ-000002 takes the first of its two runs, and
  // REQ-000003, which no run names, falls back to the integration output.
  const char* evidence[] = {"/w/run_1_output.txt", "/w/run_2_output.txt", "/w/integration_output.txt",
                            "/w/run_1_output.txt"};
  std::string ledger = project.Read(kLedger);
  for (int n = 1; n <= 4; ++n) {
    const std::string record = CsvRecord(ledger, n + 1);
    EXPECT_EQ(CsvField(record, 10), "Verified") << n;
    EXPECT_EQ(CsvField(record, 8), "S000001");
    EXPECT_EQ(CsvField(record, 11), evidence[n - 1]) << n;
    EXPECT_EQ(CsvField(record, 12), "3");
  }
  EXPECT_FALSE(project.Exists("30_Requirements/AcceptanceLedger.csv.candidate"));

  // A run that was not given blocks the rows it shows, with its output as their evidence; the others stay verified.
  runs[2].passed = false;
  // One failed run is enough to block a row even if another run that shows it passed. REQ-000002
  // goes from Verified back to Blocked, and its evidence moves from run 2 to the failed run 3, so
  // the path leads to the output that explains the refusal.
  EXPECT_FALSE(VerifyRequirementsFromExpectedRuns(runs, "/w/integration_output.txt", message));
  EXPECT_EQ(message, "Requirements not shown by the program's expected runs: REQ-000002. REQ-000002: expected run 3 "
                     "(\"no argument\") was not given. Shown by the program's runs as a whole (no expected run shows "
                     "them): REQ-000003.");
  ledger = project.Read(kLedger);
  EXPECT_EQ(CsvField(CsvRecord(ledger, 3), 10), "Blocked");
  EXPECT_EQ(CsvField(CsvRecord(ledger, 3), 11), "/w/run_3_output.txt");
  EXPECT_EQ(CsvField(CsvRecord(ledger, 2), 10), "Verified");

  // The ledger is still there, so the empty list is the reason. Without this refusal every row
  // would count as one that no expected run shows and could pass on the integration output alone.
  EXPECT_FALSE(VerifyRequirementsFromExpectedRuns({}, "/w/integration_output.txt", message));
  EXPECT_EQ(message, "Requirement verification requires the ledger and the program's expected runs.");
}

}  // namespace
}  // namespace velmaris
