/*
 * Tests of the test provider's answers for a target-scoped C project. The fixture writes a target
 * manifest and points the project at it; prompts are then answered by the target rules F1 to F6,
 * and the general rules take what those leave. The coding prompt also depends on files: the stub
 * registry supplies the stub in work, and a marker file records that the one injected failure has
 * taken place.
 */
#include <gtest/gtest.h>

#include <string>

#include "definition/target_scope.h"
#include "providers/test_provider.h"
#include "readiness/offline_fixture_answers.h"
#include "stubs/stub_registry.h"
#include "support/stage_project.h"

namespace velmaris {
namespace {

constexpr const char* kManifest = "30_Requirements/TargetScope.manifest.cfg";
constexpr const char* kMarker = "35_Completion/ProviderFixtureFailureInjected.cfg";

// A target-scoped C project in test-provider mode: the offline target fixture is on.
class FixtureRulesTest : public ::testing::Test {
 protected:
  FixtureRulesTest() {
    project.SetProfile("MinGW32", "MINGW32", "");
    detail::ForgetTargetScopeManifest();
    project.Write(kManifest, "[Target]\r\nTargetName=ISO Modula-2 x86 PE32 Toolchain\r\n");
    // TargetSpecPath gets the full path, while Write takes one relative to the workspace.
    CurrentProject().TargetSpecPath = project.Workspace() + "/" + kManifest;
  }

  StageProject project;
};

TEST_F(FixtureRulesTest, EachRuleAnswersItsPrompt) {
  // F1 is reached by the wording of the question or by the section name in any case, and gives 7
  // children where the general rule gives 4. F4 passes the same prompt to the helper because the
  // child's name stands in it.
  struct Case {
    const char* rule;
    const char* prompt;
    std::string answer;
  } cases[] = {
      {"F1", "How many child units should this parent have?",
       "===CHILD_COUNT===\r\n7\r\n===RATIONALE===\r\nOne bounded child owns each mandatory ISO language, module, "
       "assembler, linker, runtime, diagnostics, and publication responsibility."},
      {"F1", "Return ===child_count=== only.", "===CHILD_COUNT===\r\n7\r\n===RATIONALE===\r\nOne bounded child owns "
       "each mandatory ISO language, module, assembler, linker, runtime, diagnostics, and publication responsibility."},
      {"F2", "List ===CHILDREN=== as ChildProcedureName | task", "===CHILDREN===\r\n" + FixtureChildListAnswer()},
      {"F3", "===PARENT_PURPOSE=== ===PARENT_INTERFACE===", FixtureParentContractAnswer()},
      {"F4", "===NAME===\r\nRuntime\r\n===ESTIMATEDSIZE===\r\n",
       FixtureChildContractAnswer("===NAME===\r\nRuntime\r\n===ESTIMATEDSIZE===\r\n")},
      {"F5", "This leaf is MaxRefined. ===PURPOSE===",
       "===MAXREFINED===\r\nYes\r\n===PURPOSE===\r\nThe bounded target responsibility is complete at the approved "
       "leaf boundary.\r\n===INTERFACE===\r\nThe generated callable interface remains stable.\r\n"
       "===DEPENDENCIES===\r\nOnly approved generated project inputs.\r\n===CALLERS===\r\nThe generated ISO "
       "Modula-2 coordinator.\r\n===SPLITNOTES===\r\nNo further split is required for this bounded target leaf.\r\n"
       "===GUIDANCE===\r\nPreserve deterministic native behavior and explicit diagnostics.\r\n"
       "===MAXREFINED_REASON===\r\nTarget manifest responsibility is bounded and independently testable."},
      {"F6", "Review with OPEN_GAPS and MAX_REFINED sections.",
       "===VERDICT===\r\nPassed\r\n===SUMMARY===\r\nTarget fixture package is complete and deterministic.\r\n"
       "===OPEN_GAPS===\r\n\r\n===MAX_REFINED===\r\nNo\r\n===MAX_REFINED_NOTES===\r\nNo open gaps."},
      {"general", "Anything else.",
       "===VERDICT===\r\nApprove\r\n===SUMMARY===\r\nDeterministic test provider response.\r\n"
       "===IMPROVEMENTS===\r\nPASS"},
  };
  for (const Case& c : cases) EXPECT_EQ(FixtureProviderAnswer(c.prompt), c.answer) << c.rule;
}

TEST_F(FixtureRulesTest, FirstCodingPromptFailsOnceThenGetsTheFixtureCode) {
  StubRegistryRow root;
  root.StubID = "S000001";
  root.StubName = "MAIN_ISO_Modula_2_x86_PE32_Toolchain";
  StubRegistryRow leaf;
  leaf.StubID = "S000004";
  leaf.StubName = "Assembler";
  leaf.OwnerFile = "assembler.c";
  // The code answer is made for the stub that is InWork; the root has no such state and is passed
  // over.
  leaf.CompletionState = "InWork";
  project.Write("31_StubRegistry/31_00_Stub_Registry.csv", BuildStubRegistryText({root, leaf}));

  const char* prompt = "Coding attempt 1. TARGETFILE must be exactly: 40_Source\\assembler.c";
  // The first call gives an empty answer and creates the marker file; the second finds the marker
  // and gets the code. The order of the calls matters, and a marker left from before would skip
  // the failure.
  EXPECT_EQ(FixtureProviderAnswer(prompt), "");
  EXPECT_TRUE(project.Exists(kMarker));
  const std::string second = FixtureProviderAnswer(prompt);
  EXPECT_EQ(second, FixtureCodeAnswer());
  // The symbol is VL_, the StubID, "_" and the StubName: S000004 and Assembler give
  // VL_S000004_Assembler.
  EXPECT_NE(second.find("TARGETFILE:40_Source\\assembler.c\r\nMODE:ReplaceFile\r\nSYMBOL:VL_S000004_Assembler\r\n"),
            std::string::npos);

  // Without an InWork stub the fixture has no code and the general rules answer.
  leaf.CompletionState = "Completed";
  project.Write("31_StubRegistry/31_00_Stub_Registry.csv", BuildStubRegistryText({root, leaf}));
  // The general answer puts the file under a "=TARGETFILE" line and the fixture code uses
  // "TARGETFILE:", so this search tells them apart.
  EXPECT_NE(FixtureProviderAnswer(prompt).find("=TARGETFILE\r\n"), std::string::npos);
}

TEST_F(FixtureRulesTest, WithoutTestProvidersTheGeneralRulesAnswer) {
  project.UseTestProviders(false);
  // The count is 4 and not 7 although the manifest is still in place: the mode switch alone turns
  // the target rules off.
  EXPECT_EQ(FixtureProviderAnswer("How many child units should it have?").substr(0, 24),
            "===CHILD_COUNT===\r\n4\r\n==");
  EXPECT_NE(FixtureProviderAnswer("Coding attempt 1.").find("=TARGETFILE"), std::string::npos);
  // The coding prompt above was answered at once, so no failure was injected and no marker
  // written.
  EXPECT_FALSE(project.Exists(kMarker));
}

}  // namespace
}  // namespace velmaris
