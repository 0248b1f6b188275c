/*
 * Checks how providers are found and tested, with fake agent scripts and a loopback server in
 * place of real installs. Detection and provider tests write their outcome into the provider
 * record and a message for the caller. The load tests install the detection hooks first, because
 * LoadAppConfig reaches detection through them, and then check both the records in memory and the
 * saved settings file.
 */
#include "providers/provider_detection.h"

#include <gtest/gtest.h>

#include "foundation/app_settings.h"
#include "foundation/cli_run_records.h"
#include "foundation/project_services.h"
#include "foundation/provider_table.h"
#include "foundation/text_files.h"
#include "providers/provider_self_test.h"
#include "support/endpoint_replies.h"
#include "support/fake_agents.h"
#include "support/loopback_http_server.h"
#include "support/settings_sandbox.h"

namespace velmaris {
namespace {

using testing_support::EndpointHandler;
using testing_support::LoopbackHttpServer;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class ProviderDetectionTest : public ::testing::Test {
 protected:
  // The service hooks and the command-line context are global and outlive the fixture. Without
  // this reset, a test that installed detection or chose test providers would change the ones
  // after it.
  void TearDown() override {
    ProjectServices().detectProvider = nullptr;
    ProjectServices().refreshModels = nullptr;
    CurrentCliRun() = CliRunContext{};
  }
  SettingsSandbox sandbox_;
  FakeAgents fakes_;
  std::string message_;
};

TEST_F(ProviderDetectionTest, AgentsAndFixedEndpoints) {
  const std::string codex = fakes_.Script("codex", "exit 0");
  ASSERT_TRUE(DetectProviders(kProviderCodex, message_));
  EXPECT_EQ(std::string(Provider(kProviderCodex).PathOrUrl), codex);
  EXPECT_EQ(message_, "Detected Codex");
  EXPECT_EQ(std::string(Provider(kProviderCodex).LastStatus), "Detected");
  EXPECT_EQ(Provider(kProviderCodex).AutoDetected, 1);

  EXPECT_FALSE(DetectProviders(kProviderOpenCode, message_));
  EXPECT_EQ(message_, "No install or endpoint detected.");
  EXPECT_EQ(std::string(Provider(kProviderOpenCode).LastStatus), "Detection Failed");

  // A runnable kimi is put in place on purpose: detection must still refuse it, so the failure
  // does not come from a missing program.
  fakes_.Script("kimi", "exit 0");
  EXPECT_FALSE(DetectProviders(kProviderKimi, message_));
  EXPECT_EQ(message_, "Kimi CLI auto-detection is disabled; configure its executable path manually.");
  EXPECT_EQ(std::string(Provider(kProviderKimi).LastMessage), message_);

  // For this provider, detection sets a fixed address and succeeds before any key is entered; the
  // message asks for the key as the next step.
  ASSERT_TRUE(DetectProviders(kProviderDeepSeek, message_));
  EXPECT_EQ(message_, "Configured DeepSeek API endpoint at " + std::string(kDeepSeekApiBaseUrl) +
                          ". Enter API key, then Test or Refresh Models.");
  EXPECT_TRUE(Contains(sandbox_.folder.Read("Config/Velmaris-App.cfg"), "LastStatus=Detected"));

  // Nothing listens on Kestrune's port: its address stays as it was.
  Provider(kProviderKestrune).PathOrUrl = "http://kept/v1";
  EXPECT_FALSE(DetectProviders(kProviderKestrune, message_));
  EXPECT_EQ(std::string(Provider(kProviderKestrune).PathOrUrl), "http://kept/v1");
}

TEST_F(ProviderDetectionTest, LocalModelServerDetectionChecksTheConfiguredModel) {
  LoopbackHttpServer server;
  server.SetHandler(EndpointHandler({{"other", std::string(LockedLmStudioModelId)}, {}, {}}));
  ProviderSettings& lm = Provider(kProviderLmStudio);
  // "default" names no model the server lists. Detection accepts it and reports the locked model
  // id, which has to be in the server's list; here it is the second entry.
  lm.ModelName = "default";
  ASSERT_TRUE(DetectLmStudioModel(server.Url("/v1"), "lm-key", message_)) << message_;
  EXPECT_EQ(message_, "Detected LM Studio endpoint at " + server.Url("/v1") + " with model " +
                          std::string(LockedLmStudioModelId) + ".");
  EXPECT_EQ(std::string(lm.PathOrUrl), server.Url("/v1"));
  EXPECT_EQ(std::string(lm.ApiKey), "lm-key");
  EXPECT_EQ(std::string(lm.LastStatus), "Models Loaded");
  EXPECT_EQ(sandbox_.folder.Read("Config/LMStudio-Models.txt"), "other\r\n" + std::string(LockedLmStudioModelId) + "\r\n");

  // A specific name is not replaced by a loaded model: detection fails instead, even though the
  // server offers two others.
  lm.ModelName = "missing-model";
  EXPECT_FALSE(DetectLmStudioModel(server.Url("/v1"), "", message_));
  EXPECT_EQ(message_, "Configured LM Studio local model is not loaded: missing-model. Velmaris will not auto-switch "
                      "local models.");
}

TEST_F(ProviderDetectionTest, FirstStartDetectsEveryProviderThroughTheHooks) {
  sandbox_.SetEnv("VL_INTERNAL_LOGGING", "1");
  // The hooks must be in place before LoadAppConfig. The sandbox has no settings file yet, so this
  // load counts as the first start and runs detection for the providers.
  InstallProviderDetection();
  const std::string codex = fakes_.Script("codex", "exit 0");
  ASSERT_TRUE(LoadAppConfig());
  EXPECT_EQ(std::string(Provider(kProviderCodex).PathOrUrl), codex);
  EXPECT_EQ(std::string(Provider(kProviderKimi).LastStatus), "Detection Failed");
  EXPECT_EQ(std::string(Provider(kProviderAgnes).LastStatus), "Detected");
  EXPECT_EQ(std::string(Provider(kProviderLmStudio).PathOrUrl), kLmStudioDefaultUrl);
  const std::string settings = sandbox_.folder.Read("Config/Velmaris-App.cfg");
  EXPECT_TRUE(Contains(settings, "PathOrUrl=" + codex)) << settings;
  EXPECT_TRUE(Contains(sandbox_.folder.Read("Logs/Velmaris-App.log"), "First-start system detection completed."));

  // A later load detects enabled agents that still have no path.
  Provider(kProviderCodex).PathOrUrl = "";
  // Saving the cleared path first matters: the load reads the file again, and only an empty path
  // there makes it look for the agent.
  SaveAppConfig();
  ASSERT_TRUE(LoadAppConfig());
  EXPECT_EQ(std::string(Provider(kProviderCodex).PathOrUrl), codex);

  // A stage routed to an agent without a path detects it on the spot.
  SetStageProviderKey("CODING", "CODEX");
  Provider(kProviderCodex).PathOrUrl = "";
  EXPECT_EQ(CheckStageProvider("Coding", message_), kProviderCodex);
}

TEST_F(ProviderDetectionTest, DetectionWhileLoadingKeepsTheRoutesTheUserChose) {
  InstallProviderDetection();
  ASSERT_TRUE(LoadAppConfig());
  std::string text = sandbox_.folder.Read("Config/Velmaris-App.cfg");
  // The first load created the file; now the preferred provider and all six routes are set to a
  // value that detection must not overwrite. The empty Codex path gives the next load a reason to
  // detect and save.
  text = IniReplaceKey(text, "App", "PreferredProviderKey", "KESTRUNE");
  for (const char* route : {"Definition", "Structure", "StubRefinement", "Coding", "Inspector", "PresetAssist"}) {
    text = IniReplaceKey(text, "StageRouting", route, "KESTRUNE");
  }
  text = IniReplaceKey(text, "Provider.CODEX", "PathOrUrl", "");
  sandbox_.folder.Write("Config/Velmaris-App.cfg", text);
  // The script is not called codex, so a search for that name would miss it; detection has to take
  // the path from CODEX_CLI.
  const std::string codex = fakes_.Script("codex-somewhere", "exit 0");
  fakes_.SetEnv("CODEX_CLI", codex);

  // A command-line run: the detection of Codex saves the file, which must still hold the user's routes.
  ASSERT_TRUE(LoadAppConfig());
  EXPECT_EQ(std::string(Provider(kProviderCodex).PathOrUrl), codex);
  EXPECT_EQ(std::string(CurrentSettings().RouteCoding), "KESTRUNE");
  const std::string saved = sandbox_.folder.Read("Config/Velmaris-App.cfg");
  // The file is checked as well as the settings in memory, since a save made before the routes
  // were loaded would write other values while memory still ended up right.
  IniSnapshot file(sandbox_.ConfigFile());
  EXPECT_EQ(file.Read("Provider.CODEX", "PathOrUrl", ""), codex) << saved;
  EXPECT_EQ(file.Read("App", "PreferredProviderKey", ""), "KESTRUNE") << saved;
  for (const char* route : {"Definition", "Structure", "StubRefinement", "Coding", "Inspector", "PresetAssist"}) {
    EXPECT_EQ(file.Read("StageRouting", route, ""), "KESTRUNE") << route;
  }
}

TEST_F(ProviderDetectionTest, ProviderTestOfAgentsAndEndpoints) {
  // The script reads its input to the end before answering, so a parent still writing the prompt
  // does not meet a closed pipe. The marker is accepted in lower case and with text before it, and
  // LastMessage keeps the raw output with its line feed.
  fakes_.Script("codex", "cat >/dev/null; echo 'sure: velmaris_codex_ok'");
  Provider(kProviderCodex).PathOrUrl = "codex";
  ASSERT_TRUE(TestProvider(kProviderCodex, message_));
  EXPECT_EQ(message_, "Provider test passed.");
  EXPECT_EQ(std::string(Provider(kProviderCodex).LastMessage), "sure: velmaris_codex_ok\n");

  // An empty answer and an empty error leave the verdict with the exit code.
  fakes_.Script("codex", "exit 124");
  // The caller gets the short verdict, while the exit code goes only into LastMessage.
  EXPECT_FALSE(TestProvider(kProviderCodex, message_));
  EXPECT_EQ(message_, "Provider test failed.");
  EXPECT_EQ(std::string(Provider(kProviderCodex).LastMessage), "Provider test failed. ExitCode=124");

  LoopbackHttpServer server;
  server.SetHandler(EndpointHandler({{"k1"}, {}, {}}));
  ProviderSettings& kestrune = Provider(kProviderKestrune);
  kestrune.PathOrUrl = server.Url("/v1");
  // A key is configured so that the missing Authorization header proves it is held back, not
  // merely absent.
  kestrune.ApiKey = "kst-never-sent";
  ASSERT_TRUE(TestProvider(kProviderKestrune, message_));
  EXPECT_FALSE(server.LastRequest().HasHeader("Authorization"));
  EXPECT_EQ(std::string(kestrune.LastMessage),
            "Endpoint self-test passed against " + server.Url("/v1") + " (1 models detected).");

  Provider(kProviderDeepSeek).ApiKey = "";
  EXPECT_FALSE(TestProvider(kProviderDeepSeek, message_));
  EXPECT_EQ(message_, "DeepSeek API key is required.");
  EXPECT_EQ(std::string(Provider(kProviderDeepSeek).LastStatus), "Test Failed");

  Provider(kProviderOpenCode).PathOrUrl = "";
  EXPECT_FALSE(TestProvider(kProviderOpenCode, message_));
  EXPECT_EQ(message_, "Executable path is empty.");
}

TEST_F(ProviderDetectionTest, TestProvidersPassWithoutRequestOrSave) {
  // With this flag the test passes at once, without an address being set up, and leaves the
  // settings file unwritten.
  CurrentCliRun().UseTestProviders = 1;
  ASSERT_TRUE(TestProvider(kProviderKestrune, message_));
  EXPECT_EQ(message_, "Deterministic test-provider fixture selected.");
  EXPECT_EQ(sandbox_.folder.Read("Config/Velmaris-App.cfg"), "");
}

}  // namespace
}  // namespace velmaris
