/*
 * Runs CreateInitialStubBatch on small staged projects and checks what it leaves on disk, from the
 * registry, graph and ledgers to the rendered source tree. BatchProject supplies the approvals and
 * texts the batch needs; a test then changes one part of that state, calls the batch and compares
 * files and message. The first test goes further and builds and starts the rendered program where
 * the machine allows it.
 */
#include "stubs/initial_stub_batch.h"

#include <gtest/gtest.h>

#include <string>

#include "definition/builtin_presets.h"
#include "definition/stage_approvals.h"
#include "foundation/text_helpers.h"
#include "platform/confinement/exe_runner.h"
#include "platform/files.h"
#include "stubs/acceptance_ledger.h"
#include "stubs/c_tree_build.h"
#include "foundation/ledger_headers.h"
#include "stubs/dependency_order.h"
#include "stubs/productive_evidence.h"
#include "stubs/stub_registry.h"
#include "support/stage_project.h"

namespace velmaris {
namespace {

constexpr const char* kRegistry = "31_StubRegistry/31_00_Stub_Registry.csv";
constexpr const char* kCoverage = "33_Coverage/33_00_Target_Coverage.csv";
constexpr const char* kUpstream = "34_UpstreamTodo/34_00_Upstream_Todo.csv";
constexpr const char* kLedger = "30_Requirements/AcceptanceLedger.csv";

// A generic MinGW32 project in test-provider mode with an approved description and structure.
class BatchProject : public StageProject {
 public:
  // Meets the preconditions of the batch: the structure flag and the approved description. Tests
  // of a refusal take one of them away again, and a test may set another profile afterwards.
  BatchProject() {
    SetProfile("MinGW32", "MINGW32", "");
    CurrentProject().StructureApproved = 1;
    Write("10_Definition/12_Approved_Description.txt", "# Converter\r\nThe tool converts decimal numbers to hex.\r\n");
    Write("20_Structure/20_Feature_List.txt", "- Convert numbers\r\n");
    Write("20_Structure/21_Process_Flow.txt", "1) Read input\r\n2) Write output\r\n");
    Write("20_Structure/22_Subsystems.txt", "Core engine\r\n");
    Write("20_Structure/23_Commands.txt", "--help\r\n");
  }
};

TEST(CreateInitialStubBatch, GenericMinGWProjectBuildsAndRuns) {
  BatchProject project;
  // A row of an earlier run, which the batch must clear: at the end of the checks below the file
  // holds its header alone.
  project.Write(kUpstream, std::string(kUpstreamTodoHeader) + "\r\nUT000001,S000002,S000003,1,Change,x,y,Open\r\n");
  std::string message;
  ASSERT_TRUE(CreateInitialStubBatch(message)) << message;
  EXPECT_EQ(message, "Rendered MinGW/C stub-only source tree.");

  const std::vector<std::string> rows = StubRegistryDataRows(project.Read(kRegistry));
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(StubRegistryField(rows[0], kOwnerFileColumn), "main.c");
  EXPECT_TRUE(project.Exists("31_ProgramGraph/31_00_Program_Graph.csv"));
  for (const char* file : {"main.c", "project_stubs.h", "coordinator.c", "infrastructure.c"}) {
    EXPECT_TRUE(project.Exists(std::string("40_Source/") + file)) << file;
  }
  EXPECT_TRUE(project.Exists("70_Readiness/GeneratedSourceInventory.cfg"));
  EXPECT_TRUE(project.Exists("32_StubDossiers/S000002_DefinitionStage.md"));
  // Compares the whole file, so an extra or repeated row fails as well. The graph is covered by
  // one row that names the root stub.
  EXPECT_EQ(project.Read(kCoverage),
            std::string(kTargetCoverageHeader) +
                "\r\nGRAPH,ProgramGraph,31_ProgramGraph\\31_00_Program_Graph.csv,Level-verified program graph,"
                "Approved,S000001,Covered,Initial graph level projected to registry.\r\n");
  EXPECT_EQ(project.Read(kUpstream), std::string(kUpstreamTodoHeader) + "\r\n");

  // The cross compiler builds the rendered tree and the exe runner starts the program.
  EnsureBuiltInLanguagePresets();
  std::string exe;
  std::string build;
  // Called for the path it leaves in exe, which both the build and the run below use; its result
  // is not needed here.
  CSourceTreeBuildCommand(exe);
  // A skip ends only the rest of the test. The file checks above have already run, and a failure
  // among them still fails the test.
  if (!FileExists("/usr/bin/x86_64-w64-mingw32-gcc")) GTEST_SKIP() << "MinGW is missing: run scripts/setup.sh";
  ASSERT_TRUE(BuildCSourceTree(exe, build)) << build;
  std::string error;
  if (!PrepareExeRunner(ExeRunnerPrefixFolder(), error)) GTEST_SKIP() << "The exe runner cannot run here: " << error;
  ExeRunResult run;
  // The call's own result, the exit code and the time-out flag are checked separately, so a
  // program that starts but ends badly is told apart from one that could not be run.
  ASSERT_TRUE(RunExe(ExeRunnerPrefixFolder(), exe, {"--help"}, project.Workspace(), 60000, run, error)) << error;
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_FALSE(run.timedOut);
}

TEST(CreateInitialStubBatch, RefreshesTheRequirementLedgersAndTheDependencyOrder) {
  // The graph freeze and the completion stage read the dependency order; the requirement evidence and the
  // reliability verdict exist from the first batch on.
  BatchProject project;
  std::string message;
  ASSERT_TRUE(CreateInitialStubBatch(message)) << message;
  // Nothing runs between the batch and this check, so the batch itself must have left a valid
  // dependency order.
  EXPECT_TRUE(CheckDependencyOrder(message)) << message;
  for (const char* file : {"70_Readiness/RequirementEvidence.csv", "70_Readiness/ReliabilityVerdict.md"}) {
    EXPECT_TRUE(project.Exists(file)) << file;
  }
}

// A brief replaced on a project that went through the stubs (as Quick Start's "Replace it" does): the stub stage
// derives the ledger and its manifest again from the new brief, even where a manifest was written from the old
// ledger in between, and no step after it meets the old brief's requirements.
TEST(CreateInitialStubBatch, ALedgerOfAnEarlierBriefIsMadeAgainWithItsManifest) {
  BatchProject project;
  InstallRequirementRows();
  std::string message;
  ASSERT_TRUE(CreateInitialStubBatch(message)) << message;
  // Asserted because the later checks look for the absence of this text; they would prove nothing
  // if the old ledger had never held it.
  ASSERT_NE(project.Read(kLedger).find("The tool converts decimal numbers to hex."), std::string::npos);
  EXPECT_FALSE(AcceptanceLedgerOfAnotherBrief());

  ASSERT_TRUE(ReplaceRawDescription("Counts the words of a text.", message)) << message;
  // The approved text and its flag are set by hand, in place of the approval step. From here on
  // the ledger no longer fits the brief, which the next check confirms.
  project.Write("10_Definition/12_Approved_Description.txt", "# Counter\r\nThe tool counts the words of a text.\r\n");
  CurrentProject().DescriptionApproved = 1;
  EXPECT_TRUE(AcceptanceLedgerOfAnotherBrief());
  // A manifest written from the old ledger before the new structure lists were written.
  ASSERT_TRUE(WriteIndependentBehaviorManifest(message)) << message;
  project.Write("20_Structure/20_Feature_List.txt", "- Count words\r\n");
  project.Write("20_Structure/21_Process_Flow.txt", "1) Read the text\r\n2) Print the count\r\n");
  project.Write("20_Structure/22_Subsystems.txt", "Word counter\r\n");
  // Set again once the new lists are in place, because the batch refuses to run without an
  // approved structure.
  CurrentProject().StructureApproved = 1;

  // A marker that can be recognised in both places: it must turn up in the folder for the earlier
  // brief and be gone from the newly rendered file of the same name.
  project.Write("40_Source/coordinator.c", "/* the old brief's program */\r\n");
  ASSERT_TRUE(CreateInitialStubBatch(message)) << message;
  EXPECT_FALSE(AcceptanceLedgerOfAnotherBrief());
  // The old program (its source and its graph) is set aside, not judged beside the new stubs.
  EXPECT_EQ(project.Read("90_Logs/EarlierBrief/40_Source/coordinator.c"), "/* the old brief's program */\r\n");
  EXPECT_TRUE(project.Exists("90_Logs/EarlierBrief/31_ProgramGraph/31_00_Program_Graph.csv"));
  // The old graph has to be moved away, not just copied, because an existing graph is kept and
  // would carry the old stubs into the new batch.
  EXPECT_TRUE(project.Exists("31_ProgramGraph/31_00_Program_Graph.csv"));
  EXPECT_EQ(project.Read("40_Source/coordinator.c").find("the old brief's program"), std::string::npos);
  const std::string ledger = project.Read(kLedger);
  const std::string manifest = project.Read("30_Requirements/IndependentBehaviorManifest.json");
  // Ledger and manifest must both hold a requirement from the new description and one from the new
  // feature list. The old texts searched for come from the description, feature list, process flow
  // and subsystems; the command list was not changed, so it is not among them.
  for (const std::string& text : {ledger, manifest}) {
    EXPECT_NE(text.find("The tool counts the words of a text."), std::string::npos) << text;
    EXPECT_NE(text.find("Count words"), std::string::npos) << text;
    for (const char* old : {"converts decimal numbers", "Convert numbers", "Write output", "Core engine"}) {
      EXPECT_EQ(text.find(old), std::string::npos) << old << " in " << text;
    }
  }
  // The manifest has to carry the hash of the definition as it is now, which ties it to the new
  // brief.
  EXPECT_NE(manifest.find(ComputeDefinitionAssignmentHash()), std::string::npos);
  EXPECT_TRUE(WriteIndependentBehaviorManifest(message)) << message;
}

TEST(CreateInitialStubBatch, PreconditionsLeaveTheRegistryAlone) {
  {
    BatchProject project;
    CurrentProject().StructureApproved = 0;
    project.Write(kRegistry, "kept");
    std::string message;
    EXPECT_FALSE(CreateInitialStubBatch(message));
    EXPECT_EQ(message, "Approve the structure first.");
    EXPECT_EQ(project.Read(kRegistry), "kept");
    // The refusal comes before the ledger step, so not even the first file of the batch is
    // written.
    EXPECT_FALSE(project.Exists("30_Requirements/AcceptanceLedger.csv"));
  }
  {
    BatchProject project;
    // The structure flag stays set, so the batch gets past that check and has to stop at the
    // missing description. The wording is left open; only an empty message would be wrong.
    ASSERT_TRUE(DeleteFileIfAny(project.Workspace() + "/10_Definition/12_Approved_Description.txt"));
    project.Write(kRegistry, "kept");
    std::string message;
    EXPECT_FALSE(CreateInitialStubBatch(message));
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(project.Read(kRegistry), "kept");
  }
}

TEST(CreateInitialStubBatch, AFailedValidationOfTheCTreeIsAFailure) {
  BatchProject project;
  // A stray file defines one of the stubs a second time.
  project.Write("40_Source/extra.c", "void VL_S000005_ResultReporter(void) {\r\n    return;\r\n}\r\n");
  std::string message;
  EXPECT_FALSE(CreateInitialStubBatch(message));
  EXPECT_EQ(message,
            "Generated source validation failed:\r\n- Duplicate implementation for VL_S000005_ResultReporter.\r\n"
            "- Implementation/prototype count mismatch.");
  // The registry is written before the tree is validated and is not rolled back, so its five rows
  // remain after the failure.
  EXPECT_EQ(StubRegistryDataRows(project.Read(kRegistry)).size(), 5u);
}

TEST(CreateInitialStubBatch, PowerBasicProjectsGetTheGraphOwnedTree) {
  BatchProject project;
  // Replaces the MinGW32 profile set by the constructor; it must happen before the batch, which
  // picks the renderer by profile.
  project.SetProfile("PowerBASIC", "POWERBASIC", "");
  std::string message;
  ASSERT_TRUE(CreateInitialStubBatch(message)) << message;
  EXPECT_EQ(message, "Rendered graph-owned source tree.");
  EXPECT_TRUE(project.Exists("40_Source/00_PBMAIN.bas"));
  // The children's files are numbered from 20 in graph order, so the fourth child, S000005, gets
  // 23.
  EXPECT_TRUE(project.Exists("40_Source/23_ResultReporter.inc"));
}

}  // namespace
}  // namespace velmaris
