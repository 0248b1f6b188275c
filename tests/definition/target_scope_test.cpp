/*
 * Checks how a target-scope manifest is found, parsed, validated, attached to a project and turned
 * into prompt text, provider routes and script paths. Many tests take one complete manifest,
 * change a piece of it and compare the exact value or sentence that comes back. The functions
 * under test are not handed a manifest: they work on the current project, command-line run and
 * settings, so a test sets that shared state first and then asks. New text in the middle of a test
 * goes through the fixture, which writes the file, points the project at it and drops the earlier
 * text.
 */
#include "definition/target_scope.h"

#include <gtest/gtest.h>

#include "foundation/app_settings.h"
#include "foundation/provider_table.h"
#include "providers/provider_dispatch.h"
#include "support/stage_project.h"

namespace velmaris {
namespace {

/// A complete manifest: two requirements (the second with keys in other cases) and two standard modules.
constexpr std::string_view kCompleteManifest =
    "[Target]\r\n"
    "TargetId=ISO-M2-PE32\r\n"
    "Standard=ISO/IEC 10514-1\r\n"
    "RequiredModel=qwen2.5-coder-14b-instruct@q4_k_m\r\n"
    "RequiredProvider=lmstudio\r\n"
    "RequiredBuildCommand=Scripts/build.sh\r\n"
    "RequiredTestCommand=Scripts\\test.sh\r\n"
    "NoExternalComponents=yes\r\n"
    "LiveProviderRequired=YES\r\n"
    "PublishOnlyWhenReady= YES \r\n"
    "HostLanguage=MINGW64\r\n"
    "TargetName=ISO Modula-2 Toolchain\r\n"
    "[Acceptance]\r\n"
    "FreshTarget=TargetProjects/IsoM2\r\n"
    "OfflineRun=velmaris --until workflow:project-completed --use-test-providers\r\n"
    "LiveRun=velmaris --until workflow:project-completed\r\n"
    "OfflineMaxIterations=0.5\r\n"
    "LiveMaxIterations=40\r\n"
    "ResumeEvidence=run manifest and project state\r\n"
    "[Toolchain]\r\n"
    "NoArtifactOnFailure=Yes\r\n"
    "NegativeCases=syntax error; unresolved symbol\r\n"
    "NoArtifactPatterns=*.exe;*.obj\r\n"
    "DeterminismArtifacts=*.exe\r\n"
    "[Requirement.1]\r\n"
    "ID=REQ-LEX\r\n"
    "Type=Functional\r\n"
    "Description=Tokenise ISO Modula-2 source\r\n"
    "Criterion=The lexer test returns exit code 0.\r\n"
    "TestLevel=Unit\r\n"
    "GraphNodeIds=S000002\r\n"
    "StubIds=S000002\r\n"
    "[ requirement.02 ]\r\n"
    "id=REQ-PARSE\r\n"
    "criterion=The parser test returns exit code 0.\r\n"
    "GRAPHNODEIDS=S000003\r\n"
    "stubids=S000003\r\n"
    "[StandardModules]\r\n"
    "Module001=STextIO\r\n"
    "module2=SWholeIO\r\n";

// GoogleTest builds a new fixture object for each TEST_F, so no test inherits the StageProject of
// another.
class TargetScopeTest : public ::testing::Test {
 protected:
  /// Writes `text` as the project copy and makes the project target-scoped with it.
  void UseManifest(std::string_view text) {
    // This path is relative to the workspace and the next line gives it in full. Both must name
    // the same file.
    project.Write("30_Requirements/TargetScope.manifest.cfg", text);
    CurrentProject().TargetSpecPath = project.Workspace() + "/30_Requirements/TargetScope.manifest.cfg";
    // Tests call this repeatedly with new text under the same path, so the path alone cannot show
    // that the content changed. Forgetting comes after the write, so that the next lookup reads
    // the new text.
    detail::ForgetTargetScopeManifest();
  }

  StageProject project;
};

// The row count adds both tables: requirements 1 and 2 plus modules 1 and 2 give four. Rows are
// numbered from 1, so row 3 is STextIO and row 4 is SWholeIO.
TEST_F(TargetScopeTest, ParsesTheCompleteManifest) {
  UseManifest(kCompleteManifest);
  std::string message;
  EXPECT_TRUE(ValidateTargetScopeManifest(message)) << message;
  EXPECT_EQ(message, "Target-scope manifest validated: ISO-M2-PE32 with 4 requirements.");
  EXPECT_TRUE(IsTargetScopedProject());
  EXPECT_EQ(TargetModuleCount(), 2);
  EXPECT_EQ(TargetRequirementCount(), 4);
  EXPECT_EQ(TargetManifestValue("target", " requiredprovider "), "lmstudio");
  // The line reads "= YES ": the lookup keeps the leading blank and drops the trailing one.
  // Validation accepted the same line above, so its test for yes has to ignore that blank as well
  // as case.
  EXPECT_EQ(TargetManifestValue("Target", "PublishOnlyWhenReady"), " YES");
  EXPECT_EQ(TargetManifestValueOrDefault("Target", "Missing", "fallback"), "fallback");
  // Row 2 comes from "[ requirement.02 ]": the blanks inside the brackets, the lower case and the
  // leading zero make no difference.
  EXPECT_EQ(TargetRequirementField(2, "id"), "REQ-PARSE");
  EXPECT_EQ(TargetRequirementField(2, "GraphNodeIds"), "S000003");
  EXPECT_EQ(TargetRequirementField(1, "Description"), "Tokenise ISO Modula-2 source");
  EXPECT_EQ(TargetRequirementField(1, "Other"), "");
  EXPECT_EQ(TargetRequirementField(5, "Id"), "");
  EXPECT_EQ(TargetRequirementField(0, "Id"), "");
  // Rows past the requirements are the standard modules.
  EXPECT_EQ(TargetRequirementField(3, "Id"), "ISO-MODULE-001");
  // Written as module2 in the manifest; the number is padded to three digits in the ID.
  EXPECT_EQ(TargetRequirementField(4, "Id"), "ISO-MODULE-002");
  EXPECT_EQ(TargetRequirementField(4, "Type"), "Interface");
  EXPECT_EQ(TargetRequirementField(4, "Description"), "Implement the ISO standard module SWholeIO.");
  EXPECT_EQ(TargetRequirementField(3, "Criterion"),
            "The generated definition and implementation of module STextIO compile, run, and pass its independent "
            "positive and negative module tests.");
  EXPECT_EQ(TargetRequirementField(3, "TestLevel"), "E2E");
  EXPECT_EQ(TargetRequirementField(3, "StubIds"), "S000003");
  EXPECT_FALSE(IsWorkflowOnlyFixture());
}

// Each case damages one spot of an otherwise valid manifest, so the sentence must come from the
// rule that spot breaks. A new rule needs a line in the complete manifest that satisfies it and a
// case here that breaks it.
TEST_F(TargetScopeTest, EachValidationRuleReportsItsSentence) {
  struct RuleCase {
    std::string_view search;  // a line of the complete manifest; empty: append only
    std::string_view replacement;
    std::string_view message;
  };
  // The pairs also mark the edges of the rules. A TargetId of blanks counts as missing. An
  // iteration limit of 0.5 passes in the complete manifest while 0 and -3 are refused, so a limit
  // must be above zero but need not be whole. Y and TRUE do not count as yes. A backslash
  // separates folders too: Scripts\..\..\x.cmd goes down one folder and up two, which ends outside
  // the workspace.
  const RuleCase cases[] = {
      {"TargetId=ISO-M2-PE32", "TargetId=  ", "Target-scope manifest has no TargetId."},
      {"Standard=ISO/IEC 10514-1", "", "Target-scope manifest has no governing standard."},
      {"RequiredModel=qwen2.5-coder-14b-instruct@q4_k_m", "", "Target-scope manifest has no required model."},
      {"RequiredProvider=lmstudio", "", "Target-scope manifest has no required provider."},
      {"RequiredBuildCommand=Scripts/build.sh", "", "Target-scope manifest has no required build command."},
      {"RequiredTestCommand=Scripts\\test.sh", "", "Target-scope manifest has no required test command."},
      {"FreshTarget=TargetProjects/IsoM2", "", "Target-scope manifest has no authoritative fresh target path."},
      {"OfflineRun=velmaris --until workflow:project-completed --use-test-providers", "",
       "Target-scope manifest has no offline acceptance command."},
      {"LiveRun=velmaris --until workflow:project-completed", "",
       "Target-scope manifest has no live acceptance command."},
      {"OfflineMaxIterations=0.5", "OfflineMaxIterations=0",
       "Target-scope manifest has no finite offline iteration limit."},
      {"OfflineMaxIterations=0.5", "", "Target-scope manifest has no finite offline iteration limit."},
      {"LiveMaxIterations=40", "LiveMaxIterations=-3", "Target-scope manifest has no finite live iteration limit."},
      {"NoExternalComponents=yes", "NoExternalComponents=Y", "Target-scope manifest must forbid external components."},
      {"LiveProviderRequired=YES", "LiveProviderRequired=TRUE",
       "Target-scope manifest must require the live provider path."},
      {"PublishOnlyWhenReady= YES ", "", "Target-scope manifest must require readiness before publication."},
      {"Module001=STextIO\r\nmodule2=SWholeIO\r\n", "", "Target-scope manifest has no standard modules."},
      {"NoArtifactOnFailure=Yes", "", "Target-scope manifest omits the no-artifact failure gate."},
      {"NegativeCases=syntax error; unresolved symbol", "", "Target-scope manifest omits the negative test cases."},
      {"NoArtifactPatterns=*.exe;*.obj", "", "Target-scope manifest omits failed-build artifact patterns."},
      {"DeterminismArtifacts=*.exe", "", "Target-scope manifest omits deterministic artifact coverage."},
      {"ResumeEvidence=run manifest and project state", "", "Target-scope manifest omits resumable evidence coverage."},
      {"ID=REQ-LEX", "ID= ", "Target-scope requirement 1 has no ID."},
      {"Criterion=The lexer test returns exit code 0.", "", "Target-scope requirement REQ-LEX has no acceptance criterion."},
      {"GraphNodeIds=S000002", "", "Target-scope requirement REQ-LEX has no graph mapping."},
      {"stubids=S000003", "", "Target-scope requirement REQ-PARSE has no stub mapping."},
      // Paths the manifest names never leave the folder they belong to.
      {"RequiredBuildCommand=Scripts/build.sh", "RequiredBuildCommand=/bin/sh",
       "Target-scope manifest build command must name a file inside the project workspace."},
      {"RequiredTestCommand=Scripts\\test.sh", "RequiredTestCommand=../outside.sh",
       "Target-scope manifest test command must name a file inside the project workspace."},
      {"RequiredTestCommand=Scripts\\test.sh", "RequiredTestCommand=/etc/passwd",
       "Target-scope manifest test command must name a file inside the project workspace."},
      {"RequiredTestCommand=Scripts\\test.sh", "RequiredTestCommand=Scripts\\..\\..\\x.cmd",
       "Target-scope manifest test command must name a file inside the project workspace."},
      {"FreshTarget=TargetProjects/IsoM2", "FreshTarget=/tmp/IsoM2",
       "Target-scope manifest fresh target path must be relative to the application root without \"..\"."},
      {"HostLanguage=MINGW64", "HostLanguage=../MINGW64",
       "Target-scope manifest host language must be a bare preset name."},
  };
  for (const RuleCase& c : cases) {
    std::string text(kCompleteManifest);
    // The search is case-sensitive, which lets a case pick its requirement: GraphNodeIds=S000002
    // occurs only in the first, stubids=S000003 only in the second.
    const std::size_t at = text.find(c.search);
    // Stops with the text that was not found; replace at npos would throw std::out_of_range.
    ASSERT_NE(at, std::string::npos) << c.search;
    text.replace(at, c.search.size(), c.replacement);
    UseManifest(text);
    std::string message;
    EXPECT_FALSE(ValidateTargetScopeManifest(message)) << c.message;
    EXPECT_EQ(message, c.message);
  }
}

TEST_F(TargetScopeTest, MissingManifestAndMissingRequirementsAreReported) {
  std::string message;
  CurrentProject().TargetSpecPath = project.Workspace() + "/nowhere.cfg";
  EXPECT_FALSE(ValidateTargetScopeManifest(message));
  EXPECT_EQ(message, "Target-scope manifest is missing.");
  // A recorded path is not enough: with no file behind it the project is not target-scoped, and
  // the count is 0.
  EXPECT_FALSE(IsTargetScopedProject());
  EXPECT_EQ(TargetRequirementCount(), 0);

  std::string text(kCompleteManifest);
  // Without a length, erase removes everything to the end, [StandardModules] included. Two rules
  // are then broken, and the sentence below shows that missing requirements are reported ahead of
  // missing modules.
  text.erase(text.find("[Requirement.1]"));  // neither requirements nor standard modules
  UseManifest(text);
  EXPECT_FALSE(ValidateTargetScopeManifest(message));
  EXPECT_EQ(message, "Target-scope manifest has no requirements.");
}

TEST_F(TargetScopeTest, RequirementCountFollowsTheHighestSection) {
  std::string text(kCompleteManifest);
  // Only requirement 2 and out-of-range sections: requirement 1 is counted, but has no ID.
  text.erase(text.find("[Requirement.1]"), text.find("[ requirement.02 ]") - text.find("[Requirement.1]"));
  // Valid numbers run from 1 to 999, so sections 0 and 1000 and Module1000 are passed over. The
  // highest valid numbers stay 2 and 2, which gives the count of 4.
  text += "[Requirement.0]\r\nID=ZERO\r\n[Requirement.1000]\r\nID=BIG\r\n[StandardModules]\r\nModule1000=Far\r\n";
  UseManifest(text);
  EXPECT_EQ(TargetRequirementCount(), 4);
  EXPECT_EQ(TargetModuleCount(), 2);
  std::string message;
  // Requirement 1 is a gap below the highest number. Its row exists with empty fields, and
  // validation stops on it instead of moving on to requirement 2.
  EXPECT_FALSE(ValidateTargetScopeManifest(message));
  EXPECT_EQ(message, "Target-scope requirement 1 has no ID.");
}

TEST_F(TargetScopeTest, TablesHold999RowsAndCutLongValues) {
  std::string text(kCompleteManifest);
  // The unknown key is ignored, and the criterion of 3000 characters comes back with 2047.
  text += "[Requirement.999]\r\nUnknownKey=x\r\nCriterion=" + std::string(3000, 'c') + "\r\nid=first\r\nid=second\r\n";
  text += "[StandardModules]\r\nModule999=Last\r\n";
  UseManifest(text);
  // Module rows start after the highest requirement number, here 999. Module999 is therefore row
  // 1998, and module 3 is row 1002.
  EXPECT_EQ(TargetRequirementCount(), 999 + 999);
  EXPECT_EQ(TargetModuleCount(), 999);
  EXPECT_EQ(TargetRequirementField(999, "Criterion").size(), 2047u);
  // The tables keep the later duplicate, the value lookup the first one.
  EXPECT_EQ(TargetRequirementField(999, "Id"), "second");
  EXPECT_EQ(TargetManifestValue("Requirement.999", "ID"), "first");
  EXPECT_EQ(TargetRequirementField(999 + 999, "Description"), "Implement the ISO standard module Last.");
  // Module 3 lies in the gap between 2 and 999: its row exists, but the name put into the sentence
  // is empty.
  EXPECT_EQ(TargetRequirementField(999 + 3, "Description"), "Implement the ISO standard module .");
}

TEST_F(TargetScopeTest, ActivePathPrefersTheProjectSpecThenTheRunThenTheCopy) {
  project.Write("30_Requirements/TargetScope.manifest.cfg", "[Target]\r\nTargetId=COPY\r\n");
  project.WriteAppFile("specs/run.cfg", "[Target]\r\nTargetId=RUN\r\n");
  const std::string copy = project.Workspace() + "/30_Requirements/TargetScope.manifest.cfg";
  EXPECT_EQ(ActiveTargetManifestPath(), copy);
  EXPECT_FALSE(IsTargetScopedProject());  // no TargetSpecPath recorded
  CurrentCliRun().TargetSpecPath = project.folder.File("specs/run.cfg");
  EXPECT_EQ(ActiveTargetManifestPath(), project.folder.File("specs/run.cfg"));
  EXPECT_EQ(TargetManifestValue("Target", "TargetId"), "RUN");
  // The active path changes here without a call to ForgetTargetScopeManifest. The lookup must
  // still go from RUN to COPY, so text kept from one path may not answer for another.
  CurrentProject().TargetSpecPath = copy;
  EXPECT_EQ(ActiveTargetManifestPath(), copy);
  EXPECT_EQ(TargetManifestValue("Target", "TargetId"), "COPY");
  EXPECT_TRUE(IsTargetScopedProject());
}

TEST_F(TargetScopeTest, AttachCopiesTheManifestIntoTheProject) {
  project.WriteAppFile("Specs/iso.manifest.cfg", kCompleteManifest);
  std::string message;
  EXPECT_FALSE(AttachTargetManifest("Specs/none.cfg", message));
  EXPECT_EQ(message, "Target-scope manifest path does not exist.");

  // The argument has blanks around it, a leading ./ and is relative to the application folder. The
  // recorded path below shows all of that resolved.
  ASSERT_TRUE(AttachTargetManifest(" ./Specs/iso.manifest.cfg ", message)) << message;
  EXPECT_EQ(message, "Attached target manifest ISO-M2-PE32.");
  // The project records the attached file, not the copy. Since the project's path comes first in
  // the lookup order, later lookups read the attached file.
  EXPECT_EQ(CurrentProject().TargetSpecPath.str(), project.folder.File("Specs/iso.manifest.cfg"));
  EXPECT_EQ(CurrentProject().TargetSpecId.str(), "ISO-M2-PE32");
  EXPECT_EQ(project.Read("30_Requirements/TargetScope.manifest.cfg"), StripTrailingNewlines(kCompleteManifest));
  EXPECT_FALSE(project.Exists("30_Requirements/TargetScope.manifest.cfg.candidate"));
  // The ID must reach the state file as well, because the project in memory ends with the process.
  EXPECT_NE(project.Read("00_Project_State.cfg").find("TargetSpecId=ISO-M2-PE32"), std::string::npos);
  EXPECT_TRUE(IsTargetScopedProject());
}

TEST_F(TargetScopeTest, ProviderLockRoutesEveryStageOrRefusesAMismatch) {
  UseManifest(kCompleteManifest);
  std::string message;
  for (const auto& slot : detail::kStageRouteSlots) SetStageProviderKey(slot.key, "LMSTUDIO");
  // One stage with another provider is enough to refuse the lock, and the refusal leaves that
  // route as it was.
  SetStageProviderKey("CODING", "codex");
  EXPECT_FALSE(ApplyTargetProviderLock(message));
  EXPECT_EQ(message, "Explicit CLI workflow provider override does not match the target manifest provider LMSTUDIO.");
  EXPECT_EQ(StageProviderKey("CODING"), "codex");

  // Blanks and case make no mismatch, so " lmstudio " passes and is rewritten as LMSTUDIO. AGNES
  // in DEFINITION is not refused either: the lock overwrites it.
  SetStageProviderKey("CODING", " lmstudio ");
  SetStageProviderKey("DEFINITION", "AGNES");
  EXPECT_TRUE(ApplyTargetProviderLock(message));
  EXPECT_EQ(message, "Target-scoped workflow provider lock applied to LMSTUDIO.");
  for (const auto& slot : detail::kStageRouteSlots) EXPECT_EQ(StageProviderKey(slot.key), "LMSTUDIO") << slot.key;
  EXPECT_EQ(CurrentSettings().PreferredProviderKey.str(), "LMSTUDIO");

  // The routes already hold LMSTUDIO, yet without RequiredProvider the lock has nothing to apply
  // and fails.
  UseManifest("[Target]\r\nTargetId=X\r\n");
  EXPECT_FALSE(ApplyTargetProviderLock(message));
  EXPECT_EQ(message, "Target manifest has no required provider.");
}

TEST_F(TargetScopeTest, ScriptPathsStayInsideTheWorkspace) {
  std::string text(kCompleteManifest);
  UseManifest(text);
  std::string message;
  // The results are full paths below the workspace, and the backslash in Scripts\test.sh comes out
  // as a slash. Success leaves the message empty.
  EXPECT_EQ(TargetScriptPath("RequiredBuildCommand", message), project.Workspace() + "/Scripts/build.sh");
  EXPECT_EQ(TargetScriptPath("RequiredTestCommand", message), project.Workspace() + "/Scripts/test.sh");
  EXPECT_EQ(message, "");

  // One path for each way out of the workspace: climbing up, an absolute path with either slash, a
  // home folder and a drive letter. The caller gets an empty path and the same sentence that
  // validation reports.
  for (std::string_view unsafe : {"../outside.sh", "/etc/passwd", "\\etc\\passwd", "~/x.sh", "C:\\x.cmd"}) {
    std::string bad(kCompleteManifest);
    // 15 is the length of Scripts\test.sh.
    bad.replace(bad.find("Scripts\\test.sh"), 15, unsafe);
    UseManifest(bad);
    EXPECT_EQ(TargetScriptPath("RequiredTestCommand", message), "") << unsafe;
    EXPECT_EQ(message, "Target-scope manifest test command must name a file inside the project workspace.");
  }
}

TEST_F(TargetScopeTest, PromptBlocksQuoteTheProjectCopy) {
  EXPECT_EQ(TargetScopeCompletionBlock(), "");
  UseManifest("[Target]\r\nTargetId=X\r\n");
  const std::string copy = project.Workspace() + "/30_Requirements/TargetScope.manifest.cfg";
  // The file ends with CRLF but the quote stops at TargetId=X, as trailing line ends are cut. The
  // completion block below adds its own CRLF, so its rule starts on a new line.
  EXPECT_EQ(TargetScopePromptBlock(),
            "Target scope is authoritative. Complete every requirement and standard module in this manifest.\r\n"
            "Do not reduce the scope to a subset, demo, placeholder, or compatibility dialect.\r\n"
            "Target manifest: " + copy + "\r\n\r\n[Target]\r\nTargetId=X");
  EXPECT_EQ(TargetScopeCompletionBlock(),
            "## Target-scope manifest (authoritative; every item is mandatory)\r\n[Target]\r\nTargetId=X\r\n"
            "Completion rule: implement every mapped requirement in source and retain independent positive, negative, "
            "native, and deterministic evidence before reporting completion.\r\n");
}

// Each condition is missing once: first the manifest, last the test providers. Only the state
// between them, with both present, counts as the offline fixture.
TEST_F(TargetScopeTest, OfflineFixtureNeedsTestProvidersAndATargetScopedProject) {
  project.UseTestProviders(true);
  EXPECT_FALSE(IsOfflineTargetFixture());
  UseManifest(kCompleteManifest);
  EXPECT_TRUE(IsOfflineTargetFixture());
  project.UseTestProviders(false);
  EXPECT_FALSE(IsOfflineTargetFixture());
}

TEST_F(TargetScopeTest, WorkflowOnlyFixtureIsReadFromTheTarget) {
  // The value has a leading blank, which a lookup keeps, so the check must trim before it
  // compares. The flag is read even though this manifest has no TargetId and would not validate.
  UseManifest("[Target]\r\nOfflineFixtureCertification= workflowonly \r\n");
  EXPECT_TRUE(IsWorkflowOnlyFixture());
}

}  // namespace
}  // namespace velmaris
