// The shipped offline fixture manifest (fixtures/offline/TargetScope.manifest.cfg) and the couplings between it
// and the canned answers that nothing else checks.

#include <gtest/gtest.h>

#include <string>

#include "definition/target_scope.h"
#include "foundation/app_settings.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/files.h"
#include "providers/provider_dispatch.h"
#include "readiness/offline_fixture_answers.h"
#include "rounds/child_stub_name.h"
#include "stubs/acceptance_ledger.h"
#include "stubs/graph_templates.h"
#include "stubs/program_graph.h"
#include "stubs/quoted_csv.h"
#include "stubs/stub_procedure_names.h"
#include "stubs/stub_registry.h"
#include "stubs/target_derivation.h"
#include "support/offline_fixture_project.h"
#include "support/stage_project.h"

namespace velmaris {
namespace {

std::string ShippedManifestText() {
  const std::string path = OfflineFixtureProject::ShippedManifestPath();
  return path.empty() ? std::string() : ReadTextFile(path);
}

class OfflineManifestTest : public ::testing::Test {
 protected:
  OfflineManifestTest() {
    project.SetProfile("MinGW32", "MINGW32", "");
    project.UseTestProviders(true);
    manifest = ShippedManifestText();
    project.UseTargetManifest(manifest);
  }
  ~OfflineManifestTest() override { SetRenderPassDescription(""); }

  /// What the definition refinement leaves as the approved description of a fixture project: the brief, which
  /// is the manifest block.
  void EchoBriefAsDefinition() const {
    project.Write("10_Definition/12_Approved_Description.txt", TargetScopePromptBlock());
  }

  StageProject project;
  std::string manifest;
};

TEST_F(OfflineManifestTest, ShippedManifestIsAValidWorkflowOnlyFixture) {
  ASSERT_FALSE(manifest.empty()) << "fixtures/offline/TargetScope.manifest.cfg is missing";
  std::string message;
  EXPECT_TRUE(ValidateTargetScopeManifest(message)) << message;
  EXPECT_TRUE(IsOfflineTargetFixture());
  EXPECT_TRUE(IsWorkflowOnlyFixture());
  EXPECT_EQ(TargetManifestValue("Target", "HostLanguage"), "MINGW32");
  // The provider lock must not fight the routes a fresh installation has.
  EXPECT_EQ(TargetManifestValue("Target", "RequiredProvider"), AppSettings{}.RouteCoding.str());
  EXPECT_EQ(TargetManifestValue("Target", "RequiredProvider"), AppSettings{}.RouteStubRefinement.str());
  EXPECT_EQ(TargetManifestValue("Acceptance", "FreshTarget").rfind("Build/Tests/", 0), 0u);
  EXPECT_GT(TargetModuleCount(), 0);

  // One requirement per stub of the canned tree: the root and its seven children.
  ASSERT_EQ(TargetRequirementCount() - TargetModuleCount(), 8);
  for (int row = 1; row <= 8; ++row) {
    const std::string stub = "S00000" + std::to_string(row);
    EXPECT_EQ(TargetRequirementField(row, "StubIds"), stub);
    EXPECT_EQ(TargetRequirementField(row, "GraphNodeIds"), stub);
  }
}

TEST_F(OfflineManifestTest, EveryCriterionIsMeasurableAndTheLedgerValidates) {
  // A criterion without an observable word fails the ledger validation, and the fixture stops at its first
  // ledger refresh.
  ASSERT_GT(TargetRequirementCount(), 8);
  for (int row = 1; row <= TargetRequirementCount(); ++row) {
    EXPECT_TRUE(IsMeasurableCriterion(TargetRequirementField(row, "Criterion")))
        << TargetRequirementField(row, "Id") << ": " << TargetRequirementField(row, "Criterion");
  }
  EchoBriefAsDefinition();
  CurrentProject().StructureApproved = 1;
  std::string message;
  ASSERT_TRUE(GenerateAcceptanceLedger(message)) << message;
  EXPECT_TRUE(ValidateAcceptanceLedger(message)) << message;
  EXPECT_EQ(CsvRecordCount(project.Read("30_Requirements/AcceptanceLedger.csv")), TargetRequirementCount() + 1);
}

TEST_F(OfflineManifestTest, RootProcedureFitsTheCCutAndMatchesTheParentContract) {
  // The renderer writes "VL_S000001_" + the root procedure name without cutting it, while StubProcedureName cuts
  // at 48 characters: both must give the name the canned parent contract and coordinator use.
  const std::string rendered = "VL_S000001_" + RootProcedureName();
  EXPECT_LE(rendered.size(), 48u) << rendered;
  EXPECT_EQ(StubProcedureName("S000001", RootProcedureName()), rendered);
  EXPECT_NE(FixtureParentContractAnswer().find("int " + rendered + "(int argc, char **argv);"), std::string::npos);
}

TEST_F(OfflineManifestTest, BriefEchoMakesTheChildNamesTheCoordinatorCalls) {
  // Without COFF and PE32 in the approved description the children get VL_ names, which the canned coordinator
  // never calls.
  project.Write("10_Definition/12_Approved_Description.txt", "An ISO Modula-2 tool chain");
  EXPECT_FALSE(IsLinker32Target());
  EXPECT_EQ(StubProcedureName("S000002", "ISOLanguage").rfind("VL_", 0), 0u);

  EchoBriefAsDefinition();
  ASSERT_TRUE(IsLinker32Target());
  StubRegistryRow root;
  root.StubID = "S000001";
  root.StubName = RootProcedureName();
  root.CompletionState = "InWork";
  project.Write("31_StubRegistry/31_00_Stub_Registry.csv", BuildStubRegistryText({root}));
  const std::string coordinator = FixtureCodeAnswer();

  // The fixture's children come from the execution-graph template at graph:init: their procedure names, under
  // the Linker32 naming, are exactly what the canned coordinator calls, in its order.
  std::vector<std::string> children;
  for (const std::string& line : ProgramGraphDataLines(SeedTargetGraphTemplates())) {
    if (ProgramGraphField(line, kGraphNodeIdColumn) != "S000001") children.push_back(line);
  }
  ASSERT_EQ(children.size(), 7u);
  std::size_t previous = 0;
  for (int i = 1; i <= 7; ++i) {
    const std::string& node = children[i - 1];
    const std::string called = "vl_child_" + LowerText(FixtureResponsibilityName(i)) + "_process";
    EXPECT_EQ(ProgramGraphField(node, kGraphProcedureNameColumn), FixtureResponsibilityName(i));
    EXPECT_EQ(StubProcedureName(ProgramGraphField(node, kGraphNodeIdColumn),
                                ProgramGraphField(node, kGraphProcedureNameColumn)),
              called);
    const std::size_t call = coordinator.find("    " + called + "();");
    ASSERT_NE(call, std::string::npos) << called;
    EXPECT_GT(call, previous) << called;
    previous = call;
  }

  // The force split's canned child list gives names that do not lead to those procedures: its "Modula-2" keeps
  // its hyphen, so a listed name misses the parent's prefix and is prefixed again, and the Linker32 naming turns
  // that into "vl_child_main_" and all the rest. The shipped fixture never applies that list: its force round
  // stops the root at MaxRefined, so the graph-template children above are the ones built.
  const std::vector<std::string> listed = SplitLines(FixtureChildListAnswer());
  ASSERT_EQ(listed.size(), 7u);
  std::string rootRow;
  AppendStubRegistryRow(rootRow, root);
  for (int i = 1; i <= 7; ++i) {
    const std::string name = Trim(listed[i - 1].substr(0, listed[i - 1].find('|')));
    const std::string ordinal = "0" + std::to_string(i);
    EXPECT_EQ(StubProcedureName(FormatStubId(i + 1), ChildStubName(rootRow, i, name)),
              "vl_child_main_iso_modula_2_x86_pe32_toolchain_" + ordinal + "_mainisomodula2x86pe32toolchain" +
                  ordinal + LowerText(FixtureResponsibilityName(i)));
  }
}

}  // namespace
}  // namespace velmaris
