/*
 * Covers the gate before a target acceptance run: the provider check, the commands and paths read
 * from a target manifest, and the resuming of an earlier run. A manifest names one provider and
 * one exact model, and the preflight must refuse anything else instead of choosing a substitute.
 * The tests route the workflow stages to a provider, serve its model inventory from a loopback
 * server or a fake command, and compare the message and the report file. Settings, provider
 * records and the current run are global, so they have to be set before the call under test.
 */
#include "definition/target_acceptance.h"

#include <gtest/gtest.h>

#include "definition/target_scope.h"
#include "foundation/app_settings.h"
#include "foundation/cli_run_records.h"
#include "foundation/provider_table.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "support/endpoint_replies.h"
#include "support/fake_agents.h"
#include "support/loopback_http_server.h"
#include "support/stage_project.h"

namespace velmaris {
namespace {

using testing_support::EndpointHandler;
using testing_support::LoopbackHttpServer;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Builds a complete manifest in which only the provider and model vary. The mixed slashes and the
// differing case of "yes" are input for the readers. Keep the section header and TargetId first,
// because one refusal case cuts them out by character offset.
std::string ManifestFor(std::string_view provider, std::string_view model) {
  return "[Target]\r\nTargetId=ISO-M2-PE32\r\nStandard=ISO/IEC 10514-1\r\nRequiredModel=" + std::string(model) +
         "\r\nRequiredProvider=" + std::string(provider) +
         "\r\nRequiredBuildCommand=Scripts/build.sh\r\nRequiredTestCommand=Scripts\\test.ps1\r\n"
         "NoExternalComponents=yes\r\nLiveProviderRequired=YES\r\nPublishOnlyWhenReady=YES\r\nHostLanguage=MINGW64\r\n"
         "TargetName=ISO Modula-2 Toolchain\r\n[Acceptance]\r\nFreshTarget=TargetProjects/IsoM2\r\n"
         "OfflineRun=velmaris --until workflow:project-completed --use-test-providers\r\n"
         "LiveRun=velmaris --until workflow:project-completed\r\nOfflineMaxIterations=1\r\nLiveMaxIterations=40\r\n"
         "ResumeEvidence=run manifest and project state\r\n[Toolchain]\r\nNoArtifactOnFailure=Yes\r\n"
         "NegativeCases=syntax error\r\nNoArtifactPatterns=*.exe\r\nDeterminismArtifacts=*.exe\r\n"
         "[Requirement.1]\r\nID=REQ-LEX\r\nType=Functional\r\nDescription=Tokenise\r\n"
         "Criterion=The lexer test returns exit code 0.\r\nTestLevel=Unit\r\nGraphNodeIds=S000002\r\nStubIds=S000002\r\n"
         "[StandardModules]\r\nModule001=STextIO\r\n";
}

// The test framework creates a new object for each test, so every test begins with its own project
// and an empty message.
class TargetAcceptanceTest : public ::testing::Test {
 protected:
  // Writes the file, points the project at it and only then drops the manifest read earlier. Tests
  // rewrite the same path several times, so without the last step a case could be judged by the
  // previous case's manifest.
  void UseManifest(const std::string& text) {
    project_.Write("30_Requirements/TargetScope.manifest.cfg", text);
    CurrentProject().TargetSpecPath = SpecPath();
    detail::ForgetTargetScopeManifest();
  }
  std::string SpecPath() const { return project_.Workspace() + "/30_Requirements/TargetScope.manifest.cfg"; }
  // Goes through the table of slots, each holding a pointer to a settings field, so a stage added
  // to the table is routed here as well. The preflight demands that all routes agree, and one left
  // out would cause a refusal.
  void RouteEveryStageTo(std::string_view key) {
    for (const detail::StageRouteSlot& slot : detail::kStageRouteSlots) CurrentSettings().*slot.field = key;
  }
  // The path contains run1, so it only shows reports of calls made with that run id.
  std::string Report() const { return project_.folder.Read("Build/Tests/CliRuns/run1/target_spec_provider_preflight.cfg"); }

  StageProject project_;
  std::string message_;
};

// With test providers on, the preflight succeeds without a key or a server. The report says so
// openly: the mode is OfflineFixture and the inventory NotApplicable, so it cannot be mistaken for
// a live verification.
TEST_F(TargetAcceptanceTest, TestProvidersPassWithoutAnyCall) {
  UseManifest(ManifestFor("LMSTUDIO", LockedLmStudioModelId));
  ASSERT_TRUE(TargetProviderPreflight(SpecPath(), "run1", message_));
  EXPECT_EQ(message_, "ProviderMode=OfflineFixture; live provider preflight intentionally not used.");
  EXPECT_EQ(Report(), "[TargetProviderPreflight]\r\nTargetId=ISO-M2-PE32\r\nProviderMode=OfflineFixture\r\n"
                      "ModelPolicy=" + std::string(LockedLmStudioModelId) +
                      "\r\nAuthenticatedInventory=NotApplicable\r\nNoSubstitution=Yes\r\n");
}

TEST_F(TargetAcceptanceTest, RefusalsWriteTheBlockedReport) {
  project_.UseTestProviders(false);
  RouteEveryStageTo("AGNES");
  // Each manifest gets one check further than the one before. The first has no TargetId:
  // replace(0, 31) puts the section header back without it and leaves a blank line. The second
  // names an unsupported provider, the third disagrees with the routes, and the fourth matches
  // them, despite its lower-case name, and fails on the empty key.
  const struct {
    std::string manifest;
    std::string reason;
  } cases[] = {
      {ManifestFor("LMSTUDIO", LockedLmStudioModelId).replace(0, 31, "[Target]\r\n"),
       "Target-scope manifest has no TargetId."},
      {ManifestFor("DEEPSEEK", "deepseek-v4-pro"), "Target manifest provider policy is unsupported."},
      {ManifestFor("LMSTUDIO", LockedLmStudioModelId),
       "Target acceptance refuses provider substitution; every workflow route must use LMSTUDIO."},
      {ManifestFor("agnes", "agnes-2.5-flash"),
       "Authenticated Agnes AI model inventory cannot be verified because AGNES_API_KEY is empty."},
  };
  for (const auto& c : cases) {
    UseManifest(c.manifest);
    EXPECT_FALSE(TargetProviderPreflight(SpecPath(), "run1", message_));
    EXPECT_EQ(message_, c.reason);
    const std::string report = Report();
    EXPECT_TRUE(Contains(report, "\r\nStatus=Blocked\r\nReason=" + c.reason + "\r\n")) << report;
    // All six routes are listed one by one, so a reader of the report can see which stage is set
    // differently.
    EXPECT_TRUE(Contains(report, "ConfiguredWorkflowRoutes=AGNES;AGNES;AGNES;AGNES;AGNES;AGNES\r\n")) << report;
    EXPECT_TRUE(Contains(report, "\r\nNoSubstitution=Yes\r\nResumeSupported=Yes\r\nResumeCommand=Velmaris.exe")) << report;
  }
  // The report still on disk is that of the last case, the only one that got as far as the model
  // inventory.
  EXPECT_TRUE(Contains(Report(), "InventoryEndpoint=/v1/models\r\nModelInventoryArtifact=")) << Report();

  // Without a run id nothing is written.
  project_.folder.Write("Build/Tests/CliRuns/run1/target_spec_provider_preflight.cfg", "");
  // The report was emptied just before, so any write during this call would show. A blank id
  // counts as none.
  EXPECT_FALSE(TargetProviderPreflight(SpecPath(), " ", message_));
  EXPECT_EQ(Report(), "");
}

// The same call is made twice with only the key added in between. First the empty key is the
// reason for refusal and the report leaves the loaded model as NotVerified; then the key from the
// environment is sent as a bearer token and the check passes.
TEST_F(TargetAcceptanceTest, LocalModelServerNeedsItsKeyAndTheLoadedModel) {
  project_.UseTestProviders(false);
  RouteEveryStageTo("LMSTUDIO");
  UseManifest(ManifestFor("LMSTUDIO", LockedLmStudioModelId));
  LoopbackHttpServer server;
  server.SetHandler(EndpointHandler({{}, {std::string(LockedLmStudioModelId)}, {}}));
  // The configured address ends in /v1, yet the report below shows the inventory being read from
  // /api/v1/models, so the path is not simply appended to this one.
  Provider(kProviderLmStudio).PathOrUrl = server.Url("/v1");
  Provider(kProviderLmStudio).ModelName = LockedLmStudioModelId;
  EXPECT_FALSE(TargetProviderPreflight(SpecPath(), "run1", message_));
  EXPECT_EQ(message_, "Authenticated LM Studio model inventory cannot be verified because the API key is empty. "
                      "Set LM_API_TOKEN or LMSTUDIO_API_KEY in the process environment.");
  EXPECT_TRUE(Contains(Report(), "LoadedInstance=NotVerified")) << Report();

  project_.SetEnv("LM_API_TOKEN", "lm-env-token-1");
  ASSERT_TRUE(TargetProviderPreflight(SpecPath(), "run1", message_)) << message_;
  EXPECT_EQ(message_, "ProviderMode=Live; authenticated LM Studio inventory and exact loaded model verified.");
  EXPECT_EQ(server.LastRequest().Header("Authorization"), "Bearer lm-env-token-1");
  EXPECT_EQ(std::string(Provider(kProviderLmStudio).ApiKey), "");  // the environment key stayed out of the record
  EXPECT_TRUE(Contains(Report(), "Provider=LMSTUDIO\r\nModel=" + std::string(LockedLmStudioModelId) +
                                     "\r\nInventoryEndpoint=/api/v1/models\r\nAuthenticatedInventory=Passed\r\n"));
  // The report stays on disk after the run, so the token must not appear in it.
  EXPECT_FALSE(Contains(Report(), "lm-env-token-1"));
}

// The first inventory lists the model in capitals and still matches, so case is ignored in the
// comparison. The second offers only agnes-3, and a similar model from the same provider is no
// reason to pass.
TEST_F(TargetAcceptanceTest, AgnesInventoryNeedsTheExactModel) {
  project_.UseTestProviders(false);
  RouteEveryStageTo("AGNES");
  UseManifest(ManifestFor("agnes", "agnes-2.5-flash"));
  LoopbackHttpServer server;
  server.SetHandler(EndpointHandler({{"AGNES-2.5-FLASH", "agnes-3"}, {}, {}}));
  Provider(kProviderAgnes).PathOrUrl = server.Url("/v1");
  Provider(kProviderAgnes).ModelName = "agnes-2.5-flash";
  project_.SetEnv("AGNES_API_KEY", "agnes-key-9");
  ASSERT_TRUE(TargetProviderPreflight(SpecPath(), "run1", message_)) << message_;
  EXPECT_EQ(message_, "ProviderMode=Live; authenticated Agnes AI inventory and exact model verified.");

  // Replaces the first reply, so the second call has to ask the server again instead of relying on
  // the earlier success.
  server.SetHandler(EndpointHandler({{"agnes-3"}, {}, {}}));
  EXPECT_FALSE(TargetProviderPreflight(SpecPath(), "run1", message_));
  EXPECT_EQ(message_, "Exact Agnes AI model is not available; Velmaris will not substitute another model.");
}

TEST_F(TargetAcceptanceTest, OpenCodeDefaultModelTakesTheRequiredOne) {
  FakeAgents fakes;
  // The script prints two models only when called with the arguments "models opencode"; with
  // others the test in brackets fails and so does the command. This also pins the command line
  // that is used.
  fakes.Script("opencode", "[ \"$1 $2\" = 'models opencode' ] && printf 'opencode/a\\nopencode/big-pickle\\n'");
  project_.UseTestProviders(false);
  RouteEveryStageTo("OPENCODE");
  UseManifest(ManifestFor("OPENCODE", "opencode/big-pickle"));
  // "default" is no exact model, so a successful preflight writes the required one into the
  // provider record, where later calls will find it.
  Provider(kProviderOpenCode).ModelName = "default";
  ASSERT_TRUE(TargetProviderPreflight(SpecPath(), "run1", message_)) << message_;
  EXPECT_EQ(message_, "ProviderMode=Live; OpenCode inventory and exact model verified.");
  EXPECT_EQ(std::string(Provider(kProviderOpenCode).ModelName), "opencode/big-pickle");

  std::string models, detail;
  EXPECT_FALSE(CheckOpenCodeModelInventory("opencode/other", models, detail));
  EXPECT_EQ(detail, "Exact OpenCode model is not available; Velmaris will not substitute another model.");
  // The inventory is handed back even when the wanted model is not in it, so the caller can show
  // what was available.
  EXPECT_EQ(models, "opencode/a\nopencode/big-pickle");
  // Leaves only the system folders on the search path, so the fake command can no longer be found.
  fakes.SetEnv("PATH", "/usr/bin:/bin");
  EXPECT_FALSE(CheckOpenCodeModelInventory("x", models, detail));
  EXPECT_EQ(detail, "OpenCode CLI was not found.");
}

// Scripts are resolved against the workspace and quoted; the .sh file also gets /bin/sh in front,
// and the backslash in the .ps1 entry becomes a slash. A key the manifest lacks gives an empty
// line, not an error.
TEST_F(TargetAcceptanceTest, CommandLinesAndTheFreshTarget) {
  UseManifest(ManifestFor("LMSTUDIO", LockedLmStudioModelId));
  EXPECT_EQ(TargetCommandLine("RequiredTestCommand"), "'" + project_.Workspace() + "/Scripts/test.ps1'");
  EXPECT_EQ(TargetCommandLine("RequiredBuildCommand"), "/bin/sh '" + project_.Workspace() + "/Scripts/build.sh'");
  EXPECT_EQ(TargetCommandLine("Missing"), "");
  EXPECT_EQ(FreshTargetPath(), project_.folder.File("TargetProjects/IsoM2"));
  EXPECT_EQ(FreshTargetWorkspace(), project_.folder.File("TargetProjects/IsoM2/.Velmaris"));
  EXPECT_TRUE(CheckFreshTargetAbsent(message_));
  // Writing a file creates the folder, and the folder's mere existence is enough to refuse, so a
  // new run cannot mix with old results.
  project_.folder.Write("TargetProjects/IsoM2/.keep", "");
  EXPECT_FALSE(CheckFreshTargetAbsent(message_));
  EXPECT_EQ(message_, "The authoritative fresh target path already exists: " + FreshTargetPath() +
                          ". Archive or remove it before starting a new acceptance run.");
  // A CRLF and a lone LF both become " | " and a tab becomes a blank, which keeps a value on one
  // line of the report.
  EXPECT_EQ(PreflightValueText("  a\r\nb\nc\td "), "a | b | c d");
}

// Climbs through the preconditions one at a time: the target folder, the run manifest, its
// ResumeSupported flag, then the project state. Each step repairs just what the last message
// named, so the order of the checks is fixed along with their wording.
TEST_F(TargetAcceptanceTest, ResumeNeedsAResumableRunAndAMatchingCheckpoint) {
  UseManifest(ManifestFor("LMSTUDIO", LockedLmStudioModelId));
  CurrentCliRun().TargetSpecPath = SpecPath();
  EXPECT_FALSE(ResumeTargetFromRunManifest("run1", message_));
  EXPECT_EQ(message_, "Authoritative target folder is missing; no checkpoint can be resumed.");
  project_.MakeProject("TargetProjects/IsoM2", "IsoM2");
  EXPECT_FALSE(ResumeTargetFromRunManifest("run1", message_));
  EXPECT_EQ(message_, "Resumable run manifest is missing: " + project_.folder.File("Build/Tests/CliRuns/run1/run_manifest.cfg"));
  project_.folder.Write("Build/Tests/CliRuns/run1/run_manifest.cfg", "[Run]\r\nResumeSupported=No\r\n");
  EXPECT_FALSE(ResumeTargetFromRunManifest("run1", message_));
  EXPECT_EQ(message_, "Existing run manifest is not marked ResumeSupported=Yes.");
  // A manifest cut short or overwritten with garbage is named as damaged, and so is a damaged project state.
  for (const char* damaged : {"[Run]\r\nRunId=run1\r\nLastIt", "\x01\x02garbage\xff"}) {
    project_.folder.Write("Build/Tests/CliRuns/run1/run_manifest.cfg", damaged);
    EXPECT_FALSE(ResumeTargetFromRunManifest("run1", message_));
    EXPECT_EQ(message_, "Run manifest " + project_.folder.File("Build/Tests/CliRuns/run1/run_manifest.cfg") +
                            " is damaged: it has no [Run] ResumeSupported line.");
  }
  // Lower-case "yes" is accepted, although the messages spell it "Yes".
  project_.folder.Write("Build/Tests/CliRuns/run1/run_manifest.cfg", "[Run]\r\nResumeSupported=yes\r\n");
  const std::string state = project_.folder.File("TargetProjects/IsoM2/.Velmaris/00_Project_State.cfg");
  // Kept so that the undamaged state can be put back after the loop has overwritten the file.
  const std::string goodState = project_.folder.Read("TargetProjects/IsoM2/.Velmaris/00_Project_State.cfg");
  // Cut inside its last line, and overwritten.
  for (const std::string& damaged : {goodState.substr(0, goodState.size() - 4), std::string("\x01\x02garbage\xff")}) {
    project_.folder.Write("TargetProjects/IsoM2/.Velmaris/00_Project_State.cfg", damaged);
    EXPECT_FALSE(ResumeTargetFromRunManifest("run1", message_));
    EXPECT_EQ(message_, "Existing target checkpoint state is damaged: " + state +
                            " does not hold a whole [Project] section. Repair or restore it before resuming.");
  }
  project_.folder.Write("TargetProjects/IsoM2/.Velmaris/00_Project_State.cfg", goodState);
  ASSERT_TRUE(ResumeTargetFromRunManifest("run1", message_)) << message_;
  EXPECT_EQ(message_, "Resuming the existing authoritative target checkpoint at " +
                          project_.folder.File("TargetProjects/IsoM2/.Velmaris") + ".");
  // Success also redirects the current run to the checkpoint's workspace; a caller need not set
  // the folder itself.
  EXPECT_EQ(CurrentCliRun().ProjectFolder, project_.folder.File("TargetProjects/IsoM2/.Velmaris"));

  // The project-state route also checks the identity recorded in the checkpoint.
  EXPECT_FALSE(ResumeTargetFromProjectState("run1", message_));
  EXPECT_EQ(message_, "Existing checkpoint identity does not match the active target specification.");
}

}  // namespace
}  // namespace velmaris
