/*
 * Pins the wording, section order and CRLF line ends of the prompts sent in a stub round by
 * searching them for literal fragments. The builders take the registry row and the earlier answers
 * as arguments and pick up the rest, such as dossier and syntax text, from the current project.
 * Hence a ForceProject is constructed before a builder is called, and files written through it
 * change what the next call returns.
 */
#include "rounds/round_prompts.h"

#include <gtest/gtest.h>

#include <string>

#include "definition/preset_documents.h"
#include "foundation/project_state.h"
#include "foundation/text_helpers.h"
#include "rounds/force_fixture.h"

namespace velmaris {
namespace {

bool Has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

TEST(RoundPrompts, SplitDecisionCarriesRowDossierSyntaxAndStructure) {
  ForceProject project;
  project.Write("32_StubDossiers/S000004_CalcMain.md", "# Stub Dossier\r\nold notes");
  const std::string prompt = BuildStubSplitDecisionPrompt(kCalcMainRow);
  // With a start position of 0, rfind can match only at the beginning, so this is a prefix check.
  EXPECT_EQ(prompt.rfind("You are refining one Velmaris stub. Work in one strike.\r\nDecide", 0), 0u);
  EXPECT_TRUE(Has(prompt, "===CHILDREN===\r\none line per child only when splitting: "
                          "ChildName|EstimatedSize|Purpose|Interface\r\n\r\nConstraints:\r\n"));
  EXPECT_TRUE(Has(prompt, "- keep '|' out of field text\r\n\r\nEditable language syntax context for stub phase:\r\n"));
  // The dossier is found from the row alone: nothing passes in its path, yet the text written
  // above must appear between the row and the coverage context.
  EXPECT_TRUE(Has(prompt, "\r\n\r\nStub row:\r\n" + std::string(kCalcMainRow) + "\r\n\r\nCompanion dossier:\r\n"
                          "# Stub Dossier\r\nold notes\r\n\r\nCoverage and target context:\r\n[Features]\r\n"
                          "- Sum numbers\r\n- Print the total\r\n\r\n[Flow]\r\n- Read, sum, print\r\n\r\n"
                          "[Subsystems]\r\n- Calculator\r\n\r\n[Commands]\r\n- calc <file>"));
  EXPECT_TRUE(prompt.ends_with("\r\n- calc <file>"));
}

TEST(RoundPrompts, PriorIssuesBlockOnlyWhenThereAreIssues) {
  ForceProject project;
  struct Case {
    const char* issues;
    bool shown;
  };
  // Blank issues count as none. The three-space case would fail if the builder tested only for an
  // empty string.
  for (const Case& c : {Case{"", false}, Case{"   ", false}, Case{"- name the file", true}}) {
    for (const std::string& prompt : {BuildLeafContractPrompt(kCalcMainRow, "DECISION", c.issues),
                                      BuildRoundChildContractsPrompt(kCalcMainRow, "DECISION", c.issues)}) {
      EXPECT_EQ(Has(prompt, "Fix these prior QA issues:\r\n- name the file\r\n\r\nStub row:"), c.shown) << c.issues;
      // Checked apart from the line above, so that a heading with no issues under it fails the two
      // blank cases.
      EXPECT_EQ(Has(prompt, "Fix these prior QA issues:"), c.shown) << c.issues;
      EXPECT_TRUE(Has(prompt, "\r\n\r\nSplit decision:\r\nDECISION")) << prompt;
      EXPECT_TRUE(prompt.ends_with("DECISION"));
    }
  }
  EXPECT_TRUE(Has(BuildRoundChildContractsPrompt(kCalcMainRow, "", ""),
                  "===CHILDDETAILS===\r\none line per child: "
                  "ChildName|EstimatedSize|Purpose|Interface|Dependencies|Callers|Guidance\r\n===UPSTREAM_TODOS===\r\n"));
}

TEST(RoundPrompts, ReviewsEndWithTheirPackage) {
  ForceProject project;
  const std::string split = BuildSplitReviewPrompt(kCalcMainRow, "PACKAGE");
  EXPECT_EQ(split.substr(0, 20), "Review this stub spl");
  EXPECT_TRUE(Has(split, "- next round only; no deep recursive split in this package\r\n\r\nStub row:\r\n"));
  EXPECT_TRUE(split.ends_with("\r\n\r\nSplit package:\r\nPACKAGE"));
  const std::string detail = BuildDetailReviewPrompt(kCalcMainRow, "CONTRACT");
  EXPECT_TRUE(Has(detail, "===ISSUES===\r\nbullet list of missing items, or PASS\r\n\r\nRules:\r\n"));
  EXPECT_TRUE(detail.ends_with("\r\n\r\nDetail package:\r\nCONTRACT"));
}

TEST(RoundPrompts, StubSyntaxContextPrefersTheSnapshotThenThePresetThenTheBuiltInText) {
  ForceProject project;
  const std::string builtIn = BuildStubSyntaxContext();
  EXPECT_EQ(builtIn, "Editable language syntax context for stub phase:\r\n" + DefaultStubSyntaxContext("POWERBASIC"));
  project.WriteAppFile("Presets/Languages/POWERBASIC/45_Stub_Syntax_Context.md", "PRESET SYNTAX");
  EXPECT_TRUE(Has(BuildStubSyntaxContext(), "PRESET SYNTAX"));
  // The preset file from the previous step stays in place, so the exact comparison shows that the
  // snapshot replaces it and is not added to it.
  project.Write("25_CodeContext/Presets/01_Powerbasic/45_Stub_Syntax_Context.md", "SNAPSHOT SYNTAX");
  EXPECT_EQ(BuildStubSyntaxContext(), "Editable language syntax context for stub phase:\r\nSNAPSHOT SYNTAX");
}

TEST(RoundPrompts, AQrzb64ProjectWithoutHelpBundleGetsNoSyntaxReference) {
  ForceProject project;
  project.SetProfile("QRZB64", "QRZB64", "");
  const std::string context = BuildStubSyntaxContext();
  EXPECT_EQ(context.rfind("Editable language syntax context for stub phase:\r\n", 0), 0u);
  EXPECT_FALSE(Has(context, "QRZB64 AI syntax reference:"));
}

TEST(ExceedsSplitThreshold, OnlyAboveTheThreshold) {
  ForceProject project;
  // The comparison is strict: with 4096 set here, a size of 4096 does not exceed the threshold and
  // 4097 does.
  CurrentProject().SplitThresholdOverride = 4096;
  EXPECT_FALSE(ExceedsSplitThreshold(4096));
  EXPECT_TRUE(ExceedsSplitThreshold(4097));
  EXPECT_FALSE(ExceedsSplitThreshold(0));
}

}  // namespace
}  // namespace velmaris
